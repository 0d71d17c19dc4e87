/*
 * Builds a reverb model's tables and parameters and turns the parameter values into control words.
 * The constructor inflates the stored images of one variant and creates the parameters from
 * kParameters. At each control tick update clamps the parameters, looks them up in the mapping
 * table (7), smooths many inputs through glide words in table 8 and writes the results to the
 * control table (9). It also converts the meter words of table 10 into the meter parameters, from
 * which the base class feeds its meters.
 */
#include "kv70/engine/CMarlintAmp_ZhOrveln.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kv70/engine/src/MarlintLookup.h"
#include "kv70/engine/src/ZhOrvelnImages.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

namespace Zh::VARN96::DSP {

using namespace orveln;

namespace {

// Packs four characters into one integer, high byte first: position 3 gives cN03 and position 12
// gives cN12. The two digits reach as far as position 99.
constexpr int packedId(int position) {
    return ('c' << 24) | ('N' << 16) | (('0' + position / 10) << 8) | ('0' + position % 10);
}

// One row of the parameter list; meterKind is -1 for a row that is no meter.
struct ParameterRow {
    const char* name;
    const char* shortName;
    int type;
    int steps;
    float defaultValue;
    int meterKind;
};

constexpr int kStepped = CMarlintParameter::stepped;
constexpr int kContinuous = CMarlintParameter::continuous;
// The order matters three times over: the enum below indexes the rows, packedId numbers them, and
// publicParameter expects the public ones first.
constexpr ParameterRow kParameters[CMarlintAmp_ZhOrveln::kParameterCount] = {
    {"Program", "Program", kStepped, 3, 0.0f, -1},
    {"Type", "Type", kStepped, 2, 0.0f, -1},
    {"Bass", "Bass", kContinuous, 100, 0.5f, -1},
    {"Mid", "Mid", kContinuous, 100, 0.5f, -1},
    {"Crossover", "Crossover", kContinuous, 100, 0.5f, -1},
    {"Treble Decay", "Treble Decay", kContinuous, 100, 0.5f, -1},
    {"Depth", "Depth", kContinuous, 100, 0.5f, -1},
    {"Predelay", "Predelay", kContinuous, 100, 0.0f, -1},
    {"Mode Enhancement", "Mode Enhancement", kStepped, 4, 0.3333f, -1},
    {"Mode Factor", "Mode Factor", kContinuous, 100, 0.0f, -1},
    {"Wet/Dry Mix", "Wet/Dry Mix", kContinuous, 100, 1.0f, -1},
    {"Mix Enable", "Mix Enable", kStepped, 2, 0.0f, -1},
    {"Input Gain", "In Gain", kContinuous, 100, 0.5f, -1},
    {"Output Gain", "Out Gain", kContinuous, 100, 0.5f, -1},
    {"Quantization", "Quant", kStepped, 2, 1.0f, -1},
    {"_meterInputL", "_meterInputL", kContinuous, 100, 0.0f, 0},
    {"_meterInputR", "_meterInputR", kContinuous, 100, 0.0f, 0},
    {"_meterOutputL", "_meterOutputL", kContinuous, 100, 0.0f, 2},
    {"_meterOutputR", "_meterOutputR", kContinuous, 100, 0.0f, 2},
    {"_meterClip", "_meterClip", kContinuous, 100, 0.0f, 3},
    {"_Int1", "_Int1", kContinuous, 100, 0.0f, -1},
    {"_Int2", "_Int2", kContinuous, 100, 0.0f, -1},
    {"_Int5", "_Int5", kContinuous, 100, 0.0f, -1},
    {"_Int6", "_Int6", kContinuous, 100, 0.0f, -1},
    {"_Int7", "_Int7", kContinuous, 100, 0.0f, -1},
    {"_Int8", "_Int8", kContinuous, 100, 0.0f, -1},
    {"_Int9", "_Int9", kContinuous, 100, 0.0f, -1},
    {"_Int10", "_Int10", kContinuous, 100, 0.0f, -1},
    {"_Int11", "_Int11", kContinuous, 100, 0.0f, -1},
    {"_Int12", "_Int12", kContinuous, 100, 0.0f, -1},
    {"_Int13", "_Int13", kContinuous, 100, 0.0f, -1},
    {"_Int14", "_Int14", kContinuous, 100, 0.0f, -1},
    {"_Int15", "_Int15", kContinuous, 100, 0.0f, -1},
    {"_Int16", "_Int16", kContinuous, 100, 0.0f, -1},
    {"_Int17", "_Int17", kContinuous, 100, 0.0f, -1},
    {"_Int18", "_Int18", kContinuous, 100, 0.0f, -1},
    {"_Int19", "_Int19", kContinuous, 100, 0.0f, -1},
    {"_Int20", "_Int20", kContinuous, 100, 0.0f, -1},
    {"_Int21", "_Int21", kContinuous, 100, 0.0f, -1},
    {"_Int22", "_Int22", kContinuous, 100, 0.0f, -1},
    {"_Int23", "_Int23", kContinuous, 100, 0.0f, -1},
    {"_Int24", "_Int24", kContinuous, 100, 0.0f, -1},
};

// kFirstMeter comes out as 15, the row of _meterInputL, and update writes five meters from there
// on. A row inserted ahead of it needs an enumerator in the same place.
enum Parameter {
    kProgramParameter, kTypeParameter, kBass, kMid, kCrossover, kTrebleDecay, kDepthParameter, kPredelay,
    kModeEnhancement, kModeFactor, kWetDryMix, kMixEnable, kInputGainParameter, kOutputGainParameter,
    kQuantization, kFirstMeter
};

// Every table input that feeds a control word passes a glide word of its own, named by that word.
constexpr std::array<int, 54> kGlidedWords = {
    1,   2,   191, 192, 13,  88,  95,  176, 18,  20,  22,  24,  26,  28,  32,  34,  42,  44,
    48,  50,  54,  56,  72,  81,  75,  78,  84,  102, 104, 106, 108, 114, 116, 120, 122, 130,
    132, 136, 138, 142, 144, 160, 169, 163, 166, 172, 181, 182, 183, 184, 186, 187, 188, 189};
// The 54 entries above take glide words 0 to 53 by their position, so these three single glides
// lie beyond them. The assertions keep them clear of the list and inside the table.
constexpr int kPlacementFirstGlide = 69;
constexpr int kPlacementSecondGlide = 70;
constexpr int kBandSwitchGlide = 71;
static_assert(kGlidedWords.size() <= kPlacementFirstGlide);
static_assert(kBandSwitchGlide < kUpdateStateSize);

void inflateInto(CMarlintTable& table, const StoredImage& image) {
    std::vector<std::int32_t> words(static_cast<std::size_t>(image.words));
    uLongf rawSize = static_cast<uLongf>(words.size() * sizeof(std::int32_t));
    const uLongf expected = rawSize;
    // An image too long for the buffer makes uncompress fail, but one that is too short still
    // returns Z_OK, which is why the size is compared as well.
    if (uncompress(reinterpret_cast<Bytef*>(words.data()), &rawSize, image.bytes, image.size) != Z_OK ||
        rawSize != expected)
        throw std::runtime_error("a stored model table does not inflate to its size");
    table.append(words.data(), image.words);
}

} // namespace

CMarlintAmp_ZhOrveln::CMarlintAmp_ZhOrveln(int variantIndex)
    : variant(kVariants[static_cast<std::size_t>(variantIndex)]), view(std::make_unique<ControlView>()) {
    std::strncpy(name, variant.name, sizeof name - 1);
    rate = variant.sampleRate;
    modelWord = 1;
    const StoredImages& images = kStoredImages[variantIndex];
    inflateInto(ownTable(3), images.constants);
    inflateInto(ownTable(4), images.state);
    inflateInto(ownTable(7), images.mapping);
    inflateInto(ownTable(8), images.updateState);
    inflateInto(ownTable(9), images.control);
    inflateInto(ownTable(10), images.meters);
    // Table 11 starts as zeros, with a length that depends on the variant.
    const std::vector<std::int32_t> spare(static_cast<std::size_t>(variant.spareWords), 0);
    ownTable(11).append(spare.data(), variant.spareWords);
    // Allocated after the last image: inflateInto can throw, and the destructor that frees this
    // array does not run for an object whose constructor threw.
    parameters = new CMarlintParameter[kParameterCount];
    parameterTotal = kParameterCount;
    for (int k = 0; k < kParameterCount; ++k) {
        const ParameterRow& row = kParameters[k];
        parameters[k].set(packedId(k + 1), row.name, row.shortName, row.type, row.defaultValue, row.steps, true,
                          row.meterKind);
    }
}

// The base class destructor is defaulted and leaves the raw array alone, so the model that
// allocated it frees it.
CMarlintAmp_ZhOrveln::~CMarlintAmp_ZhOrveln() {
    delete[] parameters;
}

int CMarlintAmp_ZhOrveln::rateFactor() const {
    return variant.rateFactor;
}

// Uses isReset alone of its arguments and recomputes the control words from the current parameter
// values. Order matters within it: the decoded settings and times come first, because nearly every
// later section reads them.
void CMarlintAmp_ZhOrveln::update(bool isReset, int, int, int) {
    float p[kParameterCount];
    // The clamp keeps the table inputs within -1 to 1 whatever value was set.
    for (int k = 0; k < kParameterCount; ++k)
        p[k] = std::clamp(parameters[k].steppedValue(parameters[k].value()), -1.0f, 1.0f);
    const float* map = tableAt(7).floats();
    float* glides = tableAt(8).floats();
    // C and words are two views of the same 32-bit words. Gains and coefficients go in as floats,
    // flags and delay lengths as integers, so each word has to be written through the view its
    // reader expects.
    float* C = tableAt(9).floats();
    std::int32_t* words = tableAt(9).words();
    const float* meterBlock = tableAt(10).floats();
    const bool r = isReset;
    // 0 in a reset update and 0.999 in the others; it is written next to the delay lengths.
    const float open = 0.999f * (r ? 0.0f : 1.0f);

    const auto T = [map](Region region, float x) { return lookup::table(map + region.offset, region.size, x); };
    const auto glided = [&](int word, float x) {
        return lookup::glide(glides[indexOf(kGlidedWords, word)], x, variant.glideStep, r);
    };
    const auto hundred = [&](int word, float x) { C[word] = lookup::table(map + mapping::hundredPoint(word), 100, glided(word, x)); };
    // Takes an input that is already glided, because vGlided and wGlided feed several words each.
    // Gliding here would pass the same glide word through the smoother more than once per update.
    const auto three = [&](int word, float glidedInput) { C[word] = lookup::table(map + mapping::threePoint(word), 3, glidedInput); };
    const auto two = [&](int word, float x) { C[word] = lookup::table(map + mapping::twoPoint(word), 2, glided(word, x)); };
    const auto filterWords = [&](int word, float x) { lookup::filter(map + mapping::filter(word), glided(word, x), C + word); };

    // Program decode and parameter shaping.
    const float a = T(mapping::kProgram, p[kProgramParameter]) + T(mapping::kType, p[kTypeParameter]);
    // Program and Type are merged into the one number a, and the s looked up from it selects
    // placement, band switch, room size and decay class together.
    const float s = T(mapping::kSelect, a);
    const float v = T(mapping::kPlacement, s);
    const float w = T(mapping::kBandSwitch, s);
    const float m = T(mapping::kRoomSize, s);
    const float c = T(mapping::kDecayClass, s);
    float t = T(mapping::kBassTime, p[kBass]);
    float o = T(mapping::kMidTime, p[kMid]);
    // Has to come before the uses of t and o below: in this case the band level b and the words at
    // 75 and 84 are computed from the converted times.
    if (m < 0.5f) {
        t = lookup::logTable(map + mapping::kBassLog.offset + mapping::kLogSide, t);
        o = lookup::logTable(map + mapping::kMidLog.offset + mapping::kLogSide, o);
    }
    // Cuts the k-th run of 25 points out of a region: k = 2 starts 50 words after the region's
    // offset.
    const auto sub = [](Region region, int k) { return Region{region.offset + 25 * k, 25}; };
    const float e1 = T(sub(mapping::kEnhancement, 0), p[kModeEnhancement]);
    const float e2 = T(sub(mapping::kEnhancement, 1), p[kModeEnhancement]);
    const float e3 = T(sub(mapping::kEnhancement, 2), p[kModeEnhancement]);
    const float f1 = T(sub(mapping::kFactor, 0), p[kModeFactor]);
    const float f2 = T(sub(mapping::kFactor, 1), p[kModeFactor]);
    float d[4];
    for (int k = 0; k < 4; ++k)
        d[k] = T(sub(mapping::kDepth, k), p[kDepthParameter]);
    const float g1 = T(sub(mapping::kDecayGain, 0), c);
    const float g2 = T(sub(mapping::kDecayGain, 1), c);
    // Times of 0.3 and 0.4 give 0.7, while 0.7 and 0.6 add up to 1.3 and are held to 1.0. For m
    // below 0.5 the times have been through the log tables, and the fixed 0.85 is used in place of
    // their sum.
    const float n = m >= 0.5f ? std::min(t + o, 1.0f) : 0.85f;
    const float j1 = T(sub(mapping::kDiffusion, 0), n);
    const float j2 = T(sub(mapping::kDiffusion, 1), n);
    const float j3 = T(sub(mapping::kDiffusion, 2), n);
    const float x = 1.0f - p[kCrossover];
    const float b = T(mapping::kBandLevel, t) * x;
    // Mix Enable below 0.5, as by default, forces the mix to 1, so that Wet/Dry Mix affects
    // neither the dry gain in word 2 nor the wet gain in word 191.
    const float mix = p[kMixEnable] < 0.5f ? 1.0f : p[kWetDryMix];
    const float q = p[kQuantization];
    // Two glides in series, each with its own word and step: the inner one follows v, the outer
    // one follows the inner one's result.
    const float vGlided = lookup::glide(glides[kPlacementSecondGlide],
                                        lookup::glide(glides[kPlacementFirstGlide], v, variant.placementFirstStep, r),
                                        variant.placementSecondStep, r);
    const float wGlided = lookup::glide(glides[kBandSwitchGlide], w, variant.placementSecondStep, r);

    words[control::kReset] = r ? 1 : 0;
    C[1] = T(mapping::kInputGain, glided(1, p[kInputGainParameter]));
    C[2] = T(mapping::kDryGain, glided(2, mix));
    C[3] = q;
    C[4] = m;
    // Only the words of the chosen predelay are refreshed, 5 to 7 or 8 to 10; the others keep
    // their earlier values. The length is a fraction of the family's maximum, rounded down: a
    // maximum of 1000 at a Predelay of 0.25 gives 250.
    if (m < 0.5f) {
        C[5] = open;
        words[6] = r ? 1 : 0;
        words[7] = static_cast<std::int32_t>(std::floor(static_cast<float>(variant.family->longPredelay) * p[kPredelay]));
    } else {
        C[8] = open;
        words[9] = r ? 1 : 0;
        words[10] = static_cast<std::int32_t>(std::floor(static_cast<float>(variant.family->shortPredelay) * p[kPredelay]));
    }

    // The treble and two-band sections of both halves share their layout, half B at an offset.
    for (const int treble : {0, control::kHalfBTreble}) {
        three(11 + treble, vGlided);
        three(17 + treble, vGlided);
        C[12 + treble] = v;
        // Treble Decay feeds this filter when v is at least 0.5 and the one at word 88 otherwise,
        // so one of the two is refreshed in each half. The test reads v itself and switches at
        // once, while the neighbouring words follow vGlided.
        if (v >= 0.5f) filterWords(13 + treble, p[kTrebleDecay]);
        C[16 + treble] = q;
    }
    for (const int band : {0, control::kHalfBTwoBand}) {
        filterWords(72 + band, x);
        filterWords(81 + band, x);
        C[80 + band] = q;
        hundred(75 + band, o);
        three(76 + band, wGlided);
        three(79 + band, wGlided);
        C[77 + band] = w;
        // Below 0.5 the word and its glide word both keep their last values.
        if (w >= 0.5f) hundred(78 + band, b);
        hundred(84 + band, t);
        C[85 + band] = q;
        three(86 + band, vGlided);
        three(92 + band, vGlided);
        C[87 + band] = v;
        if (v < 0.5f) filterWords(88 + band, p[kTrebleDecay]);
        C[91 + band] = q;
    }
    // All-pass coefficients, each followed by its quantiser flag.
    const auto allPass = [&](int first, int second, float input) {
        hundred(first, input);
        C[first + 1] = q;
        hundred(second, input);
        C[second + 1] = q;
    };
    allPass(18, 20, g1);
    allPass(22, 24, g2);
    allPass(26, 28, j1);
    allPass(32, 34, j2);
    allPass(102, 104, g1);
    allPass(106, 108, g2);
    allPass(114, 116, j1);
    allPass(120, 122, j2);
    for (int word : mapping::kTwoPointWords) {
        two(word, j3);
        C[word + 1] = q;
    }
    // Both modulators get the same four words, the quantiser flag last. They are written without a
    // glide, so a change arrives in a single step.
    for (const int modulator : {58, 146}) {
        C[modulator] = e3 * f2;
        C[modulator + 1] = e2;
        C[modulator + 2] = e1 * f1;
        C[modulator + 3] = q;
    }
    // A tap length is scaled by m and rounded down: 701 at m = 0.5 gives 350. The word in front of
    // each length receives open, so it must not be used for anything else.
    for (std::size_t k = 0; k < kTapWordsA.size(); ++k) {
        C[kTapWordsA[k] - 1] = open;
        words[kTapWordsA[k]] = static_cast<std::int32_t>(std::floor(static_cast<float>(variant.tapLengthsA[k]) * m));
    }
    for (std::size_t k = 0; k < kTapWordsB.size(); ++k) {
        C[kTapWordsB[k] - 1] = open;
        words[kTapWordsB[k]] = static_cast<std::int32_t>(std::floor(static_cast<float>(variant.tapLengthsB[k]) * m));
    }
    C[100] = open;
    // Here m passes through a table first, unlike the taps above, which scale with m directly.
    words[101] = static_cast<std::int32_t>(std::floor(static_cast<float>(kInputTapRange) * T(mapping::kInputTap, m)));
    // The same four depth values go to words 181 to 184 and 186 to 189, each with its own glide
    // word; the quantiser flags at 185 and 190 close the two groups.
    for (int k = 0; k < 4; ++k) {
        hundred(181 + k, d[k]);
        hundred(186 + k, d[k]);
    }
    C[185] = q;
    C[190] = q;
    C[191] = T(mapping::kWetGain, glided(191, mix));
    C[192] = T(mapping::kOutputGain, glided(192, p[kOutputGainParameter]));

    // Each of the four level meters has a log table of its own, kLogSize words after the previous
    // one, while the clip value is copied as it stands. runChunks passes these parameters on to
    // the meters right after the update.
    for (int k = 0; k < 4; ++k)
        parameters[kFirstMeter + k].setValue(
            lookup::logTable(map + mapping::kMeterLogs.offset + mapping::kLogSize * k + mapping::kLogSide, meterBlock[k]));
    parameters[kFirstMeter + 4].setValue(meterBlock[4]);
    // Counted up last, so that a new number stands for a completely written set of words.
    ++controlVersion;
}

} // namespace Zh::VARN96::DSP
