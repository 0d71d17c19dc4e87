#pragma once

#include "kv70/framework/gui/EditorBase.h"
#include "kv70/framework/gui/EditorWindow.h"
#include "kv70/window/VSTWindow.h"

namespace Zh::VST {

/** The adapter's generic editor: the application's editor view in an EditorWindow<VSTWindow> inside the
    host's window. Owned by its adapter, the view by whoever made it; the host's interface thread. */
class PlugInEditor : public EditorWindow<Rwo::VSTWindow>, public EditorBase {
public:
    PlugInEditor(Synth* adapter, Trel::EditorView* view);
    ~PlugInEditor() override;

    bool getRect(ERect** rect) override { return EditorBase::getRect(rect); }
    bool open(void* ptr) override { return EditorBase::open(ptr); }
    void close() override { EditorBase::close(); }
    bool isOpen() override { return EditorBase::isOpen(); }
    /** The view's size. */
    Zbl::Point getSize() override { return viewSize(); }
    /** The interface's idle work on every timer event, before the window's handling. */
    bool handleEvent(std::int32_t eventId, void* payload) override;

protected:
    /** Work of the plug-in interface due on each tick; nothing here. */
    virtual void idleWork() {}
};

} // namespace Zh::VST
