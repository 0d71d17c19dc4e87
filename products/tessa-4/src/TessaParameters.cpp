/*
 * Holds the parameter names and the factory programs, and converts a normalised 0 to 1 setting
 * into a physical quantity. Parameters share one flat index: the left channel's block, then the
 * right channel's, then the shared settings. Programs store a single channel block, so a lookup
 * folds a right-channel index onto the left one. The lookups answer an index outside their table
 * with null or 0, while the unit conversion expects a slot already reduced to one channel.
 */
#include "products/tessa-4/TessaParameters.h"

namespace tessa4 {
namespace {

// Position in this list is the parameter index, so the order must match the index constants and
// the program rows. An entry left out would compile and leave a null pointer at the end.
constexpr const char* kNames[kParameterCount] = {
    "Gain1L", "Gain2L", "Gain3L", "Gain4L", "Gain5L", "GainOutL", "FLowCutL", "Freq1L", "Freq2L", "Freq3L",
    "Freq4L", "Freq5L", "FHighCutL", "QLowCutL", "Q1L", "Q2L", "Q3L", "Q4L", "Q5L", "QHighCutL",
    "Gain1R", "Gain2R", "Gain3R", "Gain4R", "Gain5R", "GainOutR", "FLowCutR", "Freq1R", "Freq2R", "Freq3R",
    "Freq4R", "Freq5R", "FHighCutR", "QLowCutR", "Q1R", "Q2R", "Q3R", "Q4R", "Q5R", "QHighCutR",
    "LowShelv", "HighShelv", "On1", "On2", "On3", "On4", "On5", "LowSlope", "HighSlope", "EQType",
    "Reserved1", "Reserved2"};

// "Old´n analog" carries the acute accent 0xB4 as its apostrophe.
constexpr const char* kProgramNames[kProgramCount] = {
    "Full Reset", "Final Fatness and Air", "Kitchen Radio", "Boomer", "Old\xB4n analog",
    "Electric Guitar", "Vocal", "Piano", "Acoustic Guitar", "Electric Bass"};

// One channel's 20 values, then the 12 shared ones; the right channel repeats the left.
struct Row {
    // Slots follow the first 20 names, so channel[7] is Freq1 for both sides.
    float channel[kChannelParameters];
    float shared[kParameterCount - 2 * kChannelParameters];
};

// Rows pair with kProgramNames by position alone. A missing number would compile as 0 and shift
// the ones after it.
constexpr Row kRows[kProgramCount] = {
    // Full Reset
    {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.14f, 0.71f, 0.5f, 0.5f,
      0.5f, 0.71f, 0.14f},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.33f, 1, 1}},
    // Final Fatness and Air
    {{0.63f, 0.4f, 0.5f, 0.5f, 0.6f, 0.5f, 0.18f, 0.32f, 0.68f, 0.5f, 0.5f, 0.78f, 0.5f, 0.14f, 1, 0.71f, 0.5f,
      0.51f, 1, 0.14f},
     {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1}},
    // Kitchen Radio: a narrow middle band, both cuts steep
    {{0.5f, 0.5f, 0.62f, 0.58f, 0.5f, 0.56f, 0.78f, 0.5f, 0.5f, 0.45f, 0.4f, 0.5f, 0.3f, 0.3f, 0.71f, 0.5f, 0.35f,
      0.4f, 0.71f, 0.3f},
     {0, 0, 0, 0, 1, 1, 0, 0.25f, 0.25f, 0.67f, 1, 1}},
    // Boomer
    {{0.72f, 0.6f, 0.44f, 0.5f, 0.5f, 0.42f, 0.1f, 0.35f, 0.4f, 0.45f, 0.5f, 0.5f, 0.5f, 0.14f, 0.6f, 0.45f, 0.5f,
      0.5f, 0.71f, 0.14f},
     {1, 0, 1, 1, 1, 0, 0, 0.5f, 0, 0.33f, 1, 1}},
    // Old´n analog
    {{0.56f, 0.54f, 0.5f, 0.46f, 0.42f, 0.5f, 0.2f, 0.3f, 0.5f, 0.55f, 0.6f, 0.5f, 0.4f, 0.14f, 0.71f, 0.3f, 0.4f,
      0.35f, 0.71f, 0.14f},
     {1, 1, 1, 1, 0, 1, 1, 0.75f, 0.5f, 1, 1, 1}},
    // Electric Guitar
    {{0.4f, 0.5f, 0.6f, 0.58f, 0.45f, 0.5f, 0.3f, 0.4f, 0.5f, 0.55f, 0.35f, 0.6f, 0.55f, 0.14f, 0.71f, 0.45f,
      0.4f, 0.5f, 0.71f, 0.14f},
     {0, 1, 1, 0, 1, 1, 1, 0.5f, 0.5f, 0.33f, 1, 1}},
    // Vocal
    {{0.5f, 0.44f, 0.55f, 0.57f, 0.6f, 0.5f, 0.3f, 0.5f, 0.6f, 0.58f, 0.5f, 0.6f, 0.6f, 0.14f, 0.71f, 0.4f, 0.35f,
      0.45f, 0.71f, 0.14f},
     {0, 1, 0, 1, 1, 1, 1, 0.5f, 0.75f, 0.67f, 1, 1}},
    // Piano
    {{0.54f, 0.47f, 0.5f, 0.53f, 0.56f, 0.5f, 0.15f, 0.35f, 0.55f, 0.5f, 0.5f, 0.65f, 0.65f, 0.14f, 0.71f, 0.4f,
      0.5f, 0.45f, 0.71f, 0.14f},
     {1, 1, 1, 1, 0, 1, 1, 0.75f, 0.75f, 0.33f, 1, 1}},
    // Acoustic Guitar
    {{0.45f, 0.46f, 0.54f, 0.56f, 0.58f, 0.5f, 0.25f, 0.4f, 0.5f, 0.6f, 0.45f, 0.7f, 0.7f, 0.14f, 0.71f, 0.5f,
      0.4f, 0.45f, 0.71f, 0.14f},
     {1, 1, 1, 1, 0, 1, 1, 0.5f, 0.75f, 0.33f, 1, 1}},
    // Electric Bass
    {{0.62f, 0.45f, 0.55f, 0.47f, 0.5f, 0.5f, 0.05f, 0.3f, 0.55f, 0.35f, 0.5f, 0.5f, 0.35f, 0.14f, 0.71f, 0.4f,
      0.45f, 0.5f, 0.71f, 0.3f},
     {0, 0, 1, 1, 1, 1, 0, 0.25f, 0.5f, 0.33f, 1, 1}},
};

} // namespace

