/*
 * Computes all its spectra in the constructor, so a new measurement during a timed frame costs
 * only a counter increment, and that counter selects both the row and the tag.
 */
#pragma once

// A spectrum source for the interface benchmarks: it rotates through eight noisy, falling spectra (with a
// few tones when asked), one new measurement per frame.
#include "dravenlit/core/MeasurementSources.h"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace benchspectra {

class RotatingSpectrum final : public SpectrumSource {
public:
    static constexpr int kRows = 8;

    RotatingSpectrum(std::int32_t fftSize, std::uint32_t seed, bool tones = false) : size(fftSize) {
        // Carried on from row to row, so the rows differ, while an equal seed repeats the same
        // data.
        std::uint32_t state = seed;
        rows.resize(kRows);
        for (std::vector<float>& row : rows) {
            row.resize(static_cast<std::size_t>(size));
            for (std::int32_t k = 0; k < size; ++k) {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits scale to 0..1, so noise spans 0.5 to 1.5; at k = 3 a noise of 1
                // gives 0.2 / 2 = 0.1.
                const float noise = 0.5f + static_cast<float>(state >> 8) / 16777216.0f;
                const bool tone = tones && k % 97 == 11;
                row[static_cast<std::size_t>(k)] =
                    k < size / 2 ? noise * 0.2f / std::sqrt(static_cast<float>(k + 1)) * (tone ? 8.0f : 1.0f) : 0.0f;
            }
        }
    }
    void lock() override { mutex.lock(); }
    void unlock() override { mutex.unlock(); }
    // Serial 9 reads row 1; the tag still changes when a row comes round again.
    const float* spectrumData() const override { return rows[static_cast<std::size_t>(serial % kRows)].data(); }
    std::int32_t spectrumSize() const override { return size; }
    std::int32_t spectrumTag() const override { return serial; }
    // Takes no lock itself, so call it from the reading thread, between reads.
    void next() { ++serial; }

private:
    std::int32_t size;
    std::int32_t serial = 0;
    std::vector<std::vector<float>> rows;
    std::mutex mutex;
};

} // namespace benchspectra
