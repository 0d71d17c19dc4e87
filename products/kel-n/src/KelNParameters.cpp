/*
 * Defines the ranges, curves, units, display texts and help of the plug-in's parameters. The
 * constructors only name the parameters and give some of them a default entry; initialise must
 * follow to set the ranges and curves, and it also calls initializeParameters on each EQ band. A
 * float parameter holds a position within its range, a curve pair turns this into the plain
 * quantity and back, and the formatting pair turns the plain quantity into what is displayed.
 * Forward and inverse functions therefore have to be changed together, and so do name lists and
 * value tables.
 */
#include "products/kel-n/KelNParameters.h"

#include "dravenlit/core/FloatPluginParameterUnit.h"
#include "dravenlit/core/ParameterCurves.h"
#include "dravenlit/core/PlainText.h"
#include "dravenlit/plugin/GenericPluginBase.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// Knob position against the fraction of the time range. Spread linearly over 200 to 10000 ms,
// position 0.5 means 0.2346939 * 9800 + 200, about 2500 ms. Both columns must keep rising, or
// spaceUnwarp would have no single answer.
constexpr std::array<CurvePoint, 11> kSpacePoints{{{0.0f, 0.0f},
                                                  {0.1f, 0.0204082f},
                                                  {0.2f, 0.0561224f},
                                                  {0.3f, 0.1071429f},
                                                  {0.4f, 0.1683673f},
                                                  {0.5f, 0.2346939f},
                                                  {0.6f, 0.3061224f},
                                                  {0.7f, 0.3877551f},
                                                  {0.8f, 0.5102041f},
                                                  {0.9f, 0.6938776f},
                                                  {1.0f, 1.0f}}};
constexpr std::array<CurvePoint, 11> kPredelayPoints{{{0.0f, 0.0f},
                                                     {0.1f, 0.002f},
                                                     {0.2f, 0.01f},
                                                     {0.3f, 0.03f},
                                                     {0.4f, 0.06f},
                                                     {0.5f, 0.1f},
                                                     {0.6f, 0.18f},
                                                     {0.7f, 0.3f},
                                                     {0.8f, 0.46f},
                                                     {0.9f, 0.7f},
                                                     {1.0f, 1.0f}}};

constexpr float kShortestSpaceMs = 200.0f;
constexpr float kLongestSpaceMs = 10000.0f;
constexpr float kLongestPredelayMs = 500.0f;
constexpr float kMsPerSecond = 1000.0f;
// Frequencies are held as the base-2 logarithm of the value in Hz, so equal steps are equal
// musical intervals and adding 1 raises the frequency by an octave.
constexpr float kLowestFrequency = 3.321928f;   // 10 Hz
constexpr float kHighestFrequency = 14.872675f; // 30 kHz
constexpr float kDefaultFrequency = 9.965784f;  // 1 kHz
constexpr float kPostGainLimitDb = 30.0f;
constexpr float kPercent = 100.0f;

constexpr float kSilenceDb = -180.0f;
constexpr float kSilentGain = 1e-10f;

float gainToDecibels(float gain) {
    // Written as a negated comparison so that NaN is caught together with zero and negative gains,
    // for which the logarithm has no finite value. Gains between 1e-10 and 1e-9 pass this test but
    // still end at -180 dB through the maximum below.
    if (!(gain > kSilentGain)) return kSilenceDb;
    return std::max(20.0f * std::log10(gain), kSilenceDb);
}

// Does not return to zero for the silence value: -180 dB becomes 1e-9.
float decibelsToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// Gives 0.05 at position 0, exactly 1 in the middle and 20 at position 1, so Q changes by equal
// ratios for equal moves.
float decayQ(float x) {
    return std::pow(20.0f, 2.0f * x - 1.0f);
}
float shelfDecayQ(float x) {
    // Positions above the middle are held there, which limits a shelf to a Q of 1. Below the
    // middle it agrees with decayQ.
    return decayQ(std::min(x, 0.5f));
}
// Inverse of decayQ: a Q of 20 gives (1 + 1) / 2 = 1, and a Q of 1 gives 0.5. The argument must be
// above zero for the logarithm, and the result is not limited to the range 0 to 1.
float decayQPosition(float q) {
    return (std::log(q) / std::log(20.0f) + 1.0f) * 0.5f;
}
// The same form as decayQ with a wider span, from 0.025 through 1 in the middle up to 40.
// postQPosition must use the same base of 40.
float postQ(float x) {
    return std::pow(40.0f, 2.0f * x - 1.0f);
}
float postQPosition(float q) {
    return (std::log(q) / std::log(40.0f) + 1.0f) * 0.5f;
}

