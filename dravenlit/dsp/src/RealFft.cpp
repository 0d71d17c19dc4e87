#include "dravenlit/dsp/RealFft.h"

#include "dravenlit/dsp/src/FftPasses.h"
#include "dravenlit/wave/VectorKernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

namespace {

constexpr int kMaximumSize = 1 << 24;
constexpr int kScratchStagger = 24; // floats: 96 bytes

bool isAligned(const void* p) {
    return p && (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

float* allocateFloats(int count) {
    // 32-byte aligned like the framework's blocks; a multiple of 32 bytes as aligned_alloc wants.
    const std::size_t bytes = (static_cast<std::size_t>(count) * sizeof(float) + 31) & ~std::size_t{31};
    void* p = std::aligned_alloc(32, bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}

} // namespace

void RealFft::Free::operator()(float* p) const {
    std::free(p);
}

std::optional<RealFft> RealFft::create(int size) {
    if (size < kMinimumSize || size > kMaximumSize || !std::has_single_bit(static_cast<unsigned>(size)))
        return std::nullopt;
    try {
        return RealFft(size);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

RealFft::RealFft(int size)
    : n(size), levels(std::countr_zero(static_cast<unsigned>(size))), twiddles(allocateFloats(size)),
      indexTable(std::make_unique<std::int32_t[]>(static_cast<std::size_t>(size))),
      scratch{Floats(allocateFloats(size)), Floats(allocateFloats(size + kScratchStagger))} {
    fftpasses::fillTwiddles(twiddles.get(), n);
    fftpasses::fillBitReversal(indexTable.get(), n);
}

// Passes alternate between the two scratch arrays and the last one lands in `out`, so that `out` may be the
// input. The second array starts a little way into its allocation: a pass that reads one array and writes the
// other then never meets the same place within a 4 KB page, which would stall its loads behind its stores.
float* RealFft::target(int pass, int passes, float* out) {
    if (pass == passes) return out;
    return (passes - pass) % 2 == 1 ? scratch[0].get() : scratch[1].get() + kScratchStagger;
}

bool RealFft::forward(const float* samples, float* spectrum) {
    if (!isAligned(samples) || !isAligned(spectrum)) return false;
    // Passes 1 and 2 run as one sweep from n = 32 on.
    const int passes = n >= 32 ? levels - 2 : levels - 1;
    float* destination = target(1, passes, spectrum);
    if (n >= 32) {
        fftpasses::forwardOpening(samples, destination, n, indexTable.get());
    } else {
        fftpasses::forwardRadix4(samples, destination, n, indexTable.get(), 0, n);
        const float* first = destination;
        destination = target(2, passes, spectrum);
        fftpasses::forwardEight(first, destination, n, 0, n);
    }
    int pass = n >= 32 ? 2 : 3;
    for (int half = 4; half <= n / 4; half *= 2, ++pass) {
        const float* source = destination;
        destination = target(pass, passes, spectrum);
        fftpasses::forwardRadix2(source, destination, n, half, twiddles.get(), 0, n);
    }
    return true;
}

bool RealFft::inverse(const float* spectrum, float* samples) {
    if (!isAligned(spectrum) || !isAligned(samples)) return false;
    // The radix-2 levels run two at a time (a last single one at half 4 when their number is odd); from n =
    // 32 on the passes 2 and 1 run as one closing sweep.
    const int radix2Levels = levels - 3;
    const int sweeps = radix2Levels / 2 + radix2Levels % 2 + (n >= 32 ? 1 : 2);
    const float* source = spectrum;
    int sweep = 1;
    for (int half = n / 4; half >= 4; ++sweep) {
        float* destination = target(sweep, sweeps, samples);
        if (half >= 8) {
            fftpasses::inverseRadix2Pair(source, destination, n, half, twiddles.get());
            half /= 4;
        } else {
            fftpasses::inverseRadix2(source, destination, n, half, twiddles.get(), 0, n);
            half /= 2;
        }
        source = destination;
    }
    if (n >= 32) {
        fftpasses::inverseClosing(source, samples, n, indexTable.get());
    } else {
        float* destination = target(sweep, sweeps, samples);
        fftpasses::inverseEight(source, destination, n, 0, n);
        fftpasses::inverseRadix4(destination, samples, n, indexTable.get(), 0, n);
    }
    return true;
}
