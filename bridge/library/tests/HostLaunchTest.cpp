/*
 * Starts proxies for test plug-ins and checks the start from both sides: the effect record the DAW
 * sees, and the shared block that tells which host process runs the plug-in. Settings files and
 * environment variables are put in place before the start they are meant to affect. The HostLaunch
 * tests run once for each word size; the others cover failed loads, hosts shared by group,
 * adjusted flags, the MIDI request and a lock that stays taken. Refused plug-ins still yield a
 * proxy object, so those tests look at its magic and at the objects left behind.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"

#include "bridge/ipc/ExistingHostRequest.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/testing/ScopedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace bridge;
using bridge::test::endsWithin;
using bridge::test::ProxyFixture;
namespace fs = std::filesystem;

using platform::testing::ScopedEnvironment;

namespace {

// File name only, so the checks do not depend on the folder the host was installed in.
std::string executableOf(int pid) {
    return fs::path(platform::executableOf(pid)).filename().string();
}

// Settings belong to a file stem and a word size together, so both must match the plug-in that is
// started afterwards. Each option in lines ends with its own newline.
void writeSettings(const test::BridgeInstall& install, const std::string& pluginFileStem, int wordSize,
                   const std::string& lines) {
    install.writeSettings(pluginFileStem, lines, wordSize);
}

// In bits: 8-byte pointers give 64, 4-byte pointers give 32.
constexpr int kOwnWordSize = static_cast<int>(sizeof(void*) * 8);

} // namespace

/** The same launch for a plug-in of this word size and for one of the other. */
class HostLaunch : public ProxyFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool otherWordSize() const { return GetParam(); }
    // Word size of the plug-in under test, relative to this build: a 64-bit build gives 64 for
    // false and 32 for true, a 32-bit build gives 32 and 64.
    int pluginWordSize() const {
        return static_cast<int>(sizeof(void*) * 8) == 64 ? (otherWordSize() ? 32 : 64)
                                                         : (otherWordSize() ? 64 : 32);
    }
    // Some tests call this twice, once for the settings' file stem and once for the start, so the
    // peer plug-in keeps one fixed name and both calls mean the same plug-in. It needs the
    // install, hence only after SetUp.
    std::string plugin() {
        if (!otherWordSize()) return pluginPath;
        return install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "PeerPlugin.so");
    }
    void SetUp() override {
        // A peer build that was never configured skips the test, while one that is configured but
        // not built fails it below. Both leave before the base SetUp; googletest then omits the
        // test body but still calls TearDown.
        if (otherWordSize() && *test::builtFiles().peerKestrun == '\0')
            GTEST_SKIP() << "no peer build configured";
        if (otherWordSize()) {
            ASSERT_TRUE(fs::exists(test::builtFiles().peerKestrun)) << "build the peer tree first";
            ASSERT_TRUE(fs::exists(VST2_PEER_TESTPLUGIN_PATH)) << "build the peer tree first";
        }
        ProxyFixture::SetUp();
    }
};

TEST_P(HostLaunch, runsThePluginInAHostOfItsWordSizeAndCopiesItsEffectRecord) {
    ASSERT_NE(startProxy(plugin()), nullptr);
    // The message operand is evaluated only when the check fails, and then there is at least one
    // box to index.
    EXPECT_TRUE(boxes.messages().empty()) << boxes.messages()[0].text;
    const AEffect* effect = proxy->getAeffect();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    // Bit 0 is the editor flag (effFlagsHasEditor); the REPORT_NO_GUI test expects the same value
    // without it, 0x30.
    EXPECT_EQ(effect->flags, 0x31);
    EXPECT_EQ(effect->version, 1000);
    EXPECT_TRUE(proxy->isUsable());
    EXPECT_EQ(block().get(block::kStartWaitOver), 1);
    EXPECT_EQ(block().get(block::kPluginWordSize), pluginWordSize());

    // Kept in a local because the process is still watched after close() has ended the proxy.
    const int hostPid = block().get(block::kHostProcessId);
    ASSERT_GT(hostPid, 0);
    EXPECT_EQ(executableOf(hostPid), pluginWordSize() == 64 ? "kestrun64" : "kestrun");
    close();
    EXPECT_TRUE(endsWithin(hostPid, std::chrono::seconds{10})) << "a host of the proxy's own ends with it";
}