// maximumIndex is the last index and not the number of entries, so it has to be one less than the
// count of comma-separated names: three names go with 2.
template <class T>
void setEntries(IndexedPluginParameter<T>& parameter, int maximumIndex, const char* names) {
    parameter.setRange(0, maximumIndex);
    parameter.setNames(names);
}

/** A percent display of a plain value that runs from low to high percent over the range. */
void showPercent(FloatPluginParameter& parameter, float low, float high) {
    parameter.setUnit(FloatPluginParameterUnit::percent());
    parameter.setPlainRange(low, high);
}

/** A percent display of 100 · 2^value. */
void showExponentialPercent(FloatPluginParameter& parameter) {
    parameter.setUnit(FloatPluginParameterUnit::percent());
    parameter.formatting().unitForward = [](float x) { return kPercent * std::exp2(x); };
    parameter.formatting().unitInverse = [](float percent) { return std::log2(percent / kPercent); };
}

// Works in two steps: the curve turns the position into a linear gain, and the formatting pair
// turns that gain into decibels. Thanks to gainToDecibels a gain of zero is displayed as -180 dB
// and not as minus infinity.
void showLevel(FloatPluginParameter& parameter) {
    parameter.setRange(-1.0f, 1.0f, 0.0f);
    parameter.curve().forward = levelCurveGain;
    parameter.curve().inverse = levelCurvePosition;
    parameter.setUnit(FloatPluginParameterUnit::decibels());
    parameter.formatting().unitForward = gainToDecibels;
    parameter.formatting().unitInverse = decibelsToGain;
}

void setUpFrequency(FloatPluginParameter& frequency) {
    frequency.setRange(kLowestFrequency, kHighestFrequency, kDefaultFrequency);
    frequency.setUnit(FloatPluginParameterUnit::exponentialFrequency());
}

// Sets what both kinds of band share. The curves differ and are added by the caller, but both give
// a Q of 1 at the default position of 0.5.
void setUpQ(FloatPluginParameter& q) {
    q.setRange(0.0f, 1.0f, 0.5f);
    q.formatting().formatString = "*3f";
    q.formatting().textPrefix.set("Q:");
}

// Help texts. This one and the shape text serve both the decay rate and the post EQ bands, so a
// change of wording has to fit both. The input and output texts are likewise shared by a level and
// a pan parameter.
constexpr const char* kStateHelp =
    "The Bypass button enables or disables the current Decay Rate EQ or Post EQ band. If you have selected "
    "multiple bands, this button will enable or disable all of them.";
constexpr const char* kShapeHelp =
    "The EQ Shape button sets the shape of an EQ band. For Post EQ bands, this is either Bell, Low Shelf, "
    "Low "
    "Cut, High Shelf or High Cut. For Decay Rate EQ bands, it's Bell, Low Shelf, High Shelf or Notch.\n\nSee "
    "Decay Rate EQ and Post EQ in the help file for more information on creating EQ bands with different "
    "shapes.";
constexpr const char* kSlopeHelp =
    "The Slope button sets the slope of an EQ band using the Low Cut or High Cut shape, which can be 6, 12, "
    "24, 48 or 96 dB/oct. Use higher slope values for more surgical cutting.";
// The times named here repeat kShortestSpaceMs and kLongestSpaceMs, and have to be edited along
// with them.
constexpr const char* kSpaceHelp =
    "The Space knob, prominent at the top of the interface, is the most important control of Kel-N. It "
    "smartly combines the room model and decay time of the reverb, ranging from a very small ambience space "
    "(200 ms) to a cathedral-like ten-second reverb. The Decay Rate knob can be used to tweak the decay time "
    "without altering the room sound.\n\nTip: As a shortcut, you can click the space icons around the knob.";
