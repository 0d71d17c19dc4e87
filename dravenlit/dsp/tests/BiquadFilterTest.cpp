#include "dravenlit/dsp/BiquadFilter.h"

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include "SignalSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Record = std::array<double, 5>;

/** A one-section node whose coefficients the test sets: the direct-form or the state-variable record by
    the processor's structure, split into runs at `boundaries`, each run with its share of `mixes`. */
class FixedBiquad : public BiquadFilter {
public:
    // The last argument of the base is the shortest run, here 1, so the run list leaves room for a
    // run per sample and no test that sets directRuns overflows it. `sections` is what the node is
    // built for; computeCoefficients still uses one section.
    explicit FixedBiquad(wave::Environment& env, std::int32_t sections = 1)
        : BiquadFilter(env, sections, 1) {}

    // The order is b0, b1, b2, a1, a2, with a0 normalised to 1 and the a values subtracted in the
    // recursion. The default passes the signal unchanged.
    Record direct{1.0, 0.0, 0.0, 0.0, 0.0};
    // The order is g, g + k and the low-pass, band-pass and high-pass shares. With g at 0 the
    // integrators stay at rest, so from zero state the high-pass share of 1 is the input itself.
    Record stateVariable{0.0, 0.0, 0.0, 0.0, 1.0};
    std::vector<Record> directRuns; // when set: one record per run, runs of runLength samples
    std::int32_t runLength = 0;
    float mix = 1.0f;
    // Counts only while directRuns is empty; the path with several runs covers the whole block.
    std::int32_t shortfall = 0; // samples left without a run
    std::int32_t designs = 0;   // blocks whose coefficients were appended

protected:
    // Runs once for each block whose coefficients the node cannot keep. The target receives either
    // the listed runs or one record for the block, and `designs` lets a test see from outside
    // whether this call was made at all.
    void computeCoefficients(std::int32_t count, BiquadProcessor& target) override {
        ++designs;
        target.setSectionCount(1);
        // The listed records go in whatever the structure is, so directRuns suits only a processor
        // in direct form.
        if (!directRuns.empty()) {
            std::int32_t done = 0;
            for (std::size_t r = 0; done < count; ++r) {
                // Each record but the last takes runLength samples, and the last takes whatever
                // remains. Two records with runLength 100 in a block of 256 give runs of 100 and
                // 156; three with runLength 50 give 50, 50 and 156. In a block shorter than
                // runLength the first run fills it and the loop ends before the other records are
                // reached.
                const std::int32_t n =
                    r + 1 < directRuns.size() ? std::min(runLength, count - done) : count - done;
                target.appendSegment(n, directRuns[r].data(), mix);
                done += n;
            }
            return;
        }
        // The target's structure picks the record, so a node goes on with the right form after
        // setStructure as long as the test has set both records to the same response.
        const Record& record = target.isStateVariable() ? stateVariable : direct;
        target.appendSegment(count - shortfall, record.data(), mix);
    }
    // Tells the node that the last pass's coefficients still hold, so that computeCoefficients can
    // be left out. This is true only if a new call would append the same thing: one full run, mix
    // 1, and the very values of `direct`. Setting a new record, a mix or a list of runs therefore
    // brings the design back without any flag to clear.
    bool keepsCoefficients(std::int32_t) override {
        const BiquadProcessor& p = processor();
        // The section count is tested before passRecord(0) is read, so the five values are
        // compared only when the processor holds exactly one section. The comparison is with
        // `direct`, so a state-variable pass counts as changed unless its record happens to hold
        // the same numbers.
        return directRuns.empty() && shortfall == 0 && mix == 1.0f && p.sectionCount() == 1 &&
               std::equal(direct.begin(), direct.end(), p.passRecord(0));
    }
};

// One environment, one source and one node wired together, enough for a test that follows a single
// channel over time.
struct Rig {
    explicit Rig(float rate = 44100.0f) {
        env.setSampleRate(rate);
        node.setInput(&source);
    }
    // Pulls n samples in blocks and returns them joined. The source and the node keep their
    // positions and states between calls, so successive calls continue one signal. With n = 1000
    // the blocks are 256, 256, 256 and 232 samples.
    std::vector<float> resume(std::size_t n, std::int32_t block = 256) {
        std::vector<float> out;
        for (std::size_t done = 0; done < n;) {
            const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(block, n - done));
            // The new tick must come before the pull: a source renders once a tick, so a second
            // pull in the same tick would not bring the next samples.
            env.advanceTick();
            const wave::BasicBlock<float>& result = node.pull(chunk);
            // The samples are copied out at once because the block is not the caller's: it belongs
            // to the node or, when the node hands its input on, to the source.
            out.insert(out.end(), result.data(), result.data() + chunk);
            env.advance(chunk, 0);
            done += static_cast<std::size_t>(chunk);
        }
        return out;
    }

    // The environment is declared first because the source and the node are built from it; members
    // are destroyed in reverse order, so it also outlives them.
    wave::Environment env;
    SignalSource source{env};
    FixedBiquad node{env};
};

// The seed fixes the signal, so two calls with the same arguments give equal vectors, which is how
// separate chains and buffers get identical input. Values stay within -0.5 to 0.5, which keeps the
// absolute tolerances of the tests meaningful.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> s(n);
    for (float& x : s)
        x = value(random);
    return s;
}

/** A Bell designed by the framework's design, in either form. */
Record bell(float w0, float linearGain, bool isStateVariable) {
    AnalogFilterPrototype prototype;
    prototype.design(AnalogFilterPrototype::Butterworth, AnalogFilterPrototype::Bell, 2, 1.5f, linearGain);
    prototype.setFrequency(w0, 1.0 / w0);
    wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
    wave::computeDigitalCoefficients(prototype, records, 1, isStateVariable);
    return {records[0].c[0], records[0].c[1], records[0].c[2], records[0].c[3], records[0].c[4]};
}

/** The plain direct form I over a signal, one record for all of it. */
std::vector<float> directForm(const std::vector<float>& x, const Record& c) {
    std::vector<float> y(x.size());
    // The history starts at zero and is kept in double; only the returned sample is rounded to
    // float. The result can therefore be compared only with a filter that also started from zero.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The feedback terms are subtracted, matching the sign in which a record stores a1 and a2.
        // With the record 0.1, 0, 0, -0.9, 0 and a constant input of 1 the outputs are 0.1, 0.19,
        // 0.271 and so on towards 1.
        const double v = c[0] * x[i] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        // The older value has to move before the newer one is overwritten; the other way round
        // both delays would hold the same sample.
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = static_cast<float>(v);
    }
    return y;
}

// ---------------------------------------------------------------------------------------------------------

/** Runs of random lengths summing to count, and random stable records for `sections` sections. */
struct KernelCase {
    // The lengths are positive and add up to count, except that a count of 0 has a single run of
    // length 0.
    std::vector<std::int32_t> lengths;
    // Ordered by run, then by section, five doubles each: section s of run r starts at 5 * (r *
    // sections + s). A kernel reads one section by starting at 5 * s and stepping 5 * sections
    // from run to run.
    std::vector<double> records;
};

// Draws everything from the caller's generator, so the cases depend on the order of the calls: an
// extra draw here changes each case that follows.
KernelCase makeRuns(std::int32_t count, std::int32_t sections, bool isStateVariable, std::mt19937& random) {
    KernelCase c;
    std::uniform_int_distribution<std::int32_t> length(1, 40);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::int32_t done = 0; done < count;) {
        // The last run is cut to what is left, so the lengths never pass count.
        const std::int32_t n = std::min(length(random), count - done);
        c.lengths.push_back(n);
        done += n;
    }
    // A count of 0 still gets one empty run and its records, so the kernels receive real pointers
    // and have to cope with a run that holds no samples.
    if (c.lengths.empty()) c.lengths.push_back(0);
    for (std::size_t r = 0; r < c.lengths.size(); ++r)
        for (std::int32_t s = 0; s < sections; ++s) {
            if (isStateVariable) {
                // g lies between 0.05 and 2.05 and k between 0.2 and 2.2. Both being positive
                // keeps the state-variable filter stable; the three mix shares only weigh its
                // outputs and have no say in that.
                const double g = 0.05 + 2.0 * unit(random), k = 0.2 + 2.0 * unit(random);
                c.records.insert(c.records.end(), {g, g + k, unit(random), unit(random) - 0.5, unit(random)});
            } else {
                // Builds the denominator from a conjugate pole pair: a1 = -2 r cos(angle) and a2 =
                // r squared. The radius stays between 0.3 and 0.95, inside the unit circle, so the
                // filter is stable. A radius of 0.5 with a cosine of 0.5 gives a1 = -0.5 and a2 =
                // 0.25.
                const double radius = 0.3 + 0.65 * unit(random), angle = std::numbers::pi * unit(random);
                c.records.insert(c.records.end(), {unit(random), unit(random) - 0.5, unit(random) - 0.5,
                                                   -2.0 * radius * std::cos(angle), radius * radius});
            }
        }
    return c;
}

