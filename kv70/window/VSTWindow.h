#pragma once

#include <cstdint>
#include <memory>

#include "kv70/window/ChildWindow.h"
#include "kv70/window/WindowParams.h"

class AudioEffectX;
struct VstKeyCode;

namespace Zh::Rwo {

/** What VSTWindow::open takes: the parameters, the host's window (the X window id that effEditOpen passed)
    and the plug-in, through which host requests go. */
struct VSTWindowParams {
    WindowParams params;
    NativeHandle hostParent = 0;
    AudioEffectX* host = nullptr;
};

/** The plug-in editor's window inside the host's editor frame ("ZhVSTChildWindow"): it turns the host's key
    callbacks into key events and asks the host to resize its frame. Opened by the editor's open, destroyed
    by its close; the host's interface thread. */
class VSTWindow : public ChildWindow {
public:
    VSTWindow();
    ~VSTWindow() override;
    /** False when no native window could be made (the host's window is gone, no display). */
    bool open(const VSTWindowParams& params);
    /** effEditKeyDown: 1 when a key or character event was handled, 0 when not, −1 without a native window.
     */
    std::int32_t keyDown(const VstKeyCode& key);
    /** effEditKeyUp: as keyDown, with the key-up event. */
    std::int32_t keyUp(const VstKeyCode& key);
    /** The key code of a host key: the named keys, keypad and function keys, else the upper-case character;
        the modifier bits added; 0 for none. */
    static std::int32_t keyCodeOf(const VstKeyCode& key);

private:
    // The host's window as this window's parent, kept for the window's life.
    std::unique_ptr<AttachedWindow> hostWindow;
};

} // namespace Zh::Rwo
