#pragma once

#include "dravenlit/gui/Switch.h"

/** The band panel's vertical slider of the dynamic threshold; the window places the band's trigger level
    meter behind it. Its handle stops just below the top: the top of the Threshold parameter is the automatic
    threshold, which the meter's scale leaves out. Lights up while the pointer is anywhere over it. Owned by
    the window's control tree; interface thread. */
class ThresholdSlider : public gui::Switch {
public:
    static constexpr float kWidth = 19.0f;
    static constexpr float kHeight = 123.0f;
    /** The position of the parameter's top: the threshold display's map taken back from 0.98888886. */
    static const float kTravel;

    /** Loads its look ("ThresholdSliderNormal.png", "ThresholdSliderActive.png"); throws what
        gui::Bitmap::loadImage throws. */
    explicit ThresholdSlider(gui::UserInterface& userInterface);
    ~ThresholdSlider() override;

    void hoverMove(gui::BasicPoint<float> point, int flags) override;
};
