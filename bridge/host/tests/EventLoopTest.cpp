#include "bridge/host/EventLoop.h"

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
    loop.post([] {});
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
    EXPECT_FALSE(loop.next(30ms).has_value());
}

TEST(EventLoop, closeDropsQueuedTasksUnrunAndRefusesLaterPosts) {
    EventLoop loop;
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    bool ran = false;
    loop.post([capture, &ran] { ran = true; });
    capture.reset();
    auto waiting = std::async(std::launch::async, [&] { return loop.next(std::nullopt); });
    // The waiter may take the task before the close; either way it is never run here.
    loop.close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    waiting.get();
    EXPECT_TRUE(watch.expired()) << "a dropped task is destroyed, releasing what it holds";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.postQuit());
    EXPECT_FALSE(loop.next(0ms).has_value());
}
