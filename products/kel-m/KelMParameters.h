#pragma once

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ParameterSetArray.h"
#include "dravenlit/core/PluginParameterSet.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/wave/StereoPanParameter.h"

#include <cstdint>
#include <string>

class GenericPluginBase;

// The entries of the table's enumerated parameters; each value is the parameter's index.
enum class ProcessingMode : std::int32_t { zeroLatency = 0, naturalPhase = 1, linearPhase = 2 };
enum class ProcessingResolution : std::int32_t { low = 0, medium = 1, high = 2, veryHigh = 3, maximum = 4 };
/** Which channels a band affects. */
enum class StereoPlacement : std::int32_t { left = 0, right = 1, stereo = 2, mid = 3, side = 4 };
/** The display's vertical range: 3, 6, 12 or 30 dB. */
enum class DisplayRange : std::int32_t { range3Db = 0, range6Db = 1, range12Db = 2, range30Db = 3 };
/** 60, 90 or 120 dB. */
enum class AnalyzerRange : std::int32_t { range60Db = 0, range90Db = 1, range120Db = 2 };
enum class AnalyzerResolution : std::int32_t { low = 0, medium = 1, high = 2, maximum = 3 };
enum class AnalyzerSpeed : std::int32_t { verySlow = 0, slow = 1, medium = 2, fast = 3, veryFast = 4 };
/** 0, 1.5, 3, 4.5 or 6 dB per octave around 1 kHz. */
enum class AnalyzerTilt : std::int32_t { tilt0 = 0, tilt1p5 = 1, tilt3 = 2, tilt4p5 = 3, tilt6 = 4 };

/** The threshold curve: 0..1 onto 0..1 through (0, 0), (0.1, 0.2), (0.2, 0.466667), (1, 1); at or below 0
   (and NaN) gives 0, above 1 gives 1. */
float piecewiseWarp(float x);
/** The inverse of piecewiseWarp, with the same clamping. */
float piecewiseUnwarp(float x);
/** A level in dB onto the shared meter and threshold scale (-90..0 dB); levels at or below -90 dB pass. */
float thresholdMeterWarp(float levelDb);
float thresholdMeterUnwarp(float levelDb);

/** One EQ band's parameters, group "Band N". Solo is made with the table's owner rather than the set, so it
    has its index among the band's but is outside the set's list: nothing done to the set (collect, reset to
    defaults) touches it. Owned by the band array; used on whichever threads use the owner. */
class EQParameterSet : public PluginParameterSet {
public:
    /** Enabled, with the state class that marks a band on (7) or bypassed (8). */
    class BandEnabledParameter : public IndexedPluginParameter<bool> {
    public:
        using IndexedPluginParameter<bool>::IndexedPluginParameter;
        /** 7 while enabled, 8 while disabled. */
        int stateClass() const;
    };

    /** Shape: the user's index maps to a prototype shape through the value table. */
    class ShapeParameter : public IndexedPluginParameter<AnalogFilterPrototype::Shape> {
    public:
        using IndexedPluginParameter<AnalogFilterPrototype::Shape>::IndexedPluginParameter;
        /** By the prototype shape: HighPass 5, LowShelf 2, HighShelf 4, LowPass 3, Notch 6, else 1. */
        int stateClass() const;
    };

    /** band: 0..23. The set registers under parent; Solo registers with soloOwner (the table's owner). */
    EQParameterSet(GenericParameterOwner& parent, GenericParameterOwner& soloOwner, int band);

    void initializeParameters() override;

    /** "Band " and band + 1. */
    static std::string groupName(int band);

    // Members in index order: their declaration order is their registration order.
    IndexedPluginParameter<bool> used;
    BandEnabledParameter enabled;
    FloatPluginParameter frequency;
    FloatPluginParameter gain;
    FloatPluginParameter dynamicRange;
    IndexedPluginParameter<bool> dynamicsEnabled;
    FloatPluginParameter threshold;
    FloatPluginParameter q;
    ShapeParameter shape;
    IndexedPluginParameter<EQFilter::Slope> slope;
    IndexedPluginParameter<StereoPlacement> stereoPlacement;
    IndexedPluginParameter<chl::SpeakerSet> speakers;
    IndexedPluginParameter<bool> solo;
    const int bandIndex;
};

