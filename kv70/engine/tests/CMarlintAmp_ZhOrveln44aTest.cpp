/*
 * Tests the 44.1 kHz ZhOrveln model through its block path, mostly by looking into its tables.
 * Parameters are set on a prepared model, a control update turns them into the words of table 9,
 * and processing reads those words while it fills the delay memory in table 4. The tests compare
 * control words with expected numbers, inspect the rings for rounding, and compare whole outputs
 * between runs that must agree bit for bit. Settings have to be made before the block whose update
 * should pick them up, which is why the helpers prepare first, then set, then render.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "kv70/engine/CMarlintAmp_ZhOrveln.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

using Zh::VARN96::DSP::CMarlintAmp_ZhOrveln44a;
namespace layout = Zh::VARN96::DSP::orveln;
// Ring positions are looked up in the first variant's layout, the one the 44a tests rely on, so
// they follow the layout if it moves.
constexpr const layout::StateLayout& kState44 = layout::kVariants[0].state;

namespace {

// These are indices into the parameter list. Entries 4 and 5 have no name here, so kDepth restarts
// the count at 6 and kModeEnhancement at 8, which puts kInputGain at 12 and kQuantization at 14.
enum { kProgram, kType, kBass, kMid, kDepth = 6, kModeEnhancement = 8, kModeFactor, kWetDry, kMixEnable,
       kInputGain, kOutputGain, kQuantization };

std::unique_ptr<CMarlintAmp_ZhOrveln44a> preparedModel() {
    auto model = std::make_unique<CMarlintAmp_ZhOrveln44a>();
    model->configure(2, 2);
    model->prepare();
    return model;
}

/** Runs frames of a stereo signal through the block path in calls of the given sizes (repeated). */
std::pair<std::vector<float>, std::vector<float>> render(CMarlintAmp_ZhOrveln44a& model,
                                                         const std::vector<float>& left,
                                                         const std::vector<float>& right,
                                                         const std::vector<int>& callSizes) {
    // processBlock takes pointers to non-const samples, so the inputs are copied and the caller's
    // vectors stay as they were for a second render.
    std::vector<float> inL = left, inR = right, outL(left.size()), outR(left.size());
    std::size_t at = 0;
    std::size_t call = 0;
    while (at < left.size()) {
        // Sizes are used in rotation and the last call is cut to what is left: with {1, 2, 3, 255}
        // over 6000 frames, the final 255 becomes 252. A size of 0 makes an empty call, so at
        // least one entry must be positive or the loop would not end.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(callSizes[call++ % callSizes.size()]),
                                             left.size() - at);
        float* in[2] = {inL.data() + at, inR.data() + at};
        float* out[2] = {outL.data() + at, outR.data() + at};
        model.processBlock(in, out, static_cast<int>(n), 1.0f, nullptr, 0);
        at += n;
    }
    return {outL, outR};
}

std::vector<float> noise(std::size_t frames, float level, unsigned seed) {
    // A fixed seed gives the same signal on each call, so separate models can be fed identical
    // input.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-level, level);
    std::vector<float> out(frames);
    for (float& x : out) x = value(random);
    return out;
}

/** The control block after the reset update, with the given parameters set first. */
std::vector<float> controlAfterReset(const std::vector<std::pair<int, float>>& settings) {
    auto model = preparedModel();
    for (const auto& [index, value] : settings) model->parameterList()[index].setValue(value);
    // One frame is enough, because the reset update that reads the settings runs before the first
    // sample is processed.
    std::vector<float> silence(1, 0.0f);
    render(*model, silence, silence, {1});
    const float* words = model->table(9).floats();
    // The words are copied out because the model, and its table with it, goes away on return.
    return {words, words + layout::control::kSize};
}

// The two lists are indexed differently: settings by parameter number, words by position in the
// control block.
struct WordCase {
    std::vector<std::pair<int, float>> settings;
    std::vector<std::pair<int, float>> words;
    const char* catches;
};

