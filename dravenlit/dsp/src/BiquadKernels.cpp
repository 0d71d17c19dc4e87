#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/wave/VectorKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace wave {

namespace {

// CPUs with AVX2 and FMA take the forms below (with AVX-512 the eight-sample ones); the others the
// framework's SSE2 kernels.
using Isa = KernelForm;

Isa widestIsa() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return Isa::sse2;
    return __builtin_cpu_supports("avx512f") ? Isa::avx512 : Isa::avx2;
}

// Runs this long or longer go four (eight) samples a step; shorter ones do not repay the step's set-up.
constexpr std::int32_t kShortestBlockedRun[2] = {32, 24}; // one channel, two
constexpr std::int32_t kShortestWideRun[2] = {32, 24};

// Without SLP vectorisation: it packs a channel's four state values into one register between short runs,
// which puts a pack and an unpack on the recursion at every run boundary.
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize")

/** One sample a step, the channels side by side; s[c] is channel c's (x[-1], x[-2], y[-1], y[-2]). */
template <int channels>
[[gnu::target("avx2,fma")]] inline void directSamples(const float* const* in, float* const* out,
                                                      std::int32_t first, std::int32_t count, const double* c,
                                                      double (*s)[4]) {
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = -c[3], a2 = -c[4];
    for (std::int32_t i = first; i < first + count; ++i) {
#pragma GCC unroll 2
        for (int ch = 0; ch < channels; ++ch) {
            const double x = in[ch][i];
            const double forward = std::fma(b2, s[ch][1], std::fma(b1, s[ch][0], b0 * x));
            // Only the last FMA waits on y[-1]; y[-2] was there a sample earlier.
            const double y = std::fma(a1, s[ch][2], std::fma(a2, s[ch][3], forward));
            s[ch][1] = s[ch][0];
            s[ch][0] = x;
            s[ch][3] = s[ch][2];
            s[ch][2] = y;
            out[ch][i] = static_cast<float>(y);
        }
    }
}

/** Filters runs shorter than `shortest` one sample a step from `done` on, up to the next longer run or count;
    advances done, lengths and record past them. */
template <int channels>
[[gnu::target("avx2,fma")]] void
directShortRuns(const float* const* in, float* const* out, std::int32_t count, std::int32_t shortest,
                std::int32_t& done, const std::int32_t*& lengths, const double*& record, std::int32_t stride,
                double* const* state) {
    // A local copy, so that the states stay in registers from run to run.
    double s[channels][4];
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(state[ch], state[ch] + 4, s[ch]);
    std::int32_t at = done;
    const std::int32_t* length = lengths;
    const double* c = record;
    while (at < count) {
        const std::int32_t n = std::clamp(*length, 0, count - at);
        if (n >= shortest) break;
        directSamples<channels>(in, out, at, n, c, s);
        at += n;
        ++length;
        c += stride;
    }
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(s[ch], s[ch] + 4, state[ch]);
    done = at;
    lengths = length;
    record = c;
}

/** The end of a long run, one sample a step. */
template <int channels>
[[gnu::target("avx2,fma")]] void directRunEnd(const float* const* in, float* const* out, std::int32_t first,
                                              std::int32_t count, const double* c, double* const* state) {
    double s[channels][4];
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(state[ch], state[ch] + 4, s[ch]);
    directSamples<channels>(in, out, first, count, c, s);
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(s[ch], s[ch] + 4, state[ch]);
}

/* The trapezoidal state-variable filter as the linear map it is within a run: s' = s + E s + B x and
   y = C s + D x, with r = 1 / (1 + g K) (K = g + k). The recursion then waits on two FMAs and an add a sample
   instead of the chain through hp, bp and lp; the increment form keeps the small steps of low cutoffs as
   precise as the filter's own. */
struct StateVariableMap {
    double e11, e12, e21, e22, b1, b2, c1, c2, d;
};

inline StateVariableMap stateVariableMap(const double* c) {
    const double g = c[0], gk = c[1], low = c[2], band = c[3], high = c[4];
    const double r = 1.0 / (1.0 + g * gk);
    const double gr = g * r;
    // 1 - g^2 r, written so that a small g leaves it exact.
    const double lowFromS2 = r * (1.0 + g * (gk - g));
    return {-2.0 * gr * gk,
            -2.0 * gr,
            2.0 * gr,
            -2.0 * g * gr,
            2.0 * gr,
            2.0 * g * gr,
            -high * r * gk + band * r + low * gr,
            -high * r - band * gr + low * lowFromS2,
            high * r + band * gr + low * g * gr};
}