// The overriding ID must reach the DAW's record and the shared block alike, unlike the
// process-replacing mark tested further down, which stays out of the block.
TEST_P(HostLaunch, takesTheUniqueIdFromTheOverrideOption) {
    writeSettings(*install, fs::path(plugin()).stem().string(), pluginWordSize(),
                  "OVERRIDE_PLUGIN_ID 1234\n");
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
    // Set only around the start, since the plug-in is loaded during it; later tests in this
    // process must not inherit the refusal.
    setenv("TESTPLUGIN_REFUSE", "1", 1);
    startProxy(pluginPath);
    unsetenv("TESTPLUGIN_REFUSE");
    ASSERT_NE(proxy, nullptr);
    const auto shown = boxes.messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Could not load the plugin. (" + pluginPath + ")");
    EXPECT_EQ(shown.back().caption, "Corvala");
    // A magic of 0 is how the DAW learns of the failure. It then sends no effClose, so the shared
    // objects must already be gone when the start returns.
    EXPECT_EQ(proxy->getAeffect()->magic, 0);
    EXPECT_EQ(proxy->sharedBlock(), nullptr);
    EXPECT_EQ(objectsLeftOf(proxy->blockName()), std::vector<std::string>{}) << "a DAW never closes it";
}

TEST_F(ProxyFixture, refusesABridgingFileAsThePluginWithoutItsOwnBox) {
    const std::string loaderCopy = install->addPlugin(test::builtFiles().loader, "Bridged.so");
    ASSERT_NE(startProxy(loaderCopy), nullptr);
    // Other boxes may appear; only the load failure message is ruled out.
    for (const auto& box : boxes.messages())
        EXPECT_EQ(box.text.find("Could not load the plugin"), std::string::npos);
    EXPECT_EQ(proxy->getAeffect()->magic, 0);
    EXPECT_EQ(objectsLeftOf(proxy->blockName()), std::vector<std::string>{});
}

TEST_F(ProxyFixture, sharesOneHostPerGroupAndDaw) {
    const std::string first = install->addPlugin(VST2_TESTPLUGIN_PATH, "First.so");
    const std::string second = install->addPlugin(VST2_TESTPLUGIN_PATH, "Second.so");
    const std::string other = install->addPlugin(VST2_TESTPLUGIN_PATH, "Other.so");
    const int bits = static_cast<int>(sizeof(void*) * 8);
    writeSettings(*install, "First", bits, "RUN_IN_EXISTING_KESTRUN 1\n");
    writeSettings(*install, "Second", bits, "RUN_IN_EXISTING_KESTRUN 1\n");
    writeSettings(*install, "Other", bits, "RUN_IN_EXISTING_KESTRUN 1\nRUN_IN_SAME_KESTRUN_GROUP 3\n");

    // Created directly through the entry point, because three instances must live at once. The
    // first must be running before the second starts, or there would be no host to join.
    auto* a = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, first.c_str(), nullptr));
    auto* b =
        static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, second.c_str(), nullptr));
    auto* c = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, other.c_str(), nullptr));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->isUsable());
    EXPECT_TRUE(b->isUsable());
    EXPECT_TRUE(c->isUsable());
    const int hostA = a->sharedBlock()->get(block::kHostProcessId);
    EXPECT_EQ(b->sharedBlock()->get(block::kHostProcessId), hostA)
        << "the second proxy of group 0 joins the first's host";
    EXPECT_NE(c->sharedBlock()->get(block::kHostProcessId), hostA) << "group 3 gets a host of its own";
    EXPECT_TRUE(boxes.messages().empty());
    // The test made these three itself, so it also closes each one as a DAW would.
    for (ProxyEffect* p : {a, b, c})
        p->getAeffect()->dispatcher(p->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
}

