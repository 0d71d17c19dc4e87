/*
 * Shows or hides a window's controls by the channel count of its current layout. One delegate per
 * control keeps a plain reference to it, so the controls must outlive the delegates, which belong
 * to the window once handed over. A control that was not given (null) gets no delegate.
 */
#include "products/kel-m/interface/ChannelLayoutControls.h"

#include "dravenlit/gui/Control.h"

#include <memory>

namespace {

/** Shows its control while the layout's channel count lies in lowest .. highest, or outside it (inverted). */
class ChannelCountVisibility : public GenericPluginInterface::ChannelLayoutDelegate {
public:
    ChannelCountVisibility(gui::Control& shown, std::int32_t lowest, std::int32_t highest, bool outside)
        : control(shown), low(lowest), high(highest), inverted(outside) {}
    void channelLayoutChanged(std::int32_t layout) override {
        // A layout outside the table counts as stereo, as everywhere else in the window.
        const std::int32_t channels =
            layout >= 0 && layout < chl::kLayoutCount ? chl::kLayoutChannelCounts[layout] : 2;
        // Inverting flips the range test: 2 to 2 inverted hides the control at 2 channels and
        // shows it at 1 and at 6.
        const bool shows = (channels >= low && channels <= high) != inverted;
        if (control.visible.get() != shows) control.visible.set(shows);
    }

private:
    gui::Control& control;
    const std::int32_t low;
    const std::int32_t high;
    const bool inverted;
};

} // namespace

void addChannelLayoutControls(SurroundSpeakerPanel::Window& window, const ChannelLayoutControls& controls) {
    constexpr std::int32_t kMost = chl::kMaxLayoutChannels;
    const auto add = [&](gui::Control* control, std::int32_t lowest, std::int32_t highest, bool outside) {
        if (control == nullptr) return;
        auto delegate = std::make_unique<ChannelCountVisibility>(*control, lowest, highest, outside);
        // Run once by hand so that the control fits the present layout at once; it has to come
        // before the move, which leaves the local pointer null.
        delegate->channelLayoutChanged(window.channelLayout());
        window.addChannelLayoutDelegate(std::move(delegate));
    };
    add(controls.monoLabel, 1, 1, false);
    for (gui::Control* stereoOnly : {controls.placementButton, controls.splitButton, controls.panKnob,
                                     controls.stereoLevelKnob, controls.panModeButton})
        add(stereoOnly, 2, 2, false);
    add(controls.levelKnob, 2, 2, true);
    add(controls.surroundButton, 3, kMost, false);
    add(controls.placementNote, 3, kMost, false);
}
