// The kernels with SSE2 intrinsics: four floats (or two doubles) a step.
#include "dravenlit/wave/VectorKernels.h"

#include "dravenlit/core/StartupData.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace wave::sse {
namespace {

constexpr double kNinetyPercentTime = -2.3025851;
constexpr double kFollowerExponentLimit = 88.0;
// In samples: 2.3025851 / 0.0261658 is about 87.9998, so a time held at this floor gives an
// exponent just inside the limit of 88.
constexpr double kShortestFollowerTime = 0.0261658;

// Lowest set bit of a four-lane compare mask, 4 for none.
constexpr int kLowestLane[16] = {4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

// SSE2 has no blend, so the result is merged from bits: a mask lane must be all ones or all zeros,
// as the compare instructions deliver it. Both sides are computed beforehand, and what the
// unchosen one holds, even infinity or NaN, is dropped.
inline __m128 select(__m128 mask, __m128 ifTrue, __m128 ifFalse) {
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

inline __m128d select(__m128d mask, __m128d ifTrue, __m128d ifFalse) {
    return _mm_or_pd(_mm_and_pd(mask, ifTrue), _mm_andnot_pd(mask, ifFalse));
}

inline __m128 absolute(__m128 x) {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// Lanes (a0, b3, b2, b1): four consecutive values walked backwards, the first from a, the rest from b.
inline __m128 reversedAfter(__m128 a, __m128 b) {
    // With a loaded from index 8 and b from index 4, the result is values 8, 7, 6, 5: the mirrored
    // order of the FFT bins, had from two aligned loads and no unaligned one.
    const __m128 joined = _mm_move_ss(b, a);
    return _mm_shuffle_ps(joined, joined, _MM_SHUFFLE(1, 2, 3, 0));
}

inline __m128 smallestNormal() {
    return _mm_castsi128_ps(_mm_set1_epi32(0x00800000));
}

inline __m128 largestFinite() {
    return _mm_castsi128_ps(_mm_set1_epi32(0x7F7FFFFF));
}

// The polynomial for x in [smallest normal, largest finite] only; logApprox4 and decibels4 bring x there.
__m128 log4(__m128 x) {
    // x is positive, so the shift leaves the biased exponent alone with no sign bit. For 8 it is
    // 130: the mantissa becomes 0.5, and 130 - 127 + 1 = 4 gives 0.5 * 2^4, the same split as
    // frexp in the scalar code.
    __m128i exponent = _mm_srli_epi32(_mm_castps_si128(x), 23);
    // Mantissa in [0.5, 1).
    x = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(~0x7F800000)));
    x = _mm_or_ps(x, _mm_set1_ps(0.5f));
    exponent = _mm_sub_epi32(exponent, _mm_set1_epi32(0x7F));
    __m128 e = _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(1.0f));
    // Reduce the mantissa to [sqrt(1/2), sqrt(2)) - 1.
    const __m128 small = _mm_cmplt_ps(x, _mm_set1_ps(0.707106781186547524f));
    // Lanes below sqrt(1/2) get their mantissa added a second time after the 1 is taken off, which
    // gives 2m - 1 without a branch. The order (m - 1) + m, and that of the sums below, must match
    // logPolynomial step for step; otherwise a level near a threshold could fall on different
    // sides in the two versions.
    const __m128 extra = _mm_and_ps(x, small);
    x = _mm_sub_ps(x, _mm_set1_ps(1.0f));
    e = _mm_sub_ps(e, _mm_and_ps(_mm_set1_ps(1.0f), small));
    x = _mm_add_ps(x, extra);
    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = _mm_set1_ps(7.0376836292e-2f);
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.1514610310e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.1676998740e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.2420140846e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.4249322787e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-1.6668057665e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(2.0000714765e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(-2.4999993993e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(3.3333331174e-1f));
    y = _mm_mul_ps(_mm_mul_ps(y, x), z);
    y = _mm_add_ps(y, _mm_mul_ps(e, _mm_set1_ps(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    x = _mm_add_ps(x, y);
    return _mm_add_ps(x, _mm_mul_ps(e, _mm_set1_ps(0.693359375f)));
}

__m128 exp4(__m128 x) {
    // The limit is the second operand of minps, so a NaN turns into kExponentLimit here and comes
    // out as an ordinary number. expApprox4 puts the NaN back itself.
    x = _mm_min_ps(x, _mm_set1_ps(kExponentLimit));
    x = _mm_max_ps(x, _mm_set1_ps(-kExponentLimit));
    // Rounds x / ln 2 to the nearest integer n, which leaves the polynomial a remainder of at most
    // about 0.347 either way. For x = 1, n is 1, the remainder 0.3069, and the result 1.3591 * 2 =
    // 2.718.
    __m128 n = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
    // floor without SSE4.1: truncate, then step down where truncation went up.
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(n));
    n = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, n), _mm_set1_ps(1.0f)));
    // ln 2 is subtracted in two parts: 0.693359375 has few enough bits for its product with n to
    // be exact, and the small second part corrects the rest.
    x = _mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(-2.12194440e-4f)));
    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, z), x), _mm_set1_ps(1.0f));
    // Builds 2^n by placing n + 127 in the exponent field. The clamp at the top is what bounds n;
    // too wide a limit would push the sum out of the field's eight bits.
    const __m128i power = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(0x7F)), 23);
    return _mm_mul_ps(y, _mm_castsi128_ps(power));
}

inline __m128 decibels4(__m128 x) {
    // maxps answers its second operand for NaN: NaN reads as silence. Infinity reads as the largest float.
    const __m128 level = _mm_min_ps(_mm_max_ps(absolute(x), _mm_set1_ps(kMinimumLevel)), largestFinite());
    // Clamp, product and floor follow the scalar decibels step for step, so that a level comes out
    // alike in both.
    return _mm_max_ps(_mm_mul_ps(log4(level), _mm_set1_ps(kDecibelsPerNeper)), _mm_set1_ps(kFloorDecibels));
}

inline __m128 ratioFactor4(__m128 ratio) {
    const __m128 one = _mm_set1_ps(1.0f);
    // The quotient is computed in all lanes and dropped where the ratio counts as infinite. Ratio
    // 2 gives 0.5: half of the excess is removed.
    return select(_mm_cmpge_ps(ratio, _mm_set1_ps(kInfiniteRatio)), one,
                  _mm_sub_ps(one, _mm_div_ps(one, ratio)));
}

__m128 compressorCurve4(__m128 level, __m128 threshold, __m128 knee, __m128 ratio, __m128 range) {
    const __m128 e = _mm_sub_ps(level, threshold);
    const __m128 halfKnee = _mm_mul_ps(knee, _mm_set1_ps(0.5f));
    // A knee no wider than kNoChange counts as hard, and the straight line e is taken. With a knee
    // of 12, e = 3 lies inside: 9 * 9 / 24 = 3.375 dB before the ratio factor, against 3 on the
    // straight line.
    const __m128 inKnee =
        _mm_and_ps(_mm_cmpgt_ps(knee, _mm_set1_ps(kNoChange)), _mm_cmple_ps(absolute(e), halfKnee));
    const __m128 q = _mm_add_ps(e, halfKnee);
    const __m128 soft =
        _mm_div_ps(_mm_mul_ps(q, q), _mm_add_ps(knee, knee)); // masked off where the knee is 0
    __m128 r = select(inKnee, soft, e);
    // maxps answers its second operand for NaN (a NaN level, or an infinite one at ratio 1): no reduction.
    r = _mm_max_ps(_mm_mul_ps(r, ratioFactor4(ratio)), _mm_setzero_ps());
    return _mm_min_ps(r, range);
}

