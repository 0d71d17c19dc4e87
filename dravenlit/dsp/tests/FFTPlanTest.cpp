/*
 * Checks a real-input FFT whose work can be spent in small steps, comparing it with
 * double-precision reference sums and with itself under different cuts. A plan carries the size,
 * the cost of the passes and the window; buffers made from it carry their own values and progress
 * (next pass, position, work done). The order matters: set the plan's size, fill a buffer, spend
 * totalWork() on forwardStep, then the same amount on inverseStep. Progress climbs from pass 1 to
 * levels() on the way forward and returns to 1 on the way back. Storing a spectrum from bin 0, or
 * a product from grain 0, also puts a buffer at the start of the inverse. The last tests drive
 * these steps through tasks on a granular list.
 */
#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/dsp/FFTTasks.h"
#include "dravenlit/wave/GranularTaskList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// The same n and seed give the same values, so a test can call this twice and load two buffers
// with equal input. The values lie between -1 and 1, which the fixed error tolerances below count
// on.
std::vector<float> randomSignal(std::int32_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
        v = uniform(random);
    return x;
}

/** The split layout of X[k] = sum x[t] e^(-2 pi i k t / n), evaluated plainly in double. */
std::vector<double> splitDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<double> cosines(n), sines(n);
    for (std::size_t i = 0; i < n; ++i) {
        cosines[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        sines[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    }
    // The n places hold n / 2 + 1 real parts (0 .. n / 2) and n / 2 - 1 negated imaginary parts.
    // For n = 8 these are places 0 .. 4 and 5 .. 7.
    std::vector<double> split(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            // The angle repeats after n steps, so the remainder finds it in the table of one turn:
            // for n = 8, k = 3, t = 7 the product 21 gives entry 5.
            const std::size_t i = (k * t) % n;
            re += x[t] * cosines[i];
            im -= x[t] * sines[i];
        }
        split[k] = re;
        // Bins 0 and n / 2 have no imaginary part for real input. Without the test, k = 0 would
        // overwrite the real part of bin n / 2, and k = n / 2 would write to split[n], past the
        // end.
        if (k > 0 && k < n / 2) split[n / 2 + k] = -im;
    }
    return split;
}

// The signal must not be longer than the buffer's array, since the copy checks no bounds.
// beginForward puts the progress back to the start, so a buffer that already ran a transform can
// be loaded again.
void load(FFTBuffer& buffer, const std::vector<float>& x) {
    std::copy(x.begin(), x.end(), buffer.data());
    buffer.beginForward();
}

// Takes a copy of the raw values without the 1 / n scale, so later steps on the buffer do not
// change the result.
std::vector<float> contents(const FFTBuffer& buffer) {
    return {buffer.data(), buffer.data() + buffer.plan().size()};
}

// ---------------------------------------------------------------------------------------------------------

TEST(FFTPlan, storesTheNegatedImaginaryPartOfAnImpulseAtOne) {
    FFTPlan plan(8);
    plan.setSize(8);
    FFTBuffer buffer(plan);
    // Just one value is set: the test relies on a new buffer holding zeros and standing at the
    // start of the forward transform.
    buffer.data()[1] = 1.0F;
    buffer.forwardStep(plan.totalWork());
    // X[k] = e^(-i pi k / 4): real parts cos(pi k / 4), stored imaginary parts +sin(pi k / 4).
    const double expected[8] = {
        1.0,  std::cos(std::numbers::pi / 4), 0.0, std::cos(3 * std::numbers::pi / 4),
        -1.0, std::sin(std::numbers::pi / 4), 1.0, std::sin(3 * std::numbers::pi / 4)};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(buffer.data()[i], expected[i], 1e-6) << "position " << i;
    // The sign is the point here: storing the imaginary part of bin 1 without negating it would
    // give -0.707.
    EXPECT_GT(buffer.data()[5], 0.7F);
    // The passes are numbered 1 .. levels() - 1, so a next pass equal to levels() means the
    // forward transform is complete. For size 8 these are passes 1 and 2, and the next is 3.
    EXPECT_EQ(buffer.nextPass(), plan.levels());
}

