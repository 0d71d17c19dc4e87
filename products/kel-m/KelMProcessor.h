#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/Convolver.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/EQFrequencyResponses.h"
#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/dsp/FrequencyResponseKernel.h"
#include "dravenlit/dsp/LevelMeter.h"
#include "dravenlit/dsp/LevelPanConverter.h"
#include "dravenlit/dsp/LoudnessWeighting.h"
#include "dravenlit/dsp/PartitionPlan.h"
#include "dravenlit/dsp/RealTimeAudioBuffer.h"
#include "dravenlit/dsp/SafetyLimiter.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/wave/DelayFilter.h"
#include "dravenlit/wave/DiscreteFrequencyResponseSource.h"
#include "dravenlit/wave/FloatParameterSource.h"
#include "dravenlit/wave/MidSideConverter.h"
#include "dravenlit/wave/Mixer.h"
#include "dravenlit/wave/VolumeFilter.h"
#include "products/kel-m/BandCompander.h"
#include "products/kel-m/KelMParameters.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

/** The equaliser's audio processor: host audio in, equalised audio out. It builds 24 bands, one channel per
    channel of the layout with two band chains each, the solo mixer with its limiter and the recording of the
    analyser's signals, and turns every parameter change into property changes and rewiring of these nodes.
    Made by the host adapter per plug-in instance. Structure and values change on the audio thread only
    (applyParameter, renderOutputs), or in sampleRateChanged while the host does not process; the latency is
    recomputed on the thread that changes a parameter. */
class KelMProcessor : public GenericPluginProcessor, public KelMParameters {
public:
    class Band;
    class KelMChannel;

    static constexpr std::int32_t kTailSamples = 8192;
    static constexpr std::int32_t kAutoGainPoints = LoudnessWeighting::kGridPoints;
    /** The limit of the auto-gain factor, +30 dB, as the floor of the weighted magnitude sum. */
    static constexpr float kAutoGainSumFloor = 0.031622775f;
    static constexpr float kSoloLimiterThresholdDb = -6.0f;
    static constexpr std::int32_t kRecordingBlock = 256;
    static constexpr std::int32_t kRecordingBlocks = 36;
    /** Slots of the level-meter table: band gain changes, band trigger levels, then channel outputs. */
    static constexpr std::int32_t kGainChangeMeterSlot = 0;
    static constexpr std::int32_t kTriggerMeterSlot = 24;
    static constexpr std::int32_t kOutputMeterSlot = 48;
    /** The analyser's recorded signals, in the order of the audio-buffer sources. */
    static constexpr std::int32_t kPreMeasurement = 0;
    static constexpr std::int32_t kPostMeasurement = 1;
    static constexpr std::int32_t kSideChainMeasurement = 2;
    /** A threshold above this (dB) is the automatic one. */
    static constexpr float kAutoThresholdDb = -0.1f;
    /** The solo weights' and the auto-gain stage's upper limit, +30 dB. */
    static constexpr float kGainLimit = 31.622776f;

    /** Throws std::bad_alloc. */
    explicit KelMProcessor(std::int32_t channelLayout);
    ~KelMProcessor() override;

    std::int32_t tailLength() override { return kTailSamples; }
    void firstInstanceInit(std::int32_t flag) override;
    void parameterChangedHook(int index, float value, std::int32_t flags) override;
    void applyParameter(std::int32_t index) override;
    void renderOutputs(const float** outputs, std::int32_t count, std::int32_t frames) override;
    void sampleRateChanged() override;

    /** Rebuilds the convolution plan, the bands' response sources and every channel's processing mode for
        the current mode, resolution and sample rate. Audio thread, or while the host does not process. */
    void updateConvolutionPlan();
    /** The make-up factor of the current curve: 1 with "Auto Gain" off, at most +30 dB. */
    float estimateAutoGain();
    /** Turns band b's parameters into its compander's and trigger filters' settings. */
    void configureBandDynamics(std::int32_t band);
    void updateAutoGainFrequencies();

    /** A band is active when Used is on and Enabled or Solo is on. */
    bool isBandActive(std::int32_t band) const;
    bool isBandDynamicCapable(std::int32_t band) const;
    /** Not Linear Phase above High resolution. */
    bool areDynamicsAllowed() const;
    ProcessingMode mode() const { return processingMode.entry(); }

    Band& band(std::int32_t index) { return *bands[static_cast<std::size_t>(index)]; }
    KelMChannel& kelmChannel(std::int32_t index);
    PartitionPlan* convolutionPlan() const { return plan.get(); }
    float autoGainFactor() const { return autoGainValue; }
    /** The sample rate of the environment, readable on any thread. */
    float currentSampleRate() const { return sampleRateNow.load(std::memory_order_acquire); }
    std::int32_t soloBand() const { return soloBandIndex; }
    Mixer& soloSum() { return *soloMixer; }
    SafetyLimiter& soloGainLimiter() { return *soloLimiter; }
    RealTimeAudioBuffer& recording() { return *spectrumBuffer; }
    DiscreteFrequencyResponseSource::Mapping& responseGrid() { return responseMapping; }
    const std::vector<float>& binFrequencies() const { return bins; }
    const float* autoGainFrequencies() const { return autoGainOmega.data(); }