inline __m128 gainFromDecibels4(__m128 decibels) {
    // The product is taken in float here and in double in the scalar loops, so gains, unlike
    // levels, may differ slightly from the reference.
    return exp4(_mm_mul_ps(decibels, _mm_set1_ps(kNepersPerDecibel)));
}

// One group of the expander: the gate runs sample by sample over `lanes` valid lanes; the curve in all four.
__m128 expanderGroup(__m128 level, const float* threshold, const float* hysteresis, const float* knee,
                     const float* ratio, const float* range, int lanes, bool& expanding) {
    const __m128 w = _mm_loadu_ps(knee);
    // d is how far the level lies below the threshold. The masks below hold one bit per lane:
    // opens where d exceeds the hysteresis, closes where the level is above the threshold. A NaN
    // level sets neither and leaves the gate as it was.
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(threshold), level);
    const int opens = _mm_movemask_ps(_mm_cmpgt_ps(d, _mm_loadu_ps(hysteresis)));
    const int closes = _mm_movemask_ps(_mm_cmplt_ps(d, _mm_setzero_ps()));
    alignas(16) std::int32_t on[4] = {0, 0, 0, 0};
    // The state in one lane depends on the lane before, so this part runs serially. Starting from
    // passing, opens = 0010 and closes = 1000 (lane 3 on the left) give on = {0, -1, -1, 0}. Lanes
    // past the count stay 0 and do not move the gate.
    for (int lane = 0; lane < lanes; ++lane) {
        if (opens & (1 << lane))
            expanding = true;
        else if (closes & (1 << lane))
            expanding = false;
        on[lane] = expanding ? -1 : 0;
    }
    const __m128 halfKnee = _mm_mul_ps(w, _mm_set1_ps(0.5f));
    // A zero knee divides to infinity, and the mask turns that into 0, as the scalar test does.
    // The knee formula then gives 0 at d = 0 and not NaN.
    const __m128 inverse = _mm_and_ps(_mm_cmpgt_ps(w, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), w));
    const __m128 inKnee = _mm_and_ps(_mm_cmpge_ps(d, _mm_setzero_ps()), _mm_cmple_ps(d, w));
    const __m128 q = _mm_mul_ps(d, inverse);
    __m128 e = select(inKnee, _mm_mul_ps(_mm_mul_ps(q, q), halfKnee), _mm_sub_ps(d, halfKnee));
    e = _mm_mul_ps(e, _mm_sub_ps(_mm_loadu_ps(ratio), _mm_set1_ps(1.0f)));
    // maxps answers its second operand for NaN (a NaN level, or an infinite one at ratio 1): no expansion.
    e = _mm_min_ps(_mm_max_ps(e, _mm_setzero_ps()), _mm_loadu_ps(range));
    // on is read as a float mask: all ones keep the curve's value, zero gives 0 dB. The curve was
    // computed in all four lanes whatever the gate said.
    return _mm_and_ps(e, _mm_load_ps(reinterpret_cast<const float*>(on)));
}

__m128 followerCoefficients(__m128 times, __m128 rate) {
    // A time of 0 divides to minus infinity and a negative one makes the exponent positive. The
    // select below replaces both with 1, a jump straight to the input.
    const __m128 w = _mm_div_ps(_mm_set1_ps(static_cast<float>(kNinetyPercentTime)), _mm_mul_ps(times, rate));
    const __m128 one = _mm_set1_ps(1.0f);
    return select(_mm_cmple_ps(times, _mm_setzero_ps()), one, _mm_sub_ps(one, exp4(w)));
}

// e^w through the 2048-entry table of 2^(j/2048) built at load and a short polynomial for the remainder,
// w clamped to [-88, 88]: about 1e-12 relative.
inline double tableExponential(double w, const std::uint64_t* table) {
    constexpr double kEntriesPerLn2 = 2048.0 / 0.69314718055994530942;
    w = std::clamp(w, -kFollowerExponentLimit, kFollowerExponentLimit);
    const double scaled = w * kEntriesPerLn2;
    // floor by truncation (|scaled| < 2^18), stepping down where truncation went up
    auto n = static_cast<std::int64_t>(scaled);
    // For w = -1, scaled is -2954.64, truncated to -2954 and stepped down to -2955, so that t is
    // not negative. n >> 11 is then -2 and n & 2047 is 1141: e^-1 = 2^-2 * 2^(1141/2048) * e^t.
    n -= static_cast<double>(n) > scaled ? 1 : 0;
    const double t = (scaled - static_cast<double>(n)) / kEntriesPerLn2; // below 3.4e-4
    const std::uint64_t exponent = static_cast<std::uint64_t>((n >> 11) + 1023) << 52;
    // The OR joins exponent and fraction, so the table entries must hold the fraction bits of
    // 2^(j/2048) with an empty exponent field. With w held to [-88, 88], n >> 11 stays within -127
    // to 126, so the biased exponent does not leave its field.
    const double power = std::bit_cast<double>(exponent | table[n & 2047]);
    // The Taylor series up to the third power. With t below 3.4e-4 the first term left out, t^4 /
    // 24, is under 1e-15.
    return power * (1.0 + t * (1.0 + t * (0.5 + t * (1.0 / 6.0))));
}

inline __m128d pairOf(const float* const arrays[2], int i) {
    // _mm_set_pd takes the high lane first, so channel 0 sits in the low lane and channel 1 in the
    // high one. The state and coefficient pairs follow the same layout.
    return _mm_set_pd(arrays[1][i], arrays[0][i]);
}

inline __m128d tableExponential2(__m128d w, const std::uint64_t* table) {
    // Looked up lane by lane, since SSE2 has no gathered load.
    return _mm_set_pd(tableExponential(_mm_cvtsd_f64(_mm_unpackhi_pd(w, w)), table),
                      tableExponential(_mm_cvtsd_f64(w), table));
}

void stereoFollower(const float* const in[2], float* const out[2], const StereoFollowerTimes& times,
                    float rate, double* state, int count, bool isShaped) {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d attackShape = _mm_set1_pd(times.attackShape),
                  releaseShape = _mm_set1_pd(times.releaseShape);
    const __m128d rates = _mm_set1_pd(rate);
    const std::uint64_t* table = exponentialTable().data();
    __m128d y = _mm_loadu_pd(state);
    for (int i = 0; i < count; ++i) {
        const __m128d delta = _mm_sub_pd(_mm_set_pd(in[1][i], in[0][i]), y);
        // Both channels advance in one register but keep their own direction: rising is a mask per
        // lane, so one channel can attack while the other releases. A delta of 0 counts as
        // release, which changes nothing since the step is a multiple of delta.
        const __m128d rising = _mm_cmpgt_pd(delta, zero);
        const __m128d size = _mm_and_pd(delta, absMask);
        const __m128d u = select(rising, pairOf(times.attack, i), pairOf(times.release, i));
        const __m128d v = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.1), size), u);
        // The same blend as in the scalar loop: u = 30, a distance of 2 and shape 0.25 give v = 6
        // and tau = 0.25 * 24 + 6 = 12.
        __m128d tau = _mm_add_pd(_mm_mul_pd(select(rising, attackShape, releaseShape), _mm_sub_pd(u, v)), v);
        if (isShaped) {
            // The jump arrays are read in the shaped variant alone, so the plain one needs no
            // values there. exp(-size) lets the jump fade as the distance grows.
            const __m128d jump = select(rising, pairOf(times.attackJump, i), pairOf(times.releaseJump, i));
            tau = _mm_add_pd(tau, _mm_mul_pd(jump, tableExponential2(_mm_sub_pd(zero, size), table)));
        }
        // The floor keeps w at -88 or above, so the table's clamp alone bounds it.
        const __m128d w = _mm_div_pd(_mm_set1_pd(kNinetyPercentTime),
                                     _mm_max_pd(_mm_mul_pd(tau, rates), _mm_set1_pd(kShortestFollowerTime)));
        // y stays in double from sample to sample and into the stored state; the outputs are
        // rounded copies.
        y = _mm_add_pd(y, _mm_mul_pd(_mm_sub_pd(one, tableExponential2(w, table)), delta));
        out[0][i] = static_cast<float>(_mm_cvtsd_f64(y));
        out[1][i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
    }
    _mm_storeu_pd(state, y);
}

