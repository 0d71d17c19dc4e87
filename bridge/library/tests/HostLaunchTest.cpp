#include "ProxyTestFixture.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"

#include <filesystem>
#include <fstream>
#include <thread>

using namespace bridge;
using bridge::test::ProxyFixture;
namespace fs = std::filesystem;

namespace {

std::string executableOf(int pid) {
    std::error_code error;
    const auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : target.filename().string();
}

bool endsWithin(int pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::isAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

void writeSettings(const test::BridgeInstall& install, const std::string& pluginFileStem, int wordSize,
                   const std::string& lines) {
    const fs::path file = install.root / "Documents" / "Corvala" /
                          ("SettingsFilesFor" + std::to_string(wordSize) + "BitPlugins") / (pluginFileStem + ".Corvala");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << lines;
}

} // namespace

/** The same launch for a plug-in of this word size and for one of the other. */
class HostLaunch : public ProxyFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool otherWordSize() const { return GetParam(); }
    int pluginWordSize() const { return static_cast<int>(sizeof(void*) * 8) == 64 ? (otherWordSize() ? 32 : 64) : (otherWordSize() ? 64 : 32); }
    std::string plugin() {
        if (!otherWordSize()) return pluginPath;
        return install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "PeerPlugin.so");
    }
    void SetUp() override {
        if (otherWordSize() && *test::builtFiles().peerKestrun == '\0') GTEST_SKIP() << "no peer build configured";
        if (otherWordSize()) {
            ASSERT_TRUE(fs::exists(test::builtFiles().peerKestrun)) << "build the peer tree first";
            ASSERT_TRUE(fs::exists(VST2_PEER_TESTPLUGIN_PATH)) << "build the peer tree first";
        }
        ProxyFixture::SetUp();
    }
};

TEST_P(HostLaunch, runsThePluginInAHostOfItsWordSizeAndCopiesItsEffectRecord) {
    ASSERT_NE(startProxy(plugin()), nullptr);
    EXPECT_TRUE(boxes.messages().empty()) << boxes.messages()[0].text;
    const AEffect* effect = proxy->getAeffect();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    EXPECT_EQ(effect->flags, 0x31);
    EXPECT_EQ(effect->version, 1000);
    EXPECT_TRUE(proxy->isUsable());
    EXPECT_EQ(block().get(block::kStartWaitOver), 1);
    EXPECT_EQ(block().get(block::kPluginWordSize), pluginWordSize());

    const int hostPid = block().get(block::kHostProcessId);
    ASSERT_GT(hostPid, 0);
    EXPECT_EQ(executableOf(hostPid), pluginWordSize() == 64 ? "kestrun64" : "kestrun");
    close();
    EXPECT_TRUE(endsWithin(hostPid, std::chrono::seconds{10})) << "a host of the proxy's own ends with it";
}

TEST_P(HostLaunch, takesTheUniqueIdFromTheOverrideOption) {
    writeSettings(*install, fs::path(plugin()).stem().string(), pluginWordSize(), "OVERRIDE_PLUGIN_ID 1234\n");
    ASSERT_NE(startProxy(plugin()), nullptr);
    EXPECT_EQ(proxy->getAeffect()->uniqueID, 1234);
    EXPECT_EQ(block().get(block::kEffectUniqueId), 1234);
}

TEST_P(HostLaunch, hidesTheEditorWhenAskedToReportNone) {
    writeSettings(*install, fs::path(plugin()).stem().string(), pluginWordSize(), "REPORT_NO_GUI 1\n");
    ASSERT_NE(startProxy(plugin()), nullptr);
    EXPECT_EQ(proxy->getAeffect()->flags, 0x30);
}

INSTANTIATE_TEST_SUITE_P(WordSizes, HostLaunch, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });

TEST_F(ProxyFixture, reportsAPluginThatDoesNotLoad) {
    setenv("TESTPLUGIN_REFUSE", "1", 1);
    startProxy(pluginPath);
    unsetenv("TESTPLUGIN_REFUSE");
    ASSERT_NE(proxy, nullptr);
    const auto shown = boxes.messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Could not load the plugin. (" + pluginPath + ")");
    EXPECT_EQ(shown.back().caption, "Corvala");
    EXPECT_EQ(proxy->getAeffect()->magic, 0);
    EXPECT_EQ(block().get(block::kDead), 1);
    EXPECT_EQ(block().get(block::kLoaded), 0);
}

TEST_F(ProxyFixture, refusesABridgingFileAsThePluginWithoutItsOwnBox) {
    const std::string loaderCopy = install->addPlugin(test::builtFiles().loader, "Bridged.so");
    ASSERT_NE(startProxy(loaderCopy), nullptr);
    EXPECT_EQ(block().get(block::kHostReportedLoadFailure), 1);
    for (const auto& box : boxes.messages()) EXPECT_EQ(box.text.find("Could not load the plugin"), std::string::npos);
    EXPECT_EQ(proxy->getAeffect()->magic, 0);
}

TEST_F(ProxyFixture, sharesOneHostPerGroupAndDaw) {
    const std::string first = install->addPlugin(VST2_TESTPLUGIN_PATH, "First.so");
    const std::string second = install->addPlugin(VST2_TESTPLUGIN_PATH, "Second.so");
    const std::string other = install->addPlugin(VST2_TESTPLUGIN_PATH, "Other.so");
    const int bits = static_cast<int>(sizeof(void*) * 8);
    writeSettings(*install, "First", bits, "RUN_IN_EXISTING_KESTRUN 1\n");
    writeSettings(*install, "Second", bits, "RUN_IN_EXISTING_KESTRUN 1\n");
    writeSettings(*install, "Other", bits, "RUN_IN_EXISTING_KESTRUN 1\nRUN_IN_SAME_KESTRUN_GROUP 3\n");

    auto* a = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, first.c_str(), nullptr));
    auto* b = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, second.c_str(), nullptr));
    auto* c = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, other.c_str(), nullptr));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->isUsable());
    EXPECT_TRUE(b->isUsable());
    EXPECT_TRUE(c->isUsable());
    const int hostA = a->sharedBlock()->get(block::kHostProcessId);
    EXPECT_EQ(b->sharedBlock()->get(block::kHostProcessId), hostA) << "the second proxy of group 0 joins the first's host";
    EXPECT_NE(c->sharedBlock()->get(block::kHostProcessId), hostA) << "group 3 gets a host of its own";
    EXPECT_TRUE(boxes.messages().empty());
    for (ProxyEffect* p : {a, b, c}) p->getAeffect()->dispatcher(p->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
}
