/*
 * Runs a Connection against a real Xvfb server and checks its loop: posted calls, window timers, X
 * errors, modal loops and the loss of the server. One server serves the tests of the fixture,
 * while each of them opens a connection of its own, so that errors, timers and posted calls do not
 * carry over. Posted calls and timer ticks run inside pump and wait, so a test has to turn the
 * loop before it looks at a result. The loss is tried on a separate server, as stopping the shared
 * one would take it from the other tests.
 */
#include "platform/x11/Connection.h"

#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using platform::x11::Connection;
using platform::x11::Rect;
using platform::x11::Window;
using platform::x11::WindowStyle;
namespace xt = platform::x11::testing;

namespace {

constexpr unsigned long kBogusWindow = 0x1234567;

// A skip or a fatal failure in SetUp keeps the test body from running, so the bodies may use
// connection without a check. Windows are locals of a body and are gone before the fixture drops
// the connection they were made on.
class ConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        connection = Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
    }

    static std::unique_ptr<xt::XServer> server;
    std::unique_ptr<Connection> connection;
};
std::unique_ptr<xt::XServer> ConnectionTest::server;

// Counts its ticks and its destroyed reports instead of acting on them, so a test can tell one
// report from two.
struct TickingWindow : Window {
    explicit TickingWindow(Connection& connection) : Window(connection, smallStyle()) {}
    // Static, because it runs before the Window base and the members are constructed.
    static WindowStyle smallStyle() {
        WindowStyle style;
        style.frame = Rect::at(0, 0, 20, 20);
        return style;
    }
    void onTimer(int timerId) override {
        ++ticks;
        lastTimer = timerId;
    }
    void onDestroyed() override { ++destroyedReports; }
    int ticks = 0;
    int lastTimer = 0;
    int destroyedReports = 0;
};

bool isReadable(int descriptor) {
    // A time-out of 0 asks for the present state without blocking.
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

int abortingHandler(Display*, XErrorEvent*) {
    std::abort();
}

} // namespace

TEST(ConnectionWithoutServer, answersNullWhenTheDisplayCannotBeOpened) {
    EXPECT_EQ(Connection::open(":4093"), nullptr);
}

TEST_F(ConnectionTest, wakesAWaitingPumpForACallPostedFromAnotherThread) {
    std::atomic<bool> hasRun{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(100ms);
        connection->post([&] { hasRun = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    // Without the wake descriptor the wait would last its whole time-out.
    while (!hasRun && std::chrono::steady_clock::now() - start < 30s)
        connection->wait(30s);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the test can end: destroying a joinable thread would end the process, and the
    // posted call refers to locals of this test.
    poster.join();
    EXPECT_TRUE(hasRun);
    // 20 s lies far above the 100 ms delay and below the 30 s time-out, so a slow machine passes
    // and a missed wake-up does not.
    EXPECT_LT(waited, 20s);
}

TEST_F(ConnectionTest, keepsItsWakeDescriptorReadableWhileCallsWait) {
    EXPECT_FALSE(isReadable(connection->wakeDescriptor()));
    int runs = 0;
    connection->post([&] { ++runs; });
    EXPECT_TRUE(isReadable(connection->wakeDescriptor()));
    EXPECT_TRUE(connection->hasWork());
    connection->pump();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(isReadable(connection->wakeDescriptor()));
}

TEST_F(ConnectionTest, runsACallPostedByAPostedCallAtTheNextTurn) {
    int runs = 0;
    // The inner call is posted while the queue is being run and has to wait for the next pump;
    // otherwise a call that posts itself again could keep pump from returning.
    connection->post([&] {
        ++runs;
        connection->post([&] { ++runs; });
    });
    connection->pump();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(isReadable(connection->wakeDescriptor()));
    connection->pump();
    EXPECT_EQ(runs, 2);
}

TEST_F(ConnectionTest, survivesAPostedCallThatThrows) {
    bool hasRunAfter = false;
    // The exception has to stop inside the pump: neither the caller of pump nor the next call in
    // the queue may feel it.
    connection->post([] { throw std::runtime_error("thrown by a posted call"); });
    connection->post([&] { hasRunAfter = true; });
    connection->pump();
    EXPECT_TRUE(hasRunAfter);
}

TEST_F(ConnectionTest, firesWindowTimersUntilTheyAreKilled) {
    TickingWindow window(*connection);
    window.setTimer(7, 10ms);
    ASSERT_TRUE(connection->nextTimerDue().has_value());
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.ticks >= 3; }));
    EXPECT_EQ(window.lastTimer, 7);
    EXPECT_TRUE(window.killTimer(7));
    EXPECT_FALSE(window.killTimer(7));
    EXPECT_FALSE(connection->nextTimerDue().has_value());
    const int ticks = window.ticks;
    // Five intervals pass here, and a timer left behind would tick in them.
    connection->wait(50ms);
    EXPECT_EQ(window.ticks, ticks);
}

