/*
 * Drives a CrowdEngine directly, with no host around it, and checks its derived crowd, diffuser,
 * fades, clip flag, buffer sizes and random source. Most tests build an engine with engineAt, set
 * values, let settle run the fades out on silence, then feed a signal through run and judge the
 * output or the engine's own state. The settling matters because a set value does not act at once:
 * a new spread, for one, is applied at the bottom of the master fade. The fade tests skip that
 * wait and step one sample at a time to see when the change lands.
 */
#include "products/duskhall/tests/DuskhallTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

namespace {

using duskhall::CrowdEngine;
using duskhall::testing::run;
using duskhall::testing::silence;
using namespace duskhall::layout;

// Longer than a master fade out and in and a member fade out and in.
constexpr std::size_t kSettle = 20000;

// The rate goes in with selectProgram, ahead of prepareBuffers, because buffer sizes follow from
// it: the ring is 32768 samples at 44100 and 65536 at 192000.
std::unique_ptr<CrowdEngine> engineAt(float rate = 44100.0f) {
    auto engine = std::make_unique<CrowdEngine>();
    engine->selectProgram(0, rate);
    engine->prepareBuffers();
    engine->resetState();
    return engine;
}

void settle(CrowdEngine& engine) {
    run(engine, kSettle, silence);
}

// The source is a function of n alone and keeps no phase. run counts n from 0 in each call, so
// tests that run single samples must pass their own running index or they would feed source(0) for
// ever.
auto sine(double hz, float amplitude = 0.5f, double rate = 44100.0) {
    return [=](std::size_t n) {
        return amplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    };
}

// Sum of squares, not a mean, so it grows with the length. A from at or past the end gives 0.
double energy(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return sum;
}

bool isPrime(int x) {
    if (x < 2) return false;
    for (int d = 2; d * d <= x; ++d)
        if (x % d == 0) return false;
    return true;
}

TEST(CrowdEngine, derivesTheCrowdSizeAndTheSelectedMemberFromTheirValues) {
    struct Case {
        float population, selected;
        int members, member;
        const char* catches;
    };
    // Value times 60 plus 0.5 is cut to a whole number: 0.5 gives 30 and so 31 members, 0.1 gives
    // 6. The highest selection, 57, is two below the 59 members; two below a single member would
    // be -1, where the last case expects 0.
    constexpr Case kCases[] = {
        {1.0f, 0.0f, 59, 0, "trunc(60.5) + 1 = 61 is capped at 59"},
        {0.0f, 0.0f, 1, 0, "population 0 gives one member"},
        {0.5f, 0.1f, 31, 6, "both rounded to the nearest sixtieth"},
        {1.0f, 1.0f, 59, 57, "the selection stays below the last member"},
        {0.0f, 0.5f, 1, 0, "with one member the selection is that member, never -1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // A new engine for each case, so that none starts from the crowd the case before left
        // behind.
        auto engine = engineAt();
        engine->setValue(kPopulation, c.population);
        engine->setValue(kPersonSelected, c.selected);
        settle(*engine);
        EXPECT_EQ(engine->population(), c.members);
        EXPECT_EQ(engine->selected(), c.member);
    }
}

TEST(CrowdEngine, soloWithOneMemberPlaysThatMember) {
    auto engine = engineAt();
    engine->setValue(kPopulation, 0.0f);
    engine->setValue(kSolo, 1.0f);
    // Without the dry signal the soloed member is the only thing that can sound. The 8000 samples
    // reach well past its delay.
    engine->setValue(kGlobalDry, 0.0f);
    settle(*engine);
    const auto out = run(*engine, 8000, sine(440.0));
    EXPECT_GT(energy(out[0]) + energy(out[1]), 1.0);
}

TEST(CrowdEngine, runsTheDiffuserOnlyWhenTheSpreadIsAboveZero) {
    for (const float spread : {0.0f, 0.5f}) {
        SCOPED_TRACE(spread);
        auto engine = engineAt();
        engine->setValue(kAllpassSpread, spread);
        settle(*engine);
        int before[2][8];
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 8; ++s)
                before[c][s] = engine->diffuser(c, s).index;
        // One sample is enough: a stage that runs has moved its index, one that is skipped has
        // not.
        run(*engine, 1, sine(440.0));
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 8; ++s)
                EXPECT_EQ(engine->diffuser(c, s).index != before[c][s], spread > 0.0f) << c << "/" << s;
    }
}