const std::vector<WordCase>& wordCases() {
    // Stepped parameters are set by normalised value: 0.5 selects program 1 of three, and 0.6
    // selects mode 2 of four. In mode 1, raising the factor from 0 to 1 takes word 58 from 0.0750
    // to 0.3752, about five times, and word 60 from 0.0130 to 0.0195, half as much again, while
    // word 59 stays put. The +10 dB input gain is 10^(10/20) = 3.162278.
    static const std::vector<WordCase> cases = {
        {{}, {{18, 0.1085f}, {20, 0.1085f}, {22, 0.1618f}, {24, 0.1618f}, {26, 0.5f}, {28, 0.5f}, {11, 0.0f},
              {17, 1.0f}, {86, 1.0f}, {92, 0.0f}, {76, 1.0f}, {79, 0.0f}, {84, 0.48f}, {75, 0.5767f}},
         "program 0, type 0 and the default bass and mid"},
        {{{kType, 1.0f}}, {{18, 0.2354f}, {22, 0.2240f}, {26, 0.5f}, {11, 1.0f}, {17, 0.0f}, {86, 0.0f},
                            {92, 1.0f}, {76, 0.0f}, {79, 1.0f}}, "program 0, type 1"},
        {{{kProgram, 0.5f}}, {{18, 0.4727f}, {22, 0.4068f}, {26, 0.5f}, {11, 0.0f}, {17, 1.0f}}, "program 1, type 0"},
        {{{kProgram, 0.5f}, {kType, 1.0f}}, {{18, 0.6268f}, {20, 0.6268f}, {22, 0.5267f}, {24, 0.5267f}},
         "program 1, type 1"},
        {{{kProgram, 1.0f}, {kType, 1.0f}}, {{18, 0.5423f}, {22, 0.4623f}, {26, 0.4438f}, {28, 0.4438f},
                                              {11, 1.0f}, {86, 0.0f}, {76, 1.0f}, {4, 0.0f}},
         "program 2: size 0, fixed diffusion 0.85"},
        {{{kModeEnhancement, 0.0f}}, {{58, 0.0125f}, {59, 0.0435f}, {60, 0.0019f}, {146, 0.0125f}}, "mode 0"},
        {{{kModeEnhancement, 0.0f}, {kModeFactor, 1.0f}}, {{58, 0.0624f}, {59, 0.0435f}, {60, 0.0029f}}, "mode 0, factor 1"},
        {{{kModeFactor, 0.0f}}, {{58, 0.0750f}, {59, 0.0355f}, {60, 0.0130f}}, "the default mode 1"},
        {{{kModeFactor, 1.0f}}, {{58, 0.3752f}, {59, 0.0355f}, {60, 0.0195f}, {148, 0.0195f}}, "mode 1, factor 1"},
        {{{kModeEnhancement, 0.6f}, {kModeFactor, 1.0f}}, {{58, 0.2042f}, {59, 0.0799f}, {60, 0.1016f}}, "mode 2"},
        {{{kModeEnhancement, 1.0f}}, {{58, 0.0458f}, {59, 0.0900f}, {60, 0.1250f}}, "mode 3"},
        {{{kModeEnhancement, 1.0f}, {kModeFactor, 1.0f}}, {{58, 0.2292f}, {59, 0.0900f}, {60, 0.1875f}}, "mode 3, factor 1"},
        {{{kDepth, 0.0f}}, {{181, 0.9695f}, {182, 0.3199f}, {183, 0.0673f}, {184, 0.0258f}, {186, 0.9695f},
                             {189, 0.0258f}}, "depth 0"},
        {{}, {{181, 0.7520f}, {182, 0.5113f}, {183, 0.3333f}, {184, 0.2698f}, {188, 0.3333f}}, "depth 0.5"},
        {{{kDepth, 1.0f}}, {{181, 0.0311f}, {182, 0.0336f}, {183, 0.0338f}, {184, 1.0f}, {187, 0.0336f}}, "depth 1"},
        {{{kInputGain, 1.0f}, {kOutputGain, 0.0f}}, {{1, 3.162278f}, {192, 0.0f}}, "+10 dB in, silence out"},
        {{}, {{1, 1.0f}, {192, 1.0f}, {2, 0.0f}, {191, 1.0f}}, "unity gains; mix off is fully wet"},
        {{{kMixEnable, 1.0f}, {kWetDry, 0.0f}}, {{2, 1.0f}, {191, 0.0f}}, "mix on at 0 is fully dry"},
        {{{kMixEnable, 0.0f}, {kWetDry, 0.0f}}, {{2, 0.0f}, {191, 1.0f}}, "mix off ignores Wet/Dry Mix"},
        {{{kBass, 0.0f}, {kMid, 0.0f}}, {{26, 0.1475f}, {28, 0.1475f}, {84, 0.03f}, {75, 0.03f}}, "bass and mid at 0"},
        {{{kBass, 1.0f}, {kMid, 1.0f}}, {{84, 1.0f}, {75, 1.0f}}, "bass and mid at 1"},
        {{{kQuantization, 0.0f}}, {{3, 0.0f}, {19, 0.0f}, {61, 0.0f}, {185, 0.0f}, {190, 0.0f}}, "quantisers off"},
        {{}, {{3, 1.0f}, {16, 1.0f}, {80, 1.0f}, {91, 1.0f}, {168, 1.0f}, {179, 1.0f}}, "quantisers on"},
    };
    return cases;
}

} // namespace

