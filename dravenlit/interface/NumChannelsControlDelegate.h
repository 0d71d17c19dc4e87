#pragma once

#include "dravenlit/gui/Geometry.h"
#include "dravenlit/interface/GenericPluginInterface.h"

#include <cstdint>

namespace gui {
class Control;
class PopupButton;
class ValueControl;
} // namespace gui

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
    /** Whether the control shows for that many channels. */
    bool suits(std::int32_t channels) const;

protected:
    GenericPluginInterface& window;
    const std::int32_t count;
    const Comparison comparison;
    gui::Control& control; // not owned
};

/** A value control that shows only for the channel counts that suit it, bound to its parameter while it
    shows. bindArgument is the product's; the generic binding does not use it. */
class NumChannelsParameterControlDelegate : public NumChannelsControlDelegate {
public:
    NumChannelsParameterControlDelegate(GenericPluginInterface& owner, std::int32_t channelCount,
                                        Comparison test, gui::ValueControl& shown,
                                        std::int32_t boundParameter, std::int64_t argument);

    void channelCountChanged(std::int32_t channels) override;

protected:
    gui::ValueControl& valueControl; // not owned
    const std::int32_t parameter;
    const std::int64_t bindArgument;
};

/** Also puts its control, while it shows, into one popup item of a popup button (the part of the button that
    stands for it), so that the controls sharing an item take turns by channel count. */
class NumChannelsPopupControlDelegate : public NumChannelsParameterControlDelegate {
public:
    NumChannelsPopupControlDelegate(GenericPluginInterface& owner, std::int32_t channelCount, Comparison test,
                                    gui::ValueControl& shown, std::int32_t boundParameter,
                                    std::int64_t argument, std::int32_t item, gui::BasicRect<float> placement,
                                    gui::PopupButton& button);

    void channelCountChanged(std::int32_t channels) override;

private:
    const std::int32_t itemIndex;
    const gui::BasicRect<float> itemPlacement;
    gui::PopupButton& popupButton; // not owned
};
