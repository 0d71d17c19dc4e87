#include "platform/x11/Connection.h"

#include "platform/system/Library.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Window.h"
#include "platform/x11/src/ConnectionState.h"
#include "platform/x11/src/SharedImage.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
// Xlibint.h: the per-display error hooks. It defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform::x11 {

namespace {

// Errors reach a display's hooks by two paths. Errors read while Xlib waits for a reply (_XReply: XSync,
// any request with an answer) go to the extension error hooks first (XESetError). Errors read while
// Xlib looks for events (XPending, XNextEvent) skip those hooks; _XError gives them to the display's
// wire-to-error converters (XESetWireToError, one per error code) before the process-wide handler, and a
// converter that answers False ends the error there. Both are per display, so this connection takes its
// own errors whatever XSetErrorHandler a DAW or a plug-in installed. The converters carry no user pointer:
// a display finds its connection in this table.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
struct DisplayHooks {
    ErrorSink* sink = nullptr;
    std::array<WireToError, 256> previous{};
};
std::mutex hooksLock;
std::map<Display*, DisplayHooks> hooksByDisplay;

// Paints of at least this many bytes go through a shared segment; segments grow in steps of a granule.
constexpr std::size_t kSharedImageMinimumBytes = 64 * 1024;
constexpr std::size_t kSharedImageGranule = 256 * 1024;
// The paints' segment holds two images in turn: the server reads one while the next paint fills the other.
constexpr int kSharedImageImages = 2;
// Events one turn handles at most, so that a flood (pointer motion) cannot hold the posted calls and timers.
constexpr int kEventsPerTurn = 1000;
constexpr auto kDefaultModalTurn = std::chrono::milliseconds{50};

Bool takeWireError(Display* display, XErrorEvent* event, xError* wire) {
    // A converter installed over this one that hands errors back to the one it replaced would come round
    // again: the second time the error goes on as Xlib's default would let it.
    thread_local bool isInside = false;
    if (isInside) return True;
    struct Inside {
        Inside() { isInside = true; }
        ~Inside() { isInside = false; }
    } inside;
    WireToError previous = nullptr;
    ErrorSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(hooksLock);
        auto found = hooksByDisplay.find(display);
        if (found != hooksByDisplay.end()) {
            sink = found->second.sink;
            previous = found->second.previous[wire->errorCode];
        }
    }
    // The converter in place before ours fills the event (an extension's own fields) and may end the error.
    if (previous != nullptr && previous != takeWireError && !previous(display, event, wire)) return False;
    if (sink == nullptr) return True;
    sink->record(event->error_code, event->request_code, event->minor_code, event->resourceid, event->serial);
    return False;
}

int takeReplyError(Display* display, xError* error, XExtCodes*, int* result) {
    ErrorSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(hooksLock);
        auto found = hooksByDisplay.find(display);
        if (found != hooksByDisplay.end()) sink = found->second.sink;
    }
    if (sink == nullptr) return False;
    // The wire carries the low 16 bits of the request serial: widen it against the last request sent.
    const unsigned long last = NextRequest(display) - 1;
    unsigned long serial = (last & ~0xFFFFUL) | error->sequenceNumber;
    if (serial > last) serial -= 0x10000UL;
    sink->record(error->errorCode, error->majorCode, error->minorCode, error->resourceID, serial);
    *result = 0;
    return True;
}

bool isOurs(Display* display) {
    std::lock_guard<std::mutex> lock(hooksLock);
    return hooksByDisplay.count(display) != 0;
}

// Xlib's own handler for a lost server (libX11 1.8) prints and ends the process before a display's exit
// handler is reached, so the process-wide handler is one that returns for this layer's displays and leaves
// every other display to the handler that was in place. Installed once; a later open puts it back in front
// of a handler that a DAW or plug-in installed since.
std::mutex ioHandlerLock;
XIOErrorHandler previousIoHandler = nullptr;

int takeIoError(Display* display) {
    if (isOurs(display)) return 0; // the display's exit handler marks the connection lost
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(ioHandlerLock);
        previous = previousIoHandler;
    }
    if (previous != nullptr) return previous(display);
    std::exit(1); // what Xlib's own handler does for a display that is not ours
}

