#pragma once

#include "products/kel-n/interface/ReverbDisplay.h"

#include <string>

class GenericPluginInterface;

namespace gui {
class Bitmap;
class Button;
class Image;
class ImageSelectButton;
class SelectButton;
class ToggleButton;
} // namespace gui

/** The band pop-up the reverb's window puts on its display in place of the display's own: the band's values
    as the base pop-up shows them, an enable button and a shape selector stacked in a column at the left, a
    slope selector in the third line for the post cut filters, a Delete button at the top right and a border
    that tells decay bands (left) from post bands (right). Its controls are bound through the window, so that
    one click acts on every selected band of the same kind. Owned by the display; interface thread. */
class KelNParameterValueDisplay : public ReverbDisplay::ReverbParameterValueDisplay {
public:
    /** What the window lends the pop-up; none owned, each may be null (its control then keeps its own look).
     */
    struct Looks {
        gui::Button::Style* darkButton = nullptr;
        gui::Button::Style* deleteButton = nullptr;
        gui::Bitmap* eqIconsOff = nullptr;
        gui::Bitmap* eqIconsOn = nullptr;
        gui::Bitmap* decayIconsOff = nullptr;
        gui::Bitmap* decayIconsOn = nullptr;
    };

    static constexpr float kButtonColumn = 28.0f;
    static constexpr float kRightInset = 16.0f;
    static constexpr float kPadding = 6.0f;
    static constexpr float kMinimumValueWidth = 48.0f;
    static constexpr float kButtonWidth = 22.0f;
    static constexpr float kSlopeWidth = 70.0f;
    static constexpr float kSlopeHeight = 16.0f;
    static constexpr int kEqShapeFrames = 5;
    static constexpr int kDecayShapeFrames = 4;
    static constexpr const char* kDeleteHint = "The Delete button removes all selected Decay Rate EQ and "
                                               "Post EQ bands. Use the Undo button in the top "
                                               "bar to undo an accidental deletion.";

    KelNParameterValueDisplay(GenericPluginInterface& window, ReverbDisplay& display, const Looks& looks);
    ~KelNParameterValueDisplay() override;

    /** The base's lines, then the controls bound to the band (and linked to the other selected bands). */
    void setBand(int band) override;
    /** The base's texts, then the slope selector's visibility, the line count and the layout. */
    void showBandValues(int band) override;
    /** The base's layout, then the button column and the borders for the new size. */
    void resized() override;
    /** The Delete rule: a focused band outside the selection alone, else every selected band. */
    void deleteBands();

    gui::ToggleButton* enableButton; // children of the pop-up
    gui::ImageSelectButton* shapeSelector;
    gui::SelectButton* slopeSelector;
    gui::Button* deleteButton;
    gui::Image* decayBorder;
    gui::Image* postBorder;

private:
    void layoutControls();
    void setEnabledImage(const std::string& name);

    GenericPluginInterface& window;
    Looks looks;
    std::string enabledImage;
};
