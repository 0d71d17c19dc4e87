#pragma once

#include "bridge/library/EditorPump.h"
#include "bridge/library/ProxyEffect.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/x11/Geometry.h"

#include <memory>
#include <optional>

namespace platform::x11 {
class Connection;
class Window;
} // namespace platform::x11

namespace bridge {

class SharedDataBuffer;

/** The integrated mode's editor: the real plug-in's editor panel, a window of the auxiliary host, moved into
    the DAW's editor window inside a container of the proxy's own (dialog 101), or straight into the DAW's
    window in the legacy integrated mode. Owned by the proxy (setEditor). Every operation runs on the DAW's
    interface thread, which turns the editor's own X connection from effEditIdle; the callback thread only
    posts to the container (automation replay 0x804B, resize 0x804C). */
class MyEditor : public AEffEditor, private EditorWindowPost {
public:
    explicit MyEditor(ProxyEffect& proxy);
    /** Releases a still-held handle buffer, the container and the connection; asks the host for nothing. */
    ~MyEditor() override;

    /** The real editor's rectangle with the proxy's 34-pixel strip below it; always true. */
    bool getRect(ERect** rect) override;
    /** ptr: the DAW's window id. Always true; without a display, or when the host publishes no panel, the
        DAW's window stays empty. */
    bool open(void* ptr) override;
    void close() override;
    /** Turns the editor's connection: X events, posted calls. */
    void idle() override;
    /** True when the real plug-in used the key (it reaches the plug-in unless IGNORE_EFFEDITKEY is on). */
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;

    /** The container that holds the panel; 0 when there is none (legacy mode, no panel, closed). */
    platform::x11::WindowId containerWindow() const;

private:
    void refreshRect();
    void embedPluginWindow();
    /** The panel's window id from "GUI_HANDLE" + the block's name, in this library's pointer width. */
    std::optional<platform::x11::WindowId> readPanelHandle();
    void releaseWindows();
    bool forwardKey(VstInt32 opcode, const VstKeyCode& keyCode);

    // Callback thread: posts only.
    void postReplay() override;
    bool postResize() override;
    /** The container's 0x804C: the DAW sizes its window, then the container follows. */
    void resizeToAskedSize();

    ProxyEffect& proxy;
    platform::x11::WindowId parent = 0;
    ERect rect{};
    std::unique_ptr<platform::x11::Connection> connection;
    /** Set while the callback thread may post to it (between registration and close). */
    std::unique_ptr<platform::x11::Window> container;
    EditorPump editorPump;
    platform::x11::WindowId panel = 0;
    std::unique_ptr<SharedDataBuffer> handleBuffer;   // held only while the handle is read
    bool hasAskedHost = false;
};

} // namespace bridge
