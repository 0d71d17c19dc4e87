/*
 * Wires a channel's bands into a serial chain and, when a convolution plan exists, puts a
 * convolver at its end whose kernel asks the chain itself for its frequency response. In linear
 * phase the kernel carries the whole band curve and the convolver reads the chain's input; in
 * natural phase it follows the band filters and corrects them. updateConvolutionPlan replaces the
 * shared plan and scratch buffers first, then rebuilds the bands' response sources, then lets the
 * channels adapt.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/wave/Environment.h"

#include <cmath>
#include <numbers>

namespace {

constexpr std::int32_t kHannWindow = 1;
/** The linear-phase crossfade: the hop of the largest level plus this, in samples. */
constexpr double kCrossfadeExtraSamples = 0.4;
constexpr double kLinearCrossfadeMsPerSample = 999.99994;

// Rounds a non-negative count up to a multiple of four: 2049 gives 2052, while 2048 stays as it
// is.
std::int32_t paddedToFour(std::int32_t n) {
    return (n + 3) / 4 * 4;
}

} // namespace

KelMProcessor::KelMChannel::BandChain::BandChain(KelMChannel& owner, KelMProcessor& processorToUse)
    : DiscreteFrequencyResponseSource(processorToUse.responseMapping), channel(owner),
      processor(processorToUse), naturalPhaseSource(processorToUse.responseMapping) {
    bands.reserve(kBandCount);
    // The correction lists reach their largest size once here, so that rebuilding them never allocates.
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        naturalPhaseSource.addNumerator(naturalPhaseSource);
        naturalPhaseSource.addDenominator(naturalPhaseSource);
    }
    naturalPhaseSource.clearSources();
    output = input;
}

KelMProcessor::KelMChannel::BandChain::~BandChain() {
    dropConvolver();
}

// An empty chain passes its input straight through, hence output = input.
void KelMProcessor::KelMChannel::BandChain::clear() {
    bands.clear();
    naturalPhaseSource.clearSources();
    output = input;
}

// The convolver was built on the kernel, so it goes first. output is not touched here: a chain
// that stays in use must be reconnected, as ensureConvolver does, or output would still point at
// the dropped convolver.
void KelMProcessor::KelMChannel::BandChain::dropConvolver() {
    convolver.reset();
    kernel.reset();
    convolverPlan = nullptr;
}

// Builds the convolver on first need and rebuilds it when the processor's plan has changed;
// without a plan it does nothing.
void KelMProcessor::KelMChannel::BandChain::ensureConvolver() {
    PartitionPlan* current = processor.plan.get();
    if (current == nullptr) return;
    // Comparing addresses is enough because updateConvolutionPlan keeps the old plan alive while
    // it makes the new one, so the two cannot share an address.
    if (convolver != nullptr && convolverPlan != current) dropConvolver();
    if (convolver != nullptr) return;
    wave::Environment& env = processor.environment();
    kernel = std::make_unique<FrequencyResponseKernel>(env, *current);
    kernel->source = this;
    kernel->dirty = true;
    convolver = std::make_unique<Convolver>(env, *kernel, *current);
    // The kernel's background work goes on while nothing pulls the chain.
    convolver->setProcessPriority(1);
    convolverPlan = current;
    // The convolver must exist by now: connectFilters makes it the chain's output only if it finds
    // one.
    connectFilters();
    updateKernelDynamics();
}

