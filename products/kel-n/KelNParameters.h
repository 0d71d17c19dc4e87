#pragma once

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/core/ParameterSetArray.h"
#include "dravenlit/core/PluginParameterSet.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class GenericPluginBase;

/** The space warp: 0..1 onto 0..1 through the table of room sizes; at or below 0 (and NaN) 0, above 1 1. */
float spaceWarp(float x);
float spaceUnwarp(float y);
/** The predelay warp: 0..1 onto 0..1, so that 500 times it reaches 1, 5, 15, ... 500 ms at the tenths. */
float predelayWarp(float x);
float predelayUnwarp(float y);

/** "Space": typed numbers up to 20 are seconds, anything else goes to the milliseconds unit. */
class SpaceParameter : public FloatPluginParameter {
public:
    using FloatPluginParameter::FloatPluginParameter;
    static constexpr double kLargestSecondsTyped = 20.0;
    bool parseText(std::string_view text, float& value) const override;
};

/** A band's state: Disabled, Enabled or Unused. */
class EQStateParameter : public IndexedPluginParameter<ItemEnableState> {
public:
    using IndexedPluginParameter<ItemEnableState>::IndexedPluginParameter;
    /** The interface's type code: Disabled 8, Enabled 7, otherwise 9. */
    int typeCode() const;
    static int typeCodeOf(ItemEnableState state);
};

/** A band's shape; the entries map to prototype shapes through the value table. */
class EQShapeParameter : public IndexedPluginParameter<AnalogFilterPrototype::Shape> {
public:
    using IndexedPluginParameter<AnalogFilterPrototype::Shape>::IndexedPluginParameter;
    /** The interface's type code by prototype shape: 0 3, 1 2, 3 5, 4 4, any other 1. */
    int typeCode() const;
    static int typeCodeOf(AnalogFilterPrototype::Shape shape);
};

/** One decay-rate EQ band: state, frequency (log2 Hz), rate (2^x, a factor on the decay time), Q and
    shape. Owned by its array; used on whichever threads use the owner. */
class DecayEQParameterSet : public PluginParameterSet {
public:
    /** number: 1..6. */
    DecayEQParameterSet(GenericParameterOwner& parent, int number);

    void initializeParameters() override;
    /** The Q curve: the shelf mapping (Q at most 1) or the full one (0.05..20); the plain Q stays. */
    void setShelfQ(bool isShelf);
    bool hasShelfQ() const { return shelfQ.load(std::memory_order_acquire); }
    /** Shapes whose Q takes the shelf mapping: the four shelf kinds. */
    static bool isShelfShape(AnalogFilterPrototype::Shape shape);

    static std::string setName(int number) { return "Decay EQ Band " + std::to_string(number); }

    // Members in index order: their declaration order is their registration order.
    EQStateParameter state;
    FloatPluginParameter frequency;
    FloatPluginParameter rate;
    FloatPluginParameter q;
    EQShapeParameter shape;

private:
    // Read by the Q curve on any thread that shows or maps the value.
    std::atomic<bool> shelfQ{false};
};

/** One post EQ band: state, frequency (log2 Hz), gain (dB), Q, shape and slope. Owned by its array. */
class PostEQParameterSet : public PluginParameterSet {
public:
    /** number: 1..6. */
    PostEQParameterSet(GenericParameterOwner& parent, int number);

    void initializeParameters() override;

    static std::string setName(int number) { return "Post EQ Band " + std::to_string(number); }

    EQStateParameter state;
    FloatPluginParameter frequency;
    FloatPluginParameter gain;
    FloatPluginParameter q;
    EQShapeParameter shape;
    IndexedPluginParameter<EQFilter::Slope> slope;
};

/** Six band sets of one kind, made in number order against the table's owner as the array is made. */
template <class Set> class BandSetArray : public ParameterSetArray<Set> {
public:
    explicit BandSetArray(GenericParameterOwner& owner) {
        for (int number = 1; number <= 6; ++number)
            this->add(owner, number);
    }
};

/** The reverb's 85 parameters in the order that hosts, the state blob and presets see. The plug-in core and
    the processor each build their own copy against their own GenericPluginBase, so both hold the same
    parameters under the same indices. Current values are read without a lock from whichever thread uses the
    owner. */
class KelNParameters {
public:
    enum class PredelaySync : std::int32_t {
        free = 0,
        quarter = 1,
        eighth = 2,
        sixteenth = 3,
        thirtySecond = 4
    };
    enum class AnalyzerMode : std::int32_t { off = 0, prePost = 1, reverbPost = 2 };
    enum class DisplayRange : std::int32_t { range9Db = 0, range18Db = 1, range30Db = 2 };
    /** "Midi State": position 0 receives. */
    enum class MidiState : std::int32_t { enabled = 0, disabled = 1 };