TEST(FFTPlan, forwardTransformMatchesAPlainDft) {
    for (const std::int32_t n : {8, 16, 32, 64, 128, 1024, 4096, 16384}) {
        SCOPED_TRACE(n);
        FFTPlan plan(n);
        plan.setSize(n);
        FFTBuffer buffer(plan);
        const std::vector<float> x = randomSignal(n, 7);
        load(buffer, x);
        buffer.forwardStep(plan.totalWork());
        // For n = 1024 the tolerance below comes to 4e-7 x 32 x 10 = 1.28e-4.
        const std::vector<double> expected = splitDft(x);
        // Rounding grows with log2 n on a spectrum of magnitude about sqrt(n).
        const double tolerance = 4e-7 * std::sqrt(n) * plan.levels();
        for (std::int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(buffer.data()[i], expected[static_cast<std::size_t>(i)], tolerance)
                << "position " << i;
    }
}

TEST(FFTPlan, forwardThenInverseReturnsTheInput) {
    for (const std::int32_t n : {8, 16, 32, 256, 2048, 16384}) {
        SCOPED_TRACE(n);
        FFTPlan plan(n);
        plan.setSize(n);
        FFTBuffer buffer(plan);
        const std::vector<float> x = randomSignal(n, 11);
        load(buffer, x);
        buffer.forwardStep(plan.totalWork());
        // The inverse takes over directly where the forward transform stopped; no call is needed
        // in between to turn the direction.
        buffer.inverseStep(plan.totalWork());
        EXPECT_EQ(buffer.nextPass(), 1);
        // The filler 0.5 shows whether readScaled overwrites its output; if it added instead, the
        // results would be off by 0.5.
        std::vector<float> out(static_cast<std::size_t>(n), 0.5F);
        buffer.readScaled(0, out.data(), n);
        const float tolerance = 2e-7F * static_cast<float>(plan.levels());
        for (std::int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], tolerance) << i;
        // addScaled adds the same values; a part of the array reads from its position.
        buffer.addScaled(8, out.data(), n - 8);
        for (std::int32_t i = 0; i < n - 8; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)],
                        x[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(i + 8)], 2 * tolerance)
                << i;
        // Work past the end of the inverse changes nothing.
        const std::vector<float> before = contents(buffer);
        buffer.inverseStep(plan.totalWork());
        EXPECT_EQ(contents(buffer), before);
    }
}

TEST(FFTPlan, readsStopAtTheEndOfTheArray) {
    FFTPlan plan(16);
    plan.setSize(16);
    FFTBuffer buffer(plan);
    // The scale for size 16 is 1 / 16, so the value 32 reads back as exactly 2 and the comparisons
    // need no tolerance.
    std::fill(buffer.data(), buffer.data() + 16, 32.0F);
    std::vector<float> out(8, -1.0F);
    // From position 12 just 4 of the 8 requested values exist; the other outputs keep their -1.
    buffer.readScaled(12, out.data(), 8);
    EXPECT_EQ(out, (std::vector<float>{2, 2, 2, 2, -1, -1, -1, -1}));
    buffer.addScaled(14, out.data(), 8);
    EXPECT_EQ(out, (std::vector<float>{4, 4, 2, 2, -1, -1, -1, -1}));
    // A negative start must leave the first output alone: it stays 4 from the addition above,
    // where a read would have made it 2.
    buffer.readScaled(-4, out.data(), 8);
    EXPECT_EQ(out[0], 4.0F);
}

/** Ways of cutting a transform's work into steps. */
struct Stepping {
    const char* name;
    std::vector<std::int32_t> steps; // repeated cyclically until the work is spent; 0: all at once
};

// Spends the full work of one direction and returns the raw result. The buffer must stand at the
// start of that direction, and steps must not be empty because its size is the divisor of the
// index.
std::vector<float> stepped(FFTBuffer& buffer, bool isForward, const std::vector<std::int32_t>& steps) {
    std::int32_t remaining = buffer.plan().totalWork();
    for (std::size_t i = 0; remaining > 0; ++i) {
        const std::int32_t step = steps[i % steps.size()];
        // The last step is cut to what is left. At size 8 the work is 32, so the steps 7, 13, 1,
        // 97 become 7, 13, 1, 11. A step of 0 takes the rest at once, so it cannot stall the loop.
        const std::int32_t units = step == 0 ? remaining : std::min(step, remaining);
        if (isForward)
            buffer.forwardStep(units);
        else
            buffer.inverseStep(units);
        remaining -= units;
    }
    return contents(buffer);
}

