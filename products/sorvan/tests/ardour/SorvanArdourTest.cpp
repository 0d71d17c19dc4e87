// Ardour 7 scans the build tree's SorvanMaximizer.so and plays a driven tone through it in a headless
// session.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

// Checks the built library inside a real host: Ardour's scanner must describe it correctly, and a
// headless session must render a tone through it at the right level. The fixture installs a copy
// of the library and scans it before a session may use it. A render then comes back as interleaved
// samples, of which the second test measures the peak and the evenness of the level over the last
// half second. Library and script folder are given by the build as macros.
constexpr const char* kPluginPath = SORVAN_PLUGIN_PATH;
constexpr const char* kScriptFolder = SORVAN_ARDOUR_SCRIPTS;
// "RWDN" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1381450830";
constexpr int kSampleRate = 48000;
// Only the last half second is measured, so the first one and a half leave the plug-in time to
// settle.
constexpr double kRenderSeconds = 2.0;
// 10 ms windows at 48 kHz: ten periods of the tone each.
constexpr long kWindow = kSampleRate / 100;

class SorvanHost : public ArdourHost {
protected:
    SorvanHost() : ArdourHost("sorvan-ardour", kVst2Scanner) {}

    void SetUp() override {
        ArdourHost::SetUp();
        // The base class may have skipped or failed the test, and a return from its SetUp does not
        // stop this one. Without the check the copy below would go on as if its folders were
        // ready.
        if (IsSkipped() || HasFatalFailure()) return;
        // The tone of this test: -6 dBFS, so that the drive takes it past full scale.
        fs::copy_file(fs::path(kScriptFolder) / "SorvanTestTone.lua",
                      root / "config" / "ardour7" / "scripts" / "SorvanTestTone.lua");
    }

    // Takes both settings as texts in the host's 0..1 range, not in dB: "1.0" for Maximize is 20
    // dB and "0.5" for Ceiling is -10 dB. The result is empty when the scanner wrote no entry, in
    // which case no session is started.
    std::optional<Wav> render(const std::string& maximize, const std::string& ceiling) {
        const fs::path copy = install(kPluginPath, vst2Folder());
        if (scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) return std::nullopt;
        return exportSession(fs::path(kScriptFolder) / "SorvanTone.lua",
                             {root.string(), std::to_string(kRenderSeconds), kUniqueId, maximize, ceiling},
                             root / "tone.wav", root / "tone-session");
    }
};

// Samples are interleaved: in a stereo file, frame 3 of channel 1 is sample 7. The index is not
// checked, so the caller keeps frame and channel in range.
double at(const Wav& wav, long frame, int channel) {
    return wav.samples[static_cast<std::size_t>(frame * wav.channels + channel)];
}

// Covers frames from up to but not including to, and counts both signs. An empty range gives 0,
// whose logarithm is minus infinity.
double peakOf(const Wav& wav, int channel, long from, long to) {
    double peak = 0.0;
    for (long n = from; n < to; ++n)
        peak = std::max(peak, std::fabs(at(wav, n, channel)));
    return peak;
}

TEST_F(SorvanHost, scannerListsTheMaximiser) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Mirevo, Inc.");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}

TEST_F(SorvanHost, bringsADrivenToneToTheCeilingAsACleanSine) {
    const std::optional<Wav> wav = render("1.0", "0.5");
    ASSERT_TRUE(wav) << scanLog << renderLog;
    ASSERT_EQ(wav->channels, 2);
    const long frames = static_cast<long>(wav->samples.size()) / wav->channels;
    // The last 24000 frames, which make 50 windows of 480.
    const long from = frames - kSampleRate / 2;
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        // +20 dB of drive on -6 dBFS, held at full scale, then the -10 dB ceiling.
        EXPECT_NEAR(20.0 * std::log10(peakOf(*wav, channel, from, frames)), -10.0, 0.2) << renderLog;
        double previous = 0.0;
        // Compares neighbouring windows only; the height of the level rests on the peak check
        // above. A window holds whole periods of the tone, so its mean square does not depend on
        // the phase at which it starts, and a step of more than 0.2 dB means that the gain is
        // moving.
        for (long window = from; window + kWindow <= frames; window += kWindow) {
            double sum = 0.0;
            for (long n = window; n < window + kWindow; ++n)
                sum += at(*wav, n, channel) * at(*wav, n, channel);
            const double levelDb = 10.0 * std::log10(sum / kWindow);
            // The first window has no predecessor, and previous still holds its starting value of
            // 0.
            if (window > from) {
                EXPECT_NEAR(levelDb, previous, 0.2) << "at frame " << window;
            }
            previous = levelDb;
        }
    }
}

} // namespace
