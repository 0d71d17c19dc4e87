/*
 * Creates the controls of a plugin window and attaches each to the control tree, returning
 * references that carry no ownership. Callers give positions relative to the root container;
 * setParent works out an origin from the chosen parent, and placeControl adds it to get a local
 * position. When a pending container is waiting, the next control that passes through placeControl
 * goes into it and its position is ignored. addLabelFor, addFlexibleControl and addContainer
 * attach their control directly and so leave a pending container waiting.
 */
#include "dravenlit/interface/InterfaceBuilder.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/GenericPluginInterface.h"

namespace {

constexpr int kButtonHitThreshold = 128;
constexpr float kABButtonWidth = 24.0f;
/** A control put into a pending container follows its left, top and right edges. */
constexpr int kFollowLeftTopRight = 7;

} // namespace

InterfaceBuilder::InterfaceBuilder(GenericPluginInterface& owner, gui::Control& rootContainer)
    : parent(&rootContainer), window(owner), root(rootContainer) {}

// Makes container the parent of the controls that follow, with null meaning the root. The loop
// subtracts the frame corner of each container on the way up to the root. With a panel at left 40,
// a group at left 10 inside it and a baseOrigin.x of 0, origin.x is -50, so a control asked for at
// x 120 lands at 70 within the group.
void InterfaceBuilder::setParent(gui::Control* container) {
    parent = container != nullptr ? container : &root;
    // Starting again from baseOrigin keeps the offsets of the previous parent from adding up. The
    // result is a snapshot: if a container on this path moves, setParent has to be called again
    // before more controls are placed.
    origin = baseOrigin;
    for (const gui::Control* c = parent; c != nullptr && c != &root; c = c->parent.get()) {
        origin.x -= c->appliedFrame().left;
        origin.y -= c->appliedFrame().top;
    }
}

void InterfaceBuilder::placeControl(gui::Control& control, float x, float y) {
    if (pending != nullptr) {
        gui::Control& holder = *pending;
        // Cleared before anything else, so the container takes exactly one control and the next
        // one goes to the current parent again.
        pending = nullptr;
        control.parent.set(&holder);
        // The control starts at the container's top left corner and takes its width, but keeps its
        // own height.
        control.setFrame(0.0f, 0.0f, holder.bounds().width(), control.bounds().height());
        control.autoresize.set(kFollowLeftTopRight);
        // The container adopts the height of the control. The control does not follow the bottom
        // edge, so this resize does not stretch it.
        holder.setSize(holder.bounds().width(), control.bounds().height());
        return;
    }
    control.parent.set(parent);
    control.setPosition({x + origin.x, y + origin.y});
}

void InterfaceBuilder::placeButton(gui::Button& button, float x, float y) {
    placeControl(button, x, y);
    button.animator.set(window.animator.get());
    button.hitThreshold.set(kButtonHitThreshold);
}

void InterfaceBuilder::placeValueControl(gui::AnimatedControl& control, float x, float y) {
    placeControl(control, x, y);
    control.animator.set(window.animator.get());
}

// Takes no position: the button lands at the parent's origin or in the pending container. The
// fixed width is set after placement, because a pending container would otherwise impose its own.
ABButton& InterfaceBuilder::addABButton(gui::Button::Style* style) {
    auto* button = new ABButton(window.userInterface(), style);
    placeButton(*button, 0.0f, 0.0f);
    button->setSize(kABButtonWidth, button->bounds().height());
    return *button;
}

gui::Button& InterfaceBuilder::addButton(float x, float y, float width, gui::Button::Style* style) {
    auto* button = new gui::Button(window.userInterface(), style);
    placeButton(*button, x, y);
    // Only the width is chosen by the caller; the height stays as it was after placement.
    button->setSize(width, button->bounds().height());
    return *button;
}

gui::Knob& InterfaceBuilder::addKnob(float x, float y, gui::Knob::Style& style) {
    auto* knob = new gui::Knob(window.userInterface(), style);
    placeControl(*knob, x, y);
    knob->animator.set(window.animator.get());
    // Of the add methods, only this one also attaches its control to the window as a value
    // control.
    window.attachValueControl(*knob);
    return *knob;
}

gui::Label& InterfaceBuilder::addLabel(float x, float y, float width, float height) {
    auto* label = new gui::Label(window.userInterface());
    placeControl(*label, x, y);
    label->animator.set(window.animator.get());
    // Automatic sizing is switched off before the size is set, so that the label keeps the
    // requested size instead of fitting its text.
    label->autoSize.set(false);
    label->setSize(width, height);
    return *label;
}

// Puts a label to the left of control, in the same holder and level with its top. It reaches from
// x to the left edge of the control: with x 10, a zero origin and a control at left 90, it is 80
// wide. x is shifted by the origin of the current parent, so control should sit in that parent for
// the edges to meet.
gui::Label& InterfaceBuilder::addLabelFor(float x, gui::Control& control) {
    auto* label = new gui::Label(window.userInterface());
    gui::Control* holder = control.parent.get() != nullptr ? control.parent.get() : parent;
    label->parent.set(holder);
    const float left = x + origin.x;
    label->setPosition({left, control.appliedFrame().top});
    const float room = control.appliedFrame().left - left;
    // With less than one point of room the label keeps its own width and only takes over the
    // control's height.
    if (room >= 1.0f) {
        label->autoSize.set(false);
        label->setSize(room, control.bounds().height());
    } else {
        label->setSize(label->bounds().width(), control.bounds().height());
    }
    label->verticalLayout.set(gui::Layout::centre);
    // The control is drawn above its label.
    gui::Control::moveAbove(control, *label);
    return *label;
}

