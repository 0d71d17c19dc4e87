// The reference loops: one sample at a time, the library's own exp, and the framework's float logarithm taken
// as the SSE kernels take it (levels must agree to the bit at a gate's edge). They are the tests' oracle and
// the benchmarks' baseline, never tuned.
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace wave::scalar {
namespace {

// Turns decibels into a natural exponent: exp(-20 * 0.115129) = exp(-2.302585) = 0.1, the factor
// that belongs to 20 dB of reduction.
constexpr double kLn10Over20 = 0.11512925464970229;
constexpr double kNinetyPercentTime = -2.3025851; // ln 0.1: a time constant reaching 90 % of a step
constexpr double kFollowerExponentLimit = 88.0;
constexpr double kShortestFollowerTime =
    0.0261658; // in samples: keeps the follower's exponent at -88 or above

/** The framework's float logarithm (Cephes' single-precision polynomial) for x in [FLT_MIN, FLT_MAX], step
    by step as the SSE kernels take it: a level compared with a threshold then falls on the same side in both.
 */
float logPolynomial(float x) {
    int exponent = 0;
    float m = std::frexp(x, &exponent); // x = m 2^exponent, m in [0.5, 1)
    float e = static_cast<float>(exponent);
    // Reduce the mantissa to [sqrt(1/2), sqrt(2)) - 1.
    if (m < 0.707106781186547524f) {
        // Doubles the mantissa and takes off 1 in the order log4 uses in the SSE code, so both
        // round alike. For x = 8, frexp gives 0.5 and 4; m becomes 0, e becomes 3, and the result
        // is 3 ln 2.
        m = (m - 1.0f) + m;
        e -= 1.0f;
    } else {
        m -= 1.0f;
    }
    const float z = m * m;
    float y = 7.0376836292e-2f;
    y = y * m + -1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m + -1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m + -1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m + -2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    // ln 2 is split into 0.693359375, whose product with e is exact in float, and a small
    // correction that goes in before the larger terms, so little is lost to rounding.
    y += e * -2.12194440e-4f;
    y -= z * 0.5f;
    return (m + y) + e * 0.693359375f;
}

/** A signal value as the level kernels read it: its magnitude, NaN as silence. */
float magnitude(float x) {
    return std::isnan(x) ? 0.0f : std::fabs(x);
}

float decibels(float x) {
    // The largest float stands in for infinity, so that every level is finite.
    const float level = std::clamp(magnitude(x), kMinimumLevel, FLT_MAX);
    return std::max(logPolynomial(level) * kDecibelsPerNeper, kFloorDecibels);
}

/** Clamps a reduction or expansion to [0, range]; not above 0 includes NaN (from a NaN level, or an infinite
    one times a factor of 0): nothing. */
float limited(float value, float range) {
    return std::min(value > 0.0f ? value : 0.0f, range);
}

float clampedExp(double w) {
    return static_cast<float>(
        std::exp(std::clamp(w, -static_cast<double>(kExponentLimit), static_cast<double>(kExponentLimit))));
}

// The share of the decibels above the threshold that is removed: ratio 4 gives 0.75, ratio 1 gives
// 0, and a ratio of kInfiniteRatio or more gives exactly 1, which holds the output at the
// threshold.
float ratioFactor(float ratio) {
    return ratio >= kInfiniteRatio ? 1.0f : 1.0f - 1.0f / ratio;
}

// With a 6 dB knee the quadratic runs from 0 at e = -3 to 36 / 12 = 3 at e = 3, where it meets the
// straight line r = e. At e = 0 and ratio 4 the result is 9 / 12 * 0.75 = 0.5625 dB.
float compressorCurve(float level, float threshold, float knee, float ratio, float range) {
    const float e = level - threshold;
    float r = e;
    if (knee > kNoChange && std::fabs(e) <= knee * 0.5f)
        r = (e + knee * 0.5f) * (e + knee * 0.5f) / (2.0f * knee);
    return limited(r * ratioFactor(ratio), range);
}

// A gate with memory followed by a static curve. passingFlag is 0 while expanding and 1 while
// passing, and carries over from call to call; an empty call leaves it as it was. With threshold
// -40 and hysteresis 3, a level of -44 starts the expansion, -42 keeps whichever state holds, and
// -39 ends it.
void expanderCurve(const float* level, const float* threshold, const float* hysteresis, const float* knee,
                   const float* ratio, const float* range, float* out, int count, int& passingFlag) {
    if (count <= 0) return;
    bool expanding = passingFlag == 0;
    for (int i = 0; i < count; ++i) {
        const float d = threshold[i] - level[i];
        if (d > hysteresis[i])
            expanding = true;
        else if (d < 0.0f)
            expanding = false;
        float e = 0.0f;
        if (expanding) {
            const float w = knee[i];
            // The knee lies wholly below the threshold: for w = 6 the curve gives 0.75 at d = 3
            // and 3 at d = 6, where d - w / 2 takes over without a step. A zero width makes the
            // inverse 0 instead of dividing by zero.
            if (d >= 0.0f && d <= w) {
                const float q = d * (w > 0.0f ? 1.0f / w : 0.0f);
                e = q * q * (w * 0.5f);
            } else {
                e = d - w * 0.5f;
            }
            e = limited(e * (ratio[i] - 1.0f), range[i]);
        }
        out[i] = e;
    }
    passingFlag = expanding ? 0 : 1;
}

double followerCoefficient(float time, float rate) {
    if (time <= 0.0f) return 1.0;
    // time * rate is a length in samples. For 10 samples w is -0.23026 and the coefficient 0.2057,
    // so after ten steps towards a constant input a tenth of the distance remains.
    const double w = kNinetyPercentTime / (static_cast<double>(time) * rate);
    return 1.0 -
           std::exp(std::clamp(w, -static_cast<double>(kExponentLimit), static_cast<double>(kExponentLimit)));
}

void stereoFollower(const float* const in[2], float* const out[2], const StereoFollowerTimes& times,
                    float rate, double* state, int count, bool isShaped) {
    for (int c = 0; c < 2; ++c) {
        double y = state[c];
        for (int i = 0; i < count; ++i) {
            const double delta = static_cast<double>(in[c][i]) - y;
            const bool rising = delta > 0.0;
            const double u = rising ? times.attack[c][i] : times.release[c][i];
            const double v = 0.1 * std::fabs(delta) * u;
            // Blends the set time u with v, which grows with the distance to the target: shape 1
            // gives u, shape 0 gives v, and the two agree at a distance of 10. For u = 20, delta =
            // 5 and shape 0.5, v is 10 and tau is 15.
            double tau = (rising ? times.attackShape : times.releaseShape) * (u - v) + v;
            if (isShaped) {
                // The jump counts in full at delta 0 and fades with distance: about 5 % of it is
                // left at 3.
                const double jump = rising ? times.attackJump[c][i] : times.releaseJump[c][i];
                tau += jump * std::exp(std::max(-std::fabs(delta), -kFollowerExponentLimit));
            }
            // The floor also covers a tau of zero: w is then about -88 and the step closes
            // practically the whole distance.
            double w = kNinetyPercentTime / std::max(tau * rate, kShortestFollowerTime);
            w = std::clamp(w, -kFollowerExponentLimit, kFollowerExponentLimit);
            y += (1.0 - std::exp(w)) * delta;
            out[c][i] = static_cast<float>(y);
        }
        state[c] = y;
    }
}

template <class Sample>
void forEachSegment(int count, const std::int32_t* lengths, const double* coefficients, int step,
                    Sample sample) {
    // Lengths and sets advance together; a step of 0 keeps one set for all segments. Count 10 with
    // lengths 4, 0, 20 uses set 0 for samples 0 to 3, passes over set 1, and uses set 2 for
    // samples 4 to 9. The lengths must add up to at least count, as nothing else ends the walk.
    int done = 0;
    for (const double* set = coefficients; done < count; ++lengths, set += step) {
        const int end = done + std::clamp(static_cast<int>(*lengths), 0, count - done);
        for (; done < end; ++done)
            sample(done, set);
    }
}

void biquad(const float* in, float* out, int count, const std::int32_t* lengths, const double* coefficients,
            int step, double* state) {
    // Direct form I: the state is the last two inputs and outputs in double. The recursion
    // therefore runs on unrounded outputs, and a change of coefficients between segments leaves
    // the state meaningful.
    double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
    forEachSegment(count, lengths, coefficients, step, [&](int i, const double* c) {
        const double x = in[i];
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    });
    state[0] = x1;
    state[1] = x2;
    state[2] = y1;
    state[3] = y2;
}

void svf(const float* in, float* out, int count, const std::int32_t* lengths, const double* coefficients,
         int step, double* state) {
    double x1 = state[0], x2 = state[1], s1 = state[2], s2 = state[3];
    forEachSegment(count, lengths, coefficients, step, [&](int i, const double* c) {
        const double g = c[0], k = c[1];
        const double x = in[i];
        // Solves h = x - r b - l for h, with no sample of delay in the loop, when k is read as r +
        // g. After g and k, a set holds the gains of the low, band and high outputs.
        const double h = (x - k * s1 - s2) / (1.0 + k * g);
        const double b = g * h + s1;
        const double l = g * b + s2;
        out[i] = static_cast<float>(c[4] * h + c[3] * b + c[2] * l);
        s1 = b + g * h;
        s2 = l + g * b;
        x2 = x1;
        x1 = x;
    });
    state[0] = x1;
    state[1] = x2;
    state[2] = s1;
    state[3] = s2;
}

} // namespace

void addBlocks(const float* a, const float* b, float* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = b[i] + a[i];
}

void multiplyAddScalar(const float* a, float s, const float* b, float* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = a[i] * s + b[i];
}

void multiplyBlocks(const float* a, const float* b, float* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = b[i] * a[i];
}

void scaleBlock(const float* a, float s, float* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = a[i] * s;
}

void logApprox4(float* values) {
    for (int i = 0; i < 4; ++i) {
        const float x = values[i];
        values[i] = x > 0.0f ? logPolynomial(std::clamp(x, FLT_MIN, FLT_MAX))
                             : std::numeric_limits<float>::quiet_NaN();
    }
}

void expApprox4(float* values) {
    for (int i = 0; i < 4; ++i) {
        const float w = values[i];
        values[i] = std::isnan(w) ? w : clampedExp(w);
    }
}

void levelToDecibels(const float* in, float* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = decibels(in[i]);
}

float envelopeFollower(const float* in, const float* attackTimes, const float* releaseTimes, float* out,
                       float rate, double* state, int count) {
    double y = *state;
    for (int i = 0; i < count; ++i) {
        const double delta = static_cast<double>(in[i]) - y;
        y += followerCoefficient(delta > 0.0 ? attackTimes[i] : releaseTimes[i], rate) * delta;
        out[i] = static_cast<float>(y);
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
    for (int i = 0; i < count; ++i)
        out[i] = compressorCurve(level[i], threshold[i], knee[i], ratio[i], range[i]);
}

void compressorGain(const float* in, const float* threshold, const float* knee, const float* ratio,
                    const float* range, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float r = compressorCurve(decibels(in[i]), threshold[i], knee[i], ratio[i], range[i]);
        // The output is the part to take away, not the gain: r = 0 gives 0 and r = 20 dB gives 1 -
        // 0.1 = 0.9. expanderGain returns the gain itself.
        out[i] = 1.0f - clampedExp(-r * kLn10Over20);
    }
}

void compressorGainHardKnee(const float* in, const float* threshold, const float* ratio, float* out,
                            int count) {
    for (int i = 0; i < count; ++i) {
        const float r = ratioFactor(ratio[i]) * std::max(decibels(in[i]) - threshold[i], 0.0f);
        out[i] = 1.0f - clampedExp(-r * kLn10Over20);
    }
}

void ceilingReduction(const float* in, const float* ceiling, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float g = clampedExp(ceiling[i] * kLn10Over20);
        // Up to the ceiling the quotient is g / g and the reduction 0. With g = 0.5, a sample of 2
        // gives 1 - 0.25 = 0.75, which brings it back to 0.5.
        out[i] = 1.0f - g / std::max(g, magnitude(in[i]));
    }
}

