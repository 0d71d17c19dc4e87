#pragma once

#include "dravenlit/dsp/BiquadProcessor.h"

#include <cstdint>
#include <memory>
#include <optional>

/** A real FFT of power-of-two size n >= 16 on the framework's packed spectrum (see wave/VectorKernels.h): a
   plan (twiddle records and the bit-reversal index table) and two scratch arrays. The owner builds it off the
   audio thread; `forward` and `inverse` then never allocate. One transform at a time per object. With AVX2
   and FMA the radix-2 levels from half 8 on run two at a time eight bins wide (within 1e-6 of the largest
   value of the SSE2 form's result, the fused rounding's difference). */
class RealFft {
public:
    static constexpr int kMinimumSize = 16;

    /** Nothing for a size that is not a power of two of at least kMinimumSize (or above 2^24). */
    static std::optional<RealFft> create(int size);
    /** The same with the passes of form (held to what the processor has) rather than the active one. */
    static std::optional<RealFft> create(int size, wave::KernelForm form);

    wave::KernelForm form() const { return passForm; }

    int size() const { return n; }

    /** spectrum = packed transform of n samples. Both arrays 16-byte aligned, n floats; they may be the same
        array. false for a null or misaligned pointer, nothing written. */
    bool forward(const float* samples, float* spectrum);
    /** samples = n times the inverse transform of a packed spectrum: the caller scales by 1/n. Same rules. */
    bool inverse(const float* spectrum, float* samples);

private:
    struct Free {
        void operator()(float* p) const;
    };
    using Floats = std::unique_ptr<float[], Free>;

    RealFft(int size, wave::KernelForm form);
    float* target(int pass, int passes, float* out);

    int n;
    int levels;
    wave::KernelForm passForm;
    Floats twiddles;
    // The twiddles of halves 8 .. n/4 for the eight-wide passes: per eight k the sines, then the cosines.
    Floats wideTwiddles;
    std::unique_ptr<std::int32_t[]> indexTable;
    Floats scratch[2];
};