int reportAnyError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X11 error %d (%s) request %d.%d resource 0x%lx\n", error->error_code, text,
                 error->request_code, error->minor_code, error->resourceid);
    return 0;
}

void installIoHandler() {
    std::lock_guard<std::mutex> lock(ioHandlerLock);
    XIOErrorHandler current = XSetIOErrorHandler(takeIoError);
    if (current != takeIoError) {
        previousIoHandler = current;
        // Xlib keeps the handler for the process's life: the library that holds it (a plug-in's, which a
        // DAW may unload) stays loaded as long.
        platform::keepModuleLoaded(reinterpret_cast<const void*>(&takeIoError));
    }
}

void markLost(Display*, void* data) {
    auto* sink = static_cast<ErrorSink*>(data);
    if (!sink->lost.exchange(true)) std::fprintf(stderr, "X11 connection to %s lost\n", sink->name.c_str());
}

int channelShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int channelWidth(unsigned long mask) {
    int width = 0;
    for (; mask != 0; mask >>= 1)
        width += static_cast<int>(mask & 1UL);
    return width;
}

unsigned long channelValue(unsigned value8, unsigned long mask) {
    const int width = channelWidth(mask);
    if (width == 0) return 0;
    const unsigned long value = width >= 8 ? static_cast<unsigned long>(value8) << (width - 8)
                                           : static_cast<unsigned long>(value8) >> (8 - width);
    return (value << channelShift(mask)) & mask;
}

unsigned long pixelFor(Colour colour, const Visual* visual, int depth) {
    const unsigned long rgb = channelValue((colour >> 16) & 0xFF, visual->red_mask) |
                              channelValue((colour >> 8) & 0xFF, visual->green_mask) |
                              channelValue(colour & 0xFF, visual->blue_mask);
    // Bits of the depth that no colour uses are alpha (a 32-bit visual): opaque.
    const unsigned long depthBits = depth >= 32 ? 0xFFFFFFFFUL : ((1UL << depth) - 1);
    const unsigned long alpha = depthBits & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    return rgb | alpha;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// State

Connection::State::State(Connection& self, Display* xDisplay) : connection(self), display(xDisplay) {
    name = DisplayString(display);
    sink.name = name;
    screen = DefaultScreen(display);
    root = RootWindow(display, screen);
    visual = DefaultVisual(display, screen);
    depth = DefaultDepth(display, screen);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(hooksLock);
        hooksByDisplay[display].sink = &sink;
    }
    installErrorHooks();
    // Xlib would end the process when the server goes; this marks the connection lost instead.
    installIoHandler();
    XSetIOErrorExitHandler(display, markLost, &sink);
}

Connection::State::~State() {
    if (wakeFd >= 0) ::close(wakeFd);
}

void Connection::State::installErrorHooks() {
    if (extensionCodes == nullptr) {
        extensionCodes = XAddExtension(display);
        if (extensionCodes != nullptr) XESetError(display, extensionCodes->extension, takeReplyError);
    }
    // XESetWireToError takes the lock of the display: the table is not locked around it.
    for (int code = 1; code < 256; ++code) {
        WireToError current = XESetWireToError(display, code, takeWireError);
        if (current == takeWireError) continue;
        std::lock_guard<std::mutex> lock(hooksLock);
        hooksByDisplay[display].previous[static_cast<std::size_t>(code)] = current;
    }
}

void ErrorSink::record(int code, int major, int minor, unsigned long resource, unsigned long serial) {
    if (quietFrom != 0 && serial >= quietFrom && (quietTo == 0 || serial <= quietTo)) {
        isQuietRefused = true;
        return;
    }
    errors.fetch_add(1);
    lastError.store(code);
    if (major == X_CreateWindow) failedCreations.push_back(serial);
    std::fprintf(stderr, "X11 error %d request %d.%d resource 0x%lx\n", code, major, minor, resource);
}

