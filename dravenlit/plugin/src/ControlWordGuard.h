#pragma once

#include <cstdint>
#include <xmmintrin.h>

/** Gives the calling thread the floating-point control word the audio path runs with, and the host's back
    when the scope ends, whichever way it ends. */
class ControlWordGuard {
public:
    explicit ControlWordGuard(std::uint32_t word) : hostWord(_mm_getcsr()) { _mm_setcsr(word); }
    ~ControlWordGuard() { _mm_setcsr(hostWord); }
    ControlWordGuard(const ControlWordGuard&) = delete;
    ControlWordGuard& operator=(const ControlWordGuard&) = delete;

private:
    std::uint32_t hostWord;
};