TEST(FFTPlan, anyCutOfTheWorkGivesIdenticalResults) {
    const Stepping steppings[] = {
        {"one unit at a time", {1}},
        {"odd amounts", {7, 13, 1, 97, 3}},
        {"a pass and a bit", {1000, 5}},
    };
    for (const std::int32_t n : {8, 16, 64, 512, 4096}) {
        FFTPlan plan(n);
        plan.setSize(n);
        const std::vector<float> x = randomSignal(n, 3);
        FFTBuffer whole(plan);
        load(whole, x);
        const std::vector<float> spectrum = stepped(whole, true, {0});
        // Continues from the spectrum the line above left in the buffer, so these two calls cannot
        // change places. The stepped runs below follow the same order.
        const std::vector<float> samples = stepped(whole, false, {0});
        for (const Stepping& s : steppings) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", " << s.name);
            FFTBuffer buffer(plan);
            load(buffer, x);
            // Compared exactly, not within a tolerance: a cut may decide when a value is computed
            // but not how it is rounded.
            EXPECT_EQ(stepped(buffer, true, s.steps), spectrum);
            EXPECT_EQ(buffer.nextPass(), plan.levels());
            EXPECT_EQ(stepped(buffer, false, s.steps), samples);
            EXPECT_EQ(buffer.nextPass(), 1);
        }
    }
}