Atom Connection::State::atom(const char* atomName) {
    auto found = atoms.find(atomName);
    if (found != atoms.end()) return found->second;
    if (isLost()) return None;
    const Atom interned = XInternAtom(display, atomName, False);
    if (interned != None) atoms.emplace(atomName, interned);
    return interned;
}

Window* Connection::State::windowBySerial(std::uint64_t serial) const {
    auto found = windowsBySerial.find(serial);
    return found == windowsBySerial.end() ? nullptr : found->second;
}

unsigned long Connection::State::pixelOf(Colour colour, const Visual* pixelVisual, int pixelDepth) const {
    return pixelFor(colour, pixelVisual, pixelDepth);
}

void Connection::State::markDescendantsGone(WindowId ancestor) {
    std::vector<std::uint64_t> children;
    for (const auto& [serial, window] : windowsBySerial)
        if (window->exists() && window->parentId == ancestor) children.push_back(serial);
    std::sort(children.begin(), children.end());
    for (std::uint64_t child : children) {
        Window* window = windowBySerial(child);
        if (window == nullptr || !window->exists()) continue;
        markDescendantsGone(window->windowId);
        // A handler below may have destroyed the object: find it again.
        if (Window* again = windowBySerial(child); again != nullptr) markGone(*again, true);
    }
}

void Connection::State::markGone(Window& window, bool isReported) {
    if (window.isGone) return;
    window.isGone = true;
    window.isMapped = false;
    window.invalidArea = {};
    auto found = windows.find(window.windowId);
    if (found != windows.end() && found->second == &window) windows.erase(found);
    // Without windows the connection keeps no segment of their size.
    if (windows.empty() && sharedImage) {
        sharedImage->release(isLost());
        sharedImage.reset();
    }
    const std::uint64_t serial = window.serial;
    std::erase_if(timers, [serial](const Timer& timer) { return timer.window == serial; });
    invalidWindows.erase(serial);
    if (window.colormap != 0) {
        if (!isLost()) XFreeColormap(display, window.colormap);
        window.colormap = 0;
    }
    if (!isReported) return;
    guarded("onDestroyed", [&window] { window.onDestroyed(); });
    // The handler let go of the window's pictures (or the window object itself went).
    if (Window* again = windowBySerial(serial); again != nullptr) releasePictures(*again);
}

void Connection::State::releasePictures(Window& window) {
    if (!window.pictures) return;
    window.pictures->release(isLost());
    window.pictures.reset();
    window.picturesSize = {};
}

void Connection::State::handleLoss() {
    if (isLossHandled) return;
    isLossHandled = true;
    // Every window went with the server.
    std::vector<std::uint64_t> serials;
    for (const auto& [serial, window] : windowsBySerial)
        serials.push_back(serial);
    std::sort(serials.begin(), serials.end());
    for (std::uint64_t serial : serials) {
        if (Window* window = windowBySerial(serial); window != nullptr && !window->isGone)
            markGone(*window, true);
    }
}

bool Connection::State::isTopmost(::Window window) {
    ::Window rootWindow = 0;
    ::Window parentWindow = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &rootWindow, &parentWindow, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    children = nullptr;
    if (XQueryTree(display, parentWindow, &rootWindow, &parentWindow, &children, &count) == 0) return false;
    const bool isTop = count > 0 && children[count - 1] == window;
    if (children != nullptr) XFree(children);
    return isTop;
}

