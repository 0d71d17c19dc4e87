/*
 * Translates the framework's channel layout numbers into VST 2 speaker arrangements and channel
 * orders, and back. The lookups share one constant table whose row number is the layout; a null
 * pointer or -1 means there is no match. Entry i of an order is the host channel that belongs to
 * the processor's channel i.
 */
#include "dravenlit/plugin/Vst2ChannelLayouts.h"

#include "platform/vst2/AEffect.h"

namespace {

using Order = std::array<std::int32_t, Vst2ChannelLayout::kMaximumChannels>;

// Layouts 13 and 14 have no VST 2 arrangement; their order is the identity so that no index leaves the host's
// channels.
constexpr std::array<Vst2ChannelLayout, Vst2ChannelLayout::kLayoutCount> kLayouts = {{
    {1, kSpeakerArrMono, Order{0}},
    {2, kSpeakerArrStereo, Order{0, 1}},
    {3, kSpeakerArr30Cine, Order{0, 1, 2}},
    {4, kSpeakerArr40Music, Order{0, 1, 2, 3}},
    {4, kSpeakerArr40Cine, Order{0, 1, 2, 3}},
    {5, kSpeakerArr50, Order{0, 1, 3, 4, 2}},
    {6, kSpeakerArr51, Order{0, 1, 4, 5, 2, 3}},
    {6, kSpeakerArr60Cine, Order{0, 1, 3, 4, 2, 5}},
    {7, kSpeakerArr61Cine, Order{0, 1, 4, 5, 2, 6, 3}},
    {7, kSpeakerArr70Cine, Order{0, 1, 5, 6, 3, 4, 2}},
    {7, kSpeakerArr70Music, Order{0, 1, 5, 6, 3, 4, 2}},
    {8, kSpeakerArr71Cine, Order{0, 1, 6, 7, 4, 5, 2, 3}},
    {8, kSpeakerArr71Music, Order{0, 1, 6, 7, 4, 5, 2, 3}},
    {9, Vst2ChannelLayout::kNoArrangement, Order{0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {10, Vst2ChannelLayout::kNoArrangement, Order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
}};

// Indexed by channel count. Where layouts share a count one is chosen: 4 channels give layout 3
// and not 4, 7 give 9, 8 give 11.
constexpr std::array<std::int32_t, 11> kLayoutForCount = {-1, 0, 1, 2, 3, 5, 6, 9, 11, 13, 14};

// Every order is a permutation of the layout's own channels.
constexpr bool ordersStayInside() {
    for (const Vst2ChannelLayout& layout : kLayouts) {
        std::int32_t seen = 0;
        for (std::int32_t i = 0; i < layout.channels; ++i) {
            const std::int32_t n = layout.order[static_cast<std::size_t>(i)];
            if (n < 0 || n >= layout.channels || (seen & (1 << n)) != 0) return false;
            // Bit n marks channel n as used, so a repeated channel is refused. The order 0, 1, 4,
            // 5, 2, 3 ends with six bits set, 63.
            seen |= 1 << n;
        }
    }
    return true;
}
static_assert(ordersStayInside());

} // namespace

const Vst2ChannelLayout* Vst2ChannelLayout::of(std::int32_t layout) {
    if (layout < 0 || layout >= kLayoutCount) return nullptr;
    return &kLayouts[static_cast<std::size_t>(layout)];
}

std::int32_t Vst2ChannelLayout::forChannelCount(std::int32_t channels) {
    if (channels < 0 || channels >= static_cast<std::int32_t>(kLayoutForCount.size())) return -1;
    return kLayoutForCount[static_cast<std::size_t>(channels)];
}

std::int32_t Vst2ChannelLayout::forArrangement(const VstSpeakerArrangement& arrangement) {
    // A single centre speaker described as a user-defined arrangement is mono too, which the
    // search by type would not find.
    if (arrangement.type == kSpeakerArrUserDefined && arrangement.numChannels == 1 &&
        arrangement.speakers[0].type == kSpeakerC)
        return 0;
    // Layouts 13 and 14 carry this value in the table; without the test the search would return 13
    // for it.
    if (arrangement.type == kNoArrangement) return -1;
    for (std::int32_t layout = 0; layout < kLayoutCount; ++layout)
        if (kLayouts[static_cast<std::size_t>(layout)].arrangementType == arrangement.type) return layout;
    return -1;
}