// The passes may cover their outputs in any order within a pass; a piece that left an output unwritten (or
// wrote it from the wrong inputs) would show here, where both arrays start out holding NaN.
TEST(FFTPlan, steppedPiecesWriteEveryOutputOfEveryPass) {
    for (const std::int32_t n : {16, 32, 64, 4096}) {
        FFTPlan plan(n);
        plan.setSize(n);
        const std::vector<float> x = randomSignal(n, 5);
        const std::vector<double> expected = splitDft(x);
        const double tolerance = 4e-7 * std::sqrt(n) * plan.levels();
        for (const std::vector<std::int32_t>& steps :
             {std::vector<std::int32_t>{1}, std::vector<std::int32_t>{7, 13, 1, 97, 3}}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", first step " << steps[0]);
            FFTBuffer buffer(plan);
            // A whole transform of NaN spreads it beyond the array that load fills. Loading x
            // afterwards replaces the input alone, so a skipped output still holds NaN and fails
            // the comparison.
            load(buffer, std::vector<float>(static_cast<std::size_t>(n), std::nanf("")));
            buffer.forwardStep(plan.totalWork());
            load(buffer, x);
            const std::vector<float> spectrum = stepped(buffer, true, steps);
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(spectrum[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                            tolerance)
                    << "position " << i;

            // The inverse needs a buffer of its own, poisoned in the same way, because the first
            // one now holds valid values.
            FFTBuffer inverse(plan);
            load(inverse, std::vector<float>(static_cast<std::size_t>(n), std::nanf("")));
            inverse.forwardStep(plan.totalWork());
            std::vector<float> values;
            for (std::int32_t k = 0; k <= n / 2; ++k) {
                values.push_back(spectrum[static_cast<std::size_t>(k)]);
                // storeSpectrum takes pairs of real and imaginary part with the usual sign, so the
                // stored negation is undone here. The condition keeps k = 0 from reading the real
                // part of bin n / 2 as an imaginary one, and k = n / 2 from reading spectrum[n].
                values.push_back(k > 0 && k < n / 2 ? -spectrum[static_cast<std::size_t>(n / 2 + k)] : 0.0F);
            }
            inverse.storeSpectrum(0, values.data(), n / 2 + 1);
            const std::vector<float> samples = stepped(inverse, false, steps);
            // stepped returns unscaled values, which are n times the input, hence the division.
            for (std::int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(samples[static_cast<std::size_t>(i)] / static_cast<float>(n),
                            x[static_cast<std::size_t>(i)], 2e-7 * plan.levels())
                    << "sample " << i;
        }
    }
}

TEST(FFTPlan, positionsStayOnTheGridOfEightAndPassesAdvanceWhenTheirWorkIsSpent) {
    FFTPlan plan(64);
    plan.setSize(64);
    FFTBuffer buffer(plan);
    buffer.forwardStep(5); // pass 1 costs 3 x 64: 5 units reach 64 x 5 / 192 = 1.67, that is position 0
    EXPECT_EQ(buffer.nextPass(), 1);
    EXPECT_EQ(buffer.position(), 0);
    // Work counts in full even where the position has not moved, so small steps add up instead of
    // being lost to rounding.
    EXPECT_EQ(buffer.workDone(), 5);
    buffer.forwardStep(100); // 105 units: 35 positions, down to 32
    EXPECT_EQ(buffer.position(), 32);
    // 105 + 87 = 192 finishes pass 1. The remaining 10 units carry over into pass 2 within the
    // same call, and workDone starts again from 0 for the new pass.
    buffer.forwardStep(87 + 10); // pass 1 complete, 10 units into pass 2 (cost 64): position 8
    EXPECT_EQ(buffer.nextPass(), 2);
    EXPECT_EQ(buffer.workDone(), 10);
    EXPECT_EQ(buffer.position(), 8);
}

TEST(FFTPlan, passWorkAndSizes) {
    FFTPlan plan(1 << 12);
    EXPECT_EQ(plan.capacity(), 4096);
    // A new plan has a capacity but no size; setSize must come before its buffers are used for a
    // transform.
    EXPECT_EQ(plan.size(), 0);
    EXPECT_EQ(plan.windowKind(), 1);
    EXPECT_EQ(plan.windowParameter(), 60.0F);

    // A size between powers of two is rounded up, here from 1000 to 1024.
    plan.setSize(1000);
    EXPECT_EQ(plan.size(), 1024);
    EXPECT_EQ(plan.levels(), 10);
    EXPECT_EQ(plan.scale(), 1.0F / 1024.0F);
    EXPECT_EQ(plan.passWork(1), 3 * 1024);
    for (std::int32_t p = 2; p <= 9; ++p)
        EXPECT_EQ(plan.passWork(p), 1024) << p;
    // Pass 1 costs three times the size and the eight passes 2 .. 9 once the size, 11264 units in
    // all.
    EXPECT_EQ(plan.totalWork(), 3 * 1024 + 8 * 1024);

    plan.setSize(4096);
    // From pass 10 on a pass costs twice the size. With 12 levels the last pass is 11, so the
    // total below is (3 + 8 + 4) x 4096 = 61440.
    EXPECT_EQ(plan.passWork(10), 2 * 4096);
    EXPECT_EQ(plan.passWork(11), 2 * 4096);
    EXPECT_EQ(plan.passWork(12), 0); // no such pass
    EXPECT_EQ(plan.totalWork(), 3 * 4096 + 8 * 4096 + 2 * 2 * 4096);

    // The size is held to 8 .. capacity.
    plan.setSize(1 << 20);
    EXPECT_EQ(plan.size(), 4096);
    plan.setSize(3);
    EXPECT_EQ(plan.size(), 8);
    // Size 8 has 3 levels and so two passes, costing 24 and 8.
    EXPECT_EQ(plan.totalWork(), 3 * 8 + 8);
}

TEST(FFTPlan, settingTheCurrentSizeChangesNothing) {
    FFTPlan plan(1024);
    plan.setSize(1024);
    FFTBuffer buffer(plan);
    load(buffer, randomSignal(1024, 5));
    // Pass 1 costs 3072 here, so 1500 units stop in the middle of it, where a disturbed plan or
    // buffer would show in the final result.
    buffer.forwardStep(1500);
    const std::vector<float> window(plan.window(), plan.window() + 1024);
    plan.setSize(1024);
    // 600 is rounded up to 1024, the current size, so this call too must leave the window and the
    // running transform alone.
    plan.setSize(600);
    EXPECT_EQ(std::vector<float>(plan.window(), plan.window() + 1024), window);
    EXPECT_EQ(plan.size(), 1024);
    // A transform in progress goes on as if nothing had happened.
    buffer.forwardStep(plan.totalWork() - 1500);
    FFTBuffer reference(plan);
    load(reference, randomSignal(1024, 5));
    reference.forwardStep(plan.totalWork());
    EXPECT_EQ(contents(buffer), contents(reference));
}

TEST(FFTPlan, storedSpectrumKeepsToTheSplitLayout) {
    FFTPlan plan(16);
    plan.setSize(16);
    FFTBuffer buffer(plan);
    std::fill(buffer.data(), buffer.data() + 16, 99.0F);
    // Bins 0 .. 10 of which 9 and 10 lie above N/2 = 8; the imaginary parts of bins 0 and 8 must be dropped.
    std::vector<float> values;
    for (int k = 0; k <= 10; ++k) {
        values.push_back(static_cast<float>(k + 1));
        values.push_back(static_cast<float>(-10 * (k + 1)));
    }
    // Were the imaginary part of bin 0 stored, it would land on place 8 and replace the real part
    // of bin 8, 9, by 10. That of bin 8 would land on place 16, past the end.
    buffer.storeSpectrum(0, values.data(), 11);
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(buffer.data()[k], static_cast<float>(k + 1)) << k;
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(buffer.data()[8 + k], static_cast<float>(10 * (k + 1))) << k;
    // Storing from bin 0 makes the buffer ready for the inverse, without a forward transform
    // before it.
    EXPECT_EQ(buffer.nextPass(), plan.levels());
    EXPECT_EQ(buffer.position(), 0);
    EXPECT_EQ(buffer.workDone(), 0);

    // A part from bin 3 on touches only its bins.
    buffer.storeSpectrum(3, values.data(), 2);
    EXPECT_EQ(buffer.data()[3], 1.0F);
    EXPECT_EQ(buffer.data()[11], 10.0F);
    EXPECT_EQ(buffer.data()[4], 2.0F);
    EXPECT_EQ(buffer.data()[12], 20.0F);
    EXPECT_EQ(buffer.data()[5], 6.0F);

    // A single cosine at bin 3 (X[3] = X[13] = 8 e^(i 0.5)) comes back as 16 cos(2 pi 3 t / 16 + 0.5) / 16.
    std::fill(buffer.data(), buffer.data() + 16, 0.0F);
    const float bin3[2] = {8.0F * std::cos(0.5F), 8.0F * std::sin(0.5F)};
    // Bin 13 is not stored: it is the conjugate of bin 3 and the split layout implies it. The two
    // halves of height 8 together make the cosine of height 16, which the scale 1 / 16 brings to
    // 1.
    buffer.storeSpectrum(3, bin3, 1);
    buffer.inverseStep(plan.totalWork());
    float out[16];
    buffer.readScaled(0, out, 16);
    for (int t = 0; t < 16; ++t)
        EXPECT_NEAR(out[t], std::cos(2.0 * std::numbers::pi * 3 * t / 16 + 0.5), 1e-6) << t;
}

/** a x b on the split layout done by hand: the complex bins, and DC and Nyquist as real values. */
std::vector<float> productByHand(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = a.size(), half = n / 2;
    std::vector<float> out(n);
    out[0] = a[0] * b[0];
    out[half] = a[half] * b[half];
    // Starts at 1 because place half + 0 is the real value of the Nyquist bin, already multiplied
    // above as a plain real number.
    for (std::size_t k = 1; k < half; ++k) {
        // Stored imaginary parts are negated; the product of two conjugates is the conjugate product.
        const std::complex<double> x(a[k], -a[half + k]), y(b[k], -b[half + k]);
        const std::complex<double> z = x * y;
        out[k] = static_cast<float>(z.real());
        out[half + k] = static_cast<float>(-z.imag());
    }
    return out;
}

TEST(FFTPlan, productsOverAnyGrainSplitEqualTheWholeRangeAndTheProductByHand) {
    const std::vector<std::vector<std::int32_t>> splits = {
        {},             // the whole range in one call
        {1},            // grain 0 alone covers no bin; the DC pair comes with the next range
        {8},            // exactly the first four bins
        {3, 9, 10, 33}, // cuts inside groups of four bins
    };
    for (const std::int32_t n : {8, 64, 256}) {
        FFTPlan plan(n);
        plan.setSize(n);
        FFTBuffer a(plan), b(plan);
        const std::vector<float> x = randomSignal(n, 21), y = randomSignal(n, 22),
                                 start = randomSignal(n, 23);
        std::copy(x.begin(), x.end(), a.data());
        std::copy(y.begin(), y.end(), b.data());
        const std::vector<float> byHand = productByHand(x, y);
        for (const bool accumulate : {false, true}) {
            FFTBuffer wholeRange(plan);
            // Random start values serve both forms: the storing form must replace them, the
            // accumulating form must add to them.
            std::copy(start.begin(), start.end(), wholeRange.data());
            (accumulate ? FFTBuffer::multiplyAccumulate : FFTBuffer::multiply)(wholeRange, a, b, 0, n);
            for (std::int32_t i = 0; i < n; ++i) {
                const float expected = byHand[static_cast<std::size_t>(i)] +
                                       (accumulate ? start[static_cast<std::size_t>(i)] : 0.0F);
                ASSERT_NEAR(wholeRange.data()[i], expected, 1e-6) << "n " << n << ", position " << i;
            }
            for (const auto& cuts : splits) {
                SCOPED_TRACE(testing::Message()
                             << "n " << n << ", accumulate " << accumulate << ", cuts " << cuts.size());
                FFTBuffer output(plan);
                std::copy(start.begin(), start.end(), output.data());
                // These 5 units reach n x 5 / (3 n) = 1.67 places, rounded down to position 0, so
                // workDone changes while the start values needed for accumulating stay in place.
                output.forwardStep(5); // a state that the storing form must reset
                std::int32_t from = 0;
                for (const std::int32_t cut : cuts) {
                    // For small n several cuts fall together: with n = 8 the cuts 3, 9, 10, 33
                    // become 3, 8, 8, 8. The empty ranges that follow must change nothing.
                    const std::int32_t to = std::min(cut, n);
                    (accumulate ? FFTBuffer::multiplyAccumulate : FFTBuffer::multiply)(output, a, b, from,
                                                                                       to - from);
                    from = to;
                }
                (accumulate ? FFTBuffer::multiplyAccumulate : FFTBuffer::multiply)(output, a, b, from,
                                                                                   n - from);
                // Exact equality again: a bin must get the same rounding whether it is computed in
                // a group of four or next to a cut.
                EXPECT_EQ(contents(output), contents(wholeRange));
                if (!accumulate) {
                    EXPECT_EQ(output.nextPass(), plan.levels());
                    EXPECT_EQ(output.workDone(), 0);
                }
            }
        }
    }
}

TEST(FFTPlan, productRangesCoverOnlyTheirBins) {
    FFTPlan plan(64);
    plan.setSize(64);
    FFTBuffer a(plan), b(plan), output(plan);
    std::fill(a.data(), a.data() + 64, 2.0F);
    std::fill(b.data(), b.data() + 64, 3.0F);
    std::fill(output.data(), output.data() + 64, -1.0F);
    // Grains 17 .. 40 of 64: bins from 8 (17 / 2 = 8) to 20 (41 / 2 = 20).
    FFTBuffer::multiply(output, a, b, 17, 24);
    // With a = 2 - 2i and b = 3 - 3i the product is -12i: real part 0, and 12 once negated for
    // storing. At k = 0 the loop also checks that the DC and Nyquist places, 0 and 32, were left
    // alone.
    for (int k = 0; k < 32; ++k) {
        const bool inside = k >= 8 && k < 20;
        EXPECT_EQ(output.data()[k], inside ? 0.0F : -1.0F) << k;       // 6 - 6
        EXPECT_EQ(output.data()[32 + k], inside ? 12.0F : -1.0F) << k; // 6 + 6
    }
    EXPECT_EQ(output.nextPass(), 1); // the range does not start at grain 0
}

/** The closed forms of the windows at t of d = length - 1. */
double hann(double t, double d) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / d);
}
double hamming(double t, double d) {
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * t / d);
}
// Turns an attenuation in dB into the shape value beta: 60 gives 8.246 and 40 about 5.48. The
// middle branch reaches 0 at 13.26, where the last one takes over.
double kaiserBetaRule(double attenuation) {
    if (attenuation >= 60.0) return 0.12438 * attenuation + 0.783594;
    if (attenuation >= 13.26)
        return 0.76609 * std::pow(attenuation - 13.26, 0.4) + 0.09834 * (attenuation - 13.26);
    return 0.0;
}
double kaiser(double t, double d, double attenuation) {
    // r runs from -1 to 1 over the window, so the root is 0 at the ends and 1 in the middle, where
    // the quotient becomes 1. With beta 0 the quotient is 1 throughout.
    const double beta = kaiserBetaRule(attenuation), r = 2.0 * t / d - 1.0;
    return std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
}

