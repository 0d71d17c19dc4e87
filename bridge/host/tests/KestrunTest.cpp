/*
 * Runs the kestrun program as a child process and checks, from the proxy's side, how it starts,
 * publishes a plug-in, shares itself between instances and ends. A test prepares a ProxySide's
 * block, starts the host with that block's name as argument, waits for semaphores 14 and 15 in
 * that order, and then reads what the host wrote into the block. Further instances reach a running
 * host by a request written into its pipe, whose name is made of word size, group and DAW process
 * id. Block fields must be set before the host starts or the request is sent. Timing checks rest
 * on the host's 5 s passes.
 */
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/RkPipe.h"
#include "bridge/testing/DawLeftovers.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using bridge::NamedSemaphore;
using bridge::test::kExitWait;
using bridge::test::kOwnWordSize;
using bridge::test::kPeerWordSize;
using bridge::test::ProxySide;
using platform::testing::ChildProcess;
using namespace bridge;
using namespace std::chrono_literals;

namespace {

// Both start waits are upper bounds: a host that signals sooner lets the test go on at once, so
// they cost time just when something fails.
constexpr auto kHostStartWait = 10s;   // the proxy's own wait for semaphore 14
constexpr auto kPluginStartWait = 20s; // the proxy waits 300 s; a test plug-in starts at once
constexpr std::int32_t kTestPluginId = fourCharId('T', 's', 'T', '1');
constexpr std::int32_t kTestPluginFlags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks;

/** Ends the host (killed when it still runs), then removes what it left of the instances of its DAWs: a host
    killed in a shared test leaves its pipe, one killed with an instance its audio buffers. */
struct EndHost {
    // Leftovers are looked up by DAW process id, so a test whose blocks name another DAW must list
    // that id here too, or that DAW's remains stay behind.
    std::vector<int> dawPids;
    void operator()(ChildProcess* host) const {
        // The process has to be gone before the clean-up: a host still running could go on using
        // or creating what is being removed.
        delete host;
        bridge::test::removeDawLeftovers(dawPids);
    }
};
using HostChild = std::unique_ptr<ChildProcess, EndHost>;

/** dawPids: the DAWs its blocks name, this process unless a test stands in another. */
HostChild startHost(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {},
                    std::vector<int> dawPids = {static_cast<int>(getpid())}) {
    // Error output is captured because several tests compare its exact text, and others demand
    // that it stays empty.
    HostChild host(new ChildProcess(program, arguments, environment, ChildProcess::ErrorOutput::captured),
                   EndHost{std::move(dawPids)});
    // EXPECT, not ASSERT: the fatal gtest macros return without a value and so cannot stand in a
    // function that returns the child.
    EXPECT_TRUE(host->started()) << program;
    return host;
}

/** The proxy's two waits; the test's own assertion messages name which one failed. */
void expectStarted(ProxySide& proxy) {
    // A fatal failure leaves this helper, not the calling test, which runs on and may report
    // follow-up failures; the first message is the one to read.
    ASSERT_TRUE(proxy.waitFor(kHostStartedSignal, kHostStartWait)) << "semaphore 14: the host did not start";
    // Read after semaphore 14, when the host has marked the block as taken. Other tests use the
    // same field the other way round: 0 there shows that no instance was made for a block.
    EXPECT_EQ(proxy.block().get(block::kHostStarted), 1);
    ASSERT_TRUE(proxy.waitFor(kPluginStartedSignal, kPluginStartWait))
        << "semaphore 15: the plug-in start never ended";
}

/** What the proxy copies from the block once the host has loaded TestPlugin.so. */
void expectTestPluginPublished(SharedPluginBlock& b) {
    // Semaphore 15 is also posted when loading failed, so this flag, not the signal, tells a
    // loaded plug-in from a failed one.
    EXPECT_EQ(b.get(block::kLoaded), 1);
    EXPECT_EQ(b.get(block::kEffectMagic), kEffectMagic);
    EXPECT_EQ(b.get(block::kEffectInputs), 2);
    EXPECT_EQ(b.get(block::kEffectOutputs), 2);
    EXPECT_EQ(b.get(block::kEffectParameters), 5);
    EXPECT_EQ(b.get(block::kEffectPrograms), 3);
    // The values from here up to the names are fixed by the test plug-in; a change there has to be
    // made here and in the two constants above as well.
    EXPECT_EQ(b.get(block::kEffectUniqueId), kTestPluginId);
    EXPECT_EQ(b.get(block::kEffectFlags), kTestPluginFlags);
    EXPECT_EQ(b.get(block::kEffectVersion), 1000);
    EXPECT_EQ(b.text(block::kEffectName), "TestPlugin");
    EXPECT_EQ(b.text(block::kPluginVendor), "Corvala Tests");
}

// Writes one request without the hand-over lock, for tests in which nobody else writes to the
// pipe. It connects under this process's id, so it reaches just hosts whose DAW is this process.
void sendRequest(const std::string& pluginPath, const std::string& blockName, std::int32_t group) {
    RkPipe client;
    ASSERT_TRUE(client.connectToWrite(request::pipeName(kOwnWordSize, group, getpid())));
    const request::Bytes bytes = request::build(pluginPath, blockName, group);
    ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
}

/** The proxy's hand-over of an instance to a running shared host: one request into its pipe, under the
    machine-wide hand-over lock. */
::testing::AssertionResult handOver(const std::string& pluginPath, const std::string& blockName,
                                    std::int32_t group, int dawPid = getpid()) {
    int error = 0;
    // Declared before the client, so it is destroyed after it: the whole exchange, from connecting
    // to letting go of the pipe, happens with the lock held.
    std::optional<platform::GlobalLock> lock = platform::GlobalLock::open(request::kHandOverLockName, error);
    if (!lock || !lock->lock(10s)) return ::testing::AssertionFailure() << "no hand-over lock";
    RkPipe client;
    // A missing pipe is reported as a failure and not retried. The caller must therefore have seen
    // the host start, and must pass the DAW id that the host's first block named.
    if (!client.connectToWrite(request::pipeName(kOwnWordSize, group, dawPid)))
        return ::testing::AssertionFailure() << "no pipe";
    const request::Bytes bytes = request::build(pluginPath, blockName, group);
    if (!client.write(bytes.data(), bytes.size())) return ::testing::AssertionFailure() << "not written";
    return ::testing::AssertionSuccess();
}

/** The first instance of a shared host: the block asks for one of the group, for the DAW given. */
void makeShared(ProxySide& proxy, std::int32_t group, int dawPid = getpid()) {
    // Has to run before startHost, since the host takes group and DAW from the block it is started
    // with. The same group and DAW must then be given to handOver, or the pipe name differs.
    proxy.block().set(block::kRunInExistingHost, 1);
    proxy.block().set(block::kGroup, group);
    proxy.block().set(block::kDawProcessId, dawPid);
}

/** The end request 453 as the proxy's destruction sends it; true when it was answered. */
bool endInstance(ProxySide& proxy) {
    return proxy.request(HostSession::kEndRequest, 0, 0, 5s).isAnswered;
}

// Time remaining until a fixed moment, so that slow steps in between do not lengthen the total.
// With 1.2 s of 8 s used up it gives 6800 ms; it turns negative once the moment has passed.
std::chrono::milliseconds left(std::chrono::steady_clock::time_point until) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
}

} // namespace