TEST(CrowdEngine, feedsBothOutputsFromAMonoInput) {
    auto engine = engineAt();
    engine->setValue(kGlobalWet, 0.0f);
    engine->setValue(kGlobalDry, 0.5f);
    settle(*engine);
    const auto source = sine(300.0);
    // The last argument gives the engine a single input channel.
    const auto dry = run(*engine, 2000, source, 1);
    for (std::size_t n = 0; n < dry[0].size(); ++n) {
        // Compared for exact equality: dry at 0.5 is a gain of exactly 1 and wet at 0 adds
        // nothing.
        ASSERT_EQ(dry[0][n], source(n)) << n;
        ASSERT_EQ(dry[1][n], source(n)) << n;
    }
    engine->setValue(kGlobalWet, 0.5f);
    engine->setValue(kGlobalDry, 0.0f);
    // At this rate a delay is at most 14700 samples, so the crowd sounds within the 20000. Leaving
    // the first 10000 out of the energy keeps the change from dry to wet out of the result.
    const auto wet = run(*engine, 20000, source, 1);
    EXPECT_GT(energy(wet[0], 10000), 1.0);
    EXPECT_GT(energy(wet[1], 10000), 1.0) << "the second output's crowd hears input 0";
}

TEST(CrowdEngine, fadesTheMasterOutOverFiveThousandSamplesAndBackIn) {
    auto engine = engineAt();
    settle(*engine);
    engine->setValue(kAllpassSpread, 0.3f);
    int down = 0;
    int up = 0;
    bool isRising = false;
    for (int n = 0; n < 20000; ++n) {
        run(*engine, 1, silence);
        if (!isRising && engine->masterLevel() == 0.0f) {
            down = n + 1;
            // The step is asked about only after the bottom was seen, since 0 means no fade is
            // moving. If the level never reaches 0, both counts stay 0 and the checks below fail.
            isRising = true;
        } else if (isRising && engine->masterStep() == 0.0f) {
            up = n + 1 - down;
            break;
        }
    }
    EXPECT_NEAR(down, 5000, 1);
    EXPECT_NEAR(up, 5000, 1);
    EXPECT_FLOAT_EQ(engine->masterLevel(), 1.0f);
    EXPECT_FLOAT_EQ(engine->spread(), 0.3f) << "applied at the bottom";
}

