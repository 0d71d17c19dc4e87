// Where the 44.1 kHz reverb model keeps its numbers: the word positions of its constant table, state block,
// mapping table and control block. Shared by the model and by the generator of its stored images.
#pragma once

#include <array>
#include <cstdint>

namespace Zh::VARN96::DSP::orveln44a {

// A run of words in one of the tables: its first word and its length.
struct Region {
    int offset;
    int size;
};
// Places a region of the given size right behind r, so after({0, 25}, 25) is {25, 25}. In a chain
// of these, resizing one region moves all that follow.
constexpr Region after(Region r, int size) {
    return {r.offset + r.size, size};
}
// Searches from the front, so the first match wins; a word not in the list gives -1.
template <std::size_t N> constexpr int indexOf(const std::array<int, N>& list, int word) {
    for (std::size_t k = 0; k < N; ++k)
        if (list[k] == word) return static_cast<int>(k);
    return -1;
}

// Rates and sizes of the 44.1 kHz member of the family.
inline constexpr int kSampleRate = 44100;
inline constexpr int kRateFactor = 2;
inline constexpr int kBlockFrames = 256;
inline constexpr int kCoreFrames = kBlockFrames / kRateFactor + 1;
inline constexpr float kSmoothing = 0.998576283f;
// Squared, this comes to about kSmoothing, so two steps of it decay as far as one step of the
// other.
inline constexpr float kGainRamp = 0.999287903f;
inline constexpr int kModulationRange = 276;
// One above the range and half the ring: 277 - 276 = 1 and 277 + 276 = 553 both lie inside the 554
// words.
inline constexpr int kModulationCentre = 277;
inline constexpr int kModulationRing = 554;
inline constexpr int kFadeCounts = 31;
inline constexpr int kShortPredelay = 2822;
inline constexpr int kLongPredelay = 5094;
// The same 256 / 2 + 1 as kCoreFrames but written out, so it must be changed along with the block
// size or the rate factor.
inline constexpr int kPredelaySlack = 129;
// A tenth of a second at the core rate: 44100 / 2 = 22050 samples a second.
inline constexpr int kPredelayFade = 2205;
// Change per control update of 256 host samples: 256 / 4410 = 0.05805, so a full-range move takes
// 0.1 s.
inline constexpr float kGlideStep = 0.058049887f;
// By the same reckoning 256 / 5292, or 0.12 s; the second step is 256 / 22050, or 0.5 s.
inline constexpr float kPlacementFirstStep = 0.048374906f;
inline constexpr float kPlacementSecondStep = 0.011609977f;
inline constexpr float kBandSwitchStep = 0.011609977f;
// Each length is the size of a tapped ring minus 1, in the order of kTapWordsA: 53 for a54, 615
// for a616. A new ring size needs its entry here changed by hand.
inline constexpr std::array<int, 11> kTapLengthsA = {53, 615, 194, 452, 236, 146, 428, 146, 236, 84, 606};
inline constexpr std::array<int, 11> kTapWordsA = {31, 37, 39, 41, 47, 53, 63, 65, 67, 69, 71};
inline constexpr std::array<int, 13> kTapLengthsB = {29, 236, 52, 642, 116, 267, 238, 136, 538, 136, 238, 24, 2};
inline constexpr std::array<int, 13> kTapWordsB = {111, 113, 119, 125, 127, 129, 135, 141, 151, 153, 155, 157, 159};
inline constexpr int kInputTapRange = 10;

namespace constants {
inline constexpr int kSize = 4223;
// The entries follow one another without gaps up to kSize. A filter stage with n state words has
// 2n + 1 coefficients: 15 words from 0 for n = 7, 7 words from 15 for n = 3, and 3 words from 4102
// for n = 1.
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
// Half A's treble coefficients start at 13, so half B's start at 95; the two-band words 72, 81 and
// 88 become 160, 169 and 176. mapping::kFilterWords lists all eight.
inline constexpr int kHalfBTreble = 82;  // half B's treble section lies at half A's words + 82
inline constexpr int kHalfBTwoBand = 88; // and its two-band section at half A's words + 88
// Every gain inside the network follows its target smoothly; these are their control words.
inline constexpr std::array<int, 78> kSmoothed = {
    11,  13,  14,  15,  17,  18,  20,  22,  24,  26,  28,  32,  34,  42,  44,  48,  50,  54,  56,  72,
    73,  74,  75,  76,  78,  79,  81,  82,  83,  84,  86,  88,  89,  90,  92,  93,  95,  96,  97,  99,
    102, 104, 106, 108, 114, 116, 120, 122, 130, 132, 136, 138, 142, 144, 160, 161, 162, 163, 164, 166,
    167, 169, 170, 171, 172, 174, 176, 177, 178, 180, 181, 182, 183, 184, 186, 187, 188, 189};
// Gives the word's place in the list, so 13 is 1 and a word not listed is -1. The state block
// holds one word per entry, starting at kState.smoothed.
constexpr int smoothed(int word) {
    return indexOf(kSmoothed, word);
}
} // namespace control

namespace mapping {
inline constexpr int kSize = 7798;
inline constexpr int kLogSide = 50;
// A centre point with 50 on either side. lookup::logTable takes a pointer to the centre and
// reaches at most 48 points out, for inputs just below 1.
inline constexpr int kLogSize = 2 * kLogSide + 1;
inline constexpr int kFilterCurve = 24;
inline constexpr int kFilterPoints = 101;
// 24 + 202 + 101 = 327 words: the curve, the pairs and the single points, in the order
// lookup::filter steps through them.
inline constexpr int kFilterSize = kFilterCurve + 2 * kFilterPoints + kFilterPoints;

// The order of these declarations is the order in the table, so the stored mapping image must be
// made again after a change.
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
// Three points for each of the 12 listed words, from word 871 on. The order of the list decides
// where each word's points lie.
inline constexpr Region kThreePoint = after(kOutputGain, 3 * 12);
inline constexpr std::array<int, 12> kTwoPointWords = {42, 44, 48, 50, 54, 56, 130, 132, 136, 138, 142, 144};
inline constexpr Region kTwoPoint = after(kThreePoint, 2 * 12);
inline constexpr std::array<int, 30> kHundredPointWords = {18,  20,  22,  24,  26,  28,  32,  34,  75,  78,
                                                           84,  102, 104, 106, 108, 114, 116, 120, 122, 163,
                                                           166, 172, 181, 182, 183, 184, 186, 187, 188, 189};
// The 30 repeats the length of the list. A longer list needs a larger count here, or its last
// points would run into kFilters.
inline constexpr Region kHundredPoint = after(kTwoPoint, 100 * 30);
inline constexpr std::array<int, 8> kFilterWords = {13, 72, 81, 88, 95, 160, 169, 176};
inline constexpr Region kFilters = after(kHundredPoint, kFilterSize * 8);
inline constexpr Region kMeterLogs = after(kFilters, kLogSize * 4);
// The regions end at word 6951 of 7798.
static_assert(kMeterLogs.offset + kMeterLogs.size <= kSize);

// The word must be in the list: 76 is entry 2 and gives 871 + 6 = 877, while the -1 for an
// unlisted word would lead back into kOutputGain. The next three functions have the same
// precondition.
constexpr int threePoint(int word) {
    return kThreePoint.offset + 3 * indexOf(kThreePointWords, word);
}
constexpr int twoPoint(int word) {
    return kTwoPoint.offset + 2 * indexOf(kTwoPointWords, word);
}
constexpr int hundredPoint(int word) {
    return kHundredPoint.offset + 100 * indexOf(kHundredPointWords, word);
}
// Word 81 is entry 2, so its table starts at 3931 + 2 * 327 = 4585.
constexpr int filter(int firstWord) {
    return kFilters.offset + kFilterSize * indexOf(kFilterWords, firstWord);
}
} // namespace mapping

inline constexpr int kUpdateStateSize = 72;
inline constexpr int kMeterBlockSize = 5;
inline constexpr int kSpareSize = 1664;

/** A delay memory: size words of ring and one index word after them. */
struct Ring {
    int memory;
    int size;
    // A ring takes size + 1 words: a169 starts at word 16360 and has its index at 16529.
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
    std::array<int, 2> upsampleWaiting; // kRateFactor - 1 words each
    std::array<int, 2> dcBlocker;
    int total;
};

// Hands out the words of the block one after another, with at as the next free one. Each helper
// advances at, so members cannot overlap and their positions follow from the order of the calls
// alone. Moving a call shifts everything after it, and the stored state image must then be made
// again.
constexpr StateLayout makeStateLayout() {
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
    // Two rings and four registers. The slack on top of the longest delay lets a whole call be
    // written before it is read: the short line gets 2822 + 129 = 2951 words a side.
    const auto predelay = [&](int length) {
        PredelayLine line{};
        line.left = ring(length + kPredelaySlack);
        line.right = ring(length + kPredelaySlack);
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
        // Laid out as ring would do it: 554 words with the index word behind them.
        m.ring = {words(kModulationRing + 1), kModulationRing};
        return m;
    };
    s.shortLine = predelay(kShortPredelay);
    s.longLine = predelay(kLongPredelay);
    // The comma operator runs these from left to right, so the rings lie in the order written:
    // a169 at 16360, then a151 at 16530.
    s.a169 = ring(169), s.a151 = ring(151), s.a247 = ring(247), s.a57 = ring(57), s.a54 = ring(54);
    s.a53 = ring(53), s.a616 = ring(616), s.a613 = ring(613), s.a195 = ring(195), s.a193 = ring(193);
    s.a453 = ring(453), s.a13 = ring(13), s.a173 = ring(173), s.a237 = ring(237), s.a236 = ring(236);
    s.a147 = ring(147), s.a145 = ring(145), s.a429 = ring(429), s.a85 = ring(85), s.a147b = ring(147);
    s.a145b = ring(145), s.a237b = ring(237), s.a236b = ring(236), s.a85b = ring(85), s.a282 = ring(282);
    s.a607 = ring(607), s.a40 = ring(40);
    for (int& w : s.allPassA)
        w = words(1);
    s.modulatorA = modulator();
    s.trebleA = words(1), s.lowA1 = words(1), s.lowA2 = words(1), s.dampingA = words(1);
    s.b11 = ring(11), s.b92 = ring(92), s.b130 = ring(130), s.b30 = ring(30), s.b178 = ring(178);
    s.b237 = ring(237), s.b264 = ring(264), s.b53 = ring(53), s.b52 = ring(52), s.b643 = ring(643);
    s.b641 = ring(641), s.b117 = ring(117), s.b116 = ring(116), s.b268 = ring(268), s.b172 = ring(172);
    s.b239 = ring(239), s.b238 = ring(238), s.b137 = ring(137), s.b135 = ring(135), s.b539 = ring(539);
    s.b126 = ring(126), s.b137b = ring(137), s.b135b = ring(135), s.b239b = ring(239), s.b238b = ring(238);
    s.b25 = ring(25), s.b2 = ring(2), s.b3 = ring(3), s.b2b = ring(2);
    for (int& w : s.allPassB)
        w = words(1);
    s.modulatorB = modulator();
    s.trebleB = words(1), s.lowB1 = words(1), s.lowB2 = words(1), s.dampingB = words(1);
    s.feedbackB = words(1);
    s.smoothed = words(static_cast<int>(control::kSmoothed.size()));
    s.inputRamp = words(1), s.dryRamp = words(1), s.wetRamp = words(1), s.outputRamp = words(1);
    // Each channel gets its own run of 7 + 3 + 1 + 7 = 18 words, so the two channels' words of one
    // stage are not adjacent.
    for (int c = 0; c < 2; ++c) {
        s.inputSeventh[static_cast<std::size_t>(c)] = words(7);
        s.inputThird[static_cast<std::size_t>(c)] = words(3);
        s.outputFirst[static_cast<std::size_t>(c)] = words(1);
        s.outputSeventh[static_cast<std::size_t>(c)] = words(7);
    }
    for (MeterState& m : s.meters) {
        m.held = words(1);
        m.counter = words(1);
        m.envelope = words(1);
    }
    s.decimationPhase = words(1);
    for (int c = 0; c < 2; ++c) {
        s.decimationHeld[static_cast<std::size_t>(c)] = words(1);
        s.upsampleFill[static_cast<std::size_t>(c)] = words(1);
        // With a rate factor of 2 this is a single word.
        s.upsampleWaiting[static_cast<std::size_t>(c)] = words(kRateFactor - 1);
        s.dcBlocker[static_cast<std::size_t>(c)] = words(1);
    }
    s.total = at;
    return s;
}

inline constexpr StateLayout kState = makeStateLayout();
inline constexpr int kStateSize = 29000;
// The layout takes 28944 words, so 56 are left; a ring lengthened beyond that stops the build
// here.
static_assert(kState.total <= kStateSize, "the state block holds every delay memory and register");

} // namespace Zh::VARN96::DSP::orveln44a
