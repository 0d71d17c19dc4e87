// Where the reverb model keeps its numbers: the word positions of its constant table, state block, mapping
// table and control block, and the constants of its eight rate variants. Shared by the model and by the
// generator of its stored images.
#pragma once

#include <array>
#include <cstdint>

namespace Zh::VARN96::DSP::orveln {

struct Region {
    int offset;
    int size;
};
constexpr Region after(Region r, int size) {
    return {r.offset + r.size, size};
}
template <std::size_t N> constexpr int indexOf(const std::array<int, N>& list, int word) {
    for (std::size_t k = 0; k < N; ++k)
        if (list[k] == word) return static_cast<int>(k);
    return -1;
}

/** Host samples of one control block; every block buffer of the model holds this many. */
inline constexpr int kBlockFrames = 256;
inline constexpr int kMaxRateFactor = 16;
/** Core samples of the longest call at the smallest rate factor, 2. */
inline constexpr int kMaxCoreFrames = kBlockFrames / 2 + 1;
inline constexpr int kInputTapRange = 10;
inline constexpr std::array<int, 11> kTapWordsA = {31, 37, 39, 41, 47, 53, 63, 65, 67, 69, 71};
inline constexpr std::array<int, 13> kTapWordsB = {111, 113, 119, 125, 127, 129, 135, 141, 151, 153, 155, 157, 159};

namespace constants {
inline constexpr int kSize = 4223;
inline constexpr int kInputSeventh = 0;
inline constexpr int kInputThird = 15;
inline constexpr Region kNoiseA1{22, 1019};
inline constexpr Region kNoiseA2{1041, 1021};
inline constexpr Region kNoiseB1{2062, 1019};
inline constexpr Region kNoiseB2{3081, 1021};
inline constexpr int kOutputFirst = 4102;
inline constexpr int kOutputSeventh = 4105;
inline constexpr Region kClipLog{4120, 101};
inline constexpr int kDcBlocker = 4221;
} // namespace constants

namespace control {
inline constexpr int kSize = 193;
inline constexpr int kReset = 0;
inline constexpr int kHalfBTreble = 82;  // half B's treble section lies at half A's words + 82
inline constexpr int kHalfBTwoBand = 88; // and its two-band section at half A's words + 88
// Every gain inside the network follows its target smoothly; these are their control words.
inline constexpr std::array<int, 78> kSmoothed = {
    11,  13,  14,  15,  17,  18,  20,  22,  24,  26,  28,  32,  34,  42,  44,  48,  50,  54,  56,  72,
    73,  74,  75,  76,  78,  79,  81,  82,  83,  84,  86,  88,  89,  90,  92,  93,  95,  96,  97,  99,
    102, 104, 106, 108, 114, 116, 120, 122, 130, 132, 136, 138, 142, 144, 160, 161, 162, 163, 164, 166,
    167, 169, 170, 171, 172, 174, 176, 177, 178, 180, 181, 182, 183, 184, 186, 187, 188, 189};
constexpr int smoothed(int word) {
    return indexOf(kSmoothed, word);
}
} // namespace control

namespace mapping {
inline constexpr int kSize = 7798;
inline constexpr int kLogSide = 50;
inline constexpr int kLogSize = 2 * kLogSide + 1;
inline constexpr int kFilterCurve = 24;
inline constexpr int kFilterPoints = 101;
inline constexpr int kFilterSize = kFilterCurve + 2 * kFilterPoints + kFilterPoints;

inline constexpr Region kProgram{0, 25};
inline constexpr Region kType = after(kProgram, 25);
inline constexpr Region kSelect = after(kType, 25);
inline constexpr Region kPlacement = after(kSelect, 25);
inline constexpr Region kBandSwitch = after(kPlacement, 25);
inline constexpr Region kRoomSize = after(kBandSwitch, 25);
inline constexpr Region kDecayClass = after(kRoomSize, 25);
inline constexpr Region kBassTime = after(kDecayClass, 25);
inline constexpr Region kMidTime = after(kBassTime, 25);
inline constexpr Region kBassLog = after(kMidTime, kLogSize);
inline constexpr Region kMidLog = after(kBassLog, kLogSize);
inline constexpr Region kEnhancement = after(kMidLog, 3 * 25);  // e1, e2, e3
inline constexpr Region kFactor = after(kEnhancement, 2 * 25);  // f1, f2
inline constexpr Region kDepth = after(kFactor, 4 * 25);        // d1 to d4
inline constexpr Region kDecayGain = after(kDepth, 2 * 25);     // g1, g2
inline constexpr Region kDiffusion = after(kDecayGain, 3 * 25); // j1, j2, j3
inline constexpr Region kBandLevel = after(kDiffusion, 25);
inline constexpr Region kInputTap = after(kBandLevel, 25);
inline constexpr Region kInputGain = after(kInputTap, 11);
inline constexpr Region kDryGain = after(kInputGain, 11);
inline constexpr Region kWetGain = after(kDryGain, 11);
inline constexpr Region kOutputGain = after(kWetGain, 11);
inline constexpr std::array<int, 12> kThreePointWords = {11, 17, 76, 79, 86, 92, 93, 99, 164, 167, 174, 180};
inline constexpr Region kThreePoint = after(kOutputGain, 3 * 12);
inline constexpr std::array<int, 12> kTwoPointWords = {42, 44, 48, 50, 54, 56, 130, 132, 136, 138, 142, 144};
inline constexpr Region kTwoPoint = after(kThreePoint, 2 * 12);
inline constexpr std::array<int, 30> kHundredPointWords = {18,  20,  22,  24,  26,  28,  32,  34,  75,  78,
                                                           84,  102, 104, 106, 108, 114, 116, 120, 122, 163,
                                                           166, 172, 181, 182, 183, 184, 186, 187, 188, 189};
inline constexpr Region kHundredPoint = after(kTwoPoint, 100 * 30);
inline constexpr std::array<int, 8> kFilterWords = {13, 72, 81, 88, 95, 160, 169, 176};
inline constexpr Region kFilters = after(kHundredPoint, kFilterSize * 8);
inline constexpr Region kMeterLogs = after(kFilters, kLogSize * 4);
static_assert(kMeterLogs.offset + kMeterLogs.size <= kSize);

constexpr int threePoint(int word) {
    return kThreePoint.offset + 3 * indexOf(kThreePointWords, word);
}
constexpr int twoPoint(int word) {
    return kTwoPoint.offset + 2 * indexOf(kTwoPointWords, word);
}
constexpr int hundredPoint(int word) {
    return kHundredPoint.offset + 100 * indexOf(kHundredPointWords, word);
}
constexpr int filter(int firstWord) {
    return kFilters.offset + kFilterSize * indexOf(kFilterWords, firstWord);
}
} // namespace mapping

inline constexpr int kUpdateStateSize = 72;
inline constexpr int kMeterBlockSize = 5;

/** The constants of the core-rate stages and the network's lengths, shared by the rates whose core rates
    agree. The lengths are in core samples, in the order the network meets them; the ring members of
    StateLayout are named by their 44.1 kHz lengths. */
struct Family {
    float smoothing;        // coefficient smoothing per core sample
    float predelayFadeStep; // per core sample: a length change glides in over 0.1 s
    int longPredelay;
    int shortPredelay;
    int modulationRange;  // D = trunc(range * depth)
    int fadeCounts;       // the step counter's limit
    int modulationRing;
    int modulationCentre;
    float fadeWeight;     // cross-fade weight per count of the step counter
    std::array<int, 27> halfA;
    std::array<int, 29> halfB;
};

inline constexpr Family kFamily441{0.998576283f, 0.000453514745f, 5094, 2822, 276, 31, 554, 277, 0.03125f,
    {169, 151, 247, 57, 54, 53, 616, 613, 195, 193, 453, 13, 173, 237, 236, 147, 145, 429, 85, 147, 145, 237,
     236, 85, 282, 607, 40},
    {11, 92, 130, 30, 178, 237, 264, 53, 52, 643, 641, 117, 116, 268, 172, 239, 238, 137, 135, 539, 126, 137,
     135, 239, 238, 25, 2, 3, 2}};
inline constexpr Family kFamily48{0.998691857f, 0.000416666677f, 5544, 3072, 300, 33, 602, 301, 0.028710937f,
    {183, 164, 269, 62, 59, 57, 670, 667, 212, 210, 493, 15, 188, 258, 256, 160, 158, 467, 93, 160, 158, 258,
     256, 93, 307, 661, 43},
    {11, 100, 141, 32, 194, 258, 287, 58, 57, 700, 697, 128, 126, 291, 187, 260, 259, 149, 147, 587, 138, 149,
     147, 260, 259, 27, 2, 4, 3}};
inline constexpr Family kFamily3528{0.998665154f, 0.000425170059f, 5433, 3011, 294, 33, 590, 295, 0.029296875f,
    {180, 161, 264, 61, 57, 56, 657, 654, 208, 206, 483, 14, 185, 253, 251, 157, 155, 457, 91, 157, 155, 253,
     251, 91, 301, 648, 42},
    {11, 98, 138, 31, 190, 253, 281, 57, 55, 686, 684, 125, 124, 285, 183, 255, 254, 146, 145, 575, 135, 146,
     145, 255, 254, 27, 2, 4, 3}};

/** A delay memory: size words of ring and one index word after them. */
struct Ring {
    int memory;
    int size;
    constexpr int index() const { return memory + size; }
};

struct MeterState {
    int held;
    int counter;
    int envelope;
};

struct PredelayLine {
    Ring left;
    Ring right;
    int fade;
    int target;
    int slot0;
    int slot1;
};

struct ModulatorState {
    int offset;
    int counter;
    int direction;
    int previousOffset;
    int cursor1;
    int cursor2;
    Ring ring;
};

/** Every word of the state block. */
struct StateLayout {
    PredelayLine shortLine, longLine;
    // Half A.
    Ring a169, a151, a247, a57, a54, a53, a616, a613, a195, a193, a453, a13, a173, a237, a236, a147, a145,
        a429, a85, a147b, a145b, a237b, a236b, a85b, a282, a607, a40;
    std::array<int, 7> allPassA; // the one-word loop register of each all-pass, outer first
    ModulatorState modulatorA;
    int trebleA, lowA1, lowA2, dampingA;
    // Half B.
    Ring b11, b92, b130, b30, b178, b237, b264, b53, b52, b643, b641, b117, b116, b268, b172, b239, b238, b137,
        b135, b539, b126, b137b, b135b, b239b, b238b, b25, b2, b3, b2b;
    std::array<int, 7> allPassB;
    ModulatorState modulatorB;
    int trebleB, lowB1, lowB2, dampingB;
    int feedbackB;
    int smoothed;
    // Host-rate stages.
    int inputRamp, dryRamp, wetRamp, outputRamp;
    std::array<int, 2> inputSeventh, inputThird, outputFirst, outputSeventh; // first state word per channel
    std::array<MeterState, 4> meters;
    int decimationPhase;
    std::array<int, 2> decimationHeld;
    std::array<int, 2> upsampleFill;    // integer count of waiting words
    std::array<int, 2> upsampleWaiting; // rate factor - 1 words each
    std::array<int, 2> dcBlocker;
    int total;
};

/** The rings of each half in the order of Family's lengths. */
inline constexpr std::array<Ring StateLayout::*, 27> kRingsA = {
    &StateLayout::a169,  &StateLayout::a151,  &StateLayout::a247,  &StateLayout::a57,  &StateLayout::a54,
    &StateLayout::a53,   &StateLayout::a616,  &StateLayout::a613,  &StateLayout::a195, &StateLayout::a193,
    &StateLayout::a453,  &StateLayout::a13,   &StateLayout::a173,  &StateLayout::a237, &StateLayout::a236,
    &StateLayout::a147,  &StateLayout::a145,  &StateLayout::a429,  &StateLayout::a85,  &StateLayout::a147b,
    &StateLayout::a145b, &StateLayout::a237b, &StateLayout::a236b, &StateLayout::a85b, &StateLayout::a282,
    &StateLayout::a607,  &StateLayout::a40};
inline constexpr std::array<Ring StateLayout::*, 29> kRingsB = {
    &StateLayout::b11,   &StateLayout::b92,   &StateLayout::b130,  &StateLayout::b30,   &StateLayout::b178,
    &StateLayout::b237,  &StateLayout::b264,  &StateLayout::b53,   &StateLayout::b52,   &StateLayout::b643,
    &StateLayout::b641,  &StateLayout::b117,  &StateLayout::b116,  &StateLayout::b268,  &StateLayout::b172,
    &StateLayout::b239,  &StateLayout::b238,  &StateLayout::b137,  &StateLayout::b135,  &StateLayout::b539,
    &StateLayout::b126,  &StateLayout::b137b, &StateLayout::b135b, &StateLayout::b239b, &StateLayout::b238b,
    &StateLayout::b25,   &StateLayout::b2,    &StateLayout::b3,    &StateLayout::b2b};
/** The tapped rings, in the order of kTapWordsA and kTapWordsB. */
inline constexpr std::array<Ring StateLayout::*, 11> kTapRingsA = {
    &StateLayout::a54,  &StateLayout::a616,  &StateLayout::a195, &StateLayout::a453,
    &StateLayout::a237, &StateLayout::a147,  &StateLayout::a429, &StateLayout::a147b,
    &StateLayout::a237b, &StateLayout::a85b, &StateLayout::a607};
inline constexpr std::array<Ring StateLayout::*, 13> kTapRingsB = {
    &StateLayout::b30,  &StateLayout::b237, &StateLayout::b53,   &StateLayout::b643,  &StateLayout::b117,
    &StateLayout::b268, &StateLayout::b239, &StateLayout::b137,  &StateLayout::b539,  &StateLayout::b137b,
    &StateLayout::b239b, &StateLayout::b25, &StateLayout::b3};

constexpr StateLayout makeStateLayout(const Family& family, int rateFactor) {
    StateLayout s{};
    int at = 0;
    const auto ring = [&at](int size) {
        const Ring r{at, size};
        at += size + 1;
        return r;
    };
    const auto words = [&at](int n) {
        const int first = at;
        at += n;
        return first;
    };
    // The core samples of the longest call plus one, so that a whole call is written before it is read.
    const int slack = kBlockFrames / rateFactor + 1;
    const auto predelay = [&](int length) {
        PredelayLine line{};
        line.left = ring(length + slack);
        line.right = ring(length + slack);
        line.fade = words(1);
        line.target = words(1);
        line.slot0 = words(1);
        line.slot1 = words(1);
        return line;
    };
    const auto modulator = [&]() {
        ModulatorState m{};
        m.offset = words(1);
        m.counter = words(1);
        m.direction = words(1);
        m.previousOffset = words(1);
        m.cursor1 = words(1);
        m.cursor2 = words(1);
        m.ring = {words(family.modulationRing + 1), family.modulationRing};
        return m;
    };
    s.shortLine = predelay(family.shortPredelay);
    s.longLine = predelay(family.longPredelay);
    for (std::size_t k = 0; k < kRingsA.size(); ++k)
        s.*kRingsA[k] = ring(family.halfA[k]);
    for (int& w : s.allPassA)
        w = words(1);
    s.modulatorA = modulator();
    s.trebleA = words(1), s.lowA1 = words(1), s.lowA2 = words(1), s.dampingA = words(1);
    for (std::size_t k = 0; k < kRingsB.size(); ++k)
        s.*kRingsB[k] = ring(family.halfB[k]);
    for (int& w : s.allPassB)
        w = words(1);
    s.modulatorB = modulator();
    s.trebleB = words(1), s.lowB1 = words(1), s.lowB2 = words(1), s.dampingB = words(1);
    s.feedbackB = words(1);
    s.smoothed = words(static_cast<int>(control::kSmoothed.size()));
    s.inputRamp = words(1), s.dryRamp = words(1), s.wetRamp = words(1), s.outputRamp = words(1);
    for (std::size_t c = 0; c < 2; ++c) {
        s.inputSeventh[c] = words(7);
        s.inputThird[c] = words(3);
        s.outputFirst[c] = words(1);
        s.outputSeventh[c] = words(7);
    }
    for (MeterState& m : s.meters) {
        m.held = words(1);
        m.counter = words(1);
        m.envelope = words(1);
    }
    s.decimationPhase = words(1);
    for (std::size_t c = 0; c < 2; ++c) {
        s.decimationHeld[c] = words(1);
        s.upsampleFill[c] = words(1);
        s.upsampleWaiting[c] = words(rateFactor - 1);
        s.dcBlocker[c] = words(1);
    }
    s.total = at;
    return s;
}

/** One rate variant: its host-rate constants, its family, its glide steps and its state layout. */
struct Variant {
    const char* name;
    int sampleRate;
    int rateFactor;
    int stateWords;
    int spareWords;
    float gainRamp;
    int peakHold; // 100 ms of host samples
    float meterRelease;
    float clipRelease;
    float glideStep;           // a full-range change in 100 ms of updates
    float placementFirstStep;  // 120 ms
    float placementSecondStep; // 500 ms, also the band switch's step
    const Family* family;
    StateLayout state;
    std::array<int, 11> tapLengthsA; // a tap length's scale: its ring's size minus 1
    std::array<int, 13> tapLengthsB;

