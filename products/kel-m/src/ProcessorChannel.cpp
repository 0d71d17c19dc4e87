/*
 * Builds and rewires one channel's signal graph. The input runs through up to two band chains,
 * left/right first and mid/side second, then through the auto gain stage, a mixer that can cross
 * to the solo path, and the output stage to the meter. The left channel of a pair owns the
 * converters and the level converter, and the right channel feeds its half into them, so the left
 * one has to be built and updated first. updateProcessingMode sets up the latency delays and ends
 * in rebuildChains, which sorts the bands into chains.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>

namespace {

constexpr std::int32_t kBandFilterSections = 8;
constexpr std::int32_t kPerSampleCoefficients = 1;
constexpr std::int32_t kFourSampleCoefficients = 4;
constexpr float kSideSpeakerWeight = 1.41f;
constexpr std::int32_t kSideAngleLow = 60;
constexpr std::int32_t kSideAngleHigh = 120;
constexpr std::int32_t kAngleMask = 0xFF;
// The lower bound of the auto gain as a linear factor: 10^(-30 / 20) = 0.0316, or -30 dB.
constexpr float kMinimumAutoGain = 0.031622775f;
constexpr float kAutoGainRampMs = 10.0f;
constexpr float kOutputMeterFloorDb = -180.0f;
constexpr float kOutputMeterCeilingDb = 4.0f;
constexpr float kOutputMeterHoldSeconds = 0.05f;
constexpr float kOutputMeterFallDbPerSecond = 40.0f;

// A layout outside the table gives each channel the centre code instead of reading past the
// table's end.
std::int32_t speakerOf(const GenericPluginProcessor& processor, std::int32_t channel) {
    if (processor.layout < 0 || processor.layout >= chl::kLayoutCount) return chl::kCentreLineBit;
    return chl::kLayoutSpeakers[processor.layout][channel];
}

// The LFE test comes first, so such a channel weighs 0 whatever its angle. The side range includes
// both ends: a speaker at 110 degrees weighs 1.41, one at 30 degrees weighs 1.
float weightOf(std::int32_t code) {
    if ((code & chl::kLfeBit) != 0) return 0.0f;
    const std::int32_t angle = code & kAngleMask;
    return angle >= kSideAngleLow && angle <= kSideAngleHigh ? kSideSpeakerWeight : 1.0f;
}

/** A filter that starts bypassed at once, so that a band not yet in use never fades out at start. */
std::unique_ptr<EQFilter> quietFilter(wave::Environment& env, std::int32_t sections,
                                      std::int32_t granularity) {
    auto filter = std::make_unique<EQFilter>(env, sections, granularity);
    filter->enabled.set(false);
    filter->reset();
    return filter;
}

} // namespace