/** One sample a step, the channels side by side; s[c] is channel c's (x[-1], x[-2], s1, s2). */
template <int channels>
[[gnu::target("avx2,fma")]] inline void stateVariableSamples(const float* const* in, float* const* out,
                                                             std::int32_t first, std::int32_t count,
                                                             const StateVariableMap& m, double (*s)[4]) {
    for (std::int32_t i = first; i < first + count; ++i) {
#pragma GCC unroll 2
        for (int ch = 0; ch < channels; ++ch) {
            const double x = in[ch][i];
            const double s1 = s[ch][2], s2 = s[ch][3];
            out[ch][i] = static_cast<float>(std::fma(m.c1, s1, std::fma(m.c2, s2, m.d * x)));
            s[ch][2] = s1 + std::fma(m.e11, s1, std::fma(m.e12, s2, m.b1 * x));
            s[ch][3] = s2 + std::fma(m.e21, s1, std::fma(m.e22, s2, m.b2 * x));
            s[ch][1] = s[ch][0];
            s[ch][0] = x;
        }
    }
}

/** The state-variable run loop for `channels` channels sharing runs and records. */
template <int channels>
[[gnu::target("avx2,fma")]] void
stateVariableRuns(const float* const* in, float* const* out, std::int32_t count, const std::int32_t* lengths,
                  const double* records, std::int32_t stride, double* const* state) {
    // The states live here for the whole call so that they stay in registers from run to run.
    double s[channels][4];
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(state[ch], state[ch] + 4, s[ch]);
    std::int32_t done = 0;
    for (const double* record = records; done < count; ++lengths, record += stride) {
        const std::int32_t length = std::clamp(*lengths, 0, count - done);
        const StateVariableMap m = stateVariableMap(record);
        stateVariableSamples<channels>(in, out, done, length, m, s);
        done += length;
    }
#pragma GCC unroll 2
    for (int ch = 0; ch < channels; ++ch)
        std::copy(s[ch], s[ch] + 4, state[ch]);
}

[[gnu::target("avx2,fma")]] void stateVariableAvx(const float* in, float* out, std::int32_t count,
                                                  const std::int32_t* lengths, const double* records,
                                                  std::int32_t stride, double* state) {
    stateVariableRuns<1>(&in, &out, count, lengths, records, stride, &state);
}

[[gnu::target("avx2,fma")]] void stateVariablePairAvx(const float* const in[2], float* const out[2],
                                                      std::int32_t count, const std::int32_t* lengths,
                                                      const double* records, std::int32_t stride,
                                                      double* const state[2]) {
    stateVariableRuns<2>(in, out, count, lengths, records, stride, state);
}

#pragma GCC pop_options

/* Direct form I four samples a step. The four outputs are linear in the four inputs, the two inputs and the
   two outputs before them: Y = sum_j in_j x col_j + x[-1] px1 + x[-2] px2 + y[-1] py1 + y[-2] py2, with h the
   impulse response of 1 / (1 + a1 z^-1 + a2 z^-2). Only the last two terms wait on the previous step, so the
   recursion costs one broadcast and two FMAs per four samples instead of two FMAs per sample. */
struct DirectStep {
    __m256d in[4];
    __m256d px1, px2, py1, py2;
};

[[gnu::target("avx2,fma")]] inline DirectStep directStep(const double* c) {
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    const double h1 = -a1;
    const double h2 = -a1 * h1 - a2;
    const double h3 = -a1 * h2 - a2 * h1;
    const double h4 = -a1 * h3 - a2 * h2;
    const __m256d h = _mm256_setr_pd(1.0, h1, h2, h3);
    const __m256d d1 = _mm256_setr_pd(0.0, 1.0, h1, h2); // h delayed by one sample
    const __m256d d2 = _mm256_setr_pd(0.0, 0.0, 1.0, h1);
    const __m256d d3 = _mm256_setr_pd(0.0, 0.0, 0.0, 1.0);
    const __m256d vb0 = _mm256_set1_pd(b0), vb1 = _mm256_set1_pd(b1), vb2 = _mm256_set1_pd(b2);
    DirectStep k;
    k.in[0] = _mm256_fmadd_pd(vb0, h, _mm256_fmadd_pd(vb1, d1, _mm256_mul_pd(vb2, d2)));
    k.in[1] = _mm256_fmadd_pd(vb0, d1, _mm256_fmadd_pd(vb1, d2, _mm256_mul_pd(vb2, d3)));
    k.in[2] = _mm256_fmadd_pd(vb0, d2, _mm256_mul_pd(vb1, d3));
    k.in[3] = _mm256_mul_pd(vb0, d3);
    k.px1 = _mm256_fmadd_pd(vb1, h, _mm256_mul_pd(vb2, d1));
    k.px2 = _mm256_mul_pd(vb2, h);
    k.py1 = _mm256_setr_pd(h1, h2, h3, h4);
    k.py2 = _mm256_mul_pd(_mm256_set1_pd(-a2), h);
    return k;
}

