#pragma once

// What the Tessa-4 tests share: an instance made as the library's entry makes it, under the scripted host,
// host-sized blocks played through it, and the levels of what comes out.
#include "platform/vst2/testing/ScriptedHost.h"
#include "products/tessa-4/TessaPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tessa4::testing {

/** One plug-in instance, opened and resumed as a host does it, closed as a host closes it (effClose deletes
    it). warmed: suspended and resumed once more, so that the warm-up has run. */
class Instance {
public:
    explicit Instance(float sampleRate = 44100.0f, bool isWarmed = true)
        : effect(new APlugin(&vst2::testing::ScriptedHost::callback)) {
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(effSetBlockSize, 0, 512);
        dispatch(effMainsChanged, 0, 1);
        if (isWarmed) {
            dispatch(effMainsChanged, 0, 0);
            dispatch(effMainsChanged, 0, 1);
        }
    }
    ~Instance() { dispatch(effClose); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* record() { return effect->getAeffect(); }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record()->dispatcher(record(), opcode, index, value, ptr, opt);
    }
    void set(VstInt32 index, float normalized) { record()->setParameter(record(), index, normalized); }
    float get(VstInt32 index) { return record()->getParameter(record(), index); }

    /** Sets every value again and plays silence past two glides: the smoothers then sit on their targets
        (the warm-up leaves them e^-10 short). */
    void settle() {
        for (int i = 0; i < kParameterCount; ++i)
            set(i, get(i));
        const std::vector<float> silence(static_cast<std::size_t>(2 * effect->processing().smoothLength() + 2));
        play(silence);
    }

    std::vector<std::vector<float>> play(const std::vector<float>& left, const std::vector<float>& right,
                                         std::size_t block = 512) {
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
        std::vector<float> inL(block), inR(block);
        for (std::size_t at = 0; at < left.size(); at += block) {
            const std::size_t n = std::min(block, left.size() - at);
            std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(at), n, inL.begin());
            std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(at), n, inR.begin());
            float* ins[2] = {inL.data(), inR.data()};
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            record()->processReplacing(record(), ins, outs, static_cast<VstInt32>(n));
        }
        return out;
    }
    std::vector<std::vector<float>> play(const std::vector<float>& both, std::size_t block = 512) {
        return play(both, both, block);
    }

    APlugin* effect;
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
