// The toolkit's test product of the build tree in Ardour 7 without a display: the scanner lists it, and a
// headless session plays the test tone through its gain as it starts and at 0 dB.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::rmsDb;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

constexpr const char* kVst2File = KV70_TOOLKIT_TEST_PRODUCT;
constexpr const char* kScriptFolder = KV70_TOOLKIT_TEST_PRODUCT_SCRIPTS;
// 'KVTT' packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1263948884";
constexpr double kRenderSeconds = 1.0;
constexpr double kDefaultGain = 0.5012; // -6 dB
constexpr double kGainTolerance = 0.001;
constexpr int kFirstSignalExitCode = 128;

class TestProductSession : public ArdourHost {
protected:
    TestProductSession() : ArdourHost("kv70-toolkit-session", kVst2Scanner) {}
    // The libraries start and stop with no display to open.
    const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}};
};

TEST_F(TestProductSession, ScansAndPlaysTheToneThroughItsGainWithoutADisplay) {
    const fs::path copy = install(kVst2File, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i", noDisplay);
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");

    const std::string lastReport = "exported " + (root / "unity").string() + ".wav";
    for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
        std::error_code ignored;
        fs::remove_all(root / "gain-session", ignored);
        fs::remove(root / "default.wav", ignored);
        fs::remove(root / "unity.wav", ignored);
        renderLog += "--- attempt " + std::to_string(attempt) + "\n";
        const std::optional<HostRun> session =
            runScript(fs::path(kScriptFolder) / "TestProductGain.lua",
                      {root.string(), std::to_string(kRenderSeconds), kUniqueId}, noDisplay);
        if (!session) break;
        // Ardour 7 may crash while closing after good exports: only an earlier death counts.
        if (session->exitCode < kFirstSignalExitCode || session->output.find(lastReport) != std::string::npos)
            break;
    }
    const std::optional<Wav> gained = platform::testing::readWav(root / "default.wav");
    const std::optional<Wav> unity = platform::testing::readWav(root / "unity.wav");
    ASSERT_TRUE(gained && unity) << renderLog;
    ASSERT_EQ(gained->channels, 2) << renderLog;
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const double inputDb = rmsDb(*unity, channel, 0.25, kRenderSeconds);
        const double outputDb = rmsDb(*gained, channel, 0.25, kRenderSeconds);
        EXPECT_GT(inputDb, -40.0) << "the tone reached the plug-in\n" << renderLog;
        EXPECT_NEAR(std::pow(10.0, (outputDb - inputDb) / 20.0), kDefaultGain, kGainTolerance) << renderLog;
    }
}

} // namespace
