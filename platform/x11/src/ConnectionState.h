#pragma once

// The private side of Connection, shared by the layer's own sources (windows, controls, GL). Xlib is
// included here and nowhere in the public headers.

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::x11 {

class SharedImage;

/** What a display's error and loss hooks mark, inside Xlib calls of the connection's thread (atomic where
    other threads read it). */
struct ErrorSink {
    std::string name;
    std::atomic<bool> lost{false};
    std::atomic<unsigned long> errors{0};
    std::atomic<int> lastError{0};
    /** Request serials of window creations the server refused. */
    std::vector<unsigned long> failedCreations;
    /** Requests (serials, inclusive; quietTo 0: up to any) whose errors answer a probe: they mark
        isQuietRefused and are neither counted nor reported. */
    unsigned long quietFrom = 0;
    unsigned long quietTo = 0;
    bool isQuietRefused = false;

    /** Counts the error and reports it as one line on stderr. */
    void record(int code, int major, int minor, unsigned long resource, unsigned long serial);
};

/** Everything a connection keeps besides the display. Used on the connection's thread, except the posted
    queue (its own lock) and the error and loss marks (atomic: the hooks run inside Xlib calls). */
struct Connection::State {
    explicit State(Connection& self, Display* display);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Connection& connection;
    Display* display;
    std::string name;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 24;

    // Errors and loss, marked by this display's own hooks (see Connection.cpp).
    ErrorSink sink;
    bool isLossHandled = false;
    XExtCodes* extensionCodes = nullptr;

    // Calls posted from any thread; wakeFd (an eventfd) is readable while some wait.
    std::mutex postedLock;
    std::deque<std::function<void()>> posted;
    int wakeFd = -1;

    // The windows of this connection: by X id for events, by serial for timers and posted calls (a serial
    // is never reused, so a call for a window that is gone finds nothing).
    std::unordered_map<WindowId, Window*> windows;
    std::unordered_map<std::uint64_t, Window*> windowsBySerial;
    std::uint64_t nextSerial = 1;

    struct Timer {
        std::uint64_t window = 0;
        int id = 0;
        std::chrono::milliseconds interval{0};
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Timer> timers;

    // Windows with an invalid area, painted once at the end of a pump turn.
    std::set<std::uint64_t> invalidWindows;

    std::function<void()> modalTurn;
    /** The window that alone takes input while a modal loop runs; 0 none. */
    WindowId modalWindow = 0;
    /** Display changes (DisplayChanges.h): the XRandR screen-change event type (-1 not watched) and the
        watchers. */
    int screenChangeEvent = -1;
    std::function<void()> screensChanged;
    std::function<void()> keyboardChanged;
    /** Focus watches (FocusWatch.h) by their own number: the window and what to call. */
    struct WatchedFocus {
        WindowId window = 0;
        std::function<void(bool)> changed;
    };
    std::map<std::uint64_t, WatchedFocus> focusWatches;
    std::uint64_t nextFocusWatch = 1;
    /** Event filters (addEventFilter) by their own number. */
    std::map<std::uint64_t, std::function<bool(void*)>> eventFilters;
    std::uint64_t nextEventFilter = 1;
    /** False for a window outside the modal window's tree while one is set. */
    bool takesInput(const Window& window) const;

    // Large paints go through a shared-memory segment where the server can read it (SharedImage.h).
    std::unique_ptr<SharedImage> sharedImage;
    bool isSharedImageRefused = false;
    /** The event type by which the server reports a shared image read, once a segment was made. */
    int sharedImageCompletion = -1;
    /** Detaches and unmaps a window's sharedPicture segment. */
    void releasePictures(Window& window);

    std::map<std::string, Atom> atoms;

    /** An interned atom, cached; None when the connection is lost. */
    Atom atom(const char* atomName);
    /** True once the server is gone; every Xlib call is guarded by it. */
    bool isLost() const { return sink.lost.load(std::memory_order_relaxed); }

    Window* windowBySerial(std::uint64_t serial) const;
    /** Converts 0xRRGGBB into a pixel value of a TrueColor visual (alpha bits of a 32-bit depth opaque). */
    unsigned long pixelOf(Colour colour, const Visual* pixelVisual, int pixelDepth) const;

    /** (Re)installs this display's error hooks, also over hooks an extension set up since. */
    void installErrorHooks();

    void dispatch(XEvent& event);
    /** Whether the window is the last, the topmost, of its parent's children (round trips). */
    bool isTopmost(::Window window);
    void handleLoss();
    void runPosted();
    void runTimers();
    void paintInvalid();
    /** Paints one window's invalid area now (Window::update). */
    void paint(Window& window);
    /** Shows an area of a canvas's image in a window of the screen's visual. */
    void show(::Window window, const PixelRows& image, const Rect& area);
    /** Marks the window gone: drops its timers and paints; onDestroyed when asked. Not the X window. */
    void markGone(Window& window, bool isReported);
    /** Marks this connection's windows inside ancestor gone, children first, each with onDestroyed. */
    void markDescendantsGone(WindowId ancestor);
    /** Calls a handler of a window, catching whatever it throws (nothing escapes an X11 handler). */
    template <typename Call> static void guarded(const char* what, Call&& call);
};

template <typename Call> void Connection::State::guarded(const char* what, Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "X11 %s: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "X11 %s: an exception\n", what);
    }
}

/** Shows an area of the image (0x..RRGGBB) in the window, whose visual (TrueColor, 24 or 32 bits a pixel, any
    masks) and depth are given. False for a visual it cannot fill. */
bool putImage(Display* display, ::Window window, Visual* visual, int depth, const PixelRows& image,
              const Rect& area);

} // namespace platform::x11