// The lengths include nothing at all, values on both sides of 4 and of 256, and 4099, which is
// 4096 plus a remainder of 3, so that whole vectors, leftovers and empty calls all occur.
constexpr std::int32_t kCounts[] = {0, 1, 3, 4, 5, 255, 256, 257, 4099};
// Far above what the test filters put out, and exact in float, so an untouched sample can be
// recognised with an exact comparison.
constexpr float kGuard = 12345.0f;
constexpr std::size_t kGuards = 8;

/** Each kernel form in turn, skipped where the processor lacks it. */
class BiquadKernelForms : public testing::TestWithParam<wave::KernelForm> {
protected:
    // A skip raised in SetUp keeps the test body from running, so a kernel whose instructions the
    // processor lacks is not called. The comparison relies on the enumerators being ordered from
    // narrow to wide.
    void SetUp() override {
        if (GetParam() > wave::widestKernelForm())
            GTEST_SKIP() << "this processor has no " << wave::kernelFormName(GetParam()) << " form";
    }
};

// Each TEST_P of the fixture runs once for each of the three forms, with the form's own name at
// the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Forms, BiquadKernelForms,
                         testing::Values(wave::KernelForm::sse2, wave::KernelForm::avx2,
                                         wave::KernelForm::avx512),
                         [](const testing::TestParamInfo<wave::KernelForm>& test) {
                             return std::string(wave::kernelFormName(test.param));
                         });

// A plain TEST under the fixture's name: it takes no parameter, runs once, and does not go through
// the fixture's SetUp.
TEST(BiquadKernelForms, forcedFormIsTheOneTheEnvironmentNames) {
    // Starts at a known value so that the two refused names can be seen to leave it alone.
    wave::KernelForm form = wave::KernelForm::avx2;
    EXPECT_FALSE(wave::parseKernelForm("avx", form));
    EXPECT_FALSE(wave::parseKernelForm("", form));
    EXPECT_EQ(form, wave::KernelForm::avx2) << "a refused name leaves the form";
    for (const wave::KernelForm f :
         {wave::KernelForm::sse2, wave::KernelForm::avx2, wave::KernelForm::avx512}) {
        ASSERT_TRUE(wave::parseKernelForm(wave::kernelFormName(f), form));
        EXPECT_EQ(form, f);
    }
    // The tests run once per form with the variable set: the active form is the one named, never wider than
    // the processor's.
    wave::KernelForm expected = wave::widestKernelForm();
    // The variable counts only if it is set, its name is known, and the form is narrower than the
    // processor's widest. With AVX2 as the widest, naming the SSE2 form lowers the expectation,
    // while naming the AVX-512 form leaves it at AVX2. The order of the tests matters, since
    // `form` holds the parsed value only after parseKernelForm has succeeded.
    if (const char* name = std::getenv("DRAVENLIT_KERNELS");
        name != nullptr && wave::parseKernelForm(name, form) && form < expected)
        expected = form;
    EXPECT_EQ(wave::activeKernelForm(), expected);
}

// For each count, structure and offset, runs the mono kernel, then the two-channel ones, next to
// the scalar loops. The states go on from one kernel to the next on both sides, so later calls
// start from histories that are not zero.
TEST_P(BiquadKernelForms, matchTheirScalarReferences) {
    const wave::BiquadKernelSet& form = wave::biquadKernels(GetParam());
    std::mt19937 random(11);
    for (const std::int32_t count : kCounts)
        for (const bool isStateVariable : {false, true})
            for (const std::int32_t offset : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << count << (isStateVariable ? " SVF" : " DF1") << " offset " << offset);
                constexpr std::int32_t kSections = 2;
                // Ten doubles lie between one run's record and the next run's record of the same
                // section.
                const std::int32_t stride = 5 * kSections;
                const KernelCase runs = makeRuns(count, kSections, isStateVariable, random);
                // Made in the direct form in either case, since only the direct form has a kernel
                // with separate runs per channel. It is drawn even when unused, as part of the
                // generator's fixed sequence.
                const KernelCase other = makeRuns(count, kSections, false, random);
                std::vector<float> in[2] = {noise(static_cast<std::size_t>(count + offset) + kGuards, 1),
                                            noise(static_cast<std::size_t>(count + offset) + kGuards, 2)};
                std::vector<float> fast[2], plain[2];
                // Starting away from zero shows whether a kernel really loads the state it is
                // given. The eight doubles are contiguous, so one copy gives both sides the same
                // start.
                double fastState[2][4] = {{0.1, -0.2, 0.3, 0.05}, {0.0, 0.4, -0.1, 0.2}};
                double plainState[2][4];
                std::copy(&fastState[0][0], &fastState[0][0] + 8, &plainState[0][0]);
                for (int c = 0; c < 2; ++c) {
                    fast[c].assign(in[c].size(), kGuard);
                    plain[c].assign(in[c].size(), kGuard);
                }
                // An offset of 1 moves the pointers by a single float, so at least one of the two
                // offsets leaves them off a vector boundary.
                const auto o = static_cast<std::size_t>(offset);
                // One channel, section by section (the second in place).
                for (std::int32_t s = 0; s < kSections; ++s) {
                    // The first section reads the input; for the second, the null pointer selects
                    // each side's own output buffer as the source. Both sections use the same
                    // state array, so the second begins with the values the first left. The two
                    // sides do this alike, which is all the comparison needs.
                    const float* src = s == 0 ? in[0].data() + o : nullptr;
                    // The start is shifted by 5 for the second section while the stride stays at
                    // 10, so each run still supplies its own record.
                    const double* records = runs.records.data() + 5 * s;
                    if (isStateVariable) {
                        form.stateVariable(src ? src : fast[0].data() + o, fast[0].data() + o, count,
                                           runs.lengths.data(), records, stride, fastState[0]);
                        wave::scalar::processStateVariableSegments(
                            src ? src : plain[0].data() + o, plain[0].data() + o, count, runs.lengths.data(),
                            records, stride, plainState[0]);
                    } else {
                        form.biquad(src ? src : fast[0].data() + o, fast[0].data() + o, count,
                                    runs.lengths.data(), records, stride, fastState[0]);
                        wave::scalar::processBiquadSegments(src ? src : plain[0].data() + o,
                                                            plain[0].data() + o, count, runs.lengths.data(),
                                                            records, stride, plainState[0]);
                    }
                }
                // The loop covers the whole buffer, guards included. Near 12345 neighbouring
                // floats lie about 0.001 apart, so a tolerance of 1e-6 there amounts to equality.
                for (std::size_t i = 0; i < fast[0].size(); ++i)
                    ASSERT_NEAR(fast[0][i], plain[0][i], 1e-6f) << "mono " << i;
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(fastState[0][k], plainState[0][k], 1e-9);

                // Two channels with one coefficient list, then with one list per channel.
                for (int c = 0; c < 2; ++c) {
                    // The buffers are refilled with guards before the two-channel calls, but the
                    // states are left as they stand: channel 0 goes on from the mono pass and
                    // channel 1 from its start values.
                    fast[c].assign(in[c].size(), kGuard);
                    plain[c].assign(in[c].size(), kGuard);
                }
                const float* const ins[2] = {in[0].data() + o, in[1].data() + o};
                float* const fastOut[2] = {fast[0].data() + o, fast[1].data() + o};
                float* const plainOut[2] = {plain[0].data() + o, plain[1].data() + o};
                double* const fs[2] = {fastState[0], fastState[1]};
                double* const ps[2] = {plainState[0], plainState[1]};
                if (isStateVariable) {
                    // With the stride of two sections and no shift, only the first section of each
                    // run is used here.
                    form.stateVariablePair(ins, fastOut, count, runs.lengths.data(), runs.records.data(),
                                           stride, fs);
                    wave::scalar::processStateVariableSegmentsPair(ins, plainOut, count, runs.lengths.data(),
                                                                   runs.records.data(), stride, ps);
                } else {
                    form.biquadPair(ins, fastOut, count, runs.lengths.data(), runs.records.data(), stride,
                                    fs);
                    wave::scalar::processBiquadSegmentsPair(ins, plainOut, count, runs.lengths.data(),
                                                            runs.records.data(), stride, ps);
                    // The right channel gets run boundaries and records of its own, so the two
                    // channels change records at unrelated samples within one call.
                    const std::int32_t* const lengths[2] = {runs.lengths.data(), other.lengths.data()};
                    const double* const records[2] = {runs.records.data(), other.records.data()};
                    const std::int32_t strides[2] = {stride, stride};
                    form.biquadStereo(ins, fastOut, count, lengths, records, strides, fs);
                    wave::scalar::processBiquadSegmentsStereo(ins, plainOut, count, lengths, records, strides,
                                                              ps);
                }
                for (int c = 0; c < 2; ++c) {
                    for (std::size_t i = 0; i < fast[c].size(); ++i)
                        ASSERT_NEAR(fast[c][i], plain[c][i], 1e-6f) << "channel " << c << " " << i;
                    // An exact check on the fast buffer alone: the comparison with the scalar
                    // output could not notice both sides writing past count in the same way.
                    for (std::size_t i = o + static_cast<std::size_t>(count); i < fast[c].size(); ++i)
                        ASSERT_EQ(fast[c][i], kGuard) << "nothing past count is written";
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(fastState[c][k], plainState[c][k], 1e-9);
                }
            }
}

