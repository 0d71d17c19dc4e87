/*
 * Joins the monotonic clock's seconds and nanoseconds: 2 s and 500000 ns give 2000.5.
 */
#include "platform/system/Clock.h"

#include <ctime>

namespace platform {

double tickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

} // namespace platform
