#pragma once

#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/interface/EQBandPopup.h"
#include "products/kel-m/interface/KelMInterface.h"

/** The equaliser's band value pop-up: the curve editor's pop-up with a row of the band's own controls, an
   enable switch, a shape selector, a slope drop-down, a delete button, a band menu button and the solo
   button. What these controls change goes to the band shown and, while that band is selected, to every other
   selected band, as one gesture per parameter and one undo step. Made by the window while it is built and
   owned by the curve editor from then on; its controls are its children. Interface thread. */
class KelMInterface::KelMParameterValueDisplay : public EQController::EQParameterValueDisplay,
                                                 public gui::ValueControlListener {
public:
    static constexpr float kSoloButtonMargin = 33.0f;

    explicit KelMParameterValueDisplay(KelMInterface& owner);
    ~KelMParameterValueDisplay() override;

    /** The base's texts, then the controls take the band's values; a shape without gain gets one more line,
        which holds the slope drop-down. */
    void showBandValues(int band) override;
    /** Beside the Ctrl hint: room for the first line and for line 2 with the hint; otherwise the label's own
        width. */
    float contentWidth() const override;
    /** At least as tall as the enable switch over the shape selector at the left edge. */
    float contentHeight() const override;

    // gui::ValueControlListener: the pop-up's three value controls link nothing.
    int maxLinkedChange(gui::ValueControl&, int) override { return 0; }
    void valueGesture(gui::ValueControl& control, int phase, int) override;

    /** kind 0 begin, 1 value, 2 end, for the band shown and, while it is selected, every other selected band;
        the end stores one undo step. */
    void valueControlGesture(gui::ValueControl& control, int kind);
    /** The window's edit of the band's Enabled, Shape or Slope parameter, whichever the control stands for.
     */
    void forwardBandEdit(int band, const gui::ValueControl& control, int kind, float value);
    /** A selected band (or none shown) deletes the selection; an unselected band deletes only itself. */
    void deleteButtonClicked(void* sender = nullptr);
    void bandMenuButtonClicked(void* sender = nullptr);

    gui::ToggleButton* enableButton = nullptr;
    KelMInterface& window;
    gui::ImageSelectButton* shapeButton = nullptr;
    gui::SelectButton* slopeButton = nullptr;
};