TEST_F(ConnectionTest, dropsTheTimersOfAWindowThatIsGone) {
    TickingWindow window(*connection);
    window.setTimer(1, 10ms);
    window.destroy();
    EXPECT_EQ(window.destroyedReports, 1);
    EXPECT_FALSE(connection->nextTimerDue().has_value());
    // A timer set after destroy must not be registered, as no window is left to tick.
    window.setTimer(2, 10ms);
    EXPECT_FALSE(connection->nextTimerDue().has_value());
    connection->wait(50ms);
    EXPECT_EQ(window.ticks, 0);
}

TEST_F(ConnectionTest, runsOneTickForMissedTicksOfASlowPump) {
    TickingWindow window(*connection);
    window.setTimer(1, 10ms);
    // The pump is late by many intervals: the missed ticks are not made up in a burst.
    std::this_thread::sleep_for(200ms);
    // Measured before the pump: a slow machine may take longer than an interval after it.
    const auto pumped = std::chrono::steady_clock::now();
    connection->pump();
    EXPECT_EQ(window.ticks, 1);
    ASSERT_TRUE(connection->nextTimerDue().has_value());
    // The next tick is due after the pump, not at a missed tick's time in the past.
    EXPECT_GT(*connection->nextTimerDue(), pumped);
}

TEST_F(ConnectionTest, countsAnErrorOnAForeignWindowWhateverTheProcessWideHandler) {
    // A DAW's handler that would end the process: this connection's errors never reach it.
    const auto previous = XSetErrorHandler(abortingHandler);
    ::testing::internal::CaptureStderr();

    // Read while Xlib waits for a reply (a round trip).
    XMapWindow(connection->display(), kBogusWindow);
    connection->sync();
    EXPECT_EQ(connection->errorCount(), 1U);
    EXPECT_EQ(connection->lastErrorCode(), BadWindow);

    // Read while the pump looks for events.
    XUnmapWindow(connection->display(), kBogusWindow);
    connection->flush();
    // Kept in a variable and not asserted here: an early return would leave the aborting handler
    // installed and stderr captured for later tests.
    const bool isCounted = xt::pumpUntil(*connection, [&] { return connection->errorCount() == 2; });

    const std::string report = ::testing::internal::GetCapturedStderr();
    XSetErrorHandler(previous);
    EXPECT_TRUE(isCounted);
    // BadWindow is 3, and 8 and 10 are the core protocol's requests MapWindow and UnmapWindow.
    EXPECT_NE(report.find("X11 error 3 request 8.0 resource 0x1234567\n"), std::string::npos) << report;
    EXPECT_NE(report.find("X11 error 3 request 10.0 resource 0x1234567\n"), std::string::npos) << report;
    EXPECT_FALSE(connection->isLost());
}

TEST_F(ConnectionTest, keepsTheErrorsOfEachConnectionApart) {
    auto other = Connection::open(server->displayName());
    ASSERT_NE(other, nullptr);
    XMapWindow(other->display(), kBogusWindow);
    other->sync();
    // Both connections make a round trip, so an error booked on the wrong one would show in the
    // counts below.
    connection->sync();
    EXPECT_EQ(other->errorCount(), 1U);
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(ConnectionTest, endsAModalLoopWhenItIsDone) {
    int turns = 0;
    connection->setModalTurn([&] { ++turns; });
    // The condition holds for exactly 3 turns, so runModal has to ask it after each turn; two
    // turns between questions could step over 3 and loop on.
    connection->runModal([&] { return turns == 3; });
    EXPECT_EQ(turns, 3);
    connection->setModalTurn({});
    bool isPosted = false;
    connection->post([&] { isPosted = true; });
    connection->runModal([&] { return isPosted; });
    EXPECT_TRUE(isPosted);
}

TEST(ConnectionLoss, marksTheConnectionLostWhenTheServerEndsAndDoesNothingAfter) {
    xt::XServer server;
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not be started";
    auto connection = Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    TickingWindow window(*connection);
    window.setTimer(1, 10ms);
    connection->sync();

    server.stop();
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return connection->isLost(); }));
    // The window went with the server.
    EXPECT_FALSE(window.exists());
    // Losing the server counts as the destruction of the window and is reported once, just as
    // destroy is.
    EXPECT_EQ(window.destroyedReports, 1);
    EXPECT_FALSE(connection->nextTimerDue().has_value());

    // Nothing reaches Xlib any more: none of these ends the process or blocks.
    connection->sync();
    connection->flush();
    window.show(true);
    window.setTitle("after the server");
    window.invalidate();
    window.update();
    TickingWindow later(*connection);
    EXPECT_FALSE(later.exists());
    connection->pump();
    connection->wait(10ms);
    EXPECT_EQ(connection->find(window.id()), nullptr);

    // Posted calls still run: other threads' work is not stranded.
    bool hasRun = false;
    connection->post([&] { hasRun = true; });
    connection->wait(1s);
    EXPECT_TRUE(hasRun);
}
