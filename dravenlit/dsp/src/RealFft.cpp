#include "dravenlit/dsp/RealFft.h"

#include "dravenlit/dsp/src/FftPasses.h"
#include "dravenlit/wave/VectorKernels.h"

#include <immintrin.h>

#include <algorithm>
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

// From this half on a pair of inverse radix-2 levels runs eight bins at a time with AVX2; below it the
// second level has fewer than eight.
constexpr int kFirstWideHalf = 16;

/** The twiddles of halves 8 .. n/4, those of half h from 2h - 16 on: per eight k the sines, then the cosines
    of 2 pi k / 4h (n - 16 floats). */
void fillWideTwiddles(float* records, int n) {
    for (int h = 8; h <= n / 4; h *= 2)
        for (int k0 = 0; k0 < h; k0 += 8, records += 16)
            for (int i = 0; i < 8; ++i) {
                const double angle = 6.283185307179586 * (k0 + i) / (4.0 * h);
                records[i] = static_cast<float>(std::sin(angle));
                records[8 + i] = static_cast<float>(std::cos(angle));
            }
}

const float* wideRecords(const float* wide, int half) {
    return wide + 2 * half - 16;
}

[[gnu::target("avx2,fma")]] inline __m256 reversed8(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

/** Bins k (direct) and 2h - k (mirror) of a forward radix-2 step: re and stored (negated) im parts. */
struct WideJoin {
    __m256 directRe, directIm, mirrorRe, mirrorIm;
};

/** The forward radix-2 step of eight bins: X[k] + w Y[k] and its mirror, w of sine s and cosine c. */
[[gnu::target("avx2,fma")]] inline WideJoin forwardButterfly(__m256 xr, __m256 xi, __m256 yr, __m256 yi,
                                                             __m256 s, __m256 c) {
    const __m256 tr = _mm256_fmsub_ps(c, yr, _mm256_mul_ps(s, yi));
    const __m256 ti = _mm256_fmadd_ps(c, yi, _mm256_mul_ps(s, yr));
    return {_mm256_add_ps(xr, tr), _mm256_add_ps(xi, ti), _mm256_sub_ps(xr, tr), _mm256_sub_ps(ti, xi)};
}

/** Lanes 1 .. 7 of the reversed bins of one eight and lane 0 of the next, in memory order. */
[[gnu::target("avx2,fma")]] inline __m256 mirrorChunk(__m256 current, __m256 next) {
    return _mm256_permutevar8x32_ps(_mm256_blend_ps(current, next, 1),
                                    _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1));
}

/** Two forward radix-2 levels, halves h/2 and h (16 .. n/4), as one sweep over the whole array: the four
    h-point packed spectra of each block of 4h joined pairwise into the 2h-point X and Y, and those into the
    block's 4h-point spectrum, X and Y never stored. */
