// The audio processing of the reverb model: host-rate stages per block, the network per core sample.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <xmmintrin.h>

#include "kv70/engine/CMarlintAmp_ZhOrveln.h"
#include "kv70/engine/src/MarlintLookup.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

namespace Zh::VARN96::DSP {

using namespace orveln;

namespace {

constexpr float kDenormalFloor = 1e-30f;
constexpr float kBandLimitGain = 0.6722023f;
constexpr float kRestorationGain = 1.07f;
constexpr float kTwoBandGain = 1.046f;
constexpr float kMeterFloor = 0.001f;
constexpr float kMeterScale = 1.001001f;
constexpr float kMeterOffset = 0.001001001f;
constexpr float kClipLimit = 0.9999999f;
constexpr float kQuantum = 65536.0f;
constexpr int kSmoothedCount = static_cast<int>(control::kSmoothed.size());

consteval int S(int word) {
    return control::smoothed(word);
}
// A first-order section reads its three smoothed coefficients from consecutive slots.
static_assert(S(13) + 2 == S(15) && S(72) + 2 == S(74) && S(81) + 2 == S(83) && S(88) + 2 == S(90));
static_assert(S(95) + 2 == S(97) && S(160) + 2 == S(162) && S(169) + 2 == S(171) && S(176) + 2 == S(178));

inline float quantise(float x) {
    const float scaled = x * kQuantum + 0.5f;
    // Beyond 2^23 every float is whole already (and would not fit the conversion).
    if (!(std::fabs(scaled) < 8388608.0f)) return scaled == scaled ? x : 0.0f;
    return static_cast<float>(static_cast<std::int32_t>(scaled)) / kQuantum;
}

/** The running parts of one process call: the state block, the control block and the clip accumulator. */
struct Core {
    float* s;
    std::int32_t* si;
    const float* C;
    const float* g; // the smoothed coefficients, current for this core sample
    const Family& family;
    float clip = 0.0f;

    float sat(float v) {
        const float c = v > 1.0f ? 1.0f : (v >= -1.0f ? v : -1.0f);
        clip += v - c;
        return c;
    }
    float Q(float x, int flagWord) const { return C[flagWord] >= 0.5f ? quantise(x) : x; }

