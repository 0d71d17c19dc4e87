/*
 * Drives the effect as a plug-in framework would and checks its life cycle, its answers about
 * sample rates, parameter and meter routing, the reset mark, short input lists and concurrent
 * access. Buffers supplies repeatable noise, and model() reaches through the native host and its
 * current room, so a test can compare what the effect reports with what the model holds. Each test
 * that looks inside calls init() first and exit() last, because the host pointer is null once
 * exit() has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "kv70/engine/CMarlintAmpRoom.h"
#include "kv70/engine/CMarlintEffectZh.h"
#include "kv70/engine/CMarlintMeter.h"
#include "kv70/engine/CMarlintNativeHost.h"

using namespace Zh::VARN96::DSP;

namespace {

/** Four input entries as the framework passes them with its side-chain pair. */
struct Buffers {
    // The fixed seed gives two Buffers of equal size identical inputs, which the side-chain test
    // relies on. The pointers refer to storage owned by channels, so a copied Buffers would still
    // point into the original.
    explicit Buffers(int frames) : channels(6, std::vector<float>(static_cast<std::size_t>(frames))) {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (int c = 0; c < 4; ++c)
            for (float& x : channels[static_cast<std::size_t>(c)]) x = sample(random);
        for (int c = 0; c < 4; ++c) inputs[c] = channels[static_cast<std::size_t>(c)].data();
        outputs[0] = channels[4].data();
        outputs[1] = channels[5].data();
    }
    std::vector<std::vector<float>> channels;
    float* inputs[4] = {};
    float* outputs[2] = {};
};

// Needs a successful init(), since every pointer on the way is dereferenced unchecked. Call it
// afresh after a rate change, which may put another room and model in place.
CMarlintAmp& model(CMarlintEffectZh& effect) {
    return *effect.nativeHost()->currentRoom()->currentModel();
}

} // namespace

TEST(CMarlintEffectZh, isInertWithoutAHost) {
    CMarlintEffectZh bare;
    EXPECT_FALSE(bare.init());
    CMarlintEffectZhOrvel effect;
    EXPECT_FALSE(effect.setSampleRate(48000.0f, 512));
    EXPECT_EQ(effect.getParameter(0), 0.0f);
    Buffers b(64);
    // Passes by returning: process() before init() has no host to forward to.
    effect.process(b.inputs, b.outputs, 64, 4, 0);
    ASSERT_TRUE(effect.init());
    effect.exit();
    EXPECT_EQ(effect.nativeHost(), nullptr);
    EXPECT_EQ(effect.getParameter(15), 0.0f);
    effect.setParameter(0, 1.0f);
    effect.suspend();
    EXPECT_EQ(effect.inputCount(), 4);
    EXPECT_EQ(effect.outputCount(), 2);
    EXPECT_FALSE(effect.wantsTempo());
    EXPECT_FALSE(effect.wantsPosition()) << "no time information reaches the model";
    EXPECT_FALSE(effect.queryOption());
}

TEST(CMarlintEffectZh, answersWhetherItRunsAtTheRate) {
    CMarlintEffectZhOrvel effect;
    ASSERT_TRUE(effect.init());
    EXPECT_EQ(model(effect).configuredInputs(), 2);
    struct Case {
        float rate;
        bool isSupported;
        int modelRate;
    };
    // The rate is cut to an integer, so 44100.9 runs at 44100, while 22050 is answered with false
    // and a 44100 model. Row order matters: -1 and NaN expect 384000 because a refused rate leaves
    // the model of the preceding row in place.
    const Case cases[] = {{48000.0f, true, 48000},  {22050.0f, false, 44100}, {44100.9f, true, 44100},
                          {384000.0f, true, 384000}, {-1.0f, false, 384000},   {NAN, false, 384000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(effect.setSampleRate(c.rate, 512), c.isSupported);
        EXPECT_EQ(model(effect).sampleRate(), c.modelRate);
        EXPECT_EQ(model(effect).configuredOutputs(), 2) << "channel counts follow the rate";
    }
    effect.exit();
}

TEST(CMarlintEffectZh, answersParametersThenMetersAndIgnoresTheRest) {
    CMarlintEffectZhOrvel effect;
    ASSERT_TRUE(effect.init());
    effect.setParameter(2, 0.25f);
    EXPECT_EQ(effect.getParameter(2), 0.25f);
    effect.setParameter(15, 0.75f);
    EXPECT_EQ(model(effect).parameterList()[15].value(), 0.0f) << "15 is a meter source, not a parameter";
    Buffers b(512);
    effect.process(b.inputs, b.outputs, 512, 4, 0);
    CMarlintAmpRoom& room = *effect.nativeHost()->currentRoom();
    // Effect index 15 + k is meter k, so index 17 reads meter 2. Index 20 would be meter 5, which
    // does not exist, and reads 0 like a negative index.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const float expected = model(effect).parameterList()[15 + k].value();
        EXPECT_EQ(effect.getParameter(15 + k), expected);
        EXPECT_EQ(room.meter(k)->read(), expected) << "in the model's order";
    }
    EXPECT_GT(effect.getParameter(15), 0.0f);
    EXPECT_EQ(effect.getParameter(20), 0.0f);
    EXPECT_EQ(effect.getParameter(-1), 0.0f);
    effect.exit();
}

