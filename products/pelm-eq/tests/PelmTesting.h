#pragma once

// What the Pelm EQ tests share: the effect made as the library's entry makes it under the scripted host, and
// the measures taken on what it plays.
#include "platform/vst2/testing/HostedEffect.h"
#include "products/pelm-eq/PelmEqEffect.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace pelm::testing {

/** The product as the entry hands it over: constructed, then its programs created. */
class EntryMadeEffect : public PelmEqEffect {
public:
    explicit EntryMadeEffect(audioMasterCallback host) : PelmEqEffect(host) { createPrograms(); }
};

using Instance = vst2::testing::HostedEffect<EntryMadeEffect>;

inline constexpr VstInt32 kInputGain = 10;
inline constexpr VstInt32 kOutputGain = 11;
inline constexpr VstInt32 kPhaseInvert = 12;
inline constexpr VstInt32 kBypass = 13;

/** The normalised value of a band gain in dB (-12 to 12). */
inline float bandValue(double db) {
    return static_cast<float>((db + 12.0) / 24.0);
}

inline std::vector<double> sine(double hz, double rate, std::size_t frames, double amplitude = 0.5) {
    std::vector<double> samples(frames);
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    return samples;
}

/** The amplitude of the hz part of samples[from, from + frames): frames should hold whole periods. */
template <class Samples>
double amplitudeAt(const Samples& samples, double hz, double rate, std::size_t from, std::size_t frames) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(from + n) / rate;
        re += static_cast<double>(samples[from + n]) * std::cos(phase);
        im += static_cast<double>(samples[from + n]) * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

/** The gains in dB at each of several whole frequencies (Hz) of what play does to their sum: a quarter second
    settles the filters, the next whole second is measured, where each frequency has a bin of its own. */
template <class Play>
std::vector<double> gainsDbAt(const std::vector<double>& frequencies, double rate, Play&& play) {
    const auto second = static_cast<std::size_t>(rate);
    const std::size_t settle = second / 4;
    const double amplitude = 0.4 / static_cast<double>(frequencies.size());
    std::vector<double> in(settle + second, 0.0);
    for (const double hz : frequencies) {
        const std::vector<double> tone = sine(hz, rate, in.size(), amplitude);
        for (std::size_t n = 0; n < in.size(); ++n)
            in[n] += tone[n];
    }
    const std::vector<double> out = play(in);
    std::vector<double> gains;
    for (const double hz : frequencies)
        gains.push_back(decibels(amplitudeAt(out, hz, rate, settle, second) / amplitude));
    return gains;
}

template <class Play> double gainDbAt(double hz, double rate, Play&& play) {
    return gainsDbAt({hz}, rate, play).front();
}

/** Plays both channels of a signal through processReplacing, as floats; answers the left output. */
inline std::vector<double> playFloat(Instance& fx, const std::vector<double>& signal,
                                     std::size_t block = 512) {
    std::vector<float> in(signal.begin(), signal.end());
    const auto out = fx.play(in, in, block);
    return {out[0].begin(), out[0].end()};
}

/** The same through processDoubleReplacing, with the double precision set first. */
inline std::vector<double> playDouble(Instance& fx, std::vector<double> signal, std::size_t block = 512) {
    fx.dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64);
    std::vector<double> right = signal, left(signal.size()), rightOut(signal.size());
    for (std::size_t at = 0; at < signal.size(); at += block) {
        const std::size_t n = std::min(block, signal.size() - at);
        double* ins[2] = {signal.data() + at, right.data() + at};
        double* outs[2] = {left.data() + at, rightOut.data() + at};
        fx.record()->processDoubleReplacing(fx.record(), ins, outs, static_cast<VstInt32>(n));
    }
    return left;
}

} // namespace pelm::testing