    float delay(const Ring& r, float x) {
        std::int32_t& i = si[r.index()];
        float* cell = s + r.memory + i;
        const float y = *cell;
        *cell = x;
        if (++i == r.size) i = 0;
        return y;
    }
    float tap(const Ring& r, int length, float x) {
        std::int32_t& i = si[r.index()];
        s[r.memory + i] = x;
        int k = i - length;
        if (k < 0) k += r.size;
        const float y = s[r.memory + k];
        if (++i == r.size) i = 0;
        return y;
    }
    /** aSlot and bSlot are the smoothed slots of the coefficient words; each word's flag follows it. */
    template <class Path>
    float allPass(int registerWord, int aSlot, int aWord, int bSlot, int bWord, float x, Path&& path) {
        const float previous = s[registerWord];
        const float w = sat(x + Q(g[aSlot] * previous, aWord + 1));
        s[registerWord] = path(w);
        return sat(Q(-g[bSlot] * w, bWord + 1) + previous);
    }
    /** The first-order section with smoothed coefficients from three consecutive words. */
    float firstOrder(int stateWord, int firstSlot, float x) {
        float& state = s[stateWord];
        const float y = g[firstSlot] * x + state;
        state += g[firstSlot + 1] * x - g[firstSlot + 2] * y;
        if (std::fabs(state) < kDenormalFloor) state = 0.0f;
        return y;
    }
    /** The random-walk modulator and the cross-faded delay it moves. */
    float modulatedDelay(const ModulatorState& m, Region noise1, Region noise2, const float* constants, int depth,
                         float change, float rate, int flagWord, float x) {
        std::int32_t& offset = si[m.offset];
        std::int32_t& counter = si[m.counter];
        std::int32_t& direction = si[m.direction];
        std::int32_t& previous = si[m.previousOffset];
        std::int32_t& cursor1 = si[m.cursor1];
        std::int32_t& cursor2 = si[m.cursor2];
        const float z1 = constants[noise1.offset + cursor1];
        const float z2 = constants[noise2.offset + cursor2];
        if (++cursor1 == noise1.size) cursor1 = 0;
        if (++cursor2 == noise2.size) cursor2 = 0;
        float threshold = rate;
        if (depth < offset) threshold = 1.0f;
        else if (depth == 0 && counter == 0 && offset == 0) threshold = 0.0f;
        if (z2 < threshold) {
            const bool wasFresh = counter == -1;
            ++counter;
            if (counter > family.fadeCounts || wasFresh) {
                counter = 0;
                if (offset >= depth) direction = -1;
                else if (offset <= -depth) direction = 1;
                else if (change > z1) direction = -direction;
                if (!(offset == 0 && depth == 0)) offset += direction;
            }
        }
        std::int32_t& w = si[m.ring.index()];
        float* ring = s + m.ring.memory;
        ring[w] = x;
        const auto at = [&](int delayWords) {
            int k = w + family.modulationCentre + delayWords;
            k %= family.modulationRing;
            if (k < 0) k += family.modulationRing;
            return ring[k];
        };
        const float weight = static_cast<float>(counter) * family.fadeWeight;
        const float y = at(offset) * weight + at(previous) * (1.0f - weight);
        if (counter == family.fadeCounts) previous = offset;
        if (--w < 0) w = family.modulationRing - 1;
        return Q(y, flagWord);
    }
};

/** A recursive section of order N in the model's own form, run over a block of both channels at once: the
    two chains are independent, so their latencies overlap. The states are held in registers (every loop over
    k unrolls), which keeps every rounding as it is, and flushed as they are stored: no filter runs twice in a
    call, so that is the end of the call. */
template <int N>
[[gnu::always_inline]] inline void blockFilterPair(const float* coefficients, float* leftState, float* rightState,
                                                   float* left, float* right, int frames, float outputGain = 1.0f) {
    const float* b = coefficients;
    const float* a = coefficients + N; // a[1] .. a[N]
    float zl[N];
    float zr[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        zl[k] = leftState[k];
        zr[k] = rightState[k];
    }
    for (int i = 0; i < frames; ++i) {
        const float xl = left[i];
        const float xr = right[i];
        const float yl = b[0] * xl + zl[0];
        const float yr = b[0] * xr + zr[0];
#pragma GCC unroll 8
        for (int k = 0; k < N - 1; ++k) {
            zl[k] += zl[k + 1] + b[k + 1] * xl - a[k + 1] * yl;
            zr[k] += zr[k + 1] + b[k + 1] * xr - a[k + 1] * yr;
        }
        zl[N - 1] += b[N] * xl - a[N] * yl;
        zr[N - 1] += b[N] * xr - a[N] * yr;
        left[i] = yl * outputGain;
        right[i] = yr * outputGain;
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        leftState[k] = std::fabs(zl[k]) < kDenormalFloor ? 0.0f : zl[k];
        rightState[k] = std::fabs(zr[k]) < kDenormalFloor ? 0.0f : zr[k];
    }
}

/** One frame through a section of order N (3 or 7) of the same form. In a one-frame call the section's cost is
    in its states (loading, updating, flushing, storing), so they go four words at a time; each lane does the
    scalar form's operations in its order. The last state has no successor: its lane adds a zero, which can
    change only the sign of a zero result, and the flush makes that +0 either way. The word after the states
    is read and written back unchanged. */
template <int N>
[[gnu::always_inline]] inline float sectionFrame(const float* coefficients, float* state, float x,
                                                 float outputGain = 1.0f) {
    static_assert(N == 3 || N == 7);
    const float* b = coefficients;
    const float* a = coefficients + N;
    const float y = b[0] * x + state[0];
    const __m128 vx = _mm_set1_ps(x);
    const __m128 vy = _mm_set1_ps(y);
    const __m128 firstTwo = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
    const __m128 firstThree = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const auto step = [&](__m128 z, __m128 next, const float* bk, const float* ak) {
        const __m128 sum =
            _mm_sub_ps(_mm_add_ps(next, _mm_mul_ps(_mm_loadu_ps(bk), vx)), _mm_mul_ps(_mm_loadu_ps(ak), vy));
        const __m128 updated = _mm_add_ps(z, sum);
        const __m128 magnitude = _mm_and_ps(updated, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
        return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kDenormalFloor)), updated);
    };
    constexpr int last = N - 3; // the four words that hold the last three states and the word after them
    if constexpr (N == 7) _mm_storeu_ps(state, step(_mm_loadu_ps(state), _mm_loadu_ps(state + 1), b + 1, a + 1));
    const __m128 high = _mm_loadu_ps(state + last);
    const __m128 nextHigh = _mm_and_ps(_mm_loadu_ps(state + last + 1), firstTwo);
    const __m128 updatedHigh = step(high, nextHigh, b + last + 1, a + last + 1);
    _mm_storeu_ps(state + last, _mm_or_ps(_mm_and_ps(firstThree, updatedHigh), _mm_andnot_ps(firstThree, high)));
    return y * outputGain;
}

