#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace bridge;
namespace fs = std::filesystem;

namespace {

const char* wordSizeDigits() { return sizeof(void*) == 8 ? "64" : "32"; }

std::string executableOf(int pid) {
    return fs::path(platform::executableOf(pid)).filename().string();
}

} // namespace

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        install = std::make_unique<test::BridgeInstall>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        install->addPlugin(VST2_TESTPLUGIN_PATH, "TestPlugin.so");
        bridgingFile = install->addPlugin(test::builtFiles().loader, std::string("TestPlugin.") + wordSizeDigits() + ".so");
    }
    std::unique_ptr<test::BridgeInstall> install;
    std::string bridgingFile;
    vst2::testing::ScriptedHost host;
};

TEST_F(Loader, givesTheDawTheBridgedPluginsEffectRecord) {
    vst2::testing::LoadedPlugin plugin(bridgingFile);
    AEffect* effect = plugin.effect();
    ASSERT_NE(effect, nullptr) << plugin.error();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->flags, 0x31);

    // The real plug-in runs in an auxiliary host of its own, not in this process.
    RkSharedMemory memory;
    ASSERT_TRUE(memory.open(blockName(getpid(), effect->object), block::kSize));
    const SharedPluginBlock view(memory.data());
    EXPECT_EQ(view.text(block::kPluginPath), (install->pluginFolder() / "TestPlugin.so").string());
    const int hostPid = view.get(block::kHostProcessId);
    ASSERT_GT(hostPid, 0);
    EXPECT_NE(hostPid, getpid());
    EXPECT_EQ(executableOf(hostPid), sizeof(void*) == 8 ? "kestrun64" : "kestrun");
    EXPECT_TRUE(platform::isAlive(hostPid));
}

TEST_F(Loader, answersNothingWhenTheBridgeIsNotInstalled) {
    install->forgetBridgeLibrary();
    vst2::testing::LoadedPlugin plugin(bridgingFile);
    EXPECT_EQ(plugin.effect(), nullptr);
}

TEST_F(Loader, answersNothingForANameThatPointsToNoPlugin) {
    const std::string stray = install->addPlugin(test::builtFiles().loader, std::string("Missing.") + wordSizeDigits() + ".so");
    vst2::testing::LoadedPlugin plugin(stray);
    EXPECT_EQ(plugin.effect(), nullptr) << "an unusable proxy has no 'VstP' magic";
}

// A DAW may create instances of one bridging file on several threads at once.
TEST_F(Loader, givesEachOfTwoInstancesCreatedAtOnceItsOwnBridgedPlugin) {
    std::string error;
    auto loader = platform::Library::open(bridgingFile, error);
    ASSERT_TRUE(loader) << error;
    auto* entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(loader->symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    std::array<AEffect*, 2> made{};
    std::array<std::thread, 2> threads;
    for (std::size_t i = 0; i < threads.size(); ++i)
        threads[i] =
            std::thread([&made, entry, i] { made[i] = entry(&vst2::testing::ScriptedHost::callback); });
    for (std::thread& thread : threads) thread.join();
    for (AEffect* effect : made) {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    }
    EXPECT_NE(made[0], made[1]);
    for (AEffect* effect : made) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
