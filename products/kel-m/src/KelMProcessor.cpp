/*
 * Turns parameter changes into the state of an equaliser's audio graph and pulls that graph for
 * output. The constructor builds the bands, the solo stage, the spectrum buffer and the channels,
 * then applies every parameter inside one batch. After that, applyParameter is the single path for
 * a change: a pass over the bands collects flags, the flags choose one structural action, and
 * responses, auto gain and band dynamics follow in that order. The band flags, the convolution
 * plan and the auto gain value are shared between these steps, so their order matters.
 * renderOutputs then pulls each channel's output node for the chunk.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/EQFilter.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kResponseGridUpperHz = 20000.0f;
constexpr std::int32_t kResponseGridCount = 255;
constexpr float kResponseGridLowerHz = 20.0f;
// The trigger band of a dynamic band.
constexpr double kTriggerLowestHz = 10.0;
constexpr double kTriggerHighestHz = 30000.0;
constexpr double kLowShelfTriggerLowerHz = 20.0;
constexpr double kHighShelfTriggerLimitHz = 10000.0;
/** The slope of ln Q on the Q parameter's 0..1 scale: 1 / (2 ln 40). */
constexpr double kQScaleSlope = 0.13554251;
// The trigger band's width in octaves is held between these two limits before it sets the knee, so
// a very narrow band still gets a usable knee and a very wide one does not grow it further.
constexpr float kKneeOctavesLow = 3.0f;
constexpr float kKneeOctavesHigh = 8.0f;
constexpr float kKneePerRangeSquared = 0.046666667f;
constexpr float kTriggerQLimit = 10.0f;
constexpr double kReacquirePeak = 0.01;

} // namespace

// The order of the body matters: parameters exist before the bands that refer to them, and bands
// exist before the channels. The closing parameter loop touches bands and channels alike, so it
// has to come after both.
KelMProcessor::KelMProcessor(std::int32_t channelLayout)
    : GenericPluginProcessor(channelLayout), KelMParameters(static_cast<GenericPluginBase&>(*this)),
      responseMapping(false, kResponseGridUpperHz, kResponseGridCount, kResponseGridLowerHz),
      autoGainOmega(kAutoGainPoints), autoGainProduct(kAutoGainPoints) {
    initializeParameters();
    // The weighting table is built under the process-wide lock before anything reads it.
    initialize();
    wave::Environment& env = environment();
    sampleRateNow.store(env.sampleRate(), std::memory_order_release);
    updateAutoGainFrequencies();

    for (std::int32_t b = 0; b < kBandCount; ++b)
        bands.push_back(std::make_unique<Band>(*this, *bandSets.set(b)));

    // The solo path is a mixer feeding a limiter, so the limiter sees the combined signal of the
    // channels rather than each channel on its own.
    soloMixer = std::make_unique<Mixer>(env, channelCount());
    soloMixer->operation.set(Mixer::Operation::PeakMagnitude);
    soloMixer->setGainRange(0.0f, kGainLimit);
    soloLimiter = std::make_unique<SafetyLimiter>(env);
    soloLimiter->threshold.set(kSoloLimiterThresholdDb);
    soloLimiter->setInput(soloMixer.get());

    spectrumBuffer =
        std::make_unique<RealTimeAudioBuffer>(env, channelCount(), kRecordingBlock, kRecordingBlocks);
    spectrumBuffer->setProcessPriority(2);
    // The size test skips measurements for which audioSources has no place, so the two counts need
    // not agree.
    for (std::int32_t m = 0; m < RealTimeAudioBuffer::kMeasurementCount; ++m)
        if (static_cast<std::size_t>(m) < audioSources.size())
            audioSources[static_cast<std::size_t>(m)] = &spectrumBuffer->measurement(m);

    for (std::int32_t c = 0; c < channelCount(); ++c) {
        auto made = std::make_unique<KelMChannel>(*this, c);
        // The raw pointer is taken before the move. addChannel receives ownership, while
        // kelmChannels only keeps typed access to the same objects in channel order, so it must
        // never delete them.
        kelmChannels.push_back(made.get());
        addChannel(std::move(made));
    }

    // Every node takes its parameter's current value, and the graph its structure, in one batch.
    beginChange();
    for (int i = 0; i < parameterCount(); ++i) {
        AbstractPluginParameter* p = parameter(i);
        // Listeners get the value first, then applyParameter derives structure from it. The call
        // is made even though nothing changed, because the new nodes have not yet been told the
        // current values.
        p->notifyListeners(p->value());
        applyParameter(i);
    }
    endChange();
    storeLatency();
}