// CountingPlugin.so never says it can process replacing; its unique ID comes from COUNTINGPLUGIN_UNIQUEID.
TEST_F(ProxyFixture, letsPluginsKnownToProcessReplacingSaySoAlthoughTheyDoNot) {
    const std::string plugin = install->addPlugin(COUNTING_PLUGIN_PATH, "Counting.so");
    struct Case {
        const char* id;
        bool isMarked;
    };
    const Case cases[] = {
        {"NoEf", true},  {"Zh4S", true}, {"Zh4F", true}, {"B42S", true},  {"Amtu", true}, {"AZ16", true},
        {"NMtr", true},  {"EWBD", true}, {"EWgE", true}, {"Cnt1", false}, // any other plug-in keeps its own
                                                                          // flags
        {"noef", false},                                                  // an ID is four exact characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Must be set before the start, as the plug-in takes its ID while being created; it lasts
        // until the end of this turn of the loop.
        const ScopedEnvironment id("COUNTINGPLUGIN_UNIQUEID", c.id);
        ASSERT_NE(startProxy(plugin), nullptr);
        ASSERT_TRUE(proxy->isUsable());
        const AEffect* effect = proxy->getAeffect();
        EXPECT_EQ(effect->uniqueID, fourCharId(c.id[0], c.id[1], c.id[2], c.id[3]));
        // For "NoEf" the DAW's record carries the flag while the block does not; for "Cnt1"
        // neither does.
        EXPECT_EQ((effect->flags & effFlagsCanReplacing) != 0, c.isMarked);
        EXPECT_EQ(block().get(block::kEffectFlags) & effFlagsCanReplacing, 0)
            << "the real plug-in's flags stay as they are";
        close();
    }
}

// CountingPlugin.so asks its host for MIDI (wantEvents with 1) while it is created.
TEST_F(ProxyFixture, handsThePluginsRequestForMidiOnOnlyWithDeprecatedOpcodes) {
    const std::string plugin = install->addPlugin(COUNTING_PLUGIN_PATH, "Counting.so");
    struct Case {
        const char* setting;
        std::size_t calls;
        std::int32_t stillPending;
    };
    // With the option at 1 the DAW gets one call and nothing stays pending; at 0 it gets none and
    // the request remains marked in the block.
    const Case cases[] = {
        {"USE_DEPRECATED_OPCODES 1\n", 1, 0},
        {"USE_DEPRECATED_OPCODES 0\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        writeSettings(*install, "Counting", kOwnWordSize, c.setting);
        // The scripted host outlives each proxy, so calls from the previous case would otherwise
        // be counted again.
        host.clearCalls();
        ASSERT_NE(startProxy(plugin), nullptr);
        ASSERT_TRUE(proxy->isUsable());
        const auto calls = host.callsOf(audioMasterWantMidi);
        ASSERT_EQ(calls.size(), c.calls);
        if (!calls.empty()) {
            EXPECT_EQ(calls[0].value, 1) << "with the plug-in's own argument";
        }
        EXPECT_EQ(block().get(block::kWantEventsPending), c.stillPending);
        close();
    }
}

// The hand-over lock is machine-wide; a runtime folder of the test's own keeps other tests out of its way.
TEST_F(ProxyFixture, goesOnWithoutTheHandOverLockWhenItStaysTaken) {
    const fs::path runtime = root / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // Set before the lock is opened, so that the test and the proxy both find it under the same
    // folder.
    const ScopedEnvironment ownRuntime("XDG_RUNTIME_DIR", runtime.string());
    // Joining an existing host is what makes the proxy ask for the hand-over lock.
    writeSettings(*install, "TestPlugin", kOwnWordSize, "RUN_IN_EXISTING_KESTRUN 1\n");
    int error = 0;
    auto handOverLock = platform::GlobalLock::open(request::kHandOverLockName, error);
    ASSERT_TRUE(handOverLock) << error;
    // Held until the test ends, so the proxy's own attempt can only run out of time.
    ASSERT_TRUE(handOverLock->lock(std::chrono::seconds{1}));

    ::testing::internal::CaptureStdout();
    const auto before = std::chrono::steady_clock::now();
    startProxy(pluginPath);
    const auto waited = std::chrono::steady_clock::now() - before;
    // Fetched before the first assertion, because a fatal one returns at once and would leave the
    // output captured.
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(proxy, nullptr);
    // The lower bound shows that the proxy really waited for the lock, the upper one that it gave
    // up after a single wait of that length.
    EXPECT_GE(waited, std::chrono::seconds{10});
    EXPECT_LT(waited, std::chrono::seconds{20});
    EXPECT_NE(said.find("kestrunaccess timeout!!!!!!!!!!!\n"), std::string::npos) << said;
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "end thread timeout!");
    EXPECT_EQ(shown[0].caption, "kestrun");
    EXPECT_TRUE(proxy->isUsable()) << "it goes on and starts a host of its own";
    close();
}
