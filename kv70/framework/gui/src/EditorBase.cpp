/*
 * Ties a plug-in editor to the window it shows inside the host and to the synth behind it.
 * Construction registers the editor with the synth, getRect reports the size, open creates the
 * window under the host's parent handle, and close tears it down. The instrument, when there is
 * one, is told of a successful open and of each close.
 */
#include "kv70/framework/gui/EditorBase.h"

#include <limits>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/Synth.h"
#include "kv70/window/VSTWindow.h"

namespace Zh::VST {

namespace {
// Limits a size to what a 16-bit edge can hold: 40000 becomes 32767 and -5 becomes 0.
VstInt16 toEdge(std::int32_t value) {
    return static_cast<VstInt16>(std::clamp<std::int32_t>(value, 0, std::numeric_limits<VstInt16>::max()));
}
} // namespace

EditorBase::EditorBase(Rwo::VSTWindow& window, Synth* adapter)
    : AEffEditor(adapter), editorWindow(window), synth(adapter) {
    if (synth != nullptr)
        synth->setEditor(this);
}

EditorBase::~EditorBase() {
    // Another editor may have registered since, and its registration must stay.
    if (synth != nullptr && synth->getEditor() == this)
        synth->setEditor(nullptr);
}

void EditorBase::setAdapter(Synth* adapter) {
    synth = adapter;
    effect = adapter;
}

bool EditorBase::getRect(ERect** rect) {
    if (rect == nullptr)
        return false;
    const Zbl::Point size = getSize();
    // The edges run top, left, bottom, right: 640 by 480 gives {0, 0, 480, 640}. The caller gets a
    // pointer to this member, which the next call overwrites.
    editorRect = {0, 0, toEdge(size.y), toEdge(size.x)};
    *rect = &editorRect;
    return true;
}

bool EditorBase::open(void* ptr) {
    const Zbl::Point size = getSize();
    Rwo::VSTWindowParams params;
    params.params.rect = {0, 0, size.x, size.y};
    params.params.flags = kWindowFlags;
    params.params.style = kWindowStyle;
    params.hostParent = reinterpret_cast<std::uintptr_t>(ptr);
    params.host = synth;
    // A parent already gone makes no window: nothing opens, nothing is left to close.
    if (!editorWindow.open(params)) {
        if (editorWindow.getImpl() != nullptr)
            editorWindow.destroyWindow();
        systemWindow = nullptr;
        return false;
    }
    systemWindow = ptr;
    onOpened();
    return true;
}

void EditorBase::close() {
    // Runs before the window is destroyed, and also when none is open.
    onClosing();
    if (editorWindow.getImpl() != nullptr)
        editorWindow.destroyWindow();
    systemWindow = nullptr;
}

bool EditorBase::onKeyDown(VstKeyCode& key) {
    return editorWindow.keyDown(key) > 0;
}

bool EditorBase::onKeyUp(VstKeyCode& key) {
    return editorWindow.keyUp(key) > 0;
}

void EditorBase::onOpened() {
    if (synth != nullptr && synth->instrument() != nullptr)
        synth->instrument()->notifyEditorOpened();
}

void EditorBase::onClosing() {
    if (synth != nullptr && synth->instrument() != nullptr)
        synth->instrument()->notifyEditorClosed();
}

} // namespace Zh::VST
