#pragma once

namespace platform {

/** Milliseconds on the monotonic clock, with fractions (stands in for the tick count and the performance
    counter). Only differences mean anything. Any thread; never blocks. */
double tickCount();

} // namespace platform