// Walks segment lists, calling run(first, length, coefficientSet) per segment.
template <class Run>
void forEachSegment(int count, const std::int32_t* lengths, const double* coefficients, int step, Run run) {
    int done = 0;
    for (const double* set = coefficients; done < count; ++lengths, set += step) {
        const int length = std::clamp(static_cast<int>(*lengths), 0, count - done);
        // run gets a whole segment, not a sample, so the callers prepare their coefficients once
        // per segment. A length of 0 is passed on too, and the loops behind it then do nothing.
        // The lengths must add up to at least count.
        run(done, length, set);
        done += length;
    }
}

// Biquad recursion over one run, the two channels in the two lanes: c holds the five coefficient pairs, s the
// state pairs (x1, x2, y1, y2).
inline void biquadRun2(const float* const in[2], float* const out[2], int first, int length, const __m128d* c,
                       __m128d* s) {
    __m128d x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (int i = first; i < first + length; ++i) {
        const __m128d x = _mm_set_pd(in[1][i], in[0][i]);
        const __m128d forward =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], x), _mm_mul_pd(c[1], x1)), _mm_mul_pd(c[2], x2));
        // The feedback terms are summed first and then subtracted, while the scalar loop subtracts
        // them one by one, so the last bits can differ. Both inputs are read before either output
        // is written, which lets a channel be filtered in place.
        const __m128d y = _mm_sub_pd(forward, _mm_add_pd(_mm_mul_pd(c[3], y1), _mm_mul_pd(c[4], y2)));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[0][i] = static_cast<float>(_mm_cvtsd_f64(y));
        out[1][i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}

inline void svfRun2(const float* const in[2], float* const out[2], int first, int length, const __m128d* c,
                    __m128d* s) {
    const __m128d g = c[0], k = c[1];
    // g and k are fixed within a run, so one division serves all its samples; the scalar loop
    // divides at each sample.
    const __m128d inverse = _mm_div_pd(_mm_set1_pd(1.0), _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(k, g)));
    __m128d x1 = s[0], x2 = s[1], s1 = s[2], s2 = s[3];
    for (int i = first; i < first + length; ++i) {
        const __m128d x = _mm_set_pd(in[1][i], in[0][i]);
        const __m128d h = _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, s1)), s2), inverse);
        const __m128d gh = _mm_mul_pd(g, h);
        const __m128d b = _mm_add_pd(gh, s1);
        const __m128d gb = _mm_mul_pd(g, b);
        const __m128d l = _mm_add_pd(gb, s2);
        const __m128d y =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[4], h), _mm_mul_pd(c[3], b)), _mm_mul_pd(c[2], l));
        s1 = _mm_add_pd(b, gh);
        s2 = _mm_add_pd(l, gb);
        // x1 and x2 do not enter the output. They keep state slots 0 and 1 at the last two inputs,
        // the same place and meaning as in the biquad state.
        x2 = x1;
        x1 = x;
        out[0][i] = static_cast<float>(_mm_cvtsd_f64(y));
        out[1][i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = s1;
    s[3] = s2;
}

// The states lie in memory channel by channel, four doubles each, and are interleaved for the run.
// storeStatePairs must put them back afterwards, or the next call would continue from old values.
inline void loadStatePairs(double* const state[2], __m128d* s) {
    for (int j = 0; j < 4; ++j)
        s[j] = _mm_set_pd(state[1][j], state[0][j]);
}

inline void storeStatePairs(const __m128d* s, double* const state[2]) {
    for (int j = 0; j < 4; ++j) {
        _mm_storel_pd(state[0] + j, s[j]);
        _mm_storeh_pd(state[1] + j, s[j]);
    }
}

// Passing one set for both sides gives the two channels the same filter; the split variant passes
// two different sets.
inline void coefficientPairs(const double* left, const double* right, __m128d* c) {
    for (int j = 0; j < 5; ++j)
        c[j] = _mm_set_pd(right[j], left[j]);
}

// A mono filter is one serial recursion: scalar doubles, the coefficient set held in registers per segment.
void biquadMono(const float* in, float* out, int count, const std::int32_t* lengths,
                const double* coefficients, int step, double* state) {
    double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
    // The state variables are captured by reference and live across segments, so a new coefficient
    // set continues from the samples before it.
    forEachSegment(count, lengths, coefficients, step, [&](int first, int length, const double* set) {
        const double b0 = set[0], b1 = set[1], b2 = set[2], a1 = set[3], a2 = set[4];
        for (int i = first; i < first + length; ++i) {
            const double x = in[i];
            const double y = b0 * x + b1 * x1 + b2 * x2 - (a1 * y1 + a2 * y2);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[i] = static_cast<float>(y);
        }
    });
    state[0] = x1;
    state[1] = x2;
    state[2] = y1;
    state[3] = y2;
}

void svfMono(const float* in, float* out, int count, const std::int32_t* lengths, const double* coefficients,
             int step, double* state) {
    double x1 = state[0], x2 = state[1], s1 = state[2], s2 = state[3];
    forEachSegment(count, lengths, coefficients, step, [&](int first, int length, const double* set) {
        const double g = set[0], k = set[1], low = set[2], band = set[3], high = set[4];
        // Depends on the set alone, so it is worked out once per segment and stays outside the
        // serial recursion, where a division per sample would be slow.
        const double inverse = 1.0 / (1.0 + k * g);
        for (int i = first; i < first + length; ++i) {
            const double x = in[i];
            const double h = (x - k * s1 - s2) * inverse;
            const double b = g * h + s1;
            const double l = g * b + s2;
            out[i] = static_cast<float>(high * h + band * b + low * l);
            s1 = b + g * h;
            s2 = l + g * b;
            x2 = x1;
            x1 = x;
        }
    });
    state[0] = x1;
    state[1] = x2;
    state[2] = s1;
    state[3] = s2;
}

