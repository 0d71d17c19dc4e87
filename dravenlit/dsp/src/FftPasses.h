#pragma once

// The passes of the real FFT on the split spectrum layout (real parts of bins 0 .. n/2 at [0, n/2], -Im of
// bin k at n/2 + k), shared by RealFft (whole transforms) and FFTBuffer (transforms stepped a piece at a
// time). Every pass reads one array and writes another; a call covers the positions [from, to), both
// multiples of 8 (or to = n), so that a pass may be cut anywhere on that grid and run over several calls.
// The positions are those of the outputs, except in the radix-4 passes, where they count sets of outputs
// that share their loads.
// All arrays are 16-byte aligned at least.

#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/wave/VectorKernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct FFTPlan::Tables {
    struct FreeFloats {
        void operator()(float* p) const { std::free(p); }
    };
    /** Entry i is i with its log2 N bits reversed. */
    std::unique_ptr<std::int32_t[]> bitReversal;
    /** For every radix-2 half h = 4 .. N/4 one record of eight floats per four k: sin, then cos of
        2 pi k / 4h; the records of half h start at 8 (h/4 - 1). */
    std::unique_ptr<float[], FreeFloats> twiddles;
};

namespace fftpasses {

inline constexpr float kHalfRoot2 = 0.70710677f; // the only twiddle of the opening passes

/** Twiddle records of every half up to n/4, in the layout of FFTPlan::Tables (n - 8 floats). */
void fillTwiddles(float* records, int n);
/** The bit-reversal permutation of n = 2^levels points. */
void fillBitReversal(std::int32_t* table, int n);

/** Forward pass 1: the group of four outputs at position j is the 4-point spectrum (x0+x1+x2+x3, x0-x2,
    x0-x1+x2-x3, x1-x3) of the samples at b, b + n/4, b + n/2, b + 3n/4, b = index[j]. From n = 16 on the
    range counts sets of four groups that share their loads rather than output positions (see below); the
    whole range is the whole pass either way. */
void forwardRadix4(const float* in, float* out, int n, const std::int32_t* index, int from, int to);
/** Forward pass 2: each pair of neighbouring 4-point spectra f (even samples) and e (odd samples) joined into
    the 8-point spectrum [f0+e0, f1+c(e1-e3), f2, f1-c(e1-e3), f0-e0, f3+c(e1+e3), e2, -f3+c(e1+e3)],
    c = sqrt(1/2). */
void forwardEight(const float* in, float* out, int n, int from, int to);
/** Forward passes 1 and 2 as one sweep over a whole transform (n >= 32). */
void forwardOpening(const float* in, float* out, int n, const std::int32_t* index);

/** Forward radix-2 level of half h (4 .. n/4): the packed 2h-point spectra of the even and odd samples of
   each block of 4h joined into its packed 4h-point spectrum. */
void forwardRadix2(const float* in, float* out, int n, int half, const float* twiddles, int from, int to);
/** Inverse radix-2 level of half h (4 .. n/4): each packed 4h-point spectrum back into the 2h-point spectra
   of its even and odd samples, times 2. */
void inverseRadix2(const float* in, float* out, int n, int half, const float* twiddles, int from, int to);
/** Two inverse radix-2 levels, halves h and h/2 (8 .. n/4), as one sweep over a whole transform: each packed
    4h-point spectrum into the four h-point spectra of its samples 4t, 4t + 2, 4t + 1, 4t + 3, times 4. */
void inverseRadix2Pair(const float* in, float* out, int n, int half, const float* twiddles);
/** Inverse of pass 2: each 8-point spectrum back into its two 4-point halves, times 2. */
void inverseEight(const float* in, float* out, int n, int from, int to);
/** Inverse of pass 1: the 4-point spectrum at position p becomes four times its samples, written at index[p]
    + m n/4, m = 0 .. 3. From n = 16 on the range counts sets of sixteen samples that share their loads (see
    below) rather than output positions; the whole range is the whole pass either way. */
void inverseRadix4(const float* in, float* out, int n, const std::int32_t* index, int from, int to);
/** The inverse passes 2 and 1 as one sweep over a whole transform (n >= 32). */
void inverseClosing(const float* in, float* out, int n, const std::int32_t* index);

// ----------------------------------------------------------------------------------------------------------

inline void fillTwiddles(float* records, int n) {
    for (int h = 4; h <= n / 4; h *= 2)
        for (int k0 = 0; k0 < h; k0 += 4, records += 8)
            for (int i = 0; i < 4; ++i) {
                const double angle = 6.283185307179586 * (k0 + i) / (4.0 * h);
                records[i] = static_cast<float>(std::sin(angle));
                records[4 + i] = static_cast<float>(std::cos(angle));
            }
}

inline void fillBitReversal(std::int32_t* table, int n) {
    // A counter that counts in reversed bit order: add the top bit with its carry running downwards.
    int reversed = 0;
    for (int i = 0; i < n; ++i) {
        table[i] = reversed;
        int bit = n >> 1;
        while (bit > 0 && (reversed & bit)) {
            reversed ^= bit;
            bit >>= 1;
        }
        reversed |= bit;
    }
}

namespace detail {

inline void radix4Lanes(const float* in, int b, int quarter, __m128 o[4]) {
    const __m128 x0 = _mm_load_ps(in + b), x1 = _mm_load_ps(in + b + quarter);
    const __m128 x2 = _mm_load_ps(in + b + 2 * quarter), x3 = _mm_load_ps(in + b + 3 * quarter);
    const __m128 sum02 = _mm_add_ps(x0, x2), sum13 = _mm_add_ps(x1, x3);
    o[0] = _mm_add_ps(sum02, sum13);
    o[1] = _mm_sub_ps(x0, x2);
    o[2] = _mm_sub_ps(sum02, sum13);
    o[3] = _mm_sub_ps(x1, x3);
}

inline void radix4Group(const float* in, float* out, int quarter, int b) {
    const float x0 = in[b], x1 = in[b + quarter], x2 = in[b + 2 * quarter], x3 = in[b + 3 * quarter];
    const float sum02 = x0 + x2, sum13 = x1 + x3;
    out[0] = sum02 + sum13;
    out[1] = x0 - x2;
    out[2] = sum02 - sum13;
    out[3] = x1 - x3;
}

inline void eightBlock(const float* f, float* z) {
    const float* e = f + 4;
    const float u = kHalfRoot2 * (e[1] - e[3]), v = kHalfRoot2 * (e[1] + e[3]);
    const float f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], e0 = e[0], e2 = e[2];
    z[0] = f0 + e0, z[1] = f1 + u, z[2] = f2, z[3] = f1 - u;
    z[4] = f0 - e0, z[5] = f3 + v, z[6] = e2, z[7] = v - f3;
}

inline void inverseEightBlock(const float* z, float* f) {
    float* e = f + 4;
    const float dr = z[1] - z[3], di = z[5] + z[7];
    const float z0 = z[0], z1 = z[1], z2 = z[2], z3 = z[3], z4 = z[4], z5 = z[5], z6 = z[6], z7 = z[7];
    f[0] = z0 + z4, f[1] = z1 + z3, f[2] = 2.0f * z2, f[3] = z5 - z7;
    e[0] = z0 - z4, e[1] = kHalfRoot2 * (dr + di), e[2] = 2.0f * z6, e[3] = kHalfRoot2 * (di - dr);
}

inline void scatterGroup(const float* b, float* out, int d) {
    const float even = b[0] + b[2], odd = b[0] - b[2];
    const float re = 2.0f * b[1], im = 2.0f * b[3];
    out[0] = even + re;
    out[d] = odd + im;
    out[2 * d] = even - re;
    out[3 * d] = odd - im;
}

} // namespace detail