constexpr const char* kDecayRateHelp =
    "The Decay Rate knob adjusts the decay time of the current Space model, increasing it up to two times "
    "the original decay time or reducing it to 50%. The yellow time label in the Space knob always displays "
    "the final reverb decay time, next to the original time and decay rate if relevant.";
constexpr const char* kBrightnessHelp =
    "The Brightness knob controls the clarity and high/low frequency balance of the reverb. Lower brightness "
    "values correspond to spaces with more high-frequency absorption.\n\nIn real spaces, high frequencies "
    "are "
    "very easily absorbed, depending on the surface of walls, curtains or objects in the room. The average "
    "room or hall has a pretty dark reverb sound. Turning down the Brightness a bit therefore often results "
    "in a more natural and realistic sounding reverb.";
constexpr const char* kCharacterHelp =
    "The Character knob brings life to the reverb sound in various ways. At 0%, the reverb is as transparent "
    "and predictable as possible. Turning the knob up to 50% gradually introduces some modulation and more "
    "pronounced early echoes together with subtle yet noticeable late echoes.\n\nFrom 50% and up, the reverb "
    "begins modulating more and more, up to a chorus-like effect at 100% which works well on vocals and "
    "synths.";
constexpr const char* kDistanceHelp =
    "The Distance knob controls the effect of moving closer to, or further away from the sound source in the "
    "modelled space. At 0%, the reverb sounds as if you are close to the sound source. Increasing the "
    "Distance sounds like walking away from the sound source in the current space.";
constexpr const char* kStereoWidthHelp =
    "The Stereo Width knob controls the apparent width of the reverb sound. It does not just mix the output "
    "signal to mono, but also controls internal stereo linking and channel cross-feeding. It ranges from "
    "full "
    "mono (0%) via true stereo (50%) to multi-mono (100%) and extended stereo (120%). Beyond 100%, the side "
    "signal is amplified which can be useful to achieve better mono compatibility.";
constexpr const char* kMixHelp =
    "The Mix knob controls the dry/wet balance of the final reverb sound. If you are using Kel-N as a send "
    "effect, you should set it to 100%.\n\nThe Lock Mix button below the Mix knob can be used to lock the "
    "Mix "
    "setting to its current value while loading presets.";
constexpr const char* kLockMixHelp =
    "The Lock Mix button locks the Mix setting to its current value while loading presets, so you can more "
    "easily compare different settings. When locked, you can still manually change the mix or automate it if "
    "desired.\n\nIf you change the Lock Mix setting, new Kel-N instances will automatically pick up the new "
    "setting.";
constexpr const char* kPredelayHelp =
    "The Predelay controls the initial delay between the original sound and the start of the reverb. Adding "
    "a bit of predelay increases the separation between the original sound and its reverb tail. For example, "
    "moving the reverb tail away from a vocal can highly improve the clarity and transparency of a "
    "mix.\n\nPredelay also contributes to the sense of space. Higher predelay settings tend to increase the "
    "perceived room size. Increasing predelay instead of the overall decay time can work well in achieving a "
    "less intrusive, more natural reverb that sits better in a mix.\n\nOf course, you can also use predelay "
    "as an effect by choosing a specific delay time that maps to the rhythm and tempo of your music.";
// The 50% and 200% named here follow from the range of -1 to 1 that initialise gives
// predelayOffset.
constexpr const char* kPredelayOffsetHelp =
    "When Predelay Sync is enabled, the Predelay time knob changes into an offset knob, which lets you scale "
    "the predelay from 50% to 200% of the synchronized time. This easily allows you to achieve dotted or "
    "triplet effects.";
constexpr const char* kPredelaySyncHelp =
    "The Predelay Sync button sets whether and how the predelay time is synchronized to host tempo. By "
    "default, synching is off and the normal predelay time is used. Other options are: Quarter Note, 8th "
    "Note, 16th Note and 32th Note.\n\nWhen Predelay Sync is enabled, the Predelay time knob changes into an "
    "offset knob, which lets you scale the predelay from 50% to 200% of the synchronized time.";
constexpr const char* kInputHelp =
    "The Input level/pan knobs adjust the overall gain and panning of the input signal, before any "
    "processing is applied. Unlike the output level setting, the input level does not affect the dry signal "
    "that is mixed in via the Mix knob, so you can use the input level to match the dry and wet signal "
    "levels.\n\nPanning the input is different from panning the output, because the reverb will spread the "
    "signal again. You can use this to achieve the effect that the input signal is originating from one side "
    "of the room.";
constexpr const char* kOutputHelp =
    "The Output level/pan knobs adjust the overall gain and panning of the output signal, after all "
    "processing has been applied. This includes mixing the dry signal with the wet signal according to the "
    "Mix knob, so unlike the input level setting, the output level also controls the dry signal level.";
constexpr const char* kBypassHelp =
    "The Global Bypass button toggles the whole plug-in between fully bypassed and normal state. While the "
    "plug-in is bypassed, a red light glows in the bypass button and on top of the output button in the "
    "bottom bar.";
constexpr const char* kAnalyzerModeHelp =
    "The Analyzer button selects between three different modes for the real-time spectrum analyzer in the "
    "display. Off disables the analyzer. Pre+Post shows the spectrum before and after processing at the same "
    "time. Reverb+Post shows the spectrum after processing, together with a range of reverb curves that "
    "respond to the Space and Decay Rate parameters and the Decay Rate EQ, visualizing how audio data enters "
    "the reverb and then decays over time.";
constexpr const char* kDisplayRangeHelp =
    "The Display Range button lets you choose between three different display ranges: +/- 9 dB, 18 dB and 30 "
    "dB. The display range only applies to Post EQ bands. The Decay Rate EQ uses its own scale, shown in "
    "blue "
    "at the left side of the display.";

} // namespace

// The last argument of piecewiseLinear selects the direction: false reads position to fraction,
// true the reverse. Position 0.55 lies halfway between two points and gives about 0.2704.
float spaceWarp(float x) {
    return piecewiseLinear(kSpacePoints, x, false);
}

float spaceUnwarp(float y) {
    return piecewiseLinear(kSpacePoints, y, true);
}

float predelayWarp(float x) {
    return piecewiseLinear(kPredelayPoints, x, false);
}

float predelayUnwarp(float y) {
    return piecewiseLinear(kPredelayPoints, y, true);
}

// Reads a bare number as seconds, so "2.5" and "2,5" both become 2500 ms and land near position
// 0.5. Text such as "2.5 s" stops the number before the end of the text and goes to the base class
// instead, as does a number above kLargestSecondsTyped.
bool SpaceParameter::parseText(std::string_view typed, float& value) const {
    std::string text(typed);
    // std::from_chars accepts only a point as decimal separator, whatever the locale, so commas
    // are changed in a copy.
    std::replace(text.begin(), text.end(), ',', '.');
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    // Empty or blank text has no first character to find and goes straight to the base class.
    // Otherwise last is valid too, since both searches look for the same thing.
    if (first != std::string::npos) {
        const char* begin = text.data() + first;
        const char* end = text.data() + last + 1;
        double number = 0.0;
        const auto [stop, error] = std::from_chars(begin, end, number);
        // Only a bare number reads as seconds: one with a unit behind it is the unit's to read.
        if (error == std::errc{} && stop == end && std::isfinite(number) && number <= kLargestSecondsTyped) {
            const float parsed = plainToValue(static_cast<float>(number) * kMsPerSecond);
            // The finite test has to come before the clamp, because std::clamp would let NaN
            // through. Finite results outside the range end at the nearest limit.
            value = std::isfinite(parsed) ? std::clamp(parsed, minimum(), maximum()) : minimum();
            return true;
        }
    }
    // The base class gets the text as typed, with its commas and spaces, not the altered copy.
    return FloatPluginParameter::parseText(typed, value);
}

// The codes are spelled out and not cast from the enum, so reordering the enum leaves them
// unchanged. States without a case of their own, including unused, give 9.
int EQStateParameter::typeCodeOf(ItemEnableState state) {
    switch (state) {
    case ItemEnableState::disabled:
        return 8;
    case ItemEnableState::enabled:
        return 7;
    default:
        return 9;
    }
}

