#pragma once

// What the Duskhall tests share: an engine driven directly, and a plug-in instance made as the library's
// entry makes it under the scripted host.
#include "platform/vst2/testing/ScriptedHost.h"
#include "products/duskhall/EffectVST.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace duskhall::testing {

/** Plays `frames` frames through the engine in blocks, both channels from `source`; answers the outputs. */
inline std::vector<std::vector<float>> run(CrowdEngine& engine, std::size_t frames,
                                           const std::function<float(std::size_t)>& source,
                                           int inputCount = 2, std::size_t block = 256) {
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    std::vector<float> inL(block), inR(block);
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min(block, frames - at);
        for (std::size_t i = 0; i < n; ++i)
            inL[i] = inR[i] = source(at + i);
        const float* ins[2] = {inL.data(), inputCount == 2 ? inR.data() : nullptr};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        engine.process(ins, outs, inputCount, 2, static_cast<int>(n));
    }
    return out;
}

inline float silence(std::size_t) {
    return 0.0f;
}

/** One plug-in instance, closed as a host closes it (effClose deletes it). */
class Instance {
public:
    explicit Instance(float sampleRate = 44100.0f)
        : effect(new EffectVST(&vst2::testing::ScriptedHost::callback)) {
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(effSetBlockSize, 0, 512);
        dispatch(effMainsChanged, 0, 1);
    }
    ~Instance() { dispatch(effClose); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* record() { return effect->getAeffect(); }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record()->dispatcher(record(), opcode, index, value, ptr, opt);
    }
    void set(VstInt32 index, float value) { record()->setParameter(record(), index, value); }
    float get(VstInt32 index) { return record()->getParameter(record(), index); }

    std::vector<unsigned char> chunk(bool isPreset) {
        void* data = nullptr;
        const auto size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return {bytes, bytes + size};
    }
    VstIntPtr setChunk(std::vector<unsigned char> bytes, bool isPreset) {
        return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    }

    EffectVST* const effect;
};

} // namespace duskhall::testing