/** The one-frame sections read a word past their states and past their coefficients: both stay inside their
    tables. */
constexpr bool frameReadsStayInside() {
    for (const Variant& v : kVariants)
        if (v.state.outputSeventh[1] + 9 > v.state.total) return false;
    return constants::kOutputSeventh + 7 + 9 <= constants::kSize;
}
static_assert(frameReadsStayInside());

[[gnu::always_inline]] inline void meterChain(float* s, std::int32_t* si, const MeterState& m, const float* buffer, int frames, int peakHold,
                float release, float& out) {
    float held = s[m.held];
    std::int32_t counter = si[m.counter];
    float envelope = s[m.envelope];
    for (int i = 0; i < frames; ++i) {
        const float level = std::clamp(std::fabs(buffer[i]), kMeterFloor, 1.0f) * kMeterScale - kMeterOffset;
        if (level > held) {
            held = level;
            counter = 0;
        } else if (++counter > peakHold) {
            held = level;
            counter = 0;
        }
        const float magnitude = std::fabs(held);
        envelope = magnitude > envelope ? magnitude : envelope * release;
    }
    s[m.held] = held;
    si[m.counter] = counter;
    s[m.envelope] = envelope;
    out = envelope;
}

int clampedTap(const std::int32_t* words, int word, const Ring& ring) {
    // A tap never reads outside its ring, whatever the control word says.
    return std::clamp(words[word], 0, ring.size - 1);
}

/** The control block as the network reads it in every call. */
void deriveView(ControlView& view, const StateLayout& L, const Family& family, const float* C) {
    const std::int32_t* Ci = reinterpret_cast<const std::int32_t*>(C);
    for (int k = 0; k < kSmoothedCount; ++k)
        view.targets[static_cast<std::size_t>(k)] = C[control::kSmoothed[static_cast<std::size_t>(k)]];
    for (std::size_t k = 0; k < kTapWordsA.size(); ++k)
        view.tapsA[k] = clampedTap(Ci, kTapWordsA[k], L.*kTapRingsA[k]);
    for (std::size_t k = 0; k < kTapWordsB.size(); ++k)
        view.tapsB[k] = clampedTap(Ci, kTapWordsB[k], L.*kTapRingsB[k]);
    view.inputTapB = clampedTap(Ci, 101, L.b11);
    const auto modulationDepth = [&](int word) {
        return static_cast<int>(static_cast<float>(family.modulationRange) * std::clamp(C[word], 0.0f, 1.0f));
    };
    view.depthA = modulationDepth(58);
    view.depthB = modulationDepth(146);
}