inline float horizontalSum(__m128 v) {
    // For (1, 2, 3, 4) the high half is added to the low one, giving 4 and 6, and these then give
    // 10.
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Aligned loads and stores fault on an address that is no multiple of 16 bytes; firConvolve4 asks
// this before it uses them.
inline bool isAligned(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

// sin and cos of one twiddle record: four k.
struct Twiddles {
    // The order sin, cos matches a table record, whose first four floats are the sines. The brace
    // initialisers that load records rely on it.
    __m128 sin, cos;
};

// Direct (k) and mirrored (2h - k) outputs of one forward group before they are placed.
struct ForwardGroup {
    __m128 directRe, directIm, mirrorRe, mirrorIm;
};

inline ForwardGroup forwardGroup(const float* x, const float* y, int h, int k0, Twiddles w) {
    const __m128 xr = _mm_load_ps(x + k0), xi = _mm_load_ps(x + h + k0);
    const __m128 yr = _mm_load_ps(y + k0), yi = _mm_load_ps(y + h + k0);
    // t = wY with w = cos + i sin. The direct bins are X + t and the mirrored ones the conjugate
    // of X - t, which is why the last result is ti - xi and not xi - ti.
    const __m128 tr = _mm_sub_ps(_mm_mul_ps(w.cos, yr), _mm_mul_ps(w.sin, yi));
    const __m128 ti = _mm_add_ps(_mm_mul_ps(w.cos, yi), _mm_mul_ps(w.sin, yr));
    return {_mm_add_ps(xr, tr), _mm_add_ps(xi, ti), _mm_sub_ps(xr, tr), _mm_sub_ps(ti, xi)};
}

} // namespace

void addBlocks(const float* a, const float* b, float* out, int count) {
    // Runs in whole groups: count 6 reads and writes 8 floats, so the buffers need room up to the
    // next multiple of four. The same holds for the other kernels here that step by four and store
    // a full group. out may be one of the inputs, since a group is loaded before it is stored.
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(b + i), _mm_loadu_ps(a + i)));
}

void multiplyAddScalar(const float* a, float s, const float* b, float* out, int count) {
    const __m128 scale = _mm_set1_ps(s);
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + i), scale), _mm_loadu_ps(b + i)));
}

void multiplyBlocks(const float* a, const float* b, float* out, int count) {
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(b + i), _mm_loadu_ps(a + i)));
}

void scaleBlock(const float* a, float s, float* out, int count) {
    const __m128 scale = _mm_set1_ps(s);
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(a + i), scale));
}

void logApprox4(float* values) {
    const __m128 x = _mm_loadu_ps(values);
    // Not-greater is true for NaN as well as for values up to 0. Its all-ones lanes, ORed over the
    // result, form a NaN, so what log4 made of the clamped value there does not matter.
    const __m128 invalid = _mm_cmpngt_ps(x, _mm_setzero_ps()); // <= 0 or NaN
    const __m128 inRange = _mm_min_ps(_mm_max_ps(x, smallestNormal()), largestFinite());
    _mm_storeu_ps(values, _mm_or_ps(log4(inRange), invalid)); // all ones: NaN
}

void expApprox4(float* values) {
    // The gain kernels call exp4 on finite values only; here a NaN passes through as NaN.
    const __m128 x = _mm_loadu_ps(values);
    _mm_storeu_ps(values, _mm_or_ps(exp4(x), _mm_cmpunord_ps(x, x)));
}

void levelToDecibels(const float* in, float* out, int count) {
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, decibels4(_mm_loadu_ps(in + i)));
}

float envelopeFollower(const float* in, const float* attackTimes, const float* releaseTimes, float* out,
                       float rate, double* state, int count) {
    const __m128 rates = _mm_set1_ps(rate);
    // NaN never equals a time, so the first group computes its coefficients.
    __m128 lastAttack = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()), lastRelease = lastAttack;
    alignas(16) float attack[4], release[4];
    double y = *state;
    for (int i = 0; i < count; i += 4) {
        const __m128 attackGroup = _mm_loadu_ps(attackTimes + i),
                     releaseGroup = _mm_loadu_ps(releaseTimes + i);
        // The exponentials are the costly part, so the coefficients are reused while all eight
        // times equal those of the previous group, lane for lane. Times that stay constant cost
        // one computation for the whole call.
        if (_mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(attackGroup, lastAttack),
                                      _mm_cmpneq_ps(releaseGroup, lastRelease)))) {
            _mm_store_ps(attack, followerCoefficients(attackGroup, rates));
            _mm_store_ps(release, followerCoefficients(releaseGroup, rates));
            lastAttack = attackGroup;
            lastRelease = releaseGroup;
        }
        // The recursion feeds one sample into the next, so the lanes run one after another. The
        // limit keeps padding samples out of y and out of the stored state, though the time arrays
        // are still read in whole groups.
        const int lanes = std::min(4, count - i);
        for (int lane = 0; lane < lanes; ++lane) {
            const double delta = static_cast<double>(in[i + lane]) - y;
            y += static_cast<double>(delta > 0.0 ? attack[lane] : release[lane]) * delta;
            out[i + lane] = static_cast<float>(y);
        }
    }
    *state = y;
    return static_cast<float>(y);
}

void stereoEnvelopeFollower(const float* const in[2], float* const out[2], const StereoFollowerTimes& times,
                            float rate, double* state, int count) {
    stereoFollower(in, out, times, rate, state, count, false);
}

void stereoEnvelopeFollowerShaped(const float* const in[2], float* const out[2],
                                  const StereoFollowerTimes& times, float rate, double* state, int count) {
    stereoFollower(in, out, times, rate, state, count, true);
}

void compressorCurveDecibels(const float* level, const float* threshold, const float* knee,
                             const float* ratio, const float* range, float* out, int count) {
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, compressorCurve4(_mm_loadu_ps(level + i), _mm_loadu_ps(threshold + i),
                                                _mm_loadu_ps(knee + i), _mm_loadu_ps(ratio + i),
                                                _mm_loadu_ps(range + i)));
}

void compressorGain(const float* in, const float* threshold, const float* knee, const float* ratio,
                    const float* range, float* out, int count) {
    for (int i = 0; i < count; i += 4) {
        const __m128 r =
            compressorCurve4(decibels4(_mm_loadu_ps(in + i)), _mm_loadu_ps(threshold + i),
                             _mm_loadu_ps(knee + i), _mm_loadu_ps(ratio + i), _mm_loadu_ps(range + i));
        // What is stored is 1 - gain: 0 dB of reduction gives 0, and 40 dB gives 1 - 0.01 = 0.99.
        _mm_storeu_ps(out + i,
                      _mm_sub_ps(_mm_set1_ps(1.0f), gainFromDecibels4(_mm_sub_ps(_mm_setzero_ps(), r))));
    }
}

void compressorGainHardKnee(const float* in, const float* threshold, const float* ratio, float* out,
                            int count) {
    for (int i = 0; i < count; i += 4) {
        // Without a knee the excess is held at 0 or above first and then scaled: 12 dB over at
        // ratio 4 is 9 dB of reduction, stored as about 0.645.
        const __m128 over = _mm_max_ps(
            _mm_sub_ps(decibels4(_mm_loadu_ps(in + i)), _mm_loadu_ps(threshold + i)), _mm_setzero_ps());
        const __m128 r = _mm_mul_ps(ratioFactor4(_mm_loadu_ps(ratio + i)), over);
        _mm_storeu_ps(out + i,
                      _mm_sub_ps(_mm_set1_ps(1.0f), gainFromDecibels4(_mm_sub_ps(_mm_setzero_ps(), r))));
    }
}

