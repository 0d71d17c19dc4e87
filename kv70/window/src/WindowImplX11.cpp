/*
 * Implements native windows on X11, both top-level ones and children of a host's window.
 * NativeWindow receives X input and passes it through runHandler() to the matching on... method,
 * which turns it into events for the owner by dispatch(). Operations go the other way, from the
 * owner to the X window. A part deletes itself once its X window is gone and the outermost handler
 * has returned, so nothing may touch it after runHandler(). The thread's lists of windows made and
 * being made back the creation rules.
 */
#include "kv70/window/src/WindowImplX11.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kv70/window/Application.h"
#include "kv70/window/Cursors.h"
#include "kv70/window/DeviceContext.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Screens.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/DropTargetImplX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "kv70/window/src/WindowSurfaceX11.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/FocusWatch.h"
#include "platform/x11/KeyText.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Window.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/WindowState.h"
#include "platform/x11/WindowTree.h"

namespace Zh::Rwo {

std::int32_t getEventClass(std::int32_t eventId) {
    // Events fall into blocks of a hundred, so 1105 gives 1100. The timer event is its own class,
    // and other ids give 0.
    if (eventId >= 1000 && eventId <= 1099) return 1000;
    if (eventId >= 1100 && eventId <= 1199) return 1100;
    if (eventId >= 1200 && eventId <= 1299) return 1200;
    return eventId == kTimerEvent ? kTimerEvent : 0;
}

namespace DETAIL {

namespace {

// Events without data still carry a payload pointer; they point here so that it is not null.
char placeholder = 0;
// Per thread: windows are made on the interface thread only, and a window made while another is being made
// is refused there.
thread_local WindowImplX11* windowBeingCreated = nullptr;
// The windows made on this thread, earliest first: a dialog without a parent belongs to the first one's
// top-level window.
thread_local std::vector<const WindowImplX11*> madeWindows;

// X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel, 6 and 7 sideways.
constexpr int kXWheelUp = 4;
constexpr int kXWheelDown = 5;
constexpr int kXWheelLeft = 6;
constexpr int kXWheelRight = 7;
/** Both presses of a double click lie in a square of this side. */
constexpr std::int32_t kDoubleClickSquare = 4;
constexpr std::int32_t kActionPress = 1;
constexpr std::int32_t kActionRelease = 2;
constexpr std::int32_t kActionDoubleClick = 3;
/** The system menu's zoom item: the window takes its preferred size. */
constexpr std::int32_t kZoomCommand = 30301;

std::int32_t buttonOf(int xButton) {
    switch (xButton) {
    case 1: return static_cast<std::int32_t>(kLeftButton);
    case 2: return static_cast<std::int32_t>(kMiddleButton);
    case 3: return static_cast<std::int32_t>(kRightButton);
    // Further buttons, such as 8, give 0, and onButton() drops them.
    default: return 0;
    }
}

std::string utf8Of(const Zbl::String& text) {
    return Zbl::String::toUtf8(text);
}

} // namespace

/** The X window of a native part: its handlers go to the native part. */
class WindowImplX11::NativeWindow : public platform::x11::Window {
public:
    NativeWindow(WindowImplX11& part, platform::x11::Connection& connection, const platform::x11::WindowStyle& style)
        : Window(connection, style), impl(part) {
        // The owner paints through its device context; what it leaves shows the background (onPaint).
        showCanvas(false);
    }