struct WindowCase {
    std::int32_t kind;
    float parameter;
    const char* catches;
};

TEST(FFTPlan, windowFunctionsFollowTheirClosedFormsAndSums) {
    const WindowCase cases[] = {
        {0, 60.0F, "rectangular: ones, the count as sum"},
        {1, 60.0F, "Hann"},
        {2, 60.0F, "Hamming"},
        {3, 60.0F, "Kaiser at the default 60 dB: the high branch of the beta rule"},
        {3, 90.0F, "Kaiser, high branch"},
        {3, 40.0F, "Kaiser, middle branch"},
        {3, 10.0F, "Kaiser below 13.26 dB: beta 0, all ones"},
        {7, 60.0F, "an unknown kind is rectangular"},
    };
    for (const std::int32_t n : {8, 512}) {
        // The window is built with length n + 1 but filled for n points, so d = length - 1 equals
        // n and the point at t = n, which would close the period, is left out of the table.
        const double d = n;
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << n << ": " << c.catches);
            std::vector<float> values(static_cast<std::size_t>(n));
            // A fill that starts at 0 must replace this -1; carrying it into the sum would miss
            // the expected value by 1.
            float sum = -1.0F;
            fillWindowFunction(c.kind, values.data(), 0, n, n + 1, c.parameter, &sum);
            double expectedSum = 0.0;
            for (std::int32_t t = 0; t < n; ++t) {
                const double expected = c.kind == 1   ? hann(t, d)
                                        : c.kind == 2 ? hamming(t, d)
                                        : c.kind == 3 ? kaiser(t, d, c.parameter)
                                                      : 1.0;
                ASSERT_NEAR(values[static_cast<std::size_t>(t)], expected, 1e-6) << t;
                expectedSum += expected;
            }
            // Hann and Hamming give the sum of all N + 1 points of the window, the last one included.
            if (c.kind == 1) expectedSum += hann(d, d);
            if (c.kind == 2) expectedSum += hamming(d, d);
            EXPECT_NEAR(sum, expectedSum, 1e-6 * d);
            // The Kaiser sum goes on from the previous one when the window is filled in two parts.
            if (c.kind == 3) {
                float partSum = 0.0F;
                fillWindowFunction(c.kind, values.data(), 0, n / 2, n + 1, c.parameter, &partSum);
                // The output pointer and the start position must both move by n / 2: one says
                // where to write, the other which part of the window to compute. partSum is passed
                // on unchanged from the first call.
                fillWindowFunction(c.kind, values.data() + n / 2, n / 2, n / 2, n + 1, c.parameter, &partSum);
                EXPECT_NEAR(partSum, expectedSum, 1e-5 * d);
                EXPECT_NEAR(values[static_cast<std::size_t>(n - 1)], kaiser(n - 1, d, c.parameter), 1e-6);
            }
            // The sum output is optional.
            fillWindowFunction(c.kind, values.data(), 0, n, n + 1, c.parameter, nullptr);
        }
    }
}