void Connection::State::dispatch(XEvent& event) {
    const auto lookup = [this](::Window id) -> Window* {
        auto found = windows.find(id);
        return found == windows.end() || found->second->isGone ? nullptr : found->second;
    };
    // The shared image's own bookkeeping: SharedImage reads the request numbers they carry.
    if (event.type == sharedImageCompletion) return;
    if (!eventFilters.empty()) {
        // A filter may add or end filters, its own too: each is looked up again before it runs.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, filter] : eventFilters)
            ids.push_back(id);
        for (const std::uint64_t id : ids) {
            auto found = eventFilters.find(id);
            if (found == eventFilters.end()) continue;
            const std::function<bool(void*)> filter = found->second;
            bool isTaken = false;
            guarded("event filter", [&] { isTaken = filter(&event); });
            if (isTaken) return;
        }
    }
    switch (event.type) {
    case Expose:
    case GraphicsExpose: {
        Window* window = lookup(event.xany.window);
        if (window == nullptr) return;
        const XExposeEvent& expose = event.xexpose;
        window->invalidate(Rect::at(expose.x, expose.y, expose.width, expose.height));
        return;
    }
    case ConfigureNotify: {
        Window* window = lookup(event.xconfigure.window);
        if (window == nullptr) return;
        const XConfigureEvent& configure = event.xconfigure;
        const Rect frame = Rect::at(configure.x, configure.y, configure.width, configure.height);
        const Rect reported = window->reportedFrame;
        window->currentFrame = frame;
        window->reportedFrame = frame;
        const std::uint64_t serial = window->serial;
        // A restack in place by another client's request that left the window on top of its siblings.
        const bool isRestacked = configure.above != window->reportedAbove && configure.send_event == False &&
                                 frame.left == reported.left && frame.top == reported.top &&
                                 frame.width() == reported.width() && frame.height() == reported.height() &&
                                 configure.serial != window->raiseRequest;
        window->reportedAbove = configure.above;
        if (isRestacked && isTopmost(window->windowId)) {
            guarded("onRaised", [&] { window->onRaised(); });
            window = windowBySerial(serial);
            if (window == nullptr || !window->exists()) return;
        }
        if (frame.left != reported.left || frame.top != reported.top)
            guarded("onMove", [&] { window->onMove({frame.left, frame.top}); });
        // A handler may have destroyed the window object: find it again.
        window = windowBySerial(serial);
        if (window != nullptr && window->exists() &&
            (frame.width() != reported.width() || frame.height() != reported.height()))
            guarded("onResize", [&] { window->onResize({frame.width(), frame.height()}); });
        return;
    }
    case MapNotify:
    case UnmapNotify: {
        Window* window = lookup(event.type == MapNotify ? event.xmap.window : event.xunmap.window);
        if (window == nullptr) return;
        window->isMapped = event.type == MapNotify;
        const bool isShown = window->isMapped;
        guarded("onShow", [&] { window->onShow(isShown); });
        return;
    }
    case ReparentNotify: {
        Window* window = lookup(event.xreparent.window);
        if (window == nullptr) return;
        window->parentId = event.xreparent.parent;
        window->currentFrame = Rect::at(event.xreparent.x, event.xreparent.y, window->currentFrame.width(),
                                        window->currentFrame.height());
        return;
    }
    case ButtonPress:
    case ButtonRelease: {
        Window* window = lookup(event.xbutton.window);
        if (window == nullptr || !takesInput(*window)) return;
        const XButtonEvent& button = event.xbutton;
        const Point at{button.x, button.y};
        const int number = static_cast<int>(button.button);
        const InputDetails details{button.state, button.time, 0, 0, {button.x_root, button.y_root}};
        const bool isPress = event.type == ButtonPress;
        guarded("onButtonInput", [&] { window->onButtonInput(isPress, number, at, details); });
        return;
    }
    case MotionNotify: {
        Window* window = lookup(event.xmotion.window);
        if (window == nullptr || !takesInput(*window)) return;
        const XMotionEvent& motion = event.xmotion;
        const Point at{motion.x, motion.y};
        const InputDetails details{motion.state, motion.time, 0, 0, {motion.x_root, motion.y_root}};
        guarded("onMoveInput", [&] { window->onMoveInput(at, details); });
        return;
    }
    case KeyPress:
    case KeyRelease: {
        Window* window = lookup(event.xkey.window);
        if (window == nullptr || !takesInput(*window)) return;
        char text[8] = {};
        KeySym keySym = NoSymbol;
        const int length = XLookupString(&event.xkey, text, sizeof text, &keySym, nullptr);
        const unsigned character = length > 0 ? static_cast<unsigned char>(text[0]) : 0U;
        const auto symbol = static_cast<unsigned>(keySym);
        const XKeyEvent& key = event.xkey;
        const InputDetails details{key.state, key.time, key.keycode, 0, {key.x_root, key.y_root}};
        const bool isPress = event.type == KeyPress;
        guarded("onKeyInput", [&] { window->onKeyInput(isPress, symbol, character, details); });
        return;
    }
    case ClientMessage: {
        Window* window = lookup(event.xclient.window);
        if (window == nullptr) return;
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == atom("WM_PROTOCOLS") && message.format == 32 &&
            static_cast<Atom>(message.data.l[0]) == atom("WM_DELETE_WINDOW"))
            guarded("onClose", [&] { window->onClose(); });
        return;
    }
    case EnterNotify:
    case LeaveNotify: {
        Window* window = lookup(event.xcrossing.window);
        if (window == nullptr) return;
        const XCrossingEvent& crossing = event.xcrossing;
        const int mode = crossing.mode == NotifyGrab     ? kCrossingGrab
                         : crossing.mode == NotifyUngrab ? kCrossingUngrab
                                                         : kCrossingNormal;
        const InputDetails details{crossing.state, crossing.time, 0, mode, {crossing.x_root, crossing.y_root}};
        const Point at{crossing.x, crossing.y};
        if (event.type == LeaveNotify) {
            guarded("onPointerLeave", [&] { window->onPointerLeave(at, details); });
        } else if (takesInput(*window)) {
            guarded("onPointerEnter", [&] { window->onPointerEnter(at, details); });
        }
        return;
    }
    case FocusIn:
    case FocusOut: {
        // Focus moving inside the window, or the notes of a keyboard grab, change nothing.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
            event.xfocus.detail == NotifyInferior || event.xfocus.detail == NotifyPointer)
            return;
        const bool isFocused = event.type == FocusIn;
        const ::Window focusWindow = event.xfocus.window;
        std::vector<std::uint64_t> watching;
        for (const auto& [id, watch] : focusWatches)
            if (watch.window == focusWindow) watching.push_back(id);
        // A watcher's call may end watches, its own too: each is looked up again before it runs.
        for (const std::uint64_t id : watching) {
            auto found = focusWatches.find(id);
            if (found == focusWatches.end()) continue;
            const std::function<void(bool)> changed = found->second.changed;
            guarded("focus watch", [&] { changed(isFocused); });
        }
        if (Window* window = lookup(focusWindow); window != nullptr)
            guarded("onFocusChange", [&] { window->onFocusChange(isFocused); });
        return;
    }
    case PropertyNotify: {
        Window* window = lookup(event.xproperty.window);
        if (window == nullptr) return;
        if (event.xproperty.atom == atom("_NET_WM_STATE") || event.xproperty.atom == atom("_NET_FRAME_EXTENTS"))
            guarded("onWindowStateChange", [&] { window->onWindowStateChange(); });
        return;
    }
    case MappingNotify: {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer && keyboardChanged)
            guarded("keyboard change", [&] { keyboardChanged(); });
        return;
    }
    case DestroyNotify: {
        Window* window = lookup(event.xdestroywindow.window);
        if (window == nullptr) return;
        markGone(*window, true);
        return;
    }
    default:
        if (screenChangeEvent >= 0 && event.type == screenChangeEvent) {
            XRRUpdateConfiguration(&event);
            if (screensChanged) guarded("screen change", [&] { screensChanged(); });
        }
        return;
    }
}