// Channels must be built in index order, because a right channel looks up its left neighbour in
// owner.kelmChannels and links to the filters that one has already made. Within the constructor
// the filters come before the chains, and the chains before updateProcessingMode, which rebuilds
// them.
KelMProcessor::KelMChannel::KelMChannel(KelMProcessor& owner, std::int32_t channelIndex)
    : Channel(owner), speakerCode(speakerOf(owner, channelIndex)), speakerWeight(weightOf(speakerCode)),
      index(channelIndex), processor(owner) {
    wave::Environment& env = owner.environment();
    // A pair is a left speaker with a right one directly after it. A right speaker at index 0 has
    // no neighbour before it and stays unpaired.
    if ((speakerCode & chl::kLeftBit) != 0) {
        pairSide = 0;
    } else if ((speakerCode & chl::kRightBit) != 0 && channelIndex > 0) {
        pairSide = 1;
        ownerChannel = owner.kelmChannels[static_cast<std::size_t>(channelIndex - 1)];
    }
    // Each channel adds its weight to a sum shared by all, so the sum is right only if it starts
    // at 0 before the first channel is built.
    owner.channelWeightSum += speakerWeight;

    soloPreFilter = std::make_unique<EQFilter>(env, kBandFilterSections, kFourSampleCoefficients);
    soloPreFilter->shape.set(AnalogFilterPrototype::BandPass);
    soloPreFilter->slope.set(EQFilter::Slope96);
    soloFilter = std::make_unique<EQFilter>(env, kBandFilterSections, kFourSampleCoefficients);
    soloFilter->setInput(soloPreFilter.get());

    outputStage = std::make_unique<VolumeFilter>(env);
    autoGainStage = std::make_unique<VolumeFilter>(env);
    soloStage = std::make_unique<VolumeFilter>(env);

    // Only the left channel makes converters; the right one reaches them through
    // setConverterInput. All start as encoders, then the three decoders are turned round.
    if (pairSide == 0) {
        for (std::unique_ptr<MidSideConverter>& made : converters) {
            made = std::make_unique<MidSideConverter>(env);
            made->conversion.set(MidSideConverter::Conversion::ToMidSide);
        }
        for (Converter back : {chainDecoder, soloDecoder, outputDecoder})
            converters[static_cast<std::size_t>(back)]->conversion.set(
                MidSideConverter::Conversion::ToLeftRight);
    }
    // One level converter serves a whole pair or a single channel. The pan is connected only for a
    // pair in a two-channel layout, so in larger layouts the pairs follow level and phase but not
    // pan.
    if (pairSide != 1) {
        levelPanConverter = std::make_unique<LevelPanConverter>(env);
        owner.outputLevel.addListener(levelPanConverter->level());
        owner.outputInvertPhase.addListener(levelPanConverter->invert);
        if (pairSide == 0 && owner.channelCount() == 2) owner.outputPan.addListener(levelPanConverter->pan());
    }

    // Each channel's solo signal enters the owner's common mixer, and each solo stage takes its
    // gain from the one soloLimiter. The same gain for all keeps the balance between channels.
    owner.soloMixer->setInput(index, soloFilter.get());
    soloStage->setInput(soloFilter.get());
    soloStage->gain().setProducer(owner.soloLimiter.get());
    channelMixer = std::make_unique<Mixer>(env, 0);
    channelMixer->setGainRange(0.0f, kGainLimit);
    // Input 0 is the equalised path and input 1 the solo path. rebuildChains relies on that index
    // when it replaces the solo input.
    channelMixer->addInput(autoGainStage.get(), 1.0f);
    channelMixer->addInput(soloStage.get(), 0.0f);
    updateSoloGain();

    if (isPaired()) {
        setConverterInput(outputEncoder, channelMixer.get());
        outputStage->setInput(&converterOutput(outputEncoder));
    } else {
        outputStage->setInput(channelMixer.get());
    }
    // The range is widened to the converter's maximum before its output drives the gain. A channel
    // outside a pair has a negative pairSide, which max turns into output 0.
    if (LevelPanConverter* levels = ownerChannel->levelPanConverter.get(); levels != nullptr) {
        outputStage->gain().parameter().setRange(0.0f, LevelPanConverter::kMaxLevel);
        outputStage->gain().setProducer(&levels->output(std::max(pairSide, 0)));
    }
    if (isPaired()) {
        setConverterInput(outputDecoder, outputStage.get());
        output = &converterOutput(outputDecoder);
    } else {
        output = outputStage.get();
    }

    // Each channel has its own filter per band, but the gain comes from the band's common signal,
    // so a dynamic change is equal in all channels.
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        EQParameterSet& set = *owner.bandSets.set(b);
        std::unique_ptr<EQFilter> filter = quietFilter(env, kBandFilterSections, kPerSampleCoefficients);
        set.frequency.addListener(filter->frequency);
        set.q.addListener(filter->q);
        set.shape.addListener(filter->shape);
        set.slope.addListener(filter->slope);
        Band& source = owner.band(b);
        filter->gain.setProducer(&source.gainSignal());
        // A settled chain repeats on its kept records while the band's sources rest: the gain mixer reads
        // nothing else while it hands on the smoothed gain.
        filter->setGainRestSources(&source.smoothedGain, &source.gainMixer.gain(0)->embeddedSource(),
                                   &source.gainMixer.gain(1)->embeddedSource());
        filter->keepSteadyChain();
        // The trigger filter reads the channel's input and not the chain, so detection does not
        // hear what the bands themselves change.
        std::unique_ptr<EQFilter> trigger = quietFilter(env, 1, kFourSampleCoefficients);
        trigger->slope.set(EQFilter::Slope12);
        trigger->coefficientCalculation.set(EQFilter::BilinearWarpedQ);
        trigger->setInput(&mainInput);
        // The partners have to know each other in both directions. The left channel's lists are
        // full by now, since its constructor ran first.
        if (pairSide == 1) {
            // A pair's band runs as one two-channel filter.
            EQFilter& left = ownerChannel->bandFilter(b);
            filter->setPartner(&left);
            left.setPartner(filter.get());
            filter->link(BiquadFilter::kSharedCoefficients);
            EQFilter& leftTrigger = ownerChannel->triggerFilter(b);
            trigger->setPartner(&leftTrigger);
            leftTrigger.setPartner(trigger.get());
            trigger->link(BiquadFilter::kSharedCoefficients);
        }
        // Filters are appended in band order, so a position in either list is the band index that
        // rebuildChains and bandFilter use.
        bandFilters.push_back(std::move(filter));
        triggerFilters.push_back(std::move(trigger));
    }

    // Both chains exist from here on, even when unused, so later code never has to test them for
    // null. They are made after the filters because rebuildChains asks those whether they are
    // still active.
    chains[0] = std::make_unique<BandChain>(*this, owner);
    chains[1] = std::make_unique<BandChain>(*this, owner);
    rebuildChains();

    autoGainStage->gain().parameter().setRange(kMinimumAutoGain, kGainLimit);
    autoGainStage->gain().parameter().fastRamp.set(kAutoGainRampMs);

    outputMeter = std::make_unique<LevelMeter>(env);
    outputMeter->setInput(output);
    outputMeter->minimumLevel.set(kOutputMeterFloorDb);
    outputMeter->maximumLevel.set(kOutputMeterCeilingDb);
    outputMeter->barHoldTime.set(kOutputMeterHoldSeconds);
    outputMeter->barFallRate.set(kOutputMeterFallDbPerSecond);
    outputMeter->latchOverload.set(false);
    if (const auto slot = static_cast<std::size_t>(kOutputMeterSlot + index);
        slot < owner.levelSources.size())
        owner.levelSources[slot] = outputMeter.get();
    owner.spectrumBuffer->measurement(kPostMeasurement).setInput(index, output);
    // Comes last because it needs the chains, converters and solo filters, and it connects the
    // input and side-chain measurements that the constructor has left open.
    updateProcessingMode();
}