/** A band's parameter added after the whole table, in a set of its own under the band's group name, so that
    every earlier index stays where it was. Owned by the extension array. */
class EQParameterSetExtension : public PluginParameterSet {
public:
    EQParameterSetExtension(GenericParameterOwner& parent, int band);

    void initializeParameters() override;

    IndexedPluginParameter<bool> externalSideChain;
    const int bandIndex;
};

/** The analyser's display settings, group "Analyzer"; none is automatable. Member of KelMParameters. */
class AnalyzerParameterSet : public PluginParameterSet {
public:
    explicit AnalyzerParameterSet(GenericParameterOwner& parent);

    void initializeParameters() override;

    IndexedPluginParameter<bool> showPreProcessing;
    IndexedPluginParameter<bool> showPostProcessing;
    /** The selected external spectrum, -2..65536 (-1: none). */
    IndexedPluginParameter<std::int32_t> externalSpectrum;
    IndexedPluginParameter<AnalyzerRange> range;
    IndexedPluginParameter<AnalyzerResolution> resolution;
    IndexedPluginParameter<AnalyzerSpeed> speed;
    IndexedPluginParameter<AnalyzerTilt> tilt;
    IndexedPluginParameter<bool> freeze;
    IndexedPluginParameter<bool> showCollisions;
    IndexedPluginParameter<bool> spectrumGrab;
};

/** The 24 bands, made in band order against the table's owner. */
class EQParameterSetArray : public ParameterSetArray<EQParameterSet> {
public:
    explicit EQParameterSetArray(GenericParameterOwner& owner);
};

/** The 24 band extensions, made in band order after every other parameter. */
class EQParameterSetExtensionArray : public ParameterSetArray<EQParameterSetExtension> {
public:
    explicit EQParameterSetExtensionArray(GenericParameterOwner& owner);
};

/** The equaliser's parameter table, a base of the plug-in class and of the processor: each builds its own
   copy against its own GenericPluginBase, so both hold the same parameters under the same indices. The index
    layout is that of preset files, host automation and the processor's change queue, so it never changes.
    Current values are read without a lock from whichever thread uses the owner. */
class KelMParameters {
public:
    /** Receive Midi: position 0 receives. */
    enum class MidiState : std::int32_t { enabled = 0, disabled = 1 };

    static constexpr int kBandCount = 24;
    // Offsets of a band's parameters from its first index.
    static constexpr int kBandUsed = 0;
    static constexpr int kBandEnabled = 1;
    static constexpr int kBandFrequency = 2;
    static constexpr int kBandGain = 3;
    static constexpr int kBandDynamicRange = 4;
    static constexpr int kBandDynamicsEnabled = 5;
    static constexpr int kBandThreshold = 6;
    static constexpr int kBandQ = 7;
    static constexpr int kBandShape = 8;
    static constexpr int kBandSlope = 9;
    static constexpr int kBandStereoPlacement = 10;
    static constexpr int kBandSpeakers = 11;
    static constexpr int kBandSolo = 12;
    static constexpr int kBandParameterCount = 13;

    static constexpr int kProcessingMode = kBandCount * kBandParameterCount;
    static constexpr int kProcessingResolution = kProcessingMode + 1;
    static constexpr int kGainScale = kProcessingMode + 2;
    static constexpr int kOutputLevel = kProcessingMode + 3;
    static constexpr int kOutputPan = kProcessingMode + 4;
    static constexpr int kOutputPanMode = kProcessingMode + 5;
    static constexpr int kBypass = kProcessingMode + 6;
    static constexpr int kOutputInvertPhase = kProcessingMode + 7;
    static constexpr int kAutoGain = kProcessingMode + 8;
    static constexpr int kAnalyzerShowPreProcessing = kProcessingMode + 9;
    static constexpr int kAnalyzerShowPostProcessing = kProcessingMode + 10;
    static constexpr int kAnalyzerExternalSpectrum = kProcessingMode + 11;
    static constexpr int kAnalyzerRange = kProcessingMode + 12;
    static constexpr int kAnalyzerResolution = kProcessingMode + 13;
    static constexpr int kAnalyzerSpeed = kProcessingMode + 14;
    static constexpr int kAnalyzerTilt = kProcessingMode + 15;
    static constexpr int kAnalyzerFreeze = kProcessingMode + 16;
    static constexpr int kAnalyzerShowCollisions = kProcessingMode + 17;
    static constexpr int kSpectrumGrab = kProcessingMode + 18;
    static constexpr int kDisplayRange = kProcessingMode + 19;
    static constexpr int kReceiveMidi = kProcessingMode + 20;
    static constexpr int kSoloGain = kProcessingMode + 21;
    static constexpr int kFirstExternalSideChain = kSoloGain + 1;
    static constexpr int kParameterCount = kFirstExternalSideChain + kBandCount;

