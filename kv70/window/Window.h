#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/Region.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Menu.h"

namespace Zh::Rwo {

class WindowBase;
struct WindowParams;

namespace DETAIL {
struct SystemCursor;
}
/** A pointer shape of the system cursor table; null hides the pointer. */
using CursorHandle = const DETAIL::SystemCursor*;
/** A native window: its X window id; 0 is none. */
using NativeHandle = std::uintptr_t;

/** A window's placement, as placements are saved and restored: state 0 hidden, 1 normal, 2 minimized, 3
    maximized; the normal position (window coordinates) and client size; the minimized position; the layer (4
    a window kept above, 0 others) and the windows before it in that layer. */
struct WindowPlacement {
    std::int32_t state = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t minX = -1;
    std::int32_t minY = -1;
    std::int32_t layer = 0;
    std::int32_t zIndex = 0;
};

namespace DETAIL {

/** The native part of a portable window. The abstract base supplies the behaviours that need no native
    call; the native classes implement the rest. Interface thread only. */
class WindowImpl {
public:
    explicit WindowImpl(WindowBase* window) : owner(window) {}
    virtual ~WindowImpl();
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;

    WindowBase* getOwner() const { return owner; }
    void setDeleteOwnerWhenDestroyed(bool value) { deleteOwnerWhenDestroyed = value; }
    void setCaptureWhileButtonDown() { captureWhileButtonDown = true; }

    virtual bool isVisible() = 0;
    virtual void* acquireDeviceContext() = 0;
    virtual void releaseDeviceContext(void* context) = 0;
    virtual void setTitle(const char16_t* title) = 0;
    virtual void setMenu(const HMenuBar& menuBar) = 0;
    virtual void setIcon(std::uintptr_t icon) = 0;
    virtual void setCursor(CursorHandle cursor) = 0;
    virtual void resetCursor() = 0;
    virtual void show(bool isShown) = 0;
    virtual void bringToTop() = 0;
    virtual bool destroyWindow() = 0;
    virtual void maximize();
    virtual void minimize();
    virtual void restore();
    /** Asks for the preferred size (event 1000010) and takes it when a handler gave one; normal windows only.
     */
    virtual void zoomToPreferredSize();
    virtual bool isMaximized();
    virtual bool isMinimized();
    virtual bool isNormal();
    /** True when normal and nobody gives a preferred size, or the client size is the one given. */
    virtual bool isAtPreferredSize();
    virtual bool invalidate() = 0;
    virtual void invalidateRect(const Zbl::Rect& rect) = 0;
    virtual void invalidateRegion(const Zbl::Region& region);
    virtual bool update() = 0;
    virtual void getRect(Zbl::Rect& rect, bool client) = 0;
    virtual void setRect(const Zbl::Rect& rect, bool client) = 0;
    virtual void getPosition(Zbl::Point& position, bool client);
    virtual void setPosition(const Zbl::Point& position, bool client);
    virtual void getSize(Zbl::Point& size, bool client);
    virtual void setSize(const Zbl::Point& size, bool client);
    virtual void getNormalRect(Zbl::Rect& rect, bool client);
    virtual void setNormalRect(const Zbl::Rect& rect, bool client);
    virtual bool getPlacement(WindowPlacement& placement) = 0;
    virtual bool setPlacement(const WindowPlacement& placement) = 0;
    virtual void clientToScreenRect(Zbl::Rect& rect) = 0;
    virtual void clientToScreen(Zbl::Point& point) = 0;
    virtual void captureMouse() = 0;
    virtual bool releaseMouse() = 0;
    virtual void setFocus() = 0;
    virtual bool isNative() = 0;
    virtual void notifyChanged() = 0;
    virtual void setModified(bool isModified) = 0;
    /** To the owner's sendEvent; unconsumed and with fallBack set, on to the application. */
    virtual bool dispatch(std::int32_t eventId, void* payload, bool fallBack);
    /** See WindowBase::getSharedPicture; null here. */
    virtual std::uint32_t* getSharedPicture(std::int32_t index, Zbl::Point size);
    // The native classes append theirs after these.
    virtual void setHandle(NativeHandle handle) = 0;
    virtual NativeHandle getHandle() const = 0;

protected:
    WindowBase* owner;
    bool deleteOwnerWhenDestroyed = false;
    bool captureWhileButtonDown = false;
    std::int32_t nestingDepth = 0;
};

/** The native part of a modal dialog; made by the dialog implementation of the native layer. */
class DialogImpl : public WindowImpl {
public:
    using WindowImpl::WindowImpl;
    virtual bool runModal(const WindowParams& params) = 0;
    virtual void endDialog(std::int32_t result) = 0;
};

/** What Dialog::runModal makes its native part with; the native window layer installs it. Null: no dialogs.
 */
using DialogImplFactory = DialogImpl* (*)(WindowBase& dialog);
DialogImplFactory setDialogImplFactory(DialogImplFactory factory);

} // namespace DETAIL

/** A portable window: an event target that owns its native part and forwards to it, with a fixed answer
    while it has none. Exists before and after its native window. Interface thread only. */
class WindowBase : public EventTarget {
public:
    WindowBase() = default;
    /** Deletes what is left of the native part. */
    ~WindowBase() override;
    bool sendEvent(std::int32_t eventId, void* payload) override {
        return EventTarget::sendEvent(eventId, payload);
    }
    bool handleEvent(std::int32_t eventId, void* payload) override {
        return EventTarget::handleEvent(eventId, payload);
    }
    virtual void setCursor(CursorHandle cursor);
    virtual void resetCursor();