/** One channel's inputs in double: [2] = x[-2], [3] = x[-1], [4 .. 7] the step's four. */
struct alignas(32) InputWindow {
    double x[8];
};

[[gnu::target("avx2,fma")]] inline __m256d directOutputs(const DirectStep& k, InputWindow& w, const float* in,
                                                         __m256d y1, __m256d y2) {
    _mm256_store_pd(w.x + 4, _mm256_cvtps_pd(_mm_loadu_ps(in)));
    __m256d even = _mm256_mul_pd(k.px2, _mm256_broadcast_sd(w.x + 2));
    __m256d odd = _mm256_mul_pd(k.px1, _mm256_broadcast_sd(w.x + 3));
    even = _mm256_fmadd_pd(k.in[0], _mm256_broadcast_sd(w.x + 4), even);
    odd = _mm256_fmadd_pd(k.in[1], _mm256_broadcast_sd(w.x + 5), odd);
    even = _mm256_fmadd_pd(k.in[2], _mm256_broadcast_sd(w.x + 6), even);
    odd = _mm256_fmadd_pd(k.in[3], _mm256_broadcast_sd(w.x + 7), odd);
    const __m256d forward = _mm256_add_pd(even, odd);
    w.x[2] = w.x[6];
    w.x[3] = w.x[7];
    return _mm256_fmadd_pd(k.py1, y1, _mm256_fmadd_pd(k.py2, y2, forward));
}

[[gnu::target("avx2,fma")]] inline __m256d lane(__m256d y, int index) {
    return index == 3 ? _mm256_permute4x64_pd(y, 0xFF) : _mm256_permute4x64_pd(y, 0xAA);
}

/** Filters 4 x steps samples of each of `channels` (1 or 2) channels on one record; state[c] is channel c's
    (x[-1], x[-2], y[-1], y[-2]). */
template <int channels>
[[gnu::target("avx2,fma")]] void directSteps(const float* const* in, float* const* out, std::int32_t first,
                                             std::int32_t steps, const double* c, double* const* state) {
    const DirectStep k = directStep(c);
    InputWindow w[channels];
    __m256d y1[channels], y2[channels];
    for (int ch = 0; ch < channels; ++ch) {
        w[ch].x[3] = state[ch][0];
        w[ch].x[2] = state[ch][1];
        y1[ch] = _mm256_set1_pd(state[ch][2]);
        y2[ch] = _mm256_set1_pd(state[ch][3]);
    }
    for (std::int32_t i = first; i < first + 4 * steps; i += 4) {
        // The channels interleave: each hides the other's wait on its recursion.
#pragma GCC unroll 2
        for (int ch = 0; ch < channels; ++ch) {
            const __m256d y = directOutputs(k, w[ch], in[ch] + i, y1[ch], y2[ch]);
            _mm_storeu_ps(out[ch] + i, _mm256_cvtpd_ps(y));
            y1[ch] = lane(y, 3);
            y2[ch] = lane(y, 2);
        }
    }
    for (int ch = 0; ch < channels; ++ch) {
        state[ch][0] = w[ch].x[3];
        state[ch][1] = w[ch].x[2];
        state[ch][2] = _mm256_cvtsd_f64(y1[ch]);
        state[ch][3] = _mm256_cvtsd_f64(y2[ch]);
    }
}

/* Eight samples a step in one AVX-512 register, as `DirectStep` with eight lanes: twice the samples per wait
   on the previous step's outputs. The inputs go to double in a chunk first so that the columns take them as
   broadcast memory operands of their FMAs, which spares the shuffle unit that the recursion waits on. */
struct WideStep {
    __m512d in[8];
    __m512d px1, px2, py1, py2;
};

constexpr std::int32_t kWideChunk = 128;
// Every lane: the zero-masked intrinsics stand for the plain ones, which read an undefined register
// that GCC 12 warns about.
constexpr __mmask8 kAllLanes = 0xFF;

/** Lanes shifted up by n, the lanes below filled from the top of before. */
template <int n> [[gnu::target("avx512f,avx2,fma")]] inline __m512d later(__m512d x, __m512d before) {
    return _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(kAllLanes, _mm512_castpd_si512(x), _mm512_castpd_si512(before), 8 - n));
}

[[gnu::target("avx512f,avx2,fma")]] inline WideStep wideStep(const double* c) {
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    alignas(64) double h[9];
    h[0] = 1.0;
    h[1] = -a1;
    for (int j = 2; j < 9; ++j)
        h[j] = -a1 * h[j - 1] - a2 * h[j - 2];
    const __m512d zero = _mm512_setzero_pd();
    const __m512d hv = _mm512_load_pd(h);
    const __m512d d1 = later<1>(hv, zero), d2 = later<2>(hv, zero);
    const __m512d vb0 = _mm512_set1_pd(b0), vb1 = _mm512_set1_pd(b1), vb2 = _mm512_set1_pd(b2);
    WideStep k;
    // The impulse response g of the section; input j reaches the lanes from j on.
    const __m512d g = _mm512_fmadd_pd(vb2, d2, _mm512_fmadd_pd(vb1, d1, _mm512_mul_pd(vb0, hv)));
    k.in[0] = g;
    k.in[1] = later<1>(g, zero);
    k.in[2] = later<2>(g, zero);
    k.in[3] = later<3>(g, zero);
    k.in[4] = later<4>(g, zero);
    k.in[5] = later<5>(g, zero);
    k.in[6] = later<6>(g, zero);
    k.in[7] = later<7>(g, zero);
    k.px1 = _mm512_fmadd_pd(vb1, hv, _mm512_mul_pd(vb2, d1));
    k.px2 = _mm512_mul_pd(vb2, hv);
    k.py1 = _mm512_loadu_pd(h + 1);
    k.py2 = _mm512_mul_pd(_mm512_set1_pd(-a2), hv);
    return k;
}

/** One channel's inputs in double: [6] = x[-2], [7] = x[-1], from [8] (64-byte aligned, so that the
    broadcasts read within one store) a chunk of the run. */
struct alignas(64) WideInputs {
    double x[kWideChunk + 8];
};

[[gnu::target("avx512f,avx2,fma")]] inline void wideLoad(WideInputs& w, const float* in, std::int32_t count) {
    for (std::int32_t i = 0; i < count; i += 8)
        _mm512_store_pd(w.x + 8 + i, _mm512_maskz_cvtps_pd(kAllLanes, _mm256_loadu_ps(in + i)));
}

/** x points at x[-2] of the step. */
[[gnu::target("avx512f,avx2,fma")]] inline __m512d wideOutputs(const WideStep& k, const double* x, __m512d y1,
                                                               __m512d y2) {
    __m512d even = _mm512_mul_pd(k.px2, _mm512_set1_pd(x[0]));
    __m512d odd = _mm512_mul_pd(k.px1, _mm512_set1_pd(x[1]));
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2) {
        even = _mm512_fmadd_pd(k.in[j], _mm512_set1_pd(x[2 + j]), even);
        odd = _mm512_fmadd_pd(k.in[j + 1], _mm512_set1_pd(x[3 + j]), odd);
    }
    const __m512d forward = _mm512_add_pd(even, odd);
    return _mm512_fmadd_pd(k.py1, y1, _mm512_fmadd_pd(k.py2, y2, forward));
}

[[gnu::target("avx512f,avx2,fma")]] inline __m512d wideLane(__m512d y, int index) {
    return _mm512_maskz_permutexvar_pd(kAllLanes, _mm512_set1_epi64(index), y);
}

/** Filters 8 x steps samples of each of `channels` (1 or 2) channels on one record. */
template <int channels>
[[gnu::target("avx512f,avx2,fma")]] void wideSteps(const float* const* in, float* const* out,
                                                   std::int32_t first, std::int32_t steps, const double* c,
                                                   double* const* state) {
    const WideStep k = wideStep(c);
    WideInputs w[channels];
    __m512d y1[channels], y2[channels];
    for (int ch = 0; ch < channels; ++ch) {
        w[ch].x[7] = state[ch][0];
        w[ch].x[6] = state[ch][1];
        y1[ch] = _mm512_set1_pd(state[ch][2]);
        y2[ch] = _mm512_set1_pd(state[ch][3]);
    }
    const std::int32_t end = first + 8 * steps;
    for (std::int32_t done = first; done < end; done += kWideChunk) {
        const std::int32_t n = std::min(kWideChunk, end - done);
        for (int ch = 0; ch < channels; ++ch)
            wideLoad(w[ch], in[ch] + done, n);
        for (std::int32_t i = 0; i < n; i += 8) {
#pragma GCC unroll 2
            for (int ch = 0; ch < channels; ++ch) {
                const __m512d y = wideOutputs(k, w[ch].x + 6 + i, y1[ch], y2[ch]);
                _mm256_storeu_ps(out[ch] + done + i, _mm512_maskz_cvtpd_ps(kAllLanes, y));
                y1[ch] = wideLane(y, 7);
                y2[ch] = wideLane(y, 6);
            }
        }
        for (int ch = 0; ch < channels; ++ch) {
            w[ch].x[6] = w[ch].x[n + 6];
            w[ch].x[7] = w[ch].x[n + 7];
        }
    }
    for (int ch = 0; ch < channels; ++ch) {
        state[ch][0] = w[ch].x[7];
        state[ch][1] = w[ch].x[6];
        state[ch][2] = _mm512_cvtsd_f64(y1[ch]);
        state[ch][3] = _mm512_cvtsd_f64(y2[ch]);
    }
}

