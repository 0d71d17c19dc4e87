/*
 * Keeps a Window object and its X window in step: changes are noted in the object's own fields and
 * sent as requests, for the most part without waiting for the server to confirm them. The tables
 * shared with the pump live in owner.state: windows by X id and by serial, timers, and the serials
 * that await painting. Invalid areas gather until update hands them to the state's paint, and
 * showPixels brings finished pixels to the screen, straight from shared memory when they already
 * lie there. Raw input arrives at handlers whose default bodies pass it on to simpler ones, so a
 * subclass may override at either level. A window can go while its object lives on, so methods
 * that send requests first check exists and isLost.
 */
#include "platform/x11/Window.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/src/ConnectionState.h"
#include "platform/x11/src/SharedImage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <unistd.h>

namespace platform::x11 {

namespace {

// The server reports only the kinds of event selected here, so a handler for another kind needs
// its bit in this mask first.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | PropertyChangeMask;

// _NET_WM_STATE client message actions.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;

// _MOTIF_WM_HINTS: the window manager functions a window offers (no close function without a close box).
constexpr unsigned long kMotifHintsFunctions = 1UL << 0;
// Bits of the hint's second word. They list the functions to offer, so one that is left out is
// withheld.
constexpr unsigned long kMotifFunctionResize = 1UL << 1;
constexpr unsigned long kMotifFunctionMove = 1UL << 2;
constexpr unsigned long kMotifFunctionMinimize = 1UL << 3;
constexpr unsigned long kMotifFunctionClose = 1UL << 5;

// X answers a width or height of 0 with an error, and a negative one would turn huge in the cast
// to unsigned. The corner stays: a frame of 0 by 20 at (5, 5) becomes 1 by 20 at (5, 5).
Rect atLeastOnePixel(const Rect& frame) {
    return Rect::at(frame.left, frame.top, std::max(frame.width(), 1), std::max(frame.height(), 1));
}

void setSizeHints(Display* display, ::Window window, const Rect& frame, bool isFixed) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    // USPosition claims the position as the user's choice: window managers often place a window
    // themselves when only PPosition is set.
    hints->flags = USPosition | PPosition | PSize;
    hints->x = frame.left;
    hints->y = frame.top;
    hints->width = frame.width();
    hints->height = frame.height();
    if (isFixed) {
        // Equal smallest and largest sizes tell the window manager that the window cannot be
        // resized.
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = frame.width();
        hints->min_height = hints->max_height = frame.height();
    }
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

} // namespace

// Every early return leaves a usable object without a live X window. The serial is registered
// before the first of them, and the destructor takes it out again.
Window::Window(Connection& connection, const WindowStyle& style) : owner(connection) {
    Connection::State& s = *owner.state;
    // The serial, unlike an X id, is not handed out a second time, so timers, invalid areas and
    // posted calls name the window by it.
    serial = s.nextSerial++;
    s.windowsBySerial[serial] = this;
    currentFrame = atLeastOnePixel(style.frame);
    reportedFrame = currentFrame;
    background = style.background;
    // Only a parent of 0 makes the window top level here: a style that names the root itself gets
    // none of the window manager properties below.
    isTopLevel = style.parent == 0;
    isKeptOnTop = style.isTopmost;
    hasFixedSize = isTopLevel && style.isDialogFrame;
    // A window of a visual of its own (OpenGL) draws itself: the layer's canvas is the screen visual's.
    paintsWithCanvas = style.visualInfo == nullptr;
    if (s.isLost()) return;

    Display* display = s.display;
    const ::Window parent = style.parent != 0 ? style.parent : s.root;
    Visual* visual = s.visual;
    int depth = s.depth;
    XSetWindowAttributes attributes{};
    // The border pixel must be given along with the colormap: both are otherwise taken from the
    // parent, and the server refuses that when the window's depth or visual differs.
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
    if (style.visualInfo != nullptr) {
        const auto* info = static_cast<const XVisualInfo*>(style.visualInfo);
        visual = info->visual;
        depth = info->depth;
        // A colormap other than 0 also marks a window with a visual of its own, which
        // sharedPicture turns away.
        colormap = XCreateColormap(display, s.root, visual, AllocNone);
        attributes.colormap = colormap;
        mask |= CWColormap;
    }
    attributes.background_pixel = s.pixelOf(style.background, visual, depth);
    attributes.border_pixel = 0;
    attributes.event_mask = kEventMask;
    // Must stay directly before XCreateWindow: a request sent in between would take this number,
    // and the search in failedCreations would miss a failure.
    creationRequest = NextRequest(display);
    windowId = XCreateWindow(
        display, parent, currentFrame.left, currentFrame.top, static_cast<unsigned>(currentFrame.width()),
        static_cast<unsigned>(currentFrame.height()), 0, depth, InputOutput, visual, mask, &attributes);
    // Xlib picks the id on this side, so an id other than 0 does not prove that the server made
    // the window; a refusal comes later as an error.
    if (windowId == 0) return;
    parentId = parent;
    s.windows[windowId] = this;

    if (!style.title.empty()) setTitle(style.title);
    if (isTopLevel) {
        // With this protocol announced, the window manager sends a message when the user closes
        // the window instead of cutting the connection.
        Atom deleteWindow = s.atom("WM_DELETE_WINDOW");
        XSetWMProtocols(display, windowId, &deleteWindow, 1);
        setSizeHints(display, windowId, currentFrame, hasFixedSize);
        if (style.owner != 0) XSetTransientForHint(display, windowId, style.owner);
        if (style.isDialogFrame) {
            const Atom dialog = s.atom("_NET_WM_WINDOW_TYPE_DIALOG");
            XChangeProperty(display, windowId, s.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&dialog), 1);
        }
        // A plain window with a close box gets no hint at all, which leaves the choice of
        // functions to the window manager.
        if (!style.hasCloseBox || style.isDialogFrame) {
            // A dialog with a close box gets move 4, minimize 8 and close 32, together 44; a plain
            // window without one gets 4, 8 and resize 2, together 14.
            unsigned long functions = kMotifFunctionMove | kMotifFunctionMinimize;
            if (!style.isDialogFrame) functions |= kMotifFunctionResize;
            if (style.hasCloseBox) functions |= kMotifFunctionClose;
            // Xlib takes format 32 data as C longs, even where a long has 64 bits; an array of
            // 32-bit integers would be read wrongly there.
            const unsigned long hints[5] = {kMotifHintsFunctions, functions, 0, 0, 0};
            const Atom motifHints = s.atom("_MOTIF_WM_HINTS");
            XChangeProperty(display, windowId, motifHints, motifHints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(hints), 5);
        }
        // The window is not mapped yet, so its first state is written directly; setTopmost has to
        // ask by message once it is mapped.
        if (style.isTopmost) {
            const Atom above = s.atom("_NET_WM_STATE_ABOVE");
            XChangeProperty(display, windowId, s.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&above), 1);
        }
        const long pid = static_cast<long>(::getpid());
        XChangeProperty(display, windowId, s.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    if (style.parent != 0 && style.parent != s.root && owner.find(style.parent) == nullptr) {
        // A parent of another process may be gone already: then this window never existed.
        XSync(display, False);
        // The XSync above has brought in any error for the creation, so a missing number now means
        // that the window exists.
        if (std::find(s.sink.failedCreations.begin(), s.sink.failedCreations.end(), creationRequest) !=
            s.sink.failedCreations.end()) {
            s.markGone(*this, false);
            return;
        }
    }
    // Numbers noted for other creations are dropped unread: only a window with a parent unknown to
    // this connection looks its own up, and that is done by now.
    s.sink.failedCreations.clear();
    // Mapping comes last so that the window manager finds title, hints and state in place when it
    // first handles the window.
    if (style.isVisible) {
        XMapWindow(display, windowId);
        isMapped = true;
    }
}

Window::~Window() {
    Connection::State& s = *owner.state;
    s.releasePictures(*this);
    if (exists()) {
        // Windows of this connection inside this one go with it; their objects learn it now.
        const WindowId id = windowId;
        // The id was copied because the steps after this one still need it, whatever becomes of
        // the object's own field.
        s.markGone(*this, false);
        if (!s.isLost()) XDestroyWindow(s.display, id);
        s.markDescendantsGone(id);
    } else if (colormap != 0) {
        // Reached when the X window is gone or never came about but its colormap is still held.
        if (!s.isLost()) XFreeColormap(s.display, colormap);
    }
    auto found = s.windows.find(windowId);
    // The entry goes only while it still points to this object: the id may belong to another
    // window by now.
    if (found != s.windows.end() && found->second == this) s.windows.erase(found);
    s.windowsBySerial.erase(serial);
    const std::uint64_t mine = serial;
    // Whatever is still queued under the serial goes with the object, so the pump finds no timer
    // or paint for it.
    std::erase_if(s.timers, [mine](const Connection::State::Timer& timer) { return timer.window == mine; });
    s.invalidWindows.erase(serial);
}

void Window::destroy() {
    if (!exists()) return;
    Connection::State& s = *owner.state;
    const WindowId id = windowId;
    const std::uint64_t mine = serial;
    if (!s.isLost()) XDestroyWindow(s.display, id);
    // Children first, as the server reports them; this window's own onDestroyed comes last.
    s.markDescendantsGone(id);
    // Handlers of the children run before this and may delete this very object. Hence the lookup
    // by a serial copied beforehand: if it finds nothing, no member is touched any more.
    if (Window* self = s.windowBySerial(mine); self != nullptr) s.markGone(*self, true);
}

void Window::show(bool isShown) {
    if (!exists() || owner.isLost()) return;
    Display* display = owner.state->display;
    if (isShown)
        XMapWindow(display, windowId);
    else
        XUnmapWindow(display, windowId);
    // Set when the request is made, not when the server confirms it; setTopmost chooses its way by
    // this flag.
    isMapped = isShown;
}

void Window::move(Point topLeft) {
    if (!exists() || owner.isLost()) return;
    // The new position counts at once for this object's callers, while reportedFrame keeps its
    // value.
    currentFrame = Rect::at(topLeft.x, topLeft.y, currentFrame.width(), currentFrame.height());
    XMoveWindow(owner.state->display, windowId, topLeft.x, topLeft.y);
}

void Window::resize(Size size) {
    setFrame(Rect::at(currentFrame.left, currentFrame.top, size.width, size.height));
}

void Window::setFrame(const Rect& frame) {
    if (!exists() || owner.isLost()) return;
    currentFrame = atLeastOnePixel(frame);
    Display* display = owner.state->display;
    // The hints go ahead of the resize: a dialog growing from 300 to 400 wide would otherwise
    // still declare 300 as its largest width, and the window manager could hold it there.
    if (hasFixedSize) setSizeHints(display, windowId, currentFrame, true);
    XMoveResizeWindow(display, windowId, currentFrame.left, currentFrame.top,
                      static_cast<unsigned>(currentFrame.width()),
                      static_cast<unsigned>(currentFrame.height()));
}

// topLeft is relative to the new parent, and a parent of 0 means the root. The size stays as it
// is.
void Window::reparent(WindowId parent, Point topLeft) {
    if (!exists() || owner.isLost()) return;
    Connection::State& s = *owner.state;
    const ::Window newParent = parent != 0 ? parent : s.root;
    XReparentWindow(s.display, windowId, newParent, topLeft.x, topLeft.y);
    parentId = newParent;
    isTopLevel = newParent == s.root;
    currentFrame = Rect::at(topLeft.x, topLeft.y, currentFrame.width(), currentFrame.height());
}

void Window::raise() {
    if (!exists() || owner.isLost()) return;
    // Read before the call, so it is the number that XRaiseWindow is about to use.
    raiseRequest = NextRequest(owner.state->display);
    XRaiseWindow(owner.state->display, windowId);
}

void Window::lower() {
    if (exists() && !owner.isLost()) XLowerWindow(owner.state->display, windowId);
}

void Window::setTitle(const std::string& title) {
    if (!exists() || owner.isLost()) return;
    Connection::State& s = *owner.state;
    // Two names are set: the older WM_NAME, which ends at the first zero byte, and _NET_WM_NAME,
    // which carries the full length and is declared as UTF-8. The bytes go out unconverted in
    // both.
    XStoreName(s.display, windowId, title.c_str());
    XChangeProperty(s.display, windowId, s.atom("_NET_WM_NAME"), s.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void Window::setTopmost(bool isTopmost) {
    if (!exists() || owner.isLost()) return;
    isKeptOnTop = isTopmost;
    Connection::State& s = *owner.state;
    const Atom state = s.atom("_NET_WM_STATE");
    const Atom above = s.atom("_NET_WM_STATE_ABOVE");
    if (isMapped) {
        // A mapped window's state belongs to the window manager: ask it.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = windowId;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = isTopmost ? kNetWmStateAdd : kNetWmStateRemove;
        event.xclient.data.l[1] = static_cast<long>(above);
        event.xclient.data.l[3] = 1; // from a normal application
        // Sent to the root with these masks because the window manager listens there for
        // substructure requests; sent to the window itself it would come back to this program.
        XSendEvent(s.display, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else if (isTopmost) {
        // Not mapped: the window manager reads the property when the window is next mapped. The
        // list then holds this one state.
        XChangeProperty(s.display, windowId, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    } else {
        XDeleteProperty(s.display, windowId, state);
    }
}

void Window::invalidate(const Rect& area) {
    if (!exists()) return;
    const Rect client = Rect::at(0, 0, currentFrame.width(), currentFrame.height());
    // An empty area stands for the whole window, whereas one that lies wholly outside is clipped
    // to nothing and adds nothing.
    Rect added = area.isEmpty() ? client : area;
    added = {std::max(added.left, client.left), std::max(added.top, client.top),
             std::min(added.right, client.right), std::min(added.bottom, client.bottom)};
    if (added.isEmpty()) return;
    // One bounding box is kept, not a list: {0, 0, 10, 10} and {50, 50, 60, 60} become {0, 0, 60,
    // 60}, so the space between them is painted too.
    invalidArea =
        invalidArea.isEmpty()
            ? added
            : Rect{std::min(invalidArea.left, added.left), std::min(invalidArea.top, added.top),
                   std::max(invalidArea.right, added.right), std::max(invalidArea.bottom, added.bottom)};
    owner.state->invalidWindows.insert(serial);
}

void Window::update() {
    // Paints now instead of waiting for the pump; without an invalid area it does nothing.
    if (exists() && !invalidArea.isEmpty()) owner.state->paint(*this);
}

void Window::showPixels(const PixelRows& pixels, const Rect& area) {
    Connection::State& s = *owner.state;
    if (!exists() || s.isLost()) return;
    const auto within = [](const Rect& a, const Rect& b) {
        return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    };
    const Rect wanted = within(area, Rect::at(0, 0, currentFrame.width(), currentFrame.height()));
    if (wanted.isEmpty()) return;
    // Missing pixels count as a picture of 0 by 0, so the whole wanted area is cleared. With a
    // window of 100 by 80 and pixels of 60 by 50, the strips {60, 0, 100, 80} and {0, 50, 100, 80}
    // are cleared, and {0, 0, 60, 50} is left to show.
    const int width = pixels.first != nullptr ? std::max(pixels.width, 0) : 0;
    const int height = pixels.first != nullptr ? std::max(pixels.height, 0) : 0;
    // A canvas starts in the background colour: so does what the pixels do not reach.
    for (const Rect& uncovered : {Rect{std::max(wanted.left, width), wanted.top, wanted.right, wanted.bottom},
                                  Rect{wanted.left, std::max(wanted.top, height), wanted.right, wanted.bottom}})
        if (!uncovered.isEmpty())
            XClearArea(s.display, windowId, uncovered.left, uncovered.top,
                       static_cast<unsigned>(uncovered.width()), static_cast<unsigned>(uncovered.height()),
                       False);
    const Rect covered = within(wanted, Rect::at(0, 0, width, height));
    if (covered.isEmpty()) return;
    // Pixels that start at one of the window's own shared images, with the same size and no gap
    // between rows, need no copy. If the address matches none or the put is refused, the ordinary
    // way below takes over.
    if (pictures && pixels.stride == pixels.width && Size{width, height} == picturesSize) {
        const int image = pictures->imageHolding(pixels.first);
        if (image >= 0 && pictures->putPicture(windowId, image, picturesSize, covered)) return;
    }
    s.show(windowId, pixels, covered);
}

std::uint32_t* Window::sharedPicture(int index, Size size, int count) {
    Connection::State& s = *owner.state;
    // A null answer tells the caller to draw into memory of its own. Depth 32 is excluded as
    // putPicture sends the words as they stand, while SharedImage::put fills in the top byte.
    if (!exists() || s.isLost() || s.isSharedImageRefused || colormap != 0 || s.depth >= 32 ||
        size.width < 1 || size.height < 1 || count < 1 || count > 2 || index < 0 || index >= count)
        return nullptr;
    // Another size or count replaces the segment, so pointers returned earlier must not be used
    // after such a call. The limit below is for one image: 8192 by 8192 pixels take exactly
    // 268435456 bytes and still pass.
    if (!pictures || !(picturesSize == size) || pictures->imageCount() != count) {
        s.releasePictures(*this);
        const std::size_t bytes =
            static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
        // Beyond what a window's canvas may take the window keeps its picture in memory of its own.
        if (bytes > (std::size_t{1} << 28)) return nullptr;
        pictures = SharedImage::create(s.display, s.visual, s.depth, s.sink, bytes, count);
        if (!pictures) {
            // One failure settles it for the whole connection: no window tries again, which spares
            // the probe's round trips on each frame.
            s.isSharedImageRefused = true;
            return nullptr;
        }
        picturesSize = size;
        s.sharedImageCompletion = pictures->completionEvent();
    }
    return pictures->pictureFor(index, size);
}

void Window::setTimer(int timerId, std::chrono::milliseconds interval) {
    if (!exists()) return;
    // A timer of no interval would keep the pump busy: it runs at most once a millisecond.
    const auto every = std::max(interval, std::chrono::milliseconds{1});
    const auto due = std::chrono::steady_clock::now() + every;
    auto& timers = owner.state->timers;
    // Window and id together name a timer: setting it again changes the interval and starts the
    // wait anew, rather than adding a second one.
    for (auto& timer : timers) {
        if (timer.window == serial && timer.id == timerId) {
            timer.interval = every;
            timer.due = due;
            return;
        }
    }
    timers.push_back({serial, timerId, every, due});
}

bool Window::killTimer(int timerId) {
    auto& timers = owner.state->timers;
    const auto before = timers.size();
    const std::uint64_t mine = serial;
    std::erase_if(timers, [mine, timerId](const Connection::State::Timer& timer) {
        return timer.window == mine && timer.id == timerId;
    });
    // The list shrinks only if the timer was there, so false means that there was nothing to stop.
    return timers.size() != before;
}

void Window::post(std::function<void()> call) {
    // The queued call holds the connection and the serial but not this, since the window may be
    // deleted before the call runs.
    Connection* connection = &owner;
    const std::uint64_t mine = serial;
    owner.post([connection, mine, posted = std::move(call)] {
        // The serial names this window object only: a window destroyed since finds nothing.
        Window* window = connection->state->windowBySerial(mine);
        if (window != nullptr && window->exists() && posted) posted();
    });
}

void Window::reinstallErrorHooks() {
    // Xlib keeps one set of error handlers for the whole process, so another library may have put
    // its own in place.
    if (!owner.isLost()) owner.state->installErrorHooks();
}

Window* Window::parentWindow() const {
    // Null also stands for a parent that this connection does not know, such as a window of
    // another process.
    return parentId == 0 ? nullptr : owner.find(parentId);
}

void Window::onPaint(Canvas&) {}
void Window::onMouseDown(int, Point) {}
void Window::onMouseUp(int, Point) {}
void Window::onMouseMove(Point) {}
void Window::onMouseWheel(int, Point) {}
void Window::onMouseWheelSideways(int, Point) {}
void Window::onKeyDown(unsigned, unsigned) {}
void Window::onKeyUp(unsigned, unsigned) {}
void Window::onMove(Point) {}
void Window::onResize(Size) {}
void Window::onShow(bool) {}
void Window::onTimer(int) {}
// An override that does not call destroy keeps the window open.
void Window::onClose() {
    destroy();
}

void Window::onPointerTaken() {}

void Window::onButtonInput(bool isPress, int button, Point at, const InputDetails&) {
    // X reports wheel steps as buttons, each with a press and a release; only the press counts, or
    // every step would be felt twice. Button 4 gives 1 and 5 gives -1, while sideways 6 gives -1
    // and 7 gives 1. Higher buttons are dropped.
    if (button >= Button1 && button <= Button3) {
        if (isPress)
            onMouseDown(button, at);
        else
            onMouseUp(button, at);
    } else if (isPress && (button == Button4 || button == Button5)) {
        onMouseWheel(button == Button4 ? 1 : -1, at);
    } else if (isPress && (button == 6 || button == 7)) {
        onMouseWheelSideways(button == 7 ? 1 : -1, at);
    }
}

void Window::onMoveInput(Point at, const InputDetails&) {
    onMouseMove(at);
}

// The release also carries the character. An override of this method must call it, or onKeyDown
// and onKeyUp no longer run.
void Window::onKeyInput(bool isPress, unsigned keySym, unsigned character, const InputDetails&) {
    if (isPress)
        onKeyDown(keySym, character);
    else
        onKeyUp(keySym, character);
}

void Window::onPointerEnter(Point, const InputDetails&) {}

void Window::onPointerLeave(Point, const InputDetails& details) {
    // Only a leave caused by a grab means that the pointer was taken; moving out of the window in
    // the ordinary way does nothing here.
    if (details.crossingMode == kCrossingGrab) onPointerTaken();
}

void Window::onFocusChange(bool) {}
void Window::onRaised() {}
void Window::onWindowStateChange() {}

void Window::onDestroyed() {}
void Window::onCommand(int, int) {}
void Window::onScroll(ScrollBar&, int, int) {}

} // namespace platform::x11
