#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/src/PosixIntervalTimer.h"
#include "platform/system/Clock.h"

#include <cmath>

namespace {

std::uint32_t monotonicMilliseconds() {
    // The tick count wraps at 2^32 ms like the system tick it stands in for.
    return static_cast<std::uint32_t>(std::fmod(std::floor(platform::tickCount()), 4294967296.0));
}

} // namespace

std::unique_ptr<IntervalTimer> IntervalTimer::create(TickSource source) {
    return std::make_unique<PosixIntervalTimer>(source);
}

PosixIntervalTimer::PosixIntervalTimer(TickSource source)
    : ticks(source != nullptr ? source : &monotonicMilliseconds), start(ticks()) {}

std::uint32_t PosixIntervalTimer::elapsed() const {
    return ticks() - start;
}

void PosixIntervalTimer::restart() {
    start = ticks();
}
