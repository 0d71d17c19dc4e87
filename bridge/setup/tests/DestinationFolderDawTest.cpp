// The destination-folder method end to end: a set-up run, its dialogs answered as a user answers them and
// the real auxiliary hosts analysing, bridges a folder for a DAW of this word size; the DAW then loads the
// bridging file from the destination folder and plays audio through the real plug-in, of either word size.
#include "bridge/setup/PluginAnalysis.h"
#include "bridge/setup/SetupRun.h"
#include "bridge/setup/tests/DawPlayback.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/MessageBox.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

using namespace bridge::setup;
namespace fs = std::filesystem;

namespace {

constexpr int kWordSize = sizeof(void*) == 8 ? 64 : 32;

/** A user who picks this process's word size, the destination-folder method with the options as they start,
    the plug-in folder and the destination folder. */
class AnsweringDialogs : public SetupDialogs {
public:
    AnsweringDialogs(fs::path originToChoose, fs::path destinationToChoose)
        : origin(std::move(originToChoose)), destination(std::move(destinationToChoose)) {}

    std::optional<int> chooseHostWordSize(const std::string&) override { return kWordSize; }
    std::optional<BridgingMethod> chooseOptionsAndMethod(const std::string&, WizardOptions&) override {
        return BridgingMethod::destinationFolder;
    }
    std::string browseOrigin(const std::string&, const std::string&) override { return origin.string(); }
    std::string browseDestination(const std::string&, const std::string&) override {
        return destination.string();
    }
    void openProgress(const std::string&) override {}
    void showProgress(const std::string&) override {}
    void closeProgress() override {}
    bool askQuestion(const std::string&, const std::string&) override { return false; }
    bool askYesNo(const std::string&, const std::string&) override { return false; }

private:
    fs::path origin, destination;
};

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

/** The parameter: whether the real plug-in is of the other word size than the DAW. */
class DestinationFolderDaw : public ::testing::TestWithParam<bool> {};

TEST_P(DestinationFolderDaw, loadsTheBridgingFileFromTheDestinationAndPlaysThroughTheRealPlugin) {
    const bool isOtherWordSize = GetParam();
    if (isOtherWordSize && *VST2_PEER_TESTPLUGIN_PATH == '\0')
        GTEST_SKIP() << "no peer build configured, or this machine cannot run its programs";
    bridge::test::BridgeInstall install(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The tool finds the install through "Proxy32", whatever the DAW's word size.
    auto key = platform::SettingsKey::create(platform::Hive::machine, bridge::kInstallRegistryKey);
    ASSERT_TRUE(key &&
                key->writeText(kToolInstallValueName, (install.installFolder() / "Melvane32.so").string()));
    const std::string plugin =
        install.addPlugin(isOtherWordSize ? VST2_PEER_TESTPLUGIN_PATH : VST2_TESTPLUGIN_PATH, "Gain.so");
    const fs::path destination = install.root / "bridged";
    fs::create_directories(destination);

    platform::CapturedMessages boxes;
    AnsweringDialogs dialogs(install.pluginFolder(), destination);
    SetupRun run(dialogs, SetupServices::real());
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.bridgedCount(), 1);
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 1u) << "only the summary: " << (shown.empty() ? "" : shown.front().text);
    EXPECT_EQ(shown[0].text.rfind(
                  "\n1 file(s) bridged for using in your " + std::to_string(kWordSize) + "-bit VST host", 0),
              0u)
        << shown[0].text;

    const std::string stem = "Gain." + std::to_string(kWordSize);
    EXPECT_EQ(contentsOf(destination / (stem + ".txt")).rfind("\"" + plugin + "\"\r\nID: ", 0), 0u)
        << "the path and the analysis's answer";
    EXPECT_FALSE(fs::exists(install.pluginFolder() / (stem + ".so")))
        << "nothing is written beside the plug-in";

    vst2::testing::ScriptedHost host;
    test::expectPlaysThroughTheTestPlugin((destination / (stem + ".so")).string());
}

INSTANTIATE_TEST_SUITE_P(PluginWordSizes, DestinationFolderDaw, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });
