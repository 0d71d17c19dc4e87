/*
 * Builds the parameters of an equaliser plug-in and derives processing sizes and latency from
 * their current values. Construction ties the parameters to their owner and hands the owner its
 * configuration; a separate initializeParameters pass then sets ranges, entry names, curves, text
 * conversion, automation and help, so it has to run before values are shown or edited. Each band
 * is split between a main set and an extension set that share a group name. The size queries at
 * the end read the processing mode, resolution, band use and stereo placement afresh on each call,
 * so their results change whenever those parameters do.
 */
#include "products/kel-m/KelMParameters.h"

#include "dravenlit/core/FloatPluginParameterUnit.h"
#include "dravenlit/core/ParameterCurves.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/plugin/GenericPluginBase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::array<CurvePoint, 4> kWarpPoints{{{0.0f, 0.0f}, {0.1f, 0.2f}, {0.2f, 0.466667f}, {1.0f, 1.0f}}};

constexpr float kMeterFloorDb = -90.0f;
constexpr float kMeterSpanDb = 90.0f;
// This is 1 / kMeterSpanDb and has to change together with it, or warped levels no longer end at 0
// dB.
constexpr float kInverseMeterSpan = 0.011111111f;

// The band frequency range, in Hz; the parameter holds log2 of it.
constexpr float kLowestFrequencyHz = 10.0f;
constexpr float kHighestFrequencyHz = 30000.0f;
constexpr float kDefaultFrequencyHz = 1000.0f;
constexpr float kBandGainLimitDb = 30.0f;
constexpr float kSoloGainLimitDb = 20.0f;
constexpr float kPercentPerUnit = 100.0f;
constexpr float kUnitPerPercent = 0.01f;

// Floor of the decibel conversion; it corresponds to a gain of 1e-9.
constexpr float kSilenceDb = -180.0f;

// The threshold text: at the top it is the automatic threshold.
constexpr float kAutoThresholdAboveDb = -0.1f;
// Lies 0.1 dB above kSilenceDb, so a value at that floor is shown as -INF dB.
constexpr float kInfiniteBelowDb = -179.9f;

// Processing sizes: the rate counts in multiples of 48 kHz.
constexpr float kPerRateMultiple = 2.0833333e-5f;
// Rates beyond any real device are held here, so every size stays within int.
constexpr int kLargestRateMultiple = 1024;
// Kernel lengths at a rate multiple of 1, indexed by the processing resolution in the order Low to
// Maximum. The last step is four times the one before, not twice.
constexpr std::array<int, 5> kLinearPhaseKernelLengths{4096, 8192, 16384, 32768, 131072};
constexpr int kLinearPhasePartition = 1024;
constexpr int kNaturalPhaseKernelLength = 512;
constexpr int kNaturalPhasePartition = 64;
// One partition plus half of the 512-sample kernel, the same sum that latency() forms for linear
// phase. It is written out by hand, so a change to either natural-phase size must be carried over
// here.
constexpr int kNaturalPhaseLatency = 64 + 256;

// Owner configuration.
constexpr std::int32_t kPluginFlags = GenericPluginBase::kMonoLayouts | GenericPluginBase::kSurroundLayouts |
                                      GenericPluginBase::kSideChainInput | GenericPluginBase::kNamedInstance |
                                      GenericPluginBase::kMidiOutput | GenericPluginBase::kStateAsChunk;
// The six flags occupy six different bits. Adding or dropping one stops the build here until the
// expected value is changed as well.
static_assert(kPluginFlags == 0xEE);
constexpr std::int32_t kRecordedAudioSources = 3; // input, output, side chain
constexpr std::int32_t kLevelSourcesPerChannel = 1;
constexpr std::int32_t kExtraLevelSources = 48; // band gain change 0..23, band trigger level 24..47
constexpr std::int32_t kFurtherSourceCount = 48;

// Zero, negative and NaN gains fail the comparison and give the floor, so the logarithm never sees
// them. Tiny positive gains are held at the same floor; a gain of 0.5 gives about -6.02 dB.
float gainToDecibels(float gain) {
    if (!(gain > 0.0f)) return kSilenceDb;
    return std::max(20.0f * std::log10(gain), kSilenceDb);
}