inline void forwardRadix4(const float* in, float* out, int n, const std::int32_t* index, int from, int to) {
    const int quarter = n / 4;
    if (n < 16) {
        for (int j = from; j < to; j += 4)
            detail::radix4Group(in, out + j, quarter, index[j]);
        return;
    }
    // Groups m, m + n/8, m + n/16, m + 3n/16 (m < n/16) read the neighbouring samples b .. b + 3 of one
    // aligned quadruple: four loads give all four groups, lane by lane. Output order would use one sample of
    // every cache line it loads; so the pass's range counts these sets instead, sixteen positions each, the
    // first eight being the groups at 4m and 4m + n/2.
    const int groups = n / 4;
    for (int t = from; t < to; t += 8) {
        const int m = t / 16;
        __m128 o[4];
        detail::radix4Lanes(in, index[4 * m], quarter, o);
        _MM_TRANSPOSE4_PS(o[0], o[1], o[2], o[3]);
        const bool whole = (t & 15) == 0 && t + 16 <= to;
        if (whole || (t & 15) == 0) {
            _mm_store_ps(out + 4 * m, o[0]);
            _mm_store_ps(out + 4 * (m + groups / 2), o[1]);
        }
        if (whole || (t & 15) != 0) {
            _mm_store_ps(out + 4 * (m + groups / 4), o[2]);
            _mm_store_ps(out + 4 * (m + 3 * groups / 4), o[3]);
        }
        if (whole) t += 8;
    }
}

