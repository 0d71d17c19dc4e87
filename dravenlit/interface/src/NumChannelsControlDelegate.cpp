/*
 * Keeps one control's visibility in step with a channel count, by comparing that count with a
 * stored one. The derived delegates extend the same channelCountChanged call: first the base sets
 * visibility, then a parameter is bound to the control, then a popup button is pointed at it.
 * Binding and popup forwarding happen only for a count that suits; a count that does not suit
 * hides the control and leaves both as they were.
 */
#include "dravenlit/interface/NumChannelsControlDelegate.h"

#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/ValueControl.h"

#include <array>

namespace {

// Indexed by layout number. Several layouts share a count, so a count cannot be turned back into a
// layout: 8, 9 and 10 each give 7.
constexpr std::array<std::int32_t, 15> kLayoutChannels{1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 10};
constexpr std::int32_t kStereo = 2;

} // namespace

// A layout below 0 or above 14 counts as stereo. The range test runs on the signed value, before
// the cast would turn a negative into a huge index.
std::int32_t NumChannelsControlDelegate::channelCountOf(std::int32_t layout) {
    if (layout < 0 || layout >= static_cast<std::int32_t>(kLayoutChannels.size())) return kStereo;
    return kLayoutChannels[static_cast<std::size_t>(layout)];
}

bool NumChannelsControlDelegate::suits(std::int32_t channels) const {
    switch (comparison) {
    case equal:
        return channels == count;
    case notEqual:
        return channels != count;
    case atLeast:
        return channels >= count;
    case atMost:
        return channels <= count;
    }
    // Reached only when comparison holds none of the four values above; the control is then
    // hidden.
    return false;
}

void NumChannelsControlDelegate::channelCountChanged(std::int32_t channels) {
    const bool shows = suits(channels);
    if (control.visible.get() != shows) control.visible.set(shows);
}

NumChannelsParameterControlDelegate::NumChannelsParameterControlDelegate(
    GenericPluginInterface& owner, std::int32_t channelCount, Comparison test, gui::ValueControl& shown,
    std::int32_t boundParameter, std::int64_t argument)
    : NumChannelsControlDelegate(owner, channelCount, test, shown), valueControl(shown),
      parameter(boundParameter), bindArgument(argument) {}

void NumChannelsParameterControlDelegate::channelCountChanged(std::int32_t channels) {
    NumChannelsControlDelegate::channelCountChanged(channels);
    // Binding the control the parameter already has would dissolve the parameter's links.
    if (suits(channels) && valueControl.parameterIndex.get() != parameter)
        window.bindControl(parameter, &valueControl);
}

NumChannelsPopupControlDelegate::NumChannelsPopupControlDelegate(
    GenericPluginInterface& owner, std::int32_t channelCount, Comparison test, gui::ValueControl& shown,
    std::int32_t boundParameter, std::int64_t argument, std::int32_t item, gui::BasicRect<float> placement,
    gui::PopupButton& button)
    : NumChannelsParameterControlDelegate(owner, channelCount, test, shown, boundParameter, argument),
      itemIndex(item), itemPlacement(placement), popupButton(button) {}

void NumChannelsPopupControlDelegate::channelCountChanged(std::int32_t channels) {
    NumChannelsParameterControlDelegate::channelCountChanged(channels);
    // Sent on every suiting count, without the check for an unchanged value that the two base
    // classes make.
    if (suits(channels)) popupButton.setForwardTarget(itemIndex, &valueControl, itemPlacement);
}