// Not an exact inverse at the bottom: -180 dB comes back as 1e-9, not as zero.
float decibelsToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// The order of the tests matters at both ends: anything above -0.1 dB reads as Auto, so a plain 0
// dB is never printed. The second test is negated so that NaN also ends up as -INF dB.
std::string thresholdText(float db) {
    if (db > kAutoThresholdAboveDb) return "Auto";
    if (!(db >= kInfiniteBelowDb)) return "-INF dB";
    return formatNumber(db, "%+.1f") + " dB";
}

// Sets automation and help text together, so each parameter's setup states explicitly whether the
// host may automate it.
void describe(AbstractPluginParameter& parameter, bool isAutomatable, const char* help) {
    parameter.setAutomatable(isAutomatable);
    parameter.setHelpText(help);
}

// The maximum index is inclusive, so the comma-separated list needs maximumIndex + 1 names: 4 goes
// with five names. Their order must match the stored indices, because the text is looked up by
// position.
template <class T>
void setEntries(IndexedPluginParameter<T>& parameter, int maximumIndex, const char* names) {
    parameter.setRange(0, maximumIndex);
    parameter.setNames(names);
}

constexpr const char* kPrePostHelp =
    "Pre and Post show or hide the spectrum of the signal before and after the equaliser.";
constexpr const char* kOutputHelp =
    "Output level and pan of the equaliser, combined in one knob pair; in Mid/Side pan mode the pan balances "
    "mid against side. Also reached through the output button of the bottom bar.";

} // namespace

// Reads kWarpPoints from input to output. It serves both the threshold parameter's curve and the
// meter functions below, so a change to the points moves the slider scale and the meter scale
// together.
float piecewiseWarp(float x) {
    return piecewiseLinear(kWarpPoints, x, false);
}

// Reads the same points from output to input, so 0.2 returns to 0.1. Sharing one table keeps the
// two directions consistent.
float piecewiseUnwarp(float x) {
    return piecewiseLinear(kWarpPoints, x, true);
}

// Normalises the level over -90 to 0 dB, warps it and scales it back to decibels. For example, -81
// dB becomes 0.1, warps to 0.2 and returns as -72 dB. Levels at or below the floor, and NaN, pass
// through unchanged; the floor itself maps to itself, so there is no jump.
float thresholdMeterWarp(float levelDb) {
    if (!(levelDb > kMeterFloorDb)) return levelDb;
    return piecewiseWarp((levelDb - kMeterFloorDb) * kInverseMeterSpan) * kMeterSpanDb + kMeterFloorDb;
}

// Undoes thresholdMeterWarp with the same floor rule: -72 dB becomes 0.2, unwarps to 0.1 and
// returns as -81 dB.
float thresholdMeterUnwarp(float levelDb) {
    if (!(levelDb > kMeterFloorDb)) return levelDb;
    return piecewiseUnwarp((levelDb - kMeterFloorDb) * kInverseMeterSpan) * kMeterSpanDb + kMeterFloorDb;
}

int EQParameterSet::BandEnabledParameter::stateClass() const {
    return entry() ? 7 : 8;
}

// Shapes without a case of their own, such as Bell, BandPass and the tilt shapes, share class 1.
int EQParameterSet::ShapeParameter::stateClass() const {
    switch (entry()) {
    case AnalogFilterPrototype::HighPass:
        return 5;
    case AnalogFilterPrototype::LowShelf:
        return 2;
    case AnalogFilterPrototype::HighShelf:
        return 4;
    case AnalogFilterPrototype::LowPass:
        return 3;
    case AnalogFilterPrototype::Notch:
        return 6;
    default:
        return 1;
    }
}

// Bands count from 0 in the code and from 1 in names, so band 0 is "Band 1". Both band sets build
// their group and parameter names from this text, so changing it renames all of them.
std::string EQParameterSet::groupName(int band) {
    return "Band " + std::to_string(band + 1);
}

