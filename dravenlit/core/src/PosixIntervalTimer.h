#pragma once

#include "dravenlit/core/IntervalTimer.h"

/** The IntervalTimer of this platform: the monotonic clock's milliseconds, cut to 32 bits. */
class PosixIntervalTimer final : public IntervalTimer {
public:
    explicit PosixIntervalTimer(TickSource source);
    std::uint32_t elapsed() const override;
    void restart() override;

private:
    TickSource ticks;
    std::uint32_t start;
};
