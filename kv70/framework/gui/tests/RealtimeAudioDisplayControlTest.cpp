// The analysis display: its sizes by sample rate, the bin-to-row mapping with its gaps and the top row's cap,
// refused configurations, rendering only while configured, the decay image and its morph, the live intake
// of the real-time analyser's spectra, the settings, its kind, its images' layout, and configuration and
// settings while its worker renders.
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"

#include "DisplayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/gui/Init_Qaln.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"
#include "platform/x11/testing/XServer.h"

namespace display_control_test {

using namespace display_testing;

using Qaln::COMP::RealtimeAudioSpectrumAnalyzer;
using Qaln::GUI::RealtimeAudioDisplayControl;

// Asks the condition about once a millisecond and gives up with false after five seconds. The
// condition is tried before the clock is read, so one that already holds passes at once.
template <class Condition> bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The half size doubles with the rate, so a bin stays 43 to 47 Hz wide: 44100 / 2 / 512 and 88200
// / 2 / 1024 are both about 43.07 Hz, and 192000 / 2 / 2048 is 46.875 Hz. Half size times scale is
// 512 in each case.
struct RateCase {
    float rate;
    std::int32_t half;
    float scale;
};
constexpr RateCase kRates[] = {{44100.0f, 512, 1.0f},  {48000.0f, 512, 1.0f},    {88200.0f, 1024, 0.5f},
                               {96000.0f, 1024, 0.5f}, {176400.0f, 2048, 0.25f}, {192000.0f, 2048, 0.25f}};

TEST(RealtimeAudioDisplayControl, takesItsSpectrumSizeFromTheSampleRate) {
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.rate);
        Display display(64, 48, c.rate);
        display.configure(c.rate);
        ASSERT_TRUE(display.control->isConfigured());
        EXPECT_EQ(display.control->halfSize(), c.half);
        EXPECT_EQ(display.control->spectrumScale(), c.scale);
        EXPECT_EQ(display.realtime.resultSize(), c.half)
            << "the real-time analyser makes spectra of that size";
    }
}

/** The row nearest to a bin by frequency, found without the control's search: the oracle of the mapping. */
std::int32_t nearestRow(const std::vector<float>& rows, float frequency) {
    // A plain search over all rows. The strict comparison keeps the lower row when two are equally
    // near, which settles a bin that lies exactly in the middle.
    std::int32_t best = 0;
    for (std::int32_t r = 1; r < static_cast<std::int32_t>(rows.size()); ++r)
        if (std::fabs(rows[static_cast<std::size_t>(r)] - frequency) <
            std::fabs(rows[static_cast<std::size_t>(best)] - frequency))
            best = r;
    return best;
}

struct MappingCase {
    std::int32_t height;
    float rate;
};

