#pragma once

#include <cstdint>

/** The graph's per-sample work: free functions without state of their own that never allocate, called on the
    audio thread (the FFT passes also from the analyser's worker code).

    Contracts shared by the kernels below:
    - "padded": the kernel takes four samples a step, so it reads every array and writes every output up to
      count rounded up to a multiple of four; blocks (`wave::BasicBlock`, `AlignedBuffer`) are padded so.
      Nothing past that rounded count is touched. A count of 0 touches nothing.
    - "any alignment": the arrays need no particular alignment; "aligned": 16-byte alignment at least (blocks
      have 32).
    - Signals are float; levels in dB are floored at -180 dB, magnitudes first raised to 1e-10. Both the SSE
      kernels and their references take a level as kDecibelsPerNeper times the same float logarithm
      (`logApprox4`), so that a level at a threshold or a gate's edge falls on the same side in both.
    - Signals that are not finite, for every level and gain kernel: a NaN sample reads as silence and an
      infinite one (either sign) as the largest float. So `levelToDecibels` is always finite: -180 for 0 and
      NaN, the level of the magnitude for a negative value, about 770.6 dB (the largest float's level) for
      +-inf. A gain or a reduction is never NaN while the other parameters are finite and in their ranges:
      NaN in gives no reduction (compressors and the ceiling: 0) and the expansion of a -180 dB level (the
      expander); +-inf gives the reduction of the loudest level (the ceiling: 1; the expander: none, gain 1).
    - Levels in dB given to the curve kernels: a NaN level gives no reduction or expansion (the expander's
      gate keeps its state); an infinite one gives the curve's limit (+inf: the compressor reduces by the
      range, the expander's gate closes; -inf: the compressor reduces by nothing, the expander's gate opens
      and expands by the range; a ratio of 1 still gives nothing).
    - Packed real spectrum of n points: real parts of bins 0 .. n/2 - 1 at [0, n/2), the real Nyquist value at
      [n/2], the imaginary parts of bins 1 .. n/2 - 1 at [n/2 + 1, n). The imaginary parts are those of the
      transform with kernel e^(+2 pi i k t / n), that is -Im of the usual forward DFT.

    `wave::addBlocks` and the other unqualified names are the SSE kernels (the inline namespace `sse`);
    `wave::scalar` holds the plain reference loops with the same names and contracts. */
