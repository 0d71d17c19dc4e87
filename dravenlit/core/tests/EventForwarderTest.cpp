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
    EXPECT_EQ(second.received, (std::vector<void*>{&first}));
    EXPECT_FALSE(toSecond.isPending()) << "a forwarder left marked would never be delivered again";
    toSecond.forward(&senderB);
    EXPECT_EQ(second.received.back(), &senderB);
}