inline void forwardEight(const float* in, float* out, int, int from, int to) {
    const __m128 c = _mm_set1_ps(kHalfRoot2);
    int p = from;
    // Four blocks of eight at a time, one block per lane.
    for (; p + 32 <= to; p += 32) {
        __m128 f0 = _mm_load_ps(in + p), f1 = _mm_load_ps(in + p + 8), f2 = _mm_load_ps(in + p + 16),
               f3 = _mm_load_ps(in + p + 24);
        __m128 e0 = _mm_load_ps(in + p + 4), e1 = _mm_load_ps(in + p + 12), e2 = _mm_load_ps(in + p + 20),
               e3 = _mm_load_ps(in + p + 28);
        _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
        _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
        const __m128 u = _mm_mul_ps(c, _mm_sub_ps(e1, e3)), v = _mm_mul_ps(c, _mm_add_ps(e1, e3));
        __m128 z0 = _mm_add_ps(f0, e0), z1 = _mm_add_ps(f1, u), z2 = f2, z3 = _mm_sub_ps(f1, u);
        __m128 z4 = _mm_sub_ps(f0, e0), z5 = _mm_add_ps(f3, v), z6 = e2, z7 = _mm_sub_ps(v, f3);
        _MM_TRANSPOSE4_PS(z0, z1, z2, z3);
        _MM_TRANSPOSE4_PS(z4, z5, z6, z7);
        _mm_store_ps(out + p, z0);
        _mm_store_ps(out + p + 4, z4);
        _mm_store_ps(out + p + 8, z1);
        _mm_store_ps(out + p + 12, z5);
        _mm_store_ps(out + p + 16, z2);
        _mm_store_ps(out + p + 20, z6);
        _mm_store_ps(out + p + 24, z3);
        _mm_store_ps(out + p + 28, z7);
    }
    for (; p < to; p += 8)
        detail::eightBlock(in + p, out + p);
}