/** The network over coreFrames core samples of the predelayed halves' inputs, into the two wet sums. */
void runNetwork(Core& net, const StateLayout& L, const float* constants, const ControlView& view,
                const float (&predelayed)[2][kMaxCoreFrames], float (&wet)[2][kMaxCoreFrames], int coreFrames,
                float smoothing) {
    float* s = net.s;
    const float* C = net.C;
    const float* targets = view.targets.data();
    float* smoothed = s + L.smoothed;
    const int* tapsA = view.tapsA.data();
    const int* tapsB = view.tapsB.data();
    const int inputTapB = view.inputTapB;
    const int depthA = view.depthA;
    const int depthB = view.depthB;

    for (int i = 0; i < coreFrames; ++i) {
        for (int k = 0; k < kSmoothedCount; ++k)
            smoothed[k] = (smoothed[k] - targets[k]) * smoothing + targets[k];
        const float* g = smoothed;

        // Half A.
        float x = net.sat(predelayed[0][i] + s[L.feedbackB]);
        float f = x;
        if (C[12] >= 0.5f) f = net.Q(net.sat(net.firstOrder(L.trebleA, S(13), x)), 16);
        float y = net.delay(L.a169, g[S(11)] * x + g[S(17)] * f);
        y = net.allPass(L.allPassA[0], S(18), 18, S(20), 20, y, [&](float v) { return net.delay(L.a151, v); });
        y = net.allPass(L.allPassA[1], S(22), 22, S(24), 24, y, [&](float v) { return net.delay(L.a247, v); });
        const float a1 = y;
        y = net.delay(L.a57, y);
        y = net.allPass(L.allPassA[2], S(26), 26, S(28), 28, y, [&](float v) {
            v = net.delay(L.a53, net.tap(L.a54, tapsA[0], v));
            v = net.allPass(L.allPassA[3], S(32), 32, S(34), 34, v,
                            [&](float u) { return net.delay(L.a613, net.tap(L.a616, tapsA[1], u)); });
            return net.delay(L.a193, net.tap(L.a195, tapsA[2], v));
        });
        y = net.delay(L.a13, net.tap(L.a453, tapsA[3], y));
        const float a2 = y;
        y = net.delay(L.a173, y);
        const float a3 = y;
        y = net.allPass(L.allPassA[4], S(42), 42, S(44), 44, y, [&](float v) {
            v = net.delay(L.a236, net.tap(L.a237, tapsA[4], v));
            v = net.allPass(L.allPassA[5], S(48), 48, S(50), 50, v, [&](float u) {
                u = net.delay(L.a145, net.tap(L.a147, tapsA[5], u));
                u = net.allPass(L.allPassA[6], S(54), 54, S(56), 56, u, [&](float z) {
                    z = net.modulatedDelay(L.modulatorA, constants::kNoiseA1, constants::kNoiseA2, constants, depthA,
                                           C[59], C[60], 61, z);
                    return net.delay(L.a85, net.tap(L.a429, tapsA[6], z));
                });
                return net.delay(L.a145b, net.tap(L.a147b, tapsA[7], u));
            });
            return net.delay(L.a236b, net.tap(L.a237b, tapsA[8], v));
        });
        y = net.delay(L.a282, net.tap(L.a85b, tapsA[9], y));
        const float a4 = y;
        const float x4A = net.delay(L.a40, net.tap(L.a607, tapsA[10], y));
        const auto twoBand = [&]<int o>(std::integral_constant<int, o>, int low1, int low2, int damping,
                                         float signal) {
            const float l1 = net.firstOrder(low1, S(72 + o), signal);
            const float l2 = net.firstOrder(low2, S(81 + o), signal);
            const float h = g[S(75 + o)] * (signal - l1);
            const float h2 = C[77 + o] >= 0.5f ? h * g[S(78 + o)] : h;
            const float band = net.sat(net.Q(kTwoBandGain * (g[S(76 + o)] * h + g[S(79 + o)] * h2), 80 + o) +
                                       net.Q(net.sat(g[S(84 + o)] * l2), 85 + o));
            float u = band;
            if (C[87 + o] < 0.5f) u = net.Q(net.sat(net.firstOrder(damping, S(88 + o), band)), 91 + o);
            return g[S(86 + o)] * band + g[S(92 + o)] * u;
        };
        const float outA = -twoBand(std::integral_constant<int, 0>{}, L.lowA1, L.lowA2, L.dampingA, x4A);

        // Half B.
        x = net.sat(predelayed[1][i] + outA);
        f = x;
        if (C[94] >= 0.5f) f = net.Q(net.sat(net.firstOrder(L.trebleB, S(95), x)), 98);
        y = net.delay(L.b92, net.tap(L.b11, inputTapB, g[S(93)] * x + g[S(99)] * f));
        y = net.allPass(L.allPassB[0], S(102), 102, S(104), 104, y, [&](float v) { return net.delay(L.b130, v); });
        y = net.allPass(L.allPassB[1], S(106), 106, S(108), 108, y,
                        [&](float v) { return net.delay(L.b178, net.tap(L.b30, tapsB[0], v)); });
        const float b1 = y;
        y = net.delay(L.b264, net.tap(L.b237, tapsB[1], y));
        y = net.allPass(L.allPassB[2], S(114), 114, S(116), 116, y, [&](float v) {
            v = net.delay(L.b52, net.tap(L.b53, tapsB[2], v));
            v = net.allPass(L.allPassB[3], S(120), 120, S(122), 122, v,
                            [&](float u) { return net.delay(L.b641, net.tap(L.b643, tapsB[3], u)); });
            return net.delay(L.b116, net.tap(L.b117, tapsB[4], v));
        });
        y = net.tap(L.b268, tapsB[5], y);
        const float b2 = y;
        y = net.delay(L.b172, y);
        const float b3 = y;
        y = net.allPass(L.allPassB[4], S(130), 130, S(132), 132, y, [&](float v) {
            v = net.delay(L.b238, net.tap(L.b239, tapsB[6], v));
            v = net.allPass(L.allPassB[5], S(136), 136, S(138), 138, v, [&](float u) {
                u = net.delay(L.b135, net.tap(L.b137, tapsB[7], u));
                u = net.allPass(L.allPassB[6], S(142), 142, S(144), 144, u, [&](float z) {
                    z = net.modulatedDelay(L.modulatorB, constants::kNoiseB1, constants::kNoiseB2, constants, depthB,
                                           C[147], C[148], 149, z);
                    return net.delay(L.b126, net.tap(L.b539, tapsB[8], z));
                });
                return net.delay(L.b135b, net.tap(L.b137b, tapsB[9], u));
            });
            return net.delay(L.b238b, net.tap(L.b239b, tapsB[10], v));
        });
        y = net.delay(L.b2, net.tap(L.b25, tapsB[11], y));
        const float b4 = y;
        const float x4B = net.delay(L.b2b, net.tap(L.b3, tapsB[12], y));
        s[L.feedbackB] = twoBand(std::integral_constant<int, control::kHalfBTwoBand>{}, L.lowB1, L.lowB2, L.dampingB, x4B);

        wet[0][i] = net.Q(net.sat(g[S(181)] * a1 + g[S(182)] * a2 - g[S(183)] * b2 + g[S(184)] * a4), 185);
        wet[1][i] = net.Q(net.sat(g[S(186)] * b1 + g[S(187)] * b3 - g[S(188)] * a3 + g[S(189)] * b4), 190);
    }

}

} // namespace

