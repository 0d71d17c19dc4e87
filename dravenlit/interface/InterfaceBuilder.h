#pragma once

#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/Knob.h"

#include <string>

class ABButton;
class AbstractPluginParameter;
class GenericPluginInterface;

namespace gui {
class AnimatedControl;
class Bitmap;
class Control;
class ControlBar;
class FlexibleControl;
class Image;
class ImageSelectButton;
class Label;
class PopupButton;
class SelectButton;
class ToggleButton;
} // namespace gui

/** Where a product window creates its controls: every control goes into parent at a position given in window
    coordinates (shifted by baseOrigin), origin making up for a nested parent's offset; pending, when set,
    takes the next control as its only child instead. Value controls are attached to the window (hover, double
    click, context menu). A plain record, embedded in the window and copied for a second placement context;
    it owns nothing, every control belongs to its parent. Interface thread. */
class InterfaceBuilder {
public:
    InterfaceBuilder(GenericPluginInterface& owner, gui::Control& rootContainer);

    /** null: the root. */
    void setParent(gui::Control* container);
    void placeControl(gui::Control& control, float x, float y);
    /** Hit threshold 128 and the window's animator. */
    void placeButton(gui::Button& button, float x, float y);
    void placeValueControl(gui::AnimatedControl& control, float x, float y);

    /** "A/B" at (0, 0), 24 wide. */
    ABButton& addABButton(gui::Button::Style* style);
    gui::Button& addButton(float x, float y, float width, gui::Button::Style* style);
    gui::Knob& addKnob(float x, float y, gui::Knob::Style& style);
    /** Fixed size, no sizing to its text. */
    gui::Label& addLabel(float x, float y, float width, float height);
    /** In front of control, from x to the control (sized to its text when there is no room), as high as it. */
    gui::Label& addLabelFor(float x, gui::Control& control);
    /** The named image (none for an empty name). */
    gui::Image& addImage(float x, float y, const std::string& imageName);
    gui::Image& addImage(float x, float y, gui::Bitmap& bitmap);
    gui::SelectButton& addSelectButton(float x, float y, gui::Button::Style* style);
    /** One entry per whole value from the parameter's minimum to its maximum, its display text. */
    gui::SelectButton& addSelectButtonWithValues(float x, float y, gui::Button::Style* style,
                                                 const AbstractPluginParameter& parameter);
    gui::ToggleButton& addToggleButton(float x, float y, float width, gui::Button::Style* style);
    /** With a style of its own (the window's user interface deletes it) whose five state images are the names,
        in the style's order; the button takes the style's size. */
    gui::ToggleButton& addToggleButton(float x, float y, const std::string& normal, const std::string& highlight,
                                       const std::string& pressed, const std::string& off, const std::string& on);
    /** Its range is the parameter's, truncated to whole numbers. */
    gui::ImageSelectButton& addImageSelectButton(float x, float y, gui::Button::Style* style,
                                                 const AbstractPluginParameter& parameter);
    /** Room for popupCount popup items; the caller sets its popup behaviour. */
    gui::PopupButton& addPopupButton(float x, float y, gui::Button::Style* style, int popupCount);
    /** At the builder's position (0, 0), width points wide, the style's height. */
    gui::PopupButton& addPopupButton(float width, gui::Button::Style* style, int popupCount);
    /** At the style's own size. */
    gui::ToggleButton& addToggleButton(float x, float y, gui::Button::Style* style);
    /** Centred children, the bar's other settings at their defaults. */
    gui::ControlBar& addControlBar(float x, float y, float width, float height);
    /** In parent, as high as it; maximum 0 means none. */
    gui::FlexibleControl& addFlexibleControl(float width, float minimum, float maximum, float weight = 1.0f);
    /** A plain control in parent at (0, 0), as high as parent. */
    gui::Control& addContainer(float width);

    gui::Control* parent;
    gui::BasicPoint<float> origin{0.0f, 0.0f};
    gui::Control* pending = nullptr;
    gui::BasicPoint<float> baseOrigin{0.0f, 0.0f};
    GenericPluginInterface& window;
    gui::Control& root;
};
