#include "dravenlit/interface/NumChannelsControlDelegate.h"

#include "dravenlit/gui/Control.h"

#include <array>

namespace {

constexpr std::array<std::int32_t, 15> kLayoutChannels{1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 10};
constexpr std::int32_t kStereo = 2;

} // namespace

std::int32_t NumChannelsControlDelegate::channelCountOf(std::int32_t layout) {
    if (layout < 0 || layout >= static_cast<std::int32_t>(kLayoutChannels.size())) return kStereo;
    return kLayoutChannels[static_cast<std::size_t>(layout)];
}

void NumChannelsControlDelegate::channelCountChanged(std::int32_t channels) {
    bool shows = false;
    switch (comparison) {
    case equal:
        shows = channels == count;
        break;
    case notEqual:
        shows = channels != count;
        break;
    case atLeast:
        shows = channels >= count;
        break;
    case atMost:
        shows = channels <= count;
        break;
    }
    if (control.visible.get() != shows) control.visible.set(shows);
}