    bool destroyWindow();
    bool isVisible();
    bool invalidate();
    void invalidateRect(const Zbl::Rect& rect);
    void invalidateRegion(const Zbl::Region& region);
    /** Memory for picture 0 or 1 of size in which a window that keeps its picture draws it, so that the
        display server reads it from there without a copy when a paint's device context shows it: the two are
        drawn in turn, and each is answered once the server read what it was last shown of it. Null where the
        native layer has none (then the window keeps the picture in its own memory); valid until the size
        changes or the native window goes (1000001). */
    std::uint32_t* getSharedPicture(std::int32_t index, Zbl::Point size);
    /** The native part is about to go, and with it the shared pictures it gave, which may still be read
        here: a window that draws into them keeps its picture in its own memory from now on. */
    virtual void releaseSharedPictures() {}
    void getRect(Zbl::Rect& rect, bool client);
    Zbl::Point getSize(bool client);
    /** Reaches the native part only when the size differs from the current one. */
    void setSize(const Zbl::Point& size, bool client);
    Zbl::Point getPosition(bool client);
    void clientToScreen(Zbl::Point& point);
    void captureMouse();
    bool releaseMouse();
    void setFocus();
    NativeHandle getHandle() const;
    /** Wraps a native window that somebody else created. */
    void attachHandle(NativeHandle handle);

    DETAIL::WindowImpl* getImpl() const { return impl; }
    /** Replaces the native part (the old one is deleted). */
    void setImpl(DETAIL::WindowImpl* value);
    /** The native part is going by itself: forgets it without deleting it. */
    void forgetImpl(const DETAIL::WindowImpl* native) {
        if (impl == native) impl = nullptr;
    }
    WindowBase* getParent() const { return parent; }
    void setParent(WindowBase* value) { parent = value; }
    bool getDeleteOwnerWhenDestroyed() const { return deleteOwnerWhenDestroyed; }
    void setDeleteOwnerWhenDestroyed(bool value) { deleteOwnerWhenDestroyed = value; }
    bool getCaptureWhileButtonDown() const { return captureWhileButtonDown; }
    void setCaptureWhileButtonDown(bool value) { captureWhileButtonDown = value; }

protected:
    DETAIL::WindowImpl* impl = nullptr;
    WindowBase* parent = nullptr;
    bool deleteOwnerWhenDestroyed = false;
    bool captureWhileButtonDown = false;
};

/** A window of the native layer; its kinds and creation come with the native windows. */
class Window : public WindowBase {
public:
    Window() = default;
};

/** A window wrapped around a native window that somebody else created (the host's editor window); it never
    destroys what it wraps. */
class AttachedWindow : public Window {
public:
    AttachedWindow() = default;
    ~AttachedWindow() override;
    /** Lets the native window go: a null handle attached, the native part deleted. */
    void detach();
};

/** A modal dialog; its native part comes from the native layer's dialog implementation. */
class Dialog : public Window {
public:
    /** Close flags: bit 0 the dialog may close (1000011), bit 1 it may be cancelled (1000012, Escape). */
    static constexpr std::int32_t kMayClose = 0x1;
    static constexpr std::int32_t kMayCancel = 0x2;
    Dialog() = default;
    /** Destroys a native window that still exists. */
    ~Dialog() override;
    /** Answers the close and cancel requests from the close flags; the rest as any target. */
    bool handleEvent(std::int32_t eventId, void* payload) override;
    void setCloseFlags(std::int32_t flags) { closeFlags = flags; }
    std::int32_t getCloseFlags() const { return closeFlags; }
    std::int32_t getResult() const { return result; }

    /** What the dialog implementation's runModal answers; false without one. */
    bool runModal(const WindowParams& params);
    /** Ends the running dialog with the OK result. */
    void endDialog();

private:
    std::int32_t closeFlags = kMayClose | kMayCancel;
    std::int32_t result = -1;
};

/** The OK result of a dialog. */
inline constexpr std::int32_t kDialogOk = 1;

} // namespace Zh::Rwo
