#pragma once

#include "platform/x11/Geometry.h"
#include "platform/x11/InputDetails.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::x11 {

class Canvas;
class Connection;
class SharedImage;
struct PixelRows;

/** How a window is made. */
struct WindowStyle {
    /** The parent (any window of any process: ids are the server's); 0 makes a top-level window. */
    WindowId parent = 0;
    /** Position in the parent and size (at least 1 x 1). */
    Rect frame = Rect::at(0, 0, 1, 1);
    std::string title;
    bool isVisible = true;
    Colour background = 0x000000;
    /** Top-level windows: the window this one belongs to (transient for; 0 none), kept above other windows
        (_NET_WM_STATE_ABOVE), a dialog frame without a size border, and the window manager's close box. */
    WindowId owner = 0;
    bool isTopmost = false;
    bool isDialogFrame = false;
    bool hasCloseBox = true;
    /** Only for windows whose visual differs from the screen's (the GL window): an XVisualInfo*. */
    const void* visualInfo = nullptr;
};

/** One X11 window of a connection, in the manner of a Windows window: a subclass overrides the handlers it
    needs, as a window procedure handles the messages it knows. Created, used and destroyed on its
    connection's thread. The window object outlives its X window: once the server destroyed it (its parent
    went away, or its process's connection closed) or destroy() ran, every operation does nothing and
    exists() is false. */
class Window {
public:
    Window(Connection& connection, const WindowStyle& style);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Connection& connection() const { return owner; }
    WindowId id() const { return windowId; }
    bool exists() const { return windowId != 0 && !isGone; }
    /** Destroys the X window (and with it every child window, also other processes'). onDestroyed() runs. */
    void destroy();

    void show(bool isShown);
    bool isShown() const { return isMapped; }
    void move(Point topLeft);
    void resize(Size size);
    void setFrame(const Rect& frame);
    /** The position in the parent and the size, as last set or reported by the server. */
    Rect frame() const { return currentFrame; }
    Size clientSize() const { return {currentFrame.width(), currentFrame.height()}; }
    /** Moves this window (of any process) under parent at the given place. */
    void reparent(WindowId parent, Point topLeft);
    /** Stacking order among its siblings. */
    void raise();
    void lower();
    void setTitle(const std::string& title);
    void setTopmost(bool isTopmost);
    /** Schedules onPaint for the area (the whole window when empty); paints of one turn are merged. */
    void invalidate(const Rect& area = {});
    /** Paints the invalid area now. */
    void update();
    /** While onPaint runs: the area it paints (window pixels); empty otherwise. */
    Rect paintArea() const { return paintingArea; }
    /** For a window of the screen's visual that keeps its own picture and does not show its canvas: shows
        an area of that picture (the rest of the area in the background colour) as a canvas is shown, and
        waits for the server as the canvas's shared segment does. It spares the canvas's copy of the picture. */
    void showPixels(const PixelRows& pixels, const Rect& area);
    /** Memory for such a picture of the window's own, in a segment the server reads it from (MIT-SHM), so
        that showPixels shows picture index of this size without copying it. The segment holds count pictures
        (1 or 2): two are drawn in turn, the server reading the one shown while the other is drawn; a picture
        is kept current throughout, as a wide area of it is shown with the rest of its rows. Returns once the
        server has read what it was last shown of it. Null for an index not below count, where the server
        cannot reach shared memory, where the visual would show the pictures' alpha bytes, for an empty size
        and once the window is gone; the segment is released when the size or the count changes, the window
        goes or the connection is lost. */
    std::uint32_t* sharedPicture(int index, Size size, int count = 2);

    /** Window timers, by id, as SetTimer: onTimer(id) every interval on the connection's thread until killed
        or the window is gone. Setting an id again restarts it with the new interval. */
    void setTimer(int timerId, std::chrono::milliseconds interval);
    bool killTimer(int timerId);
    /** Any thread: call runs on the connection's thread unless this window is gone by then (PostMessage). */
    void post(std::function<void()> call);

    /** The window that holds this one's handlers and receives its commands and scroll requests: the parent
        window object when the parent is a window of this connection, else null. */
    Window* parentWindow() const;

