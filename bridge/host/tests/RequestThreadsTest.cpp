#include "bridge/host/HostApplication.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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

namespace {

/** The main thread's application as PluginOp sees it: a kDispatch message is served only when the test
    turns the loop, as when the main thread is busy with another instance meanwhile. */
class HeldMainThread : public RkApp {
public:
    void handleMessage(std::int32_t id, void* pointer) override {
        if (id != kDispatch) return;
        static_cast<HostSession*>(pointer)->serveDispatchMessage();
        ++served;
    }
    /** Runs the loop's events until the condition holds or the time is up. */
    bool turnUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Short turns: an answer written by PluginOp comes without an event of the loop.
            std::optional<EventLoop::Event> event = eventLoop().next(20ms);
            if (event && event->task) event->task();
        }
        return true;
    }

    int served = 0;
};

class PluginOpTest : public ::testing::Test {
protected:
    void TearDown() override {
        session.reset();
        std::error_code ignored;
        std::filesystem::current_path(folder, ignored);
    }

    std::filesystem::path folder = std::filesystem::current_path();
    HeldMainThread app;
    ProxySide proxy{VST2_TESTPLUGIN_PATH};
    std::unique_ptr<HostSession> session;
};

} // namespace

TEST_F(PluginOpTest, aRequestGivenUpOnServesNeitherItselfNorTheNextOneUnderItsNumber) {
    session = std::make_unique<HostSession>();
    session->setCommandLine(proxy.blockName());
    ASSERT_TRUE(session->openBlock());
    ASSERT_TRUE(session->start());
    SharedPluginBlock& b = proxy.block();
    b.set(block::kLastDispatcherOpcode, -1);

    // The main thread does not come to the first request in time: the proxy gives up on it and writes
    // the next one while the first still waits in the queue.
    ASSERT_FALSE(proxy.request(effGetPlugCategory, 0, 0, 200ms).isAnswered);
    ASSERT_FALSE(proxy.request(effSetProgram, 0, 2, 50ms).isAnswered);
    const std::int32_t next = proxy.lastId();

    ASSERT_TRUE(app.turnUntil([&] { return app.served == 1; }, 5s));
    EXPECT_EQ(b.get(block::kLastDispatcherOpcode), -1)
        << "the next request is not served under the number of the one given up on";
    ASSERT_TRUE(app.turnUntil([&] { return b.get(block::kDispatcherAnswerId) == next; }, 5s));
    EXPECT_EQ(app.served, 2);
    EXPECT_EQ(b.get(block::kLastDispatcherOpcode), effSetProgram) << "it is served under its own number";
    AEffect* effect = session->effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 2);
}
