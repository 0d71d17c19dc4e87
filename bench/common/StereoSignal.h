// Stereo test signals and the measures taken on them, for the benchmarks that run ours and a peer on the same
// input: noise, tones, their level, a signal run block by block, and the bell bands both are set to.
#pragma once

#include "bench/common/VstPeer.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace benchsignal {

/** Denormals flushed as on the framework's audio thread, for the life of the object; the peer runs on the
    same thread under the same word. */
struct AudioControlWord {
    AudioControlWord() : saved(_mm_getcsr()) { _mm_setcsr(0x9FC0); }
    ~AudioControlWord() { _mm_setcsr(saved); }
    AudioControlWord(const AudioControlWord&) = delete;
    AudioControlWord& operator=(const AudioControlWord&) = delete;
    unsigned saved;
};

/** The bell cascade that ours and the peer are both set to: kBands bands from kLowestHz to kHighestHz. */
inline constexpr std::int32_t kBands = 16;
inline constexpr float kLowestHz = 30.0f;
inline constexpr float kHighestHz = 16000.0f;
inline constexpr float kBandGainDb = 6.0f;

/** The cascade's bands, geometrically spread, gains alternating +kBandGainDb and -kBandGainDb. Frequencies
   are rounded to three significant digits, which the peer's parameter display shows exactly, so that both get
    the same. */
inline std::array<benchpeer::Band, kBands> cascadeBands() {
    std::array<benchpeer::Band, kBands> bands{};
    for (std::int32_t k = 0; k < kBands; ++k) {
        const double hz = kLowestHz * std::pow(double{kHighestHz} / kLowestHz, k / double{kBands - 1});
        const double scale = std::pow(10.0, std::floor(std::log10(hz)) - 2.0);
        bands[static_cast<std::size_t>(k)] = {static_cast<float>(std::round(hz / scale) * scale),
                                              k % 2 == 0 ? kBandGainDb : -kBandGainDb};
    }
    return bands;
}

/** A stereo signal of one block or more, channel by channel. */
struct StereoSignal {
    explicit StereoSignal(std::int32_t frames)
        : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {}
    std::int32_t frames() const { return static_cast<std::int32_t>(left.size()); }
    std::vector<float> left;
    std::vector<float> right;
};

/** Uniform noise in -0.5 .. 0.5, the same on every call. */
inline StereoSignal whiteNoise(std::int32_t frames) {
    StereoSignal signal(frames);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
        signal.left[i] = uniform(random);
        signal.right[i] = uniform(random);
    }
    return signal;
}

/** A sine of amplitude 0.25 at hz, the same on both channels. */
inline StereoSignal tone(std::int32_t frames, float hz, float sampleRate) {
    StereoSignal signal(frames);
    for (std::size_t i = 0; i < signal.left.size(); ++i)
        signal.left[i] = signal.right[i] =
            0.25f *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate));
    return signal;
}

inline double rms(const float* x, std::int32_t count) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += double{x[i]} * x[i];
    return std::sqrt(sum / std::max(count, 1));
}

/** Runs process(inLeft, inRight, outLeft, outRight) block by block over a whole signal; a last partial block
    is left silent. */
template <class Process>
StereoSignal runThrough(const StereoSignal& in, std::int32_t block, Process&& process) {
    StereoSignal copy = in;
    StereoSignal out(in.frames());
    for (std::int32_t done = 0; done + block <= in.frames(); done += block) {
        const auto at = static_cast<std::size_t>(done);
        process(&copy.left[at], &copy.right[at], &out.left[at], &out.right[at]);
    }
    return out;
}

/** The gain in dB that a tone at hz takes through process, run in blocks over about a second, measured over
    the last half of it. */
template <class Process>
double toneGainDb(float hz, float sampleRate, std::int32_t block, Process&& process) {
    const std::int32_t frames = static_cast<std::int32_t>(sampleRate) / block * block;
    const StereoSignal in = tone(frames, hz, sampleRate);
    const StereoSignal out = runThrough(in, block, process);
    const std::int32_t half = frames / 2;
    return 20.0 * std::log10(rms(&out.left[static_cast<std::size_t>(half)], half) /
                             rms(&in.left[static_cast<std::size_t>(half)], half));
}

} // namespace benchsignal
