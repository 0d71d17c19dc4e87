/*
 * Runs analysePlugin() and the install folder lookup against temporary installs, and checks what
 * they return, which host program was started and which message boxes came up. Most tests put
 * shell scripts in place of the hosts; these write their command line to a marker file and never
 * answer, so the analysis ends by its wait. One test uses the real hosts and compares the ID and
 * flags they report. The install has to be registered under "Proxy32" before an analysis, because
 * the host programs are looked up beside the library named there.
 */
#include "bridge/setup/PluginAnalysis.h"

#include "bridge/setup/SetupRun.h"
#include "platform/ipc/GlobalLock.h"

#include "bridge/testing/BridgeInstall.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

// The analysis block's names are one per user: these tests hold the "analysis-block" resource lock.

using namespace bridge::setup;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the test plug-in reports about itself. The builds of both word sizes give the same two
// values, so one pair of constants serves both hosts.
constexpr std::int32_t kTestPluginId = fourCharId('T', 's', 'T', '1');
constexpr std::int32_t kTestPluginFlags = 0x31;

/** A file whose header says ELF of that class and machine, and nothing else. */
void writeElfHeader(const fs::path& file, unsigned char elfClass, std::uint16_t machine) {
    // After the magic come the class (1 for 32-bit, 2 for 64-bit), 1 for little-endian and 1 for
    // the version; the remaining bytes are zero. 64 bytes is the size of a 64-bit ELF header, and
    // a 32-bit one is shorter, so the buffer covers both.
    unsigned char header[64] = {0x7F, 'E', 'L', 'F', elfClass, 1, 1};
    // The machine number is a 16-bit field at offset 18 in both classes, low byte first. For 183,
    // which is 0xB7, the bytes are B7 00.
    header[18] = static_cast<unsigned char>(machine & 0xFF);
    header[19] = static_cast<unsigned char>(machine >> 8);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

std::string testName() {
    // Names each install after the running test, which keeps the tests' folders apart. There is no
    // current test outside a test body, so this must not be called from static initialisation.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

/** An install as the tool finds it: "Proxy32" names a library in the install folder. */
void registerForTool(const bridge::test::BridgeInstall& install) {
    // An ASSERT that fails in here leaves only this function. The test is marked as failed but
    // carries on.
    auto key = platform::SettingsKey::create(platform::Hive::machine, bridge::kInstallRegistryKey);
    ASSERT_TRUE(key &&
                key->writeText(kToolInstallValueName, (install.installFolder() / "Melvane32.so").string()));
}

/** No "Proxy32" value, whichever value the install registered for its own word size. */
void forgetForTool() {
    // Opened and not created: if there is no key, there is no value to remove either.
    if (auto key = platform::SettingsKey::open(platform::Hive::machine, bridge::kInstallRegistryKey))
        key->removeValue(kToolInstallValueName);
}

/** In place of both host programs: a program that notes its start and never answers (and, when it
    lingers, stays running for a minute). */
class StandInHosts {
public:
    explicit StandInHosts(const bridge::test::BridgeInstall& install, bool lingers = false)
        : marker(install.root / "host-started") {
        for (const char* name : {"kestrun", "kestrun64"}) {
            const fs::path program = install.installFolder() / name;
            // The script appends its own path and arguments, so a second start would show as a
            // second line. With lingers, exec replaces the shell by sleep, so the process id known
            // to the starter is that of the sleeping program and ending it leaves no child behind.
            std::ofstream(program) << "#!/bin/sh\necho \"$0 $*\" >> '" << marker.string() << "'\n"
                                   << (lingers ? "exec sleep 60\n" : "");
            // Without the execute permission the start itself would fail, which is a different
            // case from a host that does not answer.
            fs::permissions(program, fs::perms::owner_all);
        }
    }
    /** What the started programs noted, waiting a bounded time for a start to be noted. */
    std::string started(bool expectAStart) const {
        // Up to 100 rounds of 50 ms, about five seconds, and only when a start is expected. With
        // false the marker is read at once, and a marker that is not there gives an empty string.
        for (int i = 0; expectAStart && i < 100 && !fs::exists(marker); ++i)
            std::this_thread::sleep_for(50ms);
        std::ifstream in(marker);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    // Created by the first script that runs, so its existence alone means that a host was started.
    fs::path marker;
};

} // namespace

TEST(PluginAnalysis, decidesFromTheFileWhetherAndByWhichHostToAnalyse) {
    struct Case {
        const char* fileName;
        int elfClass; // -1: a text file
        std::uint16_t machine;
        bool with32, with64;
        bool bridged;
        const char* startedHost; // "" when no host may start
        const char* catches;
    };
    // The machine numbers are those of the ELF standard: 62 is x86-64, 3 is 32-bit x86, 183 is
    // 64-bit ARM and 40 is 32-bit ARM. Two pairs of cases differ in one detail only: "Vessant
    // 3.so" is bridged unanalysed while "Vessant 3.SO" goes to the host, and "waveshell-vst.so"
    // still matches in lower case.
    const Case cases[] = {
        {"Plugin.so", 2, 62, true, false, false, "", "a 64-bit plug-in with its option off: no host starts"},
        {"Plugin32.so", 1, 3, false, true, false, "", "a 32-bit plug-in with its option off: no host starts"},
        {"Arm.so", 2, 183, true, true, false, "", "an ARM64 library is no x86 plug-in"},
        {"Text.so", -1, 0, true, true, false, "", "a file with no image header"},
        {"WaveShell-VST 9.2.so", 2, 62, true, true, true, "", "the upper-case prefix: bridged unanalysed"},
        {"waveshell-vst.so", 2, 62, true, true, true, "", "the prefix whatever its case"},
        {"Vessant 3.so", 2, 62, true, true, true, "", "a listed name: bridged unanalysed"},
        {"BFD2.so", 2, 62, true, true, true, "", "another listed name"},
        {"Vessant 3.SO", 2, 62, true, true, false, "kestrun64", "the list is matched exactly"},
        {"Vessant 5.so", 2, 62, true, true, false, "kestrun64",
         "an unlisted name is analysed, and times out"},
        {"Plugin32.so", 1, 3, true, false, false, "kestrun", "a 32-bit plug-in goes to the 32-bit host"},
        {"Arm32.so", 1, 40, true, true, false, "", "a 32-bit ARM library is no x86 plug-in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A new install for every case, so a marker left by one case cannot pass for a start in
        // the next.
        bridge::test::BridgeInstall install(testName(), false);
        registerForTool(install);
        StandInHosts hosts(install);
        platform::CapturedMessages boxes;
        const fs::path plugin = install.pluginFolder() / c.fileName;
        if (c.elfClass < 0)
            std::ofstream(plugin) << "not a library";
        else
            writeElfHeader(plugin, static_cast<unsigned char>(c.elfClass), c.machine);

        SetupOptions options;
        options.createFor32BitPlugins = c.with32;
        options.createFor64BitPlugins = c.with64;
        AnalysisResults results;
        EXPECT_EQ(analysePlugin(plugin.string(), options, results, 1s), c.bridged);
        const bool expectsStart = *c.startedHost != '\0';
        const std::string started = hosts.started(expectsStart);
        if (expectsStart)
            EXPECT_EQ(started, (install.installFolder() / c.startedHost).string() + " ANALYZE\n")
                << "the host is started with the one argument ANALYZE";
        else
            EXPECT_EQ(started, "");
        // The script itself ends at once here. The results still report a possible host, because
        // they go by the missing answer and not by whether the process is alive.
        EXPECT_EQ(results.hostMayStillRun(), expectsStart) << "only an unanswered analysis leaves a host";
        // Both values stay at -1 even for the names that are bridged, since no host was asked
        // about them.
        EXPECT_EQ(results.uniqueId, -1);
        EXPECT_EQ(results.flags, -1);
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST(PluginAnalysis, refusesBeforeAnythingStartsWithoutAnInstallOrWithAPathThatDoesNotFit) {
    bridge::test::BridgeInstall install(testName(), false);
    StandInHosts hosts(install);
    const std::string plugin = install.addPlugin(VST2_TESTPLUGIN_PATH, "Plugin.so");
    platform::CapturedMessages boxes;
    AnalysisResults results;

    // The plug-in is a real one, so the missing value is the only reason left for the first
    // refusal.
    forgetForTool();
    EXPECT_FALSE(analysePlugin(plugin, SetupOptions{}, results, 1s)) << "no Proxy32 value";
    registerForTool(install);
    // A path of 1024 bytes and more: deep folders, each within the file system's name limit.
    fs::path deep = install.pluginFolder();
    // Every round adds 201 characters, a separator and 200 letters, until the path has at least
    // 1100. That is beyond 1024 however short the install's own path is.
    while (deep.string().size() < 1100)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    // The file really exists at the long path, so the refusal is about the length and not about a
    // missing file.
    fs::copy_file(plugin, deep / "Plugin.so");
    EXPECT_FALSE(analysePlugin((deep / "Plugin.so").string(), SetupOptions{}, results, 1s));

    EXPECT_EQ(hosts.started(false), "");
    EXPECT_FALSE(results.hostMayStillRun());
    const auto messages = boxes.messages();
    // One box for each refusal, in the order of the calls. The ASSERT guards the indexing below.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Corvalar");
    EXPECT_EQ(messages[0].text, "Unable to locate proxy DLL");
    EXPECT_EQ(messages[1].caption, "Corvalar");
    EXPECT_NE(messages[1].text.find("too long"), std::string::npos) << messages[1].text;
}

TEST(PluginAnalysis, installFolderEndsAtTheLibrarysLastSeparator) {
    bridge::test::BridgeInstall install(testName(), false);
    forgetForTool();
    platform::CapturedMessages boxes;
    // Without a registered library the folder is empty and the user is told with one box, so a
    // caller can tell by the empty string.
    EXPECT_EQ(installFolder(), "");
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, "Unable to locate proxy DLL");
    EXPECT_EQ(boxes.messages()[0].caption, "Corvalar");
    auto key = platform::SettingsKey::create(platform::Hive::machine, bridge::kInstallRegistryKey);
    ASSERT_TRUE(key);
    struct Case {
        std::string value;
        std::string folder;
        const char* catches;
    };
    // The folder keeps its trailing separator, so a file name can be appended directly:
    // "/opt/x/Lib.so" gives "/opt/x/". The last value is 1 + 257 + 1 = 259 characters long and
    // ends in a separator, so it comes back whole.
    const Case cases[] = {
        {"/opt/corvala/Melvane32.so", "/opt/corvala/", "the library's name is not 11 characters"},
        {"/opt/x/Lib.so", "/opt/x/", "a shorter name"},
        {"/" + std::string(257, 'a') + "/", "/" + std::string(257, 'a') + "/", "259 characters fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ASSERT_TRUE(key->writeText(kToolInstallValueName, c.value));
        EXPECT_EQ(installFolder(), c.folder);
    }
    // The first value has no separator and so no folder. The second has one but is 1 + 259 = 260
    // characters long, one more than the longest accepted value, so only its length can be the
    // reason.
    for (const std::string& refused : {std::string("Melvane32.so"), "/" + std::string(259, 'a')}) {
        SCOPED_TRACE(refused);
        ASSERT_TRUE(key->writeText(kToolInstallValueName, refused));
        EXPECT_EQ(findInstallFolder(), std::nullopt) << "no folder, or longer than the value may be";
    }
}

TEST(PluginAnalysis, takesTheAnswerOfTheRealHost) {
    struct Case {
        const char* plugin;
        const char* environment; // TESTPLUGIN_REFUSE value, or null
        bool bridged;
        std::int32_t uniqueId, flags;
        const char* catches;
    };
    const Case cases[] = {
        {VST2_TESTPLUGIN_PATH, nullptr, true, kTestPluginId, kTestPluginFlags, "an effect of this word size"},
        {VST2_TESTPLUGIN_PATH, "1", false, -1, -1, "not loaded: rejected, and the results are -1"},
        {VST2_PEER_TESTPLUGIN_PATH, nullptr, true, kTestPluginId, kTestPluginFlags,
         "an effect of the other word size, by the other host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Compared as std::string, because == on two char pointers would compare addresses.
        const bool isPeer = c.plugin != std::string(VST2_TESTPLUGIN_PATH);
        // Only this case is left out, by continue. GTEST_SKIP would return from the test and
        // report all of it as skipped.
        if (isPeer && (*c.plugin == '\0' || !fs::exists(c.plugin) || !fs::exists(BRIDGE_PEER_KESTRUN_PATH))) {
            std::cout << "[ SKIPPED  ] " << c.catches << ": no tree of the other word size\n";
            continue;
        }
        // Without the false that the other tests pass, since this test needs host programs that
        // really answer.
        bridge::test::BridgeInstall install(testName());
        registerForTool(install);
        // Set before the analysis so that the host is started with it. It lives for one round of
        // the loop, so the next case runs without the variable.
        std::optional<platform::testing::ScopedEnvironment> refuse;
        if (c.environment) refuse.emplace("TESTPLUGIN_REFUSE", c.environment);
        platform::CapturedMessages boxes;
        const std::string plugin = install.addPlugin(c.plugin, "Plugin.so");
        // Starts from 7 in both fields so that leftovers show: the refused case expects -1, which
        // means the analysis has to reset the values and not just leave them alone.
        AnalysisResults results{7, 7, {}};
        EXPECT_EQ(analysePlugin(plugin, SetupOptions{}, results), c.bridged);
        EXPECT_EQ(results.uniqueId, c.uniqueId);
        EXPECT_EQ(results.flags, c.flags);
        EXPECT_FALSE(results.hostMayStillRun());
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST(PluginAnalysis, waitsForThisUsersOtherAnalysisAndRefusesWhenItDoesNotEnd) {
    bridge::test::BridgeInstall install(testName(), false);
    registerForTool(install);
    StandInHosts hosts(install);
    const fs::path plugin = install.pluginFolder() / "Plugin.so";
    writeElfHeader(plugin, 2, 62);
    int error = 0;
    // A lock object of the test's own, opened by the name the analysis uses, plays the part of
    // another run.
    auto other = platform::GlobalLock::open(bridge::analysis::kAnalysisLockName, error);
    ASSERT_TRUE(other && other->tryLock()) << "another run's analysis holds the lock";
    platform::CapturedMessages boxes;

    // Held beyond the wait and its grace: refused with a box, and no host writes into the other's block.
    AnalysisResults results;
    // The lock is not released during this call, so it ends in a refusal. The box names the
    // plug-in, which tells the user which file was left out.
    EXPECT_FALSE(analysePlugin(plugin.string(), SetupOptions{}, results, 100ms));
    EXPECT_EQ(hosts.started(false), "");
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "Corvalar");
    EXPECT_NE(boxes.messages()[0].text.find(plugin.string()), std::string::npos) << boxes.messages()[0].text;

    // Let go during the wait: the analysis goes on once the other one ended.
    std::thread release([&] {
        // 300 ms is longer than the 100 ms given to the analysis below, so the call gets its turn
        // only because of the grace on top of its wait.
        std::this_thread::sleep_for(300ms);
        other->unlock();
    });
    EXPECT_FALSE(analysePlugin(plugin.string(), SetupOptions{}, results, 100ms));
    // The thread uses other by reference and has to end before the test does. Destroying a thread
    // that was not joined would terminate the program.
    release.join();
    EXPECT_EQ(hosts.started(true), (install.installFolder() / "kestrun64").string() + " ANALYZE\n");
    EXPECT_EQ(boxes.messages().size(), 1u) << "no box for an analysis that waited its turn";
}

TEST(PluginAnalysis, endingTheUnansweredHostsEndsOnlyTheOnesThisRunStarted) {
    bridge::test::BridgeInstall install(testName(), false);
    registerForTool(install);
    // The scripts have to keep running here, or there would be nothing alive to end.
    StandInHosts hosts(install, true);
    const fs::path plugin = install.pluginFolder() / "Plugin.so";
    writeElfHeader(plugin, 2, 62);
    int error = 0;
    // Another run's host, of the same program.
    const auto foreign =
        platform::spawnDetached((install.installFolder() / "kestrun64").string(), {"ANALYZE"}, error);
    ASSERT_TRUE(foreign) << error;

    AnalysisResults results;
    EXPECT_FALSE(analysePlugin(plugin.string(), SetupOptions{}, results, 200ms));
    // The run's own list of hosts is what gets ended below, and the foreign process must not be in
    // it.
    ASSERT_EQ(results.unansweredHosts.size(), 1u);
    const platform::ProcessId started = results.unansweredHosts[0];
    EXPECT_TRUE(platform::isAlive(started));
    SetupServices::real().endProcesses(results.unansweredHosts);
    // A process does not vanish at the moment it is told to end, so it gets up to 100 rounds of 20
    // ms, two seconds, to disappear.
    for (int i = 0; i < 100 && platform::isAlive(started); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(platform::isAlive(started));
    EXPECT_TRUE(platform::isAlive(*foreign)) << "a host this run did not start is left alone";
    // The test started this one itself and ends it here; otherwise it would sleep on for up to a
    // minute.
    platform::killProcess(*foreign);
}

TEST(PluginAnalysis, aHostThatCannotStartIsReportedOnceAndNothingWaits) {
    bridge::test::BridgeInstall install(testName(), false);
    registerForTool(install);
    const fs::path plugin = install.pluginFolder() / "Plugin.so";
    writeElfHeader(plugin, 2, 62);
    platform::CapturedMessages boxes;
    AnalysisResults results;
    const auto start = std::chrono::steady_clock::now();
    // Both calls share one AnalysisResults, as the plug-ins of one run do.
    EXPECT_FALSE(analysePlugin(plugin.string(), SetupOptions{}, results, 5s));
    EXPECT_FALSE(analysePlugin(plugin.string(), SetupOptions{}, results, 5s));
    // The limit of 4 s is below the wait of a single call, which is 5 s, so even one call that
    // waited to the end would fail the check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "no wait for a host that never started";
    EXPECT_FALSE(results.hostMayStillRun());
    ASSERT_EQ(boxes.messages().size(), 1u) << "one box for the run, not one per plug-in";
    EXPECT_EQ(boxes.messages()[0].caption, "Corvalar");
    // Only the start of the text is compared, the wording and the full path of the program. What
    // follows is left open.
    EXPECT_EQ(boxes.messages()[0].text.rfind("Unable to start " + (install.installFolder() / "kestrun64").string(), 0),
              0u)
        << boxes.messages()[0].text;
}
