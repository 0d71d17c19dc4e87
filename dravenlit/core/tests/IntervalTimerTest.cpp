/*
 * Checks elapsed counts against a tick source the test sets by hand, and against the real clock.
 */
#include "dravenlit/core/IntervalTimer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::uint32_t fakeNow = 0;
std::uint32_t fakeTicks() {
    return fakeNow;
}

} // namespace

TEST(IntervalTimer, countsFromItsStartAcrossTheWrapOfTheTickCount) {
    fakeNow = 0xFFFFFF00u;
    auto timer = IntervalTimer::create(&fakeTicks);
    // 256 ticks lead up to the wrap and 256 follow, so the unsigned difference is 0x200.
    fakeNow = 0x00000100u;
    EXPECT_EQ(timer->elapsed(), 0x200u);
    timer->restart();
    fakeNow += 25;
    EXPECT_EQ(timer->elapsed(), 25u);
}

TEST(IntervalTimer, followsTheMonotonicClock) {
    auto timer = IntervalTimer::create();
    const std::uint32_t first = timer->elapsed();
    EXPECT_LT(first, 1000u);
    EXPECT_GE(timer->elapsed(), first);
}