// Chains are released in the body, while the bands and other members are still alive; members are
// destroyed only after it ends.
KelMProcessor::~KelMProcessor() {
    teardown();
    environment().beginTeardown();
    for (KelMChannel* c : kelmChannels)
        c->releaseChains();
}

KelMProcessor::KelMChannel& KelMProcessor::kelmChannel(std::int32_t index) {
    return *kelmChannels[static_cast<std::size_t>(index)];
}

// Solo overrides a disabled band, so a band that is switched off can still be heard alone. A band
// that is not in use is never active, even with its solo flag set.
bool KelMProcessor::isBandActive(std::int32_t b) const {
    const EQParameterSet& set = *bandSets.set(b);
    return set.used.entry() && (set.enabled.entry() || set.solo.entry());
}

// Says whether the band's own settings ask for dynamics: active, dynamics enabled, a shape with a
// gain, and a range that is not practically zero. The processing mode is left out here;
// areDynamicsAllowed answers that part.
bool KelMProcessor::isBandDynamicCapable(std::int32_t b) const {
    if (!isBandActive(b)) return false;
    const EQParameterSet& set = *bandSets.set(b);
    if (!set.dynamicsEnabled.entry()) return false;
    // The shapes with a gain: shelves, tilts and the bell.
    return EQFilter::isGainShape(set.shape.entry()) &&
           std::fabs(set.dynamicRange.value()) > AnalogFilterPrototype::kEpsilon;
}

// Only linear phase at a resolution above high rules dynamics out. Linear phase at high or below,
// and the other modes at any resolution, permit them.
bool KelMProcessor::areDynamicsAllowed() const {
    return !(processingMode.entry() == ProcessingMode::linearPhase &&
             processingResolution.entry() > ProcessingResolution::high);
}

// Both ends are inclusive, so this relies on the solo parameter closing the range of offsets
// tested for a band. The external side chain has an index of its own, which applyBandChanges
// checks separately.
bool KelMProcessor::belongsToBand(std::int32_t index, std::int32_t b) const {
    return index >= bandParameterIndex(b, 0) && index <= bandParameterIndex(b, kBandSolo);
}

void KelMProcessor::storeLatency() {
    // The first latency is computed from the current settings, the second is the value last stored
    // in the base class; they are compared to detect a change.
    const std::int32_t samples = KelMParameters::latency(currentSampleRate());
    // Only a real change prepares dry lines; a mapped controller may land here on the audio thread.
    if (samples != GenericPluginProcessor::latency()) setLatency(samples);
}

void KelMProcessor::parameterChangedHook(int index, float, std::int32_t) {
    bool anyUsed = false;
    bool isPlacement = false;
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        anyUsed = anyUsed || bandSets.set(b)->used.entry();
        isPlacement = isPlacement || index == bandParameterIndex(b, kBandStereoPlacement);
    }
    // With no band in use the latency is that of one chain, whatever the bands say.
    if (anyUsed || isPlacement || index == kProcessingMode || index == kProcessingResolution) storeLatency();
}