TEST(CrowdEngine, fadesAMemberOverWhenItsDelayChangesWithoutAStepInTheOutput) {
    auto engine = engineAt();
    engine->setValue(kPopulation, 0.0f);
    engine->setValue(kGlobalDry, 0.0f);
    settle(*engine);
    const auto source = sine(300.0);
    // Carries on through both loops, so that the sine stays continuous although each run call
    // handles one sample.
    std::size_t at = kSettle;
    float previous = 0.0f;
    float steadyStep = 0.0f;
    // The member's delay (0.308 of a third of a second) passes before its sound arrives.
    for (int n = 0; n < 8000; ++n, ++at) {
        const float sample = run(*engine, 1, [&](std::size_t) { return source(at); })[0][0];
        // The member's delay is about 4528 samples, so by 6000 its sound is steady. The 2000
        // samples left hold some 13 periods of 300 Hz, enough to meet the steepest step.
        if (n > 6000) steadyStep = std::max(steadyStep, std::fabs(sample - previous));
        previous = sample;
    }
    ASSERT_GT(steadyStep, 0.0f);
    const int oldDelay = engine->voice(0).activeDelay;
    engine->setValue(memberIndex(0, kDelayTime), 0.05f);
    // About 735 samples. Worked out in floats and then cut, because the result is compared with
    // activeDelay for equality and other arithmetic could land on a neighbouring number.
    const int newDelay = static_cast<int>(0.05f * 44100.0f * 0.33333334f);
    // -1 stands for not seen yet; a swap that never comes therefore fails the lower bound of 4900
    // below.
    int swappedAt = -1;
    int doneAt = -1;
    float worstStep = 0.0f;
    for (int n = 0; n < 12000 && doneAt < 0; ++n, ++at) {
        const float sample = run(*engine, 1, [&](std::size_t) { return source(at); })[0][0];
        worstStep = std::max(worstStep, std::fabs(sample - previous));
        previous = sample;
        if (swappedAt < 0 && engine->voice(0).activeDelay == newDelay) swappedAt = n + 1;
        if (swappedAt >= 0 && engine->voice(0).fadeStep == 0.0f) doneAt = n + 1;
    }
    ASSERT_NE(oldDelay, newDelay);
    EXPECT_GT(swappedAt, 4900);
    EXPECT_LE(swappedAt, 5001) << "the swap comes at the bottom of the fade";
    EXPECT_LE(doneAt - swappedAt, 5002) << "and climbs back from just below 0";
    // Neighbouring samples of the source differ by at most about 0.043 of its amplitude, while a
    // swap at full level could jump by up to twice the amplitude.
    EXPECT_LT(worstStep, 1.5f * steadyStep) << "no click";
}

TEST(CrowdEngine, raisesTheClipFlagForPeaksOfOneOrMoreEitherWay) {
    struct Case {
        float input;
        bool isClipped;
    };
    constexpr Case kCases[] = {{1.0f, true}, {-1.0f, true}, {0.999f, false}, {-0.999f, false}};
    auto engine = engineAt();
    engine->setValue(kGlobalWet, 0.0f);
    engine->setValue(kGlobalDry, 0.5f);
    settle(*engine);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        // Keeps a flag raised by the cases at 1 and -1 from carrying over into those at 0.999.
        engine->clearClip();
        run(*engine, 64, [&](std::size_t) { return c.input; });
        EXPECT_EQ(engine->isClipped(), c.isClipped);
    }
}

TEST(CrowdEngine, raisesStageLengthsToTheNextPrime) {
    struct Case {
        int x, prime;
    };
    // A prime is returned as it is, as with 2 and 7919; 90 goes past 91, which is 7 · 13, up to
    // 97.
    constexpr Case kCases[] = {{1, 2},       {2, 2},       {8, 11},         {90, 97},
                               {7919, 7919}, {7920, 7927}, {602500, 602501}};
    for (const Case& c : kCases)
        EXPECT_EQ(CrowdEngine::nextPrime(c.x), c.prime) << c.x;
    // At 2 MHz a stage is as many samples as its prime.
    auto engine = engineAt(2000000.0f);
    for (const float spread : {0.05f, 0.5f, 1.0f}) {
        engine->setValue(kAllpassSpread, spread);
        settle(*engine);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 8; ++s) {
                const auto& stage = engine->diffuser(c, s);
                // x · 0.0005 · 0.001 · rate may round just below x.
                EXPECT_TRUE(isPrime(stage.length) || isPrime(stage.length + 1))
                    << spread << " " << c << "/" << s << ": " << stage.length;
                EXPECT_LE(stage.length, stage.capacity);
            }
        EXPECT_NE(engine->diffuser(0, 0).length, engine->diffuser(1, 0).length) << "each channel its own";
    }
}

