// Ardour 7 scans the build tree's PelmV90SeriesEQ.so and plays its test tone through it in a headless
// session.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

// This path and the script folder are macros that the build must define as string literals.
constexpr const char* kPluginPath = PELM_EQ_PLUGIN_PATH;
constexpr const char* kScriptFolder = PELM_EQ_ARDOUR_SCRIPTS;
// "V90 " packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1446588448";
constexpr int kSampleRate = 48000;
// 72000 frames at 48 kHz: toneDb measures the last 48000 and leaves the first half second for
// settling.
constexpr double kRenderSeconds = 1.5;
constexpr double kToneHz = 1000.0;
constexpr double kToneDb = -20.0;

class PelmHost : public ArdourHost {
protected:
    PelmHost() : ArdourHost("pelm-ardour", kVst2Scanner) {}

    /** band and bypass in the host's range, 0 to 1. */
    std::optional<Wav> render(double band, double bypass) {
        const fs::path copy = install(kPluginPath, vst2Folder());
        // The script gets the plug-in's id and no path to it, so the scan comes first. With no
        // cache entry there is nothing to render, and expectToneAt fails with the logs.
        if (scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) return std::nullopt;
        return exportSession(fs::path(kScriptFolder) / "PelmTone.lua",
                             {root.string(), std::to_string(kRenderSeconds), kUniqueId, std::to_string(band),
                              std::to_string(bypass)},
                             root / "tone.wav", root / "tone-session");
    }
};

/** The 1 kHz level in dBFS of each channel over the last second: a whole number of periods. */
double toneDb(const Wav& wav, int channel) {
    const long frames = static_cast<long>(wav.samples.size()) / wav.channels;
    // Needs at least one second of sound; a render of 1.5 seconds starts at frame 24000.
    const long from = frames - kSampleRate;
    double re = 0.0, im = 0.0;
    for (long n = from; n < frames; ++n) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(n) / kSampleRate;
        const double s = wav.samples[static_cast<std::size_t>(n * wav.channels + channel)];
        re += s * std::cos(phase);
        im += s * std::sin(phase);
    }
    // A sine of amplitude A sums to A * N / 2, hence the factor 2 / N: 0.1 gives -20 dB. The hypot
    // drops the phase, so a delay in the plug-in does not alter the level.
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / kSampleRate);
}

TEST_F(PelmHost, scannerListsTheEqualiser) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Pelmworks");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}

void expectToneAt(const std::optional<Wav>& wav, double expectedDb, const std::string& log) {
    // Must hold before the wav is read below. A failed assertion leaves only this helper, which is
    // its callers' last step.
    ASSERT_TRUE(wav) << log;
    ASSERT_EQ(wav->channels, 2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(toneDb(*wav, channel), expectedDb, 0.1) << "channel " << channel << "\n" << log;
}

TEST_F(PelmHost, liftsTheToneByTwelveDecibelsWithItsBandAtTheTop) {
    // The band at 1.0 should bring the tone from -20 to -8 dBFS, still below full scale.
    const std::optional<Wav> wav = render(1.0, 0.0);
    expectToneAt(wav, kToneDb + 12.0, scanLog + renderLog);
}

TEST_F(PelmHost, passesTheToneUnchangedWhenBypassed) {
    // The band stays at the top, so a bypass without effect would show as -8 dBFS instead of -20.
    const std::optional<Wav> wav = render(1.0, 1.0);
    expectToneAt(wav, kToneDb, scanLog + renderLog);
}

} // namespace
