#pragma once

#include "platform/x11/Geometry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace platform::x11 {

class Window;
class FocusWatch;

/** For a program that owns its process (the auxiliary host): an X error of any connection of the process,
    a loaded plug-in's too, is reported on stderr instead of ending the process as Xlib's default handler
    does. Before plug-ins are loaded; a plug-in that installs its own handler later replaces it. */
void reportErrorsOfEveryConnection();

/** One window layer's own connection to the X server, and the event pump of the thread that uses it: X11
    events go to this connection's windows, window timers come due and calls posted from other threads run,
    all on that one thread (the thread that opened it). Inside a DAW the pump is turned by the host's idle
    calls; in the auxiliary host by its main loop, which polls descriptor() and wakeDescriptor().
    Errors never end the process: the server's errors for this connection's requests are taken by a handler
    of this connection alone (whatever process-wide handler a DAW or plug-in installs), reported on stderr
    and counted; a lost server marks the connection lost, and every later call does nothing. */
class Connection {
public:
    /** null when the display cannot be opened. displayName empty: $DISPLAY. */
    static std::unique_ptr<Connection> open(const std::string& displayName = {});
    /** Windows of this connection must be destroyed before it. */
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /** The Xlib display, for GLX and for code that draws on its own. */
    _XDisplay* display() const { return xDisplay; }
    /** The connection's socket: readable when X events arrived. */
    int descriptor() const;
    /** Readable while posted calls wait; pump() empties it. */
    int wakeDescriptor() const;
    std::string displayName() const;
    /** The root window's size. */
    Size screenSize() const;

    /** True once the connection to the server was lost (the server ended or closed it). */
    bool isLost() const;
    /** Errors the server reported for this connection's requests, and the last error code (BadWindow ...). */
    unsigned long errorCount() const;
    int lastErrorCode() const;
    /** Puts this connection's error hooks back in front after a library set up converters of its own on the
        display (GLX does on its first use), so that its errors stay this connection's. */
    void reclaimErrorHooks();
    /** Sends what is buffered. */
    void flush();
    /** A round trip: every earlier request has reached the server and its errors are counted. */
    void sync();

    /** Any thread: queues call to run on the pump's thread at its next turn; wakes a waiting wait(). Calls
        posted from a window's post() are dropped when that window is gone by then. */
    void post(std::function<void()> call);

    /** The pump's thread: handles every X event already received, runs the posted calls and the due
        timers; never blocks. */
    void pump();
    /** Waits up to timeout (nullopt: without limit) for an X event, a posted call or a due timer, then pumps. */
    void wait(std::optional<std::chrono::milliseconds> timeout);
    /** True when pump() has work without waiting (events Xlib already read, posted calls, due timers). */
    bool hasWork();
    /** When the earliest window timer comes due; nullopt without timers. */
    std::optional<std::chrono::steady_clock::time_point> nextTimerDue() const;

    /** A modal loop (dialogs, boxes): turns until isDone() answers true or the connection is lost. */
    void runModal(const std::function<bool()>& isDone);
    /** Replaces one turn of a modal loop. The default waits up to 50 ms and pumps; the auxiliary host turns
        its own application loop there, so that its messages are still served under a modal dialog. An empty
        function restores the default. */
    void setModalTurn(std::function<void()> turn);

    /** While a modal window is set (not 0), pointer and key input for this connection's other windows is
        dropped, as Windows' disabled windows drop theirs: only the modal window and its descendants take
        input. Answers the one set before, which the caller puts back when its loop ends; 0 lifts it. */
    WindowId setModalWindow(WindowId window);
    /** For setModalWindow: none of this connection's windows takes input (a box of another connection is
        modal over them). */
    static constexpr WindowId kNoWindowTakesInput = ~WindowId{0};

    /** This connection's window object for an X window id; null when the id is not one of ours (or gone). */
    Window* find(WindowId id) const;

    /** For the layer's protocols (Selection.h, Xdnd.h): filter sees every X event (an XEvent*) that the pump
        handles before the windows do, and answers true to take it. Answers the id that removes it. The pump's
        thread. */
    std::uint64_t addEventFilter(std::function<bool(void* xEvent)> filter);
    void removeEventFilter(std::uint64_t id);

    /** Moves a window of any process (ids are the server's) under parent at topLeft, as the bridge does
        with the auxiliary host's editor panel. False when the connection is lost or an id is 0; the server's
        errors (a window gone meanwhile) are counted as any other. */
    bool reparentForeign(WindowId window, WindowId parent, Point topLeft);
    /** Hides a window of any process and moves it to the root, so that it outlives the window it was in;
        waits for the server. */
    bool detachForeign(WindowId window);

private:
    friend class Window;
    friend class FocusWatch;
    friend std::unique_ptr<FocusWatch> watchFocus(Connection& connection, WindowId window,
                                                  std::function<void(bool)> changed);
    friend void watchDisplayChanges(Connection& connection, std::function<void()> screensChanged,
                                    std::function<void()> keyboardChanged);
    struct State;
    explicit Connection(_XDisplay* display);

    _XDisplay* xDisplay = nullptr;
    std::unique_ptr<State> state;
};

} // namespace platform::x11