TEST(Kestrun, withoutArgumentShowsItsVersionAndEnds) {
    auto host = startHost(KESTRUN_PATH, {});
    // The wait yields an optional, and an empty one is unequal to 0, so a host that hangs fails
    // here just like one with a wrong exit code.
    EXPECT_EQ(host->wait(kExitWait), 0);
    EXPECT_EQ(host->errorOutput(),
              std::string("kestrun: Corvala 1.74 ") + (kOwnWordSize == 64 ? "(x64)" : "(x86)") + "\n");
}

TEST(Kestrun, refusesACommandLineThatIsNoOpenableBlock) {
    // The fifth case begins with the id of a living process, so a plausible start is not enough to
    // be accepted. The last two split the line into two arguments, one of them empty.
    const std::vector<std::string> cases[] = {{"not a block"},
                                              {"ANALYZE "},
                                              {"12AB"},
                                              {"1234abcdef01"},
                                              {std::to_string(getpid()) + "00000000DEADBEEF"},
                                              {"ANALYZE", "x"},
                                              {"ANALYZE", ""}};
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[0] + " + " + arguments[1] + ": the line is taken whole"
                                          : arguments[0]);
        auto host = startHost(KESTRUN_PATH, arguments);
        const std::optional<int> code = host->wait(kExitWait);
        // Must be fatal: the next line dereferences the optional, which is undefined when the host
        // has not ended in time.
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
    // Equality with the child's id shows that the started process itself serves the block and has
    // not passed it on to another one.
    EXPECT_EQ(b.get(block::kHostProcessId), host->processId());
    // This test sets no frame count, so the value has to be in the block before the first audio
    // cycle.
    EXPECT_EQ(b.get(block::kBlockFrames), 512);
    EXPECT_EQ(b.get(block::kLastCallbackOpcode), audioMasterVersion)
        << "the plug-in's entry asked the version";
    EXPECT_EQ(b.get(block::kHostReportedLoadFailure), 0);
    // A wait of 0 ms is a poll: an empty result means the process still runs.
    EXPECT_FALSE(host->wait(0ms).has_value()) << "the host serves its instance on";
    EXPECT_EQ(host->errorOutput(), "") << "no box on a clean start";
}