void ceilingReduction(const float* in, const float* ceiling, float* out, int count) {
    for (int i = 0; i < count; i += 4) {
        const __m128 g = gainFromDecibels4(_mm_loadu_ps(ceiling + i));
        // maxps answers its second operand for NaN: a NaN sample reads as silence.
        const __m128 peak = _mm_max_ps(absolute(_mm_loadu_ps(in + i)), g);
        // peak is at least g, so the quotient does not exceed 1 and the result does not fall below
        // 0. A ceiling of 0 dB and a sample of 4 give 0.75.
        _mm_storeu_ps(out + i, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(g, peak)));
    }
}

void expanderCurveDecibels(const float* level, const float* threshold, const float* hysteresis,
                           const float* knee, const float* ratio, const float* range, float* out, int count,
                           int& passingFlag) {
    // Without this return an empty call would still rewrite the flag and turn any nonzero value
    // into 1.
    if (count <= 0) return;
    bool expanding = passingFlag == 0;
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps(out + i, expanderGroup(_mm_loadu_ps(level + i), threshold + i, hysteresis + i, knee + i,
                                             ratio + i, range + i, std::min(4, count - i), expanding));
    passingFlag = expanding ? 0 : 1;
}

void expanderGain(const float* in, const float* threshold, const float* hysteresis, const float* knee,
                  const float* ratio, const float* range, float* out, int count, int& passingFlag) {
    if (count <= 0) return;
    bool expanding = passingFlag == 0;
    for (int i = 0; i < count; i += 4) {
        const __m128 e = expanderGroup(decibels4(_mm_loadu_ps(in + i)), threshold + i, hysteresis + i,
                                       knee + i, ratio + i, range + i, std::min(4, count - i), expanding);
        // Here the gain itself is stored, 1 where the gate passes. Padding lanes get 1 as well,
        // because expanderGroup returns 0 dB for them.
        _mm_storeu_ps(out + i, gainFromDecibels4(_mm_sub_ps(_mm_setzero_ps(), e)));
    }
    passingFlag = expanding ? 0 : 1;
}

void biquadSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                    const double* coefficients, int step, double* state) {
    biquadMono(in, out, count, segmentLengths, coefficients, step, state);
}

void svfSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                 const double* coefficients, int step, double* state) {
    svfMono(in, out, count, segmentLengths, coefficients, step, state);
}

void biquadSegmentsStereo(const float* const in[2], float* const out[2], int count,
                          const std::int32_t* segmentLengths, const double* coefficients, int step,
                          double* const state[2]) {
    __m128d s[4];
    loadStatePairs(state, s);
    forEachSegment(count, segmentLengths, coefficients, step, [&](int first, int length, const double* set) {
        __m128d c[5];
        // One set fills both lanes. s lives outside the lambda, so the recursion runs on across a
        // change of coefficients.
        coefficientPairs(set, set, c);
        biquadRun2(in, out, first, length, c, s);
    });
    storeStatePairs(s, state);
}

void biquadSegmentsStereoSplit(const float* const in[2], float* const out[2], int count,
                               const std::int32_t* const segmentLengths[2],
                               const double* const coefficients[2], const int step[2],
                               double* const state[2]) {
    __m128d s[4];
    loadStatePairs(state, s);
    const std::int32_t* lengths[2] = {segmentLengths[0], segmentLengths[1]};
    const double* sets[2] = {coefficients[0], coefficients[1]};
    int left[2] = {0, 0}; // samples left in each channel's current segment
    bool started[2] = {false, false};
    // Runs end wherever either list has a boundary.
    for (int done = 0; done < count;) {
        for (int c = 0; c < 2; ++c) {
            // A loop, not a single test, so that segments of length 0 are passed over together
            // with their sets. started holds back the first advance of the set pointer, since the
            // first segment belongs to the first set.
            while (left[c] == 0) {
                if (started[c]) sets[c] += step[c];
                started[c] = true;
                // Cut to what is left of the call, so no run goes past count. Both lists must
                // cover count samples by themselves, or the walk would read beyond their ends.
                left[c] = std::clamp(static_cast<int>(*lengths[c]++), 0, count - done);
            }
        }
        // With count 10, lengths 4, 6 for channel 0 and 7, 3 for channel 1, the runs are 4, 3 and
        // 3. After a run at least one channel has nothing left and fetches its next segment.
        const int length = std::min(left[0], left[1]);
        __m128d c[5];
        coefficientPairs(sets[0], sets[1], c);
        biquadRun2(in, out, done, length, c, s);
        done += length;
        left[0] -= length;
        left[1] -= length;
    }
    storeStatePairs(s, state);
}

void svfSegmentsStereo(const float* const in[2], float* const out[2], int count,
                       const std::int32_t* segmentLengths, const double* coefficients, int step,
                       double* const state[2]) {
    __m128d s[4];
    loadStatePairs(state, s);
    forEachSegment(count, segmentLengths, coefficients, step, [&](int first, int length, const double* set) {
        __m128d c[5];
        coefficientPairs(set, set, c);
        svfRun2(in, out, first, length, c, s);
    });
    storeStatePairs(s, state);
}

void firConvolve(const float* history, float* out, int count, const float* kernel, int length) {
    for (int i = 0; i < count; ++i) {
        const float* h = history + i;
        __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
        int j = 0;
        // Eight taps a step: kernel forwards, history backwards.
        for (; j + 8 <= length; j += 8) {
            // h0 holds h[-j-3] to h[-j] in memory order; the shuffle reverses it to stand against
            // kernel[j] to kernel[j+3]. No load goes below h[-(length - 1)], so the history needed
            // is the same as for the scalar loop.
            const __m128 h0 = _mm_loadu_ps(h - j - 3), h1 = _mm_loadu_ps(h - j - 7);
            sum0 = _mm_add_ps(
                sum0, _mm_mul_ps(_mm_loadu_ps(kernel + j), _mm_shuffle_ps(h0, h0, _MM_SHUFFLE(0, 1, 2, 3))));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(kernel + j + 4),
                                               _mm_shuffle_ps(h1, h1, _MM_SHUFFLE(0, 1, 2, 3))));
        }
        float sum = horizontalSum(_mm_add_ps(sum0, sum1));
        for (; j < length; ++j)
            sum += kernel[j] * h[-j];
        out[i] = sum;
    }
}

void firConvolve4(const float* history, float* out, int count, const float* kernel, int length) {
    // A buffer off a 16-byte boundary sends the work to firConvolve, which loads and stores
    // without any demand on alignment.
    if (!isAligned(history) || !isAligned(out)) {
        firConvolve(history, out, count, kernel, length);
        return;
    }
    for (int i = 0; i < count; i += 4) {
        const float* h = history + i;
        __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
        int j = 0;
        // Taps four at a time; the first of each four reads an aligned group.
        for (; j + 4 <= length; j += 4) {
            // Four outputs are computed at once: lane m of a load is the sample for output i + m.
            // Here i and j are multiples of four, so h - j stays aligned, while the loads one to
            // three samples earlier cannot be.
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_set1_ps(kernel[j]), _mm_load_ps(h - j)));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_set1_ps(kernel[j + 1]), _mm_loadu_ps(h - j - 1)));
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_set1_ps(kernel[j + 2]), _mm_loadu_ps(h - j - 2)));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_set1_ps(kernel[j + 3]), _mm_loadu_ps(h - j - 3)));
        }
        for (; j < length; ++j)
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_set1_ps(kernel[j]), _mm_loadu_ps(h - j)));
        // Stores a whole group: with count 6, out receives 8 values and history is read up to
        // index 7.
        _mm_store_ps(out + i, _mm_add_ps(sum0, sum1));
    }
}

