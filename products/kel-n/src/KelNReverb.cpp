/*
 * Builds the part of the reverb the channels share: an input gain stage, two coupled engines and
 * an output stage with mid and side gains. Stages come first because each engine connects to both
 * in its constructor.
 */
#include "products/kel-n/KelNReverb.h"

#include "products/kel-n/KelNParameters.h"

#include "dravenlit/dsp/LevelPanConverter.h"

KelNReverb::KelNReverb(wave::Environment& env, KelNParameters& parameters, std::int32_t channelCount,
                       LevelPanConverter* inputConverter)
    : Component(env), inputStage(std::make_unique<MultiVolumeFilter>(env)),
      outputStage(std::make_unique<MultiVolumeFilter>(env)), channels(channelCount) {
    outputStage->midGain().parameter().setRange(0.0f, kLargestStageGain);
    outputStage->sideGain().parameter().setRange(0.0f, kLargestStageGain);
    outputStage->processingOrder.set(MultiVolumeFilter::ProcessingOrder::midSideFirst);

    inputStage->processingOrder.set(MultiVolumeFilter::ProcessingOrder::channelsFirst);
    for (std::int32_t k = 0; k < MultiVolumeFilter::kChannels; ++k) {
        FloatParameterBus& gain = inputStage->channelGain(k);
        // In stereo a converter drives each gain from level and pan; otherwise both gains follow
        // the input level directly.
        if (channels == 2 && inputConverter != nullptr) {
            gain.parameter().setRange(0.0f, LevelPanConverter::kMaxLevel);
            gain.setProducer(&inputConverter->output(k));
        } else {
            gain.parameter().setRange(0.0f, kLargestInputGain);
            parameters.inputLevel.addListener(gain);
        }
    }

    engines[0] = std::make_unique<ReverbEngine>(*this, 0, parameters, nullptr);
    // The second engine receives the first and makes the connections between them in both
    // directions, so engine 0 has to be complete.
    engines[1] = std::make_unique<ReverbEngine>(*this, 1, parameters, engines[0].get());
}

KelNReverb::~KelNReverb() = default;
