// Ardour 7 scans the build tree's Lum-Vale.so and plays a 1 kHz tone on the left input alone through it,
// "Source Angle" at -90 degrees set through the host.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

// "QJWZ" packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1363826522";

class LumValeHost : public ArdourHost {
protected:
    LumValeHost() : ArdourHost("lumvale-ardour", kVst2Scanner) {}
    void SetUp() override {
        ArdourHost::SetUp();
        // The headless session has no screen, and JUCE would take ":0" for a missing DISPLAY, where another
        // test's server may come and go.
        environment["DISPLAY"] = "unix:65000";
    }
};

TEST_F(LumValeHost, scansThePannerAndPlaysALeftSourceAt90DegreesLeft34DecibelsQuieterOnTheRight) {
    const fs::path copy = install(LUMVALE_PLUGIN_PATH, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Lum Vale");
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Tressling Technologies");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "has_editor"), "1");

    const fs::path scripts = root / "config" / "ardour7" / "scripts";
    fs::copy_file(fs::path(LUMVALE_ARDOUR_SCRIPTS) / "LeftOnly.lua", scripts / "LeftOnly.lua",
                  fs::copy_options::overwrite_existing);
    const std::vector<std::string> arguments = {root.string(), "1.0", kUniqueId, "0"};
    const std::optional<Wav> wav = exportSession(fs::path(LUMVALE_ARDOUR_SCRIPTS) / "LumValeTone.lua", arguments,
                                                 root / "tone.wav", root / "tone-session");
    ASSERT_TRUE(wav) << renderLog;
    ASSERT_EQ(wav->channels, 2);
    const double left = platform::testing::rmsDb(*wav, 0, 0.5, 0.95);
    const double right = platform::testing::rmsDb(*wav, 1, 0.5, 0.95);
    // 0.075 m to the left microphone against 0.275 m to the right: (0.075 / 0.275)^3 after normalisation.
    EXPECT_NEAR(left - right, 33.9, 0.5) << "left " << left << " dB, right " << right << " dB\n" << renderLog;
    EXPECT_NEAR(left, -23.0103 - 6.0206, 0.3) << "the left microphone takes half the source";
}

} // namespace
