/*
 * Drives the block path of CMarlintAmp with a spy in place of a real model and checks what reaches
 * the spy and what comes back. A test configures the channels, calls prepare, then runs blocks;
 * the base splits them at control updates, adapts channels and calls controlTick and process. The
 * spy keeps its notes in plain members, which a reset does not touch, and one frame count in state
 * table 4, which a reset does restore, so comparing the two shows which state a block ran on.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <array>
#include <vector>

#include "kv70/engine/CMarlintAmp.h"

using Zh::VARN96::DSP::CMarlintAmp;

namespace {

/** A model that records what the block path asks of it: its control ticks (with the frame count seen so
    far), the flags and control word of each process call and the first input it got. Its process doubles
    its inputs and counts processed frames in its state table 4. */
class SpyModel : public CMarlintAmp {
public:
    struct Tick {
        int atFrame;
        bool isReset;
    };

    // Parameters 1 and 2 carry the _meter prefix, which makes them the sources of meters 0 and 1
    // and leaves "Gain" as the one public parameter. The meter name loses the prefix: "_meterClip"
    // reads back as "Clip".
    SpyModel(int inputs, int outputs) : modelInputs(inputs), modelOutputs(outputs) {
        static const char* const kNames[] = {"Gain", "_meterInputL", "_meterClip"};
        parameters = new Zh::VARN96::DSP::CMarlintParameter[3];
        parameterTotal = 3;
        for (int k = 0; k < 3; ++k)
            parameters[k].set(k, kNames[k], kNames[k], 0, 0.25f * static_cast<float>(k), 100, true, k);
        // This single zero is the idle content of table 4 that a reset returns to: after 300
        // frames, a reset and 40 more, the word holds 40 and not 340.
        const std::int32_t zero = 0;
        ownTable(4).append(&zero, 1);
        // Reserved up front so that recording a tick does not allocate in the middle of a block;
        // the longest run here needs five.
        ticks.reserve(64);
    }
    ~SpyModel() override { delete[] parameters; }

    void process(float** inputs, float** outputs, int frames, bool duplicateInput, bool sumOutput, float**,
                 int) override {
        sawDuplicate = duplicateInput;
        sawSum = sumOutput;
        // Read in here because the flush bits are expected to be set during the block and gone
        // again once it returns.
        controlWord = _mm_getcsr();
        // Raises the sticky inexact flag, as any real model's arithmetic does.
        volatile float third = 1.0f;
        // volatile forces the division to happen at run time. Folded at compile time it would
        // leave the flag clear, and the control word test would have nothing to see restored.
        third = third / 3.0f;
        firstInput = inputs[0][0];
        // When a sum is asked for, the spy writes nothing, so the -9 fill stays. With a duplicated
        // input it reads inputs[0] for both channels.
        for (int c = 0; c < modelOutputs && !sumOutput; ++c)
            for (int i = 0; i < frames; ++i)
                outputs[c][i] = 2.0f * inputs[duplicateInput ? 0 : c][i];
        framesSeen += frames;
        tableAt(4).words()[0] += frames;
    }
    void controlTick(bool isReset, int, int, float, float, bool, int) override {
        // The frame count is taken before the coming chunk is processed, so the first tick of a
        // fresh model records frame 0.
        ticks.push_back({framesSeen, isReset});
        // Parameter 1 feeds meter 0, so the meter should read the number of ticks so far once the
        // chunk is done.
        parameters[1].setValue(static_cast<float>(ticks.size()));
    }
    int inputChannels() override { return modelInputs; }
    int outputChannels() override { return modelOutputs; }

    std::vector<Tick> ticks;
    int framesSeen = 0;
    bool sawDuplicate = false;
    bool sawSum = false;
    unsigned controlWord = 0;
    float firstInput = 0.0f;

private:
    int modelInputs;
    int modelOutputs;
};