TEST(RealtimeAudioDisplayControl, mapsEachBinToItsNearestRowRecordingTheGapsAndCappingTheTopRow) {
    for (const MappingCase c : {MappingCase{48, 44100.0f}, MappingCase{120, 44100.0f},
                                MappingCase{48, 96000.0f}, MappingCase{200, 192000.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.height << " rows at " << c.rate);
        Display display(64, c.height, c.rate);
        display.configure(c.rate);
        const RealtimeAudioDisplayControl& d = *display.control;
        ASSERT_TRUE(d.isConfigured());
        const std::vector<float>& rows = d.rowFrequencies();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.height));
        // Rows count upwards in frequency, from 80 Hz in row 0 to 8000 Hz in the last one. Columns
        // and images are laid out the other way round, with the highest row first.
        EXPECT_NEAR(rows.front(), 80.0f, 1e-3f);
        EXPECT_NEAR(rows.back(), 8000.0f, 0.05f);
        for (std::int32_t r = 0; r < c.height; ++r)
            EXPECT_NEAR(d.rowFactors()[r], std::sqrt(rows[static_cast<std::size_t>(r)]), 1e-3f);

        std::vector<std::int32_t> counts(static_cast<std::size_t>(c.height), 0);
        for (std::int32_t i = 0; i < d.halfSize(); ++i) {
            // Bin i lies at i times the bin width, which is half the rate divided by the half
            // size. At 44100 Hz bin 100 is at 100 * 22050 / 512, about 4307 Hz.
            const float frequency = static_cast<float>(i) * c.rate * 0.5f / static_cast<float>(d.halfSize());
            // This has to end the test when it fails, because the next line uses the row as an
            // index into counts; being equal to the nearest row proves it in range.
            ASSERT_EQ(d.binRows()[i], nearestRow(rows, frequency)) << "bin " << i;
            ++counts[static_cast<std::size_t>(d.binRows()[i])];
        }
        for (std::int32_t r = 0; r < c.height; ++r) {
            SCOPED_TRACE(r);
            const std::int32_t count = counts[static_cast<std::size_t>(r)];
            // A weight averages the bins of its row: 4 bins give 0.25. Only the last row is
            // capped, so 326 bins there weigh 1/50 each and not 1/326, in keeping with the 50 that
            // are used.
            if (count > 0) {
                const float expected =
                    r == c.height - 1 && count > 50 ? 1.0f / 50.0f : 1.0f / static_cast<float>(count);
                EXPECT_FLOAT_EQ(d.rowWeights()[r], expected);
                continue;
            }
            EXPECT_EQ(d.rowWeights()[r], 1.0f) << "a row without bins weighs 1";
            // The two ends of a gap are not part of it: a gap from 3 to 6 covers rows 4 and 5.
            bool inGap = false;
            for (const auto& [r0, r1] : d.gaps())
                inGap = inGap || (r0 < r && r < r1);
            EXPECT_TRUE(inGap) << "a row no bin reaches lies inside a recorded gap";
        }
        const std::int32_t top = counts.back();
        EXPECT_EQ(d.topRowExcess(), top > 50 ? top - 50 : 0);
    }
}

TEST(RealtimeAudioDisplayControl, feedsTheTopRowOnlyFromItsFiftyLowestBinsAt44100) {
    Display display(64, 48, 44100.0f);
    display.configure(44100.0f);
    const RealtimeAudioDisplayControl& d = *display.control;
    // At 44100 Hz the bins from 186 up lie above 8000 Hz and so are nearest to the top row. That
    // makes at least 512 - 186 = 326 bins, and an excess of 276 or more.
    ASSERT_GT(d.topRowExcess(), 200) << "far more than 50 bins fall into the top row";
    // A spectrum that is loud only in the bins past the used ones leaves the top row silent.
    std::vector<float> spectrum(static_cast<std::size_t>(d.halfSize()), 0.0f);
    // The excess sits at the end of the spectrum: an excess of 276 makes bins 236 to 511 loud,
    // while the 50 top-row bins below them stay at zero.
    for (std::int32_t i = d.halfSize() - d.topRowExcess(); i < d.halfSize(); ++i)
        spectrum[static_cast<std::size_t>(i)] = 1e6f;
    // Filled with -1 so that an entry left unwritten could not pass for silence.
    std::vector<float> column(48, -1.0f);
    display.control->spectrumToColumn(spectrum.data(), column.data(), false, -20.0f, 20.0f);
    EXPECT_EQ(column[0], 0.0f) << "the excess bins are ignored";
    // The bin just below the excess, 235 in that example, still counts. Even at a weight of 1/50
    // it is loud enough to be limited to exactly 1.
    spectrum[static_cast<std::size_t>(d.halfSize() - d.topRowExcess() - 1)] = 1e6f;
    display.control->spectrumToColumn(spectrum.data(), column.data(), false, -20.0f, 20.0f);
    EXPECT_EQ(column[0], 1.0f) << "the highest bin used feeds the top row (drawn first)";
}