int EQStateParameter::typeCode() const {
    return typeCodeOf(entry());
}

int EQShapeParameter::typeCodeOf(AnalogFilterPrototype::Shape shape) {
    switch (shape) {
    case AnalogFilterPrototype::LowPass:
        return 3;
    case AnalogFilterPrototype::LowShelf:
        return 2;
    case AnalogFilterPrototype::HighPass:
        return 5;
    case AnalogFilterPrototype::HighShelf:
        return 4;
    default:
        return 1;
    }
}

int EQShapeParameter::typeCode() const {
    return typeCodeOf(entry());
}

// Puts the set's name before each parameter name, so that bands with different set names have
// distinct parameters. A band starts as unused with a bell shape, and has no usable ranges until
// initializeParameters has run.
DecayEQParameterSet::DecayEQParameterSet(GenericParameterOwner& parent, int number)
    : PluginParameterSet(parent, setName(number)),
      state(*this, setName(number) + " State", ItemEnableState::unused),
      frequency(*this, setName(number) + " Frequency"), rate(*this, setName(number) + " Rate"),
      q(*this, setName(number) + " Q"),
      shape(*this, setName(number) + " Shape", AnalogFilterPrototype::Bell) {}

// Accepts the plain and the centred shelves alike. The shape table below offers the centred ones,
// so testing only the plain ones would miss them.
bool DecayEQParameterSet::isShelfShape(AnalogFilterPrototype::Shape s) {
    return s == AnalogFilterPrototype::LowShelf || s == AnalogFilterPrototype::LowShelfCentred ||
           s == AnalogFilterPrototype::HighShelf || s == AnalogFilterPrototype::HighShelfCentred;
}

// Only changes the flag that the Q curve reads on its next evaluation. A change of shape has to be
// followed by this call, or the curve keeps the limits of the former shape. The position of the Q
// parameter itself is not touched.
void DecayEQParameterSet::setShelfQ(bool isShelf) {
    shelfQ.store(isShelf, std::memory_order_release);
}

void DecayEQParameterSet::initializeParameters() {
    setEntries(state, 2, "Disabled,Enabled,Unused");
    state.setHelpText(kStateHelp);

    setUpFrequency(frequency);

    // The value is an exponent of 2: -3 gives a factor of 0.125 and 1 gives 2, which are the 12.5%
    // and 200% shown below. Changing one of these limits means changing the other.
    rate.setRange(-3.0f, 1.0f, 0.0f);
    rate.curve().forward = [](float x) { return std::exp2(x); };
    rate.curve().inverse = [](float factor) { return std::log2(factor); };
    showPercent(rate, 12.5f, 200.0f);

    setUpQ(q);
    // One curve that reads the flag, so that a shape change never swaps a function another thread may call.
    q.curve().forward = [this](float x) { return hasShelfQ() ? shelfDecayQ(x) : decayQ(x); };
    // One inverse serves both forms, as they agree up to the middle. A shelf at position 0.8 has a
    // Q of 1, which maps back to 0.5 and not to 0.8.
    q.curve().inverse = decayQPosition;
    // Taken from the default shape, so that flag and shape agree before the first change. For a
    // bell the flag is false and the full span up to 20 is open.
    setShelfQ(isShelfShape(shape.defaultEntry()));

    setEntries(shape, 3, "Bell,Low Shelf,High Shelf,Notch");
    // Maps each index to a shape and has to keep the order of the names above: index 1 is shown as
    // "Low Shelf" and selects the centred low shelf.
    shape.setValueTable({AnalogFilterPrototype::Bell, AnalogFilterPrototype::LowShelfCentred,
                         AnalogFilterPrototype::HighShelfCentred, AnalogFilterPrototype::Notch},
                        0);
    shape.setHelpText(kShapeHelp);
}

// Follows the naming of the decay bands and adds a slope, which starts at 12 dB/oct.
PostEQParameterSet::PostEQParameterSet(GenericParameterOwner& parent, int number)
    : PluginParameterSet(parent, setName(number)),
      state(*this, setName(number) + " State", ItemEnableState::unused),
      frequency(*this, setName(number) + " Frequency"), gain(*this, setName(number) + " Gain"),
      q(*this, setName(number) + " Q"), shape(*this, setName(number) + " Shape", AnalogFilterPrototype::Bell),
      slope(*this, setName(number) + " Slope", EQFilter::Slope12) {}

void PostEQParameterSet::initializeParameters() {
    setEntries(state, 2, "Disabled,Enabled,Unused");
    state.setHelpText(kStateHelp);

    setUpFrequency(frequency);

    // No curve is set here: the value is already in decibels, from -30 to 30.
    gain.setRange(-kPostGainLimitDb, kPostGainLimitDb, 0.0f);
    gain.setUnit(FloatPluginParameterUnit::decibels());

    setUpQ(q);
    // A plain pair without a shelf limit, so a shelf here can use the whole span up to 40, unlike
    // one in a decay band.
    q.curve().forward = postQ;
    q.curve().inverse = postQPosition;

    setEntries(shape, 4, "Bell,Low Shelf,Low Cut,High Shelf,High Cut");
    // The order differs from that of the decay bands: index 2 is the low cut here but the high
    // shelf there, so an index must not be carried from one kind of band to the other. A low cut
    // is a high-pass filter and a high cut a low-pass filter.
    shape.setValueTable({AnalogFilterPrototype::Bell, AnalogFilterPrototype::LowShelfCentred,
                         AnalogFilterPrototype::HighPass, AnalogFilterPrototype::HighShelfCentred,
                         AnalogFilterPrototype::LowPass},
                        0);
    shape.setHelpText(kShapeHelp);

    setEntries(slope, 4, "6 dB/oct,12 dB/oct,24 db/oct,48 dB/oct,96 dB/oct");
    // Five slopes for indices 0 to 4, in the order of the names above. The default entry Slope12
    // is found at index 1.
    slope.setValueTable(
        {EQFilter::Slope6, EQFilter::Slope12, EQFilter::Slope24, EQFilter::Slope48, EQFilter::Slope96}, 0);
    slope.setHelpText(kSlopeHelp);
}

KelNParameters::KelNParameters(GenericPluginBase& owner)
    : space(owner, "Space"), decayRate(owner, "Decay Rate"), brightness(owner, "Brightness"),
      character(owner, "Character"), distance(owner, "Distance"), stereoWidth(owner, "Stereo Width"),
      mix(owner, "Mix"), lockMix(owner, "Lock Mix", true), decayBands(owner), postBands(owner),
      predelay(owner, "Predelay"), predelayOffset(owner, "Predelay Offset"),
      predelaySync(owner, "Predelay Sync", PredelaySync::free), inputLevel(owner, "Input Level"),
      inputPan(owner, "Input Pan"), outputLevel(owner, "Output Level"), outputPan(owner, "Output Pan"),
      bypass(owner, "Bypass", false), analyzerMode(owner, "Analyzer Mode", AnalyzerMode::reverbPost),
      displayRange(owner, "Display Range", DisplayRange::range18Db),
      midiState(owner, "Midi State", MidiState::enabled) {
    owner.flags = kFeatureFlags;
    owner.recordedAudioSources = kSharedAudioSources;
    // The owner receives the addresses of two members, so this object has to stay in place for as
    // long as the owner uses them.
    owner.midiStateParameter = &midiState;
    owner.bypassParameter = &bypass;
}

