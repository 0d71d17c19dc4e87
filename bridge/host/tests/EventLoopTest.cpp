/*
 * Checks the loop's contract from the caller's side: next() hands out one event at a time, and the
 * test runs the event's task itself. The tests cover posting order, waking from another thread,
 * timers and closing. The last one attaches an X display, whose window timers and posted calls
 * must then come out of next() as tasks too. Since tasks run only where the test calls them, the
 * counters they change need no lock.
 */
#include "bridge/host/EventLoop.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

using bridge::EventLoop;
using namespace std::chrono_literals;

TEST(EventLoop, givesPostedTasksAndQuitEventsInPostingOrder) {
    EventLoop loop;
    std::vector<int> ran;
    std::thread worker([&] {
        loop.post([&] { ran.push_back(1); });
        loop.postQuit();
        // Posted after the quit and still expected: a quit is an event in the queue and does not
        // close the loop.
        loop.post([&] { ran.push_back(2); });
    });
    worker.join();
    auto first = loop.next(1s);
    ASSERT_TRUE(first && !first->isQuit);
    first->task();
    auto quit = loop.next(1s);
    ASSERT_TRUE(quit.has_value());
    EXPECT_TRUE(quit->isQuit);
    auto second = loop.next(1s);
    ASSERT_TRUE(second && !second->isQuit);
    second->task();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(loop.next(10ms).has_value()) << "nothing more: the wait ends at its time-out";
}

TEST(EventLoop, aPostFromAnotherThreadWakesAWaitingNext) {
    EventLoop loop;
    auto waiting = std::async(std::launch::async, [&] { return loop.next(10s); });
    // May come before or after the other thread has entered next(); the event has to be delivered
    // either way.
    loop.post([] {});
    // 5 s is shorter than the 10 s given to next(), so being ready in time cannot be the result of
    // a time-out.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().has_value());
}

TEST(EventLoop, aTimerComesDueRepeatedlyButAfterQueuedEvents) {
    EventLoop loop;
    int ticks = 0;
    loop.addTimer(5ms, [&] { ++ticks; });
    bool posted = false;
    loop.post([&] { posted = true; });
    auto event = loop.next(1s);
    ASSERT_TRUE(event.has_value());
    event->task();
    EXPECT_TRUE(posted) << "the queued event goes before a timer";
    // With nothing else queued, each event is a tick, and three of them show that the timer
    // repeats after a single addTimer.
    for (int i = 0; i < 3; ++i) {
        auto tick = loop.next(1s);
        ASSERT_TRUE(tick.has_value());
        tick->task();
    }
    EXPECT_EQ(ticks, 3);
}

TEST(EventLoop, aRemovedTimerNeverComes) {
    EventLoop loop;
    const EventLoop::TimerId id = loop.addTimer(1ms, [] {});
    EXPECT_TRUE(loop.removeTimer(id));
    EXPECT_FALSE(loop.removeTimer(id));
    // 30 ms is many periods of the 1 ms timer, so one that was still active would show up.
    EXPECT_FALSE(loop.next(30ms).has_value());
}

TEST(EventLoop, closeDropsQueuedTasksUnrunAndRefusesLaterPosts) {
    EventLoop loop;
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    bool ran = false;
    loop.post([capture, &ran] { ran = true; });
    // Leaves the posted task as the only owner, so watch expires exactly when that task is
    // destroyed.
    capture.reset();
    // Without a time-out, only the posted task or the close can end this wait.
    auto waiting = std::async(std::launch::async, [&] { return loop.next(std::nullopt); });
    // The waiter may take the task before the close; either way it is never run here.
    loop.close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    // Discards the result: had the waiter taken the task, the future would otherwise keep it, and
    // its capture, alive past the next check.
    waiting.get();
    EXPECT_TRUE(watch.expired()) << "a dropped task is destroyed, releasing what it holds";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.postQuit());
    EXPECT_FALSE(loop.next(0ms).has_value());
}

namespace {

/** A hidden window whose timer counts its ticks. */
class CountingWindow : public platform::x11::Window {
public:
    explicit CountingWindow(platform::x11::Connection& connection)
        : Window(connection, [] {
              // The style is made in a lambda called on the spot because the base class needs it
              // before the constructor's body runs.
              platform::x11::WindowStyle style;
              style.isVisible = false;
              return style;
          }()) {}
    void onTimer(int /*timerId*/) override { ++ticks; }
    int ticks = 0;
};

} // namespace

TEST(EventLoop, withADisplayAttachedServesItsTimersAndPostedCallsAndStillWakesForPosts) {
    platform::x11::testing::XServer server;
    if (!server.isRunning()) GTEST_SKIP() << "no X server (Xvfb) can be started here";
    auto connection = platform::x11::Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    EventLoop loop;
    ASSERT_TRUE(loop.attachDisplay(connection.get()));
    // Declared after the connection it uses, so it is destroyed first.
    CountingWindow window(*connection);
    window.setTimer(1, 5ms);
    bool isPostedCallRun = false;
    connection->post([&] { isPostedCallRun = true; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Ticks and the posted call may come in any order; the deadline bounds the loop if one of them
    // never arrives.
    while ((window.ticks < 3 || !isPostedCallRun) && std::chrono::steady_clock::now() < deadline) {
        auto event = loop.next(1s);
        ASSERT_TRUE(event.has_value()) << "the display's work comes out as tasks";
        ASSERT_FALSE(event->isQuit);
        event->task();
    }
    EXPECT_GE(window.ticks, 3) << "window timers come due through the loop";
    EXPECT_TRUE(isPostedCallRun) << "a call posted to the connection runs";

    // A live 5 ms timer would satisfy the next(5s) below, and the wake-up by a post would go
    // unproven.
    window.killTimer(1);
    // Whatever the display still had is taken first.
    while (auto pending = loop.next(0ms))
        pending->task();
    std::thread poster([&] {
        // Gives next() time to be waiting already when the post arrives.
        std::this_thread::sleep_for(20ms);
        loop.post([] {});
    });
    auto woken = loop.next(5s);
    poster.join();
    ASSERT_TRUE(woken.has_value()) << "a post from another thread ends the poll";

    loop.attachDisplay(nullptr);
    EXPECT_FALSE(loop.next(20ms).has_value()) << "detached, the display's work is no longer taken";
}