void expanderCurveDecibels(const float* level, const float* threshold, const float* hysteresis,
                           const float* knee, const float* ratio, const float* range, float* out, int count,
                           int& passingFlag) {
    expanderCurve(level, threshold, hysteresis, knee, ratio, range, out, count, passingFlag);
}

void expanderGain(const float* in, const float* threshold, const float* hysteresis, const float* knee,
                  const float* ratio, const float* range, float* out, int count, int& passingFlag) {
    for (int i = 0; i < count; ++i)
        out[i] = decibels(in[i]);
    // out doubles as the level buffer, which works because expanderCurve reads level[i] before it
    // writes out[i]. out must not overlap the parameter arrays, as they are read after the levels
    // are written.
    expanderCurve(out, threshold, hysteresis, knee, ratio, range, out, count, passingFlag);
    for (int i = 0; i < count; ++i)
        out[i] = clampedExp(-out[i] * kLn10Over20);
}

void biquadSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                    const double* coefficients, int step, double* state) {
    biquad(in, out, count, segmentLengths, coefficients, step, state);
}

void svfSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                 const double* coefficients, int step, double* state) {
    svf(in, out, count, segmentLengths, coefficients, step, state);
}

void biquadSegmentsStereo(const float* const in[2], float* const out[2], int count,
                          const std::int32_t* segmentLengths, const double* coefficients, int step,
                          double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        biquad(in[c], out[c], count, segmentLengths, coefficients, step, state[c]);
}

