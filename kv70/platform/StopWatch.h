#pragma once

#include <cstdint>

namespace Zh::Zbl {

/** The performance counter: the monotonic clock in counts of 100 ns. */
std::int64_t getPerformanceCounter();
std::uint32_t getPerformanceFrequency(); // counts per second
/** Low 32 bits of later - earlier. */
std::int32_t counterDifference(std::int64_t earlier, std::int64_t later);
std::int64_t countsToMilliseconds(std::int64_t count);
std::int64_t elapsedMilliseconds(std::int64_t start, std::int64_t end);

/** Two performance-counter readings, start and stop. */
class StopWatch {
public:
    std::int64_t start() { return startCount = getPerformanceCounter(); }
    std::int64_t stop() { return stopCount = getPerformanceCounter(); }
    std::int64_t started() const { return startCount; }
    std::int64_t stopped() const { return stopCount; }
    std::int64_t milliseconds() const { return elapsedMilliseconds(startCount, stopCount); }

private:
    std::int64_t startCount = 0;
    std::int64_t stopCount = 0;
};

} // namespace Zh::Zbl
