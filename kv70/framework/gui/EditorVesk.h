#pragma once

#include <cstddef>
#include <cstdint>

#include "kv70/framework/gui/EditorBase.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/VSTWindow.h"

namespace Zh::VST {

/** A VST 2 editor whose window is a toolkit frame: forms shown through a form manager, drawn through a back
    buffer on the window's 40 ms timer. The contents are built once, before the first getRect or open. Owned
    by its adapter; the host's interface thread. */
class EditorVesk : public Vesk::Window<Rwo::VSTWindow>, public EditorBase {
public:
    /** manager: owned by the frame from here. */
    EditorVesk(Synth* adapter, Vesk::FormManager* manager);
    ~EditorVesk() override;

    bool getRect(ERect** rect) override;
    bool open(void* ptr) override;
    /** The shown forms' resources unloaded, then the window goes. */
    void close() override;
    /** The largest form size of the form manager. */
    Zbl::Point getSize() override;
    /** The interface's idle work on every timer event, before the frame's handling. */
    bool handleEvent(std::int32_t eventId, void* payload) override;

    Vesk::FormManager* getFormManager() const { return formManager; }

protected:
    /** The product editor builds its forms here, once. */
    virtual void buildContents() = 0;
    /** Work of the plug-in interface due on each tick; nothing here. */
    virtual void idleWork() {}

private:
    void buildOnce();
};

/** An editor that also receives the keys a host would keep: while one of these editors' windows exists, the
    layer's connection also selects the keys of the host's window that holds the focus, and hands each to
    every editor whose window lies in that window, as its key down (then, unhandled, character) and key up
    events. The host's window still gets the keys. Wheel turns over the editor's own window reach it as its
    wheel events. The set of live key-catching editors, the count of their windows and the selection are
    process-wide and guarded. */
class KeyCatchingEditorVesk : public EditorVesk {
public:
    KeyCatchingEditorVesk(Synth* adapter, Vesk::FormManager* manager);
    ~KeyCatchingEditorVesk() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;

    /** Whether the editor is in the set of live key-catching editors. */
    static bool isLive(const KeyCatchingEditorVesk* editor);
    static std::size_t liveEditorCount();
    /** Key-catching editor windows that exist now. */
    static std::int32_t windowCount();
    /** The host's window whose keys are selected now; 0 for none. */
    static std::uintptr_t selectedWindow();

private:
    bool countsWindow = false;
};

} // namespace Zh::VST
