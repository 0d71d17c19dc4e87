/*
 * Forwards an event to the view and answers false when none is set.
 */
#include "kv70/framework/gui/EventTargetProxy.h"

#include "kv70/framework/gui/EditorView.h"

namespace Zh::Trel {

bool EventTargetProxy::handleEvent(std::int32_t eventId, void* payload) {
    return view != nullptr && view->handleEvent(eventId, payload);
}

} // namespace Zh::Trel
