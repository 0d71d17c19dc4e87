#pragma once

#include <cstdint>
#include <memory>

/** Milliseconds since a start point on the monotonic clock, in unsigned 32-bit arithmetic so that the wrap
    of the tick count does no harm. Made by create(); used by one thread at a time. */
class IntervalTimer {
public:
    /** A tick source in milliseconds; tests hand in their own. */
    using TickSource = std::uint32_t (*)();

    /** Starts now; a null source means the monotonic clock. */
    static std::unique_ptr<IntervalTimer> create(TickSource source = nullptr);

    virtual ~IntervalTimer() = default;
    /** Milliseconds since construction or the last restart. */
    virtual std::uint32_t elapsed() const = 0;
    virtual void restart() = 0;
};