TEST(FFTPlan, aOnePointWindowIsOne) {
    for (const std::int32_t kind : {1, 2, 3}) {
        // With length 1 the closed forms would divide by zero, so the value is fixed at 1. The -1
        // shows that both outputs are really written.
        float value = -1.0F, sum = -1.0F;
        fillWindowFunction(kind, &value, 0, 1, 1, 60.0F, &sum);
        EXPECT_EQ(value, 1.0F) << kind;
        EXPECT_EQ(sum, 1.0F) << kind;
    }
}

TEST(FFTPlan, planWindowTableAndGain) {
    FFTPlan plan(256);
    plan.setSize(256);
    // Hann by default: gain 2 / (N / 2).
    EXPECT_NEAR(plan.window()[64], hann(64, 256), 1e-6);
    // The gain is 2 divided by the window's sum. A Hann window over 256 sums to 128, so the gain
    // is 0.015625; the rectangular one below sums to 256.
    EXPECT_NEAR(plan.windowGain(), 2.0 / 128.0, 1e-9);
    // On a plan that has a size, changing the kind rebuilds the table and the gain at once.
    plan.setWindow(0);
    EXPECT_EQ(plan.windowKind(), 0);
    EXPECT_EQ(plan.window()[0], 1.0F);
    EXPECT_NEAR(plan.windowGain(), 2.0 / 256.0, 1e-9);
    plan.setWindow(2);
    EXPECT_NEAR(plan.window()[10], hamming(10, 256), 1e-6);
    EXPECT_NEAR(plan.windowGain(), 2.0 / (0.54 * 256 + 0.08), 1e-9);
    // Before a size is set only the kind is kept; setSize then builds that window.
    FFTPlan unsized(32);
    unsized.setWindow(3);
    unsized.setSize(32);
    EXPECT_NEAR(unsized.window()[5], kaiser(5, 32, 60.0), 1e-6);
}