    constexpr int coreRate() const { return sampleRate / rateFactor; }
    constexpr int coreFramesMax() const { return kBlockFrames / rateFactor + 1; }
};

constexpr Variant makeVariant(const char* name, int sampleRate, int rateFactor, int stateWords, int spareWords,
                              float gainRamp, float meterRelease, float clipRelease, float glideStep,
                              float placementFirstStep, float placementSecondStep, const Family& family) {
    Variant v{name,        sampleRate,        rateFactor, stateWords, spareWords, gainRamp, sampleRate / 10,
              meterRelease, clipRelease,      glideStep,  placementFirstStep, placementSecondStep, &family,
              makeStateLayout(family, rateFactor), {}, {}};
    for (std::size_t k = 0; k < kTapRingsA.size(); ++k)
        v.tapLengthsA[k] = (v.state.*kTapRingsA[k]).size - 1;
    for (std::size_t k = 0; k < kTapRingsB.size(); ++k)
        v.tapLengthsB[k] = (v.state.*kTapRingsB[k]).size - 1;
    return v;
}

inline constexpr int kVariantCount = 8;
inline constexpr std::array<Variant, kVariantCount> kVariants = {
    makeVariant("ZhOrveln44a", 44100, 2, 29000, 1664, 0.999287903f, 0.9999524951f, 0.9999287724f, 0.0580498874f,
                0.0483749062f, 0.0116099771f, kFamily441),
    makeVariant("ZhOrveln48a", 48000, 2, 31487, 1664, 0.99934572f, 0.9999563694f, 0.9999345541f, 0.0533333346f,
                0.0444444455f, 0.0106666666f, kFamily48),
    makeVariant("ZhOrveln88a", 88200, 4, 28752, 1520, 0.999643862f, 0.9999762774f, 0.9999643564f, 0.0290249437f,
                0.0241874531f, 0.00580498856f, kFamily441),
    makeVariant("ZhOrveln96a", 96000, 4, 31239, 1520, 0.99967283f, 0.9999781847f, 0.9999672771f, 0.0266666673f,
                0.0222222228f, 0.00533333328f, kFamily48),
    makeVariant("ZhOrveln176a", 176400, 8, 28640, 1448, 0.999821901f, 0.9999881387f, 0.9999821782f,
                0.0145124719f, 0.0120937265f, 0.00290249428f, kFamily441),
    makeVariant("ZhOrveln192a", 192000, 8, 31127, 1448, 0.999836385f, 0.9999890924f, 0.9999836087f,
                0.0133333337f, 0.0111111114f, 0.00266666664f, kFamily48),
    makeVariant("ZhOrveln352a", 352800, 15, 30487, 1412, 0.999910951f, 0.9999940395f, 0.9999911189f,
                0.00725623593f, 0.0060232426f, 0.00144557818f, kFamily3528),
    makeVariant("ZhOrveln384a", 384000, 16, 31095, 1412, 0.999918163f, 0.9999945164f, 0.9999918342f,
                0.00666666683f, 0.00555555569f, 0.00133333332f, kFamily48),
};

constexpr bool everyStateFits() {
    for (const Variant& v : kVariants)
        if (v.state.total > v.stateWords || v.rateFactor > kMaxRateFactor) return false;
    return true;
}
static_assert(everyStateFits(), "each state block holds every delay memory and register of its variant");

/** What the network reads of a control block in every call, derived once per control update: the smoothing
    targets, the tap lengths clamped to their rings and the modulation depths in core samples. */
struct ControlView {
    const void* block = nullptr; // the control block it was derived from, and that block's update
    unsigned version = 0;
    std::array<float, control::kSmoothed.size()> targets{};
    std::array<int, kTapWordsA.size()> tapsA{};
    std::array<int, kTapWordsB.size()> tapsB{};
    int inputTapB = 0;
    int depthA = 0;
    int depthB = 0;
};

/** The variant for a host rate in Hz, or -1. */
constexpr int variantIndex(int sampleRate) {
    for (int k = 0; k < kVariantCount; ++k)
        if (kVariants[static_cast<std::size_t>(k)].sampleRate == sampleRate) return k;
    return -1;
}

} // namespace Zh::VARN96::DSP::orveln
