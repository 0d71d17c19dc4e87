/*
 * Drives the presenter with a fake source and checks its time behaviour, layout, spectrum files
 * and finite output, then compares the four-wide kernels with their scalar forms. Two clocks are
 * at work: the milliseconds passed to update move rises, falls and the hold factor, while the fake
 * clock decides when the source counts as stalled. A test that edits the source's bins directly
 * must also raise its serial, so that the presenter takes them as a new measurement. File tests
 * build bytes in memory or on disk, read them, and compare the displayed points.
 */
#include "dravenlit/interface/SpectrumPresenter.h"

#include "DisplayFakes.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/SpectrumKernels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using displays::testing::FakeSpectrum;
using gui::testing::fakeClock;
using gui::testing::fakeNow;

// The timer reads the fake clock, so a stall can occur only when a test advances fakeNow, however
// slowly the test runs.
std::unique_ptr<IntervalTimer> manualClock() {
    return IntervalTimer::create(&fakeClock);
}

// Lays out a 4-byte tag, the version, N, the levels and, from version 2 on, the rate. N is written
// as given and not checked against the number of levels, which lets callers build inconsistent
// files. With matching sizes, N = 64 gives 12 + 32 * 4 + 4 = 144 bytes. The tag must have at least
// four characters.
std::string spectrumFile(std::int32_t version, std::int32_t n, const std::vector<float>& levels, float rate,
                         const char* tag = "DQSP") {
    std::string s(tag, 4);
    const auto put = [&s](const void* p) { s.append(static_cast<const char*>(p), 4); };
    put(&version);
    put(&n);
    for (const float& v : levels) put(&v);
    if (version >= 2) put(&rate);
    return s;
}

// The expected time constant is in seconds; the test multiplies it by 1000 for update.
struct RiseCase {
    std::int32_t fft;
    float rate;
    float expected;
    const char* catches;
};
// The expected values follow 0.025 * (fft / 2048) * (44100 / rate): 8192 points give 0.025 * 4 =
// 0.1, and 88200 Hz gives 0.025 / 2 = 0.0125.
constexpr RiseCase kRises[] = {
    {2048, 44100.0f, 0.025f, "the reference FFT and rate give riseTime itself"},
    {8192, 44100.0f, 0.1f, "four times the points rise four times as slowly"},
    {2048, 88200.0f, 0.0125f, "twice the rate rises twice as fast"},
};

TEST(SpectrumPresenter, scalesTheRiseTimeByFftSizeAndRate) {
    for (const RiseCase& c : kRises) {
        SCOPED_TRACE(c.catches);
        FakeSpectrum source(c.fft);
        SpectrumPresenter presenter(&source, manualClock());
        presenter.sampleRate.set(c.rate);
        presenter.resolution.set(200);
        presenter.update(0.0f);
        EXPECT_NEAR(presenter.riseTimeConstant(), c.expected, 1e-5f);
        // One time constant of rise covers 90 % of a step.
        source.fill(1.0f);
        presenter.update(0.0f); // hold factor and measurement settle; no time passes
        const float before = presenter.pointDisplayed(10);
        presenter.update(c.expected * 1000.0f);
        // Bins of 1.0 have level 0, so the whole step runs from before to 0. Starting at -60, a 90
        // % rise ends at -6: 54 / 60 = 0.9.
        EXPECT_NEAR((presenter.pointDisplayed(10) - before) / (0.0f - before), 0.9f, 1e-3f);
    }
}

TEST(SpectrumPresenter, givesOnlyTheFloorBelowFourValues) {
    FakeSpectrum source(2048);
    SpectrumPresenter presenter(&source, manualClock());
    // Each of these resolutions is below four; the source is at full level, so any measured value
    // leaking into the row would differ from -60.
    for (const std::int32_t resolution : {0, 1, 3}) {
        presenter.resolution.set(resolution);
        source.fill(1.0f);
        const float* row = presenter.update(100.0f);
        for (std::int32_t i = 0; i < presenter.outputCount(); ++i) EXPECT_EQ(row[i], -60.0f);
    }
}

