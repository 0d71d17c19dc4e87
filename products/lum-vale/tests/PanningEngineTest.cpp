/*
 * Turns normalised parameters into a gain and a delay for each of four paths, from two sources to
 * two microphones, and checks the numbers against geometry worked out by hand. Paths 0 and 1 run
 * from the left source to the left and right microphone, paths 2 and 3 from the right source
 * likewise, so the left output sums 0 and 2. The first tests call the calculation directly on an
 * array of parameters. The later ones play blocks through a prepared processor, where a change is
 * taken at the start of a block and cross-faded over a tenth of a second, so they count blocks and
 * samples.
 */
#include "products/lum-vale/tests/LumValeTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace lumvale;
using lumvale::testing::PreparedProcessor;

// The array is indexed like the processor's parameters, so it can go straight to
// computePathSettings without a processor.
std::array<float, kParameterCount> defaults() {
    std::array<float, kParameterCount> u{};
    for (int i = 0; i < kParameterCount; ++i)
        u[static_cast<std::size_t>(i)] = defaultNormalised(i);
    return u;
}

// Starts from the defaults, so a test names just what it varies. The index is not checked and must
// be below kParameterCount; a later entry for the same index wins.
std::array<float, kParameterCount> with(std::initializer_list<std::pair<int, float>> changes) {
    auto u = defaults();
    for (const auto& [index, value] : changes)
        u[static_cast<std::size_t>(index)] = value;
    return u;
}

// Gains and delays are listed in path order: left source to left and right microphone, then right
// source to the same two.
struct PathCase {
    const char* name;
    std::array<float, kParameterCount> u;
    double rate;
    std::array<float, 4> gain;
    std::array<std::int32_t, 4> delay;
};

// By default a source is 0.1 m in front and each microphone 0.175 m to the side: sqrt(0.01 +
// 0.030625) = 0.20156 m. At -90 degrees the left path is 0.175 - 0.1 = 0.075 m and the right one
// 0.275 m. The weaker gain is (0.075 / 0.275)^3 = 0.0203, halved because two sources add up at
// each output. At about 343 m/s, 0.075 m is 9.6 samples and expected as 9, so the fraction is
// dropped.
TEST(PanningEngine, placesTheSourcesAgainstTheMicrophonesAsTheDesignTabulates) {
    const PathCase kCases[] = {
        {"the defaults: every path 0.20155644 m", defaults(), 44100.0, {0.5f, 0.5f, 0.5f, 0.5f}, {25, 25, 25, 25}},
        {"the defaults at 48 kHz", defaults(), 48000.0, {0.5f, 0.5f, 0.5f, 0.5f}, {28, 28, 28, 28}},
        {"Source Angle at -90: 0.075 m to the left, 0.275 m to the right", with({{kSourceAngle, 0.0f}}), 44100.0,
         {0.5f, 0.0101427f, 0.5f, 0.0101427f}, {9, 35, 9, 35}},
    };
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const PathSettings s = computePathSettings(c.u, c.rate);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(s.gain[k], c.gain[k], 2e-7f) << k;
            EXPECT_EQ(s.delay[k], c.delay[k]) << k;
        }
        EXPECT_EQ(s.inputGainLeft, 1.0f);
        EXPECT_EQ(s.inputGainRight, 1.0f);
    }
    const auto r = pathDistances(with({{kSourceAngle, 0.0f}}));
    EXPECT_NEAR(r[0], 0.075f, 1e-6f);
    EXPECT_NEAR(r[1], 0.275f, 1e-6f);
    EXPECT_NEAR(pathDistances(defaults())[0], 0.20155644f, 1e-7f);
}

TEST(PanningEngine, givesAFigureOfEightNullsAndInvertsTheBackLobeAboveCardioid) {
    // A source straight to the left, 1 m out, is on both microphones' nulls when they face the front.
    const auto side = with({{kSourceAngle, 0.0f}, {kSourceDistance, 0.9f / 19.9f}, {kMicDirectivity, 1.0f}});
    // With all four paths on a null there is no level to normalise by. Scaling the rounding
    // residue up to 1 would fail here, and so would a NaN.
    const PathSettings nulls = computePathSettings(side, 44100.0);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(nulls.gain[k], 0.0f, 1e-6f) << k;
    // Divergence 180 at angle -90 puts the left source straight behind the pair.
    for (const auto& [directivity, inverted] : {std::pair{0.5f, false}, {0.75f, true}, {1.0f, true}}) {
        // The distance is 0.1 + 0.1 x 19.9 = 2.09 m. Each microphone sits 0.175 m off the axis, so
        // the source is about 5 degrees away from straight behind it. A cardioid gives 0.5 - 0.5 x
        // 0.9965 there, just above zero, hence no inversion at directivity 1; at 1.5 it is about
        // -0.5.
        const auto behind = with({{kSourceAngle, 0.0f}, {kSourceDivergenceAngle, 1.0f}, {kSourceDistance, 0.1f},
                                  {kMicDirectivity, directivity}});
        const PathSettings s = computePathSettings(behind, 44100.0);
        EXPECT_EQ(s.gain[0] < 0.0f, inverted) << "directivity " << 2.0f * directivity << ": " << s.gain[0];
        EXPECT_EQ(s.gain[1] < 0.0f, inverted) << "directivity " << 2.0f * directivity << ": " << s.gain[1];
    }
}

