#pragma once

#include <cstdint>
#include <random>

/** The reverb's pseudo-random sequences: one 24-bit shift-register generator, stepped by the early
    reflections' tap generator and by the delay modulators. Plain functions; any thread. */
namespace reverb_random {

/** One step: doubled, and folded back by the feedback polynomial when bit 24 comes up. */
constexpr std::int64_t step(std::int64_t state) {
    state *= 2;
    if ((state & 0x1000000) != 0) state ^= 0x11D872B;
    return state;
}

/** The state as a uniform value in [0, 1). */
constexpr double uniform(std::int64_t state) {
    return static_cast<double>(state - 0x800000) * (1.0 / 16777216.0) + 0.5;
}

} // namespace reverb_random

/** Seeds the modulators of one delay line: a generator of its own, seeded from a process-wide instance
    counter, so that lines never share one sequence and no thread touches another's state. Built with its line
    off the audio thread; drawn from on the audio thread (no allocation, no lock). */
class ModulatorSeeds {
public:
    ModulatorSeeds();

    /** A seed from 1 to 32767: a zero would stall the shift register at one value. */
    std::int32_t next();

private:
    std::minstd_rand generator;
};