TEST(CMarlintAmp_ZhOrveln44a, writesTheTellingControlWords) {
    for (const WordCase& c : wordCases()) {
        SCOPED_TRACE(c.catches);
        const std::vector<float> words = controlAfterReset(c.settings);
        for (const auto& [word, expected] : c.words) {
            SCOPED_TRACE(word);
            // The expected numbers are mostly rounded to four decimals, which can be off by
            // 0.00005; the tolerance leaves a little more than that.
            EXPECT_NEAR(words[static_cast<std::size_t>(word)], expected, 6e-5f);
        }
    }
}

TEST(CMarlintAmp_ZhOrveln44a, derivesTapLengthsAndModulationDepthFromItsWords) {
    const std::vector<float> room = controlAfterReset({{kModeFactor, 1.0f}});
    std::int32_t taps[layout::control::kSize];
    // The control block keeps integers and floats in the same 32-bit words. Copying the bytes
    // reads the integer words as stored, where a conversion from float would give wrong numbers.
    std::memcpy(taps, room.data(), sizeof taps);
    // Word 58 is about 0.3752 here, mode 1 with factor 1, and the cast drops the fraction of the
    // product.
    EXPECT_EQ(static_cast<int>(layout::kFamily441.modulationRange * room[58]), 103);
    for (std::size_t k = 0; k < layout::kTapWordsA.size(); ++k)
        EXPECT_EQ(taps[layout::kTapWordsA[k]], layout::kVariants[0].tapLengthsA[k]);
    EXPECT_EQ(taps[101], 10);
    EXPECT_EQ(taps[0], 1) << "the reset update tells processing to jump";
    // Program 2 has size 0, so its tap lengths must collapse to 0 instead of keeping those of the
    // program before.
    const std::vector<float> none = controlAfterReset({{kProgram, 1.0f}});
    std::memcpy(taps, none.data(), sizeof taps);
    for (int word : layout::kTapWordsB) EXPECT_EQ(taps[word], 0);
    EXPECT_EQ(taps[101], 0);
}

TEST(CMarlintAmp_ZhOrveln44a, ignoresItsInertParameters) {
    auto model = preparedModel();
    // 300 frames pass the update at 256, so the snapshot follows an ordinary update and not the
    // reset one, which puts 1 in word 0. The second 300 frames cross the update at 512, where the
    // changed values would take effect.
    std::vector<float> silence(300, 0.0f);
    render(*model, silence, silence, {300});
    const std::vector<std::int32_t> before(model->table(9).words(), model->table(9).words() + layout::control::kSize);
    for (int k = 20; k < CMarlintAmp_ZhOrveln44a::kParameterCount; ++k) {
        ASSERT_TRUE(model->parameterList()[k].name.starts_with("_Int"));
        model->parameterList()[k].setValue(0.9f);
    }
    render(*model, silence, silence, {300});
    const std::vector<std::int32_t> after(model->table(9).words(), model->table(9).words() + layout::control::kSize);
    // Comparing integers makes this a bit-for-bit check, so even a changed sign of zero would
    // count.
    EXPECT_EQ(before, after);
}