    void onPaint(platform::x11::Canvas&) override {
        impl.runHandler([this] { impl.onPaint(); });
    }
    void onButtonInput(bool isPress, int button, platform::x11::Point at,
                       const platform::x11::InputDetails& details) override {
        impl.runHandler([&] { impl.onButton(isPress, button, at.x, at.y, details); });
    }
    void onMoveInput(platform::x11::Point at, const platform::x11::InputDetails& details) override {
        impl.runHandler([&] { impl.onMove(at.x, at.y, details); });
    }
    void onPointerLeave(platform::x11::Point at, const platform::x11::InputDetails& details) override {
        impl.runHandler([&] { impl.onLeave(at.x, at.y, details); });
    }
    void onKeyInput(bool isPress, unsigned keySym, unsigned character,
                    const platform::x11::InputDetails& details) override {
        impl.runHandler([&] { impl.onKey(isPress, keySym, character, details); });
    }
    void onFocusChange(bool isFocused) override {
        impl.runHandler([&] { impl.onFocus(isFocused); });
    }
    void onResize(platform::x11::Size) override {
        impl.runHandler([this] { impl.onConfigured(); });
    }
    void onWindowStateChange() override {
        impl.runHandler([this] { impl.onConfigured(); });
    }
    void onRaised() override {
        impl.runHandler([this] { impl.onRaised(); });
    }
    void onClose() override {
        impl.runHandler([this] { impl.onClose(); });
    }
    void onDestroyed() override {
        impl.runHandler([this] { impl.onGone(); });
    }

private:
    WindowImplX11& impl;
};

WindowImplX11::WindowImplX11(WindowBase* window) : WindowImplBaseX11(window) {}

WindowImplX11::~WindowImplX11() {
    // Both thread-wide records must lose this pointer, or a later window on the thread could
    // follow it.
    if (windowBeingCreated == this) windowBeingCreated = nullptr;
    madeWindows.erase(std::remove(madeWindows.begin(), madeWindows.end(), this), madeWindows.end());
    if (mouseCaptured)
        if (platform::x11::Connection* connection = openedLayerConnection(); connection != nullptr)
            platform::x11::releasePointer(*connection);
    // The focus callback captures this part, so the watch ends before the members it uses.
    topLevelFocus.reset();
    dropTarget.reset();
    // An X window still there goes with its native part; its handlers are not called any more.
    if (native) {
        // The connection is fetched while native exists, since it is still needed to send the
        // destruction after the reset.
        platform::x11::Connection& connection = native->connection();
        native.reset();
        connection.flush();
    }
}

WindowImplX11* WindowImplX11::beingCreated() {
    return windowBeingCreated;
}

const WindowImplX11* WindowImplX11::firstWindow() {
    for (const WindowImplX11* window : madeWindows)
        if (window->getHandle() != 0) return window;
    return nullptr;
}

template <typename Call> void WindowImplX11::runHandler(Call&& call) {
    // Handlers can nest when one causes another. The depth keeps the part alive until the
    // outermost ends, and catching exceptions here makes sure that the count goes down again.
    ++nestingDepth;
    try {
        call();
    } catch (...) {
        std::fprintf(stderr, "window handler: an exception\n");
    }
    --nestingDepth;
    finishIfGone();
}

void WindowImplX11::finishIfGone() {
    // All three must hold: the X window was reported gone, the handle was cleared, and no handler
    // of this part is still running.
    if (!handleGone || handle != 0 || nestingDepth != 0) return;
    // Both values are copied to locals because they are needed after this object is deleted.
    WindowBase* window = owner;
    const bool deletesOwner = deleteOwnerWhenDestroyed;
    // The owner drops its pointer first, so that deleting it below does not delete this part a
    // second time.
    if (window != nullptr) window->forgetImpl(this);
    topLevelFocus.reset();
    // The X window object may still be on the stack of the pump that reported it gone: it goes later.
    retireWindow(std::move(native));
    delete this;
    if (deletesOwner) delete window;
}

bool WindowImplX11::create(const WindowParams& params, std::int32_t windowKind) {
    // Windows are made on the interface thread only.
    assert(isLayerThread());
    // A part makes one X window in its life, and creations do not nest on a thread.
    if (!isLayerThread() || windowBeingCreated != nullptr || native) return false;
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr || owner == nullptr) return false;
    // An unknown kind falls back to a normal window.
    kind = windowKind >= kNormalKind && windowKind <= kVstChildKind ? windowKind : kNormalKind;
    deleteOwnerWhenDestroyed = owner->getDeleteOwnerWhenDestroyed();
    captureWhileButtonDown = owner->getCaptureWhileButtonDown();

