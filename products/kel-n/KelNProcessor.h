#pragma once

#include "products/kel-n/KelNParameters.h"
#include "products/kel-n/KelNReverb.h"
#include "products/kel-n/SpaceModel.h"
#include "products/kel-n/nodes/DelayLine.h"
#include "products/kel-n/nodes/EffectMixer.h"

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/LevelPanConverter.h"
#include "dravenlit/dsp/LoudnessWeighting.h"
#include "dravenlit/dsp/RealTimeAudioBuffer.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/wave/VolumeFilter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ManagedObject;

/** The reverb's audio processor: the framework's processor base with the processing-side copy of the
    reverb's parameter table, the wet path (KelNReverb), one channel per layout channel (predelay, post EQ,
    level compensation, dry/wet mix, output level), the analyser's recording and, in stereo, the level and pan
    converters. It binds the parameters to the space model, computes the predelay and the post EQ's level
    compensation, and limits the chunk so that no feedback delay is read before it is written. Made and owned
    by the host adapters; parameters, tempo and the graph are handled on the processing thread, where nothing
    here allocates, locks or calls the system. */
class KelNProcessor final : public GenericPluginProcessor, public KelNParameters {
public:
    class KelNChannel;

    static constexpr std::int32_t kGridPoints = LoudnessWeighting::kGridPoints;
    static constexpr std::int32_t kPostFilterSections = 8;
    static constexpr float kLongestPredelayMs = 2000.0f;
    /** The compensation's limits, -6 and +6 dB. */
    static constexpr float kLowestCompensation = 0.5011872f;
    static constexpr float kHighestCompensation = 1.9952623f;
    /** +30 dB: the floor of the weighted mean magnitude. */
    static constexpr float kCompensationSumFloor = 0.031622775f;
    static constexpr float kLargestOutputGain = 63.095734f;
    static constexpr std::int32_t kAnalyserBlock = 512;
    static constexpr std::int32_t kAnalyserGroups = 20;
    static constexpr float kInitialTempo = 120.0f;
    /** Rates below this get chunks shorter than 256 samples. */
    static constexpr float kFullChunkRate = 44099.0f;

    /** Throws std::bad_alloc. */
    explicit KelNProcessor(bool stereo);
    ~KelNProcessor() override;

    /** A host tempo (beats per minute) that differs from the last one recomputes the predelay. Processing
        thread. */
    void tempoChanged(float bpm);
    void firstInstanceInit(std::int32_t flag) override;
    std::int32_t maximumChunkSize() override;
    void sampleRateChanged() override;
    void setTransportHook(double tempo, double beatPosition) override;

    KelNReverb& reverbPath() { return *reverb; }
    KelNChannel& kelnChannel(std::int32_t index) { return *kelnChannels[static_cast<std::size_t>(index)]; }
    RealTimeAudioBuffer& analyser() { return *analyserBuffer; }
    LevelPanConverter* inputLevelPan() const { return inputConverter.get(); }
    LevelPanConverter* outputLevelPan() const { return outputConverter.get(); }
    float currentTempo() const { return tempo; }
    /** What the space model reads now. */
    SpaceModel::Inputs spaceInputs() const;
    /** The predelay that the current parameters and tempo give, ms. */
    float predelayMs() const;
    const std::vector<float>& frequencyGrid() const { return grid; }

    /** The process-wide loudness weighting: 512 weights that add up to 1. */
    static const std::array<float, kGridPoints>& loudnessWeights();

private:
    /** One post EQ band's record: its parameters, the prototype it is designed with, its response. */
    struct PostBand {
        PostEQParameterSet* parameters = nullptr;
        AnalogFilterPrototype prototype;
        std::vector<float> response;
    };

    void bindParameters();
    void spaceChanged(void* sender);
    void distanceChanged(void* sender);
    void decayRateChanged(void* sender);
    void brightnessChanged(void* sender);
    void characterChanged(void* sender);
    void stereoWidthChanged(void* sender);
    void predelayChanged(void* sender);
    void postEQChanged(void* sender);
    void analyzerModeChanged(void* sender);
    void updatePredelay();
    void updateBandResponse(PostBand& band);
    void updateCompensation();
    void buildFrequencyGrid();

    std::unique_ptr<LevelPanConverter> inputConverter;
    std::unique_ptr<LevelPanConverter> outputConverter;
    std::unique_ptr<RealTimeAudioBuffer> analyserBuffer;
    std::unique_ptr<KelNReverb> reverb;
    std::unique_ptr<SpaceModel> model;
    std::vector<std::unique_ptr<PostBand>> postBandRecords;
    std::vector<KelNChannel*> kelnChannels;
    std::vector<float> grid;
    std::vector<float> postEQProduct;
    float tempo = kInitialTempo;
};

/** One channel of the layout: the predelay that feeds the reverb's input stage, the six post EQ filters
    on the reverb's output, the level compensation, the dry/wet mixer and the output level. Owned by the
    processor base; rendered on the processing thread. */
class KelNProcessor::KelNChannel : public GenericPluginProcessor::Channel {
public:
    /** Throws std::bad_alloc. */
    KelNChannel(KelNProcessor& owner, std::int32_t channelIndex);
    ~KelNChannel() override;

    EQFilter& postFilter(std::int32_t band) { return *postEQ[static_cast<std::size_t>(band)]; }

    const std::int32_t index;
    std::unique_ptr<EffectMixer> mixer;
    std::vector<std::unique_ptr<EQFilter>> postEQ;
    std::unique_ptr<DelayLine> predelay;
    std::unique_ptr<VolumeFilter> compensation;
    std::unique_ptr<VolumeFilter> outputLevel;

private:
    std::vector<std::unique_ptr<ManagedObject>> adapters;
};