// The defaults given here cover the entry parameters; the continuous ones, such as frequency and
// gain, get theirs as the third argument of setRange in initializeParameters. A new band starts
// unused but enabled, with dynamics enabled, so marking it as used is enough to make it active.
EQParameterSet::EQParameterSet(GenericParameterOwner& parent, GenericParameterOwner& soloOwner, int band)
    : PluginParameterSet(parent, groupName(band)), used(*this, groupName(band) + " Used", false),
      enabled(*this, groupName(band) + " Enabled", true), frequency(*this, groupName(band) + " Frequency"),
      gain(*this, groupName(band) + " Gain"), dynamicRange(*this, groupName(band) + " Dynamic Range"),
      dynamicsEnabled(*this, groupName(band) + " Dynamics Enabled", true),
      threshold(*this, groupName(band) + " Threshold"), q(*this, groupName(band) + " Q"),
      shape(*this, groupName(band) + " Shape", AnalogFilterPrototype::Bell),
      slope(*this, groupName(band) + " Slope", EQFilter::Slope12),
      stereoPlacement(*this, groupName(band) + " Stereo Placement", StereoPlacement::stereo),
      speakers(*this, groupName(band) + " Speakers", 1),
      // Outside the set's list, so that resetting the bands never ends a solo.
      solo(soloOwner, groupName(band) + " Solo", false), bandIndex(band) {}

void EQParameterSet::initializeParameters() {
    setEntries(used, 1, "Unused,Used");
    describe(used, true, "");

    setEntries(enabled, 1, "Disabled,Enabled");
    describe(
        enabled, true,
        "Soft bypass of the selected bands. Alt-click a band to bypass it; a bypassed band is dimmed and its "
        "button shows red.");

    // The limits and the default are converted to log2 like the value itself, giving about 3.32 to
    // 14.87 with 9.97 for 1 kHz. Equal steps of the parameter are therefore equal musical
    // intervals, and code that needs Hz must raise 2 to the value.
    frequency.setRange(std::log2(kLowestFrequencyHz), std::log2(kHighestFrequencyHz),
                       std::log2(kDefaultFrequencyHz));
    frequency.setUnit(FloatPluginParameterUnit::exponentialFrequency());
    describe(frequency, true,
             "Centre frequency of the band. Drag the band horizontally in the display, or type a value as a "
             "number "
             "(Hz, kHz) or as a note name such as A4.");

    gain.setRange(-kBandGainLimitDb, kBandGainLimitDb, 0.0f);
    gain.setUnit(FloatPluginParameterUnit::decibels());
    describe(gain, true,
             "Gain at the centre frequency. Drag the band vertically in the display. Only the bell and shelf "
             "shapes use it.");

    dynamicRange.setRange(-kBandGainLimitDb, kBandGainLimitDb, 0.0f);
    dynamicRange.setUnit(FloatPluginParameterUnit::decibels());
    describe(
        dynamicRange, true,
        "How far the band's gain moves with the level: a negative range compresses, a positive one expands. "
        "Dragging the ring around a band makes it dynamic; the ring and the yellow level bar show the "
        "range.");

    setEntries(dynamicsEnabled, 1, "Dynamics Disabled,Dynamics Enabled");
    describe(dynamicsEnabled, true, "Bypasses only the dynamic behaviour of the selected bands.");

    // The parameter stores a slider position, not decibels. Its default of 1 is the top end, which
    // the warp leaves at 1 and which stands for the automatic threshold.
    threshold.setRange(0.0f, 1.0f, 1.0f);
    threshold.curve().forward = piecewiseWarp;
    threshold.curve().inverse = piecewiseUnwarp;
    threshold.mapCurveToMinus90();
    threshold.formatting().customFormatter = thresholdText;
    describe(
        threshold, true,
        "Threshold of the dynamic trigger; at the top the threshold follows the signal automatically. The "
        "level meter behind the slider shows the trigger level; the soft knee starts a little below the "
        "threshold.");

    // As with the threshold, the stored value is a position from 0 to 1; EQFilter's pair of
    // functions translates it to and from Q, and both must stay inverses of each other.
    q.setRange(0.0f, 1.0f, 0.5f);
    q.curve().forward = EQFilter::qFromNormalized;
    q.curve().inverse = EQFilter::qToNormalized;
    q.formatting().formatString = "*3f";
    q.formatting().textPrefix.set("Q:");
    describe(
        q, true,
        "Bandwidth of the band. Ctrl-drag the band or turn the mouse wheel over it in the display. Filters "
        "of 6 dB/oct ignore it.");

    setEntries(shape, 8, "Bell,Low Shelf,Low Cut,High Shelf,High Cut,Notch,Band Pass,Tilt Shelf,Flat Tilt");
    // Translates the entry index into a filter prototype, in the same order as the names above.
    // The names follow the user's view and the prototypes the filter's: index 2 is "Low Cut" but
    // HighPass, index 4 is "High Cut" but LowPass. Names and table must be reordered together.
    shape.setValueTable({AnalogFilterPrototype::Bell, AnalogFilterPrototype::LowShelfCentred,
                         AnalogFilterPrototype::HighPass, AnalogFilterPrototype::HighShelfCentred,
                         AnalogFilterPrototype::LowPass, AnalogFilterPrototype::Notch,
                         AnalogFilterPrototype::BandPass, AnalogFilterPrototype::TiltShelf,
                         AnalogFilterPrototype::FlatTilt},
                        0);
    describe(
        shape, true,
        "Bell raises or lowers around the frequency; Low Shelf and High Shelf below or above it; Low Cut and "
        "High Cut remove what lies below or above it; Notch removes a narrow band; Band Pass keeps only the "
        "band; Tilt Shelf tilts the whole spectrum around the frequency; Flat Tilt tilts it evenly across "
        "the audible range.");

    setEntries(
        slope, 9,
        "6 dB/oct,12 dB/oct,18 dB/oct,24 dB/oct,30 dB/oct,36 dB/oct,48 dB/oct,72 dB/oct,96 dB/oct,Brickwall");
    describe(slope, true,
             "Steepness of the band, from 6 to 96 dB/octave, or Brickwall for the cut shapes. The slope "
             "applies to "
             "every shape, though not every shape accepts 6 dB/oct.");

    setEntries(stereoPlacement, 4, "Left,Right,Stereo,Mid,Side");
    describe(stereoPlacement, true, "Which channels the band affects: left, right, both, mid or side.");

    setEntries(
        speakers, 10,
        "All Speakers,All (excl. LFE),LFE,Center,L/R (Front),Lc/Rc (Front Center),Lss/Rss (Surround Side),"
        "Ls/Rs (Surround),Lsr/Rsr (Surround Rear),Cs or S (Center Surround),Lts/Rts (Top Surround)");
    describe(speakers, true, "");

    setEntries(solo, 1, "Disabled,Enabled");
    describe(solo, false, "");
}