// Two runs in one block switch records exactly at the run boundary.
TEST(BiquadFilter, switchesRecordsExactlyAtRunBoundaries) {
    Rig rig;
    const Record first = bell(0.3f, 2.0f, false), second = bell(1.1f, 0.3f, false);
    rig.node.directRuns = {first, second};
    rig.node.runLength = 100;
    rig.source.signal = noise(256, 5);
    const std::vector<float> out = rig.resume(256);
    // The reference: the first record for 100 samples, then the second from the same state.
    std::vector<float> expected(256);
    double state[4] = {0, 0, 0, 0};
    // These are the runs FixedBiquad makes from two records, runLength 100 and a block of 256. One
    // state array goes through both, so the second record takes over the history of the first
    // instead of starting anew.
    const std::int32_t lengths[2] = {100, 156};
    double records[10];
    std::copy(first.begin(), first.end(), records);
    std::copy(second.begin(), second.end(), records + 5);
    wave::scalar::processBiquadSegments(rig.source.signal.data(), expected.data(), 256, lengths, records, 5,
                                        state);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(rig.node.processor().lastRunCount(), 2);
}

TEST(BiquadFilter, mergesEqualRecordsIntoOneRun) {
    Rig rig;
    const Record same = bell(0.3f, 2.0f, false);
    // The node appends three runs, of 50, 50 and 156 samples. Their records and mixes are equal,
    // so the processor is expected to join them into a single run.
    rig.node.directRuns = {same, same, same};
    rig.node.runLength = 50;
    rig.source.signal = noise(256, 6);
    rig.resume(256);
    EXPECT_EQ(rig.node.processor().lastRunCount(), 1);
}

// A run with mix 0 over the whole block: the node hands its input block on and a soft reset waits.
TEST(BiquadFilter, passesItsInputBlockOnWhenTheMixIsZero) {
    Rig rig;
    rig.node.direct = bell(0.3f, 2.0f, false);
    rig.source.signal = noise(1024, 7);
    // The first block runs at full mix, so the node has a history and no reset pending before the
    // mix drops to 0.
    rig.resume(256);
    EXPECT_EQ(rig.node.processor().resetPending(), BiquadProcessor::kNoReset);
    rig.node.mix = 0.0f;
    rig.env.advanceTick();
    const wave::BasicBlock<float>& out = rig.node.pull(256);
    // Compares addresses, not samples: the node must return the source's own block.
    EXPECT_EQ(&out, &rig.source.outputBlock()) << "no copy";
    EXPECT_EQ(rig.node.processor().resetPending(), BiquadProcessor::kSoftReset);
    rig.env.advance(256, 0);
}

// The enable fade lasts (int)(0.02 x rate) samples; the output is the dry signal exactly from then on.
TEST(BiquadFilter, enableFadeLastsTwentyMilliseconds) {
    struct Case {
        float rate;
        std::int32_t samples;
    };
    constexpr Case kCases[] = {{44100.0f, 882}, {48000.0f, 960}, {8000.0f, 160}, {768000.0f, 15360}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rate);
        Rig rig(c.rate);
        rig.node.direct = {0.0, 0.0, 0.0, 0.0, 0.0}; // silent when wet: the output is the dry share alone
        rig.source.signal.assign(static_cast<std::size_t>(c.samples) + 1024, 1.0f);
        // A block has to be processed before the switch; without any history the node would go to
        // its new level at once and there would be no fade to measure.
        rig.resume(256);
        rig.node.enabled.set(false);
        // The fade length is set as soon as the parameter changes, before the next block is
        // pulled.
        EXPECT_EQ(rig.node.processor().fadeSamplesLeft(), c.samples);
        // The extra 300 samples lie beyond the fade. With the 256 before it, samples + 556 are
        // read, less than the samples + 1024 provided, so the input stays at 1 throughout.
        const std::vector<float> out = rig.resume(static_cast<std::size_t>(c.samples) + 300);
        for (std::int32_t i = 0; i < c.samples; ++i) {
            // out = 1 - lambda, lambda falling by 1/samples a sample from 1.
            ASSERT_NEAR(out[static_cast<std::size_t>(i)],
                        static_cast<float>(i) / static_cast<float>(c.samples), 2e-4f)
                << i;
        }
        // From here on the comparison is exact, since a bypassed node must not leave even a
        // rounding error of the mix behind.
        for (std::size_t i = static_cast<std::size_t>(c.samples); i < out.size(); ++i)
            ASSERT_EQ(out[i], 1.0f) << i;
        EXPECT_FALSE(rig.node.processor().isActive());
    }
}

TEST(BiquadFilter, switchesAtOnceWhenNothingWasProcessedSinceAReset) {
    Rig rig;
    rig.source.signal.assign(2048, 1.0f);
    rig.resume(512);
    // The reset discards the history, so there is no sounding output to fade away from: the level
    // must fall to 0 immediately, with no fade samples left, unlike in the fade test.
    rig.env.reset(wave::Environment::kResetAll);
    rig.node.enabled.set(false);
    EXPECT_EQ(rig.node.processor().currentLevel(), 0.0f);
    EXPECT_EQ(rig.node.processor().fadeSamplesLeft(), 0);
}

// Toggled at random, the wet share never moves by more than 1/fade length per sample.
TEST(BiquadFilter, enableTogglesNeverStepFasterThanTheFade) {
    // 0.02 times the rig's default rate of 44100.
    constexpr std::int32_t kFade = 882;
    Rig rig;
    // A silent wet signal and an input of 1 make each output sample equal to 1 minus the wet
    // share, so the difference between neighbouring samples is the movement of the fade itself.
    rig.node.direct = {0.0, 0.0, 0.0, 0.0, 0.0};
    rig.source.signal.assign(256 * 200, 1.0f);
    std::mt19937 random(9);
    std::vector<float> out;
    for (std::int32_t block = 0; block < 200; ++block) {
        // About one block in three toggles. A full fade of 882 samples spans more than three
        // blocks of 256, so many toggles arrive while an earlier fade is still running and must
        // turn it round from where it stands.
        if (random() % 3 == 0) rig.node.enabled.set(!rig.node.enabled.get());
        const std::vector<float> part = rig.resume(256);
        out.insert(out.end(), part.begin(), part.end());
    }
    // Runs over the joined output, so the steps across block boundaries are checked too. The added
    // 1e-6 allows for rounding.
    for (std::size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i] - out[i - 1]), 1.0f / kFade + 1e-6f) << i;
}

