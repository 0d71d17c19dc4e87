#include "bridge/host/tests/ProxySide.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/RkPipe.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

using bridge::NamedSemaphore;
using bridge::test::kOwnWordSize;
using bridge::test::kPeerWordSize;
using bridge::test::ProxySide;
using platform::testing::ChildProcess;
using namespace bridge;
using namespace std::chrono_literals;

namespace {

constexpr auto kHostStartWait = 10s;   // the proxy's own wait for semaphore 14
constexpr auto kPluginStartWait = 20s; // the proxy waits 300 s; a test plug-in starts at once
constexpr auto kExitWait = 15s;
constexpr std::int32_t kTestPluginId = fourCharId('T', 's', 'T', '1');
constexpr std::int32_t kTestPluginFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks;

std::unique_ptr<ChildProcess> startHost(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment = {}) {
    auto host =
        std::make_unique<ChildProcess>(program, arguments, environment, ChildProcess::ErrorOutput::captured);
    EXPECT_TRUE(host->started()) << program;
    return host;
}

/** The proxy's two waits; the test's own assertion messages name which one failed. */
void expectStarted(ProxySide& proxy) {
    ASSERT_TRUE(proxy.waitFor(kHostStartedSignal, kHostStartWait)) << "semaphore 14: the host did not start";
    EXPECT_EQ(proxy.block().get(block::kHostStarted), 1);
    ASSERT_TRUE(proxy.waitFor(kPluginStartedSignal, kPluginStartWait))
        << "semaphore 15: the plug-in start never ended";
}

/** What the proxy copies from the block once the host has loaded TestPlugin.so. */
void expectTestPluginPublished(SharedPluginBlock& b) {
    EXPECT_EQ(b.get(block::kLoaded), 1);
    EXPECT_EQ(b.get(block::kEffectMagic), kEffectMagic);
    EXPECT_EQ(b.get(block::kEffectInputs), 2);
    EXPECT_EQ(b.get(block::kEffectOutputs), 2);
    EXPECT_EQ(b.get(block::kEffectParameters), 5);
    EXPECT_EQ(b.get(block::kEffectPrograms), 3);
    EXPECT_EQ(b.get(block::kEffectUniqueId), kTestPluginId);
    EXPECT_EQ(b.get(block::kEffectFlags), kTestPluginFlags);
    EXPECT_EQ(b.get(block::kEffectVersion), 1000);
    EXPECT_EQ(b.text(block::kEffectName), "TestPlugin");
    EXPECT_EQ(b.text(block::kPluginVendor), "Corvala Tests");
}

void sendRequest(const std::string& pluginPath, const std::string& blockName, std::int32_t group) {
    RkPipe client;
    ASSERT_TRUE(client.connectToWrite(request::pipeName(kOwnWordSize, group, getpid())));
    const request::Bytes bytes = request::build(pluginPath, blockName, group);
    ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
}

} // namespace

TEST(Kestrun, withoutArgumentShowsItsVersionAndEnds) {
    auto host = startHost(KESTRUN_PATH, {});
    EXPECT_EQ(host->wait(kExitWait), 0);
    EXPECT_EQ(host->errorOutput(),
              std::string("kestrun: Corvala 1.74 ") + (kOwnWordSize == 64 ? "(x64)" : "(x86)") + "\n");
}

TEST(Kestrun, refusesAnArgumentThatIsNoOpenableBlock) {
    const std::string cases[] = {"not a block", "ANALYZE ", "12AB", "1234abcdef01",
                                 std::to_string(getpid()) + "00000000DEADBEEF"};
    for (const std::string& argument : cases) {
        SCOPED_TRACE(argument);
        auto host = startHost(KESTRUN_PATH, {argument});
        const std::optional<int> code = host->wait(kExitWait);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_EQ(host->errorOutput(), "kestrun: Failed to open data structures\n");
    }
}