gui::Image& InterfaceBuilder::addImage(float x, float y, const std::string& imageName) {
    auto* image = new gui::Image(window.userInterface(), nullptr);
    // An empty name leaves the image without a picture. Loading comes before placement because
    // placeControl reads the control's height when it fills a pending container.
    if (!imageName.empty()) image->picture().loadImage(imageName);
    placeControl(*image, x, y);
    return *image;
}

gui::Image& InterfaceBuilder::addImage(float x, float y, gui::Bitmap& bitmap) {
    auto* image = new gui::Image(window.userInterface(), &bitmap);
    placeControl(*image, x, y);
    return *image;
}

gui::SelectButton& InterfaceBuilder::addSelectButton(float x, float y, gui::Button::Style* style) {
    auto* button = new gui::SelectButton(window.userInterface(), style);
    placeButton(*button, x, y);
    return *button;
}

// Adds one item for each whole value of the parameter, both ends included, so a range of 0 to 3
// gives four items. They are added in rising order, which makes the item index the value minus the
// minimum. Fractions in the limits are cut off, and a maximum below the minimum adds nothing.
gui::SelectButton& InterfaceBuilder::addSelectButtonWithValues(float x, float y, gui::Button::Style* style,
                                                               const AbstractPluginParameter& parameter) {
    gui::SelectButton& button = addSelectButton(x, y, style);
    const int lowest = static_cast<int>(parameter.minimum());
    const int highest = static_cast<int>(parameter.maximum());
    for (int v = lowest; v <= highest; ++v) button.addItem(parameter.displayText(static_cast<float>(v)));
    return button;
}

gui::ToggleButton& InterfaceBuilder::addToggleButton(float x, float y, float width, gui::Button::Style* style) {
    auto* button = new gui::ToggleButton(window.userInterface(), style);
    placeButton(*button, x, y);
    button->setSize(width, button->bounds().height());
    return *button;
}

// Each call creates a new style. Several buttons with the same pictures can share one style
// through the overloads that take it.
gui::ToggleButton& InterfaceBuilder::addToggleButton(float x, float y, const std::string& normal,
                                                     const std::string& highlight, const std::string& pressed,
                                                     const std::string& off, const std::string& on) {
    // Like every component the style belongs to the user interface, which deletes it with the window.
    auto* style = new gui::Button::Style(window.userInterface());
    style->setImages(normal, highlight, pressed, off, on);
    auto* button = new gui::ToggleButton(window.userInterface(), style);
    placeButton(*button, x, y);
    return *button;
}

gui::ImageSelectButton& InterfaceBuilder::addImageSelectButton(float x, float y, gui::Button::Style* style,
                                                               const AbstractPluginParameter& parameter) {
    auto* button = new gui::ImageSelectButton(window.userInterface(), style);
    placeButton(*button, x, y);
    // Only the range is handed over, cut to whole numbers; unlike addSelectButtonWithValues, no
    // item texts are added.
    button->maximum.set(static_cast<int>(parameter.maximum()));
    button->minimum.set(static_cast<int>(parameter.minimum()));
    return *button;
}

gui::PopupButton& InterfaceBuilder::addPopupButton(float x, float y, gui::Button::Style* style, int popupCount) {
    auto* button = new gui::PopupButton(window.userInterface(), style, popupCount);
    placeButton(*button, x, y);
    return *button;
}

gui::PopupButton& InterfaceBuilder::addPopupButton(float width, gui::Button::Style* style, int popupCount) {
    auto* button = new gui::PopupButton(window.userInterface(), style, popupCount);
    placeButton(*button, 0.0f, 0.0f);
    button->setSize(width, button->bounds().height());
    return *button;
}

gui::ToggleButton& InterfaceBuilder::addToggleButton(float x, float y, gui::Button::Style* style) {
    auto* button = new gui::ToggleButton(window.userInterface(), style);
    placeButton(*button, x, y);
    return *button;
}

gui::ControlBar& InterfaceBuilder::addControlBar(float x, float y, float width, float height) {
    auto* bar = new gui::ControlBar(window.userInterface());
    bar->alignment.set(gui::Alignment::centre);
    placeControl(*bar, x, y);
    bar->setSize(width, height);
    return *bar;
}

// Attaches to the current parent at its left edge. The height is read from the parent once, so the
// parent should have its height before this call.
gui::FlexibleControl& InterfaceBuilder::addFlexibleControl(float width, float minimum, float maximum,
                                                           float weight) {
    auto* flexible = new gui::FlexibleControl(window.userInterface());
    flexible->parent.set(parent);
    flexible->setFrame(0.0f, 0.0f, width, parent->bounds().height());
    flexible->minimumWidth.set(minimum);
    flexible->maximumWidth.set(maximum);
    flexible->weight.set(weight);
    return *flexible;
}

// The new container becomes neither the parent nor the pending container here, so the caller has
// to select it before controls go into it.
gui::Control& InterfaceBuilder::addContainer(float width) {
    auto* container = new gui::Control(window.userInterface());
    container->parent.set(parent);
    container->setFrame(0.0f, 0.0f, width, parent->bounds().height());
    return *container;
}