// A node that skipped a stretch restarts from the first input sample with reset mode 1 (no click for a
// unity-gain section at DC) and from zero with reset mode 0.
TEST(BiquadFilter, restartsFromTheFirstSampleAfterASkippedStretch) {
    for (const auto mode : {BiquadProcessor::ResetToZero, BiquadProcessor::ResetToFirstSample}) {
        Rig rig;
        rig.node.processor().resetMode.set(mode);
        rig.node.direct = {0.1, 0.0, 0.0, -0.9, 0.0}; // one pole, DC gain 1
        rig.source.signal.assign(4096, 1.0f);
        rig.resume(512);
        // The environment moves on by 1024 samples in four ticks while the node is left out, which
        // is how the node can tell that its history no longer joins up with the input.
        for (int skipped = 0; skipped < 4; ++skipped) { // the graph runs on without pulling the node
            rig.env.advanceTick();
            rig.env.advance(256, 0);
        }
        const std::vector<float> out = rig.resume(1);
        // One sample is enough to tell the modes apart. From zero the output is 0.1 * 1 = 0.1.
        // Starting as if the first sample had been there all along, the previous output is 1 as
        // well, giving 0.1 * 1 + 0.9 * 1 = 1.
        EXPECT_FLOAT_EQ(out[0], mode == BiquadProcessor::ResetToFirstSample ? 1.0f : 0.1f);
    }
}

// The structure switch converts the state: the output goes on exactly as the old structure's would.
TEST(BiquadFilter, structureSwitchContinuesTheOutputExactly) {
    for (const bool toStateVariable : {true, false})
        for (const float w0 : {0.01f, 0.4f, 2.5f}) {
            SCOPED_TRACE(testing::Message()
                         << (toStateVariable ? "DF1 -> SVF" : "SVF -> DF1") << " w0 " << w0);
            Rig rig;
            rig.node.direct = bell(w0, 3.0f, false);
            rig.node.stateVariable = bell(w0, 3.0f, true);
            const std::vector<float> signal = noise(2048, 4);
            rig.source.signal = signal;
            // setStructure needs the record the state was made with, that is the one of the
            // structure being left, because the meaning of the stored values depends on it.
            const double* old = toStateVariable ? rig.node.direct.data() : rig.node.stateVariable.data();
            // The processor starts in direct form, so the opposite direction first moves it to the
            // state-variable form, before anything is processed.
            if (!toStateVariable) rig.node.processor().setStructure(true, rig.node.direct.data());
            const std::vector<float> head = rig.resume(1000);
            rig.node.processor().setStructure(toStateVariable, old);
            EXPECT_EQ(rig.node.processor().isStateVariable(), toStateVariable);
            std::vector<float> out = head;
            const std::vector<float> tail = rig.resume(1048);
            out.insert(out.end(), tail.begin(), tail.end());
            // One reference serves both directions: the two records describe the same response, so
            // the direct form over the whole signal is the expected output before and after the
            // switch.
            const std::vector<float> expected = directForm(signal, rig.node.direct);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], expected[i], 2e-5f) << i;
        }
}

// A subclass that leaves samples without a run: the last record covers them and nothing past the appended
// runs is read.
TEST(BiquadFilter, coversSamplesThatTheCoefficientsLeftOut) {
    Rig rig;
    rig.node.direct = bell(0.5f, 2.0f, false);
    // In each block of 256 the node appends a run of only 219 samples. The output must still equal
    // that of an unbroken filter, so the gap shows up neither as dry signal nor as a break in the
    // history.
    rig.node.shortfall = 37;
    rig.source.signal = noise(1024, 12);
    const std::vector<float> out = rig.resume(1024);
    const std::vector<float> expected = directForm(rig.source.signal, rig.node.direct);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-6f) << i;
}

/** A stereo pair and two single nodes over the same two signals. */
struct PairRig {
    // Each side has to name the other as partner. The single nodes have none and read the same two
    // sources, so they show what each channel gives on its own.
    PairRig() {
        left.setPartner(&right);
        right.setPartner(&left);
        left.setInput(&leftSource);
        right.setInput(&rightSource);
        singleLeft.setInput(&leftSource);
        singleRight.setInput(&rightSource);
        leftSource.signal = noise(256 * 8, 21);
        rightSource.signal = noise(256 * 8, 22);
    }
    wave::Environment env;
    SignalSource leftSource{env}, rightSource{env};
    FixedBiquad left{env}, right{env}, singleLeft{env}, singleRight{env};
};

/** Two equal chains of one-section nodes over the same signals, each in an environment of its own, stereo
   pairs or single channels; the nodes of the first declare their links, so that its plain passes go as
   staggered cascades. */
struct ChainRig {
    static constexpr std::int32_t kLength = 20;
    static constexpr std::int32_t kBlock = 256;

    explicit ChainRig(bool isStereo) {
        // The seed depends on the channel k but not on the chain c, so both chains filter the same
        // signals.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
                sources[c][k].signal = noise(kBlock * 12, static_cast<std::uint32_t>(40 + k));
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
                for (std::int32_t b = 0; b < kLength; ++b) {
                    auto node = std::make_unique<FixedBiquad>(env[c]);
                    // w0 rises from 0.05 in the first band to 0.05 + 0.14 * 19 = 2.71 in the last,
                    // below pi. Gains of 2 and 0.5 alternate, so the level does not build up along
                    // twenty bands.
                    node->direct =
                        bell(0.05f + 0.14f * static_cast<float>(b), b % 2 == 0 ? 2.0f : 0.5f, false);
                    // The cast gives both arms of the conditional a common type; the first is a
                    // source and the second a filter node.
                    node->setInput(b == 0 ? static_cast<wave::Producer*>(&sources[c][k])
                                          : chains[c][k].back().get());
                    // Must come before push_back, while back() is still the previous band. Only
                    // chain 0 declares its links; chain 1 stays undeclared and serves as the
                    // reference.
                    if (c == 0 && b > 0) chains[c][k].back()->setChainNext(node.get());
                    chains[c][k].push_back(std::move(node));
                }
        if (isStereo)
            for (int c = 0; c < 2; ++c)
                for (std::int32_t b = 0; b < kLength; ++b) {
                    node(c, 0, b).setPartner(&node(c, 1, b));
                    node(c, 1, b).setPartner(&node(c, 0, b));
                }
    }
    FixedBiquad& node(int chain, int channel, std::int32_t band) {
        return *chains[chain][channel][static_cast<std::size_t>(band)];
    }
    /** A block of both chains, in which each channel's last node is pulled first in turn. */
    void run(std::int32_t block) {
        // The chains run one after the other, each through a full tick of its own environment.
        // Pulling the last band draws the block through the bands before it.
        for (int c = 0; c < 2; ++c) {
            env[c].advanceTick();
            for (int k = 0; k < 2; ++k) {
                // Even blocks pull channel 0 first and odd blocks channel 1, since either side of
                // a pair may be the one that starts the work in a tick.
                const int channel = (k + block) % 2;
                const wave::BasicBlock<float>& y = node(c, channel, kLength - 1).pull(kBlock);
                out[c][channel].assign(y.data(), y.data() + kBlock);
            }
            env[c].advance(kBlock, 0);
        }
    }

    // The environments come before the sources and the nodes built from them, so they exist first
    // and are destroyed last.
    wave::Environment env[2];
    SignalSource sources[2][2]{{SignalSource{env[0]}, SignalSource{env[0]}},
                               {SignalSource{env[1]}, SignalSource{env[1]}}};
    std::vector<std::unique_ptr<FixedBiquad>> chains[2][2];
    std::vector<float> out[2][2];
};