TEST(RealtimeAudioDisplayControl, buildsTheSameMappingWhenConfiguredTwice) {
    Display display(64, 60, 48000.0f);
    display.configure(48000.0f);
    const RealtimeAudioDisplayControl& d = *display.control;
    // Copies, because the accessors return pointers into the control's own arrays, and comparing
    // those with themselves after the second configuration would prove nothing. The gaps are
    // copied too, as plain auto drops a reference.
    const std::vector<std::int32_t> rows(d.binRows(), d.binRows() + d.halfSize());
    const std::vector<float> weights(d.rowWeights(), d.rowWeights() + 60);
    const auto gaps = d.gaps();
    const std::int32_t excess = d.topRowExcess();
    display.configure(48000.0f);
    EXPECT_EQ(std::vector<std::int32_t>(d.binRows(), d.binRows() + d.halfSize()), rows);
    EXPECT_EQ(std::vector<float>(d.rowWeights(), d.rowWeights() + 60), weights);
    EXPECT_EQ(d.gaps(), gaps);
    EXPECT_EQ(d.topRowExcess(), excess);
}

TEST(RealtimeAudioDisplayControl, keepsItsImagesApartModulo4KiBWhenConfiguredAgain) {
    // The display's size, configured again: once its first images are freed, the heap gives the next ones
    // in a row.
    Display display(320, 128, 44100.0f);
    for (const float rate : {44100.0f, 96000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        display.configure(rate);
        const RealtimeAudioDisplayControl& d = *display.control;
        const float* images[] = {d.liveImage(), d.shownImage(), d.decayImage(), d.combinedImage()};
        for (const float* image : images) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image) % 64, 0u)
                << "each image starts on a cache line";
        }
        // A step's loads from one image just behind its stores into another modulo 4 KiB wait on them.
        for (const float* first : images)
            for (const float* second : images) {
                if (first == second) continue;
                const auto from = reinterpret_cast<std::uintptr_t>(second);
                // The distance from the second image forward to the first, modulo 4096. The
                // unsigned subtraction may wrap without changing the result: offsets of 100 and
                // 4000 give 196, which fails. Each pair is met in both directions, so two offsets
                // must differ by 448 to 3648 bytes, and 448 is seven cache lines.
                const std::uintptr_t ahead = (reinterpret_cast<std::uintptr_t>(first) - from) % 4096u;
                EXPECT_GE(ahead, 448u) << "an image lies just ahead of another";
            }
    }
}

// Each case spoils one setting and leaves the others usable, so that a refusal can be put down to
// that one.
struct RefusalCase {
    std::int32_t height;
    float lowest;
    bool analysers;
    float rate;
    const char* catches;
};
constexpr RefusalCase kRefusals[] = {
    {1, 80.0f, true, 44100.0f, "a height of 1 would divide the row frequencies by zero"},
    {48, 0.0f, true, 44100.0f, "a lowest frequency of 0 has no logarithm"},
    {48, -20.0f, true, 44100.0f, "nor has a negative one"},
    {48, 80.0f, false, 44100.0f, "without its analysers there is nothing to show"},
    {48, 80.0f, true, 0.0f, "a sample rate of 0 makes no bins"},
};

TEST(RealtimeAudioDisplayControl, buildsNoMappingAndRendersNothingForSettingsThatDivideByZero) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.catches);
        Display display(64, c.height, 44100.0f);
        // Set ahead of the configuration, which must find the bad range and refuse it.
        display.control->setFrequencyRange(c.lowest, 8000.0f);
        if (c.analysers)
            display.configure(c.rate);
        else
            display.control->configure(nullptr, nullptr, c.rate);
        EXPECT_FALSE(display.control->isConfigured());
        EXPECT_EQ(display.control->rowWeights(), nullptr);
        // Called in spite of the refusal: the step has to notice that there is no mapping and
        // return without counting a frame.
        display.control->renderStep();
        EXPECT_EQ(display.control->frameCount(), 0u);
    }
}