bool Connection::State::takesInput(const Window& window) const {
    if (modalWindow == 0) return true;
    for (const Window* w = &window; w != nullptr; w = w->parentWindow())
        if (w->id() == modalWindow) return true;
    return false;
}

void Connection::State::runPosted() {
    if (wakeFd >= 0) {
        std::uint64_t count = 0;
        while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    // Only the calls queued at the start of the turn: a call that posts again runs at the next turn. One at a
    // time off the queue, so that a modal loop inside a call still runs the calls behind it.
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(postedLock);
        count = posted.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(postedLock);
            if (posted.empty()) break;
            call = std::move(posted.front());
            posted.pop_front();
        }
        if (call) guarded("posted call", call);
    }
    // Calls that remain (posted during the turn) keep the wake descriptor readable.
    std::lock_guard<std::mutex> lock(postedLock);
    if (!posted.empty() && wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }
}

void Connection::State::runTimers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<std::uint64_t, int>> due;
    for (const Timer& timer : timers)
        if (timer.due <= now) due.emplace_back(timer.window, timer.id);
    for (const auto& [serial, id] : due) {
        // An earlier handler may have killed this timer or destroyed its window.
        auto timer =
            std::find_if(timers.begin(), timers.end(), [&, serialOf = serial, idOf = id](const Timer& t) {
                return t.window == serialOf && t.id == idOf;
            });
        if (timer == timers.end() || timer->due > now) continue;
        // Missed ticks are not made up: the next one is an interval after this one at the earliest.
        timer->due += timer->interval;
        if (timer->due <= now) timer->due = now + timer->interval;
        Window* window = windowBySerial(serial);
        if (window == nullptr || !window->exists()) continue;
        const int timerId = id;
        guarded("onTimer", [&] { window->onTimer(timerId); });
    }
}

