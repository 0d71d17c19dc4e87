/*
 * Exercises the message queue and event loop of RkApp without a host or a plug-in around it.
 * Messages enter through post, tryPost or send and reach handleMessage when the queue is drained,
 * either by run, by processQueue or by a send on the main thread. The thread that runs the test
 * makes the application and so is its main thread; worker threads play the other senders. A
 * recording subclass notes the id and thread of each handled message, and the tests compare that
 * record with what they queued.
 */
#include "bridge/host/RkApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using bridge::RkApp;
using namespace std::chrono_literals;

namespace {

/** An application whose handler records each message and the thread it ran on, and runs an optional
    reaction (for handlers that queue further messages). */
class MessageRecordingApp : public RkApp {
public:
    struct Handled {
        std::int32_t id;
        std::thread::id thread;
    };

    std::vector<Handled> handled() {
        // The result is a copy made while the lock is held, so a caller can walk it while another
        // thread still adds messages.
        std::lock_guard lock(mutex);
        return seen;
    }
    std::vector<std::int32_t> handledIds() {
        std::vector<std::int32_t> ids;
        for (const Handled& h : handled())
            ids.push_back(h.id);
        return ids;
    }
    std::function<void(std::int32_t id, void* pointer)> reaction;

    void handleMessage(std::int32_t id, void* pointer) override {
        {
            // The lock ends with this block, before the reaction runs: a reaction that calls
            // handled() would otherwise lock the same non-recursive mutex twice on one thread.
            std::lock_guard lock(mutex);
            seen.push_back({id, std::this_thread::get_id()});
        }
        if (reaction) reaction(id, pointer);
    }

private:
    std::mutex mutex;
    std::vector<Handled> seen;
};

} // namespace

