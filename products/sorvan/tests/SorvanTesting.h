#pragma once

// What the Sorvan tests share: an instance made as the library's entry makes it under the scripted host, and
// the signals played through it.
#include "platform/vst2/testing/HostedEffect.h"
#include "products/sorvan/Sorvan.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace sorvan::testing {

using Instance = vst2::testing::HostedEffect<Sorvan>;

/** A sine of the given peak and frequency, `frames` long. */
inline std::vector<float> sine(double peak, double hz, double sampleRate, std::size_t frames) {
    std::vector<float> signal(frames);
    for (std::size_t n = 0; n < frames; ++n)
        signal[n] = static_cast<float>(
            peak * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / sampleRate));
    return signal;
}

/** Uniform noise of the given peak, the same on every call. */
inline std::vector<float> noise(double peak, std::size_t frames, unsigned seed = 1) {
    std::vector<float> signal(frames);
    for (float& sample : signal) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(peak * (2.0 * (seed >> 8) / 16777216.0 - 1.0));
    }
    return signal;
}

inline double peakDb(const std::vector<float>& signal, std::size_t from) {
    double peak = 0.0;
    for (std::size_t n = from; n < signal.size(); ++n)
        peak = std::max(peak, std::fabs(static_cast<double>(signal[n])));
    return 20.0 * std::log10(peak);
}

} // namespace sorvan::testing
