/*
 * Points DISPLAY at display 4093, expects a largest monitor of 0 by 0 and puts the variable back
 * before checking.
 */
#include "dravenlit/core/DisplayServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

TEST(DisplayServices, answersZeroWhenTheMonitorsCannotBeListed) {
    const char* saved = std::getenv("DISPLAY");
    // Copied, because setenv may invalidate the pointer from getenv.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DISPLAY", ":4093", 1);
    const ScreenSize size = largestMonitorSize();
    if (previous) ::setenv("DISPLAY", previous->c_str(), 1);
    else ::unsetenv("DISPLAY");
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
}
