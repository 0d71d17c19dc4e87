/*
 * Adds a value hint to the toolkit's selector control. Events go to the plain selector first, and
 * then the control registers with, or withdraws from, the form manager that shows the hint. With
 * hints disabled or no such manager, it behaves as the plain selector.
 */
#include "kv70/framework/gui/HintSelector.h"

#include "kv70/framework/gui/FormManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

namespace {

constexpr std::int32_t kHintPress = 1;
constexpr std::int32_t kHintRelease = 2;
constexpr std::int32_t kHintDoubleClick = 3;

} // namespace

// Walks from the form through its container and frame to the manager. The result is null if a link
// is absent or the frame uses another kind of manager.
FormManager* HintBase<Vesk::SelectorControl>::hintManager() const {
    Vesk::Form* owner = getForm();
    if (owner == nullptr || owner->getContainer() == nullptr) return nullptr;
    Vesk::Frame* frame = owner->getContainer()->frame();
    return frame != nullptr ? dynamic_cast<FormManager*>(frame->getFormManager()) : nullptr;
}

// The selector handles an event before the hint is touched, so the hint's text is asked for after
// the value has changed.
bool HintBase<Vesk::SelectorControl>::handleEvent(std::int32_t eventId, void* payload) {
    FormManager* manager = isHintEnabled ? hintManager() : nullptr;
    if (manager == nullptr) return Vesk::SelectorControl::handleEvent(eventId, payload);
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        // Copied before the base class runs, so the tests below do not depend on what handling
        // does to the payload.
        const auto mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        const bool handled = Vesk::SelectorControl::handleEvent(eventId, payload);
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) return handled;
        if (mouse.action == kHintPress || mouse.action == kHintDoubleClick) {
            // Must precede setHintOwner, which ignores an owner that is not active, and this one
            // is active only with the capture.
            captureMouse();
            manager->setHintOwner(this, true);
        } else if (mouse.action == kHintRelease) {
            manager->clearHintOwner(this);
        }
        return handled;
    }
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kMouseEnterEvent: {
        const bool handled = Vesk::SelectorControl::handleEvent(eventId, payload);
        manager->setHintOwner(this, false);
        return handled;
    }
    case Zh::Rwo::kMouseLeaveEvent: {
        const bool handled = Vesk::SelectorControl::handleEvent(eventId, payload);
        manager->clearHintOwner(this);
        return handled;
    }
    case Zh::Rwo::kWheelEvent: {
        const bool handled = Vesk::SelectorControl::handleEvent(eventId, payload);
        // The hint of a turned selector shows at once: it is active only while it holds the capture.
        const bool held = hasMouseCapture();
        // The capture is borrowed just for showing the hint and is given back only if it was taken
        // here; a drag in progress keeps its own.
        if (!held) captureMouse();
        manager->setHintOwner(this, true);
        if (!held) releaseMouse();
        return handled;
    }
    default:
        return Vesk::SelectorControl::handleEvent(eventId, payload);
    }
}

} // namespace Qaln::GUI