    /** The process-wide weighting of the auto-gain estimate, 512 weights that add up to 1. */
    static const std::array<float, kAutoGainPoints>& autoGainWeights();

private:
    friend class Band;
    friend class KelMChannel;

    void applyBandChanges(std::int32_t index, bool full, bool& soloScan, std::int32_t& soloCandidate,
                          bool& shapeChanged, bool& rewire, bool& dynamicsTouched);
    void updateResponses(std::int32_t index, bool full, bool& autoGainDue);
    bool belongsToBand(std::int32_t index, std::int32_t band) const;
    float productSum(const float* product) const;
    void storeLatency();

    // The grid outlives every response source on it.
    DiscreteFrequencyResponseSource::Mapping responseMapping;
    std::vector<std::unique_ptr<Band>> bands;
    std::vector<KelMChannel*> kelmChannels;
    std::unique_ptr<Mixer> soloMixer;
    std::unique_ptr<SafetyLimiter> soloLimiter;
    std::unique_ptr<RealTimeAudioBuffer> spectrumBuffer;
    std::vector<float> autoGainOmega;
    std::vector<float> autoGainProduct;
    float channelWeightSum = 0.0f;
    std::unique_ptr<PartitionPlan> plan;
    std::unique_ptr<FFTPlan> responsePlan;
    float autoGainValue = 1.0f;
    std::vector<float> bins;
    std::vector<float> responseProduct;
    std::vector<float> bandResponse;
    std::int32_t soloBandIndex = -1;
    // Written where the environment's rate changes, read by parameterChangedHook on any thread.
    std::atomic<float> sampleRateNow{44100.0f};
};

/** What one band needs across all channels: its gain in dB per sample (smoothed gain times the gain scale),
    the prototypes of the auto gain and of the convolution responses, and the response sources of the
    convolution modes. Owned by the processor; audio thread. */
class KelMProcessor::Band : public PropertyOwner {
public:
    /** The gain mixer: the smoothed gain and the compander's, each weighted by the gain scale. While both
        weights rest at 1 and 0 it hands on the smoothed gain as the mixer's sum would, reading the weights
        without rendering their blocks. */
    class GainSum : public Mixer {
    public:
        using Mixer::Mixer;

    protected:
        void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    };

    /** Throws std::bad_alloc. */
    Band(KelMProcessor& owner, EQParameterSet& set);
    ~Band() override;
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    void propertyChanged(AbstractProperty& property) override;
    /** Redesigns the prototypes; samplePosition (or -1) picks the dynamic gain of the current chunk. */
    void updateResponse(std::int32_t samplePosition);
    void updateAlignment();
    /** which: 0 the trigger delay, 1 the trigger meter's, 2 the gain meter's; below 1 sample removes it. */
    void setAlignmentDelay(std::int32_t which, std::int32_t samples);
    void rebuildResponseSources();
    /** The gain-change meter shows boosts (0..30 dB) when expanding, cuts (-30..0 dB) otherwise. */
    void setDynamicDirection(bool expand);

    bool isActive() const { return owner.isBandActive(parameters.bandIndex); }
    bool isDynamic() const { return dynamicState.get(); }
    /** The band's gain in dB per sample, read by every channel's band filter. */
    wave::Producer& gainSignal() { return gainMixer; }

    Property<bool> relativeDetection{nullptr, false};
    Property<bool> dynamicState{this, false};
    std::vector<float> autoGainResponse;
    std::unique_ptr<EQAnalogResponse> analogResponse;
    std::unique_ptr<EQBiquadResponse> biquadResponse;
    std::unique_ptr<EQMagnitudeResponse> magnitudeResponse;
    BandCompander compander;
    std::array<std::unique_ptr<wave::DelayFilter>, 3> alignmentDelays;
    AnalogFilterPrototype autoGainPrototype;
    /** The dynamic gain block of the current chunk in Linear Phase, or null. */
    const float* dynamicGainBlock = nullptr;
    GainSum gainMixer;
    LevelMeter gainChangeMeter;
    Property<float> gainScale{this, 1.0f};
    FloatParameterSource smoothedGain;
    EQParameterSet& parameters;
    KelMProcessor& owner;
    AnalogFilterPrototype mainPrototype;
    LevelMeter triggerMeter;
    Mixer triggerMixer;

private:
    bool isExpanding = false;
};

/** One channel of the layout: its host input through the band chains, the auto-gain stage, the solo path and
    the output level, pan and phase. The first channel of a stereo pair owns the pair's mid/side converters
   and its level-and-pan converter; the second uses its partner's. Owned by the processor base; audio thread.
 */