void mirroredHistoryWrite(MirroredHistory& window, const float* samples, int count) {
    // Plain copies: memcpy already moves them in vector-wide steps.
    float* const base = window.base;
    const int length = window.length;
    const int old = window.position;
    // A negative position puts the first samples before base: from -3, the first three of five
    // samples are left out here and the last two go to base[0] and base[1]. The upper copy still
    // gets all five while the new position stays below length.
    const int skipped = std::clamp(-old, 0, count);
    if (count > skipped)
        std::memcpy(base + old + skipped, samples + skipped,
                    sizeof(float) * static_cast<std::size_t>(count - skipped));
    window.position = old + count;
    // Below length, a second copy goes length places higher, so that the window starting at
    // base[position] can be read in one run.
    if (window.position < length) {
        if (count > 0)
            std::memcpy(base + old + length, samples, sizeof(float) * static_cast<std::size_t>(count));
    } else {
        // Landing exactly on length gives position 0 and nothing to repeat, for the window is then
        // base[0] to base[length - 1]. Otherwise the samples that went past length are repeated at
        // the front, where later windows will reach them.
        window.position -= length;
        if (window.position > 0)
            std::memcpy(base, samples + count - window.position,
                        sizeof(float) * static_cast<std::size_t>(window.position));
    }
}

void spectrumMultiplyAccumulate(const float* x, const float* y, float* acc, int n, int start, int count) {
    const int half = n / 2;
    const int first = (start / 2) & ~3;
    // The division comes before the mask: start + count = 20 gives 10, then 8. A following call
    // with start 20 begins at the same bin 8.
    const int last = std::min((start + count) / 2 & ~3, half);
    for (int k = first; k < last; k += 4) {
        const __m128 ar = _mm_load_ps(x + k), ai = _mm_load_ps(x + half + k);
        const __m128 br = _mm_load_ps(y + k), bi = _mm_load_ps(y + half + k);
        __m128 re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
        __m128 im = _mm_add_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
        if (k == 0) {
            // Lane 0 holds DC and Nyquist, both real.
            re = _mm_move_ss(re, _mm_mul_ss(ar, br));
            im = _mm_move_ss(im, _mm_mul_ss(ai, bi));
        }
        _mm_store_ps(acc + k, _mm_add_ps(_mm_load_ps(acc + k), re));
        _mm_store_ps(acc + half + k, _mm_add_ps(_mm_load_ps(acc + half + k), im));
    }
}

int findFirstDifferent(const float* values, int count, float v) {
    const __m128 value = _mm_set1_ps(v), limit = _mm_set1_ps(kNoChange);
    for (int i = 0; i < count; i += 4) {
        const int mask =
            _mm_movemask_ps(_mm_cmpgt_ps(absolute(_mm_sub_ps(_mm_load_ps(values + i), value)), limit));
        // With count 6, a hit in lane 3 of the second group is index 7 and comes back as 6, the
        // answer for none. Taking the lowest lane makes sure that a valid hit wins over one in the
        // padding.
        if (mask) return std::min(i + kLowestLane[mask], count); // padding lanes do not count
    }
    return count;
}

// Both passes walk the groups that begin in [start, end) block by block: blocks of 4h values, h/4 groups
// each; block(offset, firstK0, lastK0) runs the groups of one block.
template <class Block> inline void forEachBlockRange(int start, int end, int half, Block block) {
    const int groupsPerBlock = half / 4;
    const int firstGroup = (start + 15) / 16;
    int remaining = (end + 15) / 16 - firstGroup;
    // An empty or reversed range ends here; smallPass relies on this for its two cut ends.
    if (remaining <= 0) return;
    int index = firstGroup / groupsPerBlock;
    int first = firstGroup - index * groupsPerBlock;
    // For half = 16, start 32 and end 160, the groups are 2 to 9 and the calls block(0, 8, 12),
    // block(64, 0, 12) and block(128, 0, 4). The last k0 is inclusive, and after the first block
    // the walk begins at k0 = 0.
    for (; remaining > 0; ++index, first = 0) {
        const int last = std::min(groupsPerBlock, first + remaining) - 1;
        block(index * 4 * half, 4 * first, 4 * last);
        remaining -= last - first + 1;
    }
}

