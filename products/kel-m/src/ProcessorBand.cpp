/*
 * Wires one equaliser band's gain path and computes the curves drawn for it. The static gain is
 * smoothed and summed with the compander's change in gainMixer; the compander listens to
 * triggerMixer, which has one input per channel, and two meters watch the trigger and the change.
 * Changes of dynamicState or the gain scale arrive in propertyChanged and become mixer weights.
 * rebuildResponseSources has to run after a mode change, since it recreates the response objects,
 * realigns the trigger and refills the curves through updateResponse.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Bounds the smoothed gain, the scaled sum in updateResponse and the span of the gain change
// meter, so all three have to move together.
constexpr float kBandGainLimitDb = 30.0f;
constexpr float kMaximumMixerWeight = 2.0f;
/** The Flat Tilt pivot, Hz. */
constexpr double kTiltPivotHz = 640.0;
constexpr float kTriggerMeterFloorDb = -120.0f;
constexpr float kTriggerMeterFallDbPerSecond = 70.0f;
constexpr float kTriggerPeakFallDbPerSecond = 60.0f;

} // namespace

KelMProcessor::Band::Band(KelMProcessor& processor, EQParameterSet& set)
    : autoGainResponse(kAutoGainPoints, 1.0f), compander(processor.environment()),
      gainMixer(processor.environment(), 0), gainChangeMeter(processor.environment()),
      smoothedGain(processor.environment(), 0.0f), parameters(set), owner(processor),
      triggerMeter(processor.environment()), triggerMixer(processor.environment(), processor.channelCount()) {
    smoothedGain.parameter().setRange(-kBandGainLimitDb, kBandGainLimitDb);
    set.gain.addListener(smoothedGain);
    gainMixer.setGainRange(0.0f, kMaximumMixerWeight);
    // The order of the two inputs is fixed: GainSum::render and propertyChanged address the static
    // gain as input 0 and the compander as input 1.
    gainMixer.addInput(&smoothedGain, 1.0f);
    // A constant weight of 0 keeps a static band's compander from being rendered at all.
    gainMixer.addInput(&compander, 0.0f);
    processor.gainScale.addListener(gainScale);
    triggerMixer.operation.set(Mixer::Operation::PeakMagnitude);
    // With all weights at 0 no channel reaches the detector until its weight is raised.
    for (std::int32_t c = 0; c < processor.channelCount(); ++c)
        triggerMixer.gain(c)->assign(0.0f);

    compander.setInput(&triggerMixer);
    set.dynamicRange.addListener(compander.range);

    gainChangeMeter.setInput(&compander);
    gainChangeMeter.detection.set(LevelMeter::Detection::minimum);
    gainChangeMeter.minimumLevel.set(-kBandGainLimitDb);
    gainChangeMeter.maximumLevel.set(0.0f);
    gainChangeMeter.inputDomain.set(LevelMeter::LevelDomain::decibels);
    triggerMeter.setInput(&triggerMixer);
    triggerMeter.minimumLevel.set(kTriggerMeterFloorDb);
    triggerMeter.maximumLevel.set(0.0f);
    triggerMeter.barFallRate.set(kTriggerMeterFallDbPerSecond);
    triggerMeter.peakFallRate.set(kTriggerPeakFallDbPerSecond);
    // Both meters rest until propertyChanged sees the band become dynamic, so a static band does
    // not pay for them.
    gainChangeMeter.setActive(false);
    triggerMeter.setActive(false);
    // The band's index is added to the first slot of each kind: bandIndex 3 takes
    // kTriggerMeterSlot + 3 and kGainChangeMeterSlot + 3.
    const auto slot = [&](std::int32_t first) { return static_cast<std::size_t>(first + set.bandIndex); };
    if (slot(kTriggerMeterSlot) < processor.levelSources.size()) {
        processor.levelSources[slot(kGainChangeMeterSlot)] = &gainChangeMeter;
        processor.levelSources[slot(kTriggerMeterSlot)] = &triggerMeter;
    }
}

KelMProcessor::Band::~Band() = default;

