#pragma once

#include <array>
#include <cstdint>

struct VstSpeakerArrangement;

/** How one of the framework's fifteen channel layouts meets VST 2: its channel count, its speaker
    arrangement type (-1: none, the layout is never chosen through VST 2) and the host channel that each
    internal channel takes. Fixed data; any thread. */
struct Vst2ChannelLayout {
    static constexpr std::int32_t kLayoutCount = 15;
    static constexpr std::int32_t kMaximumChannels = 10;
    static constexpr std::int32_t kNoArrangement = -1;

    std::int32_t channels;
    std::int32_t arrangementType;
    /** Internal channel i takes host channel order[i]; meaningful for the first `channels` entries. */
    std::array<std::int32_t, kMaximumChannels> order;

    /** The entry of a layout 0 to 14; null for any other number. */
    static const Vst2ChannelLayout* of(std::int32_t layout);
    /** 1 → 0, 2 → 1, 3 → 2, 4 → 3, 5 → 5, 6 → 6, 7 → 9, 8 → 11, 9 → 13, 10 → 14; -1 for any other count. */
    static std::int32_t forChannelCount(std::int32_t channels);
    /** The first layout whose arrangement type is the record's; a user-defined record of one centre speaker
        counts as mono. -1 when no layout matches. */
    static std::int32_t forArrangement(const VstSpeakerArrangement& arrangement);
};
