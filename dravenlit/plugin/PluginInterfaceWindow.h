#pragma once

#include "dravenlit/plugin/GenericPluginInterfaceListener.h"

#include <cstdint>
#include <memory>

class GenericPlugin;

/** The product's interface on a toolkit window inside a host's window, as the editors of both plug-in formats
    drive it. The toolkit's window layer and the product's interface implement it; tests use a fake. Made,
    used and deleted on the host's interface thread; the window may draw on a render thread of its own, which
    the render lock keeps out while the window changes. */
class PluginInterfaceWindow {
public:
    virtual ~PluginInterfaceWindow() = default;

    /** The window's display scale: 1, 1.5, 2 or 3. */
    virtual float displayScale() const = 0;
    /** Takes a new display scale under the render lock. */
    virtual void setDisplayScale(float scale) = 0;
    /** The root control takes this size (unscaled pixels) under the render lock. */
    virtual void setContentSize(float width, float height) = 0;
    /** The parameter bound to the value control at the point (unscaled pixels), -1 for none. */
    virtual std::int32_t parameterAt(float x, float y) const = 0;
    /** The interface's closing operation, then the window lets its render lock go and ends its render thread.
        The window is deleted after this. */
    virtual void close() = 0;
    /** Lets the render lock go entirely (a host menu runs meanwhile); answers the nesting depth it had. */
    virtual std::int32_t releaseRenderLock() = 0;
    /** Takes the render lock again to the depth releaseRenderLock answered. */
    virtual void reacquireRenderLock(std::int32_t depth) = 0;
    /** The plug-in's own native window (an X11 window id), 0 while there is none. */
    virtual std::uintptr_t nativeWindow() const = 0;
    /** The host's idle call on the interface thread: the window handles what has arrived (its events, timers
        and queues), never blocking. */
    virtual void idle() {}
    /** A descriptor that becomes readable when the window has input to handle (its X connection), for a host
        that runs the window from its own event loop; -1 when there is none. */
    virtual int eventDescriptor() const { return -1; }
};

/** How an editor makes its window: on the host's parent window (an X11 window id), with the frame (0, 0,
    width, height) in unscaled pixels and the display scale, the product's interface on it for the plug-in
    core, with listener as the interface's listener. Null when the window or the interface cannot be made.
    Interface thread. */
using PluginInterfaceWindowMaker = std::unique_ptr<PluginInterfaceWindow> (*)(
    GenericPlugin& plugin, GenericPluginInterfaceListener& listener, std::uintptr_t parent, float width,
    float height, float scale);

/** The maker the editors use; null (the default) until the toolkit's window layer sets one, and an editor then
    cannot open. Tests set a fake. */
PluginInterfaceWindowMaker pluginInterfaceWindowMaker();
void setPluginInterfaceWindowMaker(PluginInterfaceWindowMaker maker);