// The factor starts at 0 and each step continues from the last: 500 / 1000 gives 0.5, and another
// 600 ms caps at 1. With hold on, 175 / 350 takes it back to 0.5 and a long frame stops at 0. With
// hold off, 250 / 1000 gives 0.25.
TEST(SpectrumPresenter, holdFallsByTimeOver350AndRecoversOver1000) {
    FakeSpectrum source(2048);
    SpectrumPresenter presenter(&source, manualClock());
    presenter.resolution.set(100);
    presenter.update(500.0f);
    EXPECT_FLOAT_EQ(presenter.holdFactor(), 0.5f) << "falls fade in over the first second";
    presenter.update(600.0f);
    EXPECT_FLOAT_EQ(presenter.holdFactor(), 1.0f);
    presenter.hold.set(true);
    presenter.update(175.0f);
    EXPECT_NEAR(presenter.holdFactor(), 0.5f, 1e-6f);
    presenter.update(1000.0f);
    EXPECT_FLOAT_EQ(presenter.holdFactor(), 0.0f);
    presenter.hold.set(false);
    presenter.update(250.0f);
    EXPECT_NEAR(presenter.holdFactor(), 0.25f, 1e-6f);
}

TEST(SpectrumPresenter, stallsToTheFloorAfterTheResponseTime) {
    FakeSpectrum source(2048);
    SpectrumPresenter presenter(&source, manualClock());
    presenter.resolution.set(100);
    source.fill(1.0f);
    presenter.update(10.0f);
    // The current level shows the measurement at once, without the rise smoothing that the
    // displayed level has.
    EXPECT_FLOAT_EQ(presenter.pointCurrent(5), 0.0f);
    // The limit is 3 * 185 = 555 ms without new data. The clock stands at 500 ms after this step
    // and at 600 ms after the next, one on each side of it.
    fakeNow.fetch_add(500);
    presenter.update(10.0f);
    EXPECT_FALSE(presenter.isStalled()) << "within 3 x 185 ms";
    fakeNow.fetch_add(100);
    presenter.update(10.0f);
    EXPECT_TRUE(presenter.isStalled());
    EXPECT_FLOAT_EQ(presenter.pointCurrent(5), -60.0f);
}

TEST(SpectrumPresenter, readsALargerFileTakingEachPointsLargestBinAndRescalesByRate) {
    FakeSpectrum source(2048);
    SpectrumPresenter presenter(&source, manualClock());
    presenter.resolution.set(300);
    presenter.update(0.0f);
    std::vector<float> levels(4096);
    // The levels climb slowly, and every fourth bin stands 5 higher, so the largest bin of a range
    // is often not its last. Bin 5 has -94.9 while bin 8 has -99.84; a reader that took the last
    // bin would fail.
    for (std::size_t b = 0; b < levels.size(); ++b) levels[b] = -100.0f + 0.02f * static_cast<float>(b) + (b % 4 == 1 ? 5.0f : 0.0f);
    struct RateCase {
        float fileRate;
        const char* catches;
    };
    for (const RateCase& c : {RateCase{44100.0f, "same rate: four file bins per analyser bin"},
                              RateCase{88200.0f, "a file at twice the rate holds half the bins per hertz"}}) {
        SCOPED_TRACE(c.catches);
        BinaryMemoryReader reader(spectrumFile(2, 8192, levels, c.fileRate));
        ASSERT_TRUE(presenter.readSpectrumFile(reader));
        // File bins per analyser bin: 8192 / 2048 = 4 at equal rates, and 2 when the file's rate
        // is 88200, since its bins are then twice as wide in hertz.
        const double e = 8192.0 * 44100.0 / (2048.0 * c.fileRate);
        std::int64_t from = 0;
        for (std::int32_t k = 0; k < presenter.pointCount(); ++k) {
            const double p = presenter.pointLastBin(k) * e;
            const auto q = static_cast<std::int64_t>(p);
            float expected;
            // Mirrors the reader's three cases: past the file's last bin the floor, within a bin
            // already used an interpolation towards the next bin, and otherwise the maximum of the
            // bins since the previous point.
            if (q >= 4096) expected = -60.0f;
            else if (q < from) expected = levels[static_cast<std::size_t>(q)] + (levels[static_cast<std::size_t>(q + 1)] - levels[static_cast<std::size_t>(q)]) * static_cast<float>(p - static_cast<double>(q));
            else expected = *std::max_element(levels.begin() + from, levels.begin() + q + 1);
            // Ranges adjoin without overlap. At four bins per analyser bin, a point ending at bin
            // 4 makes the next start at 5, and if that one ends at 8 it takes the maximum of bins
            // 5 to 8.
            from = q + 1;
            ASSERT_NEAR(presenter.pointDisplayed(k), expected, 1e-4f) << "point " << k;
        }
        EXPECT_FALSE(presenter.live.get());
        // A successful read turns live off, so it is turned on again before the next rate is
        // tried.
        presenter.live.set(true);
    }
}

