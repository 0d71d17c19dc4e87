/*
 * Shows the values of one or more parameters in a pop-up label and lets a line be typed into.
 * Adding a parameter fills the lines and ends in updateVisibility, which fades the label in or out
 * and tells the listener to refresh it. It goes away through the hide timer or dropContent, and
 * both hold back while the user types or hovers. What happens after that is carried by
 * keepAfterEdit, which fireEditingEnded reads, and by mouseExited, which starts the timer again.
 */
#include "dravenlit/interface/ParameterValueDisplay.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/ValueControl.h"

#include <algorithm>

namespace {

constexpr int kFadeInMs = 100;
constexpr int kPassesClicks = 255;

} // namespace

ParameterValueDisplay::ParameterValueDisplay(gui::UserInterface& owningInterface)
    : MultiLabel(owningInterface, kLineCapacity), hideTimer(owningInterface.createTimer()) {
    opacity.set(0);
    editable.set(true);
    hideTimer->interval.set(kHideDelayMs);
    hideTimer->tick.add(NotifyEvent::bind(*this, &ParameterValueDisplay::hideTimerTick));
}

ParameterValueDisplay::~ParameterValueDisplay() {
    // The constructor obtained the timer and this class owns it.
    delete hideTimer;
}

// Parameters added in a row share one display. The list starts afresh when the display is inactive
// or its hide countdown is running, otherwise the new entry is appended. While a line is being
// typed into the call does nothing, so the edited line keeps its meaning.
void ParameterValueDisplay::addParameter(Listener& owner, const AbstractPluginParameter& parameter) {
    if (isTyping()) return;
    if (!active || hideTimer->enabled.get()) lines.clear();
    lines.push_back({&parameter, parameter.value(), false});
    active = true;
    listener = &owner;
    lineCount.set(std::min(static_cast<int>(lines.size()) + 1, lineCapacity()));
    if (lines.size() == 1) line(0).text.set(parameter.name());
    // Has to come after the test for a new list above, which reads whether the timer is running.
    hideTimer->stop();
    keepAfterEdit = false;
    updateVisibility(0);
}

// Finds the value control a control stands for. A popup stands for its shown item; an index out of
// range, such as -1, or an item without a control falls back to the first item. The result is null
// for a popup without items or a control of another type.
gui::ValueControl* ParameterValueDisplay::shownControl(gui::Control& control) {
    auto* popup = dynamic_cast<gui::PopupButton*>(&control);
    if (popup == nullptr) return dynamic_cast<gui::ValueControl*>(&control);
    const std::vector<gui::PopupButton::ForwardTarget>& items = popup->forwardTargets();
    const int shown = popup->shownTargetIndex();
    gui::Control* item = nullptr;
    if (shown >= 0 && shown < static_cast<int>(items.size())) item = items[static_cast<std::size_t>(shown)].control;
    if (item == nullptr && !items.empty()) item = items.front().control;
    return dynamic_cast<gui::ValueControl*>(item);
}

void ParameterValueDisplay::addControl(Listener& owner, gui::Control& control,
                                       const AbstractPluginParameter* parameter) {
    const gui::ValueControl* standing = shownControl(control);
    if (standing == nullptr || standing->parameterIndex.get() < 0 || parameter == nullptr) return;
    // Set before addParameter, whose closing updateVisibility decides by it. For a control that is
    // no popup the cast gives null, which ends any earlier popup mode.
    currentPopup = dynamic_cast<gui::PopupButton*>(&control);
    addParameter(owner, *parameter);
}

void ParameterValueDisplay::attachControl(gui::Control& control) {
    // A control is listed once, so that editLine takes a single hold on each popup.
    if (std::find(controls.begin(), controls.end(), &control) != controls.end()) return;
    controls.push_back(&control);
    gui::Component::bind(*this, control);
}

void ParameterValueDisplay::componentDeleted(gui::Component& dying) {
    std::erase(controls, &dying);
    if (currentPopup == &dying) currentPopup = nullptr;
    MultiLabel::componentDeleted(dying);
}

// With force 1 the pop-up shows even during typing and for a popup's item. With force 0 a typing
// user blocks any change, a popup's item hides it, and otherwise active decides. The listener is
// told on every showing call, also when the label is already up.
void ParameterValueDisplay::updateVisibility(int force) {
    if (isTyping() && force != 1) return;
    // A popup's item shows the pop-up only while it is typed into or just changed.
    if (currentPopup != nullptr ? force == 1 : active) {
        fadeIn();
        if (listener != nullptr) listener->displayUpdated(*this);
        return;
    }
    if (!shown) return;
    shown = false;
    // With an animator a fade over its default time (which also cancels one when already at 0).
    gui::fadeTo(animator.get(), *this, 0, 0);
}

