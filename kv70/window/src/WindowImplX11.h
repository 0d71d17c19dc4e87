#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kv70/platform/String.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/src/WindowImplBaseX11.h"

namespace platform::x11 {
class Window;
class FocusWatch;
struct InputDetails;
} // namespace platform::x11

namespace Zh::Rwo::DETAIL {

class DropTargetImplX11;

/** Window kinds, as the classes are numbered. */
inline constexpr std::int32_t kNormalKind = 0;
inline constexpr std::int32_t kFramelessKind = 1;
inline constexpr std::int32_t kChildKind = 2;
inline constexpr std::int32_t kRtasChildKind = 3;
inline constexpr std::int32_t kVstChildKind = 4;

/** The native part of a window the layer makes itself: a platform::x11::Window on the layer's connection,
    whose X events it turns into the layer's events. It deletes itself once its X window is gone and no
    handler of it runs (the owner with it when the owner asked so). Interface thread only. */
class WindowImplX11 : public WindowImplBaseX11 {
public:
    explicit WindowImplX11(WindowBase* window);
    ~WindowImplX11() override;

    /** Makes the X window: kinds 2 to 4 are children of the parameters' parent, the others top-level. False
        (and nothing made) while another window of this thread is being made, off the interface thread,
        without a display, or when the parent is gone. */
    bool create(const WindowParams& params, std::int32_t kind);
    std::int32_t getKind() const { return kind; }
    bool isTopLevel() const { return kind != kChildKind && kind != kRtasChildKind && kind != kVstChildKind; }

    bool isVisible() override;
    /** A context over the window without a paint record (drawPicture draws only while painting). */
    void* acquireDeviceContext() override;
    void releaseDeviceContext(void* context) override;
    void setTitle(const char16_t* title) override;
    void setMenu(const HMenuBar& menuBar) override;
    void setIcon(std::uintptr_t icon) override;
    void setCursor(CursorHandle cursor) override;
    void resetCursor() override;
    void show(bool isShown) override;
    void bringToTop() override;
    bool destroyWindow() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    bool isMaximized() override;
    bool isMinimized() override;
    bool invalidate() override;
    void invalidateRect(const Zbl::Rect& rect) override;
    bool update() override;
    void getRect(Zbl::Rect& rect, bool client) override;
    void setRect(const Zbl::Rect& rect, bool client) override;
    void setPosition(const Zbl::Point& position, bool client) override;
    void setSize(const Zbl::Point& size, bool client) override;
    void getNormalRect(Zbl::Rect& rect, bool client) override;
    void setNormalRect(const Zbl::Rect& rect, bool client) override;
    bool getPlacement(WindowPlacement& placement) override;
    bool setPlacement(const WindowPlacement& placement) override;
    void clientToScreen(Zbl::Point& point) override;
    void captureMouse() override;
    bool releaseMouse() override;
    void setModified(bool isModified) override;
    std::uint32_t* getSharedPicture(std::int32_t index, Zbl::Point size) override;

    /** The stored title, without the "*". */
    const Zbl::String& getTitle() const { return title; }
    /** The menu tree's update events (1202, then 1201 per command item) as a menu of it opens. */
    void updateMenu(const HMenu& menu);

    /** The window-being-created of this thread; null while none. */
    static WindowImplX11* beingCreated();
    /** The earliest made of this thread's windows that still have their X window; null while none. */
    static const WindowImplX11* firstWindow();

protected:
    class NativeWindow;
    friend class NativeWindow;

    /** Runs a handler of the X window with the nesting depth kept, then deletes this native part when its
        window went meanwhile and no other handler of it runs. */
    template <typename Call> void runHandler(Call&& call);
    void finishIfGone();

    // What the X window's handlers do.
    void onPaint();
    void onButton(bool isPress, int button, int x, int y, const platform::x11::InputDetails& details);
    void onMove(int x, int y, const platform::x11::InputDetails& details);
    void onLeave(int x, int y, const platform::x11::InputDetails& details);
    void onKey(bool isPress, unsigned keySym, unsigned character, const platform::x11::InputDetails& details);
    void onFocus(bool isFocused);
    void onTopLevelFocus(bool isFocused);
    void onRaised();
    void onConfigured();
    void onClose();
    void onGone();

    /** The frame around the client area: 0 for child windows, the window manager's extents otherwise. */
    struct Frame {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    Frame frame();
    /** Asks the owner for its limits (1000009) and makes them a top-level window's size hints; answers the
        client size within them. */
    Zbl::Point applySizeLimits(Zbl::Point clientSize);
    void showTitle();
    void dispatchResized();

    std::unique_ptr<NativeWindow> native;
    /** A child window's top-level ancestor's focus, which activates and deactivates it (a host's window). */
    std::unique_ptr<platform::x11::FocusWatch> topLevelFocus;
    /** A window made with the accept-drops flag: its drop target, from its creation until its X window goes. */
    std::unique_ptr<DropTargetImplX11> dropTarget;
    std::int32_t kind = kNormalKind;
    Zbl::String title;
    bool hasTitle = false;
    bool modified = false;
    bool handleGone = false;
    bool mouseCaptured = false;
    bool mouseInside = false;
    CursorHandle cursor = nullptr;
    bool hasCursor = false;
    // The press that a second one may make a double click of: button, server time, place.
    std::int32_t lastPressButton = 0;
    unsigned long lastPressTime = 0;
    std::int32_t lastPressX = 0;
    std::int32_t lastPressY = 0;
    /** Keys held (by X key code): a press of a held key is an auto-repeat. */
    std::uint64_t heldKeys[4] = {};
    std::int32_t pendingKeyCode = 0;
    std::int32_t reportedState = -1;
};

} // namespace Zh::Rwo::DETAIL
