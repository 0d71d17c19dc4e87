/*
 * Joins the editor window to the editor base and runs idle work on timer events before the window
 * handles them.
 */
#include "kv70/framework/gui/PlugInEditor.h"

namespace Zh::VST {

PlugInEditor::PlugInEditor(Synth* adapter, Trel::EditorView* view)
    : EditorWindow(view), EditorBase(*this, adapter) {}

PlugInEditor::~PlugInEditor() = default;

bool PlugInEditor::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Rwo::kTimerEvent)
        idleWork();
    return EditorWindow::handleEvent(eventId, payload);
}

} // namespace Zh::VST