// A step that may not render leaves frameCount() alone, which is how the test tells the two apart.
// The count goes on from 1 to 2 across the stop and the new configuration; neither sets it back.
TEST(RealtimeAudioDisplayControl, rendersOnlyBetweenAConfigurationAndAStop) {
    Display display(64, 48, 44100.0f);
    display.control->renderStep();
    EXPECT_EQ(display.control->frameCount(), 0u) << "nothing before configure";
    display.configure(44100.0f);
    display.control->renderStep();
    EXPECT_EQ(display.control->frameCount(), 1u);
    // An opaque pixel with red 16, green 18 and blue 21; silence adds nothing to it.
    EXPECT_EQ(display.control->backPixel(5, 5), 0xFF101215u) << "silence shows the base colours";
    display.control->stop();
    EXPECT_EQ(display.control->liveImage(), nullptr) << "stop frees the images";
    display.control->renderStep();
    EXPECT_EQ(display.control->frameCount(), 1u) << "nothing between a stop and the next configure";
    display.configure(44100.0f);
    display.control->renderStep();
    EXPECT_EQ(display.control->frameCount(), 2u);
}

TEST(RealtimeAudioDisplayControl, showsABinOfExactlyZeroAsZeroInBothRanges) {
    Display display(64, 48, 44100.0f);
    display.configure(44100.0f);
    // 512 is the half size at 44100 Hz, so the array holds a value for each bin.
    const std::vector<float> silence(512, 0.0f);
    // The logarithm of zero is not finite, so the level has to be limited to the low end of the
    // range, which is shown as 0. The comparison is exact and would also fail on a NaN.
    for (const bool emphasis : {false, true}) {
        SCOPED_TRACE(emphasis);
        std::vector<float> column(48, -1.0f);
        display.control->spectrumToColumn(silence.data(), column.data(), emphasis, emphasis ? 15.0f : -20.0f,
                                          emphasis ? 50.0f : 20.0f);
        for (const float value : column)
            ASSERT_EQ(value, 0.0f);
    }
}

TEST(RealtimeAudioDisplayControl, showsAConstantLiveSpectrum10DbBelowItselfAfterItsFirstColumn) {
    Display display(64, 48, 44100.0f);
    display.configure(44100.0f);
    std::vector<float> spectrum(512);
    for (std::size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = 0.5f + 0.01f * static_cast<float>(i % 7);
    // A range wide enough that nothing is limited: shown values are the levels themselves, shifted.
    constexpr float kLow = -200.0f, kHigh = 200.0f;
    std::vector<float> plain(48), first(48), second(48);
    display.control->spectrumToColumn(spectrum.data(), plain.data(), false, kLow, kHigh);
    // With the flag set a column depends on the one before it, so the order of these two calls
    // matters. The first only gives the second something to follow; the second, fed the same
    // spectrum, is the one checked.
    display.control->spectrumToColumn(spectrum.data(), first.data(), true, kLow, kHigh);
    display.control->spectrumToColumn(spectrum.data(), second.data(), true, kLow, kHigh);
    for (std::size_t j = 0; j < plain.size(); ++j) {
        SCOPED_TRACE(j);
        // Multiplying by the range's width of 400 turns shown values back into decibels, and the
        // offset of the low end cancels out. A plain value of 0.5 becomes 200, so the second
        // column must give 190, which is shown as 0.475.
        EXPECT_NEAR(second[j] * (kHigh - kLow), plain[j] * (kHigh - kLow) - 10.0f, 1e-3f);
    }
}

// The cases run in order on one control, and the ties depend on the case before: three weights of
// 1 expect channel 0 because red was dominant, and three of 0.7 expect channel 2 because blue was.
struct WeightsCase {
    float w[3];
    std::int32_t dominant;
    const char* catches;
};
constexpr WeightsCase kWeights[] = {
    {{5.2f, 0.35f, 0.15f}, 0, "the product's weights: red"},
    {{1.0f, 1.0f, 1.0f}, 0, "three equal weights keep the channel before"},
    {{0.1f, 3.0f, 0.2f}, 1, "green"},
    {{2.0f, 2.0f, 1.0f}, 1, "two equal largest weights keep it too"},
    {{0.0f, 0.5f, 0.7f}, 2, "blue"},
    {{0.7f, 0.7f, 0.7f}, 2, "and equal ones again"},
};

TEST(RealtimeAudioDisplayControl, takesTheDominantChannelFromAStrictlyLargestWeight) {
    RealtimeAudioDisplayControl control;
    // Green is dominant before any weights are set, so the first case has to change the channel
    // and cannot pass by default.
    EXPECT_EQ(control.dominantChannel(), 1);
    for (const WeightsCase& c : kWeights) {
        SCOPED_TRACE(c.catches);
        control.setColourWeights(c.w[0], c.w[1], c.w[2]);
        EXPECT_EQ(control.dominantChannel(), c.dominant);
    }
}

TEST(RealtimeAudioDisplayControl, morphsToANewDecayImageFromFivePercentOfIt) {
    Display display(64, 48, 44100.0f);
    display.control->setBlurWidth(0.0f); // the morph alone
    EXPECT_FALSE(display.control->isBlurOn()) << "a blur width of 0 draws without blur";
    display.configure(44100.0f);
    display.control->renderStep();
    // Counted by the stride and not by the width, so that padding at the end of the rows is
    // compared too where there is any.
    const std::int32_t count = display.control->imageStride() * 48;
    for (std::int32_t i = 0; i < count; ++i)
        ASSERT_EQ(display.control->shownImage()[i], 0.0f) << "no response yet";

    // One second of response with a single 1 at its start. It is published after the first step,
    // so the morph begins from a shown image that is all zeros.
    std::vector<float> response(44100, 0.0f);
    response[0] = 1.0f; // flat spectra at 0 dB for the first columns
    display.impulse.publish(response);
    display.control->renderStep();
    EXPECT_EQ(display.control->morphFactor(), 0.05f);
    const float* decay = display.control->decayImage();
    const float* shown = display.control->shownImage();
    float brightest = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        // The shown image moves from the old one to the new one by the factor. With zeros before,
        // 0 * 0.95 + decay * 0.05 leaves only the second term.
        ASSERT_NEAR(shown[i], decay[i] * 0.05f, 1e-6f) << i;
        brightest = std::max(brightest, decay[i]);
    }
    EXPECT_GT(brightest, 0.5f) << "the impulse made a decay image";
    // The limit of 600 steps keeps a factor that never arrives from hanging the test. One further
    // step follows at a factor of exactly 1, after which the two images must be equal and not just
    // near.
    for (std::int32_t step = 0; step < 600 && display.control->morphFactor() < 1.0f; ++step)
        display.control->renderStep();
    EXPECT_EQ(display.control->morphFactor(), 1.0f) << "the factor comes within float resolution of 1";
    display.control->renderStep();
    for (std::int32_t i = 0; i < count; ++i)
        ASSERT_EQ(display.control->shownImage()[i], decay[i]);
}