// The chains hold a reference to this channel, so they go while its members still exist.
KelMProcessor::KelMChannel::~KelMChannel() {
    releaseChains();
}

void KelMProcessor::KelMChannel::releaseChains() {
    chains[0].reset();
    chains[1].reset();
}

// Replaces only this channel's half of a pair's converter and keeps the other half as it was. Both
// channels therefore have to make the call before the converter has its two proper inputs. Without
// a converter it does nothing.
void KelMProcessor::KelMChannel::setConverterInput(Converter which, wave::Producer* producer) {
    MidSideConverter* made = converter(which);
    if (made == nullptr) return;
    if (pairSide == 1)
        made->setInputs(made->firstInput(), producer);
    else
        made->setInputs(producer, made->secondInput());
}

// Decides whether this channel takes part in a band, by the speaker set and then the placement. In
// a pair, left and mid belong to side 0, right and side to side 1, as the encoder puts mid and
// side in those places. An unpaired channel takes part in stereo bands only.
bool KelMProcessor::KelMChannel::isBandActive(std::int32_t b) const {
    if (!processor.isBandActive(b)) return false;
    const EQParameterSet& set = *processor.bandSets.set(b);
    if (!chl::isSpeakerInSet(speakerCode, set.speakers.entry())) return false;
    const StereoPlacement placement = set.stereoPlacement.entry();
    if (!isPaired()) return placement == StereoPlacement::stereo;
    switch (placement) {
    case StereoPlacement::stereo:
        return true;
    case StereoPlacement::left:
    case StereoPlacement::mid:
        return pairSide == 0;
    default:
        return pairSide == 1;
    }
}

// Takes the convolver out first, so that connectFilters and the kernel update see the chain
// without it.
void KelMProcessor::KelMChannel::dropChain(BandChain& unused) {
    unused.dropConvolver();
    unused.connectFilters();
    unused.updateKernelDynamics();
}