[[gnu::target("avx2,fma")]] void forwardRadix2PairWide(const float* in, float* out, int n, int h,
                                                       const float* wide) {
    const int q = h / 2;
    const float* records1 = wideRecords(wide, q);
    const float* records2 = wideRecords(wide, h);
    const __m256 zero = _mm256_setzero_ps();
    for (int offset = 0; offset < n; offset += 4 * h) {
        const float* a = in + offset;
        float* z = out + offset;
        // Bin q of X and Y (their middle bins, from the Nyquist values of the four spectra) gives bins q and
        // 2h - q; it is the neighbour the last eight's reversed stores take.
        float middle[4];
        {
            const float xr = a[q], xi = a[h + q], yr = a[2 * h + q], yi = a[3 * h + q];
            const float tr = fftpasses::kHalfRoot2 * (yr - yi), ti = fftpasses::kHalfRoot2 * (yi + yr);
            middle[0] = xr + tr;
            middle[1] = xi + ti;
            middle[2] = xr - tr;
            middle[3] = ti - xi;
        }
        WideJoin previous{}, previousInner{};
        for (int k0 = 0; k0 < q; k0 += 8) {
            const __m256 s1 = _mm256_load_ps(records1 + 2 * k0), c1 = _mm256_load_ps(records1 + 2 * k0 + 8);
            const __m256 s2 = _mm256_load_ps(records2 + 2 * k0), c2 = _mm256_load_ps(records2 + 2 * k0 + 8);
            // Level h/2: X[k] and X[h - k] from the first two spectra, Y from the last two.
            WideJoin x =
                forwardButterfly(_mm256_loadu_ps(a + k0), _mm256_loadu_ps(a + q + k0),
                                 _mm256_loadu_ps(a + h + k0), _mm256_loadu_ps(a + h + q + k0), s1, c1);
            WideJoin y = forwardButterfly(
                _mm256_loadu_ps(a + 2 * h + k0), _mm256_loadu_ps(a + 2 * h + q + k0),
                _mm256_loadu_ps(a + 3 * h + k0), _mm256_loadu_ps(a + 3 * h + q + k0), s1, c1);
            if (k0 == 0) {
                // Bin 0 of X and Y is real; their bin h (lane 0 of the mirrors) is their Nyquist value.
                x.directIm = _mm256_blend_ps(x.directIm, zero, 1);
                y.directIm = _mm256_blend_ps(y.directIm, zero, 1);
                x.mirrorIm = _mm256_blend_ps(x.mirrorIm, zero, 1);
                y.mirrorIm = _mm256_blend_ps(y.mirrorIm, zero, 1);
            }
            // Level h: bins k and 2h - k from X[k], Y[k]; bins h - k and h + k from X[h - k], Y[h - k], whose
            // twiddle is that of k with sine and cosine exchanged.
            WideJoin outer = forwardButterfly(x.directRe, x.directIm, y.directRe, y.directIm, s2, c2);
            const WideJoin inner = forwardButterfly(x.mirrorRe, x.mirrorIm, y.mirrorRe, y.mirrorIm, c2, s2);
            if (k0 == 0) {
                // Lane 0: the Nyquist value X0 - Y0 sits where bin 0's imaginary part would.
                outer.directIm = _mm256_blend_ps(outer.directIm, outer.mirrorRe, 1);
            } else {
                _mm256_storeu_ps(z + 2 * h - k0, mirrorChunk(previous.mirrorRe, outer.mirrorRe));
                _mm256_storeu_ps(z + 4 * h - k0, mirrorChunk(previous.mirrorIm, outer.mirrorIm));
                _mm256_storeu_ps(z + h - k0, mirrorChunk(previousInner.directRe, inner.directRe));
                _mm256_storeu_ps(z + 3 * h - k0, mirrorChunk(previousInner.directIm, inner.directIm));
            }
            _mm256_storeu_ps(z + k0, outer.directRe);
            _mm256_storeu_ps(z + 2 * h + k0, outer.directIm);
            _mm256_storeu_ps(z + h + k0, inner.mirrorRe);
            _mm256_storeu_ps(z + 3 * h + k0, inner.mirrorIm);
            previous = outer;
            previousInner = inner;
        }
        const int k0 = q;
        _mm256_storeu_ps(z + 2 * h - k0, mirrorChunk(previous.mirrorRe, _mm256_set1_ps(middle[2])));
        _mm256_storeu_ps(z + 4 * h - k0, mirrorChunk(previous.mirrorIm, _mm256_set1_ps(middle[3])));
        _mm256_storeu_ps(z + h - k0, mirrorChunk(previousInner.directRe, _mm256_set1_ps(middle[0])));
        _mm256_storeu_ps(z + 3 * h - k0, mirrorChunk(previousInner.directIm, _mm256_set1_ps(middle[1])));
    }
}

/** The same four bins at a time, on fftpasses' twiddle records (halves 8 .. n/4). */
struct Join {
    __m128 directRe, directIm, mirrorRe, mirrorIm;
};

inline Join forwardButterfly(__m128 xr, __m128 xi, __m128 yr, __m128 yi, __m128 s, __m128 c) {
    const __m128 tr = _mm_sub_ps(_mm_mul_ps(c, yr), _mm_mul_ps(s, yi));
    const __m128 ti = _mm_add_ps(_mm_mul_ps(c, yi), _mm_mul_ps(s, yr));
    return {_mm_add_ps(xr, tr), _mm_add_ps(xi, ti), _mm_sub_ps(xr, tr), _mm_sub_ps(ti, xi)};
}