// A chain filtered as staggered cascades gives what its nodes give one after the other, through blocks in
// which a band fades out and back, changes its record within the block or for the block, is reset, or leaves
// its pair. A settled chain repeats its cascade without its nodes' passes.
TEST(BiquadFilter, aDeclaredChainFiltersAsItsNodesOneAfterTheOther) {
    for (const bool isStereo : {false, true}) {
        SCOPED_TRACE(isStereo ? "stereo" : "mono");
        ChainRig rig(isStereo);
        std::int32_t fusedStages = 0;
        for (std::int32_t block = 0; block < 12; ++block) {
            SCOPED_TRACE(block);
            // Holds the count before the block minus the count after it, added over both channels:
            // 0 means band 5 kept its coefficients and a negative value means they were computed
            // again.
            std::int32_t designs[2] = {};
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k) {
                    designs[c] += rig.node(c, k, 5).designs;
                    if (block == 3) rig.node(c, k, 5).direct = bell(0.8f, 1.5f, false);
                    FixedBiquad& band7 = rig.node(c, k, 7);
                    FixedBiquad& band12 = rig.node(c, k, 12);
                    band7.enabled.set(block < 4 || block > 6);
                    // Cleared in each block, so the two runs set below apply to block 8 alone and
                    // band 12 then returns to its single record.
                    band12.directRuns.clear();
                    if (block == 8) {
                        // The two records differ slightly in frequency and change over after 100
                        // samples, so this band cannot go through the block on one record.
                        band12.directRuns = {bell(0.3f, 2.0f, false), bell(0.31f, 2.0f, false)};
                        band12.runLength = 100;
                    }
                    if (block == 9) rig.node(c, k, 3).reset();
                    // The right channel's band 15 leaves the pair for a block.
                    if (k == 1) rig.node(c, k, 15).enabled.set(block != 10);
                }
            rig.run(block);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k)
                    designs[c] -= rig.node(c, k, 5).designs;
            // The first block ends the start's reset, the second goes as one cascade.
            if (block == 2) {
                EXPECT_EQ(designs[0], 0) << "the settled chain repeats its cascade";
                EXPECT_LT(designs[1], 0);
            }
            if (block == 3) {
                EXPECT_LT(designs[0], 0) << "a new record is designed";
            }
            // The maximum is taken because only undisturbed blocks can go as one cascade of twenty
            // stages. The last band is asked, as it is the node that is pulled.
            fusedStages = std::max(fusedStages, rig.node(0, 0, ChainRig::kLength - 1).lastCascadeStages());
            for (int k = 0; k < 2; ++k)
                for (std::int32_t i = 0; i < ChainRig::kBlock; ++i)
                    ASSERT_NEAR(rig.out[0][k][static_cast<std::size_t>(i)],
                                rig.out[1][k][static_cast<std::size_t>(i)], 2e-5f)
                        << "channel " << k << " sample " << i;
        }
        EXPECT_EQ(fusedStages, ChainRig::kLength) << "the settled chain goes as one cascade";
        // The second chain declared no links, so its nodes must not have been joined; otherwise
        // both sides would be cascades and the comparison would prove little.
        EXPECT_EQ(rig.node(1, 0, ChainRig::kLength - 1).lastCascadeStages(), 0);
    }
}

TEST(BiquadFilter, linkedPairEqualsTwoSingleNodes) {
    for (const std::int32_t mode : {BiquadFilter::kSharedCoefficients, BiquadFilter::kSeparateCoefficients}) {
        SCOPED_TRACE(mode);
        PairRig rig;
        rig.left.direct = rig.singleLeft.direct = bell(0.2f, 4.0f, false);
        // Shared coefficients run both channels on the left node's records.
        rig.right.direct = rig.singleRight.direct =
            mode == BiquadFilter::kSharedCoefficients ? rig.left.direct : bell(1.3f, 0.25f, false);
        // Shared coefficients need no call to link: partners of equal size take that mode by
        // themselves, as the check of linkMode below confirms.
        if (mode == BiquadFilter::kSeparateCoefficients) rig.left.link(mode);
        for (std::int32_t block = 0; block < 8; ++block) {
            // Remembers where the sources stand so that the single nodes can read the same stretch
            // again after the pair has moved them on.
            const std::size_t at = rig.leftSource.position;
            rig.env.advanceTick();
            const wave::BasicBlock<float>& a = rig.left.pull(256);
            const wave::BasicBlock<float>& b = rig.right.pull(256);
            EXPECT_EQ(rig.left.processor().linkMode(), mode);
            // Copies both blocks before the second tick of this round. The environment advances
            // only once, after both ticks, because they cover the same stretch of time.
            const std::vector<float> pair(a.data(), a.data() + 256), pairRight(b.data(), b.data() + 256);
            // The sources render once a tick: the single nodes read the same samples in a tick of their own.
            rig.leftSource.position = rig.rightSource.position = at;
            rig.env.advanceTick();
            const wave::BasicBlock<float>& c = rig.singleLeft.pull(256);
            const wave::BasicBlock<float>& d = rig.singleRight.pull(256);
            for (std::int32_t i = 0; i < 256; ++i) {
                ASSERT_NEAR(pair[static_cast<std::size_t>(i)], c[i], 1e-6f) << block << " " << i;
                ASSERT_NEAR(pairRight[static_cast<std::size_t>(i)], d[i], 1e-6f) << block << " " << i;
            }
            rig.env.advance(256, 0);
        }
    }
}

TEST(BiquadFilter, sidesOfDifferentSizesNeverShareTheirRuns) {
    // Either side of a shared pair may run first in a tick and drive the other's states with its sections.
    wave::Environment env;
    SignalSource leftSource{env}, rightSource{env};
    // The nodes are built for one and two sections, although FixedBiquad uses one in either. The
    // link is refused on the size they were built with, not on the count set for a block.
    FixedBiquad small{env, 1}, large{env, 2};
    small.setPartner(&large);
    large.setPartner(&small);
    small.setInput(&leftSource);
    large.setInput(&rightSource);
    leftSource.signal = noise(256 * 4, 23);
    rightSource.signal = noise(256 * 4, 24);
    small.link(BiquadFilter::kSharedCoefficients);
    large.link(BiquadFilter::kSharedCoefficients);
    EXPECT_EQ(small.processor().linkMode(), BiquadFilter::kUnlinked);
    for (std::int32_t block = 0; block < 4; ++block) {
        env.advanceTick();
        // The order alternates, so both the smaller and the larger node get to open a tick and
        // neither may pull the other into a shared pass.
        if (block % 2 == 0) {
            small.pull(256);
            large.pull(256);
        } else {
            large.pull(256);
            small.pull(256);
        }
        EXPECT_EQ(small.processor().linkMode(), BiquadFilter::kUnlinked) << block;
        EXPECT_EQ(large.processor().linkMode(), BiquadFilter::kUnlinked) << block;
        env.advance(256, 0);
    }
}

TEST(BiquadFilter, pairUnlinksWhenOnlyOneSideIsEnabled) {
    PairRig rig;
    // A first block with both sides enabled lets them link and gives each a history, without which
    // the right side would switch off at once instead of fading.
    rig.env.advanceTick();
    rig.left.pull(256);
    rig.right.pull(256);
    rig.env.advance(256, 0);
    ASSERT_EQ(rig.left.processor().linkMode(), BiquadFilter::kSharedCoefficients);
    rig.right.enabled.set(false);
    rig.env.advanceTick();
    rig.left.pull(256);
    rig.right.pull(256);
    rig.env.advance(256, 0);
    EXPECT_EQ(rig.left.processor().linkMode(), BiquadFilter::kUnlinked);
    EXPECT_EQ(rig.right.processor().linkMode(), BiquadFilter::kUnlinked);
    EXPECT_GT(rig.right.processor().fadeSamplesLeft(), 0) << "the right side fades out on its own";
    EXPECT_TRUE(rig.left.processor().isFullyOn());
}

} // namespace