TEST(Kestrun, startsDespiteAVersionMismatchAndSaysSo) {
    ProxySide proxy(VST2_TESTPLUGIN_PATH);
    // Written before the host starts, since it is compared during start-up. A difference yields a
    // warning, and the plug-in is loaded all the same.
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
        // The expected kHostReportedLoadFailure: 1 just for the bridging loader, which the host
        // turns down itself, and 0 when the entry refuses or the file is missing.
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
        // Waits 3 s instead of the usual 20 s: the host must post semaphore 15 on failure too, or
        // a proxy would sit out its full 300 s.
        ASSERT_TRUE(proxy.waitFor(kPluginStartedSignal, 3s)) << "the proxy's wait ends at once";
        EXPECT_EQ(proxy.block().get(block::kLoaded), 0);
        EXPECT_EQ(proxy.block().get(block::kHostReportedLoadFailure), c.reportedByHost);
        // An exit code of -1 arrives as 255, because the parent sees its low 8 bits.
        EXPECT_EQ(host->wait(kExitWait), 255);
        EXPECT_NE(host->errorOutput().find(
                      "Corvala 1.74: kestrun was not started correctly, program will now exit"),
                  std::string::npos);
    }
}

TEST(Kestrun, withCrashDetectionEndsOnceTheDawsProcessIsGone) {
    // A sleeping child stands in for the DAW, so that it can be killed while the test process
    // lives on to watch the host.
    ChildProcess daw("/bin/sleep", {"60"});
    ASSERT_TRUE(daw.started());
    ProxySide proxy(VST2_TESTPLUGIN_PATH);
    proxy.block().set(block::kDawProcessId, daw.processId());
    proxy.block().set(block::kCrashDetection, 1);
    auto host = startHost(KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    // The proxy's first heartbeat call; the host answers after its pause.
    ASSERT_EQ(proxy.semaphore(kHeartbeatCall).release(), NamedSemaphore::kTaken);
    ASSERT_TRUE(proxy.waitFor(kHeartbeatAnswer, 10s));
    daw.kill();
    // Collecting the dead child is part of the setup: until its parent does so, a killed process
    // remains as a zombie and its id still exists.
    ASSERT_TRUE(daw.wait(5s).has_value());
    // The next call is missed (10 s) and the DAW found gone: the instance ends, and a pass of the
    // end-of-process thread (5 s) ends the host.
    EXPECT_EQ(host->wait(30s), 0);
}

TEST(KestrunSharedHost, servesASecondInstanceHandedOverItsPipe) {
    // Tests in one process share the DAW id, so the group is what keeps their pipe names apart.
    // Groups 11 to 15 are used by one test each.
    constexpr std::int32_t group = 11;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    first.block().set(block::kRunInExistingHost, 1);
    first.block().set(block::kGroup, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);

    ProxySide second(VST2_TESTPLUGIN_PATH);
    // The second block does not ask for an existing host; the request in the pipe is what brings
    // it there.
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
        // The request names group 13 but goes into the pipe of group 12. Its block is real, so the
        // group mismatch is the ground for refusing it.
        const request::Bytes bytes = request::build(VST2_TESTPLUGIN_PATH, otherGroup.blockName(), group + 1);
        ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
    }
    // The second bad request has the right group but a block name that cannot be opened, so each
    // request covers a different reason for refusal.
    sendRequest(VST2_TESTPLUGIN_PATH, "not a block", group);

    ProxySide good(VST2_TESTPLUGIN_PATH);
    sendRequest(VST2_TESTPLUGIN_PATH, good.blockName(), group);
    // This start is also the synchronisation point: once the good request is served, the two
    // before it have been dealt with, and the checks below need no further waiting.
    expectStarted(good);
    EXPECT_EQ(good.block().get(block::kLoaded), 1);
    // Requests are served in order: the refused ones came first and left their block untouched.
    EXPECT_EQ(otherGroup.block().get(block::kHostStarted), 0);
    const std::string said = host->output();
    const auto firstDrop = said.find("Refused request dropped");
    ASSERT_NE(firstDrop, std::string::npos) << said;
    // Searching from one character past the first hit finds a second message; starting at the hit
    // itself would find the same one again.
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

    // Shows that the pipe is still read after a failed load, not merely that the process is alive.
    ProxySide third(VST2_TESTPLUGIN_PATH);
    sendRequest(VST2_TESTPLUGIN_PATH, third.blockName(), group);
    expectStarted(third);
    EXPECT_EQ(third.block().get(block::kLoaded), 1);
    EXPECT_FALSE(host->wait(0ms).has_value()) << "the host lives on for its other instances";
    // The exit message belongs to a host whose sole instance failed; with another instance running
    // it must not appear.
    EXPECT_EQ(host->errorOutput().find("program will now exit"), std::string::npos);
}