    static constexpr int kBandCount = 6;
    static constexpr int kDecayBandParameters = 5;
    static constexpr int kPostBandParameters = 6;
    // Offsets within a band set.
    static constexpr int kBandState = 0;
    static constexpr int kBandFrequency = 1;
    static constexpr int kDecayBandRate = 2;
    static constexpr int kPostBandGain = 2;
    static constexpr int kBandQ = 3;
    static constexpr int kBandShape = 4;
    static constexpr int kPostBandSlope = 5;

    static constexpr int kSpace = 0;
    static constexpr int kDecayRate = 1;
    static constexpr int kBrightness = 2;
    static constexpr int kCharacter = 3;
    static constexpr int kDistance = 4;
    static constexpr int kStereoWidth = 5;
    static constexpr int kMix = 6;
    static constexpr int kLockMix = 7;
    static constexpr int kFirstDecayBand = 8;
    static constexpr int kFirstPostBand = kFirstDecayBand + kBandCount * kDecayBandParameters;
    static constexpr int kPredelay = kFirstPostBand + kBandCount * kPostBandParameters;
    static constexpr int kPredelayOffset = kPredelay + 1;
    static constexpr int kPredelaySync = kPredelay + 2;
    static constexpr int kInputLevel = kPredelay + 3;
    static constexpr int kInputPan = kPredelay + 4;
    static constexpr int kOutputLevel = kPredelay + 5;
    static constexpr int kOutputPan = kPredelay + 6;
    static constexpr int kBypass = kPredelay + 7;
    static constexpr int kAnalyzerMode = kPredelay + 8;
    static constexpr int kDisplayRange = kPredelay + 9;
    static constexpr int kMidiState = kPredelay + 10;
    static constexpr int kParameterCount = kMidiState + 1;

    /** Feature flags of the owner: no side-chain input, VST 2 programs not as chunks. */
    static constexpr std::int32_t kFeatureFlags = 0x12;
    static constexpr std::int32_t kSharedAudioSources = 2;

    /** Global index of decay band b's (1..6) member at offset. */
    static constexpr int decayBandIndex(int band, int offset) {
        return kFirstDecayBand + kDecayBandParameters * (band - 1) + offset;
    }
    /** Global index of post band b's (1..6) member at offset. */
    static constexpr int postBandIndex(int band, int offset) {
        return kFirstPostBand + kPostBandParameters * (band - 1) + offset;
    }

    /** Builds the table against owner, which must hold no parameters yet, and writes the owner's flags,
        source count and special parameters. initialise must run once before the table is used. */
    explicit KelNParameters(GenericPluginBase& owner);
    KelNParameters(const KelNParameters&) = delete;
    KelNParameters& operator=(const KelNParameters&) = delete;

    /** Ranges, defaults, curves, display mappings, formats, value texts and help texts, without change
        notices; then every band set. Once, right after construction. */
    void initialise();

    // Members in index order: their declaration order is their registration order.
    SpaceParameter space;
    FloatPluginParameter decayRate;
    FloatPluginParameter brightness;
    FloatPluginParameter character;
    FloatPluginParameter distance;
    FloatPluginParameter stereoWidth;
    FloatPluginParameter mix;
    IndexedPluginParameter<bool> lockMix;
    BandSetArray<DecayEQParameterSet> decayBands;
    BandSetArray<PostEQParameterSet> postBands;
    FloatPluginParameter predelay;
    FloatPluginParameter predelayOffset;
    IndexedPluginParameter<PredelaySync> predelaySync;
    FloatPluginParameter inputLevel;
    FloatPluginParameter inputPan;
    FloatPluginParameter outputLevel;
    FloatPluginParameter outputPan;
    IndexedPluginParameter<bool> bypass;
    IndexedPluginParameter<AnalyzerMode> analyzerMode;
    IndexedPluginParameter<DisplayRange> displayRange;
    IndexedPluginParameter<MidiState> midiState;
};

static_assert(KelNParameters::decayBandIndex(2, KelNParameters::kBandQ) == 16);
static_assert(KelNParameters::postBandIndex(4, KelNParameters::kPostBandGain) == 58);
static_assert(KelNParameters::kPredelay == 74 && KelNParameters::kMidiState == 84);
static_assert(KelNParameters::kParameterCount == 85);