TEST(RealtimeAudioDisplayControl, takesLiveSpectraInAsTheNewestColumnOnTheRight) {
    constexpr float kRate = 44100.0f;
    Display display(64, 48, kRate);
    display.configure(kRate);
    display.control->setLength(1.0f);
    // 44100 / 64 is 689.06, cut to 689 frames. Feeding exactly that many makes one spectrum, and
    // so one column.
    const std::int32_t hop = static_cast<std::int32_t>(kRate * 1.0f / 64.0f);
    EXPECT_EQ(display.realtime.hop(), hop) << "one spectrum per column over the length";
    std::int32_t phase = 0;
    feedTone(display.realtime, 1000.0f, kRate, hop, phase);
    // The spectrum may turn up only after feedTone() has returned, and a step taken too early
    // would find nothing to take in.
    ASSERT_TRUE(waitFor([&] { return display.control->spectraWaiting(); }));
    display.control->renderStep();
    EXPECT_FALSE(display.control->spectraWaiting()) << "the step took every waiting spectrum";

    const RealtimeAudioDisplayControl& d = *display.control;
    const float* live = d.liveImage();
    // Searches column 63, the newest of the 64, for its loudest row. The image is stored row by
    // row, so the stride leads from one row to the next.
    std::int32_t loudest = 0;
    for (std::int32_t j = 1; j < 48; ++j)
        if (live[j * d.imageStride() + 63] > live[loudest * d.imageStride() + 63]) loudest = j;
    // Row frequencies count from the bottom and image rows from the top, hence 47 - toneRow. 1000
    // Hz lies between bins 23 and 24, at about 990.5 and 1033.6 Hz, so a neighbouring row is
    // accepted too.
    const std::int32_t toneRow = nearestRow(d.rowFrequencies(), 1000.0f);
    EXPECT_NEAR(loudest, 47 - toneRow, 1) << "the tone's row, counted from the top";
    EXPECT_GT(live[loudest * d.imageStride() + 63], 0.0f);
    for (std::int32_t j = 0; j < 48; ++j)
        ASSERT_EQ(live[j * d.imageStride() + 62], 0.0f) << "the older columns are still empty";

    // Unlike stop(), deactivating keeps the images allocated, so the pointer taken above still
    // leads to the live image; only its contents are cleared.
    display.control->setActive(false);
    for (std::int32_t i = 0; i < d.imageStride() * 48; ++i)
        ASSERT_EQ(live[i], 0.0f) << "deactivating leaves a black live picture";
    feedTone(display.realtime, 1000.0f, kRate, hop, phase);
    EXPECT_EQ(display.realtime.accumulatedFrames(), 0) << "the paused analyser takes no audio";
}