    platform::x11::WindowStyle style;
    style.isVisible = false;
    // A background of 0 gives white; another value supplies its low 24 bits as the colour.
    if ((params.flags & WindowParams::kHasBackground) != 0)
        style.background = params.background != 0 ? (params.background & 0xFFFFFF) : 0xFFFFFF;
    NativeHandle parentHandle = 0;
    if ((params.flags & WindowParams::kHasParent) != 0 && params.parent != nullptr) {
        // The parent stays set on the owner even if a later step fails, which is why
        // VSTWindow::open() clears it itself.
        owner->setParent(params.parent);
        parentHandle = params.parent->getHandle();
        // A parent that is gone fails the creation: nothing is made.
        if (parentHandle == 0 || !platform::x11::outerSize(*connection, parentHandle)) return false;
    }
    // A child lies inside the given parent. A top-level window instead takes the parent's
    // top-level window as its owner, and may have none.
    if (!isTopLevel()) {
        if (parentHandle == 0) return false;
        style.parent = parentHandle;
    } else if (parentHandle != 0) {
        style.owner = platform::x11::topLevelAncestor(*connection, parentHandle);
    }
    std::int32_t width = 400;
    std::int32_t height = 300;
    if ((params.flags & WindowParams::kHasSize) != 0) {
        // X refuses windows of zero width or height, so the size is at least 1 by 1.
        width = std::max(params.rect.width(), 1);
        height = std::max(params.rect.height(), 1);
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    if ((params.flags & WindowParams::kHasPosition) != 0) {
        x = params.rect.left;
        y = params.rect.top;
        if (isTopLevel()) {
            const Zbl::Rect work = getWorkArea();
            // The corner is brought into the work area: with one from 0 to 1920, x of 2500 becomes
            // 1920 and -50 becomes 0. A child's position is relative to its parent and is not
            // limited.
            x = std::max(std::min(x, work.right), work.left);
            y = std::max(std::min(y, work.bottom), work.top);
        }
    }
    style.frame = platform::x11::Rect::at(x, y, width, height);
    if ((params.flags & WindowParams::kHasTitle) != 0) {
        title = params.title;
        hasTitle = true;
        style.title = utf8Of(title);
    }

    // Set while the X window is being made, so that beingCreated() can find the part and a nested
    // create() is refused.
    windowBeingCreated = this;
    native = std::make_unique<NativeWindow>(*this, *connection, style);
    windowBeingCreated = nullptr;
    if (!native->exists()) {
        native.reset();
        return false;
    }
    // The handle is set before the created event, so the owner's handler can already use the
    // window.
    setHandle(native->id());
    madeWindows.push_back(this);
    if ((params.extraFlags & WindowParams::kAcceptsDrops) != 0) dropTarget = std::make_unique<DropTargetImplX11>(*this);
    const std::string& className = windowClassName(static_cast<WindowClass>(kind));
    platform::x11::setWindowClass(*connection, native->id(), className, className);
    dispatch(kCreatedEvent, &placeholder, false);
    if (handle == 0) return false;
    if (isTopLevel()) {
        // The limits are asked for after the created event, when the owner has had its chance to
        // set itself up.
        const Zbl::Point limited = applySizeLimits({width, height});
        if (limited.x != width || limited.y != height) native->resize({std::max(limited.x, 1), std::max(limited.y, 1)});
    } else if (const platform::x11::WindowId top = platform::x11::topLevelAncestor(*connection, native->id());
               top != 0) {
        // A child learns of activation through the focus of the top-level window around it, which
        // may belong to the host.
        topLevelFocus = platform::x11::watchFocus(*connection, top, [this](bool isFocused) {
            runHandler([&] { onTopLevelFocus(isFocused); });
        });
    }
    // A child is shown at once; a top-level window waits for show() unless the style has the
    // 0x10000000 bit.
    if (!isTopLevel() || (params.style & 0x10000000) != 0) native->show(true);
    // A host looks for the editor's window as soon as the open returns: the server has it by then.
    connection->sync();
    return true;
}

void WindowImplX11::onPaint() {
    if (!native) return;
    const platform::x11::Rect painted = native->paintArea();
    const PaintRecord record{{painted.left, painted.top, painted.right, painted.bottom}};
    WindowSurfaceX11 surface(*native);
    DeviceContext context;
    // The context lives on the stack and is bound for this one event, so a handler must not keep
    // it.
    context.bind(&surface, &record);
    dispatch(kPaintEvent, &context, false);
    context.unbind();
    // If the owner put no pixels, an empty set is shown for the painted area, which lets the
    // background appear there.
    if (surface.pixelsPut() == 0 && native) native->showPixels({}, painted);
}

std::uint32_t* WindowImplX11::getSharedPicture(std::int32_t index, Zbl::Point size) {
    return native ? native->sharedPicture(index, {size.x, size.y}) : nullptr;
}

void* WindowImplX11::acquireDeviceContext() {
    if (!native || !native->exists()) return nullptr;
    // The caller owns the result and must hand it back to releaseDeviceContext(), which frees both
    // the context and its surface.
    auto* context = new DeviceContext;
    context->bind(new WindowSurfaceX11(*native));
    return context;
}

void WindowImplX11::releaseDeviceContext(void* acquired) {
    auto* context = static_cast<DeviceContext*>(acquired);
    if (context == nullptr) return;
    // The surface was allocated in acquireDeviceContext() and is reached through the context, so
    // it goes first.
    delete static_cast<WindowSurfaceX11*>(context->getHdc());
    delete context;
}

void WindowImplX11::onButton(bool isPress, int xButton, int x, int y, const platform::x11::InputDetails& details) {
    const std::uint32_t modifiers = modifierBitsOf(details.state);
    if (xButton >= kXWheelUp && xButton <= kXWheelRight) {
        // X reports a wheel notch as a press and a release; counting the press alone gives one
        // event for each notch.
        if (!isPress) return;
        WheelEvent wheel;
        wheel.x = x;
        wheel.y = y;
        wheel.modifiers = modifiers;
        wheel.delta = xButton == kXWheelUp || xButton == kXWheelLeft ? kWheelNotch : -kWheelNotch;
        // Shift turns the wheel sideways: button 5 with Shift gives a delta of -kWheelNotch and
        // vertical 0.
        wheel.vertical = xButton <= kXWheelDown && (modifiers & kShiftBit) == 0 ? 1 : 0;
        dispatch(kWheelEvent, &wheel, false);
        return;
    }
    const std::int32_t button = buttonOf(xButton);
    if (button == 0) return;
    if (kind == kRtasChildKind && button == static_cast<std::int32_t>(kRightButton) &&
        (modifiers & (kCtrlBit | kAltBit)) == (kCtrlBit | kAltBit)) {
        // Ctrl+Alt right clicks belong to the parent window, at the place in its client area.
        WindowBase* parentWindow = owner != nullptr ? owner->getParent() : nullptr;
        if (parentWindow != nullptr && parentWindow->getImpl() != nullptr) {
            Zbl::Point at{0, 0};
            // For a child this is its place within the parent, so a click at 5,5 in a child at
            // 20,30 is forwarded as 25,35.
            getPosition(at, true);
            MouseEvent forwarded{x + at.x, y + at.y, modifiers, button, isPress ? kActionPress : kActionRelease};
            parentWindow->getImpl()->dispatch(kMouseButtonEvent, &forwarded, false);
        }
        return;
    }
    MouseEvent event{x, y, modifiers, button, kActionRelease};
    if (isPress) {
        if (button == static_cast<std::int32_t>(kRightButton)) bringToTop();
        const int limit = doubleClickTime();
        // The same button must be pressed again in time and within 2 pixels on each axis: after
        // 100,100 a press at 102,99 counts and one at 103,100 does not.
        const bool isDouble = lastPressButton == button && details.time - lastPressTime <= static_cast<unsigned long>(limit) &&
                              std::abs(x - lastPressX) <= kDoubleClickSquare / 2 &&
                              std::abs(y - lastPressY) <= kDoubleClickSquare / 2;
        event.action = isDouble ? kActionDoubleClick : kActionPress;
        // A double click ends its sequence: the next press starts a new one.
        lastPressButton = isDouble ? 0 : button;
        lastPressTime = details.time;
        lastPressX = x;
        lastPressY = y;
        // The capture is settled before the event is sent, both here and on release, so the
        // owner's handler sees the new state.
        if (captureWhileButtonDown) captureMouse();
    } else if (captureWhileButtonDown && mouseCaptured) {
        releaseMouse();
    }
    dispatch(kMouseButtonEvent, &event, false);
}

void WindowImplX11::onMove(int x, int y, const platform::x11::InputDetails& details) {
    MouseMoveEvent move{x, y, modifierBitsOf(details.state)};
    const bool isCaptured = captureWhileButtonDown && mouseCaptured;
    if (!isCaptured && native) {
        // Without a capture a window hears the pointer only over itself (X's implicit grab reports more).
        const platform::x11::Size size = native->clientSize();
        if (x < 0 || y < 0 || x >= size.width || y >= size.height) return;
    }
    if (!mouseInside) {
        mouseInside = true;
        // The enter event gets its own copy, so a handler that changes it does not alter the move
        // event that follows.
        MouseMoveEvent entered = move;
        dispatch(kMouseEnterEvent, &entered, false);
    }
    // Moves during a capture are a separate event and may carry coordinates outside the window.
    dispatch(isCaptured ? kMouseMoveCapturedEvent : kMouseMoveEvent, &move, false);
}

void WindowImplX11::onLeave(int, int, const platform::x11::InputDetails& details) {
    if (details.crossingMode == platform::x11::kCrossingGrab) {
        // Another grab took the pointer: the capture is lost.
        if (mouseCaptured) {
            // The pointer has already gone to the other grab, so the flag is cleared without
            // releasing anything.
            mouseCaptured = false;
        }
        dispatch(kCaptureLostEvent, &placeholder, false);
        return;
    }
    // Crossings that come from the end of a grab are ignored, as is a leave without an earlier
    // enter.
    if (details.crossingMode != platform::x11::kCrossingNormal || !mouseInside) return;
    // While the mouse is captured the pointer still counts as inside, so no leave event is sent.
    if (captureWhileButtonDown && mouseCaptured) return;
    mouseInside = false;
    MouseMoveEvent left{0, 0, modifierBitsOf(details.state)};
    dispatch(kMouseLeaveEvent, &left, false);
}

void WindowImplX11::onKey(bool isPress, unsigned keySym, unsigned character,
                          const platform::x11::InputDetails& details) {
    const unsigned keyCode = details.keyCode & 0xFF;
    // heldKeys has one bit for each of the 256 key codes: code 100 is bit 36 of word 1.
    std::uint64_t& heldWord = heldKeys[keyCode / 64];
    const std::uint64_t heldBit = std::uint64_t{1} << (keyCode % 64);
    // Taken before the bit is updated, so a press of a key already down is known as a repeat.
    const bool wasDown = (heldWord & heldBit) != 0;
    if (isPress)
        heldWord |= heldBit;
    else
        heldWord &= ~heldBit;

    const TranslatedKey translated = translateKey(keyCode, details.state, isPress);
    const std::int32_t code = translated.keyCode;
    const std::int32_t scan = translated.scanCode;
    if (!isPress) {
        KeyEvent up{code, scan, false};
        dispatch(kKeyUpEvent, &up, true);
        return;
    }
    KeyEvent down{code, scan, !wasDown};
    // A key that the owner or the application takes gives neither a character nor a shortcut.
    if (dispatch(kKeyDownEvent, &down, true)) return;
    Application* application = getApplication();
    const bool isProgram = application != nullptr && application->getKind() == 1;
    const std::string text = platform::x11::textOfKey(keySym, character);
    if (!isProgram) {
        // As a host's own loop translates every key: each typed character becomes a character event.
        if (!text.empty()) {
            Zbl::String typed = Zbl::String::fromUtf8(text);
            dispatch(kCharacterEvent, &typed, true);
        }
        return;
    }
    pendingKeyCode = code;
    if (!text.empty()) {
        Zbl::String typed = Zbl::String::fromUtf8(text);
        const std::int32_t taken = pendingKeyCode;
        // The pending key is cleared while the character event runs and put back if nobody took
        // the character, so a shortcut is tried only for input left unused.
        pendingKeyCode = 0;
        if (dispatch(kCharacterEvent, &typed, true)) return;
        pendingKeyCode = taken;
    }
    const std::int32_t pending = pendingKeyCode;
    pendingKeyCode = 0;
    // Holding down a key that types nothing does not repeat its shortcut.
    if (wasDown && text.empty()) return;
    auto& shortcuts = application->shortcuts();
    auto found = shortcuts.find(pending);
    // The second search clears bits 17 to 23, so 0x00020041 is also looked up as 0x41, while bit
    // 16 and the top byte stay. An exact entry wins because it is tried first.
    if (found == shortcuts.end()) found = shortcuts.find(pending & static_cast<std::int32_t>(0xFF01FFFF));
    if (found == shortcuts.end()) return;
    std::int32_t command = found->second;
    // Zooming is done by the window itself; other positive commands go to the owner and then to
    // the application.
    if (command == kZoomCommand) {
        zoomToPreferredSize();
    } else if (command > 0) {
        dispatch(kCommandEvent, &command, true);
    }
}

void WindowImplX11::onFocus(bool isFocused) {
    if (!isFocused) dispatch(kFocusLostEvent, &placeholder, false);
    // A child stops here and gets its activation events from onTopLevelFocus().
    if (!isTopLevel()) return;
    dispatch(isFocused ? kActivatedEvent : kDeactivatedEvent, &placeholder, false);
    if (Application* application = getApplication(); application != nullptr)
        application->sendEvent(isFocused ? kAppActivatedEvent : kAppDeactivatedEvent, &placeholder);
}

void WindowImplX11::onTopLevelFocus(bool isFocused) {
    dispatch(isFocused ? kActivatedEvent : kDeactivatedEvent, &placeholder, false);
    // A top-level window of the layer tells the application itself.
    const platform::x11::WindowId top =
        native ? platform::x11::topLevelAncestor(native->connection(), native->id()) : 0;
    if (top == 0 || native->connection().find(top) != nullptr) return;
    if (Application* application = getApplication(); application != nullptr)
        application->sendEvent(isFocused ? kAppActivatedEvent : kAppDeactivatedEvent, &placeholder);
}

void WindowImplX11::onRaised() {
    dispatch(kRaisedEvent, &placeholder, false);
}

void WindowImplX11::onConfigured() {
    // The window manager or the user resized it: the owner's limits of now become the hints for the next time.
    if (isTopLevel() && native) applySizeLimits({0, 0});
    dispatchResized();
}

void WindowImplX11::dispatchResized() {
    // Minimized is tested first, so it wins when both states are set.
    std::int32_t state = isMinimized() ? kSizeMinimized : isMaximized() ? kSizeMaximized : kSizeRestored;
    dispatch(kResizedEvent, &state, false);
}

void WindowImplX11::onClose() {
    // An owner that does not answer lets the window close. Destroying it then leads through
    // onDestroyed() to onGone().
    bool mayClose = true;
    dispatch(kCloseRequestEvent, &mayClose, false);
    if (mayClose && native) native->destroy();
}

void WindowImplX11::onGone() {
    // The helpers and the mouse capture end while the window is still known by its handle.
    topLevelFocus.reset();
    dropTarget.reset();
    if (mouseCaptured) releaseMouse();
    // Sent before the handle is cleared, so the owner can still identify the window.
    dispatch(kDestroyedEvent, &placeholder, false);
    setHandle(0);
    // This marks the part for finishIfGone(), which runs when the outermost handler returns.
    handleGone = true;
}

Zbl::Point WindowImplX11::applySizeLimits(Zbl::Point clientSize) {
    SizeLimits limits;
    // Without an answer the size comes back unchanged and the present hints are left alone.
    if (!dispatch(kSizeLimitsEvent, &limits, false) || !native) return clientSize;
    std::optional<platform::x11::Size> minimum;
    std::optional<platform::x11::Size> maximum;
    if ((limits.flags & SizeLimits::kHasMinimum) != 0) {
        minimum = platform::x11::Size{limits.minWidth, limits.minHeight};
        clientSize = {std::max(clientSize.x, limits.minWidth), std::max(clientSize.y, limits.minHeight)};
    }
    if ((limits.flags & SizeLimits::kHasMaximum) != 0) {
        maximum = platform::x11::Size{limits.maxWidth, limits.maxHeight};
        // The maximum is applied after the minimum and so wins if they conflict. With limits of
        // 200 by 100 and 800 by 600, a request for 1000 by 50 gives 800 by 100.
        clientSize = {std::min(clientSize.x, limits.maxWidth), std::min(clientSize.y, limits.maxHeight)};
    }
    platform::x11::setSizeLimits(native->connection(), native->id(), minimum, maximum);
    return clientSize;
}

void WindowImplX11::updateMenu(const HMenu& menu) {
    // The owner or the application may settle the whole menu at once under id -1; otherwise the
    // items of kind 0 are asked for one by one.
    MenuCommand all{-1, menu};
    if (dispatch(kMenuUpdateEvent, &all, true)) return;
    for (std::int32_t position = 0; position < menu.getItemCount(); ++position) {
        if (menu.getItemKind(position) != 0) continue;
        MenuCommand item{menu.getItemId(position), menu};
        // If nobody answers for the zoom item, it is enabled just while the window is neither
        // minimized nor maximized.
        if (!dispatch(kMenuItemUpdateEvent, &item, true) && item.commandId == kZoomCommand) {
            HMenu zoomed = menu;
            zoomed.enableItem(kZoomCommand, isNormal());
        }
    }
}

// ---- Window operations ------------------------------------------------------------------------------------

WindowImplX11::Frame WindowImplX11::frame() {
    // Children have no window manager frame, so their outer and client rectangles are the same.
    // The zero frame also serves while no extents are reported.
    if (!isTopLevel() || !native) return {};
    const std::optional<platform::x11::FrameExtents> extents =
        platform::x11::frameExtents(native->connection(), native->id());
    if (!extents) return {};
    return {extents->left, extents->top, extents->right, extents->bottom};
}

bool WindowImplX11::isVisible() {
    // The window's own record and the server must agree: a shown child of an unmapped parent is
    // not visible.
    return native && native->exists() && native->isShown() && WindowImplBaseX11::isVisible();
}

void WindowImplX11::showTitle() {
    if (!native) return;
    Zbl::String shown = title;
    // The mark goes on a copy, so "Mix" shows as "Mix*" and the stored title stays clean when the
    // flag is cleared.
    if (modified) shown += u"*";
    native->setTitle(utf8Of(shown));
    // Sent now, as the other operations are: it would wait in the buffer for the next turn.
    native->connection().flush();
}

void WindowImplX11::setTitle(const char16_t* text) {
    title = text != nullptr ? Zbl::String(text) : Zbl::String();
    hasTitle = true;
    showTitle();
}

void WindowImplX11::setModified(bool isModified) {
    if (modified == isModified) return;
    modified = isModified;
    showTitle();
}

// A child window shows no menu bar and no icon; a top-level one keeps its menu tree for 1201 and 1202 only.
void WindowImplX11::setMenu(const HMenuBar&) {}
void WindowImplX11::setIcon(std::uintptr_t) {}

void WindowImplX11::setCursor(CursorHandle value) {
    cursor = value;
    hasCursor = true;
    WindowImplBaseX11::setCursor(value);
}

void WindowImplX11::resetCursor() {
    // With no cursor set there is nothing to undo, and the server is not troubled.
    if (!hasCursor) return;
    hasCursor = false;
    cursor = nullptr;
    WindowImplBaseX11::setCursor(systemCursor(kArrowCursor));
}

void WindowImplX11::show(bool isShown) {
    if (native) native->show(isShown);
}

void WindowImplX11::bringToTop() {
    if (!native || !native->exists()) return;
    native->raise();
    dispatch(kRaisedEvent, &placeholder, false);
}

bool WindowImplX11::destroyWindow() {
    if (!native || !native->exists()) return false;
    // The native part may be gone once destroy returns: nothing of it is touched after.
    platform::x11::Connection& connection = native->connection();
    native->destroy();
    connection.flush();
    return true;
}

void WindowImplX11::maximize() {
    // This is a request to the window manager, so isMaximized() may still give the old state right
    // afterwards.
    if (isTopLevel() && native) platform::x11::requestMaximised(native->connection(), native->id(), true);
}

void WindowImplX11::minimize() {
    if (isTopLevel() && native) platform::x11::requestIconified(native->connection(), native->id());
}

void WindowImplX11::restore() {
    if (!isTopLevel() || !native) return;
    platform::x11::requestMaximised(native->connection(), native->id(), false);
    // Mapping the window also brings it back from the iconified state.
    native->show(true);
}

bool WindowImplX11::isMaximized() {
    return isTopLevel() && native && platform::x11::windowManagerState(native->connection(), native->id()).isMaximised;
}

bool WindowImplX11::isMinimized() {
    return isTopLevel() && native && platform::x11::windowManagerState(native->connection(), native->id()).isMinimised;
}

bool WindowImplX11::invalidate() {
    if (!native || !native->exists()) return false;
    native->invalidate();
    return true;
}

void WindowImplX11::invalidateRect(const Zbl::Rect& rect) {
    if (native) native->invalidate(platform::x11::Rect{rect.left, rect.top, rect.right, rect.bottom});
}

bool WindowImplX11::update() {
    if (!native || !native->exists()) return false;
    native->update();
    return true;
}

void WindowImplX11::getRect(Zbl::Rect& rect, bool client) {
    rect = {};
    if (!native || !native->exists()) return;
    const platform::x11::Size size = native->clientSize();
    // A child reports its place within its parent, a top-level window its place on the screen.
    platform::x11::Point at{native->frame().left, native->frame().top};
    if (isTopLevel()) at = platform::x11::screenPosition(native->connection(), native->id());
    rect = {at.x, at.y, at.x + size.width, at.y + size.height};
    if (client) return;
    const Frame around = frame();
    // The frame is added around the client area: 100,100 to 500,400 with a frame of 4, 24, 4, 4
    // gives 96,76 to 504,404.
    rect = {rect.left - around.left, rect.top - around.top, rect.right + around.right, rect.bottom + around.bottom};
}

void WindowImplX11::setRect(const Zbl::Rect& rect, bool client) {
    if (!native || !native->exists()) return;
    const Frame around = client ? Frame{} : frame();
    // An outer rectangle is reduced to the client area, the reverse of the step in getRect().
    const Zbl::Rect inside{rect.left + around.left, rect.top + around.top, rect.right - around.right,
                           rect.bottom - around.bottom};
    Zbl::Point size{inside.width(), inside.height()};
    // As the system keeps a top-level window inside the limits its owner answers at each change of size.
    if (isTopLevel()) size = applySizeLimits(size);
    native->setFrame(platform::x11::Rect::at(inside.left, inside.top, std::max(size.x, 1), std::max(size.y, 1)));
    native->connection().flush();
    // A child's owner is told at once; for a top-level window the event follows from
    // onConfigured().
    if (!isTopLevel()) dispatchResized();
}

void WindowImplX11::setSize(const Zbl::Point& size, bool client) {
    if (!native || !native->exists()) return;
    const Frame around = client ? Frame{} : frame();
    // An outer size of 408 by 328 with a frame of 4, 24, 4, 4 leaves a client size of 400 by 300.
    // The position is not touched.
    Zbl::Point inside{size.x - around.left - around.right, size.y - around.top - around.bottom};
    if (isTopLevel()) inside = applySizeLimits(inside);
    native->resize({std::max(inside.x, 1), std::max(inside.y, 1)});
    native->connection().flush();
    if (!isTopLevel()) dispatchResized();
}

void WindowImplX11::setPosition(const Zbl::Point& position, bool client) {
    if (!native || !native->exists()) return;
    Zbl::Point at = position;
    if (client) {
        const Frame around = frame();
        // The limits below apply to the outer corner, so a client position is first moved out by
        // the frame.
        at = {at.x - around.left, at.y - around.top};
    }
    if (isTopLevel()) {
        // Kept on screen: at most 4 pixels before the right and bottom edges of the screen's work area.
        constexpr std::int32_t kInside = 4;
        Screen screen = screenAt(at);
        // For a corner on no screen, the first screen whose horizontal span holds x is taken, or
        // else the first in the list. A corner beyond the last screen's work area on the right or
        // below goes to that last screen.
        if (!screen.valid) {
            const std::vector<Screen>& screens = screenList();
            screen = screens.empty() ? Screen{kFallbackScreen, kFallbackScreen, true} : screens.front();
            for (const Screen& candidate : screens)
                if (at.x >= candidate.bounds.left && at.x <= candidate.bounds.right) {
                    screen = candidate;
                    break;
                }
            if (!screens.empty() && (at.x > screens.back().workArea.right || at.y > screens.back().workArea.bottom))
                screen = screens.back();
        }
        // With a work area ending at 1920, x of 2500 becomes 1916. The left and top edges are not
        // limited.
        at.x = std::min(at.x, screen.workArea.right - kInside);
        at.y = std::min(at.y, screen.workArea.bottom - kInside);
        const Frame around = frame();
        // Back from the outer corner to the client corner, which is what the X window is moved by.
        at = {at.x + around.left, at.y + around.top};
    }
    native->move({at.x, at.y});
    native->connection().flush();
}

void WindowImplX11::getNormalRect(Zbl::Rect& rect, bool client) {
    getRect(rect, client);
}

void WindowImplX11::setNormalRect(const Zbl::Rect& rect, bool client) {
    setRect(rect, client);
}

bool WindowImplX11::getPlacement(WindowPlacement& placement) {
    if (!native || !native->exists()) return false;
    placement.state = !isVisible() ? 0 : isMaximized() ? 3 : isMinimized() ? 2 : 1;
    Zbl::Rect outer;
    getRect(outer, false);
    Zbl::Rect inner;
    getRect(inner, true);
    // The position is that of the outer frame while the size is the client area's, the same
    // pairing that setPlacement() applies.
    placement.x = outer.left;
    placement.y = outer.top;
    placement.width = inner.width();
    placement.height = inner.height();
    placement.layer = isTopLevel() && platform::x11::windowManagerState(native->connection(), native->id()).isAbove ? 4 : 0;
    placement.zIndex = 0;
    return true;
}

bool WindowImplX11::setPlacement(const WindowPlacement& placement) {
    if (!native || !native->exists()) return false;
    // Values from -9999 down keep the position; sizes of 0 keep the size.
    constexpr std::int32_t kKeep = -9999;
    if (placement.x >= kKeep && placement.y >= kKeep) setPosition({placement.x, placement.y}, false);
    // Both sizes must be positive, or neither is used.
    if (placement.width > 0 && placement.height > 0) setSize({placement.width, placement.height}, true);
    // The state comes after the position and size, so these are in place before the window is
    // minimized or maximized. Other values leave the state alone.
    switch (placement.state) {
    case 0: show(false); break;
    case 1: restore(); break;
    case 2: minimize(); break;
    case 3: maximize(); break;
    default: break;
    }
    return true;
}

void WindowImplX11::clientToScreen(Zbl::Point& point) {
    WindowImplBaseX11::clientToScreen(point);
}

void WindowImplX11::captureMouse() {
    if (!native || !native->exists() || mouseCaptured) return;
    // The flag follows the server's answer, so a refused grab leaves the mouse uncaptured and a
    // later call may try again.
    if (platform::x11::grabPointer(native->connection(), native->id())) mouseCaptured = true;
}

bool WindowImplX11::releaseMouse() {
    // The result tells whether there was a capture to end; a second call does nothing.
    if (!mouseCaptured) return false;
    mouseCaptured = false;
    if (platform::x11::Connection* connection = openedLayerConnection(); connection != nullptr)
        platform::x11::releasePointer(*connection);
    return true;
}

} // namespace DETAIL

} // namespace Zh::Rwo