    // Handlers (the messages of a window procedure). Defaults do nothing unless said.
    virtual void onPaint(Canvas& canvas);
    virtual void onMouseDown(int button, Point at);
    virtual void onMouseUp(int button, Point at);
    virtual void onMouseMove(Point at);
    /** Wheel steps: positive up. */
    virtual void onMouseWheel(int steps, Point at);
    /** Sideways wheel steps (buttons 6 and 7): positive right. */
    virtual void onMouseWheelSideways(int steps, Point at);
    virtual void onKeyDown(unsigned keySym, unsigned character);
    virtual void onKeyUp(unsigned keySym, unsigned character);
    virtual void onMove(Point topLeft);
    virtual void onResize(Size size);
    virtual void onShow(bool isShown);
    virtual void onTimer(int timerId);
    /** Another window took the pointer while it was over this one (an active grab: a menu or a dialog, ours or
        another client's); a release of a button held on this window will not come here. */
    virtual void onPointerTaken();
    /** The window manager's close box (WM_DELETE_WINDOW). Default: destroy(). */
    virtual void onClose();
    /** The X window is gone (destroy(), or the server destroyed it). */
    virtual void onDestroyed();
    /** The same input with its details; the defaults hand it to the plain handlers above (buttons 1 to 3 to
        onMouseDown and onMouseUp, presses of 4 and 5 to onMouseWheel, of 6 and 7 to onMouseWheelSideways). */
    virtual void onButtonInput(bool isPress, int button, Point at, const InputDetails& details);
    virtual void onMoveInput(Point at, const InputDetails& details);
    /** character: what the server's lookup gave (Latin-1), 0 none. */
    virtual void onKeyInput(bool isPress, unsigned keySym, unsigned character, const InputDetails& details);
    /** The pointer came in or went out. The default of leave calls onPointerTaken for a grab's leave. */
    virtual void onPointerEnter(Point at, const InputDetails& details);
    virtual void onPointerLeave(Point at, const InputDetails& details);
    /** The keyboard focus came to or left this window (grab notifications excluded). */
    virtual void onFocusChange(bool isFocused);
    /** The window manager changed the window's _NET_WM_STATE or _NET_FRAME_EXTENTS (see WindowState.h). */
    virtual void onWindowStateChange();
    /** Another client (a window manager, a host) restacked the window on top of its siblings; raise() of
        its own never reports here. */
    virtual void onRaised();
    /** A child control's notification (WM_COMMAND): its id and the control's notification code. */
    virtual void onCommand(int controlId, int notification);
    /** A child scroll bar's request (WM_HSCROLL / WM_VSCROLL). */
    virtual void onScroll(class ScrollBar& bar, int request, int trackPosition);

protected:
    /** A window of a visual of its own that has the screen's depth and colour masks may still show its canvas
        (a first paint in software before OpenGL draws it); false leaves the window to its own drawing. */
    void showCanvas(bool isShown) { paintsWithCanvas = isShown; }

private:
    friend class Connection;
    friend class GlWindow;
    Connection& owner;
    WindowId windowId = 0;
    bool isGone = false;
    bool isMapped = false;
    Rect currentFrame;
    Rect invalidArea;
    Rect paintingArea;
    /** Never reused within a connection: timers and posted calls name their window by it. */
    std::uint64_t serial = 0;
    /** The parent as last set or reported (ReparentNotify); 0 before the window exists. */
    WindowId parentId = 0;
    /** The frame that onMove and onResize last reported. */
    Rect reportedFrame;
    /** The sibling below the window as the last configure event gave it, and the request of the latest
        raise(): the server's restack for that request is not another client's. */
    unsigned long reportedAbove = 0;
    unsigned long raiseRequest = 0;
    Colour background = 0;
    bool isTopLevel = false;
    bool isKeptOnTop = false;
    /** False for a GL window: it draws itself in onPaint, its canvas is not shown. */
    bool paintsWithCanvas = true;
    bool hasFixedSize = false;
    /** The window's own colormap (a visual other than the screen's), freed with the window. */
    unsigned long colormap = 0;
    /** The request that made the window: a parent that is gone by then fails it (BadWindow). */
    unsigned long creationRequest = 0;
    /** sharedPicture's segment and the size of its pictures. */
    std::unique_ptr<SharedImage> pictures;
    Size picturesSize;

    /** For GlWindow: GLX sets up error converters of its own; this connection's hooks go back in front. */
    void reinstallErrorHooks();
};

} // namespace platform::x11