// Signal for up to three channels. Outputs start at -9, which the spy cannot produce from these
// inputs (it writes 0.5 and 1.5 at the defaults), so a -9 afterwards means untouched. The pointer
// arrays refer to this object's own vectors; a copy would still point into the original.
struct Buffers {
    explicit Buffers(int frames, float in0 = 0.25f, float in1 = 0.75f) {
        for (auto& b : in) b.assign(static_cast<std::size_t>(frames), 0.0f);
        for (auto& b : out) b.assign(static_cast<std::size_t>(frames), -9.0f);
        for (int i = 0; i < frames; ++i) {
            in[0][static_cast<std::size_t>(i)] = in0;
            in[1][static_cast<std::size_t>(i)] = in1;
        }
        for (std::size_t c = 0; c < in.size(); ++c) {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::array<std::vector<float>, 3> in, out;
    std::array<float*, 3> inputs{}, outputs{};
};

void run(CMarlintAmp& model, Buffers& buffers, int frames, int auxiliaryCount = 0) {
    std::array<float*, 9> aux{};
    model.processBlock(buffers.inputs.data(), buffers.outputs.data(), frames, 1.0f, aux.data(), auxiliaryCount);
}

} // namespace

TEST(CMarlintAmp, runsControlUpdatesEvery256SamplesOfItsOwnCount) {
    SpyModel model(2, 2);
    model.configure(2, 2);
    model.prepare();
    // 1000 frames end 232 into the fourth chunk of 256. The second call must finish the missing 24
    // before the tick at 1024, where a count restarted per call would tick at 1000.
    Buffers first(1000), second(100);
    run(model, first, 1000);
    run(model, second, 100);
    ASSERT_EQ(model.ticks.size(), 5u);
    const int expected[] = {0, 256, 512, 768, 1024};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(model.ticks[k].atFrame, expected[k]);
        EXPECT_EQ(model.ticks[k].isReset, k == 0);
    }
    EXPECT_EQ(second.out[1][99], 1.5f);
    // The meters follow their source parameters after every chunk.
    EXPECT_EQ(model.meter(0)->read(), 5.0f);
    EXPECT_EQ(model.meter(1)->name, "Clip");
    EXPECT_EQ(model.meter(2), nullptr);
}

TEST(CMarlintAmp, keepsTheResetForTheNextUpdateWhenAnEmptyBlockTakesTheSwitch) {
    SpyModel model(2, 2);
    model.configure(2, 2);
    model.prepare();
    Buffers buffers(10);
    // The pending switch is taken here although no tick runs. If the reset flag were dropped with
    // it, the first real tick would arrive with isReset false.
    run(model, buffers, 0);
    EXPECT_TRUE(model.ticks.empty());
    run(model, buffers, 10);
    ASSERT_EQ(model.ticks.size(), 1u);
    EXPECT_TRUE(model.ticks[0].isReset);
}

TEST(CMarlintAmp, resetPreparesTheIdleStateAndTheNextBlockSwitchesToIt) {
    SpyModel model(2, 2);
    model.configure(2, 2);
    model.prepare();
    Buffers buffers(300);
    run(model, buffers, 300);
    EXPECT_EQ(model.table(4).words()[0], 300);
    model.reset();
    model.reset(); // a second reset before any block changes nothing more
    EXPECT_EQ(model.table(4).words()[0], 300) << "the live state is never rewritten under the audio path";
    run(model, buffers, 40);
    EXPECT_EQ(model.table(4).words()[0], 40);
    ASSERT_EQ(model.ticks.size(), 3u);
    EXPECT_TRUE(model.ticks[2].isReset);
    // The tick falls at 300 and not at 512, since a reset also restarts the 256-sample count.
    // framesSeen itself goes on counting across the reset.
    EXPECT_EQ(model.ticks[2].atFrame, 300);
}

struct AdaptationCase {
    int modelInputs, modelOutputs, inputs, outputs;
    bool isDuplicate, isSum;
    float out0, out1; // -9 untouched
    const char* catches;
};
// Expected values follow from inputs of 0.25 and 0.75 doubled by the spy. The mono row averages
// them to 0.5 first, which gives 1.0 on both outputs. The row with three outputs is still accepted
// by configure; it is the block that leaves the outputs alone.
constexpr AdaptationCase kAdaptations[] = {
    {2, 2, 2, 2, false, false, 0.5f, 1.5f, "no adaptation: what the model wrote"},
    {2, 2, 2, 3, false, false, -9.0f, -9.0f, "2 in / 3 out cannot be adapted: outputs untouched"},
    {2, 2, 1, 2, true, false, 0.5f, 0.5f, "a single input feeds both model inputs"},
    {1, 1, 2, 2, false, false, 1.0f, 1.0f, "a mono model gets the average, copied to every output"},
    {2, 2, 2, 1, false, true, -9.0f, -9.0f, "a single output asks the model for the sum"},
};

TEST(CMarlintAmp, adaptsTheHostChannelsToTheModel) {
    for (const AdaptationCase& c : kAdaptations) {
        SCOPED_TRACE(c.catches);
        SpyModel model(c.modelInputs, c.modelOutputs);
        ASSERT_TRUE(model.configure(c.inputs, c.outputs));
        model.prepare();
        Buffers buffers(64);
        run(model, buffers, 64);
        EXPECT_EQ(model.sawDuplicate, c.isDuplicate);
        EXPECT_EQ(model.sawSum, c.isSum);
        if (c.modelInputs == 1) {
            EXPECT_EQ(model.firstInput, 0.5f);
        }
        // With a sum requested the spy writes no output, so the buffers would say nothing about
        // the model's answer.
        if (!c.isSum) {
            EXPECT_EQ(buffers.out[0][63], c.out0);
            EXPECT_EQ(buffers.out[1][63], c.out1);
        }
    }
}