void biquadSegmentsStereoSplit(const float* const in[2], float* const out[2], int count,
                               const std::int32_t* const segmentLengths[2],
                               const double* const coefficients[2], const int step[2],
                               double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        biquad(in[c], out[c], count, segmentLengths[c], coefficients[c], step[c], state[c]);
}

void svfSegmentsStereo(const float* const in[2], float* const out[2], int count,
                       const std::int32_t* segmentLengths, const double* coefficients, int step,
                       double* const state[2]) {
    for (int c = 0; c < 2; ++c)
        svf(in[c], out[c], count, segmentLengths, coefficients, step, state[c]);
}

// history points at the newest sample for output 0 and older ones lie below it, so length - 1
// values must be readable before it.
void firConvolve(const float* history, float* out, int count, const float* kernel, int length) {
    for (int i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < length; ++j)
            sum += kernel[j] * history[i - j];
        out[i] = sum;
    }
}

void firConvolve4(const float* history, float* out, int count, const float* kernel, int length) {
    firConvolve(history, out, count, kernel, length);
}

// Keeps the latest length samples in one run from base[position], oldest first, so that they can
// be read without a wrap. With length 8 and position 2, three samples fill 2..4 and 10..12;
// position becomes 5 and the window is 5..12.
void mirroredHistoryWrite(MirroredHistory& window, const float* samples, int count) {
    float* const base = window.base;
    const int length = window.length;
    const int old = window.position;
    for (int i = 0; i < count; ++i)
        if (old + i >= 0) base[old + i] = samples[i];
    window.position = old + count;
    if (window.position < length) {
        for (int i = 0; i < count; ++i)
            base[old + length + i] = samples[i];
    } else {
        // The write ran past length, so its tail is repeated at the front: with length 8 and
        // position 6, four samples fill 6..9, position becomes 2, and 0..1 repeat 8..9. One
        // subtraction is enough as long as old + count stays below 2 * length.
        window.position -= length;
        for (int i = 0; i < window.position; ++i)
            base[i] = samples[count - window.position + i];
    }
}