// CountingPlugin.so answers loads x 100 + entry calls as its vendor version.
TEST(KestrunSharedHost, loadsALibraryOnceAndCallsItsEntryForEachInstance) {
    constexpr std::int32_t group = 15;
    // The host is opened with a different plug-in, so the counting library has not been loaded
    // when the first hand-over asks for it.
    ProxySide first(VST2_TESTPLUGIN_PATH);
    makeShared(first, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()},
                          {{"COUNTINGPLUGIN_LOADS", "0"}, {"COUNTINGPLUGIN_ENTRIES", "0"}});
    expectStarted(first);

    auto vendorVersionOf = [](ProxySide& proxy) {
        // Overwritten with -1 first, so that a value left from an earlier answer cannot pass for a
        // new one.
        proxy.block().set(block::kPluginVendorVersion, -1);
        EXPECT_TRUE(proxy.request(effGetVendorVersion).isAnswered);
        return proxy.block().get(block::kPluginVendorVersion);
    };
    auto handOverCounting = [&](ProxySide& proxy) {
        proxy.block().set(block::kGroup, group);
        EXPECT_TRUE(handOver(COUNTING_PLUGIN_PATH, proxy.blockName(), group));
        expectStarted(proxy);
        EXPECT_EQ(proxy.block().get(block::kLoaded), 1);
    };
    ProxySide a(COUNTING_PLUGIN_PATH);
    handOverCounting(a);
    // One load and one entry call: 1 x 100 + 1 = 101.
    EXPECT_EQ(vendorVersionOf(a), 101);
    ProxySide b(COUNTING_PLUGIN_PATH);
    handOverCounting(b);
    // A second load would have made the hundreds digit 2.
    EXPECT_EQ(vendorVersionOf(b), 102) << "one load, a second entry call";
    // Both must end before the next hand-over, so that no instance holds the library when it is
    // asked for again.
    ASSERT_TRUE(endInstance(a));
    ASSERT_TRUE(endInstance(b));

    ProxySide c(COUNTING_PLUGIN_PATH);
    handOverCounting(c);
    EXPECT_EQ(vendorVersionOf(c), 103) << "the library outlives its instances: no second load";
}