// Skips the mixing when it would change nothing: gain x 1 + change x 0 is just the gain, so the
// smoothed block is handed on as it is. In all other cases the ordinary mixer does the sum.
void KelMProcessor::Band::GainSum::render(wave::BasicBlock<float>* block, std::int32_t count,
                                          std::int32_t flags) {
    FloatParameterBus* const scale = gain(0);
    FloatParameterBus* const dynamic = gain(1);
    wave::Producer* const smoothed = input(0);
    float scaleValue = 0.0f;
    float dynamicValue = 0.0f;
    // The short path needs both weights to come from their own embedded source, not an outside
    // producer, and to rest for the whole block of count samples. A weight still ramping towards 1
    // or 0 therefore goes through the full mix.
    if (isSumming() && scale != nullptr && dynamic != nullptr && smoothed != nullptr &&
        &scale->producer() == &scale->embeddedSource() &&
        &dynamic->producer() == &dynamic->embeddedSource() &&
        scale->embeddedSource().restingValue(count, scaleValue) &&
        std::fabs(scaleValue - 1.0f) <= wave::kNoChange &&
        dynamic->embeddedSource().restingValue(count, dynamicValue) &&
        std::fabs(dynamicValue) <= wave::kNoChange) {
        const wave::BasicBlock<float>& gainDb = smoothed->pull(count);
        // The constant flag has to follow the pulled block, as this node passes that block on in
        // place of its own.
        setConstant(smoothed->isConstant());
        complete(gainDb);
        return;
    }
    Mixer::render(block, count, flags);
}

// Any property lands here, and the weights are reassigned whichever one changed. Both weights
// carry the gain scale, so a scale of 0.5 halves the static gain and the dynamic change alike; a
// static band's second weight is 0.
void KelMProcessor::Band::propertyChanged(AbstractProperty& property) {
    if (&property == &dynamicState) {
        gainChangeMeter.setActive(isDynamic());
        triggerMeter.setActive(isDynamic());
        for (std::unique_ptr<wave::DelayFilter>& delay : alignmentDelays)
            if (delay != nullptr) delay->setActive(isDynamic());
    }
    gainMixer.gain(0)->assign(gainScale.get());
    if (FloatParameterBus* dynamicWeight = gainMixer.gain(1); dynamicWeight != nullptr)
        dynamicWeight->assign(isDynamic() ? gainScale.get() : 0.0f);
}

// Recomputes the prototype for the gain at one sample of the dynamic block; a negative position
// leaves the dynamic part out. The sum is scaled before it is clamped: 20 dB static plus 6 dB
// dynamic at a scale of 1.5 gives 39, held at 30 dB.
void KelMProcessor::Band::updateResponse(std::int32_t samplePosition) {
    if (!isActive()) return;
    float gainDb = parameters.gain.value();
    if (isDynamic() && dynamicGainBlock != nullptr && samplePosition >= 0)
        gainDb += dynamicGainBlock[samplePosition];
    const float scale = owner.gainScale.value();
    gainDb = std::clamp(gainDb * scale, -kBandGainLimitDb, kBandGainLimitDb);

    const double rate = owner.currentSampleRate();
    const double twoPi = 2.0 * std::numbers::pi;
    // The frequency parameter holds log2 of Hz, hence exp2. The result is in radians per sample:
    // 1000 Hz at 48000 Hz gives about 0.131.
    const auto w0 =
        static_cast<float>(twoPi * std::exp2(static_cast<double>(parameters.frequency.value())) / rate);
    const auto pivot = static_cast<float>(twoPi * kTiltPivotHz / rate);
    const AnalogFilterPrototype::Shape shape = parameters.shape.entry();
    const EQFilter::Slope slope = parameters.slope.entry();
    const float q = EQFilter::qFromNormalized(parameters.q.value());
    EQFilter::configurePrototype(shape, slope, gainDb, q, w0, mainPrototype, pivot);

    // A dynamic band gets a prototype of its own here, so that the auto gain does not follow each
    // swing. With a gain of 4 dB, a range of -6 dB and a scale of 1 the middle is 4 - 3 = 1 dB. A
    // static band reuses mainPrototype.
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
        // Must follow configurePrototype, as the digital records are derived from mainPrototype.
        // The caches are reset afterwards because they were filled from the previous prototype.
        wave::computeDigitalCoefficients(mainPrototype, biquadResponse->records, EQFilter::AnalogMatched,
                                         false);
        biquadResponse->resetCache();
    }
    if (analogResponse != nullptr) analogResponse->resetCache();
    if (magnitudeResponse != nullptr) magnitudeResponse->resetCache();
}

