#include "dravenlit/dsp/RealFft.h"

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
constexpr float kHalfRoot2 = 0.70710677f; // the only twiddle of the opening passes
constexpr int kScratchStagger = 24;       // floats: 96 bytes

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

/** Opening pass 1: radix-4 butterflies on the samples taken through the bit-reversal table; every group of
   four outputs is the packed 4-point spectrum of the samples at b, b + n/4, b + n/2, b + 3n/4. */
void openingRadix4(const float* in, float* out, int n, const std::int32_t* index) {
    const int quarter = n / 4, groups = n / 4;
    // Groups m, m + groups/2, m + groups/4, m + 3 groups/4 read the neighbouring samples b .. b + 3 (b =
    // index of group m, a multiple of four for m < groups/4): four aligned loads give all four groups, lane
    // by lane.
    for (int m = 0; m < groups / 4; ++m) {
        const int b = index[4 * m];
        const __m128 x0 = _mm_load_ps(in + b), x1 = _mm_load_ps(in + b + quarter);
        const __m128 x2 = _mm_load_ps(in + b + 2 * quarter), x3 = _mm_load_ps(in + b + 3 * quarter);
        const __m128 sum02 = _mm_add_ps(x0, x2), sum13 = _mm_add_ps(x1, x3);
        __m128 o0 = _mm_add_ps(sum02, sum13), o1 = _mm_sub_ps(x0, x2);
        __m128 o2 = _mm_sub_ps(sum02, sum13), o3 = _mm_sub_ps(x1, x3);
        _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
        _mm_store_ps(out + 4 * m, o0);
        _mm_store_ps(out + 4 * (m + groups / 2), o1);
        _mm_store_ps(out + 4 * (m + groups / 4), o2);
        _mm_store_ps(out + 4 * (m + 3 * groups / 4), o3);
    }
}

/** The opening passes in one sweep (n >= 32): pass 1's radix-4 butterflies for two neighbouring groups of
    four quadruples, then pass 2 joining each even 4-point spectrum f with its odd neighbour e into the packed
    8-point spectrum [f0+e0, f1+c(e1-e3), f2, f1-c(e1-e3), f0-e0, f3+c(e1+e3), e2, -f3+c(e1+e3)], c =
   sqrt(1/2). The lanes of each vector are four blocks of eight; two transposes turn them into rows. */
inline void radix4Lanes(const float* in, int b, int quarter, __m128 o[4]) {
    const __m128 x0 = _mm_load_ps(in + b), x1 = _mm_load_ps(in + b + quarter);
    const __m128 x2 = _mm_load_ps(in + b + 2 * quarter), x3 = _mm_load_ps(in + b + 3 * quarter);
    const __m128 sum02 = _mm_add_ps(x0, x2), sum13 = _mm_add_ps(x1, x3);
    o[0] = _mm_add_ps(sum02, sum13);
    o[1] = _mm_sub_ps(x0, x2);
    o[2] = _mm_sub_ps(sum02, sum13);
    o[3] = _mm_sub_ps(x1, x3);
}

void openingPasses(const float* in, float* out, int n, const std::int32_t* index) {
    const int quarter = n / 4;
    const __m128 c = _mm_set1_ps(kHalfRoot2);
    // Set m holds groups m, m + n/8, m + n/16, m + 3n/16 (lanes); set m + 1 their odd neighbours.
    for (int m = 0; m < n / 16; m += 2) {
        __m128 f[4], e[4];
        radix4Lanes(in, index[4 * m], quarter, f);
        radix4Lanes(in, index[4 * m + 4], quarter, e);
        const __m128 u = _mm_mul_ps(c, _mm_sub_ps(e[1], e[3])), v = _mm_mul_ps(c, _mm_add_ps(e[1], e[3]));
        __m128 z0 = _mm_add_ps(f[0], e[0]), z1 = _mm_add_ps(f[1], u), z2 = f[2], z3 = _mm_sub_ps(f[1], u);
        __m128 z4 = _mm_sub_ps(f[0], e[0]), z5 = _mm_add_ps(f[3], v), z6 = e[2], z7 = _mm_sub_ps(v, f[3]);
        _MM_TRANSPOSE4_PS(z0, z1, z2, z3);
        _MM_TRANSPOSE4_PS(z4, z5, z6, z7);
        // Lane j's block of eight starts at 4m + (0, n/2, n/4, 3n/4)[j].
        _mm_store_ps(out + 4 * m, z0);
        _mm_store_ps(out + 4 * m + 4, z4);
        _mm_store_ps(out + 4 * m + n / 2, z1);
        _mm_store_ps(out + 4 * m + n / 2 + 4, z5);
        _mm_store_ps(out + 4 * m + n / 4, z2);
        _mm_store_ps(out + 4 * m + n / 4 + 4, z6);
        _mm_store_ps(out + 4 * m + 3 * n / 4, z3);
        _mm_store_ps(out + 4 * m + 3 * n / 4 + 4, z7);
    }
}