TEST(KestrunCrossWordSize, thePeerHostServesABlockMadeByThisWordSize) {
    if (std::string(PEER_KESTRUN_PATH).empty() || std::string(VST2_PEER_TESTPLUGIN_PATH).empty())
        GTEST_SKIP() << "no peer build (PEER_BUILD_DIR)";
    // The block is made by this build and read by a host of the other word size, so its layout has
    // to be the same in both; the field checks below would show a shift.
    ProxySide proxy(VST2_PEER_TESTPLUGIN_PATH, kPeerWordSize);
    auto host = startHost(PEER_KESTRUN_PATH, {proxy.blockName()});
    expectStarted(proxy);
    expectTestPluginPublished(proxy.block());
    EXPECT_EQ(proxy.block().get(block::kHostProcessId), host->processId());
}

TEST(KestrunSharedHost, endsFiveToTenSecondsAfterItsLastInstance) {
    // Group 0 serves three tests. Two of them name this process as DAW and wait for their host's
    // end, which frees the pipe name for the next; the third names another DAW.
    constexpr std::int32_t group = 0;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    makeShared(first, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);
    ProxySide second(VST2_TESTPLUGIN_PATH);
    second.block().set(block::kGroup, group);
    ASSERT_TRUE(handOver(VST2_TESTPLUGIN_PATH, second.blockName(), group));
    expectStarted(second);
    EXPECT_EQ(second.block().get(block::kHostProcessId), host->processId()) << "both in one host";

    ASSERT_TRUE(endInstance(first));
    EXPECT_FALSE(host->wait(0ms).has_value()) << "one instance is left";
    ASSERT_TRUE(endInstance(second));
    // 3 s lies below the 5 s of one pass, so an end by now would be too early.
    EXPECT_FALSE(host->wait(3s).has_value()) << "the host outlives its last instance by a pass";
    // The 9 s follow the 3 s already spent, so the host has about 12 s in all, a margin over the
    // upper limit of 10 s.
    EXPECT_EQ(host->wait(9s), 0) << "and is gone within about 5 to 10 s";
}

TEST(KestrunSharedHost, anInstanceHandedOverWithinTheFirstPassKeepsTheHost) {
    constexpr std::int32_t group = 0;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    makeShared(first, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);
    ASSERT_TRUE(endInstance(first));
    // Taken right after the end request was answered: the later limits of 4 s and 8 s are both
    // measured from here.
    const auto lastEnded = std::chrono::steady_clock::now();

    ProxySide second(VST2_TESTPLUGIN_PATH);
    second.block().set(block::kGroup, group);
    ASSERT_TRUE(handOver(VST2_TESTPLUGIN_PATH, second.blockName(), group));
    expectStarted(second);
    // Guards the test's own premise: a hand-over later than the 5 s pass would no longer show what
    // is being tested.
    ASSERT_LT(std::chrono::steady_clock::now() - lastEnded, 4s) << "handed over before the first pass";
    // Looks up to 8 s after the first instance ended, which is past the 5 s pass. Less than 4 s
    // are used up, so more than 4 s of waiting remain.
    EXPECT_FALSE(host->wait(left(lastEnded + 8s)).has_value()) << "the pass found an instance";
    // Cleared first, so that 2400, the answer for VST 2.4, has to come from this request.
    second.block().set(block::kDispatcherResult, 0);
    ASSERT_TRUE(second.request(effGetVstVersion).isAnswered);
    EXPECT_EQ(second.block().get(block::kDispatcherResult), 2400) << "and the host serves it";

    ASSERT_TRUE(endInstance(second));
    EXPECT_EQ(host->wait(12s), 0);
}

