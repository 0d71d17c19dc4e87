/*
 * Lists the speakers of each layout as packed integer codes and answers whether a code, or a whole
 * layout, belongs to a named speaker set. isSpeakerInSet decodes a single code, and
 * layoutHasSpeakerInSet applies it along one row of the layout table.
 */
#include "dravenlit/dsp/SpeakerSets.h"

namespace chl {

namespace {

constexpr std::int32_t kAngleMask = 0xff;

// Named by the speaker they stand for, so that the table reads like the layouts' channel lists.
constexpr std::int32_t kMono = 256;
// The low byte is the absolute angle and the bits above it are flags: 542 = 512 + 30 and 1054 =
// 1024 + 30. Left and right of a pair differ only in those flags.
constexpr std::int32_t kL30 = 542, kR30 = 1054;
constexpr std::int32_t kL45 = 557, kR45 = 1069;
constexpr std::int32_t kL22 = 534, kR22 = 1046;
constexpr std::int32_t kL90 = 602, kR90 = 1114;
constexpr std::int32_t kL110 = 622, kR110 = 1134;
constexpr std::int32_t kL135 = 647, kR135 = 1159;
// 8192 on top of the code of the same ear-level speaker: 8749 = 8192 + 557.
constexpr std::int32_t kTopL45 = 8749, kTopR45 = 9261;
constexpr std::int32_t kC = 2304;
constexpr std::int32_t kCs = 2484;
constexpr std::int32_t kLfe = 4352;

} // namespace

// Each count must equal the number of codes written in the same row of kLayoutSpeakers. Shorter
// rows are padded with 0, and a 0 would pass as a member of sets 0 and 1.
const std::int32_t kLayoutChannelCounts[kLayoutCount] = {1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 10};

const std::int32_t kLayoutSpeakers[kLayoutCount][kMaxLayoutChannels] = {
    {kMono},
    {kL30, kR30},
    {kL30, kR30, kC},
    {kL45, kR45, kL135, kR135},
    {kL30, kR30, kC, kCs},
    {kL30, kR30, kL110, kR110, kC},
    {kL30, kR30, kL110, kR110, kC, kLfe},
    {kL30, kR30, kL110, kR110, kC, kCs},
    {kL30, kR30, kL110, kR110, kC, kCs, kLfe},
    {kL45, kR45, kL22, kR22, kL135, kR135, kC},
    {kL30, kR30, kL90, kR90, kL135, kR135, kC},
    {kL45, kR45, kL22, kR22, kL135, kR135, kC, kLfe},
    {kL30, kR30, kL90, kR90, kL135, kR135, kC, kLfe},
    {kL30, kR30, kL90, kR90, kL135, kR135, kTopL45, kTopR45, kC},
    {kL30, kR30, kL90, kR90, kL135, kR135, kTopL45, kTopR45, kC, kLfe},
};

// Indexed by set number, so the order must follow the cases of isSpeakerInSet.
const char* const kSpeakerSetNames[kSpeakerSetCount] = {
    "All Speakers",
    "All (excl. LFE)",
    "LFE",
    "Center",
    "L/R (Front)",
    "Lc/Rc (Front Center)",
    "Lss/Rss (Surround Side)",
    "Ls/Rs (Surround)",
    "Lsr/Rsr (Surround Rear)",
    "Cs or S (Center Surround)",
    "Lts/Rts (Top Surround)",
};

bool isSpeakerInSet(std::int32_t code, SpeakerSet set) {
    // The right-side bit only gives the angle its sign; the sets compare absolute angles.
    const std::int32_t angle = code & kAngleMask;
    const bool isCentreChannel = (code & kCentreChannelBit) != 0;
    switch (set) {
    case 0:
        return true;
    case 1:
        return (code & kLfeBit) == 0;
    case 2:
        return (code & kLfeBit) != 0;
    case 3:
        return isCentreChannel && angle == 0;
    case 4:
        return angle == 30 || angle == 45;
    case 5:
        return angle == 22;
    case 6:
        return angle == 90;
    case 7:
        return angle == 110;
    case 8:
        return angle == 135;
    case 9:
        return isCentreChannel && angle == 180;
    case 10:
        return (code & kTopBit) != 0 && angle == 45;
    default:
        return false;
    }
}

bool layoutHasSpeakerInSet(SpeakerSet set, Layout layout) {
    // The range check has to come before the loop, since the layout indexes both tables.
    if (layout < 0 || layout >= kLayoutCount) return false;
    for (std::int32_t i = 0; i < kLayoutChannelCounts[layout]; ++i)
        if (isSpeakerInSet(kLayoutSpeakers[layout][i], set)) return true;
    return false;
}

} // namespace chl
