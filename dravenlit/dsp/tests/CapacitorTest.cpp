/*
 * Drives a Capacitor, a follower with separate attack and release times, through known signals and
 * checks its output against formulas worked out in the tests. Samples feeds a fixed list of values
 * into the node, and run pulls the node chunk by chunk and gathers what comes out. The environment
 * is the shared clock: a new tick opens before each block, and nodes pulled within one tick work
 * on the same stretch of input. A follower's value carries over from one run to the next until a
 * reset, so the order of runs and resets within a test matters.
 */
#include "dravenlit/dsp/Capacitor.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

/** Plays its samples once, chunk after chunk, then holds the last; reports the constant flag it is given. */
class Samples : public wave::Source {
public:
    Samples(wave::Environment& env, std::vector<float> values, bool isConstantFlag = false)
        : Source(env, 0), samples(std::move(values)), isSame(isConstantFlag) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        // position lives in the object, so the next chunk goes on where this one ended. The list
        // must hold at least one value: with none, size() - 1 wraps around and the index falls
        // outside it.
        for (std::int32_t i = 0; i < count; ++i, ++position)
            (*block)[i] = samples[std::min(position, samples.size() - 1)];
        setConstant(isSame);
    }

private:
    std::vector<float> samples;
    bool isSame;
    std::size_t position = 0;
};

// Returns exactly length samples but renders whole chunks, so the node may be further on than the
// result shows. A length of 300 with chunks of 64 takes five pulls: 320 samples are rendered and
// the last 20 dropped. A test that reads value() afterwards sees the state after sample 320.
std::vector<float> run(wave::Environment& env, wave::Producer& node, std::size_t length,
                       std::int32_t chunk = 64) {
    std::vector<float> out;
    while (out.size() < length) {
        env.advanceTick();
        const wave::BasicBlock<float>& block = node.pull(chunk);
        // The samples are copied out before time moves on, as the reference is to the node's own
        // block, not to a copy.
        out.insert(out.end(), block.data(), block.data() + chunk);
        env.advance(chunk, 0);
    }
    out.resize(length);
    return out;
}

// Member order matters: env is built first and destroyed last because the other two are
// constructed with it. The capacitor is given the address of in, so a copied Follower would still
// point at the input of the original.
struct Follower {
    explicit Follower(float rate, std::vector<float> signal) : in(env, std::move(signal)), capacitor(env) {
        env.setSampleRate(rate);
        capacitor.setInput(&in);
    }

    wave::Environment env;
    Samples in;
    Capacitor capacitor;
};

// Gives the same rest value whenever it is asked, so a test knows exactly where the follower
// starts after a reset.
struct FixedRest : Capacitor::RestValueSource {
    explicit FixedRest(double v) : value(v) {}
    double restValue() const override { return value; }
    double value;
};

} // namespace