TEST(KestrunSharedHost, endsOnceTheDawIsGoneThoughAnInstanceLives) {
    constexpr std::int32_t group = 0;
    ChildProcess daw("/bin/sleep", {"60"});
    ASSERT_TRUE(daw.started());
    ProxySide first(VST2_TESTPLUGIN_PATH);
    makeShared(first, group, daw.processId());
    // The pipe is named after the sleeping child and not after this process, so both ids are
    // handed to the clean-up.
    auto host =
        startHost(KESTRUN_PATH, {first.blockName()}, {}, {static_cast<int>(getpid()), daw.processId()});
    expectStarted(first);
    // Ending one instance is needed here: it sets off the passes that later look for the DAW,
    // since this block does not turn on crash detection.
    ASSERT_TRUE(endInstance(first)) << "the end-of-process thread starts";
    ProxySide second(VST2_TESTPLUGIN_PATH);
    makeShared(second, group, daw.processId());
    // The DAW id selects the pipe; with the default, this process's id, no pipe would be found.
    ASSERT_TRUE(handOver(VST2_TESTPLUGIN_PATH, second.blockName(), group, daw.processId()));
    expectStarted(second);

    daw.kill();
    ASSERT_TRUE(daw.wait(5s).has_value());
    const auto dawGone = std::chrono::steady_clock::now();
    // The second instance was not ended, so the missing DAW alone must bring the host down.
    EXPECT_EQ(host->wait(12s), 0) << "the next pass finds the DAW gone";
    EXPECT_LT(std::chrono::steady_clock::now() - dawGone, 11s);
}

TEST(KestrunSharedHost, anEmptyRequestEndsTheListenerWithoutAnInstance) {
    constexpr std::int32_t group = 14;
    ProxySide first(VST2_TESTPLUGIN_PATH);
    makeShared(first, group);
    auto host = startHost(KESTRUN_PATH, {first.blockName()});
    expectStarted(first);

    ProxySide unserved(VST2_TESTPLUGIN_PATH);
    // The empty plug-in path makes this the ending request; the block name is a real one, so the
    // untouched block can be checked afterwards.
    ASSERT_TRUE(handOver("", unserved.blockName(), group));
    // The listener closes the pipe: a later proxy finds none (and would start a host of its own).
    bool isClosed = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The listener closes the pipe in its own time after the write, so the test tries every 20 ms
    // for up to 5 s and stops at the first refused connection.
    while (!isClosed && std::chrono::steady_clock::now() < deadline) {
        RkPipe client;
        isClosed = !client.connectToWrite(request::pipeName(kOwnWordSize, group, getpid()));
        if (!isClosed) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(isClosed);
    // Checked after the pipe has closed, when the request has been handled; read earlier, a 0
    // could just mean not yet.
    EXPECT_EQ(unserved.block().get(block::kHostStarted), 0) << "no instance was made of the request";
    first.block().set(block::kDispatcherResult, 0);
    // A running instance is served through its block and semaphores, so it goes on answering
    // without the pipe.
    ASSERT_TRUE(first.request(effGetVstVersion).isAnswered);
    EXPECT_EQ(first.block().get(block::kDispatcherResult), 2400) << "the first instance is served on";
}
