#include "platform/x11/Monitors.h"

#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

TEST(Monitors, takesTheLargestWidthAndTheLargestHeightEachOnItsOwn) {
    // A server of its own with two screens of known sizes: neither screen is the largest in both directions.
    platform::testing::ChildProcess server(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24", "-screen", "1",
                          "640x1024x24"});
    ASSERT_TRUE(server.started());
    const auto number = server.readLine(20s);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not report its display";

    const auto largest = platform::largestMonitorSize(":" + *number);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->width, 800);
    EXPECT_EQ(largest->height, 1024);
}

TEST(Monitors, answersNothingWithoutADisplay) {
    EXPECT_FALSE(platform::largestMonitorSize(":4093").has_value());
}