void ParameterValueDisplay::fadeIn() {
    // The flag follows the direction of the fade, not the opacity: it is set when fading in starts
    // and cleared when fading out starts, so a repeated call does not restart a fade.
    if (shown) return;
    shown = true;
    visible.set(true);
    gui::fadeTo(animator.get(), *this, 255, kFadeInMs);
}

void ParameterValueDisplay::restartHideTimer() {
    hideTimer->stop();
    hideTimer->interval.set(kHideDelayMs);
    hideTimer->start();
}

// Acts as a one-shot. If the user is typing, keepAfterEdit makes fireEditingEnded start a new
// countdown; if the pointer merely hovers, mouseExited does so.
void ParameterValueDisplay::hideTimerTick() {
    hideTimer->stop();
    keepAfterEdit = false;
    if (!isTyping() && !isHovered()) {
        active = false;
        currentPopup = nullptr;
        updateVisibility(0);
    } else {
        keepAfterEdit = isTyping();
    }
}

void ParameterValueDisplay::dropContent() {
    if (isTyping() || isHovered()) {
        keepAfterEdit = isTyping();
        return;
    }
    dropNow();
}

void ParameterValueDisplay::dropNow() {
    active = false;
    currentPopup = nullptr;
    updateVisibility(0);
}

void ParameterValueDisplay::updateValueTexts() {
    hitThreshold.set(kPassesClicks);
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + 1 < lineCapacity(); ++i)
        if (lines[i].parameter != nullptr)
            line(static_cast<int>(i) + 1).text.set(lines[i].parameter->displayText(lines[i].value));
}

void ParameterValueDisplay::editLine(int index) {
    if (isTyping() || !canEditLine(index)) return;
    updateVisibility(1);
    // The popups stay open while their item is typed into.
    if (!holdingPopups) {
        // The flag pairs the holds with their release in fireEditingEnded, so a second edit begun
        // before that takes no further hold.
        holdingPopups = true;
        for (gui::Control* control : controls)
            if (auto* popup = dynamic_cast<gui::PopupButton*>(control)) popup->acquireHold();
    }
    beginEditing(index);
    hideTimer->stop();
    keepAfterEdit = false;
}

void ParameterValueDisplay::mouseEntered() {
    MultiLabel::mouseEntered();
    // The lines outlive hiding, so entering the label during its fade-out brings the same content
    // back.
    if (lines.empty()) return;
    hideTimer->stop();
    active = true;
    keepAfterEdit = false;
    fadeIn();
}

void ParameterValueDisplay::mouseExited() {
    MultiLabel::mouseExited();
    restartHideTimer();
}

gui::BasicRect<float> ParameterValueDisplay::contentBounds() const {
    // Bounds inset by contentInset would cut the box by twice the inset at every placement, through the lines.
    return bounds();
}

bool ParameterValueDisplay::canEditLine(int index) const {
    return listener != nullptr && listener->canEditLine(const_cast<ParameterValueDisplay&>(*this), index);
}

void ParameterValueDisplay::fireTextEdited() {
    const int index = editingLine();
    float value = 0.0f;
    const bool parsed = listener != nullptr && editor() != nullptr &&
                        listener->parseLine(*this, index, editor()->text().text.get(), value);
    // A text that does not parse is refused: the value stays, the editor shows it invalid.
    if (editor() != nullptr) editor()->accepted.set(parsed);
    if (parsed) {
        listener->valueEdited(*this, index, value);
        // Follows valueEdited, so the listener's displayUpdated runs once the new value has been
        // handed over.
        updateVisibility(1);
    }
    MultiLabel::fireTextEdited();
}

void ParameterValueDisplay::fireEditingEnded() {
    updateVisibility(0);
    if (holdingPopups) {
        // Cleared before the loop, so that a nested call caused by a closing popup does not
        // release the holds twice.
        holdingPopups = false;
        // A copy: a popup that closes may take controls with it.
        const std::vector<gui::Control*> held = controls;
        for (gui::Control* control : held)
            if (auto* popup = dynamic_cast<gui::PopupButton*>(control);
                popup != nullptr && std::find(controls.begin(), controls.end(), control) != controls.end())
                popup->releaseHold();
    }
    // After an edit a popup's item drops the display at once unless the user still types or
    // hovers. A plain control gets a new countdown only if hiding came due during the edit.
    if (currentPopup != nullptr) {
        if (!currentPopup->toggles.get()) currentPopup->on.set(false);
        if (!isTyping() && !isHovered())
            dropNow();
        else
            keepAfterEdit = isTyping();
    } else if (keepAfterEdit) {
        restartHideTimer();
    }
    MultiLabel::fireEditingEnded();
}