// Uses the same group name as the main set of this band, which puts the side-chain switch under
// the same "Band n" heading although it lives in a separate set.
EQParameterSetExtension::EQParameterSetExtension(GenericParameterOwner& parent, int band)
    : PluginParameterSet(parent, EQParameterSet::groupName(band)),
      externalSideChain(*this, EQParameterSet::groupName(band) + " External Side Chain", false),
      bandIndex(band) {}

void EQParameterSetExtension::initializeParameters() {
    setEntries(externalSideChain, 1, "Off,On");
    describe(
        externalSideChain, true,
        "Off: the band's dynamics follow the band-limited (and possibly Mid/Side encoded) plug-in input. On: "
        "they follow the unprocessed external side-chain input, which works only with a custom threshold, "
        "not in automatic mode.");
}

AnalyzerParameterSet::AnalyzerParameterSet(GenericParameterOwner& parent)
    : PluginParameterSet(parent, "Analyzer"), showPreProcessing(*this, "Analyzer Show Pre-Processing", true),
      showPostProcessing(*this, "Analyzer Show Post-Processing", true),
      externalSpectrum(*this, "Analyzer External Spectrum", -1),
      range(*this, "Analyzer Range", AnalyzerRange::range90Db),
      resolution(*this, "Analyzer Resolution", AnalyzerResolution::high),
      speed(*this, "Analyzer Speed", AnalyzerSpeed::medium),
      tilt(*this, "Analyzer Tilt", AnalyzerTilt::tilt4p5), freeze(*this, "Analyzer Freeze", false),
      showCollisions(*this, "Analyzer Show Collisions", true), spectrumGrab(*this, "Spectrum Grab", true) {}