// Updates the per-band state for one changed parameter and reports through the references what the
// caller must do to the graph. It changes no connections itself, so several reasons to rewire
// still lead to one rebuild.
void KelMProcessor::applyBandChanges(std::int32_t index, bool full, bool& soloScan,
                                     std::int32_t& soloCandidate, bool& shapeChanged, bool& rewire,
                                     bool& dynamicsTouched) {
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        EQParameterSet& set = *bandSets.set(b);
        Band& current = band(b);
        const auto at = [&](int offset) { return index == bandParameterIndex(b, offset); };
        if (soloScan || at(kBandSolo)) {
            soloScan = true;
            // A later band overwrites an earlier one, so at most one band is handed on as soloed.
            // The candidate stays -1 when no scanned band qualifies.
            if (set.solo.entry() && set.used.entry()) soloCandidate = b;
        }
        bool dynamics = false;
        // A new mode or resolution can change whether dynamics are permitted at all, so each
        // band's dynamic state is worked out again.
        if (full) {
            dynamics = true;
        } else if (soloScan || at(kBandUsed) || at(kBandEnabled) || at(kBandStereoPlacement) ||
                   at(kBandSpeakers) || index == externalSideChainIndex(b)) {
            // Activity is asked per channel, since placement and speaker choice can make a band
            // act on one channel and not on another. The trigger filter is switched together with
            // the band's filter.
            for (KelMChannel* c : kelmChannels) {
                const bool active = c->isBandActive(b);
                c->bandFilter(b).enabled.set(active);
                c->triggerFilter(b).enabled.set(active);
            }
            rewire = true;
            dynamics = true;
        } else {
            // Shape and slope matter to the wiring only while a convolution plan exists. The
            // second test keeps a flag raised by an earlier band from being cleared by a later
            // one.
            if (plan != nullptr && !shapeChanged) shapeChanged = at(kBandShape) || at(kBandSlope);
            if (at(kBandShape) || at(kBandDynamicRange) || at(kBandDynamicsEnabled))
                dynamics = true;
            else if (!dynamicsTouched && !at(kBandThreshold))
                continue;
        }
        if (dynamics) {
            // Both conditions are needed: the mode must permit dynamics and the band must ask for
            // them.
            current.dynamicState.set(areDynamicsAllowed() && isBandDynamicCapable(b));
            dynamicsTouched = true;
        }
        // The warped threshold is spread over 90 dB: 0 gives -90 dB, 0.5 gives -45 dB and 1 gives
        // 0 dB. configureBandDynamics uses the same formula, and the two must stay equal or
        // routing and detector would disagree about the mode.
        const float thresholdDb = piecewiseWarp(set.threshold.value()) * 90.0f - 90.0f;
        const bool relative = current.isDynamic() && thresholdDb > kAutoThresholdDb;
        if (relative != current.relativeDetection.get()) {
            current.relativeDetection.set(relative);
            // The trigger routing depends on the detection mode.
            rewire = true;
        }
    }
}

// Refreshes band responses and marks the kernels stale. With zero latency and auto gain off it
// returns at once, without refreshing anything. A change to a band parameter or the gain scale
// also makes auto gain due when that is on, which the caller reads back through autoGainDue.
void KelMProcessor::updateResponses(std::int32_t index, bool full, bool& autoGainDue) {
    if (!autoGain.entry() && processingMode.entry() == ProcessingMode::zeroLatency) return;
    bool any = false;
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        if (belongsToBand(index, b) || index == kGainScale) {
            if (autoGain.entry()) autoGainDue = true;
            band(b).updateResponse(-1);
            any = true;
        } else if (full || autoGainDue) {
            band(b).updateResponse(-1);
            any = true;
        }
    }
    if (!any) return;
    // Both chains of each channel are visited, and a chain without a kernel node is skipped.
    for (KelMChannel* c : kelmChannels)
        for (std::int32_t i = 0; i < 2; ++i)
            if (FrequencyResponseKernel* k = c->chain(i).kernelNode(); k != nullptr) k->dirty = true;
}

