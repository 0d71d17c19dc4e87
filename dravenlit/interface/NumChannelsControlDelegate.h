#pragma once

#include "dravenlit/interface/GenericPluginInterface.h"

#include <cstdint>

namespace gui {
class Control;
}

/** Shows a control only for the channel counts that suit it: the layout's count compared with count (0 equal,
    1 not equal, 2 at least, 3 at most). Owned by the window's list of delegates; interface thread. */
class NumChannelsControlDelegate : public GenericPluginInterface::ChannelLayoutDelegate {
public:
    enum Comparison : std::int32_t { equal = 0, notEqual = 1, atLeast = 2, atMost = 3 };

    /** Channels of the layouts 0 to 14; a layout outside the table counts as stereo. */
    static std::int32_t channelCountOf(std::int32_t layout);

    NumChannelsControlDelegate(GenericPluginInterface& owner, std::int32_t channelCount, Comparison test,
                               gui::Control& shown)
        : window(owner), count(channelCount), comparison(test), control(shown) {}

    void channelLayoutChanged(std::int32_t layout) override { channelCountChanged(channelCountOf(layout)); }
    virtual void channelCountChanged(std::int32_t channels);

protected:
    GenericPluginInterface& window;
    const std::int32_t count;
    const Comparison comparison;
    gui::Control& control; // not owned
};