/** Red plus green plus blue of a pixel, averaged over an area of the back picture. */
float brightness(RealtimeAudioDisplayControl& control, std::int32_t left, std::int32_t top,
                 std::int32_t right, std::int32_t bottom) {
    // The right and bottom edges are exclusive, and the area must not be empty, as the sum is
    // divided by its number of pixels. The base colours alone give 16 + 18 + 21 = 55; white would
    // give 765.
    float sum = 0.0f;
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x) {
            const std::uint32_t p = control.backPixel(x, y);
            sum += static_cast<float>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
        }
    return sum / static_cast<float>((right - left) * (bottom - top));
}

TEST(RealtimeAudioDisplayControl, drawsTheFadingDecayWithTheLiveToneInItsRow) {
    constexpr float kRate = 44100.0f;
    constexpr std::int32_t kW = 320, kH = 128;
    Display display(kW, kH, kRate);
    display.control->setBlurWidth(4.5f);
    display.configure(kRate);
    display.control->setLength(2.0f);
    // Two seconds of noise fading by 10 dB, as a long hall answers an impulse.
    std::vector<float> response(static_cast<std::size_t>(2.0f * kRate));
    // The seed is fixed so that each run draws the same noise and the thresholds below meet the
    // same picture.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // The exponent runs from 0 to -0.5, so the amplitude falls to about 0.316 of its start, which
    // is 10 dB; half way through it is down by 5 dB.
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = 0.004f * noise(random) *
                      std::pow(10.0f, -0.5f * static_cast<float>(i) / static_cast<float>(response.size()));
    display.impulse.publish(response);
    const std::int32_t hop = display.realtime.hop();
    std::int32_t phase = 0;
    // One hop, one wait and one step for each column, so that a single spectrum is taken in each
    // time. The tone then fills columns 280 to 319 and no others.
    for (std::int32_t column = 0; column < 40; ++column) {
        feedTone(display.realtime, 1000.0f, kRate, hop, phase);
        ASSERT_TRUE(waitFor([&] { return display.control->spectraWaiting(); }));
        display.control->renderStep();
    }
    // Brings the decay image in fully before the picture is judged. No audio is fed meanwhile, so
    // these steps add no live columns.
    for (std::int32_t step = 0; step < 400 && display.control->morphFactor() < 1.0f; ++step)
        display.control->renderStep();

    platform::x11::Image capture;
    capture.width = kW;
    capture.height = kH;
    for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x)
            capture.pixels.push_back(display.control->backPixel(x, y));
    const std::string saved = platform::x11::testing::saveCapture(capture, "kv70-analysis-display");
    EXPECT_FALSE(saved.empty());

    // Looked at: the decay glows orange on the left and darkens towards the right, brighter in its upper
    // (higher) rows; the tone is a brighter band over the newest 40 columns at the right, centred at the
    // height of 1 kHz and spread by the unwindowed spectrum and the blur, with nothing of it further left.
    const float early = brightness(*display.control, 0, 0, 40, kH);
    const float late = brightness(*display.control, 200, 0, 240, kH);
    EXPECT_GT(early, late + 30.0f) << "the decay fades from left to right";
    const std::int32_t toneY = kH - 1 - nearestRow(display.control->rowFrequencies(), 1000.0f);
    // The rise of a row's brightness from the columns before the tone to the newest ones.
    auto rise = [&](std::int32_t y) {
        // Averages rows y - 1 to y + 1 over columns 290 to 309 and takes away the same rows in
        // columns 240 to 259, from before the tone. y has to lie between 1 and kH - 2, or the
        // areas would leave the picture.
        return brightness(*display.control, kW - 30, y - 1, kW - 10, y + 2) -
               brightness(*display.control, kW - 80, y - 1, kW - 60, y + 2);
    };
    std::int32_t brightest = 2;
    for (std::int32_t y = 2; y < kH - 2; ++y)
        if (rise(y) > rise(brightest)) brightest = y;
    EXPECT_NEAR(brightest, toneY, 6) << "the live tone lights its own row most in the newest columns";
    EXPECT_GT(rise(toneY), 2.0f * rise(toneY - 50)) << "its leakage fades towards the top";
    EXPECT_GT(rise(toneY), 2.0f * rise(kH - 6)) << "and towards the bottom";
    const std::uint32_t corner = display.control->backPixel(kW - 1, kH - 1);
    EXPECT_GE((corner >> 16) & 0xFF, 16u) << "never below the base colours";
}