TEST(Kestrun, startsABridgedInstanceAndPublishesThePlugin) {
    ProxySide proxy(VST2_TESTPLUGIN_PATH);
    auto host = startHost(KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    SharedPluginBlock& b = proxy.block();
    expectTestPluginPublished(b);
    EXPECT_EQ(b.get(block::kHostProcessId), host->processId());
    EXPECT_EQ(b.get(block::kBlockFrames), 512);
    EXPECT_EQ(b.get(block::kLastCallbackOpcode), audioMasterVersion)
        << "the plug-in's entry asked the version";
    EXPECT_EQ(b.get(block::kHostReportedLoadFailure), 0);
    EXPECT_FALSE(host->wait(0ms).has_value()) << "the host serves its instance on";
    EXPECT_EQ(host->errorOutput(), "") << "no box on a clean start";
}

TEST(Kestrun, startsDespiteAVersionMismatchAndSaysSo) {
    ProxySide proxy(VST2_TESTPLUGIN_PATH);
    proxy.block().setText(block::kVersionText, "Corvala 1.73");
    auto host = startHost(KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    EXPECT_EQ(proxy.block().get(block::kLoaded), 1);
    EXPECT_EQ(host->errorOutput(), "kestrun warning:  Version mismatch! Kestrun: Corvala 1.74  Proxy: "
                                   "Corvala 1.73  Please reinstall Corvala!\n");
}

TEST(Kestrun, aPluginThatDoesNotStartEndsTheSoleInstanceWithMinus1) {
    struct Case {
        const char* path;
        std::map<std::string, std::string> environment;
        std::int32_t reportedByHost;
        const char* catches;
    };
    const Case cases[] = {
        {VST2_TESTPLUGIN_PATH, {{"TESTPLUGIN_REFUSE", "1"}}, 0, "the plug-in's entry refuses"},
        {BOOTSTRAP_FIXTURE_PATH, {}, 1, "a bridging loader is never taken for a plug-in"},
        {"/nonexistent/Missing.so", {}, 0, "nothing to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProxySide proxy(c.path);
        auto host = startHost(KESTRUN_PATH, {proxy.blockName()}, c.environment);
        ASSERT_TRUE(proxy.waitFor(kHostStartedSignal, kHostStartWait));
        ASSERT_TRUE(proxy.waitFor(kPluginStartedSignal, 3s)) << "the proxy's wait ends at once";
        EXPECT_EQ(proxy.block().get(block::kLoaded), 0);
        EXPECT_EQ(proxy.block().get(block::kHostReportedLoadFailure), c.reportedByHost);
        EXPECT_EQ(host->wait(kExitWait), 255);
        EXPECT_NE(host->errorOutput().find(
                      "Corvala 1.74: kestrun was not started correctly, program will now exit"),
                  std::string::npos);
    }
}

TEST(Kestrun, endsWhenTheDawsProcessIsGone) {
    ChildProcess daw("/bin/sleep", {"60"});
    ASSERT_TRUE(daw.started());
    ProxySide proxy(VST2_TESTPLUGIN_PATH);
    proxy.block().set(block::kDawProcessId, daw.processId());
    auto host = startHost(KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    EXPECT_FALSE(host->wait(0ms).has_value());
    daw.kill();
    EXPECT_EQ(host->wait(5s), 0) << "ended within a few seconds of the DAW";
}

TEST(KestrunSharedHost, servesASecondInstanceHandedOverItsPipe) {
    constexpr std::int32_t group = 11;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    first.block().set(block::kRunInExistingHost, 1);
    first.block().set(block::kGroup, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);

    ProxySide second(VST2_TESTPLUGIN_PATH);
    second.block().set(block::kGroup, group);
    sendRequest(VST2_TESTPLUGIN_PATH, second.blockName(), group);
    expectStarted(second);
    expectTestPluginPublished(second.block());
    EXPECT_EQ(second.block().get(block::kHostProcessId), host->processId()) << "the same host serves both";
    EXPECT_EQ(first.block().get(block::kLoaded), 1);
}

TEST(KestrunSharedHost, dropsABadRequestAndServesOn) {
    constexpr std::int32_t group = 12;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    first.block().set(block::kRunInExistingHost, 1);
    first.block().set(block::kGroup, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);

    ProxySide otherGroup(VST2_TESTPLUGIN_PATH);
    {
        RkPipe client;
        ASSERT_TRUE(client.connectToWrite(request::pipeName(kOwnWordSize, group, getpid())));
        const request::Bytes bytes = request::build(VST2_TESTPLUGIN_PATH, otherGroup.blockName(), group + 1);
        ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
    }
    sendRequest(VST2_TESTPLUGIN_PATH, "not a block", group);

    ProxySide good(VST2_TESTPLUGIN_PATH);
    sendRequest(VST2_TESTPLUGIN_PATH, good.blockName(), group);
    expectStarted(good);
    EXPECT_EQ(good.block().get(block::kLoaded), 1);
    // Requests are served in order: the refused ones came first and left their block untouched.
    EXPECT_EQ(otherGroup.block().get(block::kHostStarted), 0);
    const std::string said = host->output();
    const auto firstDrop = said.find("Refused request dropped");
    ASSERT_NE(firstDrop, std::string::npos) << said;
    EXPECT_NE(said.find("Refused request dropped", firstDrop + 1), std::string::npos)
        << "both were dropped:\n"
        << said;
}

TEST(KestrunSharedHost, anInstanceThatFailsToLoadLeavesTheOthersRunning) {
    constexpr std::int32_t group = 13;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    first.block().set(block::kRunInExistingHost, 1);
    first.block().set(block::kGroup, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);

    ProxySide failing("/nonexistent/Missing.so");
    sendRequest("/nonexistent/Missing.so", failing.blockName(), group);
    ASSERT_TRUE(failing.waitFor(kHostStartedSignal, kHostStartWait));
    ASSERT_TRUE(failing.waitFor(kPluginStartedSignal, 3s)) << "the failing proxy is told at once";
    EXPECT_EQ(failing.block().get(block::kLoaded), 0);

    ProxySide third(VST2_TESTPLUGIN_PATH);
    sendRequest(VST2_TESTPLUGIN_PATH, third.blockName(), group);
    expectStarted(third);
    EXPECT_EQ(third.block().get(block::kLoaded), 1);
    EXPECT_FALSE(host->wait(0ms).has_value()) << "the host lives on for its other instances";
    EXPECT_EQ(host->errorOutput().find("program will now exit"), std::string::npos);
}

TEST(KestrunCrossWordSize, thePeerHostServesABlockMadeByThisWordSize) {
    if (std::string(PEER_KESTRUN_PATH).empty() || std::string(VST2_PEER_TESTPLUGIN_PATH).empty())
        GTEST_SKIP() << "no peer build (PEER_BUILD_DIR)";
    ProxySide proxy(VST2_PEER_TESTPLUGIN_PATH, kPeerWordSize);
    auto host = startHost(PEER_KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    expectTestPluginPublished(proxy.block());
    EXPECT_EQ(proxy.block().get(block::kHostProcessId), host->processId());
}
