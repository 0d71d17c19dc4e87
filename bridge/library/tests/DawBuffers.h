#pragma once

#include "platform/vst2/AudioEffectX.h"

#include <cstddef>
#include <vector>

namespace bridge::test {

/** A test DAW's channels for one effect, made before its audio thread runs: a block is processed without
    making anything. */
class DawBuffers {
public:
    static constexpr VstInt32 kFrames = 256;

    DawBuffers(const AEffect* effect, float inputLevel)
        : inputs(static_cast<std::size_t>(effect->numInputs), std::vector<float>(kFrames, inputLevel)),
          outputs(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(kFrames)) {
        for (auto& channel : inputs)
            in.push_back(channel.data());
        for (auto& channel : outputs)
            out.push_back(channel.data());
    }
    DawBuffers(const DawBuffers&) = delete;
    DawBuffers& operator=(const DawBuffers&) = delete;

    /** One block of kFrames through the effect. */
    void process(AEffect* effect) { effect->processReplacing(effect, in.data(), out.data(), kFrames); }

private:
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> in, out;
};

} // namespace bridge::test