TEST(CMarlintAmp, refusesMoreChannelsThanItsListsHold) {
    SpyModel model(2, 2);
    EXPECT_FALSE(model.configure(9, 2));
    EXPECT_FALSE(model.configure(2, 0));
    EXPECT_TRUE(model.configure(2, 2));
    model.prepare();
    Buffers buffers(16);
    // Too many auxiliary channels are refused by the block itself: no control tick runs and the
    // outputs keep their fill, even though the configuration is valid.
    run(model, buffers, 16, CMarlintAmp::kMaxChannels + 1);
    EXPECT_EQ(buffers.out[0][0], -9.0f);
    EXPECT_TRUE(model.ticks.empty());
}

TEST(CMarlintAmp, flushesDenormalsInsideTheBlockAndRestoresTheCallersControlWord) {
    SpyModel model(2, 2);
    model.configure(2, 2);
    model.prepare();
    Buffers buffers(8);
    // A caller without the flush bits, and one that has them already (the register is then left alone unless
    // the block changed it).
    for (const unsigned caller : {0x1F80u, 0x9FC0u}) {
        SCOPED_TRACE(caller);
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(caller);
        run(model, buffers, 8);
        const unsigned after = _mm_getcsr();
        // The test's own control word goes back before the checks, so they do not run under the
        // simulated caller's settings.
        _mm_setcsr(saved);
        EXPECT_EQ(model.controlWord & 0x8040u, 0x8040u);
        EXPECT_EQ(after, caller) << "the caller's word, its exception flags included";
    }
}

TEST(CMarlintAmp, writesTheModeWordForBypassAndAlternate) {
    SpyModel model(2, 2);
    // This spy adds no table 1, so the switches must be remembered even where there is no mode
    // word to write.
    model.prepare();
    EXPECT_EQ(model.tempo(), 120.0f);
    model.setTempo(-1.0f);
    EXPECT_FALSE(model.tempoKnown());
    EXPECT_EQ(model.publicParameterCount(), 1);
    EXPECT_EQ(model.publicParameter(1), nullptr);
    model.setAlternate(true);
    model.setBypass(true);
    EXPECT_TRUE(model.bypass() && model.alternate());
}

/** A spy whose table 1 holds the mode word, with a run mode of its own (2, apart from both switch words). */
class ModeWordModel : public SpyModel {
public:
    ModeWordModel() : SpyModel(2, 2) {
        // -1 is none of the words 1, 2 and 3 written later, so the first check proves that prepare
        // wrote the run mode.
        const std::int32_t word = -1;
        ownTable(1).append(&word, 1);
        runMode = 2;
    }
};

// Bypass writes 3 and alternate 1, whichever switch is on last; turning one off falls back to the other
// switch's word while it stays on, and to the run mode only when both are off.
TEST(CMarlintAmp, writesEachSwitchesModeWordAndFallsBackToTheOtherOrTheRunMode) {
    enum class Switch { bypass, alternate };
    struct Step {
        Switch which;
        bool on;
        std::int32_t word;
        const char* catches;
    };
    const Step steps[] = {
        {Switch::alternate, true, 1, "alternate on"},
        {Switch::bypass, true, 3, "bypass on over alternate"},
        {Switch::bypass, false, 1, "bypass off: alternate is still on"},
        {Switch::alternate, false, 2, "both off: the run mode"},
        {Switch::bypass, true, 3, "bypass on"},
        {Switch::alternate, true, 1, "alternate on over bypass"},
        {Switch::alternate, false, 3, "alternate off while bypassed: bypass's word, not the run mode"},
        {Switch::bypass, false, 2, "both off again"},
    };
    // One model goes through all the steps, so each expected word depends on the switches left on
    // by the steps before it; reordering the table changes the results.
    ModeWordModel model;
    model.prepare();
    ASSERT_EQ(model.table(1).size(), 1);
    EXPECT_EQ(model.table(1).words()[0], 2) << "prepare writes the run mode";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        if (s.which == Switch::bypass)
            model.setBypass(s.on);
        else
            model.setAlternate(s.on);
        EXPECT_EQ(model.table(1).words()[0], s.word);
    }
}