/** The run loop of the direct form for `channels` channels sharing runs and records; isa: avx2 or avx512. */
template <Isa isa, int channels>
[[gnu::target("avx2,fma")]] inline void
directRuns(const float* const* in, float* const* out, std::int32_t count, const std::int32_t* lengths,
           const double* records, std::int32_t stride, double* const* state) {
    constexpr std::int32_t width = isa == Isa::avx512 ? 8 : 4;
    constexpr std::int32_t shortest =
        isa == Isa::avx512 ? kShortestWideRun[channels - 1] : kShortestBlockedRun[channels - 1];
    const double* record = records;
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t length = std::clamp(*lengths, 0, count - done);
        if (length < shortest) {
            directShortRuns<channels>(in, out, count, shortest, done, lengths, record, stride, state);
            continue;
        }
        const std::int32_t blocked = length / width * width;
        if constexpr (isa == Isa::avx512)
            wideSteps<channels>(in, out, done, length / width, record, state);
        else
            directSteps<channels>(in, out, done, length / width, record, state);
        directRunEnd<channels>(in, out, done + blocked, length - blocked, record, state);
        done += length;
        ++lengths;
        record += stride;
    }
}

[[gnu::target("avx512f,avx2,fma")]] void directFormWide(const float* in, float* out, std::int32_t count,
                                                        const std::int32_t* lengths, const double* records,
                                                        std::int32_t stride, double* state) {
    directRuns<Isa::avx512, 1>(&in, &out, count, lengths, records, stride, &state);
}

[[gnu::target("avx512f,avx2,fma")]] void directFormPairWide(const float* const in[2], float* const out[2],
                                                            std::int32_t count, const std::int32_t* lengths,
                                                            const double* records, std::int32_t stride,
                                                            double* const state[2]) {
    directRuns<Isa::avx512, 2>(in, out, count, lengths, records, stride, state);
}

[[gnu::target("avx2,fma")]] void directFormAvx(const float* in, float* out, std::int32_t count,
                                               const std::int32_t* lengths, const double* records,
                                               std::int32_t stride, double* state) {
    directRuns<Isa::avx2, 1>(&in, &out, count, lengths, records, stride, &state);
}

[[gnu::target("avx2,fma")]] void directFormPairAvx(const float* const in[2], float* const out[2],
                                                   std::int32_t count, const std::int32_t* lengths,
                                                   const double* records, std::int32_t stride,
                                                   double* const state[2]) {
    directRuns<Isa::avx2, 2>(in, out, count, lengths, records, stride, state);
}

// The longest block a staggered pass takes at once: its block and its outputs in double sit on the stack.
constexpr std::int32_t kMaxPassCount = 512;

namespace wavefrontSse2 {

constexpr int kPassGroups = 4;
constexpr int kPairGroups = 4;

struct Lanes {
    using Register = __m128d;
    static constexpr std::int32_t kWidth = 2;
    // Two lanes a register leave the units room: converting the block twice a pass would cost more.
    static constexpr bool kPairInDouble = false;
    // Sixteen registers hold no three sets of states beside the coefficients: rotating only moves the spills.
    static constexpr bool kRotates = false;
    static Register set1(double x) { return _mm_set1_pd(x); }
    static Register load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, Register x) { _mm_store_pd(p, x); }
    static Register mul(Register a, Register b) { return _mm_mul_pd(a, b); }
    static Register fma(Register a, Register b, Register c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    /** (y's top lane, carry's bottom lane). */
    static Register shiftIn(Register carry, Register y) { return _mm_shuffle_pd(y, carry, 0b01); }
    /** (carry's top lane, y's bottom lane). */
    static Register shiftInUp(Register carry, Register y) { return _mm_shuffle_pd(carry, y, 0b01); }
    static double low(Register y) { return _mm_cvtsd_f64(y); }
    static double high(Register y) { return _mm_cvtsd_f64(_mm_unpackhi_pd(y, y)); }
    static void widen(const float* in, double* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_loadu_ps(in + i);
            _mm_store_pd(out + i, _mm_cvtps_pd(x));
            _mm_store_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
        }
        for (; i < count; ++i)
            out[i] = static_cast<double>(in[i]);
    }
    static void narrow(const double* in, float* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(_mm_load_pd(in + i)),
                                                 _mm_cvtpd_ps(_mm_load_pd(in + i + 2))));
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }
    /** All bits in the lanes of the stages (at positions) that have sample n - position of count. */
    static Register active(Register positions, std::int32_t n, std::int32_t count) {
        return _mm_and_pd(_mm_cmple_pd(positions, set1(n)), _mm_cmpgt_pd(positions, set1(n - count)));
    }
    static Register select(Register mask, Register a, Register b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
};