TEST(PanningEngine, normalisesTheLouderOutputToOneAndDampsByTheNearestDistance) {
    for (float distance : {0.0f, 0.1f, 0.37f, 1.0f}) {
        for (float angle : {0.0f, 0.3f, 0.5f, 0.9f}) {
            const PathSettings s = computePathSettings(
                with({{kSourceDistance, distance}, {kSourceAngle, angle}, {kSourceDivergenceAngle, 0.4f}}), 44100.0);
            // Each sum is what one output receives when both inputs carry the same signal, so a
            // peak of 1 keeps that signal's level.
            const float louder = std::max(s.gain[0] + s.gain[2], s.gain[1] + s.gain[3]);
            EXPECT_NEAR(louder, 1.0f, 1e-6f) << distance << " " << angle;
        }
    }
    // Spacing 0 and distance 2 m: every path is 2 m long, so 100 % damping falls by 2^3.
    const float twoMetres = (2.0f - 0.1f) / (20.0f - 0.1f);
    const auto far = with({{kSourceDistance, twoMetres}, {kMicPairSpacing, 0.0f}});
    const PathSettings plain = computePathSettings(far, 44100.0);
    auto dampedU = far;
    dampedU[kDampingRate] = 1.0f;
    const PathSettings damped = computePathSettings(dampedU, 44100.0);
    EXPECT_NEAR(pathDistances(far)[0], 2.0f, 1e-6f);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(damped.gain[k] / plain.gain[k], 0.125f, 1e-5f) << k;
    // Within 1 m, damping does nothing.
    auto nearU = defaults();
    nearU[kDampingRate] = 1.0f;
    // The nearest path is 0.2 m long. The comparison is exact because damping must not enter the
    // result at all here.
    EXPECT_EQ(computePathSettings(nearU, 44100.0).gain, computePathSettings(defaults(), 44100.0).gain);
}

// A path of length zero would divide by zero if the gain were taken from the distance without
// care. The far microphone is 0.2 m away, so next to the nearest path its share is almost nothing.
TEST(PanningEngine, givesTheNearestPathsFullGainWhenASourceStandsOnAMicrophone) {
    // Distance 0.1 m straight to the left with the microphones 0.2 m apart: the source stands on the left one.
    const auto on = with({{kSourceAngle, 0.0f}, {kMicPairSpacing, 0.1f}, {kSourceDistance, 0.0f}});
    const auto r = pathDistances(on);
    EXPECT_LT(r[0], 1e-6f);
    const PathSettings s = computePathSettings(on, 44100.0);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(s.gain[k])) << k;
    // Both sources stand there: the left output sums two paths of gain 1, normalised to 0.5 each.
    EXPECT_FLOAT_EQ(s.gain[0], 0.5f);
    EXPECT_FLOAT_EQ(s.gain[2], 0.5f);
    EXPECT_LT(s.gain[1], 1e-12f);
    EXPECT_LT(s.gain[3], 1e-12f);
    EXPECT_EQ(s.delay[0], 0);
}

TEST(PanningEngine, preparesItsRingsAndFadeFromTheSampleRate) {
    for (const auto& [rate, fade, maxDelay] : {std::tuple{44100.0, 4410, 2827}, {48000.0, 4800, 3077}}) {
        PreparedProcessor p(rate, 256);
        // The fade lasts a tenth of a second: 4410 samples at 44.1 kHz. A position equal to the
        // length means that no fade is running.
        EXPECT_EQ(p.processor.getFadeLength(), fade) << rate;
        EXPECT_EQ(p.processor.getFadePosition(), fade) << "no cross-fade at the start";
        for (int k = 0; k < 4; ++k) {
            // The longest delay grows with the rate too: 2827 and 3077 samples are both about 64
            // ms.
            EXPECT_EQ(p.processor.delayLine(k).maxDelay(), maxDelay) << rate;
            EXPECT_EQ(p.processor.delayLine(k).blockSize(), 256);
        }
    }
}