namespace {

/** A textbook bilinear design (cookbook form, normalised by a0) for the kernel checks: shape 0 bell, 1
    low-pass, 2 high-pass. */
Record cookbook(int shape, double hz, double q, double gainDb, double rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * q), cosine = std::cos(w);
    // The square root of the linear peak gain. It multiplies alpha in the numerator and divides it
    // in the denominator, so the bell reaches a * a at its centre: 12 dB gives a of about 1.995
    // and a peak of about 3.98.
    const double a = std::pow(10.0, gainDb / 40.0);
    double b0, b1, b2, a0, a1, a2;
    if (shape == 0) {
        b0 = 1.0 + alpha * a, b1 = -2.0 * cosine, b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a, a1 = -2.0 * cosine, a2 = 1.0 - alpha / a;
    } else {
        // The numerator is side * (1, 2, 1) for the low-pass and side * (1, -2, 1) for the
        // high-pass, which puts a double zero at half the rate or at DC.
        const double side = shape == 1 ? (1.0 - cosine) / 2.0 : (1.0 + cosine) / 2.0;
        b0 = side, b1 = shape == 1 ? 2.0 * side : -2.0 * side, b2 = side;
        a0 = 1.0 + alpha, a1 = -2.0 * cosine, a2 = 1.0 - alpha;
    }
    // Dividing by a0 brings the result into the record order of the direct form, where a0 is
    // implied to be 1.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

/** The state-variable record (g, g + k, mLP, mBP, mHP) of the same response as a direct-form one. */
Record stateVariableOf(const Record& c) {
    // d1 and d2 are the denominator's values at half the rate and at DC. Both are positive for a
    // stable filter, which the divisions and square roots here require.
    const double d1 = 1.0 - c[3] + c[4], d2 = 1.0 + c[3] + c[4], root = std::sqrt(d1 * d2);
    const double g = std::sqrt(d2 / d1), k = 2.0 * (1.0 - c[4]) / root;
    // The low-pass share is the gain at DC and the high-pass share the gain at half the rate. For
    // the plain pass-through record 1, 0, 0, 0, 0 both d values are 1, so g = 1 and k = 2, and the
    // result is 1, 3, 1, 2, 1.
    return {g, g + k, (c[0] + c[1] + c[2]) / d2, 2.0 * (c[0] - c[2]) / root, (c[0] - c[1] + c[2]) / d1};
}

} // namespace

// The vector kernels regroup the recursion (several samples a step, the state-variable step as one linear
// map, fused multiply-adds), so their sums round differently from the plain loops'; over sharp and extreme
// designs they must still stay within a small fraction of the signal's level, in the float output and in the
// double state.
TEST_P(BiquadKernelForms, followTheReferenceOverExtremeDesigns) {
    const wave::BiquadKernelSet& form = wave::biquadKernels(GetParam());
    struct Design {
        int shape;
        double hz, q, gainDb;
    };
    constexpr double kRate = 48000.0;
    constexpr Design kDesigns[] = {
        {0, 1.0, 40.0, 18.0},  {0, 1.0, 0.3, -18.0},     {0, 20.0, 40.0, 12.0},    {0, 1000.0, 40.0, -24.0},
        {0, 1000.0, 1.0, 6.0}, {0, 23900.0, 40.0, 18.0}, {0, 23990.0, 2.0, -12.0}, {1, 1.0, 40.0, 0.0},
        {1, 5.0, 0.7, 0.0},    {1, 12000.0, 40.0, 0.0},  {2, 1.0, 10.0, 0.0},      {2, 23000.0, 40.0, 0.0},
    };
    constexpr std::int32_t kCount = 4096;
    // Long runs take the blocked path, the short ones and the ends the single-sample one; the record
    // changes between the design and its neighbour at each boundary.
    const std::vector<std::int32_t> lengths = {1000, 3, 517, 7, 8, 9, 1200, 4, 27, 33, 1288};
    std::uint32_t seed = 31;
    for (const Design& d : kDesigns) {
        SCOPED_TRACE(testing::Message() << "shape " << d.shape << " " << d.hz << " Hz Q " << d.q);
        const Record a = cookbook(d.shape, d.hz, d.q, d.gainDb, kRate);
        const Record b = cookbook(d.shape, d.hz * 1.001, d.q, d.gainDb * 0.9, kRate);
        std::vector<double> records;
        // Even runs take the design and odd ones its neighbour, whose frequency is 0.1 % higher
        // and whose gain in dB is 10 % smaller.
        for (std::size_t r = 0; r < lengths.size(); ++r)
            records.insert(records.end(), (r % 2 == 0 ? a : b).begin(), (r % 2 == 0 ? a : b).end());
        // Noise on a DC offset: low-frequency designs with high Q see large, slow states.
        const auto n = static_cast<std::size_t>(kCount);
        std::vector<float> in[2] = {noise(n, seed++), noise(n, seed++)};
        for (float& x : in[0])
            x += 0.25f;
        std::vector<float> fast[2], plain[2];
        double fastState[2][4] = {{0.0, 0.0, 0.0, 0.0}, {0.1, 0.1, -0.3, -0.2}};
        double plainState[2][4];
        // Compares both channels after each kernel. A failed ASSERT leaves only this lambda, so
        // the kernels that follow are still tried and reported under their own names.
        const auto check = [&](const char* kernel) {
            SCOPED_TRACE(kernel);
            for (int c = 0; c < 2; ++c) {
                // The tolerance grows with the loudest reference sample but not below that of a
                // level of 1, since sharp resonances can lift the output far above the input and
                // the rounding error with it.
                float level = 1.0f;
                for (const float y : plain[c])
                    level = std::max(level, std::fabs(y));
                for (std::size_t i = 0; i < plain[c].size(); ++i)
                    ASSERT_NEAR(fast[c][i], plain[c][i], 2e-7f * level) << "channel " << c << " " << i;
                // A state may outgrow the signal (the integrators of a cutoff near Nyquist); an unoptimised
                // build rounds the fused and the plain forms a little further apart.
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(fastState[c][k], plainState[c][k],
                                4e-9 * std::max(double{level}, std::fabs(plainState[c][k])))
                        << "channel " << c;
            }
        };
        // The fast states are kept from the kernel before and copied to the plain side, so each
        // comparison starts from equal histories and small differences do not add up from kernel
        // to kernel.
        const auto start = [&] {
            std::copy(&fastState[0][0], &fastState[0][0] + 8, &plainState[0][0]);
            for (int c = 0; c < 2; ++c) {
                fast[c].assign(n, 0.0f);
                plain[c].assign(n, 0.0f);
            }
        };
        start();
        for (int c = 0; c < 2; ++c) {
            form.biquad(in[c].data(), fast[c].data(), kCount, lengths.data(), records.data(), 5,
                        fastState[c]);
            wave::scalar::processBiquadSegments(in[c].data(), plain[c].data(), kCount, lengths.data(),
                                                records.data(), 5, plainState[c]);
        }
        check("mono");
        start();
        const float* const ins[2] = {in[0].data(), in[1].data()};
        float* const fastOut[2] = {fast[0].data(), fast[1].data()};
        float* const plainOut[2] = {plain[0].data(), plain[1].data()};
        double* const fs[2] = {fastState[0], fastState[1]};
        double* const ps[2] = {plainState[0], plainState[1]};
        form.biquadPair(ins, fastOut, kCount, lengths.data(), records.data(), 5, fs);
        wave::scalar::processBiquadSegmentsPair(ins, plainOut, kCount, lengths.data(), records.data(), 5, ps);
        check("pair");
        start();
        // Different runs per channel: the right one keeps the first record throughout.
        const std::int32_t whole = kCount;
        const std::int32_t* const runLists[2] = {lengths.data(), &whole};
        const double* const recordLists[2] = {records.data(), records.data()};
        // A stride of 0 goes with the single run of the right channel: it has no next record to
        // step to.
        const std::int32_t strides[2] = {5, 0};
        form.biquadStereo(ins, fastOut, kCount, runLists, recordLists, strides, fs);
        wave::scalar::processBiquadSegmentsStereo(ins, plainOut, kCount, runLists, recordLists, strides, ps);
        check("stereo");

        std::vector<double> stateVariableRecords;
        for (std::size_t r = 0; r < lengths.size(); ++r) {
            const Record v = stateVariableOf(r % 2 == 0 ? a : b);
            stateVariableRecords.insert(stateVariableRecords.end(), v.begin(), v.end());
        }
        // The states left by the direct-form kernels now serve as integrator values. They have no
        // meaning as a history there, but both sides start from the same numbers.
        start();
        for (int c = 0; c < 2; ++c) {
            form.stateVariable(in[c].data(), fast[c].data(), kCount, lengths.data(),
                               stateVariableRecords.data(), 5, fastState[c]);
            wave::scalar::processStateVariableSegments(in[c].data(), plain[c].data(), kCount, lengths.data(),
                                                       stateVariableRecords.data(), 5, plainState[c]);
        }
        check("state-variable mono");
        start();
        form.stateVariablePair(ins, fastOut, kCount, lengths.data(), stateVariableRecords.data(), 5, fs);
        wave::scalar::processStateVariableSegmentsPair(ins, plainOut, kCount, lengths.data(),
                                                       stateVariableRecords.data(), 5, ps);
        check("state-variable pair");
    }
}

