#pragma once

#include <cstdint>

/** Speaker codes of the fifteen channel layouts and the speaker groups that an equaliser band can be
    restricted to. Constants and pure functions, any thread. */
namespace chl {

/** A speaker code: bits 0-7 the angle from the front in degrees, bit 8 centre line, bit 9 left, bit 10 right
    (the angle counts as negative), bit 11 centre channel, bit 12 LFE, bit 13 top. */
inline constexpr std::int32_t kCentreLineBit = 1 << 8;
inline constexpr std::int32_t kLeftBit = 1 << 9;
inline constexpr std::int32_t kRightBit = 1 << 10;
inline constexpr std::int32_t kCentreChannelBit = 1 << 11;
inline constexpr std::int32_t kLfeBit = 1 << 12;
inline constexpr std::int32_t kTopBit = 1 << 13;

/** Layouts 0 .. 14. */
using Layout = std::int32_t;
inline constexpr std::int32_t kLayoutCount = 15;
inline constexpr std::int32_t kMaxLayoutChannels = 10;
extern const std::int32_t kLayoutChannelCounts[kLayoutCount];
/** Codes in channel order; the rest of a row is 0. */
extern const std::int32_t kLayoutSpeakers[kLayoutCount][kMaxLayoutChannels];

/** Sets 0 .. 10. */
using SpeakerSet = std::int32_t;
inline constexpr std::int32_t kSpeakerSetCount = 11;
/** "All Speakers", "All (excl. LFE)", ... as the band parameter shows them. */
extern const char* const kSpeakerSetNames[kSpeakerSetCount];

/** False for a set outside 0 .. 10. */
bool isSpeakerInSet(std::int32_t code, SpeakerSet set);
/** False for a layout outside 0 .. 14. */
bool layoutHasSpeakerInSet(SpeakerSet set, Layout layout);

} // namespace chl