// Carries one parameter change through the whole processor. Band state comes first because the
// wiring depends on it, wiring comes before the kernel and gain updates, and the base class is
// called last, once this class is up to date.
void KelMProcessor::applyParameter(std::int32_t index) {
    const bool full = index == kProcessingMode || index == kProcessingResolution;
    bool soloScan = false;
    std::int32_t soloCandidate = -1;
    bool shapeChanged = false;
    bool rewire = full;
    bool dynamicsTouched = false;
    applyBandChanges(index, full, soloScan, soloCandidate, shapeChanged, rewire, dynamicsTouched);

    if (soloScan) {
        soloBandIndex = soloCandidate;
        for (KelMChannel* c : kelmChannels)
            c->setSoloBand(soloCandidate);
    }

    // An empty second chain on the first channel means one placement pass is built. Comparing that
    // with the passes now wanted shows whether the number of chains has to change.
    const std::int32_t present = kelmChannels.front()->chain(1).isEmpty() ? 1 : 2;
    const std::int32_t wanted = placementPasses();
    if (full) {
        updateConvolutionPlan();
    } else if (present != wanted) {
        // Just one branch runs, from the widest rebuild to the narrowest. Band alignment is
        // updated before the channels change over to the new number of passes.
        for (const std::unique_ptr<Band>& b : bands)
            b->updateAlignment();
        for (KelMChannel* c : kelmChannels)
            c->updateProcessingMode();
    } else if (rewire) {
        for (KelMChannel* c : kelmChannels)
            c->rebuildChains();
    } else if (shapeChanged) {
        for (KelMChannel* c : kelmChannels) {
            c->chain(0).connectFilters();
            c->chain(1).connectFilters();
        }
    }

    if (dynamicsTouched) {
        for (KelMChannel* c : kelmChannels) {
            // The gain of a dynamic band moves within a block, so its filter must follow it sample
            // by sample; a static band does not need that.
            for (std::int32_t b = 0; b < kBandCount; ++b)
                c->bandFilter(b).sampleAccurateGain.set(band(b).isDynamic());
            c->chain(0).updateKernelDynamics();
            c->chain(1).updateKernelDynamics();
        }
    }

    bool autoGainDue = index == kAutoGain;
    updateResponses(index, full, autoGainDue);
    if (autoGainDue || full) {
        // Has to follow updateResponses, which may have just made auto gain due for a band change.
        autoGainValue = estimateAutoGain();
        // In Linear Phase the factor is part of the kernels instead.
        const float stageGain = processingMode.entry() == ProcessingMode::linearPhase ? 1.0f : autoGainValue;
        for (KelMChannel* c : kelmChannels)
            c->autoGain().gain().assign(stageGain);
    }

    for (std::int32_t b = 0; b < kBandCount; ++b)
        if (belongsToBand(index, b) && isBandDynamicCapable(b)) configureBandDynamics(b);

    GenericPluginProcessor::applyParameter(index);
}

// Rebuilds chains for channels that still have a fading band before anything is pulled, so the
// chunk runs on the settled graph.
void KelMProcessor::renderOutputs(const float** outputs, std::int32_t count, std::int32_t frames) {
    for (KelMChannel* c : kelmChannels)
        if (c->fadingBand) c->rebuildChains();
    if (processingMode.entry() == ProcessingMode::linearPhase) {
        // The kernels read the dynamic gain of this chunk; the filters that would pull it are not run.
        for (std::int32_t b = 0; b < kBandCount; ++b) {
            Band& current = band(b);
            if (current.isActive() && current.isDynamic())
                current.dynamicGainBlock = current.compander.pull(frames).data();
        }
    }
    const float* zero = environment().zeroBlock().data();
    const auto channelCount = static_cast<std::int32_t>(kelmChannels.size());
    for (std::int32_t i = 0; i < count; ++i) {
        // Outputs past the layout read the shared silence, never a channel that does not exist.
        outputs[i] = i < channelCount && kelmChannels[static_cast<std::size_t>(i)]->output != nullptr
                         ? kelmChannels[static_cast<std::size_t>(i)]->output->pull(frames).data()
                         : zero;
    }
}

// The new rate is stored first, then the frequency table, the convolution plan and the gain
// estimate are renewed in turn. Latency follows, and the base class hears of the change last.
void KelMProcessor::sampleRateChanged() {
    sampleRateNow.store(environment().sampleRate(), std::memory_order_release);
    updateAutoGainFrequencies();
    updateConvolutionPlan();
    autoGainValue = estimateAutoGain();
    const float stageGain = processingMode.entry() == ProcessingMode::linearPhase ? 1.0f : autoGainValue;
    for (KelMChannel* c : kelmChannels)
        c->autoGain().gain().assign(stageGain);
    storeLatency();
    GenericPluginProcessor::sampleRateChanged();
}

