#pragma once

#include "products/kel-m/interface/SurroundSpeakerPanel.h"

namespace gui {
class Control;
}

/** The window's controls that only some channel layouts show: mono the mono label; stereo the placement and
    split buttons, the pan knob (with the stereo level knob inside it) and the pan mode button; three channels
    and up the Surround button and the placement note; every layout but stereo the large level knob. Null
    entries are skipped. */
struct ChannelLayoutControls {
    gui::Control* monoLabel = nullptr;
    gui::Control* placementButton = nullptr;
    gui::Control* splitButton = nullptr;
    gui::Control* panKnob = nullptr;
    gui::Control* stereoLevelKnob = nullptr;
    gui::Control* panModeButton = nullptr;
    gui::Control* levelKnob = nullptr;
    gui::Control* surroundButton = nullptr;
    gui::Control* placementNote = nullptr;
};

/** Gives the window one delegate per control, which shows it only for the channel counts that suit it. */
void addChannelLayoutControls(SurroundSpeakerPanel::Window& window, const ChannelLayoutControls& controls);
