/*
 * Flattens a window event into a ViewEvent of plain integers. The event id decides which type the
 * untyped payload is cast to; that payload's fields are copied as words and the record is appended
 * to events. A drag over can also be answered through its payload, and the result is the handles
 * switch, whatever the event was.
 */
#include "TestView.h"

#include "kv70/platform/String.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace gui_test {

bool TestView::handleEvent(std::int32_t eventId, void* payload) {
    // An id without a case below is still recorded, with empty words and its payload unread.
    ViewEvent event{eventId, {}};
    using namespace Zh::Rwo;
    switch (eventId) {
    case kMouseMoveCapturedEvent:
    case kMouseMoveEvent:
    case kMouseEnterEvent:
    case kMouseLeaveEvent: {
        const auto& move = *static_cast<MouseMoveEvent*>(payload);
        event.words = {move.x, move.y, static_cast<std::int32_t>(move.modifiers)};
        break;
    }
    case kMouseButtonEvent: {
        const auto& mouse = *static_cast<MouseEvent*>(payload);
        event.words = {mouse.x, mouse.y, static_cast<std::int32_t>(mouse.modifiers), mouse.button,
                       mouse.action};
        break;
    }
    case kWheelEvent: {
        const auto& wheel = *static_cast<WheelEvent*>(payload);
        event.words = {wheel.x, wheel.y, static_cast<std::int32_t>(wheel.modifiers), wheel.delta,
                       wheel.vertical};
        break;
    }
    case kKeyDownEvent: {
        const auto& key = *static_cast<KeyEvent*>(payload);
        event.words = {key.keyCode, key.scanCode, key.firstPress ? 1 : 0};
        break;
    }
    case kCharacterEvent:
        for (char16_t unit : *static_cast<Zh::Zbl::String*>(payload))
            event.words.push_back(unit);
        break;
    case kDragOverEvent: {
        auto& drag = *static_cast<DragEvent*>(payload);
        event.words = {drag.position.x, drag.position.y, static_cast<std::int32_t>(drag.modifiers),
                       drag.allowedEffects};
        // The words were copied before accept() touches the drag. With dragEffect 0 the drag is
        // left as it came.
        if (dragEffect != 0) {
            drag.accept(&dropZone, dragEffect);
            drag.setFeedbackRect({2, 3, 12, 8});
        }
        break;
    }
    default:
        break;
    }
    events.push_back(event);
    return handles;
}

} // namespace gui_test