/** Copies a fixed signal, as a convolution's input task copies the latest samples. */
class CopySignalTask : public FFTStoreInputTask {
public:
    CopySignalTask(FFTBuffer& buffer, const std::vector<float>& signal, std::int32_t count)
        : FFTStoreInputTask(buffer), samples(signal), length(count) {}
    // Must run before the first grains, because it sets the source and the number of values to
    // copy; grains beyond that number write zeros.
    void begin() override {
        source = samples.data();
        copyCount = length;
    }

private:
    // A reference, not a copy: the signal must outlive the task and hold at least length values.
    const std::vector<float>& samples;
    std::int32_t length;
};

TEST(FFTPlan, tasksOnAGranularListRunACircularConvolution) {
    // The full convolution has 300 + 100 - 1 = 399 values, which fit into 512 without wrapping
    // round.
    constexpr std::int32_t n = 512, lengthX = 300, lengthH = 100;
    FFTPlan plan(n);
    plan.setSize(n);
    FFTBuffer x(plan), h(plan), product(plan);
    // Stale contents that the store tasks must overwrite with zeros.
    std::fill(x.data(), x.data() + n, 5.0F);
    std::fill(h.data(), h.data() + n, 5.0F);
    const std::vector<float> signal = randomSignal(lengthX, 31), response = randomSignal(lengthH, 32);

    GranularTaskList list;
    list.addTask(std::make_unique<CopySignalTask>(x, signal, lengthX), true);
    list.addTask(std::make_unique<CopySignalTask>(h, response, lengthH), true);
    list.addTask(std::make_unique<FFTCalculateTask>(x), true);
    list.addTask(std::make_unique<FFTCalculateTask>(h), true);
    // The order of adding is the order of data flow: both inputs are stored and transformed before
    // the product reads them, and the inverse works on the finished product.
    list.addTask(std::make_unique<FFTMultiplyTask>(product, x, h), true);
    list.addTask(std::make_unique<FFTCalculateInverseTask>(product), true);
    ASSERT_TRUE(list.setPeriod(4096));
    list.restart();
    // Two input tasks and the product cost n units each; the two forward transforms and the
    // inverse cost totalWork() each.
    EXPECT_EQ(list.totalWork(), 2 * n + 2 * plan.totalWork() + n + plan.totalWork());
    bool finished = false;
    // Up to 112 blocks of 37 make 4144 samples, just over the period of 4096. The bound makes a
    // list that does not finish fail the test instead of looping without end.
    for (int block = 0; block < 4096 / 37 + 2 && !finished; ++block)
        finished = list.run(37);
    ASSERT_TRUE(finished);

    // The linear convolution fits in n samples, so the circular one equals it.
    std::vector<float> out(n);
    product.readScaled(0, out.data(), n);
    for (std::int32_t t = 0; t < n; ++t) {
        double expected = 0.0;
        for (std::int32_t j = 0; j < lengthH; ++j)
            if (t - j >= 0 && t - j < lengthX)
                expected +=
                    double{response[static_cast<std::size_t>(j)]} * signal[static_cast<std::size_t>(t - j)];
        ASSERT_NEAR(out[static_cast<std::size_t>(t)], expected, 2e-5) << t;
    }

    // Tasks are numbered from 0 in the order they were added, so 4 is the product. The cast is
    // unchecked, so a task inserted before it requires a new index here.
    auto& multiplyTask = static_cast<FFTMultiplyTask&>(list.task(4));
    EXPECT_FALSE(multiplyTask.accumulate.get());
    EXPECT_EQ(multiplyTask.grainCost, 1);
    EXPECT_TRUE(multiplyTask.enabled.get());
}