// The fused forms round differently from the SSE2 form, which multiplies and adds apart: within -120 dB of
// the signal's peak of it, over sharp designs at both ends of the band and runs short and long.
TEST_P(BiquadKernelForms, fusedFormsStayWithinTheirToleranceOfTheSse2Form) {
    if (GetParam() == wave::KernelForm::sse2) GTEST_SKIP() << "the SSE2 form is the fused forms' reference";
    const wave::BiquadKernelSet& fused = wave::biquadKernels(GetParam());
    const wave::BiquadKernelSet& plain = wave::biquadKernels(wave::KernelForm::sse2);
    constexpr double kTolerance = 1e-6; // -120 dB
    constexpr double kRate = 48000.0;
    constexpr std::int32_t kCount = 2048;
    // Adds up to 2048, the kCount passed with these runs.
    const std::vector<std::int32_t> lengths = {700, 5, 300, 2, 9, 512, 31, 489};
    const Record designs[] = {cookbook(0, 30.0, 4.0, 12.0, kRate), cookbook(0, 1000.0, 1.0, -6.0, kRate),
                              cookbook(0, 15000.0, 8.0, 9.0, kRate), cookbook(1, 80.0, 0.7, 0.0, kRate),
                              cookbook(2, 12000.0, 2.0, 0.0, kRate)};
    std::uint32_t seed = 71;
    for (const Record& a : designs) {
        SCOPED_TRACE(testing::Message() << "b0 " << a[0] << " a1 " << a[3]);
        Record b = a;
        // Only b0 changes, by 1 %, so both records have the same poles and the change at a run
        // boundary lies in the forward part alone.
        b[0] *= 1.01;
        std::vector<double> direct, stateVariable;
        for (std::size_t r = 0; r < lengths.size(); ++r) {
            const Record& d = r % 2 == 0 ? a : b;
            const Record v = stateVariableOf(d);
            direct.insert(direct.end(), d.begin(), d.end());
            stateVariable.insert(stateVariable.end(), v.begin(), v.end());
        }
        const std::vector<float> in[2] = {noise(kCount, seed++), noise(kCount, seed++)};
        std::vector<float> x[2], y[2];
        // Calls `run` once with each form, from zero states and cleared buffers, and compares only
        // the outputs. The state arrays live just for the two calls.
        const auto compare = [&](const char* kernel, const auto& run) {
            SCOPED_TRACE(kernel);
            double xs[2][4] = {}, ys[2][4] = {};
            for (int c = 0; c < 2; ++c) {
                x[c].assign(kCount, 0.0f);
                y[c].assign(kCount, 0.0f);
            }
            run(fused, x, xs);
            run(plain, y, ys);
            for (int c = 0; c < 2; ++c) {
                double peak = 0.0, error = 0.0;
                for (std::size_t i = 0; i < y[c].size(); ++i) {
                    peak = std::max(peak, double{std::fabs(y[c][i])});
                    error = std::max(error, double{std::fabs(x[c][i] - y[c][i])});
                }
                // The bound is relative to the SSE2 output's peak in each channel: a peak of 0.5
                // allows an error of 5e-7.
                EXPECT_LE(error, kTolerance * peak) << "channel " << c;
            }
        };
        const float* const ins[2] = {in[0].data(), in[1].data()};
        compare("mono", [&](const wave::BiquadKernelSet& form, std::vector<float>* out, double(*s)[4]) {
            for (int c = 0; c < 2; ++c)
                form.biquad(ins[c], out[c].data(), kCount, lengths.data(), direct.data(), 5, s[c]);
        });
        compare("pair", [&](const wave::BiquadKernelSet& form, std::vector<float>* out, double(*s)[4]) {
            float* const outs[2] = {out[0].data(), out[1].data()};
            double* const states[2] = {s[0], s[1]};
            form.biquadPair(ins, outs, kCount, lengths.data(), direct.data(), 5, states);
        });
        compare("stereo", [&](const wave::BiquadKernelSet& form, std::vector<float>* out, double(*s)[4]) {
            float* const outs[2] = {out[0].data(), out[1].data()};
            double* const states[2] = {s[0], s[1]};
            const std::int32_t whole = kCount;
            const std::int32_t* const runLists[2] = {lengths.data(), &whole};
            const double* const recordLists[2] = {direct.data(), direct.data()};
            const std::int32_t strides[2] = {5, 0};
            form.biquadStereo(ins, outs, kCount, runLists, recordLists, strides, states);
        });
        compare("state-variable",
                [&](const wave::BiquadKernelSet& form, std::vector<float>* out, double(*s)[4]) {
                    for (int c = 0; c < 2; ++c)
                        form.stateVariable(ins[c], out[c].data(), kCount, lengths.data(),
                                           stateVariable.data(), 5, s[c]);
                });
        compare("state-variable pair", [&](const wave::BiquadKernelSet& form, std::vector<float>* out,
                                           double(*s)[4]) {
            float* const outs[2] = {out[0].data(), out[1].data()};
            double* const states[2] = {s[0], s[1]};
            form.stateVariablePair(ins, outs, kCount, lengths.data(), stateVariable.data(), 5, states);
        });
    }
}