#define WAVEFRONT_TARGET
#include "BiquadWavefront.inc"
#undef WAVEFRONT_TARGET

} // namespace wavefrontSse2

namespace wavefrontAvx {

constexpr int kPassGroups = 4;
// The units are busy with one channel's chain already; two at once would only spill the 16 registers.
constexpr int kPairGroups = 0;

struct Lanes {
    using Register = __m256d;
    static constexpr std::int32_t kWidth = 4;
    static constexpr bool kPairInDouble = false;
    static constexpr bool kRotates = false;
    [[gnu::target("avx2,fma")]] static Register set1(double x) { return _mm256_set1_pd(x); }
    [[gnu::target("avx2,fma")]] static Register load(const double* p) { return _mm256_load_pd(p); }
    [[gnu::target("avx2,fma")]] static void store(double* p, Register x) { _mm256_store_pd(p, x); }
    [[gnu::target("avx2,fma")]] static Register mul(Register a, Register b) { return _mm256_mul_pd(a, b); }
    [[gnu::target("avx2,fma")]] static Register fma(Register a, Register b, Register c) {
        return _mm256_fmadd_pd(a, b, c);
    }
    /** (y's lanes 1 to 3, carry's bottom lane). */
    [[gnu::target("avx2,fma")]] static Register shiftIn(Register carry, Register y) {
        return _mm256_shuffle_pd(y, _mm256_permute2f128_pd(y, carry, 0x21), 0b0101);
    }
    /** (carry's top lane, y's lanes 0 to 2). */
    [[gnu::target("avx2,fma")]] static Register shiftInUp(Register carry, Register y) {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(carry, y, 0x21), y, 0b0101);
    }
    [[gnu::target("avx2,fma")]] static double low(Register y) { return _mm256_cvtsd_f64(y); }
    [[gnu::target("avx2,fma")]] static double high(Register y) {
        const __m128d half = _mm256_extractf128_pd(y, 1);
        return _mm_cvtsd_f64(_mm_unpackhi_pd(half, half));
    }
    [[gnu::target("avx2,fma")]] static void widen(const float* in, double* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4)
            _mm256_store_pd(out + i, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
        for (; i < count; ++i)
            out[i] = static_cast<double>(in[i]);
    }
    [[gnu::target("avx2,fma")]] static void narrow(const double* in, float* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_load_pd(in + i)));
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }
    [[gnu::target("avx2,fma")]] static Register active(Register positions, std::int32_t n,
                                                       std::int32_t count) {
        return _mm256_and_pd(_mm256_cmp_pd(positions, set1(n), _CMP_LE_OQ),
                             _mm256_cmp_pd(positions, set1(n - count), _CMP_GT_OQ));
    }
    [[gnu::target("avx2,fma")]] static Register select(Register mask, Register a, Register b) {
        return _mm256_blendv_pd(b, a, mask);
    }
};

#define WAVEFRONT_TARGET [[gnu::target("avx2,fma")]]
#include "BiquadWavefront.inc"
#undef WAVEFRONT_TARGET

} // namespace wavefrontAvx

namespace wavefrontWide {

// Two registers hold a chain of 16 sections, whose recursions leave a processor with two 512-bit units
// waiting: a pair's second channel fills the wait.
constexpr int kPassGroups = 4;
constexpr int kPairGroups = 2;

struct Lanes {
    using Register = __m512d;
    static constexpr std::int32_t kWidth = 8;
    static constexpr bool kPairInDouble = true;
    // Thirty-two registers hold the states of three steps: a step that moves none leaves the units to the
    // arithmetic.
    static constexpr bool kRotates = true;
    [[gnu::target("avx512f,avx2,fma")]] static Register set1(double x) { return _mm512_set1_pd(x); }
    [[gnu::target("avx512f,avx2,fma")]] static Register load(const double* p) { return _mm512_load_pd(p); }
    [[gnu::target("avx512f,avx2,fma")]] static void store(double* p, Register x) { _mm512_store_pd(p, x); }
    [[gnu::target("avx512f,avx2,fma")]] static Register mul(Register a, Register b) {
        return _mm512_mul_pd(a, b);
    }
    [[gnu::target("avx512f,avx2,fma")]] static Register fma(Register a, Register b, Register c) {
        return _mm512_fmadd_pd(a, b, c);
    }
    /** (y's lanes 1 to 7, carry's bottom lane). */
    [[gnu::target("avx512f,avx2,fma")]] static Register shiftIn(Register carry, Register y) {
        return _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(kAllLanes, _mm512_castpd_si512(carry), _mm512_castpd_si512(y), 1));
    }
    /** (carry's top lane, y's lanes 0 to 6). */
    [[gnu::target("avx512f,avx2,fma")]] static Register shiftInUp(Register carry, Register y) {
        return _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(kAllLanes, _mm512_castpd_si512(y), _mm512_castpd_si512(carry), 7));
    }
    [[gnu::target("avx512f,avx2,fma")]] static double low(Register y) { return _mm512_cvtsd_f64(y); }
    [[gnu::target("avx512f,avx2,fma")]] static double high(Register y) {
        return _mm512_cvtsd_f64(wideLane(y, 7));
    }
    [[gnu::target("avx512f,avx2,fma")]] static void widen(const float* in, double* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm512_store_pd(out + i, _mm512_maskz_cvtps_pd(kAllLanes, _mm256_loadu_ps(in + i)));
        for (; i < count; ++i)
            out[i] = static_cast<double>(in[i]);
    }
    [[gnu::target("avx512f,avx2,fma")]] static void narrow(const double* in, float* out, std::int32_t count) {
        std::int32_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(out + i, _mm512_maskz_cvtpd_ps(kAllLanes, _mm512_load_pd(in + i)));
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }
    [[gnu::target("avx512f,avx2,fma")]] static __mmask8 active(Register positions, std::int32_t n,
                                                               std::int32_t count) {
        return _mm512_cmp_pd_mask(positions, set1(n), _CMP_LE_OQ) &
               _mm512_cmp_pd_mask(positions, set1(n - count), _CMP_GT_OQ);
    }
    [[gnu::target("avx512f,avx2,fma")]] static Register select(__mmask8 mask, Register a, Register b) {
        return _mm512_mask_blend_pd(mask, b, a);
    }
};