namespace wave {

inline constexpr float kMinimumLevel = 1e-10f;           // a magnitude is raised to this before its logarithm
inline constexpr float kFloorDecibels = -180.0f;         // lowest level in dB
inline constexpr float kNepersPerDecibel = 0.115129255f; // ln 10 / 20
inline constexpr float kDecibelsPerNeper = 8.685889f;    // 20 / ln 10
inline constexpr float kExponentLimit = 88.37626f;       // |w| limit of the float exponential
inline constexpr float kNoChange = 1.1920929e-7f;        // smaller differences count as none
inline constexpr float kInfiniteRatio = 99.9999f;        // a ratio from here on acts as infinite

/** The direct-convolution history window of `mirroredHistoryWrite`: the storage behind `base` spans
    [base - length, base + 2 * length); `position` starts at -length. */
struct MirroredHistory {
    float* base = nullptr;
    int length = 0;
    int position = 0;
};

/** Per-channel, per-sample time arrays (seconds) of the stereo envelope followers; the jump arrays are read
   by the shaped follower only. */
struct StereoFollowerTimes {
    const float* attack[2] = {nullptr, nullptr};
    const float* release[2] = {nullptr, nullptr};
    const float* attackJump[2] = {nullptr, nullptr};
    const float* releaseJump[2] = {nullptr, nullptr};
    float attackShape = 1.0f;
    float releaseShape = 1.0f;
};

inline namespace sse {

// Block arithmetic; padded, any alignment; an output may be one of the inputs.
void addBlocks(const float* a, const float* b, float* out, int count);                  // out = b + a
void multiplyAddScalar(const float* a, float s, const float* b, float* out, int count); // out = a * s + b
void multiplyBlocks(const float* a, const float* b, float* out, int count);             // out = b * a
void scaleBlock(const float* a, float s, float* out, int count);                        // out = a * s

/** Natural logarithm of four floats in place (float polynomial, about 1e-7 relative): values below the
   smallest normal float are raised to it, +inf lowered to the largest float (88.72); values <= 0 and NaN give
   NaN. Any alignment. */
void logApprox4(float* values);
/** e^w of four floats in place (float polynomial, about 2e-7 relative), w clamped to +-kExponentLimit (so
    +-inf too); results below the smallest normal float flush to 0; NaN gives NaN. */
void expApprox4(float* values);

/** out = max(20 log10(max(|in|, 1e-10)), -180), finite for any input (see above). Padded, any alignment. */
void levelToDecibels(const float* in, float* out, int count);

/** Attack/release follower y += c (x - y), c the attack coefficient while x rises above y, else the release
    one; a time t (seconds, at `rate` Hz) reaches 90 % of a step in t * rate samples, t <= 0 follows at once.
    Times are read in padded groups of four; `out` gets count samples. y lives in *state; returns the last y.
 */
float envelopeFollower(const float* in, const float* attackTimes, const float* releaseTimes, float* out,
                       float rate, double* state, int count);
/** Two channels side by side, the time depending on the size of the jump; state[0..1] hold the channels' y.
    Any alignment; count samples per channel. */
void stereoEnvelopeFollower(const float* const in[2], float* const out[2], const StereoFollowerTimes& times,
                            float rate, double* state, int count);
/** As `stereoEnvelopeFollower`, small differences moving slower by the jump times weighted by e^-|x - y|. */
void stereoEnvelopeFollowerShaped(const float* const in[2], float* const out[2],
                                  const StereoFollowerTimes& times, float rate, double* state, int count);

// Gain computers: every parameter is a per-sample array (dB, ratios as x:1); padded, any alignment.
/** Gain reduction in dB (>= 0) of a level, soft knee of width `knee` around the threshold, at most `range`.
 */
void compressorCurveDecibels(const float* level, const float* threshold, const float* knee,
                             const float* ratio, const float* range, float* out, int count);
/** 1 - 10^(-r/20) with r the curve above on the level of `in`: the fraction of the signal to take away. */
void compressorGain(const float* in, const float* threshold, const float* knee, const float* ratio,
                    const float* range, float* out, int count);
/** As `compressorGain` with a hard knee and no range. */
void compressorGainHardKnee(const float* in, const float* threshold, const float* ratio, float* out,
                            int count);
/** The fraction by which |in| exceeds the ceiling (dB), 0 below it. */
void ceilingReduction(const float* in, const float* ceiling, float* out, int count);
/** Expansion in dB (>= 0) below the threshold with a hysteresis gate. `passingFlag` carries the gate from
    block to block: 0 means the last sample was being expanded, 1 that it passed. */
void expanderCurveDecibels(const float* level, const float* threshold, const float* hysteresis,
                           const float* knee, const float* ratio, const float* range, float* out, int count,
                           int& passingFlag);
/** 10^(-e/20) with e the expansion above on the level of `in`: the gain to apply. */
void expanderGain(const float* in, const float* threshold, const float* hysteresis, const float* knee,
                  const float* ratio, const float* range, float* out, int count, int& passingFlag);

/* Segmented filters: segmentLengths sum to count; segment s uses the five doubles at coefficients + s * step
   (step 0: one set for every segment). Computed in double, one sample at a time; any alignment; out may be
   in; count samples written. */
/** Direct form I, set (b0, b1, b2, a1, a2), state (x1, x2, y1, y2). */
void biquadSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                    const double* coefficients, int step, double* state);
/** Trapezoidal state-variable filter, set (g, k, mLow, mBand, mHigh), state (x1, x2, s1, s2); x1, x2 keep the
    last inputs so that a direct-form filter can take over. */
void svfSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                 const double* coefficients, int step, double* state);
/** Two channels of `biquadSegments` sharing segments and coefficients; each state as in the mono kernel. */
void biquadSegmentsStereo(const float* const in[2], float* const out[2], int count,
                          const std::int32_t* segmentLengths, const double* coefficients, int step,
                          double* const state[2]);
/** Two channels, each with its own segments and coefficients. */
void biquadSegmentsStereoSplit(const float* const in[2], float* const out[2], int count,
                               const std::int32_t* const segmentLengths[2],
                               const double* const coefficients[2], const int step[2],
                               double* const state[2]);
/** Two channels of `svfSegments` sharing segments and coefficients. */
void svfSegmentsStereo(const float* const in[2], float* const out[2], int count,
                       const std::int32_t* segmentLengths, const double* coefficients, int step,
                       double* const state[2]);

/** out[i] = sum over j < length of kernel[j] * history[i - j]: history holds length - 1 samples before index
   0. Any alignment; count outputs written. */
void firConvolve(const float* history, float* out, int count, const float* kernel, int length);
/** As `firConvolve`, four outputs a step: history and out aligned and padded (reads history up to the rounded
    count, writes out up to it); otherwise it takes the single-sample path. */
void firConvolve4(const float* history, float* out, int count, const float* kernel, int length);
/** Appends count (<= length) samples to the window so that the newest `length` samples lie contiguous in
    [base + position, base + position + length). Writes only within [base, base + 2 * length). */