inline __m128 mirrorChunk(__m128 current, __m128 next) {
    const __m128 joined = _mm_move_ss(current, next);
    return _mm_shuffle_ps(joined, joined, _MM_SHUFFLE(1, 2, 3, 0));
}

inline __m128 withLaneZero(__m128 v, __m128 lane) {
    return _mm_move_ss(v, lane);
}

void forwardRadix2Pair(const float* in, float* out, int n, int h, const float* twiddles) {
    const int q = h / 2;
    const float* records1 = twiddles + 8 * (q / 4 - 1);
    const float* records2 = twiddles + 8 * (h / 4 - 1);
    const __m128 zero = _mm_setzero_ps();
    for (int offset = 0; offset < n; offset += 4 * h) {
        const float* a = in + offset;
        float* z = out + offset;
        float middle[4];
        {
            const float xr = a[q], xi = a[h + q], yr = a[2 * h + q], yi = a[3 * h + q];
            const float tr = fftpasses::kHalfRoot2 * (yr - yi), ti = fftpasses::kHalfRoot2 * (yi + yr);
            middle[0] = xr + tr;
            middle[1] = xi + ti;
            middle[2] = xr - tr;
            middle[3] = ti - xi;
        }
        Join previous{}, previousInner{};
        for (int k0 = 0; k0 < q; k0 += 4) {
            const __m128 s1 = _mm_load_ps(records1 + 2 * k0), c1 = _mm_load_ps(records1 + 2 * k0 + 4);
            const __m128 s2 = _mm_load_ps(records2 + 2 * k0), c2 = _mm_load_ps(records2 + 2 * k0 + 4);
            Join x = forwardButterfly(_mm_load_ps(a + k0), _mm_load_ps(a + q + k0), _mm_load_ps(a + h + k0),
                                      _mm_load_ps(a + h + q + k0), s1, c1);
            Join y = forwardButterfly(_mm_load_ps(a + 2 * h + k0), _mm_load_ps(a + 2 * h + q + k0),
                                      _mm_load_ps(a + 3 * h + k0), _mm_load_ps(a + 3 * h + q + k0), s1, c1);
            if (k0 == 0) {
                x.directIm = withLaneZero(x.directIm, zero);
                y.directIm = withLaneZero(y.directIm, zero);
                x.mirrorIm = withLaneZero(x.mirrorIm, zero);
                y.mirrorIm = withLaneZero(y.mirrorIm, zero);
            }
            Join outer = forwardButterfly(x.directRe, x.directIm, y.directRe, y.directIm, s2, c2);
            const Join inner = forwardButterfly(x.mirrorRe, x.mirrorIm, y.mirrorRe, y.mirrorIm, c2, s2);
            if (k0 == 0) {
                outer.directIm = withLaneZero(outer.directIm, outer.mirrorRe);
            } else {
                _mm_store_ps(z + 2 * h - k0, mirrorChunk(previous.mirrorRe, outer.mirrorRe));
                _mm_store_ps(z + 4 * h - k0, mirrorChunk(previous.mirrorIm, outer.mirrorIm));
                _mm_store_ps(z + h - k0, mirrorChunk(previousInner.directRe, inner.directRe));
                _mm_store_ps(z + 3 * h - k0, mirrorChunk(previousInner.directIm, inner.directIm));
            }
            _mm_store_ps(z + k0, outer.directRe);
            _mm_store_ps(z + 2 * h + k0, outer.directIm);
            _mm_store_ps(z + h + k0, inner.mirrorRe);
            _mm_store_ps(z + 3 * h + k0, inner.mirrorIm);
            previous = outer;
            previousInner = inner;
        }
        const int k0 = q;
        _mm_store_ps(z + 2 * h - k0, mirrorChunk(previous.mirrorRe, _mm_set1_ps(middle[2])));
        _mm_store_ps(z + 4 * h - k0, mirrorChunk(previous.mirrorIm, _mm_set1_ps(middle[3])));
        _mm_store_ps(z + h - k0, mirrorChunk(previousInner.directRe, _mm_set1_ps(middle[0])));
        _mm_store_ps(z + 3 * h - k0, mirrorChunk(previousInner.directIm, _mm_set1_ps(middle[1])));
    }
}