// None of the analyser parameters can be automated: they are all described with false, as they
// concern the display and not the processed sound.
void AnalyzerParameterSet::initializeParameters() {
    setEntries(showPreProcessing, 1, "Disabled,Enabled");
    describe(showPreProcessing, false, kPrePostHelp);
    setEntries(showPostProcessing, 1, "Disabled,Enabled");
    describe(showPostProcessing, false, kPrePostHelp);

    // Shown as its number: it selects among the spectra the user has stored.
    externalSpectrum.setRange(-2, 65536);
    describe(externalSpectrum, false, "");

    setEntries(range, 2, "60 dB,90 dB,120 dB");
    describe(range, false,
             "Vertical range of the analyser, 90 dB by default. Zoom the frequency scale horizontally in the "
             "display.");
    setEntries(resolution, 3, "Low,Medium,High,Maximum");
    describe(resolution, false,
             "Higher resolutions show the low frequencies more precisely but update more slowly.");
    setEntries(speed, 4, "Very Slow,Slow,Medium,Fast,Very Fast");
    describe(speed, false, "How fast the spectrum falls back after a peak.");
    setEntries(tilt, 4, "0 dB/oct,1.5 dB/oct,3 dB/oct,4.5 dB/oct,6 dB/oct");
    describe(tilt, false, "Tilts the spectrum around 1 kHz; 4.5 dB/oct resembles perceived loudness.");
    setEntries(freeze, 1, "Off,On");
    describe(
        freeze, false,
        "Shows the maximum of all measurements. Holding the button down freezes the spectrum for as long as "
        "it is held.");
    setEntries(showCollisions, 1, "Disabled,Enabled");
    describe(
        showCollisions, false,
        "A red glow marks where the spectrum may collide with the selected external spectrum, also in the "
        "list of external spectrums. High or Maximum resolution is recommended for the low frequencies.");
    setEntries(spectrumGrab, 1, "Disabled,Enabled");
    describe(
        spectrumGrab, false,
        "Hovering over the display freezes the spectrum after a few seconds; dragging a peak then creates a "
        "band there. Click and hold to keep the spectrum grabbed permanently.");
}

// The owner is passed twice, as the parent of the set and as the owner of the solo parameter.
// Bands are added in ascending order, so a set's position in the array equals its band index.
EQParameterSetArray::EQParameterSetArray(GenericParameterOwner& owner) {
    for (int band = 0; band < KelMParameters::kBandCount; ++band)
        add(owner, owner, band);
}

EQParameterSetExtensionArray::EQParameterSetExtensionArray(GenericParameterOwner& owner) {
    for (int band = 0; band < KelMParameters::kBandCount; ++band)
        add(owner, band);
}

// Besides creating the parameters, this writes the configuration into the owner. The owner keeps
// plain pointers to receiveMidi and bypass, so this object must stay at its address for as long as
// the owner uses them.
KelMParameters::KelMParameters(GenericPluginBase& owner)
    : bandSets(owner), processingMode(owner, "Processing Mode", ProcessingMode::zeroLatency),
      processingResolution(owner, "Processing Resolution", ProcessingResolution::medium),
      gainScale(owner, "Gain Scale"), outputLevel(owner, "Output Level"), outputPan(owner, "Output Pan"),
      outputPanMode(owner, "Output Pan Mode", StereoPanParameter::Mode::LeftRight),
      bypass(owner, "Bypass", false), outputInvertPhase(owner, "Output Invert Phase", false),
      autoGain(owner, "Auto Gain", false), analyzer(owner),
      displayRange(owner, "Display Range", DisplayRange::range12Db),
      receiveMidi(owner, "Receive Midi", MidiState::enabled), soloGain(owner, "Solo Gain"),
      extensionSets(owner) {
    owner.flags = kPluginFlags;
    owner.recordedAudioSources = kRecordedAudioSources;
    owner.levelSourcesPerChannel = kLevelSourcesPerChannel;
    owner.extraLevelSources = kExtraLevelSources;
    owner.spectrumSources = kFurtherSourceCount;
    owner.midiStateParameter = &receiveMidi;
    owner.bypassParameter = &bypass;
}