// Sorts the bands into chains and rewires the path from the input to the auto gain stage. In a
// pair both channels need the call, as each sets only its own half of the chain's encoder and
// decoder.
void KelMProcessor::KelMChannel::rebuildChains() {
    int midSide = 0;
    int leftRight = 0;
    processor.countPlacementGroups(midSide, leftRight);
    // The left/right chain is always chain 0 when it exists, and the mid/side chain takes the
    // first free place. Both groups give 0 and 1; mid/side alone gives -1 and 0; no group at all
    // gives 0 and -1, so that the input still has a path.
    const std::int32_t leftRightChain = leftRight > 0 || midSide == 0 ? 0 : -1;
    const std::int32_t midSideChain = midSide > 0 ? (leftRightChain == 0 ? 1 : 0) : -1;

    chains[0]->clear();
    chains[1]->clear();
    fadingBand = false;
    soloInMidSide = false;
    const bool isLinearPhase =
        processor.plan != nullptr && processor.processingMode.entry() == ProcessingMode::linearPhase;
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        const EQParameterSet& set = *processor.bandSets.set(b);
        const StereoPlacement placement = set.stereoPlacement.entry();
        // Without a left/right chain every band goes into the mid/side one, which saves a second
        // pass.
        const bool inMidSide =
            placement == StereoPlacement::mid || placement == StereoPlacement::side || leftRightChain < 0;
        const std::int32_t target = inMidSide ? midSideChain : leftRightChain;
        // A mid or side band has no chain to go to when the group count was 0.
        if (target < 0) continue;
        const bool used = set.used.entry();
        // A band no longer used stays until its fade-out is over; in Linear Phase its filter is not pulled, so
        // it would never be over: the kernel leaves the band at once.
        if (!used && (isLinearPhase || !bandFilters[static_cast<std::size_t>(b)]->processor().isActive()))
            continue;
        chains[static_cast<std::size_t>(target)]->bands.push_back(b);
        if (!used) fadingBand = true;
        if (b == soloBandIndex && inMidSide) soloInMidSide = true;
    }

    // running is the end of the path so far. Each chain reads it and moves it on, so the mid/side
    // chain hears the left/right chain's result, or the plain input when there is none.
    wave::Producer* running = &mainInput;
    if (leftRightChain == 0) {
        BandChain& lr = *chains[0];
        lr.isMidSide = false;
        lr.input = &mainInput;
        lr.ensureConvolver();
        lr.connectFilters();
        running = lr.output;
        lr.routeTriggers(false);
    }
    if (midSideChain >= 0) {
        BandChain& ms = *chains[static_cast<std::size_t>(midSideChain)];
        ms.isMidSide = true;
        if (isPaired()) {
            // The order is encoder, chain, decoder: ms.output is settled only by connectFilters,
            // so the decoder is connected after it.
            setConverterInput(chainEncoder, running);
            ms.input = &converterOutput(chainEncoder);
            ms.ensureConvolver();
            ms.connectFilters();
            setConverterInput(chainDecoder, ms.output);
            running = &converterOutput(chainDecoder);
        } else {
            // An unpaired channel has nothing to encode and runs the chain on its signal directly.
            ms.input = running;
            ms.ensureConvolver();
            ms.connectFilters();
            running = ms.output;
        }
        ms.routeTriggers(true);
    }
    // A chain that got no role loses its convolver, so it does not go on holding one from an
    // earlier arrangement.
    for (std::int32_t i = 0; i < 2; ++i)
        if (i != leftRightChain && i != midSideChain) dropChain(*chains[static_cast<std::size_t>(i)]);
    chains[0]->updateKernelDynamics();
    chains[1]->updateKernelDynamics();
    autoGainStage->setInput(running);

    // With solo off the old solo wiring is left in place, because that path may still be ramping
    // out.
    if (soloBandIndex < 0) return;
    if (isPaired() && soloInMidSide) {
        MidSideConverter* encoder = ownerChannel->delayedMidSideEncoder.get();
        // The solo has to be heard in step with the equalised signal, so the delayed encoder is
        // preferred. The undelayed trigger encoder stands in when there is no plan or no delayed
        // encoder.
        if (processor.plan == nullptr || encoder == nullptr) encoder = converter(triggerEncoder);
        soloPreFilter->setInput(&encoder->output(pairSide));
        setConverterInput(soloDecoder, soloStage.get());
        channelMixer->setInput(1, &converterOutput(soloDecoder));
    } else {
        // For a band outside mid/side the delayed dry input plays the same part; a null delay
        // means there is no latency to make up for.
        wave::DelayFilter* delayed = latencyDelays[0].get();
        soloPreFilter->setInput(delayed != nullptr ? static_cast<wave::Producer*>(delayed) : &mainInput);
        channelMixer->setInput(1, soloStage.get());
    }
}