// A 90 % time t covers 90 % of a step in t x rate samples: after k samples a unit step has come
// 1 - 0.1^(k / (t rate)) of the way.
TEST(Capacitor, coversNinetyPercentOfAStepInItsTime) {
    struct Case {
        float rate;
        bool isAttack;
        float seconds;
        std::int32_t samples; // t x rate, where the follower stands at 0.9
    };
    const Case cases[] = {
        {48000.0f, true, 0.001f, 48},    {44100.0f, true, 0.01f, 441},    {8000.0f, true, 0.0005f, 4},
        {48000.0f, false, 0.1f, 4800},   {44100.0f, false, 0.25f, 11025}, {768000.0f, true, 0.001f, 768},
        {768000.0f, false, 0.01f, 7680},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz " << (c.isAttack ? "attack " : "release ") << c.seconds);
        // A release starts from 1, reached at once with an attack time of 0.
        Follower f(c.rate, c.isAttack ? std::vector<float>{1.0f} : std::vector<float>{1.0f, 0.0f});
        f.capacitor.attackTime.assign(c.isAttack ? c.seconds : 0.0f);
        f.capacitor.releaseTime.assign(c.seconds);
        // In a release the first output is the jump to 1, so the measured samples start one later.
        const std::size_t offset = c.isAttack ? 0 : 1;
        // Twice the time is rendered to check the curve past its 90 % point too: for 48 samples,
        // 0.1 of the step remains at k = 48 and 0.01 at k = 96.
        const std::vector<float> out =
            run(f.env, f.capacitor, offset + static_cast<std::size_t>(c.samples) * 2);
        if (!c.isAttack) {
            ASSERT_EQ(out[0], 1.0f);
        }
        for (std::int32_t k = 1; k <= c.samples * 2; ++k) {
            // With 4 samples for the time, one sample leaves 0.1^(1/4) = 0.562 of the step, so an
            // attack stands at 0.438 after it.
            const double remaining = std::pow(0.1, k / (static_cast<double>(c.seconds) * c.rate));
            const double expected = c.isAttack ? 1.0 - remaining : remaining;
            ASSERT_NEAR(out[offset + static_cast<std::size_t>(k) - 1], expected, 2e-6) << "after " << k;
        }
        const float at = out[offset + static_cast<std::size_t>(c.samples) - 1];
        EXPECT_NEAR(at, c.isAttack ? 0.9 : 0.1, 2e-6);
    }
}

TEST(Capacitor, followsAtOnceWithATimeOfZero) {
    // Rises, falls, a change of sign and a repeated value take the follower through both
    // directions, each of which must land within a single sample.
    const std::vector<float> signal = {0.0f, 1.0f, 0.25f, -3.0f, 7.0f, 1e-3f, 0.5f, 0.5f};
    Follower f(48000.0f, signal);
    f.capacitor.attackTime.assign(0.0f);
    f.capacitor.releaseTime.assign(0.0f);
    const std::vector<float> out = run(f.env, f.capacitor, signal.size(), 8);
    for (std::size_t i = 0; i < signal.size(); ++i)
        EXPECT_FLOAT_EQ(out[i], signal[i]) << i;
}