// Null outside the table, so a caller needs its own range check before using the text.
const char* parameterName(int index) {
    return index >= 0 && index < kParameterCount ? kNames[index] : nullptr;
}

const char* factoryProgramName(int program) {
    return program >= 0 && program < kProgramCount ? kProgramNames[program] : nullptr;
}

// With 20 values per channel, program 1 and index 27 (Freq1R) give 27 % 20 = 7 and so 0.32, the
// same as index 7. Index 49 (EQType) gives shared[9].
float factoryValue(int program, int index) {
    if (program < 0 || program >= kProgramCount || index < 0 || index >= kParameterCount) return 0.0f;
    const Row& row = kRows[program];
    if (index < 2 * kChannelParameters) return row.channel[index % kChannelParameters];
    return row.shared[index - 2 * kChannelParameters];
}

// k is the slot within a channel, not the flat index: Q1R at 34 must arrive as 14. The tests climb
// through the slots, each relying on the earlier ones having returned, so their order matters.
// isShelf counts only for the first and fifth bands' Q and is ignored elsewhere.
double unitValue(int k, double v, bool isShelf) {
    if (k <= kGainOut) return gainDb(v);
    if (k <= kFreqHighCut) return frequency(k, v);
    if (k == kQLowCut || k == kQHighCut) return cutQ(v);
    if ((k == kQ1 || k == kQ1 + 4) && isShelf) return shelfSlope(v);
    return bandQ(v);
}

} // namespace tessa4
