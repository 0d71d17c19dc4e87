/*
 * Tests the queue that carries numbered events from any thread to targets on the interface thread.
 * A target is registered for an id, post() queues an event for that id, and deliver() or
 * serviceInterfaceThread() hands it over on the thread that created the window. The id is looked
 * up at delivery, so an event for a target that has gone is dropped.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kv70/window/AsyncEventWindow.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/InterfaceThread.h"

using namespace Zh::Rwo;

namespace {

struct AsyncEventTest : ::testing::Test {
    // A fatal failure here keeps the test body from running without the window.
    void SetUp() override { ASSERT_TRUE(AsyncEventWindow::create()); }
    void TearDown() override { AsyncEventWindow::destroy(); }
};

/** Records the events it receives and the thread they arrive on. */
struct Recorder : EventTarget {
    bool handleEvent(std::int32_t eventId, void* payload) override {
        EXPECT_NE(payload, nullptr);
        events.push_back(eventId);
        if (std::this_thread::get_id() != interfaceThread) ++offThread;
        if (onEvent) onEvent();
        return true;
    }
    std::vector<std::int32_t> events;
    int offThread = 0;
    // Taken when the recorder is constructed, so a recorder must be made on the interface thread
    // for offThread to mean anything.
    std::thread::id interfaceThread = std::this_thread::get_id();
    std::function<void()> onEvent;
};

TEST_F(AsyncEventTest, deliversEveryThreadsEventsOnTheInterfaceThreadInTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    Recorder recorder;
    const std::int32_t id = AsyncEventWindow::registerTarget(&recorder);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([id, t] {
            // The event carries its sender and its place: thread 2 posts 20006 as its seventh
            // event. With 1000 events per thread, the ranges 10000 apart cannot overlap.
            for (int i = 0; i < kPerThread; ++i)
                AsyncEventWindow::post(id, t * 10000 + i);
        });
    // Bounds the wait, so that a lost event ends in a failed size check instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (recorder.events.size() < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline)
        serviceInterfaceThread();
    for (std::thread& poster : posters)
        poster.join();
    // Picks up what was posted after the loop gave up, and lets a surplus event show in the exact
    // count below.
    serviceInterfaceThread();

    ASSERT_EQ(recorder.events.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(recorder.offThread, 0);
    // Holds the next number expected from each thread. Event 20006 must find next[2] at 6; how the
    // threads interleave does not matter.
    std::array<int, kThreads> next{};
    for (const std::int32_t event : recorder.events) {
        const int thread = event / 10000;
        EXPECT_EQ(event % 10000, next[static_cast<std::size_t>(thread)]++) << "thread " << thread;
    }
    AsyncEventWindow::unregisterTarget(id);
}

TEST_F(AsyncEventTest, dropsAnEventWhoseTargetWentBeforeDelivery) {
    Recorder gone;
    Recorder kept;
    const std::int32_t goneId = AsyncEventWindow::registerTarget(&gone);
    const std::int32_t keptId = AsyncEventWindow::registerTarget(&kept);
    EXPECT_GT(keptId, goneId) << "ids are never reused";
    AsyncEventWindow::post(goneId, 5);
    AsyncEventWindow::post(keptId, 6);
    AsyncEventWindow::unregisterTarget(goneId);
    // Counts only the events that reached a target: two were posted, one was delivered.
    EXPECT_EQ(AsyncEventWindow::deliver(), 1);
    EXPECT_TRUE(gone.events.empty());
    EXPECT_EQ(kept.events, std::vector<std::int32_t>{6});
    // The same object gets a fresh id, so events posted to its old id cannot reach it.
    const std::int32_t again = AsyncEventWindow::registerTarget(&gone);
    EXPECT_GT(again, keptId);
    AsyncEventWindow::unregisterTarget(keptId);
    AsyncEventWindow::unregisterTarget(again);
}

TEST_F(AsyncEventTest, letsAHandlerRegisterWhileAnotherThreadWaitsForTheMap) {
    Recorder recorder;
    std::atomic<bool> otherRegistered{false};
    std::thread other;
    Recorder late;
    recorder.onEvent = [&] {
        // Another thread's registration waits for the handler; the handler's own goes through at once.
        other = std::thread([&] {
            AsyncEventWindow::unregisterTarget(AsyncEventWindow::registerTarget(&late));
            otherRegistered = true;
        });
        const std::int32_t mine = AsyncEventWindow::registerTarget(&late);
        AsyncEventWindow::unregisterTarget(mine);
        // The id is already unregistered, yet the post succeeds, because the target is not looked
        // up until delivery.
        EXPECT_TRUE(AsyncEventWindow::post(mine, 1)) << "posting never waits for the map";
    };
    const std::int32_t id = AsyncEventWindow::registerTarget(&recorder);
    AsyncEventWindow::post(id, 1);
    serviceInterfaceThread();
    // Joined only after the handler has returned. Joining inside it would deadlock, as the other
    // thread waits for the handler to finish.
    other.join();
    EXPECT_TRUE(otherRegistered);
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(AsyncEventWindow::deliver(), 0) << "the handler's post went to a target that is gone";
    AsyncEventWindow::unregisterTarget(id);
}

TEST_F(AsyncEventTest, deliversOnlyOnTheThreadThatCreatedIt) {
    Recorder recorder;
    const std::int32_t id = AsyncEventWindow::registerTarget(&recorder);
    AsyncEventWindow::post(id, 3);
    // Starts at -1, so the 0 below proves that the call ran and delivered nothing.
    int elsewhere = -1;
    std::thread([&] { elsewhere = AsyncEventWindow::deliver(); }).join();
    EXPECT_EQ(elsewhere, 0);
    // The refused call left the event in the queue, and the right thread still gets it.
    EXPECT_EQ(AsyncEventWindow::deliver(), 1);
    // rfind with position 0 tests for a prefix; what follows the 0x is left open.
    EXPECT_EQ(AsyncEventWindow::className().rfind("ZhAsyncEventTargetWndClass0x", 0), 0u);
    AsyncEventWindow::unregisterTarget(id);
}

// Uses no fixture, so no window has been created when these calls run.
TEST(AsyncEventWindow, refusesPostsWhileItDoesNotExist) {
    EXPECT_FALSE(AsyncEventWindow::post(1, 1));
    EXPECT_TRUE(AsyncEventWindow::className().empty());
}

} // namespace