void Connection::State::paint(Window& window) {
    invalidWindows.erase(window.serial);
    if (!window.exists() || isLost()) return;
    const Rect client = Rect::at(0, 0, window.currentFrame.width(), window.currentFrame.height());
    Rect area = window.invalidArea;
    window.invalidArea = {};
    area = {std::max(area.left, client.left), std::max(area.top, client.top),
            std::min(area.right, client.right), std::min(area.bottom, client.bottom)};
    if (area.isEmpty()) return;

    const std::uint64_t serial = window.serial;
    const bool isShownByCanvas = window.paintsWithCanvas;
    // A window sized from outside (a plug-in's editor rectangle) may be far larger than any screen: its
    // canvas is refused, never a failed or overflowing allocation.
    constexpr std::uint64_t kLargestCanvasPixels = std::uint64_t{1} << 26;
    if (isShownByCanvas &&
        static_cast<std::uint64_t>(client.width()) * static_cast<std::uint64_t>(client.height()) > kLargestCanvasPixels)
        return;
    Canvas canvas(isShownByCanvas ? Size{client.width(), client.height()} : Size{});
    if (isShownByCanvas) canvas.fill(client, window.background);
    window.paintingArea = area;
    guarded("onPaint", [&] { window.onPaint(canvas); });
    Window* again = windowBySerial(serial);
    if (again != nullptr) again->paintingArea = {};
    if (again == nullptr || !again->exists() || !isShownByCanvas || isLost()) return;
    show(again->windowId, canvas.pixels().rows(), area);
}

void Connection::State::show(::Window window, const PixelRows& image, const Rect& area) {
    const Rect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.width),
                       std::min(area.bottom, image.height)};
    if (clipped.isEmpty()) return;
    const std::size_t bytes =
        static_cast<std::size_t>(clipped.width()) * static_cast<std::size_t>(clipped.height()) * 4;
    // A small paint costs less over the socket than the round trip that a shared segment needs.
    if (bytes >= kSharedImageMinimumBytes && !isSharedImageRefused) {
        if (!sharedImage || sharedImage->capacity() < bytes) {
            if (sharedImage) sharedImage->release(isLost());
            const std::size_t rounded =
                (bytes + kSharedImageGranule - 1) / kSharedImageGranule * kSharedImageGranule;
            sharedImage = SharedImage::create(display, visual, depth, sink, rounded, kSharedImageImages);
            isSharedImageRefused = !sharedImage;
            if (sharedImage) sharedImageCompletion = sharedImage->completionEvent();
        }
        if (sharedImage && sharedImage->put(window, image, clipped)) return;
    }
    putImage(display, window, visual, depth, image, clipped);
}

void Connection::State::paintInvalid() {
    const std::vector<std::uint64_t> serials(invalidWindows.begin(), invalidWindows.end());
    for (std::uint64_t serial : serials) {
        if (invalidWindows.count(serial) == 0) continue;
        Window* window = windowBySerial(serial);
        if (window == nullptr) {
            invalidWindows.erase(serial);
            continue;
        }
        paint(*window);
    }
}