TEST(FFTPlan, storeInputTaskCopiesThenZeroesAndRestartsTheForwardTransform) {
    FFTPlan plan(32);
    plan.setSize(32);
    FFTBuffer target(plan);
    std::fill(target.data(), target.data() + 32, 7.0F);
    // Pass 1 costs 96, so 40 units reach place 13.3, rounded to 8. Both position and workDone are
    // then nonzero, and the task must bring them back to 0.
    target.forwardStep(40);
    const std::vector<float> signal = randomSignal(32, 41);
    CopySignalTask task(target, signal, 20);
    task.prepare();
    // There is a grain for each place of the buffer, not just for the 20 copied values, because
    // the rest must be zeroed.
    EXPECT_EQ(task.grainCount, 32);
    task.begin();
    // Cut across the end of the copy.
    task.runGrains(0, 12);
    // Grains 12 .. 24 cross the end of the copy at 20: eight values are copied and five places
    // zeroed in one call.
    task.runGrains(12, 13);
    EXPECT_EQ(target.nextPass(), 1);
    EXPECT_EQ(target.position(), 0);
    EXPECT_EQ(target.workDone(), 0);
    task.runGrains(25, 7);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(target.data()[i], i < 20 ? signal[static_cast<std::size_t>(i)] : 0.0F) << i;
}

} // namespace
