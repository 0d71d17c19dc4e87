// Ardour 7 scans the build tree's Tessa-4.so and plays its 1 kHz test tone through band 3 set by the host.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

constexpr const char* kPluginPath = TESSA4_PLUGIN_PATH;
constexpr const char* kScriptFolder = TESSA4_ARDOUR_SCRIPTS;
// "t132" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1949381426";
constexpr int kSampleRate = 48000;
constexpr double kRenderSeconds = 1.0;
constexpr double kToneDb = -23.0103; // the test tone: a 1 kHz sine of peak 0.1

class TessaHost : public ArdourHost {
protected:
    TessaHost() : ArdourHost("tessa4-ardour", kVst2Scanner) {}
};

TEST_F(TessaHost, scansTheEqualiserAndLiftsTheToneTwelveDecibelsWithBandThree) {
    const fs::path copy = install(kPluginPath, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Tessa-4");
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Vostrand Audio");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "has_editor"), "1");

    // Freq3 = 150 x 40^v: 1000 Hz; Gain3 = -20 + 40 v: +12 dB.
    const double frequency = std::log(1000.0 / 150.0) / std::log(40.0);
    const std::vector<std::string> arguments = {root.string(), std::to_string(kRenderSeconds), kUniqueId,
                                                std::to_string(frequency), "0.8"};
    const std::optional<Wav> wav = exportSession(fs::path(kScriptFolder) / "TessaTone.lua", arguments,
                                                 root / "tone.wav", root / "tone-session");
    ASSERT_TRUE(wav) << renderLog;
    ASSERT_EQ(wav->channels, 2);
    ASSERT_EQ(wav->sampleRate, kSampleRate);
    for (int channel = 0; channel < 2; ++channel) {
        // The glide lasts 48000 / 63 x 10 samples (0.16 s): measured well after it.
        const double db = platform::testing::rmsDb(*wav, channel, 0.5, 0.95);
        EXPECT_NEAR(db - kToneDb, 12.0, 0.2) << (channel == 0 ? "left" : "right") << "\n" << renderLog;
    }
}

} // namespace
