/*
 * Checks that posted calls reach a queue's handler when the thread that created the queue pumps,
 * in posting order and once each, and that destroying a queue is orderly with items pending or a
 * delivery running. Handlers are bound to the queue's event, items go in through post(), and the
 * static deliverPostedCalls() runs the calling thread's deliveries and returns their number.
 */
#include "dravenlit/core/AsyncEventQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

/** The owner of a queue, as the plug-in core is: records what its handler sees, and on which thread. */
struct Receiver {
    struct Delivery {
        std::int32_t code;
        std::int64_t argument;
        std::thread::id thread;
        void* sender;
    };
    std::vector<Delivery> deliveries;

    // The code and argument are read from the queue during the call and copied, since the next
    // delivery replaces them.
    void onItem(void* sender) {
        auto* queue = static_cast<AsyncEventQueue*>(sender);
        deliveries.push_back({queue->lastCode, queue->lastArgument, std::this_thread::get_id(), sender});
    }
};

} // namespace

TEST(AsyncEventQueue, deliversCallsPostedFromAnotherThreadOnTheOwningThreadInOrder) {
    auto queue = AsyncEventQueue::create();
    Receiver receiver;
    queue->event.setHandler(NotifyEvent::bind(receiver, &Receiver::onItem));

    std::thread poster([&queue] {
        EXPECT_TRUE(queue->post(2, -2));
        EXPECT_TRUE(queue->post(1, 3 * 256 + 5));
        EXPECT_TRUE(queue->post(0, 0));
    });
    // Joining first makes sure that the three posts are done, so the empty list below proves
    // waiting rather than slowness.
    poster.join();
    EXPECT_TRUE(receiver.deliveries.empty()) << "nothing arrives before the owning thread pumps";

    EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 3);
    ASSERT_EQ(receiver.deliveries.size(), 3u);
    // The codes fall from 2 to 0, so a delivery sorted by code would show. The arguments include a
    // negative one and 773, which does not fit in a byte.
    const std::int32_t codes[] = {2, 1, 0};
    const std::int64_t arguments[] = {-2, 3 * 256 + 5, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(receiver.deliveries[i].code, codes[i]);
        EXPECT_EQ(receiver.deliveries[i].argument, arguments[i]);
        EXPECT_EQ(receiver.deliveries[i].thread, std::this_thread::get_id());
        EXPECT_EQ(receiver.deliveries[i].sender, queue.get());
    }
    EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 0) << "each call is delivered once";
}

TEST(AsyncEventQueue, anotherThreadsPumpDeliversNothingOfThisQueue) {
    auto queue = AsyncEventQueue::create();
    Receiver receiver;
    queue->event.setHandler(NotifyEvent::bind(receiver, &Receiver::onItem));
    queue->post(2, 7);
    // Starting at -1 lets the 0 below prove that the other thread really pumped.
    int deliveredElsewhere = -1;
    std::thread other([&] { deliveredElsewhere = AsyncEventQueue::deliverPostedCalls(); });
    other.join();
    EXPECT_EQ(deliveredElsewhere, 0);
    EXPECT_TRUE(receiver.deliveries.empty());
    // The foreign pump must also leave the item in place for its owner.
    EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 1);
}

TEST(AsyncEventQueue, refusesAnArgumentBeyondThirtyTwoBits) {
    auto queue = AsyncEventQueue::create();
    // Bit 40 lies outside 32 bits. The refused post must leave nothing behind to deliver.
    EXPECT_FALSE(queue->post(2, std::int64_t{1} << 40));
    EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 0);
}

TEST(AsyncEventQueue, aQueueDestroyedWithItemsPendingTakesThemWithIt) {
    auto kept = AsyncEventQueue::create();
    Receiver receiver;
    kept->event.setHandler(NotifyEvent::bind(receiver, &Receiver::onItem));
    {
        // Both queues share the receiver and this one posts first, so a surviving item would
        // arrive ahead of the other with argument 1.
        auto dropped = AsyncEventQueue::create();
        dropped->event.setHandler(NotifyEvent::bind(receiver, &Receiver::onItem));
        dropped->post(2, 1);
        kept->post(2, 2);
    }
    EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 1);
    ASSERT_EQ(receiver.deliveries.size(), 1u);
    EXPECT_EQ(receiver.deliveries[0].argument, 2);
}

TEST(AsyncEventQueue, destructionOnAnotherThreadWaitsForADeliveryInProgress) {
    // The handler reports that it has been entered, then blocks until the test lets go, which
    // holds the delivery open for as long as needed.
    struct Holding {
        std::promise<void> inside;
        std::shared_future<void> release;
        void handle(void*) {
            inside.set_value();
            release.wait();
        }
    } handler;
    std::promise<void> letGo;
    handler.release = letGo.get_future().share();

    // The pointer travels through a promise, so this thread does not read the unique_ptr while the
    // owner is still assigning it.
    std::promise<AsyncEventQueue*> made;
    std::promise<void> destroyed;
    std::unique_ptr<AsyncEventQueue> queue;
    // The owning thread makes the queue, then pumps once an item is there.
    std::thread owner([&] {
        queue = AsyncEventQueue::create();
        queue->event.setHandler(NotifyEvent::bind(handler, &Holding::handle));
        made.set_value(queue.get());
        // The loop ends after the first delivery, which lets the thread be joined.
        while (AsyncEventQueue::deliverPostedCalls() == 0)
            std::this_thread::yield();
    });
    AsyncEventQueue* posted = made.get_future().get();
    ASSERT_TRUE(posted->post(2, 7));
    ASSERT_EQ(handler.inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The async policy is needed: a deferred task would not start, and waiting on it would not
    // report a timeout.
    auto destroying = std::async(std::launch::async, [&] { queue.reset(); });
    // Here the timeout is the success: the destructor is still waiting for the handler.
    EXPECT_EQ(destroying.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the queue and its handler must outlive the delivery that uses them";
    letGo.set_value();
    EXPECT_EQ(destroying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    owner.join();
}
