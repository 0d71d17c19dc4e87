/*
 * Reads the monotonic clock as a count of 100-nanosecond ticks and converts tick differences to
 * milliseconds, rounding toward zero: 25000 ticks give 2.
 */
#include "kv70/platform/StopWatch.h"

#include <ctime>

namespace Zh::Zbl {

namespace {
constexpr std::int64_t kCountsPerSecond = 10000000;
constexpr std::int64_t kNanosecondsPerCount = 1000000000 / kCountsPerSecond;
} // namespace

std::int64_t getPerformanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 seconds and 350 nanoseconds give 20000000 + 3 = 20000003.
    return static_cast<std::int64_t>(now.tv_sec) * kCountsPerSecond + now.tv_nsec / kNanosecondsPerCount;
}

std::uint32_t getPerformanceFrequency() {
    return static_cast<std::uint32_t>(kCountsPerSecond);
}

std::int32_t counterDifference(std::int64_t earlier, std::int64_t later) {
    // Unsigned subtraction wraps without undefined behaviour. Only the low 32 bits are kept, so
    // the result is exact for gaps up to about 214 seconds.
    const auto difference = static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(difference & 0xFFFFFFFFu));
}

std::int64_t countsToMilliseconds(std::int64_t count) {
    // Multiplying before dividing keeps the part below a second.
    return count * 1000 / getPerformanceFrequency();
}

std::int64_t elapsedMilliseconds(std::int64_t start, std::int64_t end) {
    return (end - start) * 1000 / getPerformanceFrequency();
}

} // namespace Zh::Zbl