TEST(CMarlintAmp_ZhOrveln44a, roundsToSixteenFractionalBitsOnlyWhenQuantising) {
    for (const bool isQuantising : {true, false}) {
        SCOPED_TRACE(isQuantising);
        auto model = preparedModel();
        model->parameterList()[kQuantization].setValue(isQuantising ? 1.0f : 0.0f);
        render(*model, noise(4096, 0.4f, 3), noise(4096, 0.4f, 4), {512});
        const float* state = model->table(4).floats();
        // The predelay rings hold the core input; the ring after each modulated delay its quantised product.
        const layout::Ring rings[] = {kState44.shortLine.left, kState44.shortLine.right,
                                      kState44.a429, kState44.b539};
        int unrounded = 0;
        int nonZero = 0;
        for (const layout::Ring& ring : rings)
            for (int k = 0; k < ring.size; ++k) {
                const float x = state[ring.memory + k];
                nonZero += x != 0.0f;
                // Multiplying by 65536 is exact in float, so the product is whole just when x is a
                // multiple of 1/65536. For instance 0.25 gives 16384 and passes, while 0.1 gives
                // about 6553.6 and is counted.
                unrounded += std::floor(x * 65536.0f) != x * 65536.0f;
            }
        // Rings full of zeros would pass the rounding check without testing anything, so enough of
        // them must hold signal.
        EXPECT_GT(nonZero, 1000);
        if (isQuantising) {
            EXPECT_EQ(unrounded, 0);
        } else {
            // Half is enough, since an unrounded value can still land on the 1/65536 grid by
            // chance.
            EXPECT_GT(unrounded, nonZero / 2);
        }
    }
}

namespace {
/** The model with both modulators held still: depth words 0 after every update. */
class StillModel : public CMarlintAmp_ZhOrveln44a {
public:
    using CMarlintAmp_ZhOrveln44a::update;
    // The words are cleared after the base update because that update writes them afresh; zeroing
    // them once beforehand would not last. The using line keeps other overloads of update visible,
    // which this override would otherwise hide.
    void update(bool isReset, int auxiliaryCount, int meterBase, int repeat) override {
        CMarlintAmp_ZhOrveln44a::update(isReset, auxiliaryCount, meterBase, repeat);
        tableAt(9).floats()[58] = 0.0f;
        tableAt(9).floats()[146] = 0.0f;
    }
};
} // namespace

TEST(CMarlintAmp_ZhOrveln44a, respondsAlikeToImpulsesAtAnyTimeWhenTheModulationRests) {
    constexpr std::size_t kWindow = 6000;
    // The first impulse falls on a control update (2048 = 8 * 256), the second two frames after
    // one (3330 = 13 * 256 + 2). Equal responses then show that the position within the update
    // interval does not matter.
    const std::size_t starts[] = {2048, 2048 + 5 * 256 + 2};
    std::vector<float> responses[2];
    for (int k = 0; k < 2; ++k) {
        StillModel model;
        model.configure(2, 2);
        model.prepare();
        std::vector<float> left(starts[k] + kWindow, 0.0f), right = left;
        left[starts[k]] = 0.5f;
        // A different level, sign and delay on the right keeps the two channels distinct, so a
        // swap or a wrong cross-feed is not hidden by symmetry.
        right[starts[k] + 7] = -0.25f;
        const auto [outL, outR] = render(model, left, right, {256});
        responses[k].assign(outL.begin() + static_cast<long>(starts[k]), outL.end());
        responses[k].insert(responses[k].end(), outR.begin() + static_cast<long>(starts[k]), outR.end());
    }
    // Exact equality is intended: with the modulation at rest, both runs do the same arithmetic on
    // the same values.
    EXPECT_EQ(responses[0], responses[1]);
    float energy = 0.0f;
    for (float x : responses[0]) energy += x * x;
    EXPECT_GT(energy, 1e-4f) << "the impulse came through";
}