#define WAVEFRONT_TARGET [[gnu::target("avx512f,avx2,fma")]]
#include "BiquadWavefront.inc"
#undef WAVEFRONT_TARGET

} // namespace wavefrontWide

[[gnu::target("avx2,fma")]] void stereoAvx(const float* const in[2], float* const out[2], std::int32_t count,
                                           const std::int32_t* const lengths[2],
                                           const double* const records[2], const std::int32_t stride[2],
                                           double* const state[2]) {
    // Each channel on its own: the blocked recursion keeps a channel busy without the other.
    for (int c = 0; c < 2; ++c)
        directFormAvx(in[c], out[c], count, lengths[c], records[c], stride[c], state[c]);
}

[[gnu::target("avx512f,avx2,fma")]] void stereoWide(const float* const in[2], float* const out[2],
                                                    std::int32_t count, const std::int32_t* const lengths[2],
                                                    const double* const records[2],
                                                    const std::int32_t stride[2], double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        directFormWide(in[c], out[c], count, lengths[c], records[c], stride[c], state[c]);
}

void stereoSse2(const float* const in[2], float* const out[2], std::int32_t count,
                const std::int32_t* const lengths[2], const double* const records[2],
                const std::int32_t stride[2], double* const state[2]) {
    const int steps[2] = {stride[0], stride[1]};
    biquadSegmentsStereoSplit(in, out, count, lengths, records, steps, state);
}

// The framework's SSE2 segment kernels lay out their records and states as ours.
constexpr BiquadKernelSet kKernelSets[] = {
    {biquadSegments, svfSegments, biquadSegmentsStereo, svfSegmentsStereo, wavefrontSse2::wavefrontCascade,
     stereoSse2, wavefrontSse2::wavefrontCascadePair},
    {directFormAvx, stateVariableAvx, directFormPairAvx, stateVariablePairAvx, wavefrontAvx::wavefrontCascade,
     stereoAvx, wavefrontAvx::wavefrontCascadePair},
    {directFormWide, stateVariableAvx, directFormPairWide, stateVariablePairAvx,
     wavefrontWide::wavefrontCascade, stereoWide, wavefrontWide::wavefrontCascadePair},
};

const Isa kWidest = widestIsa();

/** The widest form, or the narrower one DRAVENLIT_KERNELS names; a wider or unknown name is ignored. */
Isa chosenIsa() {
    KernelForm asked = kWidest;
    const char* name = std::getenv("DRAVENLIT_KERNELS");
    if (name != nullptr && parseKernelForm(name, asked) && asked < kWidest) return asked;
    return kWidest;
}

// Decided once, before the audio thread runs.
const Isa kIsa = chosenIsa();
const BiquadKernelSet& kActive = kKernelSets[static_cast<int>(kIsa)];

} // namespace

KernelForm widestKernelForm() {
    return kWidest;
}

KernelForm activeKernelForm() {
    return kIsa;
}

bool parseKernelForm(const char* name, KernelForm& form) {
    for (const KernelForm f : {KernelForm::sse2, KernelForm::avx2, KernelForm::avx512})
        if (std::strcmp(name, kernelFormName(f)) == 0) {
            form = f;
            return true;
        }
    return false;
}