// Must follow construction, since the constructor sets no ranges or names of its own. It covers
// the band sets, the global parameters, the analyser and finally the extension sets; a parameter
// added to the class needs its setup here or in the set it belongs to.
void KelMParameters::initializeParameters() {
    for (int band = 0; band < bandSets.count(); ++band)
        bandSets.set(band)->initializeParameters();

    setEntries(processingMode, 2, "Zero Latency,Natural Phase,Linear Phase");
    describe(
        processingMode, false,
        "Zero Latency: analog magnitude response without latency. Natural Phase: analog magnitude and phase "
        "response. Linear Phase: no phase shift, at the cost of latency and pre-ringing.");

    setEntries(processingResolution, 4, "Low,Medium,High,Very High,Maximum");
    describe(processingResolution, false,
             "Resolution of linear-phase processing. Higher settings suit steep, narrow or low-frequency "
             "EQing and "
             "add latency.");

    // Stored as a factor and shown as a percentage: 1.5 reads as 150, and a typed 150 is
    // multiplied by 0.01 to give 1.5 again.
    gainScale.setRange(0.0f, 2.0f, 1.0f);
    gainScale.setUnit(FloatPluginParameterUnit::percent());
    gainScale.formatting().unitForward = [](float x) { return x * kPercentPerUnit; };
    gainScale.formatting().unitInverse = [](float percent) { return percent * kUnitPerPercent; };
    describe(gainScale, true, "Scales the gain and dynamic range of all bell and shelf bands.");

    // The text takes two steps: the curve turns the position from -1 to 1 into a linear gain, and
    // gainToDecibels turns that gain into decibels. Typed text goes back through decibelsToGain
    // and then levelCurvePosition, so the unit functions must work on gain, not on the position.
    outputLevel.setRange(-1.0f, 1.0f, 0.0f);
    outputLevel.setUnit(FloatPluginParameterUnit::decibels());
    outputLevel.curve().forward = levelCurveGain;
    outputLevel.curve().inverse = levelCurvePosition;
    outputLevel.formatting().unitForward = gainToDecibels;
    outputLevel.formatting().unitInverse = decibelsToGain;
    describe(outputLevel, true, kOutputHelp);

    describe(outputPan, true, kOutputHelp);

    setEntries(outputPanMode, 1, "Left/Right,Mid/Side");
    describe(outputPanMode, true, "Normal stereo pan, or a balance between mid and side.");

    setEntries(bypass, 1, "Not Bypassed,Bypassed");
    describe(bypass, true, "Soft bypass of the whole plug-in; the display dims and shows a red line.");

    setEntries(outputInvertPhase, 1, "Normal,Inverted");
    describe(outputInvertPhase, true, "Inverts the output's polarity; the button and the line turn blue.");

    setEntries(autoGain, 1, "Off,On");
    describe(
        autoGain, true,
        "Make-up gain estimated from the EQ settings, not from a measured level. Save it with the default "
        "setting to have it always on.");

    analyzer.initializeParameters();

    setEntries(displayRange, 3, "3 dB,6 dB,12 dB,30 dB");
    describe(
        displayRange, false,
        "Vertical range of the display. It grows by itself when a curve is dragged beyond it, unless the "
        "Auto-Adjust Display Range setting is off.");

    // Enabled comes first here, the reverse of the other on/off lists, so index 0 means that MIDI
    // is received.
    setEntries(receiveMidi, 1, "Enabled,Disabled");
    describe(receiveMidi, true, "");

    soloGain.setRange(-kSoloGainLimitDb, kSoloGainLimitDb, 0.0f);
    describe(soloGain, false, "");

    for (int band = 0; band < extensionSets.count(); ++band)
        extensionSets.set(band)->initializeParameters();
}

