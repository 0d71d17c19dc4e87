#pragma once

#include <cstdint>

namespace Qaln::COMP {

/** Magnitude spectra of a buffer through one real-to-complex FFT plan of size N = 2h. Plans are made and
    destroyed under one process-wide lock: the FFT library's planner is shared by every instance. */
class SpectrumAnalyzer {
public:
    SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;
    virtual ~SpectrumAnalyzer();

    /** N = 2 × halfSize; S spectra per analysis; a Hamming window when window is true. False (and nothing
        prepared) when the sizes are not positive or memory or a plan cannot be had. */
    bool setup(std::int32_t halfSize, std::int32_t spectraPerAnalysis, bool window);

    /** Spectrum i starts at frame i × (frameCount / S) and takes N frames, zero-padded past frameCount;
        N/2 magnitudes go to outputs[i], times 2/N when normalize is true. Answers S (0 when not prepared). */
    std::int32_t analyze(const float* input, float* const* outputs, std::int32_t frameCount, bool normalize);

    bool isPrepared() const { return prepared; }
    std::int32_t fftSize() const { return size; }
    std::int32_t spectraPerAnalysis() const { return spectra; }
    const float* windowTable() const { return window; }
    /** The magnitude buffer of S × N/2 floats. */
    float* magnitudes() const { return magnitude; }

private:
    void release();

    bool prepared = false;
    bool windowed = false;
    std::int32_t size = 0;
    std::int32_t spectra = 0;
    void* plan = nullptr;
    float* window = nullptr;
    float* in = nullptr;
    float* re = nullptr;
    float* im = nullptr;
    float* magnitude = nullptr;
};

} // namespace Qaln::COMP
