#pragma once

#include <cstdint>
#include <memory>
#include <optional>

/** A real FFT of power-of-two size n >= 16 on the framework's packed spectrum (see wave/VectorKernels.h): a
   plan (twiddle records and the bit-reversal index table) and two scratch arrays. The owner builds it off the
   audio thread; `forward` and `inverse` then never allocate. One transform at a time per object. */
class RealFft {
public:
    static constexpr int kMinimumSize = 16;

    /** Nothing for a size that is not a power of two of at least kMinimumSize (or above 2^24). */
    static std::optional<RealFft> create(int size);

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

    explicit RealFft(int size);
    float* target(int pass, int passes, float* out);

    int n;
    int levels;
    Floats twiddles;
    std::unique_ptr<std::int32_t[]> indexTable;
    Floats scratch[2];
};