TEST(CMarlintEffectZh, startsWithAResetUpdateAfterSuspendAndReset) {
    for (const bool isSuspend : {true, false}) {
        SCOPED_TRACE(isSuspend ? "suspend" : "reset");
        CMarlintEffectZhOrvel effect;
        ASSERT_TRUE(effect.init());
        Buffers b(300);
        effect.process(b.inputs, b.outputs, 300, 4, 0);
        // Word 0 of table 9 tells the model whether an update follows a reset. It reads 0 after
        // ordinary processing, and a block of one frame is enough to show 1 after suspend() or
        // reset().
        EXPECT_EQ(model(effect).table(9).words()[0], 0) << "a plain update";
        if (isSuspend) effect.suspend();
        else effect.reset();
        effect.process(b.inputs, b.outputs, 1, 4, 0);
        EXPECT_EQ(model(effect).table(9).words()[0], 1);
        effect.exit();
    }
}

TEST(CMarlintEffectZh, readsNoSideChainPastATwoEntryList) {
    // The side-chain is ignored by the model: two entries and four give the same output, and with two the
    // list is not read past (under the address sanitizer a read there would show).
    Buffers four(512), two(512);
    // Exactly two entries, so reading index 2 would leave the array.
    float* shortList[2] = {two.inputs[0], two.inputs[1]};
    CMarlintEffectZhOrvel a, b;
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    a.process(four.inputs, four.outputs, 512, 4, 0);
    b.process(shortList, two.outputs, 512, 2, 0);
    EXPECT_EQ(four.channels[4], two.channels[4]);
    EXPECT_EQ(four.channels[5], two.channels[5]);
    a.exit();
    b.exit();
}

TEST(CMarlintEffectZh, takesParameterWritesAndMeterReadsFromOtherThreads) {
    CMarlintEffectZhOrvel effect;
    ASSERT_TRUE(effect.init());
    // Only the audio thread clears this flag, after its 300 blocks, and that ends both the writer
    // and the reading loop below.
    std::atomic<bool> isRunning{true};
    std::thread audio([&] {
        Buffers b(128);
        for (int block = 0; block < 300; ++block) effect.process(b.inputs, b.outputs, 128, 4, 0);
        isRunning = false;
    });
    std::thread writer([&] {
        for (int k = 0; isRunning; ++k) {
            // Only the 15 real parameters are written, in tenths from 0.0 to 1.0: k = 26 writes
            // 0.4 to parameter 11.
            effect.setParameter(k % 15, static_cast<float>(k % 11) / 10.0f);
            std::this_thread::yield();
        }
    });
    float sum = 0.0f;
    while (isRunning) {
        // Covers the parameters and the five meters. A NaN or infinity from any read stays in the
        // sum, so one check at the end is enough.
        for (int k = 0; k < 20; ++k) sum += effect.getParameter(k);
        std::this_thread::yield();
    }
    audio.join();
    writer.join();
    EXPECT_TRUE(std::isfinite(sum));
    for (int k = 0; k < 15; ++k) {
        const float value = effect.getParameter(k);
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f);
    }
    // Must come after both joins, because exit() takes away the host the threads work on.
    effect.exit();
}
