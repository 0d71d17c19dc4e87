/*
 * Checks which speaker sets a channel code belongs to, and which sets a whole layout contains,
 * against tables written out by hand. Both tables hold one bit mask per row, and the tests compare
 * a single bit of it with each answer, so a surplus membership fails just like a missing one.
 * Further tests cover indices out of range and the structure of the layout table itself: sides,
 * mirrored pairs and zero padding.
 */
#include "dravenlit/dsp/SpeakerSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace {

/** A bit per set 0 .. 10. */
std::uint32_t setsOf(std::initializer_list<int> sets) {
    // Sets 0, 1 and 4 give 1 + 2 + 16 = 19. Naming a set twice changes nothing, as the bits are
    // combined with or.
    std::uint32_t bits = 0;
    for (int s : sets)
        bits |= 1u << s;
    return bits;
}

// One speaker code, the mask of the sets expected to hold it, and the text traced when the row
// fails.
struct CodeCase {
    std::int32_t code;
    std::uint32_t sets;
    const char* catches;
};

// A code is an angle in the low bits plus flag bits: 542 is 512 (left) + 30, 1054 is 1024 (right)
// + 30, and 8749 is 8192 (top) + 512 + 45. Rows often differ in one flag or only in the angle, so
// that each part is tested by itself.
const CodeCase kCodes[] = {
    {256, setsOf({0, 1}), "mono sits on the centre line at 0 degrees but is not the centre channel"},
    {542, setsOf({0, 1, 4}), "L30 is a front speaker"},
    {1054, setsOf({0, 1, 4}), "R30: the right bit only signs the angle"},
    {557, setsOf({0, 1, 4}), "L45 is a front speaker, not a top one without bit 13"},
    {1069, setsOf({0, 1, 4}), "R45 likewise"},
    {534, setsOf({0, 1, 5}), "L22 is a front-centre speaker"},
    {1046, setsOf({0, 1, 5}), "R22 likewise"},
    {602, setsOf({0, 1, 6}), "L90 is a side surround"},
    {1114, setsOf({0, 1, 6}), "R90 likewise"},
    {622, setsOf({0, 1, 7}), "L110 is a surround"},
    {1134, setsOf({0, 1, 7}), "R110 likewise"},
    {647, setsOf({0, 1, 8}), "L135 is a rear surround"},
    {1159, setsOf({0, 1, 8}), "R135 likewise"},
    {8749, setsOf({0, 1, 4, 10}), "the top left at 45 degrees is both a front and a top speaker"},
    {9261, setsOf({0, 1, 4, 10}), "the top right at 45 degrees likewise"},
    {2304, setsOf({0, 1, 3}), "C is the centre channel at 0 degrees"},
    {2484, setsOf({0, 1, 9}), "the rear centre is the centre channel at 180, not the front centre"},
    {4352, setsOf({0, 2}), "LFE is on the centre line at 0 but not the centre channel, and not in set 1"},
    {256 + 180, setsOf({0, 1}), "180 degrees without the centre-channel bit is no centre surround"},
    {8192 + 512 + 30, setsOf({0, 1, 4}), "a top speaker at 30 degrees is no top surround"},
    {512 + 60, setsOf({0, 1}), "an angle that no set lists belongs to no angle set"},
};

TEST(SpeakerSets, placesEachSpeakerCodeInTheSetsItsBitsAndAngleName) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.catches);
        // Goes through all the sets, not only those listed in the row, so that an unexpected
        // membership is found too.
        for (int set = 0; set < chl::kSpeakerSetCount; ++set)
            EXPECT_EQ(chl::isSpeakerInSet(c.code, set), ((c.sets >> set) & 1u) != 0) << "set " << set;
    }
}

TEST(SpeakerSets, refusesSetsOutsideTheRange) {
    // The codes are all valid, so only the set can be the reason for a refusal; 11 is the first
    // index past the last set, 10.
    for (std::int32_t code : {256, 542, 2304, 4352, 8749})
        for (int set : {-1, 11, 1000}) {
            EXPECT_FALSE(chl::isSpeakerInSet(code, set)) << "code " << code << " set " << set;
            // Layout 14 is the last valid one, which again leaves the set as the only bad
            // argument.
            EXPECT_FALSE(chl::layoutHasSpeakerInSet(set, 14)) << "set " << set;
        }
}

