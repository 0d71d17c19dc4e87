/*
 * Keeps the process's one X connection with a hidden main window, and keeps the application's
 * events moving while a dialog or message box is modal. On the main thread the connection is
 * attached to the application's event loop, so ordinary turns and modal turns draw on the same
 * queue. Closed windows are retired rather than deleted at once: their objects wait until no modal
 * loop is running, since a handler further up the stack may belong to one of them.
 */
#include "bridge/host/HostDisplay.h"

#include "bridge/host/RkApp.h"
#include "bridge/host/src/Diagnostics.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Dialog.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/Window.h"

#include <algorithm>

namespace bridge {

namespace {

/** One modal turn waits this long for the application's next event. */
constexpr std::chrono::milliseconds kModalTurnWait{50};

/** The process's display; deleted only by shutDown(), never by a static destructor (windows of plug-ins
    may still refer to the server then). */
HostDisplay* processDisplay = nullptr;

} // namespace

// A failed connection leaves nothing behind, so a later call tries again.
HostDisplay* HostDisplay::open() {
    if (processDisplay != nullptr) return processDisplay;
    std::unique_ptr<platform::x11::Connection> connection = platform::x11::Connection::open();
    if (!connection) return nullptr;
    processDisplay = new HostDisplay(std::move(connection));
    return processDisplay;
}

HostDisplay* HostDisplay::existing() {
    return processDisplay;
}

void HostDisplay::shutDown() {
    HostDisplay* display = processDisplay;
    // Cleared before the delete, so that existing() gives null to code that runs during the
    // destruction.
    processDisplay = nullptr;
    delete display;
}

HostDisplay::HostDisplay(std::unique_ptr<platform::x11::Connection> connection)
    : xConnection(std::move(connection)) {
    platform::x11::WindowStyle style;
    style.title = "kestrun";
    style.isVisible = false;
    style.hasCloseBox = false;
    mainWindow = std::make_unique<platform::x11::Window>(*xConnection, style);
    RkApp* app = RkApp::instance();
    // When this stays false, modalTurn() waits on the connection alone.
    if (app != nullptr && app->isMainThread()) isAttached = app->eventLoop().attachDisplay(xConnection.get());
    xConnection->setModalTurn([this] { modalTurn(); });
    // A box of the main thread turns the application's loop as the settings dialog does, so the DAW's
    // requests are served while it waits for its click.
    platform::x11::setMessageBoxLoop({[this] { ++modalDepth; }, [this] { modalTurn(); },
                                      [this] {
                                          if (modalDepth > 0) --modalDepth;
                                          if (modalDepth == 0) scheduleCleanup();
                                      }});
}

HostDisplay::~HostDisplay() {
    try {
        // The order matters: the hooks that capture this object go first, then the windows, which
        // need the connection, and the event loop lets go of its plain pointer before the
        // connection is freed.
        platform::x11::setMessageBoxLoop({});
        retired.clear();
        mainWindow.reset();
        xConnection->setModalTurn({});
        if (isAttached) {
            if (RkApp* app = RkApp::instance()) app->eventLoop().attachDisplay(nullptr);
        }
        xConnection->flush();
        xConnection.reset();
    } catch (...) {
        printDiagnostic("\nkestrun: the display did not close cleanly\n");
    }
}

std::uintptr_t HostDisplay::mainWindowId() const {
    return mainWindow ? static_cast<std::uintptr_t>(mainWindow->id()) : 0;
}

// The window disappears from the server now, while its object lives on until the cleanup.
void HostDisplay::retire(std::unique_ptr<platform::x11::Window> window) {
    if (!window) return;
    if (window->exists()) window->destroy();
    retired.push_back(std::move(window));
    scheduleCleanup();
}

void HostDisplay::scheduleCleanup() {
    // One posted cleanup serves all windows retired before it runs. Under a modal loop nothing is
    // posted; the end of the outermost one schedules it.
    if (modalDepth > 0 || isCleanupPosted || retired.empty()) return;
    isCleanupPosted = true;
    // Posted: the window being retired may be the one whose handler runs now.
    xConnection->post([this] {
        // Reset first, so that a window retired during the deletion can post the next cleanup.
        isCleanupPosted = false;
        deleteRetired();
    });
}

void HostDisplay::deleteRetired() {
    // A modal loop may have begun since the cleanup was posted; the windows then wait for its end.
    if (modalDepth > 0) return;
    std::vector<std::unique_ptr<platform::x11::Window>> doomed;
    // Swapped out, so a destructor that retires another window does not change the list being
    // cleared.
    doomed.swap(retired);
    doomed.clear();
}

void HostDisplay::enterModal(platform::x11::Dialog& dialog) {
    ++modalDepth;
    modalDialogs.push_back(&dialog);
}

void HostDisplay::leaveModal(platform::x11::Dialog& dialog) {
    modalDialogs.erase(std::remove(modalDialogs.begin(), modalDialogs.end(), &dialog), modalDialogs.end());
    if (modalDepth > 0) --modalDepth;
    // A box opened over a dialog makes the depth 2; closing the box leaves 1 and cleans nothing,
    // and leaving the dialog reaches 0.
    if (modalDepth == 0) scheduleCleanup();
}

void HostDisplay::modalTurn() {
    RkApp* app = RkApp::instance();
    if (!isAttached || app == nullptr || !app->isMainThread()) {
        xConnection->wait(kModalTurnWait);
        return;
    }
    std::optional<EventLoop::Event> event = app->eventLoop().next(kModalTurnWait);
    if (!event) return;
    if (event->isQuit) {
        // A quit met while the application is busy is used up here: the dialogs stay open and it
        // is not posted again.
        if (app->isBusy()) {
            printDiagnostic("\nMFC: Can't quit now, I'm busy!");
            app->processQueue();
            return;
        }
        // The application ends: its modal dialogs end first, and the main loop takes the quit again.
        for (platform::x11::Dialog* dialog : modalDialogs)
            dialog->end(2);
        app->postQuit();
        return;
    }
    try {
        if (event->task) event->task();
    } catch (...) {
        printDiagnostic("\nkestrun: a task of the main thread failed under a modal dialog");
    }
}

// Serves only the connection, not the application's loop. The condition is tested before the time,
// so a zero timeout still succeeds if it already holds. Waits are cut to 50 ms, so a change that
// comes without a display event is noticed too: 120 ms is waited as 50, 50 and 20 at most.
bool HostDisplay::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        xConnection->wait(std::min(left, kModalTurnWait));
    }
    return true;
}

} // namespace bridge