void CMarlintAmp_ZhOrveln::process(float** inputs, float** outputs, int frames, bool duplicateInput,
                                      bool sumOutput, float**, int) {
    int done = 0;
    while (done < frames) {
        const int chunk = std::min(frames - done, kBlockFrames);
        const float* left = inputs[0] + done;
        const float* right = (duplicateInput ? inputs[0] : inputs[1]) + done;
        float* outLeft = outputs[0] + done;
        float* outRight = sumOutput ? nullptr : outputs[1] + done;
        // A single frame takes a road of its own, where every stage is straight code.
        if (chunk == 1) processChunk<1>(left, right, outLeft, outRight, 1, sumOutput);
        else processChunk<0>(left, right, outLeft, outRight, chunk, sumOutput);
        done += chunk;
    }
}

// GCC cannot see that the block buffers are filled for frames samples before any stage reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int kFixedFrames>
void CMarlintAmp_ZhOrveln::processChunk(const float* left, const float* right, float* outLeft,
                                           float* outRight, int frameCount, bool sumOutput) {
    const int frames = kFixedFrames > 0 ? kFixedFrames : frameCount;
    // Calls may be as short as one frame: everything here that does not depend on the frame count is kept
    // small, and what depends only on the control block is derived once per control update.
    const float* constants = tableAt(3).floats();
    float* s = tableAt(4).floats();
    std::int32_t* si = tableAt(4).words();
    const float* C = tableAt(9).floats();
    const std::int32_t* Ci = tableAt(9).words();
    float* meterBlock = tableAt(10).floats();
    const bool isJump = Ci[control::kReset] != 0;
    const StateLayout& L = variant.state;
    const Family& family = *variant.family;
    const int rateFactor = variant.rateFactor;
    const float smoothing = isJump ? 0.0f : family.smoothing;
    const float rampFactor = isJump ? 0.0f : variant.gainRamp;

    // Input gain (one ramp for both channels: each sample of a channel moves it), meters, dry signal.
    float buffer[2][kBlockFrames]; // filled up to frames below; 1-frame calls must not clear it all
    float dry[2][kBlockFrames];
    const float* in[2] = {left, right};
    const float inputTarget = C[1];
    const float dryTarget = C[2];
    for (int c = 0; c < 2; ++c) {
        float ramp = s[L.inputRamp];
        for (int i = 0; i < frames; ++i) {
            const float x = in[c][i];
            // A non-finite sample would stay in the filters for good.
            ramp = (ramp - inputTarget) * rampFactor + inputTarget;
            buffer[c][i] = (std::fabs(x) <= 3.0e38f ? x : 0.0f) * ramp;
        }
        if (c == 1) s[L.inputRamp] = ramp;
    }
    meterChain(s, si, L.meters[0], buffer[0], frames, variant.peakHold, variant.meterRelease, meterBlock[0]);
    meterChain(s, si, L.meters[1], buffer[1], frames, variant.peakHold, variant.meterRelease, meterBlock[1]);
    for (int c = 0; c < 2; ++c) {
        float ramp = s[L.dryRamp];
        for (int i = 0; i < frames; ++i) {
            ramp = (ramp - dryTarget) * rampFactor + dryTarget;
            dry[c][i] = buffer[c][i] * ramp;
        }
        if (c == 1) s[L.dryRamp] = ramp;
    }

    // Band-limiting, then every rate factor-th sample goes on to the core.
    float core[2][kMaxCoreFrames];
    int coreFrames = 0;
    const std::int32_t phase = si[L.decimationPhase];
    std::int32_t nextPhase = phase;
    const bool isInputQuantised = C[3] >= 0.5f;
    if constexpr (kFixedFrames == 1) {
        buffer[0][0] = sectionFrame<7>(constants + constants::kInputSeventh, s + L.inputSeventh[0], buffer[0][0],
                                       kBandLimitGain);
        buffer[1][0] = sectionFrame<7>(constants + constants::kInputSeventh, s + L.inputSeventh[1], buffer[1][0],
                                       kBandLimitGain);
        buffer[0][0] = sectionFrame<3>(constants + constants::kInputThird, s + L.inputThird[0], buffer[0][0]);
        buffer[1][0] = sectionFrame<3>(constants + constants::kInputThird, s + L.inputThird[1], buffer[1][0]);
    } else {
        blockFilterPair<7>(constants + constants::kInputSeventh, s + L.inputSeventh[0], s + L.inputSeventh[1],
                           buffer[0], buffer[1], frames, kBandLimitGain);
        blockFilterPair<3>(constants + constants::kInputThird, s + L.inputThird[0], s + L.inputThird[1], buffer[0],
                           buffer[1], frames);
    }
    for (int c = 0; c < 2; ++c) {
        const auto channel = static_cast<std::size_t>(c);
        float held = s[L.decimationHeld[channel]];
        std::int32_t at = phase;
        int produced = 0;
        for (int i = 0; i < frames; ++i) {
            if (at == 0) held = buffer[c][i];
            if (++at == rateFactor) {
                at = 0;
                core[c][produced++] = isInputQuantised ? quantise(held) : held;
            }
        }
        s[L.decimationHeld[channel]] = held;
        nextPhase = at;
        coreFrames = produced;
    }
    si[L.decimationPhase] = nextPhase;

    // Predelay: the selected line writes and reads back at two lengths, cross-faded.
    const bool isShort = C[4] >= 0.5f;
    const PredelayLine& line = isShort ? L.shortLine : L.longLine;
    const int maxLength = isShort ? family.shortPredelay : family.longPredelay;
    const int length = std::clamp(Ci[isShort ? 10 : 7], 0, maxLength);
    std::int32_t& slot0 = si[line.slot0];
    std::int32_t& slot1 = si[line.slot1];
    float& fade = s[line.fade];
    float& fadeTarget = s[line.target];
    if (Ci[isShort ? 9 : 6] != 0) {
        slot0 = length;
        slot1 = length;
    }
    if (fade == fadeTarget) {
        if (fadeTarget >= 1.0f) slot1 = length;
        else slot0 = length;
        fadeTarget = fadeTarget >= 1.0f ? 0.0f : 1.0f;
    }
    slot0 = std::clamp(slot0, 0, maxLength);
    slot1 = std::clamp(slot1, 0, maxLength);
    float predelayed[2][kMaxCoreFrames];
    if (coreFrames > 0) {
        const float fadeStep = family.predelayFadeStep;
        const int lengths[2] = {slot0, slot1};
        const float target = fadeTarget;
        float weight = fade;
        std::int32_t& writeL = si[line.left.index()];
        std::int32_t& writeR = si[line.right.index()];
        const int size = line.left.size;
        for (int i = 0; i < coreFrames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const Ring& ring = c == 0 ? line.left : line.right;
                std::int32_t& at = c == 0 ? writeL : writeR;
                float* memory = s + ring.memory;
                memory[at] = core[c][i];
                int k0 = at - lengths[0];
                if (k0 < 0) k0 += size;
                int k1 = at - lengths[1];
                if (k1 < 0) k1 += size;
                // With both slots at one length the blend is that one read: the fade's phase, which depends
                // on where calls begin, then leaves no rounding in the signal.
                predelayed[c][i] = lengths[0] == lengths[1] ? memory[k0]
                                                            : memory[k0] * weight + memory[k1] * (1.0f - weight);
                if (++at == size) at = 0;
            }
            if (weight < target) weight = std::min(weight + fadeStep, target);
            else if (weight > target) weight = std::max(weight - fadeStep, target);
        }
        fade = weight;
    }

    // The network, once per core sample.
    Core net{s, si, C, s + L.smoothed, family};
    float wet[2][kMaxCoreFrames];
    if (coreFrames > 0) {
        if (view->block != C || view->version != controlVersion) {
            deriveView(*view, L, family, C);
            view->block = C;
            view->version = controlVersion;
        }
        runNetwork(net, L, constants, *view, predelayed, wet, coreFrames, smoothing);
    }

    // Back to the host rate: zero stuffing through a queue that hands out exactly frames samples. The stream
    // is the waiting words, then for each core sample its value times the rate factor and rateFactor - 1
    // zeros; the first frames words go on, the rest wait for the next call.
    const float stuffingGain = static_cast<float>(rateFactor);
    for (int c = 0; c < 2; ++c) {
        const auto channel = static_cast<std::size_t>(c);
        std::int32_t& fill = si[L.upsampleFill[channel]];
        float* waiting = s + L.upsampleWaiting[channel];
        const int count = std::clamp(fill, 0, rateFactor - 1);
        if (kFixedFrames == 1 && coreFrames == 0 && count > 0) {
            // Most one-frame calls: the front word goes on and the queue moves up (carried down from its back,
            // which a compiler does not turn into a call of memmove).
            float carried = waiting[count - 1];
            for (int w = count - 2; w >= 0; --w) {
                const float here = waiting[w];
                waiting[w] = carried;
                carried = here;
            }
            buffer[c][0] = carried;
            fill = count - 1;
            continue;
        }
        const int total = count + coreFrames * rateFactor;
        int position = 0;
        int zeros = 0; // zeros still owed after the last core sample taken
        int taken = 0;
        const auto next = [&]() {
            if (position < count) return waiting[position++];
            ++position;
            if (zeros > 0) {
                --zeros;
                return 0.0f;
            }
            zeros = rateFactor - 1;
            return wet[c][taken++] * stuffingGain;
        };
        for (int i = 0; i < frames; ++i)
            buffer[c][i] = next();
        // The words left over move to the front of the queue; each is read before it is overwritten.
        for (int w = 0; position < total; ++w)
            waiting[w] = next();
        fill = total - frames;
    }
    blockFilterPair<1>(constants + constants::kOutputFirst, s + L.outputFirst[0], s + L.outputFirst[1], buffer[0],
                       buffer[1], frames);
    if constexpr (kFixedFrames == 1) {
        buffer[0][0] = sectionFrame<7>(constants + constants::kOutputSeventh, s + L.outputSeventh[0],
                                       buffer[0][0], kRestorationGain);
        buffer[1][0] = sectionFrame<7>(constants + constants::kOutputSeventh, s + L.outputSeventh[1],
                                       buffer[1][0], kRestorationGain);
    } else {
        blockFilterPair<7>(constants + constants::kOutputSeventh, s + L.outputSeventh[0], s + L.outputSeventh[1],
                           buffer[0], buffer[1], frames, kRestorationGain);
    }

    // Mix with the dry signal, output gain, meters.
    const float wetTarget = C[191];
    const float outputTarget = C[192];
    for (int c = 0; c < 2; ++c) {
        float wetRamp = s[L.wetRamp];
        float outputRamp = s[L.outputRamp];
        for (int i = 0; i < frames; ++i) {
            wetRamp = (wetRamp - wetTarget) * rampFactor + wetTarget;
            outputRamp = (outputRamp - outputTarget) * rampFactor + outputTarget;
            buffer[c][i] = (buffer[c][i] * wetRamp + dry[c][i]) * outputRamp;
        }
        if (c == 1) {
            s[L.wetRamp] = wetRamp;
            s[L.outputRamp] = outputRamp;
        }
    }
    meterChain(s, si, L.meters[2], buffer[0], frames, variant.peakHold, variant.meterRelease, meterBlock[2]);
    meterChain(s, si, L.meters[3], buffer[1], frames, variant.peakHold, variant.meterRelease, meterBlock[3]);
    // An unclipped call, the common one, reads the log table's centre.
    const float* clipLog = constants + constants::kClipLog.offset + mapping::kLogSide;
    const float clipLevel =
        net.clip == 0.0f ? clipLog[0] : lookup::logTable(clipLog, std::clamp(net.clip, -kClipLimit, kClipLimit));
    meterBlock[4] = clipLevel > meterBlock[4] ? clipLevel : meterBlock[4] * variant.clipRelease;

    const float dcGain = constants[constants::kDcBlocker];
    const float dcLeak = constants[constants::kDcBlocker + 1];
    float* out[2] = {sumOutput ? buffer[0] : outLeft, sumOutput ? buffer[1] : outRight};
    for (int c = 0; c < 2; ++c) {
        float memory = s[L.dcBlocker[static_cast<std::size_t>(c)]];
        for (int i = 0; i < frames; ++i) {
            const float y = dcGain * buffer[c][i] + memory;
            memory -= dcLeak * y;
            out[c][i] = y;
        }
        s[L.dcBlocker[static_cast<std::size_t>(c)]] = memory;
    }
    if (sumOutput)
        for (int i = 0; i < frames; ++i)
            outLeft[i] = buffer[0][i] + buffer[1][i];
}
#pragma GCC diagnostic pop

} // namespace Zh::VARN96::DSP