/** Eight bins of a split spectrum: real parts and stored (negated) imaginary parts. */
struct WideBins {
    __m256 re, im;
};

/** fftpasses' inverse butterfly, eight bins at a time. */
[[gnu::target("avx2,fma")]] inline void inverseButterfly(WideBins z, WideBins m, __m256 s, __m256 c,
                                                         WideBins& x, WideBins& y) {
    x.re = _mm256_add_ps(z.re, m.re);
    x.im = _mm256_sub_ps(z.im, m.im);
    const __m256 dr = _mm256_sub_ps(z.re, m.re), di = _mm256_add_ps(z.im, m.im);
    y.re = _mm256_fmadd_ps(c, dr, _mm256_mul_ps(s, di));
    y.im = _mm256_fmsub_ps(c, di, _mm256_mul_ps(s, dr));
}

/** Two inverse radix-2 levels, halves h >= kFirstWideHalf and h/2, as fftpasses::inverseRadix2Pair. */
[[gnu::target("avx2,fma")]] void inverseRadix2PairWide(const float* in, float* out, int n, int h,
                                                       const float* wide) {
    const int q = h / 2;
    const float* records1 = wideRecords(wide, h);
    const float* records2 = wideRecords(wide, q);
    const __m256 zero = _mm256_setzero_ps();
    for (int offset = 0; offset < n; offset += 4 * h) {
        const float* z = in + offset;
        float* o = out + offset;
        float middleX[2], middleY[2];
        fftpasses::detail::inverseButterfly(z[q], z[2 * h + q], z[h + q], z[3 * h + q],
                                            records1[2 * (q & ~7) + (q & 7)],
                                            records1[2 * (q & ~7) + 8 + (q & 7)], middleX, middleY);
        for (int k0 = 0; k0 < q; k0 += 8) {
            const __m256 s1 = _mm256_load_ps(records1 + 2 * k0), c1 = _mm256_load_ps(records1 + 2 * k0 + 8);
            const __m256 s2 = _mm256_load_ps(records2 + 2 * k0), c2 = _mm256_load_ps(records2 + 2 * k0 + 8);
            // Bins k and 2h - k; bin 0's imaginary slot holds Nyquist, and bin 2h has none.
            WideBins direct{_mm256_loadu_ps(z + k0), _mm256_loadu_ps(z + 2 * h + k0)};
            WideBins mirror{reversed8(_mm256_loadu_ps(z + 2 * h - k0 - 7)), zero};
            if (k0 > 0) {
                mirror.im = reversed8(_mm256_loadu_ps(z + 4 * h - k0 - 7));
            } else {
                mirror.im =
                    _mm256_blend_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(z + 4 * h - 8),
                                                             _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1)),
                                    zero, 1);
                direct.im = _mm256_blend_ps(direct.im, zero, 1);
            }
            // Bins h - k and h + k; the twiddle of h - k is that of k with sine and cosine exchanged.
            const WideBins inner{reversed8(_mm256_loadu_ps(z + h - k0 - 7)),
                                 reversed8(_mm256_loadu_ps(z + 3 * h - k0 - 7))};
            const WideBins outer{_mm256_loadu_ps(z + h + k0), _mm256_loadu_ps(z + 3 * h + k0)};
            WideBins x, y, xm, ym;
            inverseButterfly(direct, mirror, s1, c1, x, y);
            inverseButterfly(inner, outer, c1, s1, xm, ym);
            WideBins xe, xo, ye, yo;
            inverseButterfly(x, xm, s2, c2, xe, xo);
            inverseButterfly(y, ym, s2, c2, ye, yo);
            if (k0 == 0) {
                // Nyquist values of the four h-point spectra: twice bin h/2 of X and Y.
                xe.im = _mm256_blend_ps(xe.im, _mm256_set1_ps(2.0f * middleX[0]), 1);
                xo.im = _mm256_blend_ps(xo.im, _mm256_set1_ps(2.0f * middleX[1]), 1);
                ye.im = _mm256_blend_ps(ye.im, _mm256_set1_ps(2.0f * middleY[0]), 1);
                yo.im = _mm256_blend_ps(yo.im, _mm256_set1_ps(2.0f * middleY[1]), 1);
            }
            _mm256_storeu_ps(o + k0, xe.re);
            _mm256_storeu_ps(o + q + k0, xe.im);
            _mm256_storeu_ps(o + h + k0, xo.re);
            _mm256_storeu_ps(o + h + q + k0, xo.im);
            _mm256_storeu_ps(o + 2 * h + k0, ye.re);
            _mm256_storeu_ps(o + 2 * h + q + k0, ye.im);
            _mm256_storeu_ps(o + 3 * h + k0, yo.re);
            _mm256_storeu_ps(o + 3 * h + q + k0, yo.im);
        }
    }
}

} // namespace