// The staggered cascade against the sections one after the other, alone and as the two channels of a pair:
// every length of pass and of block around the triangles at its ends and past the piece a pass holds at once,
// in place and not, on any alignment; within -120 dB of the signal, which it keeps in double where the plain
// loops round it to float between sections.
TEST_P(BiquadKernelForms, cascadeMatchesItsSectionsOneAfterTheOther) {
    const wave::BiquadKernelSet& form = wave::biquadKernels(GetParam());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Builds one random chain, runs the scalar cascade and the form's cascade on copies of the
    // same buffers and states, and compares them. The caller passes the generator in, so
    // successive cases get different chains.
    const auto check = [&](std::int32_t channels, std::int32_t stages, std::int32_t count, bool isInPlace,
                           std::mt19937& random) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << stages << " stages, " << count
                                        << " samples" << (isInPlace ? " in place" : ""));
        std::vector<Record> records;
        // The frequency is spread evenly on a logarithmic scale from 20 Hz to 20 kHz, since 20 *
        // 1000^0.5 is about 632 Hz at the middle. Q runs from 0.5 to 4.5 and the gain from -6 to 6
        // dB.
        for (std::int32_t s = 0; s < stages; ++s)
            records.push_back(cookbook(0, 20.0 * std::pow(1000.0, unit(random)), 0.5 + 4.0 * unit(random),
                                       12.0 * unit(random) - 6.0, 48000.0));
        // The pointers are collected only once all records are in place; a later push_back could
        // move the records and leave the pointers dangling.
        std::vector<const double*> recordList;
        for (const Record& record : records)
            recordList.push_back(record.data());
        const auto size = static_cast<std::size_t>(stages);
        std::vector<std::array<double, 4>> fastStates[2], plainStates[2];
        std::vector<double*> fastList[2], plainList[2];
        std::vector<float> in[2], fast[2], plain[2];
        const float* fastIn[2] = {};
        float* fastOut[2] = {};
        // Ties the alignment to the block length: 33 samples start at offset 0, 100 at offset 1
        // and 512 at offset 2.
        const std::size_t offset = static_cast<std::size_t>(count % 3);
        for (std::int32_t c = 0; c < channels; ++c) {
            // Sized before the pointers to its elements are taken below, for the same reason as
            // the records.
            fastStates[c].resize(size);
            for (auto& state : fastStates[c])
                for (double& v : state)
                    v = 0.2 * unit(random) - 0.1;
            plainStates[c] = fastStates[c];
            for (std::size_t k = 0; k < size; ++k) {
                fastList[c].push_back(fastStates[c][k].data());
                plainList[c].push_back(plainStates[c][k].data());
            }
            in[c] =
                noise(static_cast<std::size_t>(count) + offset + kGuards, static_cast<std::uint32_t>(9 + c));
            // In place, the output buffer starts as a copy of the input and is its own source.
            // Otherwise it starts full of guards and the input is only read.
            fast[c] = isInPlace ? in[c] : std::vector<float>(in[c].size(), kGuard);
            plain[c] = fast[c];
            fastIn[c] = (isInPlace ? fast[c].data() : in[c].data()) + offset;
            fastOut[c] = fast[c].data() + offset;
            const float* plainIn = (isInPlace ? plain[c].data() : in[c].data()) + offset;
            wave::scalar::processBiquadCascade(plainIn, plain[c].data() + offset, count, stages,
                                               recordList.data(), plainList[c].data());
        }
        if (channels == 1) {
            form.cascade(fastIn[0], fastOut[0], count, stages, recordList.data(), fastList[0].data());
        } else {
            // The pair shares one list of records, while each channel brings its own list of
            // states, one pointer per stage.
            double* const* const stateLists[2] = {fastList[0].data(), fastList[1].data()};
            form.cascadePair(fastIn, fastOut, count, stages, recordList.data(), stateLists);
        }
        for (std::int32_t c = 0; c < channels; ++c) {
            float level = 0.0f;
            for (const float y : plain[c])
                level = std::max(level, std::fabs(y));
            for (std::size_t i = 0; i < fast[c].size(); ++i)
                ASSERT_NEAR(fast[c][i], plain[c][i], 1e-6f * level) << "channel " << c << ", " << i;
            for (std::size_t k = 0; k < size; ++k)
                for (std::size_t j = 0; j < 4; ++j)
                    ASSERT_NEAR(fastStates[c][k][j], plainStates[c][k][j], 1e-6 * std::max(1.0f, level))
                        << "channel " << c << ", stage " << k;
        }
    };
    for (const std::int32_t channels : {1, 2}) {
        // Each channel count has a generator with its own seed, so changing the cases of one
        // leaves the draws of the other alone.
        std::mt19937 random(static_cast<std::uint32_t>(4 + channels));
        for (const std::int32_t stages : {1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 33, 64})
            for (const std::int32_t count : {0, 1, 7, 8, 9, 16, 17, 32, 33, 100, 512})
                for (const bool isInPlace : {false, true})
                    ASSERT_NO_FATAL_FAILURE(check(channels, stages, count, isInPlace, random));
    }
    // Longer than a pass holds at once: in pieces, on draws of their own so that the cases above keep theirs.
    for (const std::int32_t channels : {1, 2}) {
        std::mt19937 random(static_cast<std::uint32_t>(40 + channels));
        for (const std::int32_t stages : {16, 17, 33})
            for (const bool isInPlace : {false, true})
                ASSERT_NO_FATAL_FAILURE(check(channels, stages, 1100, isInPlace, random));
    }
}

namespace {

/** Commits runs of runLength samples whose gain (b0) counts up from 1, as the first-order all-pass does. */
class CommittingBiquad : public BiquadFilter {
public:
    // The shortest run sets how many runs the list can hold: a block of 256 with a shortest run of
    // 16 has room for 16.
    CommittingBiquad(wave::Environment& env, std::int32_t shortestRun) : BiquadFilter(env, 1, shortestRun) {}

    // Shorter than the shortest run of 16 the test passes, so the node commits more runs than the
    // list can take.
    std::int32_t runLength = 8;

protected:
    void computeCoefficients(std::int32_t count, BiquadProcessor& target) override {
        target.setSectionCount(1);
        double gainOfRun = 1.0;
        for (std::int32_t done = 0; done < count; done += runLength) {
            // The order counts: first ask for the place of the next record, fill in its five
            // values, then commit it with a length. Nothing here checks for a full list, so
            // commitRun has to deal with the surplus.
            double* record = target.nextCoefficients();
            // Run r gets the gain r + 1, so the output for an input of 1 tells directly which run
            // a sample was filtered with.
            const Record counting{gainOfRun++, 0.0, 0.0, 0.0, 0.0};
            std::copy(counting.begin(), counting.end(), record);
            target.commitRun(std::min(runLength, count - done));
        }
    }
};

} // namespace

TEST(BiquadFilter, commitRunOnAFullListExtendsTheLastRun) {
    wave::Environment env;
    // The numbers below hold only for blocks of 256, so the test stops here if the environment's
    // default is different.
    ASSERT_EQ(env.maxBlockSize(), 256);
    SignalSource ones(env);
    ones.signal.assign(256, 1.0f);
    CommittingBiquad node(env, 16);
    node.setInput(&ones);
    env.advanceTick();
    const wave::BasicBlock<float>& out = node.pull(256);
    EXPECT_EQ(node.processor().lastRunCount(), 16) << "a shortest run of 16 leaves room for 16 runs";
    // Runs of 8: the first 15 keep their gains, the 16th takes every sample from 120 on.
    for (std::int32_t i = 0; i < 256; ++i) {
        // Sample 119 gives 119 / 8 = 14 and so a gain of 15. Sample 120 gives 15 and a gain of 16,
        // and sample 255 gives 31, held at 15, so again 16. Runs committed to a full list add
        // their length but not their record.
        const float expected = static_cast<float>(std::min(i / 8, 15) + 1);
        ASSERT_EQ(out[i], expected) << "sample " << i;
    }
}

TEST(BiquadFilter, aCloneOfARunningFilterContinuesFromItsHistory) {
    wave::Environment env;
    const std::vector<float> signal = noise(2048, 7);
    // A low, boosted resonance rings on for long, so the history still matters in the block that
    // is compared.
    const Record resonance = bell(0.05f, 4.0f, false);
    SignalSource first(env);
    first.signal = signal;
    FixedBiquad running(env);
    running.direct = resonance;
    running.setInput(&first);
    for (int c = 0; c < 4; ++c) {
        env.advanceTick();
        running.pull(256);
        env.advance(256, 0);
    }

    // Copied after four blocks, when the filter has a history for the clone to take over.
    FixedBiquad clone(running);
    FixedBiquad fresh(env);
    fresh.direct = resonance;
    SignalSource second(env), third(env);
    for (SignalSource* s : {&second, &third}) {
        s->signal = signal;
        // The new sources begin where the first one stands, so all three filters read the same
        // samples in the next tick.
        s->position = first.position;
    }
    clone.setInput(&second);
    fresh.setInput(&third);
    env.advanceTick();
    const wave::BasicBlock<float>& a = running.pull(256);
    const wave::BasicBlock<float>& b = clone.pull(256);
    const wave::BasicBlock<float>& c = fresh.pull(256);
    // Bit for bit, without a tolerance: equal records, states and input must take the same path
    // through the arithmetic.
    EXPECT_TRUE(std::equal(a.data(), a.data() + 256, b.data())) << "the clone restarted its filter state";
    // The counter-check: a filter without the history gives something else, so the equality above
    // cannot come from a signal for which the state is irrelevant.
    EXPECT_FALSE(std::equal(a.data(), a.data() + 256, c.data())) << "a fresh filter should differ here";
}