void spectrumMultiplyAccumulate(const float* x, const float* y, float* acc, int n, int start, int count) {
    const int half = n / 2;
    // start and count are in floats of the packed spectrum. Halving gives bins, and rounding both
    // ends down to a multiple of four makes adjoining calls meet without a gap or an overlap.
    const int first = (start / 2) & ~3;
    const int last = std::min((start + count) / 2 & ~3, half);
    for (int k = first; k < last; ++k) {
        // Bin 0 packs two real values, DC in x[0] and Nyquist in x[half], so they are multiplied
        // separately and not as one complex number.
        if (k == 0) {
            acc[0] += x[0] * y[0];
            acc[half] += x[half] * y[half];
            continue;
        }
        const float ar = x[k], ai = x[half + k], br = y[k], bi = y[half + k];
        acc[k] += ar * br - ai * bi;
        acc[half + k] += ai * br + ar * bi;
    }
}

int findFirstDifferent(const float* values, int count, float v) {
    for (int i = 0; i < count; ++i)
        if (std::fabs(values[i] - v) > kNoChange) return i;
    return count;
}

void fftForwardPass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles) {
    const int h = half, groupsPerBlock = h / 4;
    // Takes the groups of 16 values that begin in [start, end): 20 to 50 takes those at 32 and 48.
    // Adjoining ranges therefore split a pass with no group done twice.
    for (int g = (start + 15) / 16; g * 16 < end; ++g) {
        const int block = g / groupsPerBlock, k0 = 4 * (g % groupsPerBlock);
        const float* x = source + block * 4 * h;
        const float* y = x + 2 * h;
        float* z = destination + block * 4 * h;
        // Records of eight floats, four sines then four cosines, lie in a row for all sizes: those
        // of h = 16 begin after the 1 + 2 records of h = 4 and h = 8.
        const float* record = twiddles + 8 * (groupsPerBlock - 1 + k0 / 4);
        for (int k = k0; k < k0 + 4; ++k) {
            // At k = 0 both inputs hold real DC and Nyquist values. The sum and difference of the
            // DC values are the new DC and Nyquist, and the two old Nyquist values form the middle
            // bin h.
            if (k == 0) {
                z[0] = x[0] + y[0];
                z[2 * h] = x[0] - y[0];
                z[h] = x[h];
                z[3 * h] = y[h];
                continue;
            }
            const float s = record[k - k0], c = record[4 + k - k0];
            const float tr = c * y[k] - s * y[h + k];
            const float ti = c * y[h + k] + s * y[k];
            z[k] = x[k] + tr;
            z[2 * h + k] = x[h + k] + ti;
            z[2 * h - k] = x[k] - tr;
            z[4 * h - k] = ti - x[h + k];
        }
    }
}