// Derives the detector settings of one band from its parameters: the limits of the band it listens
// to, threshold, knee, trigger filters and direction. Expects a band that isBandDynamicCapable
// accepts.
void KelMProcessor::configureBandDynamics(std::int32_t b) {
    const EQParameterSet& set = *bandSets.set(b);
    Band& target = band(b);
    BandCompander& compander = target.compander;
    double hz = std::exp2(static_cast<double>(set.frequency.value()));
    const double q = EQFilter::qFromNormalized(set.q.value());
    const AnalogFilterPrototype::Shape shape = set.shape.entry();

    // The trigger band: below a low shelf, above a high shelf, around a bell or a tilt.
    AnalogFilterPrototype::Shape triggerShape = AnalogFilterPrototype::BandPass;
    double lower = kTriggerLowestHz;
    double upper = kTriggerHighestHz;
    switch (shape) {
    case AnalogFilterPrototype::LowShelf:
    case AnalogFilterPrototype::LowShelfCentred:
        triggerShape = AnalogFilterPrototype::LowPass;
        lower = kLowShelfTriggerLowerHz;
        upper = hz;
        break;
    case AnalogFilterPrototype::HighShelf:
    case AnalogFilterPrototype::HighShelfCentred:
        // A shelf at 16 kHz listens from 10 kHz upwards. The lowered value also becomes the
        // trigger filter's frequency further down.
        hz = std::min(hz, kHighShelfTriggerLimitHz);
        triggerShape = AnalogFilterPrototype::HighPass;
        lower = hz;
        break;
    default: {
        const bool bell = shape == AnalogFilterPrototype::Bell;
        // A tilt's Q maps onto 2^(5x - 3) of its position x on the 0..1 scale.
        const double bandQ = bell ? q * AnalogFilterPrototype::kButterworthQ
                                  : std::pow(32.0, kQScaleSlope * std::log(q) + 0.5) * 0.125;
        // The edges are (c - d) and (c + d) times the centre, and since c² - d² is 1, the centre
        // is their geometric mean. A tilt with Q 1 has x = 0.5 and bandQ 0.707, so d is 0.707 and
        // c 1.225: at 1000 Hz the band runs from about 518 to 1932 Hz.
        double d = 0.5 / bandQ;
        if (bell) d *= 2.0;
        const double c = std::sqrt(d * d + 1.0);
        lower = (c - d) * hz;
        upper = (c + d) * hz;
        break;
    }
    }
    const auto log2Clamped = [](double x) {
        return static_cast<float>(
            std::clamp(std::log2(x), std::log2(kTriggerLowestHz), std::log2(kTriggerHighestHz)));
    };
    const float lowerLog2 = log2Clamped(lower);
    const float upperLog2 = log2Clamped(upper);
    compander.lowerFrequency.set(lowerLog2);
    compander.upperFrequency.set(upperLog2);

    const float thresholdDb = piecewiseWarp(set.threshold.value()) * 90.0f - 90.0f;
    const float range = set.dynamicRange.value();
    const bool relative = thresholdDb > kAutoThresholdDb;
    compander.relativeDetection.set(relative);
    // In relative mode the threshold is no level but the negated size of the range: ranges of 12
    // and -12 both give -12.
    compander.threshold.assign(relative ? -std::fabs(range) : thresholdDb);
    const float octaves = std::clamp(upperLog2 - lowerLog2, kKneeOctavesLow, kKneeOctavesHigh);
    // A band of 3 octaves or less with a range of 12 gives 3 + 6.72 = 9.72; the range is squared,
    // so its sign does not matter.
    compander.knee.assign((octaves - 2.0f) * 3.0f + kKneePerRangeSquared * range * range);

    const auto triggerLog2 = static_cast<float>(std::log2(hz));
    // The trigger is narrower than the band by half: Q 4 becomes 6, while Q 8 would become 12 and
    // is held at 10.
    const float triggerQ = std::min(static_cast<float>(1.5 * q), kTriggerQLimit);
    bool moved = false;
    for (KelMChannel* c : kelmChannels) {
        EQFilter& trigger = c->triggerFilter(b);
        // Compares against the target, not the current value, so a filter already heading for this
        // frequency is not reset again.
        if (std::fabs(trigger.frequency.parameter().target() - triggerLog2) >
                AnalogFilterPrototype::kEpsilon ||
            trigger.shape.get() != triggerShape) {
            trigger.shape.set(triggerShape);
            trigger.frequency.parameter().setTarget(triggerLog2, 0.0f);
            trigger.reset();
            moved = true;
        }
        trigger.q.assign(triggerQ);
    }
    // The old band's peak must not hold the detection down once the band moved.
    if (moved && !compander.isReacquiring() && compander.peakLevel() > kReacquirePeak)
        compander.restartReacquisition();
    // True for a positive range; zero and negative ranges give false.
    target.setDynamicDirection(range > 0.0f);
}