    /** Global index of a band's parameter; offset one of the kBand... offsets. */
    static constexpr int bandParameterIndex(int band, int offset) {
        return band * kBandParameterCount + offset;
    }
    static constexpr int externalSideChainIndex(int band) { return kFirstExternalSideChain + band; }

    /** Builds the table against owner, which must hold no parameters yet (the indices above count from 0),
        and writes the owner's flags, source counts and special parameters. initializeParameters must run
        once before the table is used. */
    explicit KelMParameters(GenericPluginBase& owner);
    KelMParameters(const KelMParameters&) = delete;
    KelMParameters& operator=(const KelMParameters&) = delete;

    /** Ranges, defaults, value names, units, display chains, automatable flags and help texts, written
       without change notices: bands in order, then the global and analyser parameters, then the extensions.
       Once, right after construction, before any value is set. */
    void initializeParameters();

    /** Over the used bands: Mid and Side bands count as Mid/Side, Left and Right as Left/Right, and Stereo
        bands join Mid/Side when only Mid/Side bands are there, Left/Right otherwise. */
    void countPlacementGroups(int& midSideCount, int& leftRightCount) const;
    /** 2 when Left/Right and Mid/Side bands are both in use, else 1. */
    int placementPasses() const;
    /** Samples, at sampleRate in Hz, of the current processing mode and resolution. */
    int latency(float sampleRate) const;
    /** The linear-phase kernel length in samples; 512 in Natural Phase, 0 in Zero Latency. */
    int kernelLength(float sampleRate) const;
    /** The convolution's first partition in samples; 64 in Natural Phase, 0 in Zero Latency. */
    int firstPartitionSize(float sampleRate) const;

    // Members in index order: their declaration order is their registration order.
    EQParameterSetArray bandSets;
    IndexedPluginParameter<ProcessingMode> processingMode;
    IndexedPluginParameter<ProcessingResolution> processingResolution;
    FloatPluginParameter gainScale;
    /** -1..1; the processing gets the linear gain. */
    FloatPluginParameter outputLevel;
    StereoPanParameter outputPan;
    IndexedPluginParameter<StereoPanParameter::Mode> outputPanMode;
    IndexedPluginParameter<bool> bypass;
    IndexedPluginParameter<bool> outputInvertPhase;
    IndexedPluginParameter<bool> autoGain;
    AnalyzerParameterSet analyzer;
    IndexedPluginParameter<DisplayRange> displayRange;
    IndexedPluginParameter<MidiState> receiveMidi;
    FloatPluginParameter soloGain;
    EQParameterSetExtensionArray extensionSets;

private:
    /** The sample rate over 48 kHz, rounded, as the next power of two of at least 1. */
    static int rateMultiple(float sampleRate);
};

static_assert(KelMParameters::bandParameterIndex(KelMParameters::kBandCount - 1, KelMParameters::kBandSolo) ==
              311);
static_assert(KelMParameters::kProcessingMode == 312 && KelMParameters::kAutoGain == 320);
static_assert(KelMParameters::kAnalyzerShowPreProcessing == 321 && KelMParameters::kSpectrumGrab == 330);
static_assert(KelMParameters::kDisplayRange == 331 && KelMParameters::kSoloGain == 333);
static_assert(KelMParameters::externalSideChainIndex(0) == 334);
static_assert(KelMParameters::externalSideChainIndex(KelMParameters::kBandCount - 1) == 357);
static_assert(KelMParameters::kParameterCount == 358);
