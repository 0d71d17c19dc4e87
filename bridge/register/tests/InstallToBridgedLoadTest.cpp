// The way a new user goes: both trees installed into one folder with "cmake --install", the folder
// registered with the installed corvala-register, and a DAW that loads a bridging file from a folder of its
// own, which finds the install through the registered value alone.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/setup/tests/DawPlayback.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kDigits = sizeof(void*) == 8 ? "64" : "32";

struct Ran {
    std::optional<int> exitCode;
    std::string output, errors;
};

Ran run(const std::string& program, const std::vector<std::string>& arguments) {
    platform::testing::ChildProcess child(program, arguments, {},
                                          platform::testing::ChildProcess::ErrorOutput::captured);
    Ran ran;
    ran.exitCode = child.wait(120s);
    ran.output = child.output();
    ran.errors = child.errorOutput();
    return ran;
}

/** The tree's bridge files installed as a user installs them. */
void installTree(const std::string& tree, const fs::path& prefix) {
    const Ran ran =
        run(BRIDGE_CMAKE_COMMAND, {"--install", tree, "--prefix", prefix.string(), "--component", "bridge"});
    ASSERT_EQ(ran.exitCode, 0) << "cmake --install " << tree << ": " << ran.output << ran.errors;
}

bool isElf64(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    char header[5] = {};
    in.read(header, sizeof header);
    return in && header[4] == 2;
}

/** The host program the bridged plug-in runs in, from the proxy's shared block. */
std::string hostProgramOf(AEffect* effect) {
    bridge::RkSharedMemory memory;
    if (!memory.open(bridge::blockName(getpid(), effect->object), bridge::block::kSize)) return {};
    return platform::executableOf(
        bridge::SharedPluginBlock(memory.data()).get(bridge::block::kHostProcessId));
}

} // namespace

TEST(InstallToBridgedLoad, aRegisteredInstallIsFoundByBridgingFilesOfEitherWordSizesPlugins) {
    const bool hasPeer = *BRIDGE_PEER_BUILD_TREE != '\0' && fs::exists(BRIDGE_PEER_BUILD_TREE);
    // The test's settings store, documents and message lines; its install folder is filled by cmake alone.
    bridge::test::BridgeInstall test("InstallToBridgedLoad");
    test.forgetBridgeLibrary();
    const fs::path prefix = test.installFolder();
    fs::remove_all(prefix);
    installTree(BRIDGE_BUILD_TREE, prefix);
    if (hasPeer) installTree(BRIDGE_PEER_BUILD_TREE, prefix);
    if (HasFatalFailure()) return;
    struct InstalledFile {
        const char* name;
        const char* digits; // the tree it comes from; "" either
    };
    for (const InstalledFile& file : {InstalledFile{"Melvane64.so", "64"},
                                      {"Melvane32.so", "32"},
                                      {"kestrun64", "64"},
                                      {"kestrun", "32"},
                                      {"plugin_name.64.so", "64"},
                                      {"plugin_name.32.so", "32"},
                                      {"corvala-register", ""}}) {
        if (hasPeer || *file.digits == '\0' || file.digits == kDigits) {
            EXPECT_TRUE(fs::is_regular_file(prefix / file.name)) << file.name;
        }
    }
    if (hasPeer) {
        EXPECT_TRUE(isElf64(prefix / "corvala-register")) << "the 64-bit program is the one kept";
    }

    // The DAW's folder of bridging files: nothing of the install is beside them.
    const fs::path daw = test.root / "daw";
    fs::create_directories(daw);
    struct PluginCase {
        std::string plugin;
        std::string host;
        const char* catches;
    };
    std::vector<PluginCase> cases = {{VST2_TESTPLUGIN_PATH, kDigits == "64" ? "kestrun64" : "kestrun",
                                      "a plug-in of the DAW's word size"}};
    if (hasPeer && *VST2_PEER_TESTPLUGIN_PATH != '\0')
        cases.push_back({VST2_PEER_TESTPLUGIN_PATH, kDigits == "64" ? "kestrun" : "kestrun64",
                         "a plug-in of the other word size"});
    vst2::testing::ScriptedHost host;
    int index = 0;
    std::vector<std::string> bridgingFiles;
    for (const PluginCase& c : cases) {
        const std::string plugin = test.addPlugin(c.plugin, "Gain" + std::to_string(index) + ".so");
        const fs::path bridgingFile = daw / ("Gain" + std::to_string(index) + "." + kDigits + ".so");
        fs::copy_file(prefix / ("plugin_name." + kDigits + ".so"), bridgingFile);
        std::ofstream(daw / ("Gain" + std::to_string(index++) + "." + kDigits + ".txt"), std::ios::binary)
            << "\"" << plugin << "\"\r\n";
        bridgingFiles.push_back(bridgingFile.string());
    }

    // Before the registration the bridging file finds no bridge library.
    {
        const vst2::testing::LoadedPlugin unregistered(bridgingFiles.front());
        EXPECT_EQ(unregistered.effect(), nullptr);
    }

    // A folder without the bridge is refused in words, and registers nothing.
    fs::create_directories(test.root / "empty");
    const Ran refused = run((prefix / "corvala-register").string(), {(test.root / "empty").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find((test.root / "empty").string() + " holds no bridge library"),
              std::string::npos)
        << refused.errors;
    const auto key = platform::SettingsKey::open(platform::Hive::machine, bridge::kInstallRegistryKey);
    EXPECT_FALSE(key && key->readText(bridge::installRegistryValueName()));

    // Run from the install without an argument, the program registers its own folder.
    const Ran registered = run((prefix / "corvala-register").string(), {});
    ASSERT_EQ(registered.exitCode, 0) << registered.output << registered.errors;
    EXPECT_NE(registered.output.find("Software\\Corvala  Proxy" + kDigits + " = " +
                                     (prefix / ("Melvane" + kDigits + ".so")).string()),
              std::string::npos)
        << registered.output;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].catches);
        {
            const vst2::testing::LoadedPlugin plugin(bridgingFiles[i]);
            ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
            EXPECT_EQ(hostProgramOf(plugin.effect()), (prefix / cases[i].host).string())
                << "the installed host runs the plug-in";
        }
        bridge::setup::test::expectPlaysThroughTheTestPlugin(bridgingFiles[i]);
    }
}
