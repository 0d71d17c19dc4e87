#pragma once

// What the Duskhall tests share: an engine driven directly, and a plug-in instance made as the library's
// entry makes it under the scripted host.
#include "platform/vst2/testing/HostedEffect.h"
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

using Instance = vst2::testing::HostedEffect<EffectVST>;

} // namespace duskhall::testing
