/*
 * Passes open, close, resize and idle calls on to a view and keeps an optional back buffer for it
 * to draw into. Resizing redraws the whole buffer, while idle draws just the region the view
 * marked dirty and then invalidates it. makeBackBuffer has to come before open or setSize, since
 * these give the buffer its size.
 */
#include "kv70/framework/gui/EditorController.h"

#include "kv70/framework/gui/EditorView.h"
#include "kv70/window/Picture.h"

namespace Zh::Trel {

EditorController::EditorController(EditorView* view) : editorView(view) {
    if (editorView != nullptr) editorView->setController(this);
}

EditorController::~EditorController() {
    if (editorView != nullptr && editorView->getController() == this) editorView->setController(nullptr);
}

std::int32_t EditorController::open(Zbl::Point size) {
    resizeBackBuffer(size);
    return editorView != nullptr ? editorView->open() : 0;
}

void EditorController::close() {
    if (editorView != nullptr) editorView->close();
}

void EditorController::setSize(Zbl::Point size) {
    // The view takes the new size before the buffer redraw asks it to draw.
    if (editorView != nullptr) editorView->setSize(size);
    resizeBackBuffer(size);
}

void EditorController::idle() {
    if (editorView == nullptr) return;
    // The view idles first, so whatever it marks now is drawn in this same pass.
    editorView->idle();
    Zbl::Region& dirty = editorView->getDirtyRegion();
    if (dirty.nodeCount() > 0 || !dirty.getBounds().isEmpty()) {
        if (picture) editorView->draw(*picture, dirty);
        invalidateRegion(dirty);
    }
    dirty.makeEmpty();
}

// Unlinks both sides, so later calls here, the destructor included, no longer touch the view.
EditorView* EditorController::releaseView() {
    EditorView* released = editorView;
    if (released != nullptr && released->getController() == this) released->setController(nullptr);
    editorView = nullptr;
    return released;
}

void EditorController::makeBackBuffer() {
    if (!picture) picture = std::make_unique<Rwo::Picture>();
}

void EditorController::resizeBackBuffer(Zbl::Point size) {
    if (!picture) return;
    // A failed allocation leaves an empty picture: nothing is drawn into it.
    if (!picture->resize(size.x, size.y, false)) return;
    if (editorView == nullptr) return;
    // The whole picture is drawn: what the view had marked is in it.
    editorView->getDirtyRegion().makeEmpty();
    const Zbl::Region whole(Zbl::Rect{0, 0, size.x, size.y});
    editorView->draw(*picture, whole);
}

} // namespace Zh::Trel