const char* kernelFormName(KernelForm form) {
    switch (form) {
    case KernelForm::sse2:
        return "sse2";
    case KernelForm::avx2:
        return "avx2";
    case KernelForm::avx512:
        return "avx512";
    }
    return "?";
}

const BiquadKernelSet& biquadKernels(KernelForm form) {
    return kKernelSets[static_cast<int>(std::min(form, kWidest))];
}

inline namespace sse {

void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state) {
    kActive.biquad(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state) {
    kActive.stateVariable(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]) {
    kActive.biquadPair(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]) {
    kActive.stateVariablePair(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]) {
    kActive.biquadStereo(in, out, count, lengths, records, stride, state);
}

void processBiquadCascade(const float* in, float* out, std::int32_t count, std::int32_t stages,
                          const double* const* records, double* const* state) {
    kActive.cascade(in, out, count, std::min(stages, kMaxCascadeStages), records, state);
}

void processBiquadCascadePair(const float* const in[2], float* const out[2], std::int32_t count,
                              std::int32_t stages, const double* const* records,
                              double* const* const state[2]) {
    kActive.cascadePair(in, out, count, std::min(stages, kMaxCascadeStages), records, state);
}

} // namespace sse

namespace scalar {

namespace {

/** Calls sample(i, record) for i = 0 .. count-1, the record advancing at each run boundary. */
template <class Sample>
void forEachRun(std::int32_t count, const std::int32_t* lengths, const double* records, std::int32_t stride,
                Sample sample) {
    std::int32_t done = 0;
    for (const double* record = records; done < count; ++lengths, record += stride) {
        const std::int32_t end = done + std::clamp(*lengths, 0, count - done);
        for (; done < end; ++done)
            sample(done, record);
    }
}

void directForm(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                const double* records, std::int32_t stride, double* state) {
    forEachRun(count, lengths, records, stride, [&](std::int32_t i, const double* c) {
        const double x = in[i];
        const double y = c[0] * x + c[1] * state[0] + c[2] * state[1] - c[3] * state[2] - c[4] * state[3];
        state[1] = state[0];
        state[0] = x;
        state[3] = state[2];
        state[2] = y;
        out[i] = static_cast<float>(y);
    });
}

void stateVariable(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                   const double* records, std::int32_t stride, double* state) {
    forEachRun(count, lengths, records, stride, [&](std::int32_t i, const double* c) {
        const double g = c[0];
        const double gk = c[1];
        const double x = in[i];
        const double hp = (x - gk * state[2] - state[3]) / (1.0 + g * gk);
        const double bp = g * hp + state[2];
        const double lp = g * bp + state[3];
        out[i] = static_cast<float>(c[2] * lp + c[3] * bp + c[4] * hp);
        state[2] = bp + g * hp;
        state[3] = lp + g * bp;
        state[1] = state[0];
        state[0] = x;
    });
}

} // namespace

void processBiquadSegments(const float* in, float* out, std::int32_t count, const std::int32_t* lengths,
                           const double* records, std::int32_t stride, double* state) {
    directForm(in, out, count, lengths, records, stride, state);
}

void processStateVariableSegments(const float* in, float* out, std::int32_t count,
                                  const std::int32_t* lengths, const double* records, std::int32_t stride,
                                  double* state) {
    stateVariable(in, out, count, lengths, records, stride, state);
}

void processBiquadSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                               const std::int32_t* lengths, const double* records, std::int32_t stride,
                               double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        directForm(in[c], out[c], count, lengths, records, stride, state[c]);
}

void processStateVariableSegmentsPair(const float* const in[2], float* const out[2], std::int32_t count,
                                      const std::int32_t* lengths, const double* records, std::int32_t stride,
                                      double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        stateVariable(in[c], out[c], count, lengths, records, stride, state[c]);
}

void processBiquadSegmentsStereo(const float* const in[2], float* const out[2], std::int32_t count,
                                 const std::int32_t* const lengths[2], const double* const records[2],
                                 const std::int32_t stride[2], double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        directForm(in[c], out[c], count, lengths[c], records[c], stride[c], state[c]);
}

void processBiquadCascade(const float* in, float* out, std::int32_t count, std::int32_t stages,
                          const double* const* records, double* const* state) {
    const std::int32_t length = count;
    for (std::int32_t s = 0; s < stages; ++s)
        directForm(s == 0 ? in : out, out, count, &length, records[s], 5, state[s]);
}

void processBiquadCascadePair(const float* const in[2], float* const out[2], std::int32_t count,
                              std::int32_t stages, const double* const* records,
                              double* const* const state[2]) {
    for (int c = 0; c < 2; ++c)
        processBiquadCascade(in[c], out[c], count, stages, records, state[c]);
}

} // namespace scalar

} // namespace wave