inline void forwardOpening(const float* in, float* out, int n, const std::int32_t* index) {
    const int quarter = n / 4;
    const __m128 c = _mm_set1_ps(kHalfRoot2);
    // Set m holds groups m, m + n/8, m + n/16, m + 3n/16 (lanes); set m + 1 their odd neighbours.
    for (int m = 0; m < n / 16; m += 2) {
        __m128 f[4], e[4];
        detail::radix4Lanes(in, index[4 * m], quarter, f);
        detail::radix4Lanes(in, index[4 * m + 4], quarter, e);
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

inline void forwardRadix2(const float* in, float* out, int, int half, const float* twiddles, int from,
                          int to) {
    wave::fftForwardPass(in, out, from, to, half, twiddles);
}

inline void inverseRadix2(const float* in, float* out, int, int half, const float* twiddles, int from,
                          int to) {
    wave::fftInversePass(in, out, from, to, half, twiddles);
}

namespace detail {

inline __m128 reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

/** Four bins of a split spectrum: real parts and stored (negated) imaginary parts. */
struct Bins {
    __m128 re, im;
};

/** One inverse radix-2 step for four bins k: z = Z[k], m = Z[2h - k] gives x = X[k] (even samples) and
    y = Y[k] (odd samples), both times 2; s and c are the sine and cosine of pi k / 2h. */
inline void inverseButterfly(Bins z, Bins m, __m128 s, __m128 c, Bins& x, Bins& y) {
    x.re = _mm_add_ps(z.re, m.re);
    x.im = _mm_sub_ps(z.im, m.im);
    const __m128 dr = _mm_sub_ps(z.re, m.re), di = _mm_add_ps(z.im, m.im);
    y.re = _mm_add_ps(_mm_mul_ps(c, dr), _mm_mul_ps(s, di));
    y.im = _mm_sub_ps(_mm_mul_ps(c, di), _mm_mul_ps(s, dr));
}

/** X[k] = Z[k] + conj Z[2h - k] for one bin, as inverseButterfly does it lane by lane. */
inline void inverseButterfly(float zr, float zi, float mr, float mi, float s, float c, float x[2],
                             float y[2]) {
    x[0] = zr + mr;
    x[1] = zi - mi;
    const float dr = zr - mr, di = zi + mi;
    y[0] = c * dr + s * di;
    y[1] = c * di - s * dr;
}

} // namespace detail

inline void inverseRadix2Pair(const float* in, float* out, int n, int half, const float* twiddles) {
    using detail::Bins;
    using detail::reversed;
    const int h = half, q = half / 2;
    const float* records1 = twiddles + 8 * (h / 4 - 1);
    const float* records2 = twiddles + 8 * (q / 4 - 1);
    // The block's level-1 outputs X (even samples) and Y (odd) are never stored: bins k and h - k of both are
    // made together, which is what level 2 joins. Bins 0 and h/2 of level 2 are real and come apart.
    for (int offset = 0; offset < n; offset += 4 * h) {
        const float* z = in + offset;
        float* o = out + offset;
        float middleX[2], middleY[2];
        detail::inverseButterfly(z[q], z[2 * h + q], z[h + q], z[3 * h + q], records1[2 * q],
                                 records1[2 * q + 4], middleX, middleY);
        for (int k0 = 0; k0 < q; k0 += 4) {
            const __m128 s1 = _mm_load_ps(records1 + 2 * k0), c1 = _mm_load_ps(records1 + 2 * k0 + 4);
            const __m128 s2 = _mm_load_ps(records2 + 2 * k0), c2 = _mm_load_ps(records2 + 2 * k0 + 4);
            // Bins k (lanes k0 ..) and 2h - k; bin 0's imaginary slot holds Nyquist, and bin 2h has none.
            Bins direct{_mm_load_ps(z + k0), _mm_load_ps(z + 2 * h + k0)};
            Bins mirror{reversed(_mm_loadu_ps(z + 2 * h - k0 - 3)), _mm_setzero_ps()};
            if (k0 > 0) {
                mirror.im = reversed(_mm_loadu_ps(z + 4 * h - k0 - 3));
            } else {
                mirror.im = _mm_castsi128_ps(
                    _mm_slli_si128(_mm_castps_si128(reversed(_mm_load_ps(z + 4 * h - 4))), 4));
                direct.im = _mm_move_ss(direct.im, _mm_setzero_ps());
            }
            // Bins h - k and h + k; the twiddle of h - k is that of k with sine and cosine exchanged.
            const Bins inner{reversed(_mm_loadu_ps(z + h - k0 - 3)),
                             reversed(_mm_loadu_ps(z + 3 * h - k0 - 3))};
            const Bins outer{_mm_load_ps(z + h + k0), _mm_load_ps(z + 3 * h + k0)};
            Bins x, y, xm, ym;
            detail::inverseButterfly(direct, mirror, s1, c1, x, y);
            detail::inverseButterfly(inner, outer, c1, s1, xm, ym);
            // Level 2 on X and on Y: bins k and h - k of each.
            Bins xe, xo, ye, yo;
            detail::inverseButterfly(x, xm, s2, c2, xe, xo);
            detail::inverseButterfly(y, ym, s2, c2, ye, yo);
            if (k0 == 0) {
                // Nyquist values of the four h-point spectra: twice bin h/2 of X and Y.
                xe.im = _mm_move_ss(xe.im, _mm_set_ss(2.0f * middleX[0]));
                xo.im = _mm_move_ss(xo.im, _mm_set_ss(2.0f * middleX[1]));
                ye.im = _mm_move_ss(ye.im, _mm_set_ss(2.0f * middleY[0]));
                yo.im = _mm_move_ss(yo.im, _mm_set_ss(2.0f * middleY[1]));
            }
            _mm_store_ps(o + k0, xe.re);
            _mm_store_ps(o + q + k0, xe.im);
            _mm_store_ps(o + h + k0, xo.re);
            _mm_store_ps(o + h + q + k0, xo.im);
            _mm_store_ps(o + 2 * h + k0, ye.re);
            _mm_store_ps(o + 2 * h + q + k0, ye.im);
            _mm_store_ps(o + 3 * h + k0, yo.re);
            _mm_store_ps(o + 3 * h + q + k0, yo.im);
        }
    }
}

inline void inverseEight(const float* in, float* out, int, int from, int to) {
    const __m128 c = _mm_set1_ps(kHalfRoot2), two = _mm_set1_ps(2.0f);
    int p = from;
    for (; p + 32 <= to; p += 32) {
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
    for (; p < to; p += 8)
        detail::inverseEightBlock(in + p, out + p);
}

inline void inverseRadix4(const float* in, float* out, int n, const std::int32_t* index, int from, int to) {
    const int d = n / 4;
    if (n < 16) {
        for (int g = 0; g < n / 4; ++g)
            detail::scatterGroup(in + 4 * g, out + index[4 * g], d);
        return;
    }
    // Walked in the order of the samples, so that the stores run in four sequential streams and the
    // scattered accesses are loads: samples r .. r + 3 (+ m d, r < d) come from the spectra at q + (0, n/2,
    // n/4, 3n/4), q = index[r], one per lane after the transpose. Storing one quarter at a time would load
    // each spectrum four times over; so the pass's range counts sets of sixteen samples r .. r + 3 of all
    // four quarters, the first eight being r, r + 1 (+ m d).
    const __m128 two = _mm_set1_ps(2.0f);
    for (int t = from; t < to; t += 8) {
        const int r = (t / 16) * 4;
        const float* z = in + index[r];
        __m128 b0 = _mm_load_ps(z), b1 = _mm_load_ps(z + n / 2), b2 = _mm_load_ps(z + n / 4),
               b3 = _mm_load_ps(z + 3 * n / 4);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3); // DC, Re 1, Nyquist, Im 1
        const __m128 even = _mm_add_ps(b0, b2), odd = _mm_sub_ps(b0, b2);
        const __m128 re = _mm_mul_ps(two, b1), im = _mm_mul_ps(two, b3);
        const __m128 value[4] = {_mm_add_ps(even, re), _mm_add_ps(odd, im), _mm_sub_ps(even, re),
                                 _mm_sub_ps(odd, im)};
        float* o = out + r;
        if ((t & 15) == 0 && t + 16 <= to) {
            for (int m = 0; m < 4; ++m)
                _mm_store_ps(o + m * d, value[m]);
            t += 8;
        } else if ((t & 15) == 0) {
            for (int m = 0; m < 4; ++m)
                _mm_storel_pi(reinterpret_cast<__m64*>(o + m * d), value[m]);
        } else {
            for (int m = 0; m < 4; ++m)
                _mm_storeh_pi(reinterpret_cast<__m64*>(o + m * d + 2), value[m]);
        }
    }
}

inline void inverseClosing(const float* in, float* out, int n, const std::int32_t* index) {
    const int d = n / 4, eighth = n / 8;
    const __m128 c = _mm_set1_ps(kHalfRoot2), two = _mm_set1_ps(2.0f);
    // The mirror of forwardOpening, walked in the order of the samples so that the stores run in eight
    // sequential streams and the scattered accesses are loads. Samples r .. r + 3 (+ m d) come from the
    // 8-point spectra at q + (0, n/2, n/4, 3n/4), q = index[r], one per lane; r + n/8 .. from their odd
    // halves.
    for (int r = 0; r < eighth; r += 4) {
        const float* z = in + index[r];
        __m128 z0 = _mm_load_ps(z), z1 = _mm_load_ps(z + n / 2), z2 = _mm_load_ps(z + n / 4),
               z3 = _mm_load_ps(z + 3 * n / 4);
        __m128 z4 = _mm_load_ps(z + 4), z5 = _mm_load_ps(z + n / 2 + 4), z6 = _mm_load_ps(z + n / 4 + 4),
               z7 = _mm_load_ps(z + 3 * n / 4 + 4);
        _MM_TRANSPOSE4_PS(z0, z1, z2, z3); // DC, Re 1, Re 2, Re 3
        _MM_TRANSPOSE4_PS(z4, z5, z6, z7); // Nyquist, Im 1, Im 2, Im 3
        const __m128 dr = _mm_sub_ps(z1, z3), di = _mm_add_ps(z5, z7);
        const __m128 f0 = _mm_add_ps(z0, z4), f1 = _mm_add_ps(z1, z3), f2 = _mm_mul_ps(two, z2),
                     f3 = _mm_sub_ps(z5, z7);
        const __m128 e0 = _mm_sub_ps(z0, z4), e1 = _mm_mul_ps(c, _mm_add_ps(dr, di)),
                     e2 = _mm_mul_ps(two, z6), e3 = _mm_mul_ps(c, _mm_sub_ps(di, dr));
        // The 4-point inverses of f (even samples) and e (odd samples), lane by lane.
        const __m128 fEven = _mm_add_ps(f0, f2), fOdd = _mm_sub_ps(f0, f2);
        const __m128 fRe = _mm_mul_ps(two, f1), fIm = _mm_mul_ps(two, f3);
        const __m128 eEven = _mm_add_ps(e0, e2), eOdd = _mm_sub_ps(e0, e2);
        const __m128 eRe = _mm_mul_ps(two, e1), eIm = _mm_mul_ps(two, e3);
        float* o = out + r;
        _mm_store_ps(o, _mm_add_ps(fEven, fRe));
        _mm_store_ps(o + d, _mm_add_ps(fOdd, fIm));
        _mm_store_ps(o + 2 * d, _mm_sub_ps(fEven, fRe));
        _mm_store_ps(o + 3 * d, _mm_sub_ps(fOdd, fIm));
        o += eighth;
        _mm_store_ps(o, _mm_add_ps(eEven, eRe));
        _mm_store_ps(o + d, _mm_add_ps(eOdd, eIm));
        _mm_store_ps(o + 2 * d, _mm_sub_ps(eEven, eRe));
        _mm_store_ps(o + 3 * d, _mm_sub_ps(eOdd, eIm));
    }
}

} // namespace fftpasses