TEST(SpectrumPresenter, savesWhatItReadsBackAndReplacesALongerOldFile) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("spectrum-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "ref.spectrum").string();
    {
        // The inner block closes the stream, which flushes all 100000 bytes before the file's size
        // is checked.
        std::ofstream old(path, std::ios::binary);
        old << std::string(100000, 'x');
    }
    FakeSpectrum source(1024);
    SpectrumPresenter presenter(&source, manualClock());
    EXPECT_FALSE(presenter.saveSpectrumFile(path)) << "no layout yet";
    EXPECT_EQ(std::filesystem::file_size(path), 100000u) << "a refused save leaves the old file";
    presenter.resolution.set(400);
    for (std::size_t b = 0; b < source.bins.size(); ++b) source.bins[b] = 0.001f * static_cast<float>(1 + b % 17);
    // The bins were written directly, so the serial has to change for the presenter to see a new
    // measurement.
    ++source.serial;
    presenter.update(0.0f);
    presenter.update(5000.0f);
    ASSERT_TRUE(presenter.saveSpectrumFile(path));
    // Twelve header bytes, 512 levels for N = 1024 and the rate make 2064 bytes, far fewer than
    // the 100000 of the old file, so a save that did not shorten it would show here.
    EXPECT_EQ(std::filesystem::file_size(path), 12u + 4u * 512u + 4u) << "no stale tail";
    std::vector<float> saved;
    for (std::int32_t k = 0; k < presenter.pointCount(); ++k) saved.push_back(presenter.pointDisplayed(k));
    SpectrumPresenter other(&source, manualClock());
    // The same resolution and source give both presenters the same points, so they can be compared
    // one by one. This presenter has had no update: reading a file must work without one.
    other.resolution.set(400);
    BinaryFileReader reader(path);
    ASSERT_TRUE(other.readSpectrumFile(reader));
    ASSERT_EQ(other.pointCount(), presenter.pointCount());
    for (std::int32_t k = 0; k < other.pointCount(); ++k) EXPECT_FLOAT_EQ(other.pointDisplayed(k), saved[static_cast<std::size_t>(k)]);
    EXPECT_FALSE(presenter.saveSpectrumFile(dir.string())) << "a folder is not overwritten";
    std::filesystem::remove_all(dir);
}

struct FileCase {
    std::string bytes;
    bool accepted;
    const char* catches;
};