// Rebuilds the whole wiring from bands, in their order, and may be run again after any change.
// Bands inactive on this channel are still linked into the path; only the natural phase correction
// leaves them out.
void KelMProcessor::KelMChannel::BandChain::connectFilters() {
    wave::Producer* previous = input;
    EQFilter* before = nullptr;
    for (std::int32_t b : bands) {
        EQFilter& filter = channel.bandFilter(b);
        filter.setInput(previous);
        // Nothing but the next band reads a band: the chain's plain passes go as one cascade.
        if (before != nullptr) before->setChainNext(&filter);
        // Clears a link left from an earlier wiring; if another band follows, the next turn of the
        // loop sets it again.
        filter.setChainNext(nullptr);
        before = &filter;
        previous = &filter;
    }
    output = previous;
    if (convolver == nullptr) return;
    if (processor.processingMode.entry() == ProcessingMode::naturalPhase) {
        naturalPhaseSource.clearSources();
        for (std::int32_t b : bands) {
            if (!channel.isBandActive(b)) continue;
            const EQParameterSet& set = *processor.bandSets.set(b);
            const AnalogFilterPrototype::Shape shape = set.shape.entry();
            const bool isCut =
                shape == AnalogFilterPrototype::HighPass || shape == AnalogFilterPrototype::LowPass;
            // A brickwall cut is elliptic: the correction would only add ringing.
            if (isCut && set.slope.entry() == EQFilter::Brickwall) continue;
            Band& source = processor.band(b);
            // A band whose response sources have not been built adds no correction.
            if (source.analogResponse == nullptr || source.biquadResponse == nullptr) continue;
            // The numerator is the analog response and the denominator that of the biquads, so the
            // kernel supplies what the filters before it lack against the analog curve.
            naturalPhaseSource.addNumerator(*source.analogResponse);
            naturalPhaseSource.addDenominator(*source.biquadResponse);
        }
        convolver->setInput(previous);
    } else {
        // The band filters are bypassed here; in linear phase responsesAt puts their magnitudes
        // into the kernel instead.
        convolver->setInput(input);
    }
    output = convolver.get();
    kernel->dirty = true;
}

// A dynamic band's curve moves while audio runs. In linear phase that curve lives in the kernel,
// which must then be updated continuously; in the other modes it is not needed.
void KelMProcessor::KelMChannel::BandChain::updateKernelDynamics() {
    if (kernel == nullptr) return;
    bool dynamic = false;
    if (processor.processingMode.entry() == ProcessingMode::linearPhase)
        for (std::int32_t b : bands)
            dynamic = dynamic || (channel.isBandActive(b) && processor.band(b).isDynamic());
    kernel->continuousUpdate.set(dynamic);
}

// Gives each band's detector this channel's signal: the external side chain as it is, or this
// channel's own input, mid/side converted if asked for and the channel is paired, through the
// band's trigger filter. Relative detection overrides the external side chain.
void KelMProcessor::KelMChannel::BandChain::routeTriggers(bool midSide) {
    for (std::int32_t b : bands) {
        Band& source = processor.band(b);
        wave::Producer* trigger = nullptr;
        bool active = false;
        if (processor.extensionSets.set(b)->externalSideChain.entry() && !source.relativeDetection.get()) {
            trigger = &channel.connectedSideChainInput;
            active = true;
        } else {
            EQFilter& filter = channel.triggerFilter(b);
            filter.setInput(midSide && channel.isPaired() ? &channel.converterOutput(triggerEncoder)
                                                          : &channel.mainInput);
            trigger = &filter;
            active = channel.isBandActive(b);
        }
        source.triggerMixer.setInput(channel.index, trigger);
        // The mixer input stays connected at gain 0 when the band is inactive here, so this
        // channel does not move the detector. An external side chain counts from every channel
        // routed here.
        source.triggerMixer.gain(channel.index)->assign(active ? 1.0f : 0.0f);
    }
}

