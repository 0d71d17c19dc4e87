#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::x11 {
class Connection;
class Dialog;
class Window;
} // namespace platform::x11

namespace bridge {

/** The auxiliary host's display: the one X connection of the main thread, opened at the first editor
    open, and the host's hidden main window (an unmapped top-level window, the parent of every embedded
    editor panel while no DAW window holds it). While the process's RkApp runs, its loop serves the
    connection and a modal loop on the connection (the settings dialog) turns the application's loop, so
    that the application's messages are still served under it. Editor windows that go away are retired
    here and deleted only once no modal loop and no handler of theirs runs. Main thread only. */
class HostDisplay {
public:
    /** The process's display, opened now when it is not yet; null when no display can be opened ($DISPLAY
        unset or the server unreachable); a later call tries again. */
    static HostDisplay* open();
    /** The process's display when it is open, else null; opens nothing. */
    static HostDisplay* existing();
    /** Deletes retired windows and the hidden main window, detaches the connection from the application's
        loop and closes it. Every editor window must be retired or gone by then. The program's end, and
        tests between X servers. */
    static void shutDown();

    ~HostDisplay();
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    platform::x11::Connection& connection() { return *xConnection; }
    /** The hidden main window's X id. */
    std::uintptr_t mainWindowId() const;

    /** Destroys the window's X window (once) and deletes the object later, outside every handler and modal
        loop. */
    void retire(std::unique_ptr<platform::x11::Window> window);

    /** Around a modal loop of an editor window: retired windows wait until the outermost one has ended, and
        the application's quit ends the dialog first. */
    void enterModal(platform::x11::Dialog& dialog);
    void leaveModal(platform::x11::Dialog& dialog);
    bool isInModal() const { return modalDepth > 0; }

    /** For a caller without the application's loop (tests): pumps the connection until condition holds or
        the time is up; true when it holds. */
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

private:
    explicit HostDisplay(std::unique_ptr<platform::x11::Connection> connection);
    /** One turn of a modal loop: one event of the application's loop, or a pump of the connection when the
        application does not run. */
    void modalTurn();
    void scheduleCleanup();
    void deleteRetired();

    std::unique_ptr<platform::x11::Connection> xConnection;
    std::unique_ptr<platform::x11::Window> mainWindow;
    std::vector<std::unique_ptr<platform::x11::Window>> retired;
    std::vector<platform::x11::Dialog*> modalDialogs; // innermost last
    int modalDepth = 0;
    bool isCleanupPosted = false;
    bool isAttached = false;
};

} // namespace bridge