// Creates or removes the latency delays as the plan requires, then rebuilds the chains and points
// the measurements at the matching signals. For a pair the left channel's call must come first: it
// makes the delayed encoder that the right channel then looks for.
void KelMProcessor::KelMChannel::updateProcessingMode() {
    wave::Environment& env = processor.environment();
    // Chains from the number of passes upwards lose their convolver: no plan drops both, one pass
    // drops chain 1, two passes drop none.
    const std::int32_t needed = processor.plan == nullptr ? 0 : processor.placementPasses();
    for (std::int32_t i = needed; i < 2; ++i)
        dropChain(*chains[static_cast<std::size_t>(i)]);

    wave::Producer* pre = &mainInput;
    wave::Producer* sideChain = &connectedSideChainInput;
    if (processor.plan != nullptr) {
        const std::int32_t samples = processor.KelMParameters::latency(processor.currentSampleRate());
        // Delay 0 carries the main input and delay 1 the side chain, both by the full latency. An
        // existing delay is resized, not replaced, so its readers stay valid; the maximum is set
        // first so that the new length fits.
        for (std::unique_ptr<wave::DelayFilter>& delay : latencyDelays) {
            if (delay == nullptr)
                delay = std::make_unique<wave::DelayFilter>(env, samples);
            else
                delay->delayLine().setMaximumDelay(samples);
            delay->delayLine().setDelay(samples);
        }
        if (pairSide == 0 && delayedMidSideEncoder == nullptr) {
            delayedMidSideEncoder = std::make_unique<MidSideConverter>(env);
            delayedMidSideEncoder->conversion.set(MidSideConverter::Conversion::ToMidSide);
        }
        latencyDelays[1]->setInput(&connectedSideChainInput);
        latencyDelays[0]->setInput(&mainInput);
        // The dry signal keeps running while nothing pulls it, so that it stays aligned.
        latencyDelays[0]->setProcessPriority(2);
        pre = latencyDelays[0].get();
        sideChain = latencyDelays[1].get();
    } else {
        // Nothing may keep reading the delays and the pair's delayed encoder once they are gone: the solo path
        // still ramps out after solo was switched off. (The pair's other channel points its own filter away
        // in its own call, before anything is pulled again.)
        soloPreFilter->setInput(&mainInput);
        latencyDelays[0].reset();
        latencyDelays[1].reset();
        if (pairSide == 0) delayedMidSideEncoder.reset();
    }
    // The delayed encoder gets the latency-matched signal for solo, while the trigger encoder gets
    // the plain input, as each band's trigger has its own alignment delay.
    if (isPaired()) {
        if (MidSideConverter* delayed = ownerChannel->delayedMidSideEncoder.get(); delayed != nullptr) {
            if (pairSide == 1)
                delayed->setInputs(delayed->firstInput(), pre);
            else
                delayed->setInputs(pre, delayed->secondInput());
        }
        setConverterInput(triggerEncoder, &mainInput);
    }
    rebuildChains();
    // The input spectrum is taken after the delay, so it lines up with the output spectrum, which
    // has the processing latency in it.
    processor.spectrumBuffer->measurement(kPreMeasurement).setInput(index, pre);
    processor.spectrumBuffer->measurement(kSideChainMeasurement).setInput(index, sideChain);
}

// Applies the few parameters that need more than a listener. While a band is soloed, its frequency
// or Q reshapes the solo filter, but only if this channel takes part in the band.
void KelMProcessor::KelMChannel::parameterApplied(std::int32_t parameterIndex) {
    if (soloBandIndex >= 0) {
        if (parameterIndex == kSoloGain) {
            updateSoloGain();
        } else if ((parameterIndex == bandParameterIndex(soloBandIndex, kBandFrequency) ||
                    parameterIndex == bandParameterIndex(soloBandIndex, kBandQ)) &&
                   isBandActive(soloBandIndex)) {
            updateSoloFilter();
        }
    }
    // The output converters stay wired in both pan modes and only their conversion changes, with
    // None passing left and right through. Only the left channel acts, since it owns them.
    if (parameterIndex == kOutputPanMode && pairSide == 0) {
        const bool midSide = processor.outputPanMode.entry() == StereoPanParameter::Mode::MidSide;
        converters[outputEncoder]->conversion.set(midSide ? MidSideConverter::Conversion::ToMidSide
                                                          : MidSideConverter::Conversion::None);
        converters[outputDecoder]->conversion.set(midSide ? MidSideConverter::Conversion::ToLeftRight
                                                          : MidSideConverter::Conversion::None);
    }
}
