#pragma once

#include <gtest/gtest.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace kv70::analysis::testing {

// The reference: the FFT library called directly on the same frames, zero-padded to n.
inline std::vector<float> magnitudesOf(std::vector<float> frames, int n) {
    frames.resize(static_cast<std::size_t>(n), 0.0f);
    std::vector<fftwf_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, frames.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<float> magnitude(static_cast<std::size_t>(n / 2));
    for (std::size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot(out[k][0], out[k][1]);
    return magnitude;
}

inline void expectSpectraNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], 2e-4f * (1.0f + expected[k])) << "bin " << k;
}

/** Waits for a worker's effect: true once condition holds, false after the limit. */
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kv70::analysis::testing