TEST(RkApp, postsFromWorkersAreHandledOnTheMainThreadInSlotOrder) {
    MessageRecordingApp app;
    std::thread worker([&] {
        for (std::int32_t id = 1; id <= 10; ++id)
            app.post(id, nullptr);
    });
    // With the worker joined before run() starts, all ten messages are queued before the stop
    // task, so the loop cannot end ahead of them.
    worker.join();
    app.postTask([&] { app.stop(); });
    app.run();
    const auto handled = app.handled();
    ASSERT_EQ(handled.size(), 10u);
    for (std::size_t i = 0; i < handled.size(); ++i) {
        EXPECT_EQ(handled[i].id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(handled[i].thread, std::this_thread::get_id());
    }
}

TEST(RkApp, sendFromAWorkerReturnsAfterTheMainThreadHandledIt) {
    MessageRecordingApp app;
    std::atomic<bool> wasHandledBeforeReturn{false};
    // The message's pointer carries the flag. The worker reads it straight after send() returns,
    // so a send that came back before the handler ran could leave it false.
    app.reaction = [](std::int32_t, void* pointer) { static_cast<std::atomic<bool>*>(pointer)->store(true); };
    std::atomic<bool> handledFlag{false};
    std::thread worker([&] {
        app.send(7, &handledFlag);
        wasHandledBeforeReturn = handledFlag.load();
        app.postTask([&] { app.stop(); });
    });
    app.run();
    worker.join();
    EXPECT_TRUE(wasHandledBeforeReturn);
    ASSERT_EQ(app.handled().size(), 1u);
    EXPECT_EQ(app.handled()[0].thread, std::this_thread::get_id());
}

TEST(RkApp, sendOnTheMainThreadDrainsAtOnce) {
    MessageRecordingApp app;
    app.post(1, nullptr);
    // No other thread could drain for the main thread, so a send that merely waited would hang
    // here. Message 1, queued earlier, has to be handled first.
    app.send(2, nullptr);
    EXPECT_EQ(app.handledIds(), (std::vector<std::int32_t>{1, 2}))
        << "the loop never ran: send drained itself";
}

TEST(RkApp, the513thQueuedMessageIsLost) {
    MessageRecordingApp app;
    for (std::int32_t id = 1; id <= 513; ++id)
        app.post(id, nullptr);
    app.processQueue();
    const auto ids = app.handledIds();
    ASSERT_EQ(ids.size(), 512u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 512);
    // A second drain tells a lost message from a late one: number 513 does not turn up here
    // either.
    app.processQueue();
    EXPECT_EQ(app.handledIds().size(), 512u);
}

TEST(RkApp, aMessageQueuedByAHandlerIsHandledInTheSameDrainOnlyWhenItLandsInALaterSlot) {
    struct Case {
        std::vector<std::int32_t> queued;
        std::int32_t reactingTo;
        std::vector<std::int32_t> firstDrain;
        const char* catches;
    };
    // With {1} queued, slot 0 is still taken while 1 is handled, so 99 goes to slot 1, which the
    // drain has yet to reach. With {1, 2}, slot 0 is already free while 2 is handled in slot 1; 99
    // goes there, behind the drain.
    const Case cases[] = {
        {{1}, 1, {1, 99}, "the handled slot stays taken: the new message lands after it"},
        {{1, 2}, 2, {1, 2}, "slot 0 is free again: the new message waits for the next drain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        MessageRecordingApp app;
        app.reaction = [&](std::int32_t id, void*) {
            if (id == c.reactingTo) app.post(99, nullptr);
        };
        for (std::int32_t id : c.queued)
            app.post(id, nullptr);
        app.processQueue();
        EXPECT_EQ(app.handledIds(), c.firstDrain);
        app.processQueue();
        EXPECT_EQ(app.handledIds().back(), 99);
    }
}

TEST(RkApp, aQuitWhileBusyLeavesTheLoopRunning) {
    MessageRecordingApp app;
    app.setBusy(true);
    bool ranAfterQuit = false;
    app.postTask([&] {
        // The refused stop answers 1 and prints the line checked below. The inner task can run
        // only if the loop went on; it then clears the busy state so that postQuit can end run().
        EXPECT_EQ(app.stop(), 1);
        app.postTask([&] {
            ranAfterQuit = true;
            app.setBusy(false);
            app.postQuit();
        });
    });
    testing::internal::CaptureStdout();
    app.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMFC: Can't quit now, I'm busy!");
    EXPECT_TRUE(ranAfterQuit);
}

TEST(RkApp, stopAnswers0WhenTheLoopIsNotRunning) {
    MessageRecordingApp app;
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.stop(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError! RkApp is not running!");
}

TEST(RkApp, runsOnlyOnTheThreadThatMadeIt) {
    MessageRecordingApp app;
    // Called from a foreign thread, run() has to answer 0 at once instead of entering the loop.
    auto elsewhere = std::async(std::launch::async, [&] { return app.run(); });
    ASSERT_EQ(elsewhere.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(elsewhere.get(), 0);
    EXPECT_FALSE(app.isRunning());
}

TEST(RkApp, closingTheQueueLetsAWaitingSenderGoWithoutHandlingItsMessage) {
    MessageRecordingApp app;
    auto sender = std::async(std::launch::async, [&] { return app.send(5, nullptr); });
    EXPECT_EQ(sender.wait_for(50ms), std::future_status::timeout) << "nobody drains yet";
    app.closeQueue();
    ASSERT_EQ(sender.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sender.get(), 1);
    // The released message must also be gone from the queue, or this drain would hand the handler
    // a message whose sender has already left.
    app.processQueue();
    EXPECT_TRUE(app.handled().empty());
    EXPECT_EQ(app.send(6, nullptr), 1) << "later messages are dropped at once";
    EXPECT_TRUE(app.handled().empty());
}

TEST(RkApp, discardDropsOneObjectsMessagesAndKeepsTheOthersInOrder) {
    MessageRecordingApp app;
    int a = 0, b = 0, c = 0;
    for (auto [id, pointer] :
         {std::pair{1, &a}, std::pair{2, &b}, std::pair{3, &a}, std::pair{4, &c}, std::pair{5, &b}})
        EXPECT_TRUE(app.tryPost(id, pointer));
    // The address is what marks a message as belonging to an object: 1 and 3 carry &a and go,
    // while 2, 4 and 5 keep their order across the gaps.
    EXPECT_TRUE(app.discard(&a));
    app.processQueue();
    EXPECT_EQ(app.handledIds(), (std::vector<std::int32_t>{2, 4, 5}));
}

TEST(RkApp, tryPostSaysWhenTheQueueIsFull) {
    MessageRecordingApp app;
    for (std::size_t i = 0; i < RkApp::kQueueSlots; ++i)
        ASSERT_TRUE(app.tryPost(1, nullptr));
    // The refusal is reported to the caller, and the drain below shows that the messages already
    // queued are untouched by it.
    EXPECT_FALSE(app.tryPost(2, nullptr));
    app.processQueue();
    EXPECT_EQ(app.handledIds().size(), RkApp::kQueueSlots);
}