// Per layout, the sets that at least one of its channels belongs to, read off the layouts' speaker lists.
const std::uint32_t kLayoutSets[chl::kLayoutCount] = {
    setsOf({0, 1}),                    // 0 mono
    setsOf({0, 1, 4}),                 // 1 L R
    setsOf({0, 1, 3, 4}),              // 2 L R C
    setsOf({0, 1, 4, 8}),              // 3 quad: fronts at 45, rears at 135
    setsOf({0, 1, 3, 4, 9}),           // 4 L R C S
    setsOf({0, 1, 3, 4, 7}),           // 5 L R Ls Rs C
    setsOf({0, 1, 2, 3, 4, 7}),        // 6 5.1
    setsOf({0, 1, 3, 4, 7, 9}),        // 7 6.0
    setsOf({0, 1, 2, 3, 4, 7, 9}),     // 8 6.1
    setsOf({0, 1, 3, 4, 5, 8}),        // 9 7.0 with front centres
    setsOf({0, 1, 3, 4, 6, 8}),        // 10 7.0 with side surrounds
    setsOf({0, 1, 2, 3, 4, 5, 8}),     // 11 7.1 with front centres
    setsOf({0, 1, 2, 3, 4, 6, 8}),     // 12 7.1 with side surrounds
    setsOf({0, 1, 3, 4, 6, 8, 10}),    // 13 7.0 with tops
    setsOf({0, 1, 2, 3, 4, 6, 8, 10}), // 14 7.1 with tops
};

TEST(SpeakerSets, findsTheSetsPresentInEveryLayout) {
    for (int layout = 0; layout < chl::kLayoutCount; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        // For layout 1 the mask is 19, so sets 0, 1 and 4 must be present and the others absent.
        for (int set = 0; set < chl::kSpeakerSetCount; ++set)
            EXPECT_EQ(chl::layoutHasSpeakerInSet(set, layout), ((kLayoutSets[layout] >> set) & 1u) != 0)
                << "set " << set;
    }
}

TEST(SpeakerSets, hasLfeOnlyInTheLayoutsWithAnLfeChannel) {
    for (int layout = 0; layout < chl::kLayoutCount; ++layout) {
        // Spelled out apart from kLayoutSets, so a slip in that table's LFE entries does not hide
        // here.
        const bool hasLfe = layout == 6 || layout == 8 || layout == 11 || layout == 12 || layout == 14;
        EXPECT_EQ(chl::layoutHasSpeakerInSet(2, layout), hasLfe) << "layout " << layout;
    }
}

TEST(SpeakerSets, refusesLayoutsOutsideTheRange) {
    // 15 is the first index past the last layout; the sets stay in range, so the layout alone must
    // cause the refusal.
    for (int layout : {-1, 15, 1000})
        for (int set = 0; set < chl::kSpeakerSetCount; ++set)
            EXPECT_FALSE(chl::layoutHasSpeakerInSet(set, layout)) << "layout " << layout << " set " << set;
}

// Catches a slip in the code table that the set tests cannot see: a pair member on the wrong side or with
// another angle, or a stray code past a layout's channels.
TEST(SpeakerSets, pairsEveryLeftSpeakerWithARightOneAndEndsEachRowWithZeros) {
    for (int layout = 0; layout < chl::kLayoutCount; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        const std::int32_t* row = chl::kLayoutSpeakers[layout];
        const std::int32_t channels = chl::kLayoutChannelCounts[layout];
        // Asserted rather than expected, because the loops below index the row with this count and
        // must not run past its end.
        ASSERT_GE(channels, 1);
        ASSERT_LE(channels, chl::kMaxLayoutChannels);
        int lefts = 0;
        int rights = 0;
        for (int i = 0; i < channels; ++i) {
            const std::int32_t code = row[i];
            // Each comparison adds 0 or 1, so the sum is 0 for a code without a side and 2 or more
            // for a contradictory one.
            const int sides = ((code & chl::kCentreLineBit) != 0) + ((code & chl::kLeftBit) != 0) +
                              ((code & chl::kRightBit) != 0);
            EXPECT_EQ(sides, 1) << "channel " << i << " is on exactly one of centre line, left or right";
            if ((code & chl::kLeftBit) == 0) continue;
            ++lefts;
            // Swaps the left bit for the right one and keeps angle and other flags: 542 becomes
            // 542 - 512 + 1024 = 1054.
            const std::int32_t mirrored = (code & ~chl::kLeftBit) | chl::kRightBit;
            bool hasPartner = false;
            for (int j = 0; j < channels; ++j)
                hasPartner = hasPartner || row[j] == mirrored;
            EXPECT_TRUE(hasPartner) << "channel " << i;
        }
        // The partner search starts from left speakers only. Equal counts also catch a right
        // speaker that has no left one, or one listed twice.
        for (int i = 0; i < channels; ++i)
            rights += (row[i] & chl::kRightBit) != 0;
        EXPECT_EQ(lefts, rights);
        // Covers the unused slots after the last channel; a row that uses the maximum has none,
        // and the loop does not run.
        for (int i = channels; i < chl::kMaxLayoutChannels; ++i)
            EXPECT_EQ(row[i], 0) << "channel slot " << i;
    }
}

} // namespace