// Each case runs on a fresh presenter, once plain and once accumulating. A refusal must leave the
// points and live as they were, an accepted file must turn live off, and the next update must give
// finite values either way.
TEST(SpectrumPresenter, refusesDamagedFilesAndChangesNothing) {
    const std::vector<float> levels(32, -33.0f);
    const std::vector<float> big(32768, -33.0f);
    std::string longer = spectrumFile(2, 64, levels, 48000.0f) + "old tail of an in-place save";
    std::string truncated = spectrumFile(2, 64, levels, 48000.0f);
    // One byte short: 143 of 144, so just the rate is incomplete.
    truncated.pop_back();
    // This count would call for 2^29 floats, or 2 GiB, while the file ends right after its rate.
    std::string hugeCount = spectrumFile(2, 1 << 30, {}, 0.0f);
    std::string nanLevel = spectrumFile(2, 64, levels, 48000.0f);
    const float nan = NAN;
    // Offset 12 is the first level, after the tag, version and N.
    std::memcpy(nanLevel.data() + 12, &nan, 4);
    std::vector<float> loudOne = levels;
    // Finite as a float but beyond kLargestFileLevel, so a check for NaN and infinity alone would
    // let it through.
    loudOne[5] = 5e36f;
    std::vector<float> edges = levels;
    // The limits themselves belong to the accepted range, on both signs.
    edges[3] = SpectrumPresenter::kLargestFileLevel;
    edges[4] = -SpectrumPresenter::kLargestFileLevel;
    const FileCase cases[] = {
        {spectrumFile(2, 64, levels, 48000.0f), true, "a good file"},
        {spectrumFile(1, 64, levels, 0.0f), true, "version 1 takes the current rate"},
        {longer, true, "bytes after the sample rate are ignored"},
        {spectrumFile(2, 65536, big, 44100.0f), true, "the largest size"},
        {spectrumFile(2, 64, levels, 48000.0f, "DQSX"), false, "wrong tag"},
        {spectrumFile(3, 64, levels, 48000.0f), false, "a version above 2"},
        {spectrumFile(2, 0, {}, 48000.0f), false, "N of 0"},
        {spectrumFile(2, -64, {}, 48000.0f), false, "negative N"},
        {spectrumFile(2, 96, std::vector<float>(48, 0.0f), 48000.0f), false, "N not a power of two"},
        {spectrumFile(2, 32, std::vector<float>(16, 0.0f), 48000.0f), false, "N below 64"},
        {spectrumFile(2, 131072, std::vector<float>(65536, 0.0f), 48000.0f), false, "N above 65536"},
        {hugeCount, false, "a count the bytes cannot hold is refused before allocation"},
        {truncated, false, "a file that ends early"},
        {spectrumFile(2, 64, levels, -1.0f), false, "a sample rate that is not positive"},
        {nanLevel, false, "a level that is not a number"},
        {spectrumFile(2, 64, levels, 1e-38f), false, "a tiny rate overflows the bin index"},
        {spectrumFile(2, 64, levels, 999.0f), false, "a rate below the lowest"},
        {spectrumFile(2, 64, levels, 768001.0f), false, "a rate above the framework's highest"},
        {spectrumFile(2, 64, levels, 3e38f), false, "a huge rate"},
        {spectrumFile(2, 64, levels, INFINITY), false, "an infinite rate"},
        {spectrumFile(2, 64, levels, 1000.0f), true, "the lowest rate"},
        {spectrumFile(2, 64, levels, 768000.0f), true, "the highest rate"},
        {spectrumFile(2, 64, std::vector<float>(32, -5e36f), 48000.0f), false, "absurd finite levels draw NaN"},
        {spectrumFile(2, 64, loudOne, 48000.0f), false, "one absurdly loud level"},
        {spectrumFile(2, 64, edges, 48000.0f), true, "levels at both ends of the range"},
    };
    for (const FileCase& c : cases) {
        for (const bool accumulating : {false, true}) {
            SCOPED_TRACE(std::string(c.catches) + (accumulating ? ", accumulating" : ""));
            FakeSpectrum source(2048);
            SpectrumPresenter presenter(&source, manualClock());
            presenter.resolution.set(100);
            presenter.accumulate.set(accumulating);
            // A magnitude of 0.1 is -20 dB, away from the -33 that most cases hold, so a file that
            // was partly applied would move the points.
            source.fill(0.1f);
            presenter.update(0.0f);
            presenter.update(200.0f);
            std::vector<float> before;
            for (std::int32_t k = 0; k < presenter.pointCount(); ++k) before.push_back(presenter.pointDisplayed(k));
            BinaryMemoryReader reader(c.bytes);
            EXPECT_EQ(presenter.readSpectrumFile(reader), c.accepted);
            EXPECT_EQ(presenter.live.get(), !c.accepted);
            if (!c.accepted) {
                // Changed points are counted so that a failure gives one number instead of a
                // message for each point.
                int changed = 0;
                for (std::int32_t k = 0; k < presenter.pointCount(); ++k)
                    changed += presenter.pointDisplayed(k) != before[static_cast<std::size_t>(k)] ? 1 : 0;
                EXPECT_EQ(changed, 0) << "points changed by a refused file";
            } else if (!accumulating) {
                EXPECT_NE(presenter.pointDisplayed(20), before[20]);
            }
            // Runs after refused and accepted files alike, because levels that are finite in the
            // file could still overflow while the row is computed from them.
            const float* row = presenter.update(16.0f);
            int unusable = 0;
            for (std::int32_t i = 0; i < presenter.outputCount(); ++i) unusable += std::isfinite(row[i]) ? 0 : 1;
            EXPECT_EQ(unusable, 0) << "values of the next update that are not finite";
        }
    }
}