bool putImage(Display* display, ::Window window, Visual* visual, int depth, const PixelRows& image,
              const Rect& area) {
    if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor)) return false;
    const Rect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.width),
                       std::min(area.bottom, image.height)};
    if (clipped.isEmpty()) return true;
    const unsigned width = static_cast<unsigned>(clipped.width());
    const unsigned height = static_cast<unsigned>(clipped.height());
    XImage* xImage = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, width,
                                  height, 32, 0);
    if (xImage == nullptr) return false;
    const std::size_t bytes = static_cast<std::size_t>(xImage->bytes_per_line) * height;
    xImage->data = static_cast<char*>(std::malloc(bytes));
    if (xImage->data == nullptr) {
        XDestroyImage(xImage);
        return false;
    }
    const bool isDirect = xImage->bits_per_pixel == 32 && visual->red_mask == 0xFF0000 &&
                          visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    if (isDirect) {
        // Our pixels are the visual's: rows are copied in the client's byte order, which Xlib converts.
        xImage->byte_order = LSBFirst;
        const std::uint32_t alpha = depth >= 32 ? 0xFF000000U : 0U;
        for (unsigned y = 0; y < height; ++y)
            copyShownPixels(reinterpret_cast<std::uint32_t*>(
                                xImage->data +
                                static_cast<std::size_t>(y) * static_cast<std::size_t>(xImage->bytes_per_line)),
                            image.row(clipped.top + static_cast<int>(y)) + clipped.left, width, alpha);
    } else {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                XPutPixel(
                    xImage, static_cast<int>(x), static_cast<int>(y),
                    pixelFor(image.row(clipped.top + static_cast<int>(y))[clipped.left + static_cast<int>(x)],
                             visual, depth));
    }
    GC gc = XCreateGC(display, window, 0, nullptr);
    XPutImage(display, window, gc, xImage, 0, 0, clipped.left, clipped.top, width, height);
    XFreeGC(display, gc);
    XDestroyImage(xImage);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Connection

std::unique_ptr<Connection> Connection::open(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr) return nullptr;
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(_XDisplay* display)
    : xDisplay(display), state(std::make_unique<State>(*this, display)) {}

Connection::~Connection() {
    // Window objects left behind no longer reach this connection.
    for (auto& [serial, window] : state->windowsBySerial) {
        state->releasePictures(*window);
        window->isGone = true;
        window->windowId = 0;
    }
    state->windowsBySerial.clear();
    state->windows.clear();
    if (state->sharedImage) state->sharedImage->release(isLost());
    // Closing a display whose server is gone still frees its memory and socket; the hooks it may meet on
    // the way only count and mark (the state lives until the end of this destructor).
    XCloseDisplay(xDisplay);
    // Another connection may already have the same address for its display: only this one's entry goes.
    std::lock_guard<std::mutex> lock(hooksLock);
    auto found = hooksByDisplay.find(xDisplay);
    if (found != hooksByDisplay.end() && found->second.sink == &state->sink) hooksByDisplay.erase(found);
}

int Connection::descriptor() const {
    return ConnectionNumber(xDisplay);
}

int Connection::wakeDescriptor() const {
    return state->wakeFd;
}

std::string Connection::displayName() const {
    return state->name;
}

Size Connection::screenSize() const {
    return {DisplayWidth(xDisplay, state->screen), DisplayHeight(xDisplay, state->screen)};
}

bool Connection::isLost() const {
    return state->isLost();
}

unsigned long Connection::errorCount() const {
    return state->sink.errors.load();
}

int Connection::lastErrorCode() const {
    return state->sink.lastError.load();
}

void Connection::reclaimErrorHooks() {
    if (!isLost()) state->installErrorHooks();
}

void Connection::flush() {
    if (!isLost()) XFlush(xDisplay);
}

void Connection::sync() {
    if (!isLost()) XSync(xDisplay, False);
}

void Connection::post(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(state->postedLock);
        state->posted.push_back(std::move(call));
    }
    if (state->wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(state->wakeFd, &one, sizeof one);
    }
}