void fftInversePass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles) {
    const int h = half, groupsPerBlock = h / 4;
    for (int g = (start + 15) / 16; g * 16 < end; ++g) {
        const int block = g / groupsPerBlock, k0 = 4 * (g % groupsPerBlock);
        const float* z = source + block * 4 * h;
        float* x = destination + block * 4 * h;
        float* y = x + 2 * h;
        const float* record = twiddles + 8 * (groupsPerBlock - 1 + k0 / 4);
        for (int k = k0; k < k0 + 4; ++k) {
            if (k == 0) {
                x[0] = z[0] + z[2 * h];
                y[0] = z[0] - z[2 * h];
                x[h] = 2.0f * z[h];
                y[h] = 2.0f * z[3 * h];
                continue;
            }
            const float s = record[k - k0], c = record[4 + k - k0];
            const float zr = z[k], zi = z[2 * h + k], mr = z[2 * h - k], mi = z[4 * h - k];
            // Undoes the forward butterfly without halving: zr + mr is twice the old x[k], so an
            // inverse pass doubles the scale.
            x[k] = zr + mr;
            x[h + k] = zi - mi;
            const float dr = zr - mr, di = zi + mi;
            y[k] = c * dr + s * di;
            y[h + k] = c * di - s * dr;
        }
    }
}

void fftScatterPass(const float* source, float* destination, int start, int end,
                    const std::int32_t* indexTable) {
    // The spacing of a group's four outputs, read from the table itself. A group holds DC, real 1,
    // Nyquist and imaginary 1; {1, 0, 0, 0} gives four ones.
    const int d = indexTable[2] - indexTable[0];
    for (int p = (start + 3) & ~3; p < end; p += 4) {
        const float* b = source + p;
        float* t = destination + indexTable[p];
        t[0] = b[0] + b[2] + 2.0f * b[1];
        t[d] = b[0] - b[2] + 2.0f * b[3];
        t[2 * d] = b[0] + b[2] - 2.0f * b[1];
        t[3 * d] = b[0] - b[2] - 2.0f * b[3];
    }
}

} // namespace wave::scalar
