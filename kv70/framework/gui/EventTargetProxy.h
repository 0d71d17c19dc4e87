#pragma once

#include <cstdint>

#include "kv70/window/EventTarget.h"

namespace Zh::Trel {

class EditorView;

/** A window-layer event target standing for an editor view, so that the drag dispatch reaches the view's
    handleEvent. Held by the controller for the view's life; interface thread. */
class EventTargetProxy : public Rwo::EventTarget {
public:
    explicit EventTargetProxy(EditorView* editorView) : view(editorView) {}
    bool handleEvent(std::int32_t eventId, void* payload) override;

private:
    EditorView* view;
};

} // namespace Zh::Trel
