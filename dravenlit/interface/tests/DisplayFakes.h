#pragma once

// Fake measurement sources for the display tests: a spectrum whose bins and serial the test sets, and a level
// source with fixed levels that counts its resets.
#include "dravenlit/core/MeasurementSources.h"

#include <cstdint>
#include <vector>

namespace displays::testing {

class FakeSpectrum : public SpectrumSource {
public:
    explicit FakeSpectrum(std::int32_t size) : fft(size), bins(static_cast<std::size_t>(size), 0.0f) {}
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    const float* spectrumData() const override { return bins.data(); }
    std::int32_t spectrumSize() const override { return fft; }
    std::int32_t spectrumTag() const override { return serial; }

    /** Every bin at one magnitude, as a new measurement. */
    void fill(float magnitude) {
        std::fill(bins.begin(), bins.end(), magnitude);
        ++serial;
    }

    std::int32_t fft;
    std::vector<float> bins;
    std::int32_t serial = 0;
    int locks = 0;
    int unlocks = 0;
};

class FakeLevel : public LevelSource {
public:
    std::int32_t levelInfo() const override { return 1; }
    float level(std::int32_t index) const override { return index >= 0 && index < kLevelCount ? levels[index] : -180.0f; }
    void resetRequest() override { ++resets; }
    void secondRequest() override {}
    void set(float v) {
        for (float& l : levels) l = v;
    }

    float levels[kLevelCount] = {-180.0f, -180.0f, -180.0f, -180.0f, -180.0f};
    int resets = 0;
};

} // namespace displays::testing