// At low frequencies several row positions fall within one bin, so there are fewer points than
// positions and the row between them is interpolated. Magnitudes of 0.5 / (1 + b) fall steadily,
// so an interpolation that overshoots between points would make the row rise.
TEST(SpectrumPresenter, interpolatesASmoothRowBetweenSparseLowBins) {
    FakeSpectrum source(1024);
    SpectrumPresenter presenter(&source, manualClock());
    presenter.resolution.set(500);
    presenter.smoothingWidth.set(1);
    for (std::size_t b = 0; b < source.bins.size(); ++b) source.bins[b] = 0.5f / static_cast<float>(1 + b);
    ++source.serial;
    presenter.update(0.0f);
    // Ten seconds let the displayed levels settle on the measurement before the row is checked.
    presenter.update(10000.0f);
    EXPECT_LT(presenter.pointCount(), 500) << "low indices share bins";
    const float* row = presenter.output();
    // The loop stops short of the second to last point, leaving the end of the row unchecked.
    for (std::int32_t i = 1; i + 1 < presenter.pointIndex(presenter.pointCount() - 2); ++i)
        ASSERT_LE(row[i], row[i - 1] + 1e-3f) << "a falling spectrum stays monotone at " << i;
}

TEST(SpectrumKernels, fourWideStepsMatchThePlainLoops) {
    // The fixed seed repeats the same inputs on every run; adding or moving a draw changes all
    // inputs drawn after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> magnitude(0.0f, 2.0f);
    // Zero, counts below four, exact multiples of four and counts just beside them exercise the
    // four-wide loop, its tail, and each without the other.
    for (const std::int32_t count : {0, 1, 3, 4, 5, 255, 256, 257, 1201}) {
        SCOPED_TRACE(count);
        // Last bins start from -1 and grow by at most 5 per point, so the highest is 5 * count -
        // 1, and 8 values remain beyond it.
        std::vector<float> mags(static_cast<std::size_t>(count) * 5 + 8);
        // About one magnitude in seven shrinks to 2e-12 or less, roughly -234 dB and below, which
        // lies under the -150 given to the level kernels.
        for (float& m : mags) m = magnitude(random) * (random() % 7 == 0 ? 1e-12f : 1.0f);
        std::vector<std::int32_t> last(static_cast<std::size_t>(count));
        std::int32_t bin = -1;
        // Each step is at least 1, so the last bins strictly increase and no point is left with an
        // empty range.
        for (auto& l : last) l = bin += 1 + static_cast<std::int32_t>(random() % 5);
        // The extra element past count stays zero in both; comparing whole vectors shows when one
        // kernel writes there and the other does not.
        std::vector<float> a(static_cast<std::size_t>(count) + 1), b(a.size());
        spectrum::scalar::binMaxima(mags.data(), last.data(), count, a.data());
        spectrum::sse::binMaxima(mags.data(), last.data(), count, b.data());
        EXPECT_EQ(a, b);
        std::vector<float> x(static_cast<std::size_t>(count) + 1);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
        spectrum::scalar::levels(mags.data(), x.data(), 40.0f, 0.02f, -150.0f, count, a.data());
        spectrum::sse::levels(mags.data(), x.data(), 40.0f, 0.02f, -150.0f, count, b.data());
        for (std::int32_t i = 0; i < count; ++i) ASSERT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-3f);
        for (const std::int32_t width : {1, 3, 16}) {
            // Sixteen values lie before the data, enough for the widest width to reach back, and
            // 20 guards of -FLT_MAX lie after it. Peak hold works in place, so each form needs its
            // own copy of the row.
            std::vector<float> rowA(static_cast<std::size_t>(count) + 16 + 20, -FLT_MAX);
            for (std::int32_t i = 0; i < count + 16; ++i) rowA[static_cast<std::size_t>(i)] = magnitude(random);
            std::vector<float> rowB = rowA;
            spectrum::scalar::peakHold(rowA.data() + 16, count, width);
            spectrum::sse::peakHold(rowB.data() + 16, count, width);
            EXPECT_EQ(rowA, rowB) << "width " << width << ": guard values untouched too";
            // Weights of 1 / width sum to 1 over the width in use, making the convolution a plain
            // average.
            std::vector<float> window(16, 1.0f / static_cast<float>(width));
            std::vector<float> outA(a.size()), outB(a.size());
            spectrum::scalar::convolve(rowA.data() + 16, outA.data(), count, window.data(), width);
            spectrum::sse::convolve(rowA.data() + 16, outB.data(), count, window.data(), width);
            for (std::int32_t i = 0; i < count; ++i) ASSERT_NEAR(outA[static_cast<std::size_t>(i)], outB[static_cast<std::size_t>(i)], 1e-5f);
        }
        // Curve y values, with the above-the-bottom answer decided in the four-wide part or in the tail.
        for (const float bottom : {0.0f, 150.0f, 400.0f}) {
            std::vector<float> level(a.size());
            for (float& l : level) l = -120.0f * magnitude(random);
            const bool aboveA = spectrum::scalar::curve(level.data(), count, 3.0f, 0.0f, 290.0f, 120.0f, bottom, a.data());
            const bool aboveB = spectrum::sse::curve(level.data(), count, 3.0f, 0.0f, 290.0f, 120.0f, bottom, b.data());
            EXPECT_EQ(aboveA, aboveB) << "bottom " << bottom;
            for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
        }
        // Box averages: the four running sums stay within rounding of the one.
        for (const std::int32_t box : {2, 7, 30, 120}) {
            // A box wider than the row is not tried: counts 0 and 1 skip all four boxes, 5 runs
            // just the box of 2, and 255 runs them all.
            if (box > count) continue;
            std::vector<float> row(static_cast<std::size_t>(count));
            for (float& v : row) v = -180.0f + 200.0f * magnitude(random);
            spectrum::scalar::boxAverage(row.data(), a.data(), count, box);
            spectrum::sse::boxAverage(row.data(), b.data(), count, box);
            for (std::int32_t i = 0; i < count; ++i)
                ASSERT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-4f) << "box " << box << " at " << i;
        }
        // Collision sums and steps: bit for bit, with values on the floors, at the -90 dB edge and both
        // ends of the clamp among them.
        {
            std::vector<float> first(static_cast<std::size_t>(count)), second(first.size());
            // One draw per element picks its special value: 0 puts the first spectrum exactly on
            // its floor of -58, 1 puts the second on -118, and 2 sets the second to -45. The rest
            // spread widely, and a few fall below the floors.
            std::uniform_int_distribution<int> pick(0, 5);
            for (std::size_t i = 0; i < first.size(); ++i) {
                const int kind = pick(random);
                first[i] = kind == 0 ? -58.0f : -60.0f + 60.0f * magnitude(random);
                second[i] = kind == 1 ? -118.0f : kind == 2 ? -45.0f : -120.0f + 60.0f * magnitude(random);
            }
            spectrum::scalar::collisionSums(first.data(), second.data(), -58.0f, -118.0f, count, a.data());
            spectrum::sse::collisionSums(first.data(), second.data(), -58.0f, -118.0f, count, b.data());
            for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]) << i;
            std::vector<float> averages(first.size());
            for (float& v : averages) v = -150.0f + 80.0f * magnitude(random);
            std::vector<float> valuesA(first.size()), valuesB;
            for (float& v : valuesA) v = 0.5f * magnitude(random) * (random() % 3 == 0 ? 0.0f : 1.0f);
            // Copied once the values are filled, because the steps change them in place and both
            // forms must start alike.
            valuesB = valuesA;
            // The values carry over from one k to the next, so a difference at an early k also
            // shows in the later ones. Both forms take the sums in a, which keeps this check apart
            // from the sums kernel.
            for (const float k : {0.0f, 0.01f, 1.0f}) {
                const bool anyA = spectrum::scalar::collisionStep(a.data(), averages.data(), count, k, valuesA.data());
                const bool anyB = spectrum::sse::collisionStep(a.data(), averages.data(), count, k, valuesB.data());
                EXPECT_EQ(anyA, anyB) << "k " << k;
                EXPECT_EQ(valuesA, valuesB) << "k " << k;
            }
        }
    }
}

} // namespace