TEST(CMarlintAmp_ZhOrveln44a, givesTheSameOutputForCallsOfAnySize) {
    const std::vector<float> left = noise(6000, 0.5f, 11), right = noise(6000, 0.5f, 12);
    auto whole = preparedModel();
    const auto onePass = render(*whole, left, right, {6000});
    std::mt19937 random(77);
    // Sizes from 0 to 700 include empty calls and calls that span several control updates. Output
    // can match exactly because updates follow the model's own sample count, not the call
    // boundaries.
    std::uniform_int_distribution<int> size(0, 700);
    std::vector<int> sizes(200);
    for (int& s : sizes) s = size(random);
    auto pieces = preparedModel();
    const auto split = render(*pieces, left, right, sizes);
    EXPECT_EQ(onePass.first, split.first);
    EXPECT_EQ(onePass.second, split.second);
    auto tiny = preparedModel();
    EXPECT_EQ(onePass.first, render(*tiny, left, right, {1, 2, 3, 255}).first);
}

TEST(CMarlintAmp_ZhOrveln44a, saturatesAndMetersAFullScaleInput) {
    auto model = preparedModel();
    model->parameterList()[kInputGain].setValue(1.0f);
    std::vector<float> loud(8192);
    // A square wave that changes sign every 37 frames. At +10 dB it peaks near 3.16, well beyond
    // full scale, which drives the clip meter.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
    const auto [outL, outR] = render(*model, loud, loud, {512});
    for (float x : outL) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(model->meter(4)->read(), 0.1f) << "the clip meter rises";
    EXPECT_GT(model->meter(0)->read(), 0.9f);
    EXPECT_GT(model->meter(2)->read(), 0.5f);
    EXPECT_EQ(model->meter(4)->name, "Clip");
    // No block runs between the reset and the next read, so the meters have to be restored by the
    // reset call itself.
    model->reset();
    EXPECT_EQ(model->meter(4)->read(), 0.0f) << "a reset restores the meters' reset values";
}

TEST(CMarlintAmp_ZhOrveln44a, hasTheParametersOfItsTable) {
    CMarlintAmp_ZhOrveln44a model;
    EXPECT_STREQ(model.modelName(), "ZhOrveln44a");
    EXPECT_EQ(model.sampleRate(), 44100);
    EXPECT_EQ(model.publicParameterCount(), 15);
    const auto* first = model.publicParameter(0);
    // The id packs four characters with the first in the top byte. The digits are the index plus
    // one: index 0 gives "01" and index 41 gives "42".
    EXPECT_EQ(first->id, ('c' << 24) | ('N' << 16) | ('0' << 8) | '1');
    EXPECT_EQ(model.parameterList()[41].name, "_Int24");
    EXPECT_EQ(model.parameterList()[41].id, ('c' << 24) | ('N' << 16) | ('4' << 8) | '2');
    EXPECT_EQ(model.parameterList()[12].shortName, "In Gain");
    // The default of the mode parameter snaps to 1/3, which is mode 1 of the modes 0 to 3.
    EXPECT_EQ(model.parameterList()[8].steppedValue(model.parameterList()[8].value()), 1.0f / 3.0f);
}

TEST(CMarlintAmp_ZhOrveln44a, letsResetsAndMeterReadsCrossTheAudioThread) {
    auto model = preparedModel();
    std::atomic<bool> isRunning{true};
    // The lambda borrows model and isRunning by reference, so the join below has to come before
    // either goes out of scope.
    std::thread audio([&] {
        std::vector<float> l = noise(64, 0.5f, 5), r = l, outL(64), outR(64);
        for (int block = 0; block < 400; ++block) {
            float* in[2] = {l.data(), r.data()};
            float* out[2] = {outL.data(), outR.data()};
            model->processBlock(in, out, 64, 1.0f, nullptr, 0);
        }
        isRunning = false;
    });
    float sum = 0.0f;
    int resets = 0;
    // The main thread keeps reading meters, moving the depth through 0 to 0.9 and resetting on
    // every 50th pass until the audio thread has done its 400 blocks. Summing the readings gives
    // the final check something to test.
    while (isRunning) {
        for (int k = 0; k < 5; ++k) sum += model->meter(k)->read();
        model->parameterList()[kDepth].setValue(static_cast<float>(resets % 10) / 10.0f);
        if (++resets % 50 == 0) model->reset();
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_TRUE(std::isfinite(sum));
}