void Connection::pump() {
    State& s = *state;
    // A server that ended leaves its socket at its end: the connection is lost before Xlib meets it, so that
    // no process-wide handler another library installed in front of this layer's gets the chance to exit.
    if (!s.isLost()) {
        char byte = 0;
        if (::recv(ConnectionNumber(xDisplay), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            markLost(xDisplay, &s.sink);
    }
    for (int handled = 0; handled < kEventsPerTurn && !s.isLost() && XPending(xDisplay) > 0; ++handled) {
        XEvent event;
        XNextEvent(xDisplay, &event);
        if (s.isLost()) break;
        s.dispatch(event);
    }
    if (s.isLost()) s.handleLoss();
    s.runPosted();
    s.runTimers();
    s.paintInvalid();
    if (!s.isLost()) XFlush(xDisplay);
    if (s.isLost()) s.handleLoss();
}

bool Connection::hasWork() {
    State& s = *state;
    if (s.isLost() && !s.isLossHandled) return true;
    if (!s.isLost() && XEventsQueued(xDisplay, QueuedAlready) > 0) return true;
    {
        std::lock_guard<std::mutex> lock(s.postedLock);
        if (!s.posted.empty()) return true;
    }
    if (!s.invalidWindows.empty()) return true;
    const auto due = nextTimerDue();
    return due.has_value() && *due <= std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> Connection::nextTimerDue() const {
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const State::Timer& timer : state->timers)
        if (!earliest || timer.due < *earliest) earliest = timer.due;
    return earliest;
}

void Connection::wait(std::optional<std::chrono::milliseconds> timeout) {
    State& s = *state;
    if (!s.isLost()) XFlush(xDisplay);
    if (hasWork()) {
        pump();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = now + *timeout;
    if (const auto due = nextTimerDue(); due && (!deadline || *due < *deadline)) deadline = due;
    int pollTimeout = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        pollTimeout = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
    }
    pollfd descriptors[2] = {{s.wakeFd, POLLIN, 0}, {ConnectionNumber(xDisplay), POLLIN, 0}};
    // A lost connection's socket reads as ready for ever: only the posted calls wake it then.
    const nfds_t count = s.isLost() ? 1 : 2;
    ::poll(descriptors, count, pollTimeout);
    pump();
}

void Connection::runModal(const std::function<bool()>& isDone) {
    while (!isLost()) {
        bool done = true;
        State::guarded("modal loop", [&] { done = isDone(); });
        if (done) return;
        if (state->modalTurn)
            State::guarded("modal turn", state->modalTurn);
        else
            wait(kDefaultModalTurn);
    }
    // The windows went with the server: the loss is reported before the loop ends.
    pump();
}

void Connection::setModalTurn(std::function<void()> turn) {
    state->modalTurn = std::move(turn);
}

WindowId Connection::setModalWindow(WindowId window) {
    const WindowId before = state->modalWindow;
    state->modalWindow = window;
    return before;
}

bool Connection::reparentForeign(WindowId window, WindowId parent, Point topLeft) {
    if (isLost() || window == 0 || parent == 0) return false;
    XReparentWindow(xDisplay, window, parent, topLeft.x, topLeft.y);
    flush();
    return true;
}

bool Connection::detachForeign(WindowId window) {
    if (isLost() || window == 0) return false;
    XUnmapWindow(xDisplay, window);
    XReparentWindow(xDisplay, window, DefaultRootWindow(xDisplay), 0, 0);
    sync();
    return true;
}

void reportErrorsOfEveryConnection() {
    XSetErrorHandler(reportAnyError);
}

std::uint64_t Connection::addEventFilter(std::function<bool(void*)> filter) {
    const std::uint64_t id = state->nextEventFilter++;
    state->eventFilters[id] = std::move(filter);
    return id;
}

void Connection::removeEventFilter(std::uint64_t id) {
    state->eventFilters.erase(id);
}

Window* Connection::find(WindowId id) const {
    auto found = state->windows.find(id);
    if (found == state->windows.end() || !found->second->exists()) return nullptr;
    return found->second;
}

} // namespace platform::x11