// Sets up the top-level parameters and then has the bands set up their own, using the counts of
// the two band sets so that a changed number of bands needs no edit here.
void KelNParameters::initialise() {
    space.setRange(0.0f, 1.0f, 0.5f);
    space.curve().forward = spaceWarp;
    space.curve().inverse = spaceUnwarp;
    // The curve yields a fraction from 0 to 1, and this range turns it into milliseconds. The
    // default position of 0.5 comes to about 2500 ms.
    space.setUnitRange(kShortestSpaceMs, kLongestSpaceMs);
    space.setUnit(FloatPluginParameterUnit::milliseconds());
    space.formatting().formatString = "%.1f";
    space.setHelpText(kSpaceHelp);

    // Unlike predelayOffset, this has no curve, so the plain value stays an exponent from -1 to 1
    // and only the display turns it into 50% to 200%. Code that needs the factor has to raise 2 to
    // the value.
    decayRate.setRange(-1.0f, 1.0f, 0.0f);
    showExponentialPercent(decayRate);
    decayRate.setHelpText(kDecayRateHelp);

    brightness.setRange(0.0f, 1.0f, 0.5f);
    showPercent(brightness, 0.0f, 100.0f);
    brightness.setHelpText(kBrightnessHelp);

    character.setRange(0.0f, 1.0f, 0.3f);
    showPercent(character, 0.0f, 100.0f);
    character.setHelpText(kCharacterHelp);

    distance.setRange(0.0f, 1.0f, 0.5f);
    showPercent(distance, 0.0f, 100.0f);
    distance.setHelpText(kDistanceHelp);

    // The upper limit of 1.2 goes with the 120% shown below, so 1.0 reads as 100% and the default
    // as 70%.
    stereoWidth.setRange(0.0f, 1.2f, 0.7f);
    showPercent(stereoWidth, 0.0f, 120.0f);
    stereoWidth.setHelpText(kStereoWidthHelp);

    // The value itself runs from 0 to 100, where the neighbouring percentages run from 0 to 1, so
    // the default is 30 and not 0.3.
    mix.setRange(0.0f, 100.0f, 30.0f);
    mix.setUnitRange(-1.0f, 1.0f);
    showPercent(mix, 0.0f, 100.0f);
    mix.setHelpText(kMixHelp);

    setEntries(lockMix, 1, "Unlocked,Locked");
    lockMix.setHelpText(kLockMixHelp);

    for (int b = 0; b < decayBands.count(); ++b)
        decayBands.set(b)->initializeParameters();
    for (int b = 0; b < postBands.count(); ++b)
        postBands.set(b)->initializeParameters();

    predelay.setRange(0.0f, 1.0f, 0.0f);
    predelay.curve().forward = predelayWarp;
    predelay.curve().inverse = predelayUnwarp;
    predelay.setUnitRange(0.0f, kLongestPredelayMs);
    predelay.setUnit(FloatPluginParameterUnit::milliseconds());
    predelay.formatting().formatString = "%.2f";
    predelay.setHelpText(kPredelayHelp);

    // The curve gives a factor from 0.5 to 2, with 1 at the default. A dotted note, at 1.5 times
    // the length, lies near 0.585, and a triplet, at two thirds, near -0.585.
    predelayOffset.setRange(-1.0f, 1.0f, 0.0f);
    predelayOffset.curve().forward = [](float x) { return std::exp2(x); };
    predelayOffset.curve().inverse = [](float factor) { return std::log2(factor); };
    showPercent(predelayOffset, 50.0f, 200.0f);
    predelayOffset.setHelpText(kPredelayOffsetHelp);

    setEntries(predelaySync, 4, "Free,1/4,1/8,1/16,1/32");
    predelaySync.setHelpText(kPredelaySyncHelp);

    showLevel(inputLevel);
    inputLevel.setHelpText(kInputHelp);
    // Pan has neither curve nor unit here: it runs from -1 to 1 with 0 in the centre.
    inputPan.setRange(-1.0f, 1.0f, 0.0f);
    inputPan.setHelpText(kInputHelp);
    showLevel(outputLevel);
    outputLevel.setHelpText(kOutputHelp);
    outputPan.setRange(-1.0f, 1.0f, 0.0f);
    outputPan.setHelpText(kOutputHelp);

    setEntries(bypass, 1, "Not Bypassed,Bypassed");
    bypass.setHelpText(kBypassHelp);
    setEntries(analyzerMode, 2, "Off,Pre+Post,Reverb+Post");
    analyzerMode.setHelpText(kAnalyzerModeHelp);
    setEntries(displayRange, 2, "9 dB,18 dB,30 dB");
    displayRange.setHelpText(kDisplayRangeHelp);
    // Enabled comes first in this list, at index 0, whereas the band states begin with Disabled.
    setEntries(midiState, 1, "Enabled,Disabled");
}
