#pragma once

#include "products/kel-n/MultiVolumeFilter.h"
#include "products/kel-n/ReverbEngine.h"

#include <array>
#include <cstdint>
#include <memory>

class KelNParameters;
class LevelPanConverter;

namespace wave {
class Environment;
}

/** The reverb's wet path: a two-channel input stage, two cross-coupled reverb engines (engine 0 left, 1
    right) and a two-channel output stage. The processor owns it and wires its stages to its channels; the
    space model sets its values. Built off the audio thread; rendered and set on it. */
class KelNReverb : public wave::Component {
public:
    static constexpr std::int32_t kEngines = 2;
    /** +36 dB: the input stage's channel gains when "Input Level" drives them. */
    static constexpr float kLargestInputGain = 63.095734f;
    static constexpr float kLargestStageGain = 1.5f;

    /** channels: the layout's (1 or 2); inputConverter drives the input stage's channel gains in stereo
        (null otherwise: "Input Level" of parameters drives them). Throws std::bad_alloc. */
    KelNReverb(wave::Environment& env, KelNParameters& parameters, std::int32_t channels,
               LevelPanConverter* inputConverter);
    ~KelNReverb();

    ReverbEngine& engine(std::int32_t e) { return *engines[static_cast<std::size_t>(e)]; }
    std::int32_t channelCount() const { return channels; }
    wave::Environment& processingEnvironment() { return environment; }

    std::unique_ptr<MultiVolumeFilter> inputStage;
    std::unique_ptr<MultiVolumeFilter> outputStage;

private:
    std::array<std::unique_ptr<ReverbEngine>, kEngines> engines;
    std::int32_t channels;
};
