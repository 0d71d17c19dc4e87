#pragma once

// What the Tessa-4 tests share: a warmed instance under the scripted host, the values of frequencies and gains,
// and the levels of what comes out.
#include "platform/vst2/testing/HostedEffect.h"
#include "products/tessa-4/TessaPlugin.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace tessa4::testing {

/** One plug-in instance under the scripted host. warmed: suspended and resumed once more, so that the warm-up
    has run. */
class Instance : public vst2::testing::HostedEffect<APlugin> {
public:
    explicit Instance(float sampleRate = 44100.0f, bool isWarmed = true) : HostedEffect(sampleRate) {
        if (isWarmed) {
            dispatch(effMainsChanged, 0, 0);
            dispatch(effMainsChanged, 0, 1);
        }
    }

    /** Sets every value again and plays silence past two glides: the smoothers then sit on their targets
        (the warm-up leaves them e^-10 short). */
    void settle() {
        for (int i = 0; i < kParameterCount; ++i)
            set(i, get(i));
        const std::vector<float> silence(static_cast<std::size_t>(2 * effect->processing().smoothLength() + 2));
        play(silence);
    }
};

inline std::vector<float> sine(double hz, double sampleRate, std::size_t frames, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz *
                                                         static_cast<double>(i) / sampleRate));
    return out;
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

/** The normalised value of a frequency of per-channel k. */
inline float normalisedFrequency(int k, double hz) {
    return static_cast<float>(std::log(hz / kMinimum[static_cast<std::size_t>(k)]) /
                              std::log(kMaximum[static_cast<std::size_t>(k)] / kMinimum[static_cast<std::size_t>(k)]));
}
inline float normalisedGain(double gainDb) { return static_cast<float>((gainDb + 20.0) / 40.0); }

} // namespace tessa4::testing