void RealFft::Free::operator()(float* p) const {
    std::free(p);
}

std::optional<RealFft> RealFft::create(int size) {
    return create(size, wave::activeKernelForm());
}

std::optional<RealFft> RealFft::create(int size, wave::KernelForm form) {
    if (size < kMinimumSize || size > kMaximumSize || !std::has_single_bit(static_cast<unsigned>(size)))
        return std::nullopt;
    try {
        return RealFft(size, std::min(form, wave::widestKernelForm()));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

RealFft::RealFft(int size, wave::KernelForm form)
    : n(size), levels(std::countr_zero(static_cast<unsigned>(size))), passForm(form),
      twiddles(allocateFloats(size)), wideTwiddles(allocateFloats(size)),
      indexTable(std::make_unique<std::int32_t[]>(static_cast<std::size_t>(size))),
      scratch{Floats(allocateFloats(size)), Floats(allocateFloats(size + kScratchStagger))} {
    fftpasses::fillTwiddles(twiddles.get(), n);
    fillWideTwiddles(wideTwiddles.get(), n);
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
    const bool wide = passForm >= wave::KernelForm::avx2;
    // Passes 1 and 2 run as one sweep from n = 32 on; the radix-2 levels two at a time from half 8 or 16 on
    // (single levels below, so that the pairs end at n/4).
    const int radix2Levels = levels - 3;
    const int singles = std::min(radix2Levels, 2 - radix2Levels % 2);
    const int passes = (n >= 32 ? 1 : 2) + singles + (radix2Levels - singles) / 2;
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
    int half = 4;
    for (int i = 0; i < singles; ++i, half *= 2, ++pass) {
        const float* source = destination;
        destination = target(pass, passes, spectrum);
        fftpasses::forwardRadix2(source, destination, n, half, twiddles.get(), 0, n);
    }
    for (; half <= n / 8; half *= 4, ++pass) {
        const float* source = destination;
        destination = target(pass, passes, spectrum);
        if (wide)
            forwardRadix2PairWide(source, destination, n, 2 * half, wideTwiddles.get());
        else
            forwardRadix2Pair(source, destination, n, 2 * half, twiddles.get());
    }
    return true;
}

bool RealFft::inverse(const float* spectrum, float* samples) {
    if (!isAligned(spectrum) || !isAligned(samples)) return false;
    const bool wide = passForm >= wave::KernelForm::avx2;
    // The radix-2 levels run two at a time (a last single one at half 4 when their number is odd); from n =
    // 32 on the passes 2 and 1 run as one closing sweep.
    const int radix2Levels = levels - 3;
    const int sweeps = radix2Levels / 2 + radix2Levels % 2 + (n >= 32 ? 1 : 2);
    const float* source = spectrum;
    int sweep = 1;
    for (int half = n / 4; half >= 4; ++sweep) {
        float* destination = target(sweep, sweeps, samples);
        if (half >= 8) {
            if (wide && half >= kFirstWideHalf)
                inverseRadix2PairWide(source, destination, n, half, wideTwiddles.get());
            else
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
