#include "bridge/host/HostApplication.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

using namespace bridge;
using bridge::test::ProxySide;
using platform::testing::ChildProcess;
using namespace std::chrono_literals;

namespace {

/** The main thread's application as the heartbeat sees it: it counts the instance ends asked for. */
class EndRecorder : public RkApp {
public:
    void handleMessage(std::int32_t id, void* /*pointer*/) override {
        if (id == kEndSession) ++ends;
    }
    /** Runs the loop's events on this (the main) thread until the condition holds or the time is up. */
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            std::optional<EventLoop::Event> event = eventLoop().next(left);
            if (event && event->task) event->task();
        }
        return true;
    }

    std::atomic<int> ends{0};
};

/** An instance started in this process on a block of the test's making, with a short heartbeat. */
class HeartbeatTest : public ::testing::Test {
protected:
    void start(std::uint8_t crashDetection, int dawProcessId) {
        proxy.block().set(block::kCrashDetection, crashDetection);
        proxy.block().set(block::kDawProcessId, dawProcessId);
        session = std::make_unique<HostSession>();
        session->setCommandLine(proxy.blockName());
        ASSERT_TRUE(session->openBlock());
        session->setHeartbeatTiming({2000ms, 150ms, 20ms});
        ASSERT_TRUE(session->start());
    }
    void TearDown() override {
        session.reset();
        std::error_code ignored;
        std::filesystem::current_path(folder, ignored);
    }
    /** The proxy's heartbeat call and the wait for the host's answer. */
    bool beat(std::chrono::milliseconds timeout) {
        proxy.semaphore(kHeartbeatCall).release();
        return proxy.waitFor(kHeartbeatAnswer, timeout);
    }

    std::filesystem::path folder = std::filesystem::current_path();
    platform::CapturedMessages boxes;
    EndRecorder app;
    ProxySide proxy{VST2_TESTPLUGIN_PATH};
    std::unique_ptr<HostSession> session;
};

} // namespace

TEST_F(HeartbeatTest, answersTheProxysCallsWithCrashDetection) {
    start(1, getpid());
    EXPECT_TRUE(beat(5s));
    EXPECT_TRUE(beat(5s));
    EXPECT_EQ(app.ends.load(), 0) << "a live DAW is never ended for, calls or not";
}

TEST_F(HeartbeatTest, withoutCrashDetectionNoHeartbeatRuns) {
    start(0, getpid());
    EXPECT_FALSE(beat(500ms));
}

TEST_F(HeartbeatTest, aDawThatIsGoneEndsTheInstanceOnce) {
    ChildProcess daw("/bin/sleep", {"60"});
    ASSERT_TRUE(daw.started());
    start(1, daw.processId());
    ASSERT_TRUE(beat(5s));
    daw.kill();
    ASSERT_TRUE(daw.wait(5s).has_value());
    EXPECT_TRUE(app.runUntil([&] { return app.ends.load() > 0; }, 5s))
        << "the missed call finds the DAW gone";
    // Several more rounds of missed calls: the end is asked for only once.
    EXPECT_FALSE(app.runUntil([&] { return app.ends.load() > 1; }, 800ms));
}