// A plain evaluation of the shaped recurrence, sample by sample, for the shaping controls.
TEST(Capacitor, shapesItsTimesByTheStepSize) {
    const double rate = 48000.0;
    // The share of the remaining distance covered in one sample. As the time nears 0 the power
    // goes to 0 and the share to 1, which is a jump straight to the input.
    const auto coefficient = [&](double seconds) { return 1.0 - std::pow(0.1, 1.0 / (seconds * rate)); };
    struct Case {
        float attackBlend;
        float releaseBlend;
        float onset;
        bool isAutoRelease;
        const char* catches;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, false, "attack time proportional to the step"},
        {0.5f, 1.0f, 0.0f, false, "half-blended attack"},
        {1.0f, 0.0f, 0.0f, false, "release time proportional to the step"},
        {1.0f, 0.25f, 0.0f, false, "mostly proportional release"},
        {1.0f, 1.0f, 0.002f, false, "soft start of the release"},
        {1.0f, 1.0f, 0.0f, true, "automatic release from the current value"},
        {0.3f, 0.6f, 0.001f, true, "everything at once"},
    };
    const double attack = 0.004;
    const double release = 0.02;
    const double autoScale = 0.05;
    std::vector<float> signal;
    // Each level is held for fewer samples than the unshaped times, 192 for the attack and 960 for
    // the release, so the follower is still moving when most changes arrive and the shaping shows
    // in the output.
    for (int k = 0; k < 300; ++k)
        signal.push_back(k < 100 ? 4.0f : (k < 200 ? 0.5f : (k < 250 ? 2.0f : 0.0f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Follower f(static_cast<float>(rate), signal);
        f.capacitor.attackTime.assign(static_cast<float>(attack));
        f.capacitor.releaseTime.assign(static_cast<float>(release));
        f.capacitor.attackBlend.assign(c.attackBlend);
        f.capacitor.releaseBlend.assign(c.releaseBlend);
        f.capacitor.releaseOnset.assign(c.onset);
        f.capacitor.autoRelease.set(c.isAutoRelease);
        f.capacitor.autoReleaseScale.set(static_cast<float>(autoScale));
        const std::vector<float> out = run(f.env, f.capacitor, signal.size());

        double y = 0.0;
        double ramp = 0.0;
        bool isReleasing = false;
        for (std::size_t k = 0; k < signal.size(); ++k) {
            double m = signal[k] - y;
            // A difference at or below this threshold takes the release branch, so a follower that
            // has caught up with its input counts as releasing.
            if (m > 1.1920928955078125e-7) {
                isReleasing = false;
                // The proportional time reaches the full attack time at a step of 10; the first
                // step of 4 gives 0.1 x 0.004 x 4 = 0.0016 s. A blend of 1 cancels the share and
                // leaves the plain attack time, and a blend of 0 leaves the share alone.
                const double share = 0.1 * attack * m;
                const double t = (attack - share) * c.attackBlend + share;
                m *= coefficient(t);
            } else {
                // The ramp starts over only when a release begins, not on each releasing sample;
                // an attack in between makes the next release start softly again.
                if (!isReleasing) ramp = 0.0;
                isReleasing = true;
                // The higher the value, the shorter the automatic time: 0.05 / 3 = 0.0167 s at y =
                // 4, but 0.05 s at y = 0. The signal does not go below 0 here, which keeps the
                // root defined.
                const double base = c.isAutoRelease ? autoScale / (std::sqrt(y) + 1.0) : release;
                // m is negative while falling, so share is too, and the signs below are the
                // reverse of the attack's: a blend of 0 leaves -share, a positive time.
                const double share = 0.1 * base * m;
                const double t = (base + share) * c.releaseBlend - share;
                if (c.onset > 0.0f) {
                    // The ramp length follows the distance still to go and is worked out anew for
                    // each sample. At a distance of 2.4 with an onset of 0.002 s it is 0.1 x 96 =
                    // 9.6 samples, so the first ramp value is 0.104 and its square lets through
                    // about 1 % of the step. The floor of 1 keeps the division finite and ends the
                    // ramp in one sample. The time t above must be taken first, from the full
                    // distance.
                    const double length = std::max(std::fabs(m) / 24.0 * rate * c.onset, 1.0);
                    ramp = std::min(ramp + 1.0 / length, 1.0);
                    m *= ramp * ramp;
                }
                m *= coefficient(t);
            }
            y += m;
            // The tolerance grows with the value above 1, since the output is float while this
            // recurrence runs in double.
            ASSERT_NEAR(out[k], y, 2e-6 * std::max(1.0, std::fabs(y))) << "sample " << k;
        }
    }
}

TEST(Capacitor, addsTheCurveTableToItsTimes) {
    // A flat table adds its value times the weight: a 90 % time of t + v w.
    const double flat[4] = {0.002, 0.002, 0.002, 0.002};
    // With four equal entries the result doesn't depend on the position looked up, so the test
    // sees only how the weight is applied.
    const Capacitor::CurveTable table{1.0, 0.0, 4, flat};
    for (const bool isAttack : {true, false}) {
        SCOPED_TRACE(isAttack ? "attack" : "release");
        Follower f(48000.0f, isAttack ? std::vector<float>{1.0f} : std::vector<float>{1.0f, 0.0f});
        f.capacitor.setCurveTable(&table);
        f.capacitor.attackTime.assign(isAttack ? 0.001f : 0.0f);
        f.capacitor.releaseTime.assign(0.001f);
        (isAttack ? f.capacitor.attackCurve : f.capacitor.releaseCurve).assign(0.5f);
        const std::size_t offset = isAttack ? 0 : 1;
        const std::vector<float> out = run(f.env, f.capacitor, offset + 200);
        // t = 0.001 + 0.002 x 0.5 = 0.002 s: 96 samples.
        for (std::int32_t k = 1; k <= 200; ++k) {
            const double remaining = std::pow(0.1, k / 96.0);
            ASSERT_NEAR(out[offset + static_cast<std::size_t>(k) - 1], isAttack ? 1.0 - remaining : remaining,
                        2e-6)
                << k;
        }
    }
}

TEST(Capacitor, readsItsCurveTableWithinItsSize) {
    const double values[4] = {0.0, 1.0, 2.0, 3.0};
    // The cases put the position at p = 2u - 1: u = 1.25 gives 1.5, halfway between 1 and 2. For u
    // = 2.25, p = 3.5 lies between the last entry 3 and the first entry 0, again 1.5. For u = -1,
    // p = -3 wraps by 4 to entry 1.
    const Capacitor::CurveTable table{2.0, 1.0, 4, values};
    struct Case {
        double u;
        double expected;
        const char* catches;
    };
    const Case cases[] = {
        {0.5, 0.0, "p = 0"},
        {1.25, 1.5, "between two entries"},
        {2.25, 1.5, "past the last entry it interpolates towards the first, never reading beyond"},
        {-1.0, 1.0, "a negative position wraps"},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, "NaN reads the first entry"},
        {1e300, 3.0, "a position beyond the integers stays inside the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const double v = table.lookup(c.u);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.expected, 1e-12);
    }
}

TEST(Capacitor, restsAtItsRestValueAndStartsThereAfterAReset) {
    Follower f(48000.0f, {0.0f});
    f.capacitor.attackTime.assign(0.001f);
    f.capacitor.releaseTime.assign(0.1f);
    // At rest on a resting input the input block itself is the output.
    f.env.advanceTick();
    const wave::BasicBlock<float>& resting = f.capacitor.pull(64);
    // Addresses are compared, not values: an equal copy in the capacitor's own block would not
    // pass.
    EXPECT_EQ(&resting, &f.in.outputBlock());
    f.env.advance(64, 0);

    f.capacitor.setInput(nullptr);
    Samples one(f.env, {1.0f});
    f.capacitor.setInput(&one);
    run(f.env, f.capacitor, 2000);
    EXPECT_NEAR(f.capacitor.value(), 1.0, 1e-6);

    const FixedRest rest(0.25);
    f.capacitor.setRestValueSource(&rest);
    // The input keeps its place through the reset and goes on giving 1, so the follower has a step
    // to climb once it restarts.
    f.env.reset(wave::Environment::kResetAll);
    EXPECT_NEAR(f.capacitor.value(), 1.0, 1e-6) << "the reset waits for the next block";
    const std::vector<float> out = run(f.env, f.capacitor, 1);
    // One sample of a 48-sample attack covers c = 0.0468 of the distance, so from 0.25 the first
    // output is 0.25 + 0.75 x 0.0468 = 0.285.
    const double c = 1.0 - std::pow(0.1, 1.0 / 48.0);
    EXPECT_NEAR(out[0], 0.25 + 0.75 * c, 1e-6) << "the attack starts from the rest value";

    f.capacitor.setRestValueSource(nullptr);
    f.capacitor.reset();
    EXPECT_NEAR(run(f.env, f.capacitor, 1)[0], c, 1e-6) << "without a source it rests at 0";
}

TEST(Capacitor, resetsItsPartnerAndRendersInTheSameTick) {
    wave::Environment env;
    Samples in(env, {1.0f});
    Capacitor a(env);
    Capacitor b(env);
    a.setInput(&in);
    b.setInput(&in);
    a.setPartner(&b);
    // Only a is pulled, so any value in b must come from the partner link.
    run(env, a, 500);
    EXPECT_GT(b.value(), 0.5) << "pulling one renders the other";
    a.reset();
    // A chunk of 1 is needed here: value() shows the end of the block, and after the default 64
    // samples b could have climbed well up again.
    run(env, a, 1, 1);
    EXPECT_LT(b.value(), 0.5) << "the partner restarted from rest with it";
}

// Varying controls run the same step as constant ones: the output is the same to the bit.
TEST(Capacitor, constantControlsGiveExactlyWhatVaryingOnesGive) {
    std::vector<float> signal;
    // A repeatable scatter of values from 0 to just under 2, cut to a tenth in every second
    // stretch of 300 samples, so both attacks and releases of many sizes occur.
    for (int k = 0; k < 2000; ++k)
        signal.push_back(static_cast<float>((k * 7919) % 1000) / 500.0f * ((k / 300) % 2 == 0 ? 1.0f : 0.1f));
    struct Case {
        float attack;
        float release;
        float attackBlend;
        float releaseBlend;
    };
    const Case cases[] = {{0.001f, 0.05f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.002f, 0.01f, 0.3f, 0.7f}};
    for (const Case& c : cases) {
        wave::Environment env;
        Samples in(env, signal);
        Capacitor fixed(env);
        Capacitor varying(env);
        fixed.setInput(&in);
        varying.setInput(&in);
        // Each holds a single value but reports itself as not constant, so the controls take the
        // varying route while carrying the same numbers as the assigned ones.
        Samples at(env, {c.attack}), rt(env, {c.release}), ab(env, {c.attackBlend}),
            rb(env, {c.releaseBlend});
        fixed.attackTime.assign(c.attack);
        fixed.releaseTime.assign(c.release);
        fixed.attackBlend.assign(c.attackBlend);
        fixed.releaseBlend.assign(c.releaseBlend);
        varying.attackTime.setProducer(&at);
        varying.releaseTime.setProducer(&rt);
        varying.attackBlend.setProducer(&ab);
        varying.releaseBlend.setProducer(&rb);
        for (std::size_t done = 0; done < signal.size(); done += 100) {
            env.advanceTick();
            // Both pulls belong in one tick so that the two followers read the same input block;
            // in with a tick between them could have moved on by 100 samples.
            const wave::BasicBlock<float>& x = fixed.pull(100);
            const wave::BasicBlock<float>& y = varying.pull(100);
            for (std::int32_t i = 0; i < 100; ++i)
                ASSERT_EQ(x[i], y[i]) << done + static_cast<std::size_t>(i);
            env.advance(100, 0);
        }
    }
}

TEST(Capacitor, givesFiniteOutputForAnyInputTimeAndRate) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> signal;
    for (int k = 0; k < 200; ++k)
        for (const float v : {0.0f, 1e-40f, FLT_MAX, -FLT_MAX, inf, -inf, nan, 1e30f, -1.0f, 0.5f})
            signal.push_back(v);
    // Together with the weights of -1 and 1 set below, these entries can push a total time below
    // 0, not just lengthen it.
    const double table[2] = {-1.0, 1.0};
    const Capacitor::CurveTable curve{3.0, 0.0, 2, table};
    for (const float rate : {8000.0f, 44100.0f, 768000.0f})
        for (const float time : {0.0f, 1e-9f, 10.0f})
            for (const bool isShaped : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << time << " s, shaped " << isShaped);
                Follower f(rate, signal);
                // A rest value below 0 puts the follower where the square root of the automatic
                // release has no real result, and the output must stay finite from there too.
                const FixedRest rest(-0.5);
                f.capacitor.attackTime.assign(time);
                f.capacitor.releaseTime.assign(time);
                if (isShaped) {
                    f.capacitor.setRestValueSource(&rest);
                    f.capacitor.setCurveTable(&curve);
                    f.capacitor.attackBlend.assign(0.0f);
                    f.capacitor.releaseBlend.assign(0.0f);
                    f.capacitor.attackCurve.assign(-1.0f);
                    f.capacitor.releaseCurve.assign(1.0f);
                    f.capacitor.releaseOnset.assign(time);
                    f.capacitor.autoRelease.set(true);
                    f.capacitor.autoReleaseScale.set(0.0f);
                }
                for (const float v : run(f.env, f.capacitor, signal.size(), 256))
                    ASSERT_TRUE(std::isfinite(v));
            }
}
