// Ardour 7 scans the build tree's GullmothReverb.so and plays a tone burst through it in a headless session.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

// The build passes in both paths, so the test runs on the plug-in just built and not on an
// installed one.
constexpr const char* kPluginPath = GULLMOTH_PLUGIN_PATH;
constexpr const char* kScriptFolder = GULLMOTH_ARDOUR_SCRIPTS;
// "TQmb" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1414622562";
// Turns seconds into frames below; the exported file must have this rate or the test stops.
constexpr int kSampleRate = 48000;
constexpr double kBurstSeconds = 0.02;
constexpr double kBurstAt = 1.0; // the delay has settled by then
// Leaves room after the burst at 1.0 s for the first echoes, near 1.1 s on the left and 1.103 s on
// the right.
constexpr double kRenderSeconds = 1.3;
constexpr double kDelayMs = 100.0;

// The fixture for both tests; it names the session's folder and selects the VST 2 scanner.
class GullmothHost : public ArdourHost {
protected:
    GullmothHost() : ArdourHost("gullmoth-ardour", kVst2Scanner) {}
};

/** The first frame from `from` on where the channel's size passes the threshold; -1 none. */
long onset(const Wav& wav, int channel, long from, long to, double threshold) {
    // Samples are interleaved, so a channel's sample lies at frame * channels + channel. The end
    // is exclusive and must not exceed the file's frames, since nothing here checks it.
    for (long frame = from; frame < to; ++frame)
        if (std::fabs(wav.samples[static_cast<std::size_t>(frame * wav.channels + channel)]) > threshold)
            return frame;
    return -1;
}

// The largest magnitude of one channel in the frames from `from` up to but not including `to`; 0
// for an empty range.
double peak(const Wav& wav, int channel, long from, long to) {
    double most = 0;
    for (long frame = from; frame < to; ++frame)
        most = std::max(most, std::fabs(wav.samples[static_cast<std::size_t>(frame * wav.channels + channel)]));
    return most;
}

TEST_F(GullmothHost, scannerListsTheEchoWithItsEditor) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    // The cache holds the id as decimal text, so it is compared as a string.
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Gullmoth Reverb");
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Ondrel, Inc.");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "has_editor"), "1");
}

// Measures the time between the onset of the dry burst and that of its echo in each channel of the
// exported file. The plug-in is scanned first, and the Lua script is then given the same unique
// id.
TEST_F(GullmothHost, echoesABurstAHundredMillisecondsLaterAndThreeMoreOnTheRight) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    ASSERT_FALSE(scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) << scanLog;
    // The order matters, as the script receives plain strings. 100 ms becomes the normalised Delay
    // (100 - 4) / 146, about 0.658.
    const std::vector<std::string> arguments = {
        root.string(), std::to_string(kRenderSeconds), std::to_string(kBurstSeconds), std::to_string(kBurstAt),
        kUniqueId, std::to_string((kDelayMs - 4.0) / 146.0), "0", "1"};
    const std::optional<Wav> wav = exportSession(fs::path(kScriptFolder) / "GullmothEcho.lua", arguments,
                                                 root / "echo.wav", root / "echo-session");
    ASSERT_TRUE(wav) << renderLog;
    ASSERT_EQ(wav->channels, 2);
    ASSERT_EQ(wav->sampleRate, kSampleRate);
    const auto frames = static_cast<long>(wav->samples.size() / 2);
    // The burst is sought from 0.99 s to 1.05 s and the echo from there to the end. The border
    // lies 30 ms after the burst ends and 50 ms before the echo is due, so neither is taken for
    // the other.
    const long burstFrom = static_cast<long>((kBurstAt - 0.01) * kSampleRate);
    const long echoFrom = static_cast<long>((kBurstAt + kBurstSeconds + 0.03) * kSampleRate);
    double left = 0;
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const double burstPeak = peak(*wav, channel, burstFrom, echoFrom);
        const double echoPeak = peak(*wav, channel, echoFrom, frames);
        ASSERT_GT(burstPeak, 0.01) << renderLog;
        ASSERT_GT(echoPeak, 0.01) << "an echo at all\n" << renderLog;
        // Each threshold is a tenth of that sound's own peak, so an echo quieter than the burst is
        // still timed at the same point of its rise.
        const long burst = onset(*wav, channel, burstFrom, echoFrom, 0.1 * burstPeak);
        const long echo = onset(*wav, channel, echoFrom, frames, 0.1 * echoPeak);
        ASSERT_GE(burst, 0);
        ASSERT_GE(echo, 0);
        const double ms = 1000.0 * static_cast<double>(echo - burst) / kSampleRate;
        std::printf("%s echo at %.2f ms\n", channel == 0 ? "left" : "right", ms);
        if (channel == 0) {
            EXPECT_NEAR(ms, kDelayMs, 1.0);
            // Kept for the next pass: the right channel is judged by its distance from the left
            // one, so the left must come first.
            left = ms;
        } else {
            EXPECT_NEAR(ms - left, 3.0, 0.5);
        }
    }
}

} // namespace