/** Closing pass of the inverse: each packed 8-point spectrum back into its two 4-point halves, times 2. */
void closingRadix2(const float* in, float* out, int n) {
    const __m128 c = _mm_set1_ps(kHalfRoot2), two = _mm_set1_ps(2.0f);
    for (int p = 0; p < n; p += 32) {
        __m128 z0 = _mm_load_ps(in + p), z1 = _mm_load_ps(in + p + 8), z2 = _mm_load_ps(in + p + 16),
               z3 = _mm_load_ps(in + p + 24);
        __m128 z4 = _mm_load_ps(in + p + 4), z5 = _mm_load_ps(in + p + 12), z6 = _mm_load_ps(in + p + 20),
               z7 = _mm_load_ps(in + p + 28);
        _MM_TRANSPOSE4_PS(z0, z1, z2, z3); // lanes: DC, Re 1, Re 2, Re 3 of four blocks
        _MM_TRANSPOSE4_PS(z4, z5, z6, z7); // Nyquist, Im 1, Im 2, Im 3
        const __m128 dr = _mm_sub_ps(z1, z3), di = _mm_add_ps(z5, z7);
        __m128 f0 = _mm_add_ps(z0, z4), f1 = _mm_add_ps(z1, z3), f2 = _mm_mul_ps(two, z2),
               f3 = _mm_sub_ps(z5, z7);
        __m128 e0 = _mm_sub_ps(z0, z4), e1 = _mm_mul_ps(c, _mm_add_ps(dr, di)), e2 = _mm_mul_ps(two, z6),
               e3 = _mm_mul_ps(c, _mm_sub_ps(di, dr));
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
        _mm_store_ps(out + p, f0);
        _mm_store_ps(out + p + 4, e0);
        _mm_store_ps(out + p + 8, f1);
        _mm_store_ps(out + p + 12, e1);
        _mm_store_ps(out + p + 16, f2);
        _mm_store_ps(out + p + 20, e2);
        _mm_store_ps(out + p + 24, f3);
        _mm_store_ps(out + p + 28, e3);
    }
}

// The two radix-2 opening and closing passes take four blocks at a time; n = 16 has two: the plain loops.
void openingRadix2Small(const float* in, float* out, int n) {
    for (int p = 0; p < n; p += 8) {
        const float* f = in + p;
        const float* e = in + p + 4;
        float* z = out + p;
        const float u = kHalfRoot2 * (e[1] - e[3]), v = kHalfRoot2 * (e[1] + e[3]);
        z[0] = f[0] + e[0], z[1] = f[1] + u, z[2] = f[2], z[3] = f[1] - u;
        z[4] = f[0] - e[0], z[5] = f[3] + v, z[6] = e[2], z[7] = v - f[3];
    }
}

void closingRadix2Small(const float* in, float* out, int n) {
    for (int p = 0; p < n; p += 8) {
        const float* z = in + p;
        float* f = out + p;
        float* e = out + p + 4;
        const float dr = z[1] - z[3], di = z[5] + z[7];
        f[0] = z[0] + z[4], f[1] = z[1] + z[3], f[2] = 2.0f * z[2], f[3] = z[5] - z[7];
        e[0] = z[0] - z[4], e[1] = kHalfRoot2 * (dr + di), e[2] = 2.0f * z[6], e[3] = kHalfRoot2 * (di - dr);
    }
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
    // One record of eight floats per four k for every half 4 .. n/4: n - 8 floats in all.
    float* record = twiddles.get();
    for (int h = 4; h <= n / 4; h *= 2)
        for (int k0 = 0; k0 < h; k0 += 4, record += 8)
            for (int i = 0; i < 4; ++i) {
                const double angle = 2.0 * std::numbers::pi * (k0 + i) / (4.0 * h);
                record[i] = static_cast<float>(std::sin(angle));
                record[4 + i] = static_cast<float>(std::cos(angle));
            }
    for (int i = 0; i < n; ++i) {
        int reversed = 0;
        for (int b = 0; b < levels; ++b)
            reversed |= ((i >> b) & 1) << (levels - 1 - b);
        indexTable[static_cast<std::size_t>(i)] = reversed;
    }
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
        openingPasses(samples, destination, n, indexTable.get());
    } else {
        openingRadix4(samples, destination, n, indexTable.get());
        const float* first = destination;
        destination = target(2, passes, spectrum);
        openingRadix2Small(first, destination, n);
    }
    int pass = n >= 32 ? 2 : 3;
    for (int half = 4; half <= n / 4; half *= 2, ++pass) {
        const float* source = destination;
        destination = target(pass, passes, spectrum);
        wave::fftForwardPass(source, destination, 0, n, half, twiddles.get());
    }
    return true;
}

bool RealFft::inverse(const float* spectrum, float* samples) {
    if (!isAligned(spectrum) || !isAligned(samples)) return false;
    const int passes = levels - 1;
    const float* source = spectrum;
    int pass = 1;
    for (int half = n / 4; half >= 4; half /= 2, ++pass) {
        float* destination = target(pass, passes, samples);
        wave::fftInversePass(source, destination, 0, n, half, twiddles.get());
        source = destination;
    }
    float* destination = target(pass, passes, samples);
    (n >= 32 ? closingRadix2 : closingRadix2Small)(source, destination, n);
    wave::fftScatterPass(destination, samples, 0, n, indexTable.get());
    return true;
}