// Sorts the used bands into a mid/side and a left/right group, overwriting both arguments. Stereo
// bands fit either group, so they are added to one that exists anyway and never cause a second
// pass. Two stereo bands and one mid band give 3 and 0; adding a left band gives 1 and 3.
void KelMParameters::countPlacementGroups(int& midSideCount, int& leftRightCount) const {
    int stereoCount = 0;
    midSideCount = 0;
    leftRightCount = 0;
    for (int band = 0; band < bandSets.count(); ++band) {
        const EQParameterSet& set = *bandSets.set(band);
        // Tests used and not enabled, so a bypassed band still counts and bypassing it leaves the
        // number of passes, and thus the latency, unchanged.
        if (!set.used.entry()) continue;
        switch (set.stereoPlacement.entry()) {
        case StereoPlacement::stereo:
            ++stereoCount;
            break;
        case StereoPlacement::mid:
        case StereoPlacement::side:
            ++midSideCount;
            break;
        // Left and right both arrive here.
        default:
            ++leftRightCount;
            break;
        }
    }
    // Stereo bands go to mid/side just when that group has bands and left/right has none; with
    // neither present they count as left/right.
    if (midSideCount > 0 && leftRightCount == 0)
        midSideCount += stereoCount;
    else
        leftRightCount += stereoCount;
}

// Two passes are needed when both groups have bands, as each works on a different encoding of the
// channels. With no used band both counts are 0 and the result is still 1, so latency() never
// multiplies by zero.
int KelMParameters::placementPasses() const {
    int midSideCount = 0;
    int leftRightCount = 0;
    countPlacementGroups(midSideCount, leftRightCount);
    return midSideCount > 0 && leftRightCount > 0 ? 2 : 1;
}

// Rounds the rate to the nearest multiple of 48 kHz and then up to a power of two. 44.1 kHz gives
// 0.92 + 0.5 = 1.42, so 1; 96 kHz gives 2; 144 kHz rounds to 3 and becomes 4.
int KelMParameters::rateMultiple(float sampleRate) {
    const float scaled = sampleRate * kPerRateMultiple + 0.5f;
    // NaN and rates below 24 kHz count as 1; absurd rates are held so that no size overflows.
    const int rounded =
        scaled >= 1.0f ? static_cast<int>(std::min(scaled, static_cast<float>(kLargestRateMultiple))) : 1;
    // The limit of 1024 is itself a power of two, so the loop can't pass it. The longest kernel is
    // then 1024 * 131072 = 134217728, and even two passes of latency fit in an int.
    int multiple = 1;
    while (multiple < rounded)
        multiple *= 2;
    return multiple;
}

// Linear-phase kernels grow with the rate, which keeps their duration and frequency resolution
// roughly constant; index 1 gives 8192 at 48 kHz and 16384 at 96 kHz. The natural-phase length is
// the same at all rates, and zero latency returns 0 because it has no kernel.
int KelMParameters::kernelLength(float sampleRate) const {
    switch (processingMode.entry()) {
    case ProcessingMode::naturalPhase:
        return kNaturalPhaseKernelLength;
    case ProcessingMode::linearPhase: {
        // Clamping keeps an out-of-range entry from reading beyond the table. The size is cast to
        // int before 1 is subtracted, so the bounds are compared as signed numbers.
        const auto resolution =
            static_cast<std::size_t>(std::clamp(static_cast<int>(processingResolution.entry()), 0,
                                                static_cast<int>(kLinearPhaseKernelLengths.size()) - 1));
        return rateMultiple(sampleRate) * kLinearPhaseKernelLengths[resolution];
    }
    default:
        return 0;
    }
}

// Depends on the rate but not on the resolution, so a higher resolution lengthens the kernel while
// this partition stays the same.
int KelMParameters::firstPartitionSize(float sampleRate) const {
    switch (processingMode.entry()) {
    case ProcessingMode::naturalPhase:
        return kNaturalPhasePartition;
    case ProcessingMode::linearPhase:
        return rateMultiple(sampleRate) * kLinearPhasePartition;
    default:
        return 0;
    }
}

// Each pass adds its own delay, so the first band that brings in a second placement group doubles
// the result. It has to be asked again after a change of mode, resolution, band use, placement or
// sample rate.
int KelMParameters::latency(float sampleRate) const {
    switch (processingMode.entry()) {
    case ProcessingMode::naturalPhase:
        return placementPasses() * kNaturalPhaseLatency;
    case ProcessingMode::linearPhase:
        // One partition must be collected before it can be processed, and a symmetric linear-phase
        // kernel delays by half its length. At 48 kHz with resolution index 1 this is 1024 + 4096
        // = 5120 samples, or 10240 with two passes.
        return placementPasses() * (firstPartitionSize(sampleRate) + kernelLength(sampleRate) / 2);
    default:
        return 0;
    }
}