TEST(RealtimeAudioDisplayControl, drawsTheSameFramesThroughTheScalarReferences) {
    constexpr float kRate = 44100.0f;
    constexpr std::int32_t kW = 160, kH = 64;
    // The two displays differ only in their arithmetic: the first keeps the kernels it starts
    // with, the second is given the scalar ones before it is configured.
    Display four(kW, kH, kRate), plain(kW, kH, kRate);
    plain.control->setKernels(Qaln::GUI::scalar::kernels);
    EXPECT_STREQ(four.control->kernels().name, "sse");
    EXPECT_STREQ(plain.control->kernels().name, "scalar");
    std::vector<float> response(static_cast<std::size_t>(kRate));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // The integer division makes the noise fall in steps: samples 0 to 1999 are divided by 1, the
    // next 2000 by 2, and the last ones by 23.
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = 0.004f * noise(random) / static_cast<float>(1 + i / 2000);
    // Each display has a phase of its own, so that both are fed the same tone from the same start.
    std::int32_t phases[2] = {0, 0};
    Display* displays[2] = {&four, &plain};
    for (int d = 0; d < 2; ++d) {
        displays[d]->control->setBlurWidth(4.5f);
        displays[d]->configure(kRate);
        displays[d]->control->setLength(1.0f);
        displays[d]->impulse.publish(response);
    }
    // Both take the same spectra in, frame by frame, while the decay image morphs in.
    for (std::int32_t frame = 0; frame < 24; ++frame) {
        // Each display is fed, waited for and rendered once in a frame. If one took in two spectra
        // where the other took one, their columns would no longer line up.
        for (int d = 0; d < 2; ++d) {
            feedTone(displays[d]->realtime, 2000.0f, kRate, displays[d]->realtime.hop(), phases[d]);
            ASSERT_TRUE(waitFor([&] { return displays[d]->control->spectraWaiting(); }));
            displays[d]->control->renderStep();
        }
        std::int32_t worst = 0;
        for (std::int32_t y = 0; y < kH; ++y)
            for (std::int32_t x = 0; x < kW; ++x) {
                const std::uint32_t a = four.control->backPixel(x, y), b = plain.control->backPixel(x, y);
                // Compares the four bytes of a pixel one by one, alpha included. They are made
                // signed first because an unsigned difference would wrap: 16 against 17 has to
                // count as 1.
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(static_cast<std::int32_t>((a >> shift) & 0xFF) -
                                                     static_cast<std::int32_t>((b >> shift) & 0xFF)));
            }
        ASSERT_LE(worst, 1) << "frame " << frame << ": only a value on a rounding edge may differ";
    }
    EXPECT_GT(brightness(*four.control, 0, 0, kW, kH), 16 + 18 + 21) << "more than the base colours were drawn";
}

