#include "dravenlit/core/CriticalSection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

TEST(CriticalSection, isReentrantForItsHolder) {
    auto section = CriticalSection::create();
    ScopedLock outer(*section);
    ScopedLock inner(*section);
}

TEST(CriticalSection, keepsOtherThreadsOutUntilTheLastLeave) {
    auto section = CriticalSection::create();
    section->enter();
    section->enter();
    std::promise<void> entered;
    auto other = std::async(std::launch::async, [&] {
        ScopedLock lock(*section);
        entered.set_value();
    });
    auto enteredFuture = entered.get_future();
    section->leave();
    EXPECT_EQ(enteredFuture.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "one leave of two must not let the other thread in";
    section->leave();
    EXPECT_EQ(enteredFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    other.get();
}