TEST(CrowdEngine, keepsTheDiffuserWithinTheBuffersAllocatedForTheRate) {
    for (const float rate : {44100.0f, 96000.0f}) {
        auto engine = engineAt(rate);
        // Read before the spread is raised, to show that the longest stages fit what
        // prepareBuffers had set aside.
        const int capacity = engine->diffuser(0, 0).capacity;
        engine->setValue(kAllpassSpread, 1.0f);
        settle(*engine);
        EXPECT_EQ(engine->diffuser(0, 0).capacity, capacity) << "never reallocated";
        // The bound is 0.301 seconds, 13274 samples at 44100. It proves that the spread really
        // reached the long stages, without which the capacity check would say little.
        EXPECT_GT(engine->diffuser(0, 0).length, static_cast<int>(602000 * 0.0005 * 0.001 * rate));
        EXPECT_LE(engine->diffuser(0, 0).length, capacity);
    }
}

TEST(CrowdEngine, sizesItsCrowdBuffersSoThatTheLongestDelayNeverWraps) {
    struct Case {
        float rate;
        int ring;
    };
    // The longest delay is a third of the rate. At 96000 that is 32000, which leaves 768 samples
    // of a 32768 ring; at 97000 it is 32333, which would leave 435, and the larger ring is
    // expected.
    constexpr Case kCases[] = {{44100.0f, 32768}, {96000.0f, 32768}, {97000.0f, 65536}, {192000.0f, 65536}};
    for (const Case& c : kCases)
        EXPECT_EQ(engineAt(c.rate)->ringSize(), c.ring) << c.rate;

    // One member at the longest delay, without modulation or shift: an impulse comes back a third of a second
    // later, also at 192 kHz.
    constexpr float kRate = 192000.0f;
    auto engine = engineAt(kRate);
    engine->setValue(kPopulation, 0.0f);
    engine->setValue(kGlobalDry, 0.0f);
    engine->setValue(kPitchAll, 0.5f);
    // Clears the member's eight values first; the four set below must come after, or the loop
    // would wipe them.
    for (int j = 0; j < 8; ++j)
        engine->setValue(memberIndex(0, j), 0.0f);
    engine->setValue(memberIndex(0, kPitchShift), 0.5f);
    engine->setValue(memberIndex(0, kDelayTime), 1.0f);
    engine->setValue(memberIndex(0, kGain), 1.0f);
    engine->setValue(memberIndex(0, kPan), 0.5f);
    settle(*engine);
    const auto out = run(*engine, 80000, [](std::size_t n) { return n == 0 ? 1.0f : 0.0f; });
    // If nothing is heard, first ends at 80000, far outside the 200 samples allowed around 64000.
    std::size_t first = 0;
    while (first < out[0].size() && std::fabs(out[0][first]) < 0.01f)
        ++first;
    EXPECT_NEAR(static_cast<double>(first), kRate / 3.0, 200.0);
}

TEST(CrowdEngine, keepsItsRateAndItsRandomSourceToItself) {
    // Both engines exist before either one runs, so a rate shared between them would show as equal
    // delays instead of 14700 and 32000.
    auto slow = engineAt(44100.0f);
    auto fast = engineAt(96000.0f);
    for (CrowdEngine* engine : {slow.get(), fast.get()}) {
        engine->setValue(memberIndex(0, kDelayTime), 1.0f);
        settle(*engine);
    }
    EXPECT_EQ(slow->voice(0).activeDelay, 14700);
    EXPECT_EQ(fast->voice(0).activeDelay, 32000);

    // A copy of the generator's present state. If instances shared one source, building and
    // running the other engine would move slow's on and the ten draws would differ.
    duskhall::CrowdRandom expected = slow->random();
    std::srand(5);
    const int runtime = std::rand();
    // Seeded again so that the next rand must repeat the value noted above, unless the engine
    // draws from or seeds the C runtime in between.
    std::srand(5);
    auto other = engineAt();
    settle(*other);
    EXPECT_EQ(std::rand(), runtime) << "the C runtime's sequence is untouched";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(slow->random().next(), expected.next()) << "another instance draws from its own";
}

} // namespace
