#include "platform/system/Clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace platform {
namespace {

double steadyMilliseconds() {
    // libstdc++'s steady clock reads CLOCK_MONOTONIC: an independent reading of the same clock.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(Clock, countsMillisecondsOfTheMonotonicClock) {
    const double before = steadyMilliseconds();
    const double tick = tickCount();
    const double after = steadyMilliseconds();
    // Rounding of the two conversions may differ by far less than a microsecond.
    constexpr double kRounding = 1.0e-3;
    EXPECT_GE(tick, before - kRounding);
    EXPECT_LE(tick, after + kRounding);
}

} // namespace
} // namespace platform