namespace {

// One block of the general forward pass: groups firstK0 .. lastK0 (steps of four k).
void forwardBlock(const float* x, float* z, int h, int firstK0, int lastK0, const float* records) {
    const float* y = x + 2 * h;
    int k0 = firstK0;
    if (k0 == 0) {
        // The first group stands apart because its lane 0 has no mirrored bin. The record must
        // begin with sine 0 and cosine 1 for lane 0 to become X0 + Y0 and X0 - Y0.
        const ForwardGroup r = forwardGroup(x, y, h, 0, {_mm_load_ps(records), _mm_load_ps(records + 4)});
        _mm_store_ps(z, r.directRe);
        // Lane 0: the Nyquist value X0 - Y0 sits where bin 0's imaginary part would.
        _mm_store_ps(z + 2 * h, _mm_move_ss(r.directIm, r.mirrorRe));
        // Bins 2h - 1 .. 2h - 3 from lanes 1 .. 3 (lane 0 is no bin of this block).
        const __m128 re = _mm_shuffle_ps(r.mirrorRe, r.mirrorRe, _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 im = _mm_shuffle_ps(r.mirrorIm, r.mirrorIm, _MM_SHUFFLE(0, 1, 2, 3));
        // Three values are written as two and one: a store of four would run into z[2h], where the
        // Nyquist value already lies, and for the imaginary part into the next block.
        _mm_storel_pi(reinterpret_cast<__m64*>(z + 2 * h - 3), re);
        _mm_store_ss(z + 2 * h - 1, _mm_movehl_ps(re, re));
        _mm_storel_pi(reinterpret_cast<__m64*>(z + 4 * h - 3), im);
        _mm_store_ss(z + 4 * h - 1, _mm_movehl_ps(im, im));
        k0 = 4;
    }
    // The mirrored bins 2h - k go backwards to unaligned places: one shuffle each.
    for (; k0 <= lastK0; k0 += 4) {
        // Four k share a record of eight floats, so k0 = 8 starts at float 16.
        const float* w = records + 2 * k0;
        const ForwardGroup r = forwardGroup(x, y, h, k0, {_mm_load_ps(w), _mm_load_ps(w + 4)});
        _mm_store_ps(z + k0, r.directRe);
        _mm_store_ps(z + 2 * h + k0, r.directIm);
        _mm_storeu_ps(z + 2 * h - k0 - 3, _mm_shuffle_ps(r.mirrorRe, r.mirrorRe, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_ps(z + 4 * h - k0 - 3, _mm_shuffle_ps(r.mirrorIm, r.mirrorIm, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    // Left to the call that has the block's last group, so a block divided between calls gets its
    // middle bin once.
    if (lastK0 == h - 4) {
        // The middle bin h is X's Nyquist value plus i times Y's.
        z[h] = x[h];
        z[3 * h] = y[h];
    }
}

void forwardGeneral(const float* source, float* destination, int start, int end, int h,
                    const float* records) {
    forEachBlockRange(start, end, h, [&](int offset, int firstK0, int lastK0) {
        forwardBlock(source + offset, destination + offset, h, firstK0, lastK0, records);
    });
}

// Small halves (4 .. 16): G = h/4 groups per block, the whole block in registers and every store aligned.
template <int G>
void forwardUnrolled(const float* source, float* destination, int firstBlock, int endBlock,
                     const float* records) {
    constexpr int h = 4 * G;
    // The twiddles are the same for all blocks of a pass, so they are loaded once before the loop.
    Twiddles w[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
        w[g] = {_mm_load_ps(records + 8 * g), _mm_load_ps(records + 8 * g + 4)};
    for (int offset = 4 * h * firstBlock; offset < 4 * h * endBlock; offset += 4 * h) {
        const float* x = source + offset;
        float* z = destination + offset;
        ForwardGroup r[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g)
            r[g] = forwardGroup(x, x + 2 * h, h, 4 * g, w[g]);
        _mm_store_ps(z, r[0].directRe);
        // Lane 0: the Nyquist value X0 - Y0 sits where bin 0's imaginary part would.
        _mm_store_ps(z + 2 * h, _mm_move_ss(r[0].directIm, r[0].mirrorRe));
#pragma GCC unroll 4
        for (int g = 1; g < G; ++g) {
            _mm_store_ps(z + 4 * g, r[g].directRe);
            _mm_store_ps(z + 2 * h + 4 * g, r[g].directIm);
            // For h = 8 and g = 1 this store covers bins 12 to 15, which mirror k = 4, 3, 2, 1:
            // the first comes from this group, the others from the one before. Joining two groups
            // is how the reversed bins reach aligned places.
            _mm_store_ps(z + 2 * h - 4 * g, reversedAfter(r[g].mirrorRe, r[g - 1].mirrorRe));
            _mm_store_ps(z + 4 * h - 4 * g, reversedAfter(r[g].mirrorIm, r[g - 1].mirrorIm));
        }
        // The middle bin h: X's Nyquist value plus i times Y's, then bins h + 1 .. h + 3.
        _mm_store_ps(z + h, reversedAfter(_mm_load_ps(x + h), r[G - 1].mirrorRe));
        _mm_store_ps(z + 3 * h, reversedAfter(_mm_load_ps(x + 3 * h), r[G - 1].mirrorIm));
    }
}

using UnrolledBlocks = void (*)(const float*, float*, int, int, const float*);
using GeneralPass = void (*)(const float*, float*, int, int, int, const float*);

// Whole blocks in registers; a block cut by the range goes the general way.
template <int G>
void smallPass(UnrolledBlocks unrolled, GeneralPass general, const float* source, float* destination, int start,
               int end, const float* records) {
    const int firstGroup = (start + 15) / 16, endGroup = (end + 15) / 16;
    // Rounds the start up and the end down to whole blocks. For G = 4 and the range 32 to 160,
    // which is groups 2 to 9, block 1 runs unrolled, and groups 2, 3 and 8, 9 take the general
    // routine.
    const int firstBlock = (firstGroup + G - 1) / G, endBlock = std::max(endGroup / G, firstBlock);
    unrolled(source, destination, firstBlock, endBlock, records);
    // If the range holds no whole block, firstBlock equals endBlock. This call then takes the
    // groups up to that block's edge and the next call those beyond it, so no group runs twice.
    general(source, destination, start, std::min(end, 16 * G * firstBlock), 4 * G, records);
    general(source, destination, std::max(start, 16 * G * endBlock), end, 4 * G, records);
}

// The forward and the inverse pass choose their routine by size the same way.
template <template <int> class Unrolled>
void runPass(GeneralPass general, const float* source, float* destination, int start, int end, int half,
             const float* twiddles) {
    // Skips the records of the smaller sizes: 1 + 2 = 3 records, or 24 floats, for half = 16. The
    // formula holds for halves that are powers of two from 4 up.
    const float* records = twiddles + 8 * (half / 4 - 1);
    switch (half) {
    case 4:
        smallPass<1>(Unrolled<1>::run, general, source, destination, start, end, records);
        break;
    case 8:
        smallPass<2>(Unrolled<2>::run, general, source, destination, start, end, records);
        break;
    case 16:
        smallPass<4>(Unrolled<4>::run, general, source, destination, start, end, records);
        break;
    default:
        general(source, destination, start, end, half, records);
        break;
    }
}

// A class template around the function, because runPass takes its routine as a template template
// parameter and a function template cannot be passed as one.
template <int G> struct ForwardUnrolled {
    static void run(const float* source, float* destination, int firstBlock, int endBlock, const float* records) {
        forwardUnrolled<G>(source, destination, firstBlock, endBlock, records);
    }
};

} // namespace

void fftForwardPass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles) {
    // source and destination must not overlap: the general routine stores mirrored bins into
    // places whose input it would still have to read.
    runPass<ForwardUnrolled>(forwardGeneral, source, destination, start, end, half, twiddles);
}

namespace {

// One block of the general inverse pass: groups firstK0 .. lastK0 (steps of four k).
void inverseBlock(const float* z, float* x, int h, int firstK0, int lastK0, const float* records) {
    float* y = x + 2 * h;
    for (int k0 = firstK0; k0 <= lastK0; k0 += 4) {
        const __m128 s = _mm_load_ps(records + 2 * k0), c = _mm_load_ps(records + 2 * k0 + 4);
        const __m128 zr = _mm_load_ps(z + k0), zi = _mm_load_ps(z + 2 * h + k0);
        // Bins 2h - k for the four k, walked backwards; at k0 = 0 lane 0 is the Nyquist value and its
        // imaginary part is not read, so nothing past the block is touched.
        __m128 mr, mi;
        // After the first group the four mirrored bins lie together at 2h - k0 - 3 to 2h - k0, so
        // one unaligned load and a reversal fetch them.
        if (k0 > 0) {
            mr = _mm_loadu_ps(z + 2 * h - k0 - 3);
            mi = _mm_loadu_ps(z + 4 * h - k0 - 3);
            mr = _mm_shuffle_ps(mr, mr, _MM_SHUFFLE(0, 1, 2, 3));
            mi = _mm_shuffle_ps(mi, mi, _MM_SHUFFLE(0, 1, 2, 3));
        } else {
            mr = reversedAfter(_mm_load_ss(z + 2 * h), _mm_load_ps(z + 2 * h - 4));
            mi = reversedAfter(_mm_setzero_ps(), _mm_load_ps(z + 4 * h - 4));
        }
        // The mirrored bin is a conjugate, so subtracting mi gives twice X's imaginary part and
        // adding it twice that of wY. The two lines for y then turn wY back by the conjugate of w.
        __m128 xi = _mm_sub_ps(zi, mi);
        const __m128 dr = _mm_sub_ps(zr, mr), di = _mm_add_ps(zi, mi);
        __m128 yr = _mm_add_ps(_mm_mul_ps(c, dr), _mm_mul_ps(s, di));
        __m128 yi = _mm_sub_ps(_mm_mul_ps(c, di), _mm_mul_ps(s, dr));
        if (k0 == 0) {
            // DC and Nyquist of both halves are real.
            const __m128 two = _mm_set1_ps(2.0f);
            // Lane 0 of zi and mr is the Nyquist value and no part of a complex bin, so the
            // general formulas do not apply there. yr takes the plain difference z[0] - z[2h], and
            // both new Nyquist values come from the middle bin, doubled to match the scale of the
            // other bins.
            yr = _mm_move_ss(yr, dr);
            xi = _mm_move_ss(xi, _mm_mul_ss(two, _mm_load_ss(z + h)));
            yi = _mm_move_ss(yi, _mm_mul_ss(two, _mm_load_ss(z + 3 * h)));
        }
        _mm_store_ps(x + k0, _mm_add_ps(zr, mr));
        _mm_store_ps(x + h + k0, xi);
        _mm_store_ps(y + k0, yr);
        _mm_store_ps(y + h + k0, yi);
    }
}

void inverseGeneral(const float* source, float* destination, int start, int end, int h,
                    const float* records) {
    forEachBlockRange(start, end, h, [&](int offset, int firstK0, int lastK0) {
        inverseBlock(source + offset, destination + offset, h, firstK0, lastK0, records);
    });
}

template <int G>
void inverseUnrolled(const float* source, float* destination, int firstBlock, int endBlock,
                     const float* records) {
    constexpr int h = 4 * G;
    const __m128 two = _mm_set1_ps(2.0f);
    for (int offset = 4 * h * firstBlock; offset < 4 * h * endBlock; offset += 4 * h) {
        const float* z = source + offset;
        float* x = destination + offset;
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const __m128 s = _mm_load_ps(records + 8 * g), c = _mm_load_ps(records + 8 * g + 4);
            const __m128 zr = _mm_load_ps(z + 4 * g), zi = _mm_load_ps(z + 2 * h + 4 * g);
            // Bins 2h - k walked backwards from two aligned groups; for g = 0, lane 0 is the Nyquist value
            // and its imaginary part is none.
            const __m128 mr =
                reversedAfter(_mm_load_ps(z + 2 * h - 4 * g), _mm_load_ps(z + 2 * h - 4 * g - 4));
            // For g = 0 a load at z + 4h would read past this block, so zeros are used; the
            // results they enter in lane 0 are overwritten below.
            const __m128 mi = reversedAfter(g ? _mm_load_ps(z + 4 * h - 4 * g) : _mm_setzero_ps(),
                                            _mm_load_ps(z + 4 * h - 4 * g - 4));
            __m128 xi = _mm_sub_ps(zi, mi);
            const __m128 dr = _mm_sub_ps(zr, mr), di = _mm_add_ps(zi, mi);
            __m128 yr = _mm_add_ps(_mm_mul_ps(c, dr), _mm_mul_ps(s, di));
            __m128 yi = _mm_sub_ps(_mm_mul_ps(c, di), _mm_mul_ps(s, dr));
            if (g == 0) {
                // DC and Nyquist of both halves are real.
                yr = _mm_move_ss(yr, dr);
                xi = _mm_move_ss(xi, _mm_mul_ss(two, _mm_load_ss(z + h)));
                yi = _mm_move_ss(yi, _mm_mul_ss(two, _mm_load_ss(z + 3 * h)));
            }
            _mm_store_ps(x + 4 * g, _mm_add_ps(zr, mr));
            _mm_store_ps(x + h + 4 * g, xi);
            _mm_store_ps(x + 2 * h + 4 * g, yr);
            _mm_store_ps(x + 3 * h + 4 * g, yi);
        }
    }
}

template <int G> struct InverseUnrolled {
    static void run(const float* source, float* destination, int firstBlock, int endBlock, const float* records) {
        inverseUnrolled<G>(source, destination, firstBlock, endBlock, records);
    }
};

} // namespace

void fftInversePass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles) {
    // The passes do not divide: one forward and one inverse pass over the same block give back
    // twice the input.
    runPass<InverseUnrolled>(inverseGeneral, source, destination, start, end, half, twiddles);
}

namespace {

// A group whose partners lie outside the call: its four samples one by one.
void scatterGroups(const float* source, float* destination, int firstGroup, int endGroup, int d,
                   const std::int32_t* indexTable) {
    for (int g = firstGroup; g < endGroup; ++g) {
        const float* b = source + 4 * g;
        float* out = destination + indexTable[4 * g];
        // even serves outputs 0 and 2, odd serves 1 and 3: b = {4, 1, 2, 0} gives 8, 2, 4, 2 at
        // offsets 0, d, 2d and 3d.
        const float even = b[0] + b[2], odd = b[0] - b[2];
        out[0] = even + 2.0f * b[1];
        out[d] = odd + 2.0f * b[3];
        out[2 * d] = even - 2.0f * b[1];
        out[3 * d] = odd - 2.0f * b[3];
    }
}

} // namespace

void fftScatterPass(const float* source, float* destination, int start, int end,
                    const std::int32_t* indexTable) {
    // For n = 64 the bit-reversal table has 16 at entry 2, so d is 16 and quarter is 4. The walk
    // by quarters needs quarter to be at least 1.
    const int d = indexTable[2] - indexTable[0];
    const int quarter = d / 4; // groups per quarter of the pass; the table is the bit-reversal of n = 4d
    const int firstGroup = (start + 3) / 4, endGroup = (end + 3) / 4;
    // Groups base, base + quarter, base + 2 quarter, base + 3 quarter land at T + 0, 2, 1, 3 (T a multiple of
    // four): where all four lie in the call they are loaded together and transposed, and each of their four
    // samples becomes one aligned store.
    const int low = firstGroup, high = std::min(quarter, endGroup - 3 * quarter);
    const __m128 two = _mm_set1_ps(2.0f);
    for (int base = low; base < high; ++base) {
        // b2 comes from the second quarter and b1 from the third because of the bit reversal: with
        // n = 64, groups 0, 4, 8 and 12 go to offsets 0, 2, 1 and 3.
        __m128 b0 = _mm_load_ps(source + 4 * base), b2 = _mm_load_ps(source + 4 * (base + quarter));
        __m128 b1 = _mm_load_ps(source + 4 * (base + 2 * quarter));
        __m128 b3 = _mm_load_ps(source + 4 * (base + 3 * quarter));
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3); // b0 DC, b1 Re 1, b2 Nyquist, b3 Im 1; lanes in output order
        const __m128 even = _mm_add_ps(b0, b2), odd = _mm_sub_ps(b0, b2);
        const __m128 re = _mm_mul_ps(two, b1), im = _mm_mul_ps(two, b3);
        float* out = destination + indexTable[4 * base];
        _mm_store_ps(out, _mm_add_ps(even, re));
        _mm_store_ps(out + d, _mm_add_ps(odd, im));
        _mm_store_ps(out + 2 * d, _mm_sub_ps(even, re));
        _mm_store_ps(out + 3 * d, _mm_sub_ps(odd, im));
    }
    for (int j = 0; j < 4; ++j) {
        const int from = std::max(firstGroup, j * quarter), to = std::min(endGroup, (j + 1) * quarter);
        if (low < high) {
            // Does what the vector loop left out of a quarter: the groups before low here, those
            // from high on in the next line. With n = 64, start 4 and end 64, bases 1 to 3 ran
            // above, and groups 4, 8 and 12 remain because their partner, group 0, is not in the
            // call.
            scatterGroups(source, destination, from, std::min(to, j * quarter + low), d, indexTable);
            scatterGroups(source, destination, std::max(from, j * quarter + high), to, d, indexTable);
        } else {
            scatterGroups(source, destination, from, to, d, indexTable);
        }
    }
}

} // namespace wave::sse
