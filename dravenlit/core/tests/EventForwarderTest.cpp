/*
 * Drives forwarders in an EventForwarderList and records what their targets receive. Outside a
 * hold, a forward is delivered before the call returns; inside an UpdatedObject::Hold it only
 * marks the forwarder, and the end of the hold's scope delivers. Several forwards to one forwarder
 * merge into a single call, which keeps the sender if they agree and passes null otherwise. The
 * last tests forward from within a delivery, where the flush must neither lose a mark nor run
 * forever.
 */
#include "dravenlit/core/EventForwarder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Target {
    std::vector<void*> received;
    EventForwarder* refire = nullptr;   // forwarded again from inside the first delivery
    void receive(void* sender) {
        received.push_back(sender);
        if (refire != nullptr) {
            // Cleared before forwarding, so that a delivery that comes back to this target does
            // not forward again.
            EventForwarder* again = refire;
            refire = nullptr;
            again->forward(this);
        }
    }
};

class EventForwarderTest : public ::testing::Test {
protected:
    EventForwarderList list;
    Target first, second;
    // The members are initialised in the order of declaration, so the list and both targets must
    // stand above these two references.
    EventForwarder& toFirst = list.add(first, &Target::receive);
    EventForwarder& toSecond = list.add(second, &Target::receive);
    int senderA = 0, senderB = 0;
};

} // namespace

TEST_F(EventForwarderTest, withoutALockEveryChangeArrivesAtOnceWithItsSender) {
    toFirst.forward(&senderA);
    toFirst.forward(&senderB);
    EXPECT_EQ(first.received, (std::vector<void*>{&senderA, &senderB}));
    EXPECT_FALSE(toFirst.isPending());
}

// toSecond is marked with senderA and then senderB, so it gets null; toFirst is marked twice with
// senderA and still gets one call.
TEST_F(EventForwarderTest, aBatchCallsEachForwarderOnceWithItsSenderOrNullForSeveral) {
    {
        UpdatedObject::Hold batch(list);
        toSecond.forward(&senderA);
        toFirst.forward(&senderA);
        toFirst.forward(&senderA);
        toSecond.forward(&senderB);
        EXPECT_TRUE(first.received.empty());
    }
    EXPECT_EQ(first.received, (std::vector<void*>{&senderA})) << "the same sender twice stays that sender";
    EXPECT_EQ(second.received, (std::vector<void*>{nullptr})) << "two senders in one batch give none";
}

TEST_F(EventForwarderTest, aForwarderMarkedDuringADeliveryIsDeliveredByIt) {
    first.refire = &toSecond;
    toFirst.forward(&senderA);
    // The sender is the first target itself, as receive forwards with its own address.
    EXPECT_EQ(second.received, (std::vector<void*>{&first}));
    EXPECT_FALSE(toSecond.isPending()) << "a forwarder left marked would never be delivered again";
    toSecond.forward(&senderB);
    EXPECT_EQ(second.received.back(), &senderB);
}

TEST_F(EventForwarderTest, aBatchCallsItsForwardersInTheOrderTheyBecamePending) {
    std::vector<Target*> order;
    struct Recorder {
        std::vector<Target*>* order;
        Target* target;
        void receive(void*) { order->push_back(target); }
    } a{&order, &first}, b{&order, &second};
    EventForwarderList batchList;
    EventForwarder& toA = batchList.add(a, &Recorder::receive);
    EventForwarder& toB = batchList.add(b, &Recorder::receive);
    {
        UpdatedObject::Hold batch(batchList);
        toB.forward(&senderA);
        toA.forward(&senderA);
        // toB is already pending, so this third forward does not move it behind toA.
        toB.forward(&senderB);
    }
    EXPECT_EQ(order, (std::vector<Target*>{&second, &first})) << "pending order, not creation order";
}

namespace {

/** Two handlers that forward each other's forwarder on every delivery, up to a safety stop. */
struct PingPong {
    EventForwarder* other = nullptr;
    int* calls = nullptr;
    void receive(void*) {
        constexpr int kSafetyStop = 1000;
        // The stop only matters if a flush does not end by itself: the test then fails on its
        // count instead of hanging.
        if (++*calls < kSafetyStop) other->forward(this);
    }
};

} // namespace

TEST(EventForwarderListFlush, handlersThatForwardEachOtherEndTheFlushAndStayQueuedForTheNext) {
    EventForwarderList list;
    int calls = 0;
    // Both handlers count into the same variable, so calls is the total of the two.
    PingPong ping{nullptr, &calls};
    PingPong pong{nullptr, &calls};
    EventForwarder& toPing = list.add(ping, &PingPong::receive);
    EventForwarder& toPong = list.add(pong, &PingPong::receive);
    ping.other = &toPong;
    pong.other = &toPing;

    toPing.forward(nullptr);
    // One pass per forwarder and the first: the flush ends long before the safety stop.
    EXPECT_LE(calls, 3) << "the flush ran on as long as the handlers forwarded";
    ASSERT_TRUE(toPing.isPending() || toPong.isPending()) << "the ping-pong has a forward left";

    // What is left is still queued: the next change delivers it.
    int unrelatedCalls = 0;
    // A counter of its own keeps this handler's deliveries apart from those of ping and pong.
    PingPong quiet{nullptr, &unrelatedCalls};
    EventForwarder& toQuiet = list.add(quiet, &PingPong::receive);
    quiet.other = &toQuiet;   // forwarding itself while pending changes nothing
    const int before = calls;
    toQuiet.forward(nullptr);
    EXPECT_GT(calls, before) << "a forwarder stayed marked without being queued";
    EXPECT_EQ(unrelatedCalls, 1);
}