class KelMProcessor::KelMChannel : public GenericPluginProcessor::Channel {
public:
    class BandChain;

    enum Converter : std::int32_t {
        chainEncoder = 0,
        chainDecoder = 1,
        triggerEncoder = 2,
        soloDecoder = 3,
        outputEncoder = 4,
        outputDecoder = 5,
        converterCount = 6,
    };

    /** Throws std::bad_alloc. */
    KelMChannel(KelMProcessor& owner, std::int32_t channelIndex);
    ~KelMChannel() override;

    void parameterApplied(std::int32_t index) override;
    bool isBandActive(std::int32_t band) const;
    void rebuildChains();
    void updateProcessingMode();
    void setSoloBand(std::int32_t band);
    void updateSoloFilter();
    void updateSoloGain();
    /** Drops the chains with their convolvers: they read the processor's grid and plan, which the
        processor's members hold and which go before the base deletes its channels. */
    void releaseChains();

    /** 0 for the first channel of a stereo pair, 1 for the second, -1 without a partner. */
    std::int32_t side() const { return pairSide; }
    bool isPaired() const { return pairSide >= 0; }
    /** The pair's first channel, or this channel. */
    KelMChannel& pairOwner() { return *ownerChannel; }
    MidSideConverter* converter(Converter which) const {
        return ownerChannel->converters[static_cast<std::size_t>(which)].get();
    }
    wave::Producer& converterOutput(Converter which) {
        return converter(which)->output(std::max(pairSide, 0));
    }
    EQFilter& bandFilter(std::int32_t band) { return *bandFilters[static_cast<std::size_t>(band)]; }
    EQFilter& triggerFilter(std::int32_t band) { return *triggerFilters[static_cast<std::size_t>(band)]; }
    BandChain& chain(std::int32_t which) { return *chains[static_cast<std::size_t>(which)]; }
    VolumeFilter& autoGain() { return *autoGainStage; }
    Mixer& mixer() { return *channelMixer; }
    wave::DelayFilter* inputDelay() const { return latencyDelays[0].get(); }

    const std::int32_t speakerCode;
    const float speakerWeight;
    const std::int32_t index;
    bool fadingBand = false;
    std::int32_t soloBandIndex = -1;

private:
    void setConverterInput(Converter which, wave::Producer* producer);
    void dropChain(BandChain& unused);

    KelMProcessor& processor;
    KelMChannel* ownerChannel = this;
    std::int32_t pairSide = -1;
    std::array<std::unique_ptr<BandChain>, 2> chains;
    std::vector<std::unique_ptr<EQFilter>> bandFilters;
    std::vector<std::unique_ptr<EQFilter>> triggerFilters;
    std::array<std::unique_ptr<wave::DelayFilter>, 2> latencyDelays;
    std::unique_ptr<LevelPanConverter> levelPanConverter;
    std::array<std::unique_ptr<MidSideConverter>, converterCount> converters;
    std::unique_ptr<MidSideConverter> delayedMidSideEncoder;
    std::unique_ptr<EQFilter> soloPreFilter;
    std::unique_ptr<EQFilter> soloFilter;
    std::unique_ptr<Mixer> channelMixer;
    std::unique_ptr<VolumeFilter> outputStage;
    std::unique_ptr<VolumeFilter> autoGainStage;
    std::unique_ptr<VolumeFilter> soloStage;
    std::unique_ptr<LevelMeter> outputMeter;
    bool soloInMidSide = false;
};

/** The bands of one placement group on one channel: in Zero Latency a series of band filters, in Natural
    Phase the filters followed by a convolver that corrects them towards the analog prototypes, in Linear
    Phase one convolver with a linear-phase kernel of the bands' magnitudes. Its response on the processor's
    grid feeds its kernel. Owned by its channel; audio thread. */
class KelMProcessor::KelMChannel::BandChain : public DiscreteFrequencyResponseSource {
public:
    /** Throws std::bad_alloc. */
    BandChain(KelMChannel& owner, KelMProcessor& processor);
    ~BandChain() override;

    void responsesAt(std::int32_t first, std::complex<float>* out, std::int32_t count) override;
    void connectFilters();
    void ensureConvolver();
    void dropConvolver();
    void updateKernelDynamics();
    void routeTriggers(bool midSide);
    void clear();

    bool isEmpty() const { return bands.empty(); }
    Convolver* convolverNode() const { return convolver.get(); }
    FrequencyResponseKernel* kernelNode() const { return kernel.get(); }

    std::vector<std::int32_t> bands;
    wave::Producer* input = nullptr;
    wave::Producer* output = nullptr;
    bool isMidSide = false;

private:
    KelMChannel& channel;
    KelMProcessor& processor;
    std::unique_ptr<FrequencyResponseKernel> kernel;
    std::unique_ptr<Convolver> convolver;
    PartitionPlan* convolverPlan = nullptr;
    NaturalPhaseFrequencyResponseSource naturalPhaseSource;
};