void mirroredHistoryWrite(MirroredHistory& window, const float* samples, int count);
/** acc += x * y for the complex bins of packed n-point spectra (n a multiple of 8, all aligned) from bin
    start / 2 to (start + count) / 2, both rounded down to a multiple of four, bins above n / 2 ignored; a
   range from bin 0 multiplies DC and Nyquist as real values. */
void spectrumMultiplyAccumulate(const float* x, const float* y, float* acc, int n, int start, int count);
/** Index of the first value differing from v by more than kNoChange, or count. Aligned, padded. */
int findFirstDifferent(const float* values, int count, float v);

/* FFT passes of a real transform of n points (all buffers aligned, n floats, source and destination
   distinct). Twiddles: for half h = 4, 8, ... one record of eight floats per group of four k (sin, then cos
   of 2 pi k / 4h for the four k); the records of successive h follow each other, h starting at record h/4
   - 1. A forward or inverse pass has n positions, sixteen per group of four k in block order; a call runs the
   groups that begin in [start, end), so a pass may be spread over calls split anywhere. */
/** Joins the packed 2h-point spectra X, Y of each block of 4h values (X first: even samples) into the packed
    4h-point spectrum. half is a power of two >= 4. */
void fftForwardPass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles);
/** The counterpart of `fftForwardPass`, scaled by 2. */
void fftInversePass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles);
/** Closing step of an inverse transform: each packed 4-point spectrum at source[p] (p a multiple of four in
    [start, end)) becomes four times its samples, written at indexTable[p] + m * (indexTable[2] -
   indexTable[0]), m = 0 .. 3. The index table is the bit-reversal permutation of the n points. */
void fftScatterPass(const float* source, float* destination, int start, int end,
                    const std::int32_t* indexTable);

} // namespace sse

namespace scalar {

void addBlocks(const float* a, const float* b, float* out, int count);
void multiplyAddScalar(const float* a, float s, const float* b, float* out, int count);
void multiplyBlocks(const float* a, const float* b, float* out, int count);
void scaleBlock(const float* a, float s, float* out, int count);
void logApprox4(float* values);
void expApprox4(float* values);
void levelToDecibels(const float* in, float* out, int count);
float envelopeFollower(const float* in, const float* attackTimes, const float* releaseTimes, float* out,
                       float rate, double* state, int count);
void stereoEnvelopeFollower(const float* const in[2], float* const out[2], const StereoFollowerTimes& times,
                            float rate, double* state, int count);
void stereoEnvelopeFollowerShaped(const float* const in[2], float* const out[2],
                                  const StereoFollowerTimes& times, float rate, double* state, int count);
void compressorCurveDecibels(const float* level, const float* threshold, const float* knee,
                             const float* ratio, const float* range, float* out, int count);
void compressorGain(const float* in, const float* threshold, const float* knee, const float* ratio,
                    const float* range, float* out, int count);
void compressorGainHardKnee(const float* in, const float* threshold, const float* ratio, float* out,
                            int count);
void ceilingReduction(const float* in, const float* ceiling, float* out, int count);
void expanderCurveDecibels(const float* level, const float* threshold, const float* hysteresis,
                           const float* knee, const float* ratio, const float* range, float* out, int count,
                           int& passingFlag);
void expanderGain(const float* in, const float* threshold, const float* hysteresis, const float* knee,
                  const float* ratio, const float* range, float* out, int count, int& passingFlag);
void biquadSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                    const double* coefficients, int step, double* state);
void svfSegments(const float* in, float* out, int count, const std::int32_t* segmentLengths,
                 const double* coefficients, int step, double* state);
void biquadSegmentsStereo(const float* const in[2], float* const out[2], int count,
                          const std::int32_t* segmentLengths, const double* coefficients, int step,
                          double* const state[2]);
void biquadSegmentsStereoSplit(const float* const in[2], float* const out[2], int count,
                               const std::int32_t* const segmentLengths[2],
                               const double* const coefficients[2], const int step[2],
                               double* const state[2]);
void svfSegmentsStereo(const float* const in[2], float* const out[2], int count,
                       const std::int32_t* segmentLengths, const double* coefficients, int step,
                       double* const state[2]);
void firConvolve(const float* history, float* out, int count, const float* kernel, int length);
void firConvolve4(const float* history, float* out, int count, const float* kernel, int length);
void mirroredHistoryWrite(MirroredHistory& window, const float* samples, int count);
void spectrumMultiplyAccumulate(const float* x, const float* y, float* acc, int n, int start, int count);
int findFirstDifferent(const float* values, int count, float v);
void fftForwardPass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles);
void fftInversePass(const float* source, float* destination, int start, int end, int half,
                    const float* twiddles);
void fftScatterPass(const float* source, float* destination, int start, int end,
                    const std::int32_t* indexTable);

} // namespace scalar
} // namespace wave
