#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kBandGainLimitDb = 30.0f;
constexpr float kMaximumMixerWeight = 2.0f;
/** The Flat Tilt pivot, Hz. */
constexpr double kTiltPivotHz = 640.0;

} // namespace

KelMProcessor::Band::Band(KelMProcessor& processor, EQParameterSet& set)
    : autoGainResponse(kAutoGainPoints, 1.0f), gainMixer(processor.environment(), 0),
      smoothedGain(processor.environment(), 0.0f), parameters(set), owner(processor),
      triggerMixer(processor.environment(), processor.channelCount()) {
    smoothedGain.parameter().setRange(-kBandGainLimitDb, kBandGainLimitDb);
    set.gain.addListener(smoothedGain);
    gainMixer.setGainRange(0.0f, kMaximumMixerWeight);
    gainMixer.addInput(&smoothedGain, 1.0f);
    processor.gainScale.addListener(gainScale);
    triggerMixer.operation.set(Mixer::Operation::PeakMagnitude);
    for (std::int32_t c = 0; c < processor.channelCount(); ++c)
        triggerMixer.gain(c)->assign(0.0f);
}

KelMProcessor::Band::~Band() = default;

void KelMProcessor::Band::propertyChanged(AbstractProperty&) {
    gainMixer.gain(0)->assign(gainScale.get());
    if (FloatParameterBus* dynamicWeight = gainMixer.gain(1); dynamicWeight != nullptr)
        dynamicWeight->assign(isDynamic() ? gainScale.get() : 0.0f);
}

void KelMProcessor::Band::updateResponse(std::int32_t samplePosition) {
    if (!isActive()) return;
    float gainDb = parameters.gain.value();
    if (isDynamic() && dynamicGainBlock != nullptr && samplePosition >= 0)
        gainDb += dynamicGainBlock[samplePosition];
    const float scale = owner.gainScale.value();
    gainDb = std::clamp(gainDb * scale, -kBandGainLimitDb, kBandGainLimitDb);

    const double rate = owner.currentSampleRate();
    const double twoPi = 2.0 * std::numbers::pi;
    const auto w0 =
        static_cast<float>(twoPi * std::exp2(static_cast<double>(parameters.frequency.value())) / rate);
    const auto pivot = static_cast<float>(twoPi * kTiltPivotHz / rate);
    const AnalogFilterPrototype::Shape shape = parameters.shape.entry();
    const EQFilter::Slope slope = parameters.slope.entry();
    const float q = EQFilter::qFromNormalized(parameters.q.value());
    EQFilter::configurePrototype(shape, slope, gainDb, q, w0, mainPrototype, pivot);

    if (owner.autoGain.entry()) {
        AnalogFilterPrototype* used = &mainPrototype;
        if (isDynamic()) {
            // The middle of the dynamic swing stands for the band.
            const float middle =
                std::clamp((parameters.dynamicRange.value() * 0.5f + parameters.gain.value()) * scale,
                           -kBandGainLimitDb, kBandGainLimitDb);
            EQFilter::configurePrototype(shape, slope, middle, q, w0, autoGainPrototype, pivot);
            used = &autoGainPrototype;
        }
        used->magnitudesSquared(owner.autoGainOmega.data(), autoGainResponse.data(), kAutoGainPoints);
    }

    if (biquadResponse != nullptr) {
        wave::computeDigitalCoefficients(mainPrototype, biquadResponse->records, EQFilter::AnalogMatched,
                                         false);
        biquadResponse->resetCache();
    }
    if (analogResponse != nullptr) analogResponse->resetCache();
    if (magnitudeResponse != nullptr) magnitudeResponse->resetCache();
}

void KelMProcessor::Band::updateAlignment() {}

void KelMProcessor::Band::rebuildResponseSources() {
    analogResponse.reset();
    biquadResponse.reset();
    magnitudeResponse.reset();
    dynamicGainBlock = nullptr;
    const float* grid = owner.bins.data();
    switch (owner.processingMode.entry()) {
    case ProcessingMode::naturalPhase:
        analogResponse = std::make_unique<EQAnalogResponse>(owner.responseMapping, grid, mainPrototype);
        biquadResponse = std::make_unique<EQBiquadResponse>(owner.responseMapping, grid, mainPrototype);
        break;
    case ProcessingMode::linearPhase:
        magnitudeResponse = std::make_unique<EQMagnitudeResponse>(owner.responseMapping, grid, mainPrototype);
        break;
    default:
        break;
    }
    updateAlignment();
    updateResponse(-1);
}
