#include "bridge/ipc/StaleObjects.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/testing/BridgeInstall.h"
#include "bridge/testing/DawLeftovers.h"
#include "platform/system/Process.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace bridge;
using bridge::test::BridgeInstall;
using bridge::test::DawLeftovers;
using platform::testing::ChildProcess;
using namespace std::chrono_literals;

namespace {

// Bounds for a 32-bit tree that runs several times slower under emulation. Each start waits for its host.
constexpr auto kDawReadyWait = 180s;
// A host notices the DAW gone at its next missed heartbeat (within 15 s), then ends within a pass of its
// end-of-process thread (5 s).
constexpr auto kHostEndWait = 120s;

struct Instance {
    std::string blockName;
    std::optional<platform::ProcessId> host;
};

/** Ends, when the test does, any auxiliary host of the killed DAW still running: one that did not end by
    itself fails the test, and is not left to run on. */
class HostsOfTheTest {
public:
    ~HostsOfTheTest() {
        for (const platform::ProcessId& host : hosts)
            platform::killProcess(host);
    }
    void add(const platform::ProcessId& host) { hosts.push_back(host); }

private:
    std::vector<platform::ProcessId> hosts;
};

bool endsWithin(const platform::ProcessId& process, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::isAlive(process)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

} // namespace

// A DAW killed while it holds bridged plug-ins runs no destructor: the hosts that served it remove what it
// made for them once they find it gone, and then end.
TEST(DawCrash, leavesNoObjectOfTheDawOnceItsHostsHaveEnded) {
    BridgeInstall install(::testing::UnitTest::GetInstance()->current_test_info()->name());
    DawLeftovers leftovers{std::vector<int>{}}; // goes last: what the test's processes leave, should it fail
    HostsOfTheTest hosts;
    // One plug-in in a host of its own, two in a shared host.
    const std::string own = install.addPlugin(VST2_TESTPLUGIN_PATH, "Own.so");
    const std::string sharedA = install.addPlugin(VST2_TESTPLUGIN_PATH, "SharedA.so");
    const std::string sharedB = install.addPlugin(VST2_TESTPLUGIN_PATH, "SharedB.so");
    install.writeSettings("SharedA", "RUN_IN_EXISTING_KESTRUN 1\n");
    install.writeSettings("SharedB", "RUN_IN_EXISTING_KESTRUN 1\n");

    ChildProcess daw(DAWDRIVER_PATH,
                     {(install.installFolder() / bridgeLibraryFileName()).string(), own, sharedA, sharedB});
    ASSERT_TRUE(daw.started());
    leftovers.add(daw.processId());

    std::vector<Instance> instances;
    const auto readyBy = std::chrono::steady_clock::now() + kDawReadyWait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(readyBy - std::chrono::steady_clock::now());
        const auto line = daw.readLine(std::max(left, 0ms));
        ASSERT_TRUE(line) << "the DAW did not bridge its plug-ins in time:\n" << daw.output();
        if (*line == "ready") break;
        std::istringstream words(*line);
        std::string word, name;
        int hostPid = 0;
        if (!(words >> word) || word != "instance") continue;
        ASSERT_TRUE(words >> name >> word >> hostPid) << *line;
        instances.push_back({name, platform::identify(hostPid)});
        ASSERT_TRUE(instances.back().host) << "no host serves " << name;
        hosts.add(*instances.back().host);
    }
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_NE(instances[0].host->pid, instances[1].host->pid) << "the first plug-in has a host of its own";
    EXPECT_EQ(instances[1].host->pid, instances[2].host->pid) << "the other two share one";

    const int dawPid = daw.processId();
    const auto isDaws = [dawPid](platform::NamedObjectKind kind, const std::string& name) {
        return test::isObjectOfDaw(kind, name, dawPid);
    };
    for (const Instance& instance : instances) {
        SCOPED_TRACE(instance.blockName);
        const auto made = test::objectsLeft([&](platform::NamedObjectKind kind, const std::string& name) {
            return isInstanceObject(kind, name, instance.blockName);
        });
        // The block, its semaphores and the two audio buffers, each with its owner mark.
        EXPECT_EQ(made.size(), 2u * (1 + kSemaphoreCount + 2)) << "the instance is not what a DAW makes";
    }

    daw.kill();
    ASSERT_TRUE(daw.wait(10s).has_value());
    for (const Instance& instance : instances)
        EXPECT_TRUE(
            endsWithin(*instance.host, std::chrono::duration_cast<std::chrono::seconds>(kHostEndWait)))
            << "the host of " << instance.blockName << " did not end";

    const std::vector<std::string> left = test::objectsLeft(isDaws);
    EXPECT_EQ(left, std::vector<std::string>{}) << "objects or marks of the killed DAW are left";
}
