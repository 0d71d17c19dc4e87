/*
 * Sorts window events into mouse, key, wheel and drag handlers for a scrollable form. Events enter
 * through handleEvent and go on to route, where the scrolling base usually gets the first chance
 * and only what it leaves unhandled reaches the handlers here. Button events set the shared last
 * position, state bits and drag flag, and a handled press takes the mouse capture. Later moves
 * read that state, so a drag handler runs only while the form still holds the capture.
 */
#include "kv70/framework/gui/EasyScrollableForm.h"

#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/window/Application.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

namespace {
constexpr std::int32_t kPress = 1;
constexpr std::int32_t kRelease = 2;
constexpr std::int32_t kDoubleClick = 3;
constexpr std::int32_t kDragEnterEvent = 1302;
} // namespace

bool EasyScrollableForm::handleEvent(std::int32_t eventId, void* payload) {
    bool handled = false;
    try {
        // An exception from a handler counts as an unhandled event, so the release check below
        // still runs.
        handled = route(eventId, payload);
    } catch (...) {
        handled = false;
    }
    // A release never leaves the capture behind, whoever answered it and however.
    if (eventId == Zh::Rwo::kMouseButtonEvent && payload != nullptr &&
        static_cast<const Zh::Rwo::MouseEvent*>(payload)->action == kRelease)
        dropCapture();
    return handled;
}

bool EasyScrollableForm::contentScrolls() const {
    const Zh::Zbl::Point content = getContentSize();
    const Zh::Zbl::Rect view = getViewport();
    // Strictly larger on either axis: 300 by 200 content in a 300 by 200 view does not scroll,
    // while 301 by 200 does.
    return content.x > view.width() || content.y > view.height();
}

bool EasyScrollableForm::route(std::int32_t eventId, void* payload) {
    if (eventId == kValueChangedEvent) {
        dropCapture();
        return true;
    }
    // The scrollable form offers a wheel turn to the control under the pointer, then scrolls; a form with
    // nothing to scroll hands the turn to its own handler instead.
    const bool paneFirst = eventId != Zh::Rwo::kWheelEvent || contentScrolls();
    if (paneFirst && ScrollableForm::handleEvent(eventId, payload)) {
        if (eventId == Zh::Rwo::kTimerEvent)
            onTimer(0);
        return true;
    }
    // Several cases below dereference the payload, so an event without one ends here unhandled.
    if (payload == nullptr)
        return false;
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent:
        return handleButton(payload);
    case Zh::Rwo::kMouseMoveEvent: {
        const auto& move = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        mouseState = currentMouseState(move.modifiers);
        // The old position is saved before it is overwritten: after a press at (10, 10), a move to
        // (14, 10) is reported as from 10, 10 to 14, 10.
        const std::int32_t fromX = lastX;
        const std::int32_t fromY = lastY;
        lastX = move.x;
        lastY = move.y;
        if ((mouseState & kLeftState) != 0 && dragging && holdsCapture())
            return onLeftDrag(fromX, fromY, move.x, move.y, mouseState);
        // In a captured drag with both buttons held, the left drag has already returned, so the
        // left button wins.
        if ((mouseState & kRightState) != 0 && dragging && holdsCapture())
            return onRightDrag(fromX, fromY, move.x, move.y, mouseState);
        return onMouseMove(fromX, fromY, move.x, move.y, mouseState);
    }
    case Zh::Rwo::kWheelEvent:
        return onWheel(static_cast<const Zh::Rwo::WheelEvent*>(payload)->delta / Zh::Rwo::kWheelNotch * kWheelStepAmount);
    case Zh::Rwo::kKeyDownEvent:
        return onKeyDown(static_cast<const Zh::Rwo::KeyEvent*>(payload)->keyCode & kKeyCodeMask);
    case Zh::Rwo::kKeyUpEvent:
        return onKeyUp(static_cast<const Zh::Rwo::KeyEvent*>(payload)->keyCode & kKeyCodeMask);
    case Zh::Rwo::kCharacterEvent:
        return onChar(payload);
    case Zh::Rwo::kDragOverEvent:
        return onDragOver(payload);
    case Zh::Rwo::kDropEvent:
        return onDrop(payload);
    case kDragEnterEvent:
        return onDragEnter(payload);
    case Zh::Rwo::kDragLeaveEvent:
        return onDragLeave(payload);
    default:
        return false;
    }
}

bool EasyScrollableForm::handleButton(const void* payload) {
    const auto& button = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
    mouseState = currentMouseState(button.modifiers);
    lastX = button.x;
    lastY = button.y;
    bool handled = false;
    if (button.button == static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) {
        if (button.action == kPress) {
            mouseState |= kLeftState;
            handled = onLeftDown(button.x, button.y, mouseState);
            // Set even when the handler declined the press; what keeps later moves from becoming
            // drags is then the missing capture.
            dragging = true;
            if (handled)
                takeCapture();
        } else if (button.action == kRelease && holdsCapture()) {
            // Reached only while this form holds the capture; the right release below has no such
            // condition.
            handled = onLeftUp(button.x, button.y, mouseState);
            dragging = false;
            dropCapture();
        } else if (button.action == kDoubleClick) {
            handled = onDoubleClick(button.x, button.y, mouseState);
            dragging = false;
        }
    } else if (button.button == static_cast<std::int32_t>(Zh::Rwo::kRightButton)) {
        if (button.action == kPress) {
            mouseState |= kRightState;
            handled = onRightDown(button.x, button.y, mouseState);
            dragging = true;
            if (handled)
                takeCapture();
        } else if (button.action == kRelease) {
            handled = onRightUp(button.x, button.y, mouseState);
            dragging = false;
            dropCapture();
        }
    }
    return handled;
}

// Builds the state afresh from the live mouse buttons and the event's modifier bits, so nothing
// from the previous event survives. Left button plus Ctrl gives kLeftState | kCtrlState.
std::int32_t EasyScrollableForm::currentMouseState(std::uint32_t modifiers) const {
    const std::uint32_t buttons = Zh::Rwo::getMouseButtons();
    std::int32_t held = 0;
    if ((buttons & Zh::Rwo::kLeftButton) != 0)
        held |= kLeftState;
    if ((buttons & Zh::Rwo::kRightButton) != 0)
        held |= kRightState;
    if ((modifiers & Zh::Rwo::kCtrlBit) != 0)
        held |= kCtrlState;
    if ((modifiers & Zh::Rwo::kShiftBit) != 0)
        held |= kShiftState;
    return held;
}

// Forgets position, buttons and drag without releasing the capture; the result is always 0.
std::int32_t EasyScrollableForm::resetMouseState() {
    lastX = lastY = 0;
    mouseState = 0;
    dragging = false;
    return 0;
}

void EasyScrollableForm::loadResources() {
    ScrollableForm::loadResources();
    // The base loads first, so the default size is the one the form has after loading.
    setDefaultSize(Form::getSize());
}

bool EasyScrollableForm::holdsCapture() const {
    return getContainer() != nullptr && getContainer()->getCaptureForm() == this;
}

bool EasyScrollableForm::takeCapture() {
    return getContainer() != nullptr && getContainer()->captureMouse(this);
}

void EasyScrollableForm::dropCapture() {
    // The check makes a second call do nothing and leaves another form's capture alone.
    if (holdsCapture())
        getContainer()->releaseMouse();
}

} // namespace Qaln::GUI
