#pragma once

#include <chrono>

namespace platform::detail {

/** The point on the monotonic clock a time-out ends at. A time-out too long to add (milliseconds::max())
    is cut to a century, which no wait outlives. */
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds timeout) {
    constexpr auto kLongest = std::chrono::hours{24 * 365 * 100};
    return std::chrono::steady_clock::now() + (timeout < kLongest ? timeout : kLongest);
}

} // namespace platform::detail