// Turns the meter's span round with the sign of the change: 0 to 30 dB tracking the maximum when
// expanding, -30 to 0 dB tracking the minimum otherwise. An unchanged direction sends no request.
void KelMProcessor::Band::setDynamicDirection(bool expand) {
    if (expand == isExpanding) return;
    isExpanding = expand;
    // The meter's settings belong to the interface that reads it: asked for here, taken there.
    gainChangeMeter.requestSetting(expand ? LevelMeter::Detection::maximum : LevelMeter::Detection::minimum,
                                   expand ? 0.0f : -kBandGainLimitDb, expand ? kBandGainLimitDb : 0.0f);
}

// Fewer than 1 sample destroys the delay, so the caller must afterwards give a new input to
// whatever read it, as updateAlignment does. A delay that is kept has its maximum set before its
// length, so that the new length fits.
void KelMProcessor::Band::setAlignmentDelay(std::int32_t which, std::int32_t samples) {
    std::unique_ptr<wave::DelayFilter>& delay = alignmentDelays[static_cast<std::size_t>(which)];
    if (samples < 1) {
        delay.reset();
        return;
    }
    if (delay == nullptr)
        delay = std::make_unique<wave::DelayFilter>(owner.environment(), samples);
    else
        delay->delayLine().setMaximumDelay(samples);
    delay->delayLine().setDelay(samples);
    delay->setActive(isDynamic());
}

// Without a plan or outside Linear Phase all three delays go and the direct wiring is restored.
// Otherwise delay 0 serves the trigger, 1 the trigger meter and 2 the gain change meter.
void KelMProcessor::Band::updateAlignment() {
    const PartitionPlan* plan = owner.plan.get();
    if (plan == nullptr || owner.processingMode.entry() != ProcessingMode::linearPhase) {
        for (std::int32_t which = 0; which < 3; ++which)
            setAlignmentDelay(which, 0);
        compander.setInput(&triggerMixer);
        triggerMeter.setInput(&triggerMixer);
        gainChangeMeter.setInput(&compander);
        return;
    }
    // The dynamic gain enters the kernel at its centre: the trigger is delayed to meet it there.
    std::int32_t trigger = owner.kernelLength(owner.currentSampleRate()) / 2 - plan->hop;
    std::int32_t meters = 0;
    // With two passes the left/right chain runs before the mid/side one, so a mid or side band
    // waits half the total latency longer. For a trigger delay of 1536 and a total of 4096, such a
    // band is triggered after 1536 + 2048 = 3584 samples; any other band keeps 1536 and its meters
    // get the remaining 2560.
    if (owner.placementPasses() == 2) {
        const std::int32_t total = owner.KelMParameters::latency(owner.currentSampleRate());
        const StereoPlacement placement = parameters.stereoPlacement.entry();
        if (placement == StereoPlacement::mid || placement == StereoPlacement::side)
            trigger += total / 2;
        else
            meters = total - trigger;
    }
    setAlignmentDelay(0, trigger);
    wave::DelayFilter* triggerDelay = alignmentDelays[0].get();
    wave::Producer* delayedTrigger = &triggerMixer;
    if (triggerDelay != nullptr) {
        triggerDelay->setInput(&triggerMixer);
        delayedTrigger = triggerDelay;
    }
    compander.setInput(delayedTrigger);
    // The two meters get the same extra delay, so the trigger and the change it caused are shown
    // together. When meters is 0 both delays are gone and the branch below connects the meters
    // directly.
    setAlignmentDelay(1, meters);
    setAlignmentDelay(2, meters);
    if (alignmentDelays[1] != nullptr && alignmentDelays[2] != nullptr) {
        alignmentDelays[1]->setInput(delayedTrigger);
        alignmentDelays[2]->setInput(&compander);
        triggerMeter.setInput(alignmentDelays[1].get());
        gainChangeMeter.setInput(alignmentDelays[2].get());
    } else {
        triggerMeter.setInput(delayedTrigger);
        gainChangeMeter.setInput(&compander);
    }
}

// Drops the old sources first, so only those of the current mode exist and updateResponse can tell
// by null which to refresh. The old dynamic block is forgotten too, and -1 asks for the static
// curve.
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