// Eight blocks of 512 are 4096 samples, short of the fade's 4410, and the ninth reaches the end,
// where the position stops at 4410. Changes made meanwhile just raise the pending count. The tenth
// block takes both together and starts one fade.
TEST(PanningEngine, foldsChangesDuringACrossFadeIntoOneRecomputationAfterIt) {
    PreparedProcessor p(44100.0, 512);
    const std::vector<float> silence(512, 0.0f);
    p.processor.setParameter(kSourceAngle, 0.0f);
    p.play(silence, silence);
    EXPECT_EQ(p.processor.getFadePosition(), 512);
    EXPECT_EQ(p.processor.targetSettings().delay[1], 35);
    // Two changes while the fade runs: neither is taken until it has ended.
    p.processor.setParameter(kSourceDistance, 0.5f);
    p.play(silence, silence);
    p.processor.setParameter(kSourceDivergenceAngle, 0.5f);
    for (int block = 2; block < 9; ++block)
        p.play(silence, silence);
    EXPECT_EQ(p.processor.getFadePosition(), 4410) << "the fade ended with the ninth block";
    EXPECT_EQ(p.processor.currentSettings().delay[1], 35);
    EXPECT_EQ(p.processor.getPendingChanges(), 2);
    p.play(silence, silence);
    EXPECT_EQ(p.processor.getPendingChanges(), 0);
    EXPECT_EQ(p.processor.getFadePosition(), 512) << "one new fade for both changes";
    const PathSettings both =
        computePathSettings(with({{kSourceAngle, 0.0f}, {kSourceDistance, 0.5f}, {kSourceDivergenceAngle, 0.5f}}),
                            44100.0);
    EXPECT_EQ(p.processor.targetSettings().delay, both.delay);
    EXPECT_EQ(p.processor.targetSettings().gain, both.gain);
}

TEST(PanningEngine, stepsALeftInputGainChangeAtTheEndOfItsCrossFade) {
    PreparedProcessor p(44100.0, 512);
    const std::vector<float> ones(6144, 1.0f), zeros(6144, 0.0f);
    // Without this first pass the delay lines would still hold silence and the second pass would
    // begin with a jump of its own.
    p.play(ones, zeros); // fills the rings
    p.processor.setParameter(kLeftInputGain, 1.0f); // +6 dB
    const auto out = p.play(ones, zeros);
    // 6 dB is a factor of 10^(6/20) = 1.995, so the output steps from 0.5 to about 0.998.
    const float sixDb = static_cast<float>(std::pow(10.0, 0.3));
    // The fade runs over blocks 0 to 8 (4608 samples); the gain applies from the next block, 25 samples late.
    EXPECT_NEAR(out[0][100], 0.5f, 1e-6f);
    EXPECT_NEAR(out[0][4608 + 24], 0.5f, 1e-6f) << "no glide before the step";
    // The gain acts on samples entering the delay line, so the first louder one comes out 25
    // samples after the block starts. The left source feeds both outputs, which is why the right
    // one steps as well.
    EXPECT_NEAR(out[0][4608 + 25], 0.5f * sixDb, 1e-5f);
    EXPECT_NEAR(out[1][6000], 0.5f * sixDb, 1e-5f);
}

// The impulses at 10 and 20 leave 25 samples later, at 35 and 45, halved in both outputs. Sample
// 34 guards against an early arrival.
TEST(PanningEngine, delaysEachOutputAsTheMeanOfTheInputsAtTheDefaults) {
    PreparedProcessor p(44100.0, 64);
    std::vector<float> left(640, 0.0f), right(640, 0.0f);
    left[10] = 1.0f;
    right[20] = 1.0f;
    const auto out = p.play(left, right);
    for (int j = 0; j < 2; ++j) {
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(j)][35], 0.5f);
        EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(j)][45], 0.5f);
        EXPECT_EQ(out[static_cast<std::size_t>(j)][34], 0.0f);
    }
}

// 1000 samples are 15 blocks of 64 and a rest of 40. The parameter change keeps a fade of 4410
// samples running throughout, so the pieces must agree in fade position as well as in delay, down
// to the last bit.
TEST(PanningEngine, playsAHostBlockLongerThanThePreparedSizeInPiecesOfThatSize) {
    PreparedProcessor pieces(44100.0, 64), whole(44100.0, 64);
    std::vector<float> left(1000), right(1000);
    for (std::size_t s = 0; s < left.size(); ++s) {
        left[s] = std::sin(0.01f * static_cast<float>(s));
        right[s] = std::cos(0.03f * static_cast<float>(s));
    }
    pieces.processor.setParameter(kSourceAngle, 0.2f);
    whole.processor.setParameter(kSourceAngle, 0.2f);
    const auto expected = pieces.play(left, right, 64);
    const auto out = whole.play(left, right, 1000);
    EXPECT_EQ(out, expected);
}

} // namespace