// Called for the kernel with a run of bins starting at first. In linear phase it multiplies
// squared magnitudes and takes one root at the end; the scratch buffers belong to the processor,
// so chains must not compute at the same time.
void KelMProcessor::KelMChannel::BandChain::responsesAt(std::int32_t first, std::complex<float>* out,
                                                        std::int32_t count) {
    if (processor.processingMode.entry() != ProcessingMode::linearPhase) {
        naturalPhaseSource.responsesAt(first, out, count);
        return;
    }
    const auto room = static_cast<std::int32_t>(processor.responseProduct.size());
    // Entries of out beyond the scratch size are left unwritten.
    count = std::min(count, room);
    float* product = processor.responseProduct.data();
    float* single = processor.bandResponse.data();
    // Squared because the product is a power: an auto gain of 0.5 starts it at 0.25, and the final
    // root returns 0.5.
    const float factor = processor.autoGainValue * processor.autoGainValue;
    for (std::int32_t k = 0; k < count; ++k)
        product[k] = factor;
    for (std::int32_t b : bands) {
        if (!channel.isBandActive(b)) continue;
        Band& source = processor.band(b);
        // Refreshed at bin 0 and not for later runs, so that one pass over the bins sees a single
        // state of the band.
        if (first == 0 && source.isDynamic()) source.updateResponse(0);
        if (source.magnitudeResponse == nullptr) continue;
        source.magnitudeResponse->magnitudesSquaredAt(first, single, count);
        for (std::int32_t k = 0; k < count; ++k)
            product[k] *= single[k];
    }
    // A zero imaginary part means the bands contribute magnitude and no phase.
    for (std::int32_t k = 0; k < count; ++k)
        out[k] = {std::sqrt(product[k]), 0.0f};
}

void KelMProcessor::updateConvolutionPlan() {
    const float rate = currentSampleRate();
    const std::int32_t length = kernelLength(rate);
    // The old plan outlives the convolvers built on it; they are dropped by the channels below.
    std::unique_ptr<PartitionPlan> oldPlan = std::move(plan);
    std::unique_ptr<FFTPlan> oldResponsePlan = std::move(responsePlan);
    // The move above has left plan empty, so without a kernel length ensureConvolver builds
    // nothing.
    if (length <= 0) {
        bins.clear();
        responseProduct.clear();
        bandResponse.clear();
    } else {
        plan = std::make_unique<PartitionPlan>(length, firstPartitionSize(rate));
        responsePlan = std::make_unique<FFTPlan>(length);
        responsePlan->setSize(length);
        responsePlan->setWindow(kHannWindow);
        // The plan holds a plain pointer to the response plan, so the two are replaced together.
        plan->responsePlan = responsePlan.get();
        responseMapping.logarithmic.set(false);
        responseMapping.lowerFrequency.set(0.0f);
        responseMapping.upperFrequency.set(rate / 2.0f);
        responseMapping.count.set(length / 2);
        double crossfadeMs = 0.0;
        if (processingMode.entry() == ProcessingMode::linearPhase) {
            // With a hop of 1024 at 48000 Hz this is 1024.4 samples, about 21.34 ms.
            crossfadeMs = (static_cast<double>(plan->hop) + kCrossfadeExtraSamples) *
                          kLinearCrossfadeMsPerSample / static_cast<double>(rate);
            plan->setCrossfadeTime(static_cast<float>(crossfadeMs));
            plan->updateDivisor = plan->activePartitions;
        } else {
            // A quarter of the kernel: 4096 samples at 48000 Hz give 1024 samples, about 21.33 ms.
            crossfadeMs = static_cast<double>(length / 4) * 1000.0 / static_cast<double>(rate);
            plan->setCrossfadeTime(static_cast<float>(crossfadeMs));
        }
        // Both ends count, from 0 to π: a length of 4096 has 2049 points, padded to 2052, and the
        // padding stays 0.
        const std::int32_t points = length / 2 + 1;
        bins.assign(static_cast<std::size_t>(paddedToFour(points)), 0.0f);
        for (std::int32_t j = 0; j < points; ++j)
            bins[static_cast<std::size_t>(j)] = static_cast<float>(
                2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(length));
        responseProduct.assign(bins.size(), 1.0f);
        bandResponse.assign(bins.size(), 1.0f);
    }
    // The chains' corrections refer to the bands' response sources, so these are rebuilt before
    // the channels react.
    for (const std::unique_ptr<Band>& b : bands)
        b->rebuildResponseSources();
    for (KelMChannel* c : kelmChannels)
        c->updateProcessingMode();
}