TEST(RealtimeAudioDisplayControl, isTheKindTheFrameworkRegistersAllocatedOn16Bytes) {
    // Has to come first: createControl() finds the kind by its name, and without the registration
    // the cast below would yield null.
    ASSERT_TRUE(Qaln::Init_Qaln(u"KV 70", u"KV 70", u"191"));
    std::vector<std::unique_ptr<Vesk::Control>> made;
    // The eight controls are kept alive together so that their addresses differ; a single one
    // might lie on a multiple of 16 by chance.
    for (std::int32_t i = 0; i < 8; ++i) {
        made.emplace_back(Vesk::createControl("RealtimeAudioDisplayControl"));
        ASSERT_NE(dynamic_cast<RealtimeAudioDisplayControl*>(made.back().get()), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.back().get()) % 16, 0u);
    }
    // The controls are destroyed while the framework is still up and their kind still registered.
    // Clearing the kinds at the end leaves none behind for other tests in the same process.
    made.clear();
    Qaln::Exit_Qaln();
    Vesk::clearControlKinds();
}

TEST(RealtimeAudioDisplayControl, configuresAndTakesSettingsWhileItsWorkerRendersAndTheAudioFeeds) {
    constexpr float kRate = 44100.0f;
    Display display(64, 48, kRate);
    display.control->setBlurWidth(4.5f);
    display.configure(kRate);
    display.control->setLength(1.0f);
    std::atomic<bool> feeding{true};
    // The thread holds references to locals of the test, and a std::thread destroyed while
    // joinable ends the process. Nothing between here and the join may therefore leave the test
    // early, which rules out ASSERT macros in the loop.
    std::thread audio([&] {
        std::int32_t phase = 0;
        while (feeding.load()) {
            // 256 frames last about 5.8 ms at 44100 Hz but follow each other after pauses of about
            // half a millisecond, so the audio comes in faster than real time.
            feedTone(display.realtime, 440.0f, kRate, 256, phase);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    Zh::Rwo::Picture canvas;
    canvas.resize(64, 48, true);
    for (std::int32_t round = 0; round < 60; ++round) {
        // Each paint wakes the worker; what follows meets a step in progress.
        display.control->drawRegion(canvas, Zh::Zbl::Region(display.control->getRect()));
        // The 60 rounds make each of the five changes twelve times.
        switch (round % 5) {
        case 0:
            // Rounds 0, 10, 20 and so on use 44100 Hz, and rounds 5, 15, 25 use 48000 Hz, so from
            // round 5 on each configuration changes the rate. The half size is 512 for both.
            display.configure(round % 10 == 0 ? kRate : 48000.0f);
            break;
        case 1:
            // Goes through the lengths 2, 3, 4 and 1 in turn, in rounds 1, 6, 11 and 16, and then
            // over again.
            display.control->setLength(static_cast<float>(1 + round % 4));
            break;
        case 2:
            // Round 2 activates, round 7 deactivates, and so on. The last such round is 57, which
            // is odd, so the loop ends with the display inactive, and the frame awaited below has
            // to come in that state.
            display.control->setActive(round % 2 == 0);
            break;
        case 3:
            display.control->setLevels(-20.0f, 20.0f, 15.0f, 50.0f);
            break;
        default:
            display.impulse.publish(std::vector<float>(2000, 0.01f));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    feeding.store(false);
    audio.join();
    // Read before the paint that wakes the worker. Read after it, the count might already include
    // the new frame, and the wait for a higher one would run out.
    const std::uint32_t before = display.control->frameCount();
    display.control->drawRegion(canvas, Zh::Zbl::Region(display.control->getRect()));
    EXPECT_TRUE(waitFor([&] { return display.control->frameCount() > before; }))
        << "the worker still renders";
    display.control->stop();
    // The form deletes the control with its worker possibly woken by the last paint.
    display.control->drawRegion(canvas, Zh::Zbl::Region(display.control->getRect()));
}

} // namespace display_control_test
