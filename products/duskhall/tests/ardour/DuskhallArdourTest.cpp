// Ardour 7 scans the build tree's Duskhall.so and plays its test tone through it in a headless session.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

constexpr const char* kPluginPath = DUSKHALL_PLUGIN_PATH;
constexpr const char* kScriptFolder = DUSKHALL_ARDOUR_SCRIPTS;
// "QzVe" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1366972005";
constexpr int kSampleRate = 48000;
constexpr double kRenderSeconds = 2.0;
constexpr double kToneHz = 1000.0;
constexpr double kTonePeak = 0.1;

class DuskhallHost : public ArdourHost {
protected:
    DuskhallHost() : ArdourHost("duskhall-ardour", kVst2Scanner) {}

    std::optional<Wav> render(const std::string& wet, const std::string& dry) {
        const fs::path copy = install(kPluginPath, vst2Folder());
        if (scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) return std::nullopt;
        return exportSession(fs::path(kScriptFolder) / "DuskhallTone.lua",
                             {root.string(), std::to_string(kRenderSeconds), kUniqueId, wet, dry},
                             root / "tone.wav", root / "tone-session");
    }
};

double at(const Wav& wav, long frame, int channel) {
    return wav.samples[static_cast<std::size_t>(frame * wav.channels + channel)];
}

/** The 1 kHz part of a channel over [from, from + frames): its cosine and sine amplitudes. */
std::pair<double, double> toneOf(const Wav& wav, int channel, long from, long frames) {
    double re = 0.0, im = 0.0;
    for (long n = 0; n < frames; ++n) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(from + n) / kSampleRate;
        re += at(wav, from + n, channel) * std::cos(phase);
        im += at(wav, from + n, channel) * std::sin(phase);
    }
    return {2.0 * re / static_cast<double>(frames), 2.0 * im / static_cast<double>(frames)};
}

TEST_F(DuskhallHost, scannerListsTheCrowd) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Fendral");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}

TEST_F(DuskhallHost, passesTheToneAsItIsWithWetZeroAndDryAHalf) {
    const std::optional<Wav> wav = render("0", "0.5");
    ASSERT_TRUE(wav) << scanLog << renderLog;
    ASSERT_EQ(wav->channels, 2);
    const long frames = static_cast<long>(wav->samples.size()) / wav->channels;
    const long from = kSampleRate / 2; // the program's fade-in is over
    const double step = 1.0 / std::pow(2.0, wav->bits - 1);
    for (int channel = 0; channel < 2; ++channel) {
        // The tone as it went in: its phase is the session's, read from the output.
        const auto [c, s] = toneOf(*wav, channel, from, kSampleRate);
        EXPECT_NEAR(std::hypot(c, s), kTonePeak, 1e-4) << renderLog;
        double worst = 0.0;
        for (long n = from; n < frames; ++n) {
            const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(n) / kSampleRate;
            worst = std::max(worst,
                             std::fabs(at(*wav, n, channel) - (c * std::cos(phase) + s * std::sin(phase))));
        }
        // The export quantises with dither: up to two steps either way.
        EXPECT_LE(worst, 3.0 * step) << "channel " << channel << "\n" << renderLog;
    }
}

TEST_F(DuskhallHost, spreadsAndShiftsTheToneWithTheFirstFactoryProgram) {
    const std::optional<Wav> wav = render("keep", "keep");
    ASSERT_TRUE(wav) << scanLog << renderLog;
    ASSERT_EQ(wav->channels, 2);
    const long from = kSampleRate; // the members' delays have filled
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (long n = from; n < from + kSampleRate; ++n) {
        ab += at(*wav, n, 0) * at(*wav, n, 1);
        aa += at(*wav, n, 0) * at(*wav, n, 0);
        bb += at(*wav, n, 1) * at(*wav, n, 1);
    }
    ASSERT_GT(aa * bb, 0.0) << renderLog;
    EXPECT_LT(ab / std::sqrt(aa * bb), 0.9) << renderLog;
    for (int channel = 0; channel < 2; ++channel) {
        // One second: each hertz its own bin; the bins within 5 Hz of the tone are its near part.
        double total = 0.0;
        for (long n = from; n < from + kSampleRate; ++n)
            total += at(*wav, n, channel) * at(*wav, n, channel);
        double near = 0.0;
        for (int hz = -5; hz <= 5; ++hz) {
            double re = 0.0, im = 0.0;
            for (long n = 0; n < kSampleRate; ++n) {
                const double phase =
                    2.0 * std::numbers::pi * (kToneHz + hz) * static_cast<double>(n) / kSampleRate;
                re += at(*wav, from + n, channel) * std::cos(phase);
                im += at(*wav, from + n, channel) * std::sin(phase);
            }
            near += 2.0 * (re * re + im * im) / kSampleRate;
        }
        EXPECT_GE(1.0 - near / total, 0.2) << "channel " << channel << "\n" << renderLog;
    }
}

} // namespace
