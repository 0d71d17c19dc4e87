/*
 * Keeps a single X connection for the process, opened by the first call that asks for it, and
 * remembers the thread that opened it. Opening also hooks up the display and keyboard change
 * handlers and reads the double-click time. Window objects handed over for deletion wait in a
 * list, which is emptied by a call posted to the connection or, at the latest, when the connection
 * is closed.
 */
#include "kv70/window/src/LayerConnection.h"

#include <memory>
#include <thread>
#include <vector>

#include "kv70/window/Cursors.h"
#include "kv70/window/Application.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Screens.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/ClipboardX11.h"
#include "platform/x11/Connection.h"
#include "platform/x11/DisplayChanges.h"
#include "platform/x11/KeyRepeat.h"
#include "platform/x11/Window.h"
#include "platform/x11/XSettings.h"

namespace Zh::Rwo::DETAIL {

namespace {
std::unique_ptr<platform::x11::Connection> connection;
std::thread::id connectionThread;
int doubleClickMs = platform::x11::xsettings::kDefaultDoubleClickTimeMs;

char displayPlaceholder = 0;

void screensChanged() {
    Zh::Rwo::rebuildScreenList();
    if (Application* application = getApplication(); application != nullptr)
        application->sendEvent(kDisplayChangedEvent, &displayPlaceholder);
}

void keyboardChanged() {
    refreshKeyTables();
}

std::vector<std::unique_ptr<platform::x11::Window>> retiredWindows;

void deleteRetiredWindows() {
    std::vector<std::unique_ptr<platform::x11::Window>> going;
    // The list is emptied before the windows die, so a window destructor that retires another
    // window adds to a fresh list and not to the one being destroyed.
    going.swap(retiredWindows);
}
} // namespace

void retireWindow(std::unique_ptr<platform::x11::Window> window) {
    if (!window) return;
    retiredWindows.push_back(std::move(window));
    if (connection) connection->post(&deleteRetiredWindows);
}

platform::x11::Connection* layerConnection() {
    if (connection) return connection.get();
    connection = platform::x11::Connection::open();
    // Nothing is remembered about a failed open: the next call tries again, and the double-click
    // time keeps its default.
    if (!connection) return nullptr;
    connectionThread = std::this_thread::get_id();
    // Repeats come as presses without releases, so that the first press can be told from them.
    platform::x11::setDetectableAutoRepeat(*connection);
    platform::x11::watchDisplayChanges(*connection, &screensChanged, &keyboardChanged);
    doubleClickMs = platform::x11::xsettings::doubleClickTime(connection.get());
    return connection.get();
}

bool isLayerThread() {
    // Without a connection no thread owns one yet, so the answer is true for whichever thread
    // asks.
    return !connection || connectionThread == std::this_thread::get_id();
}

int doubleClickTime() {
    return doubleClickMs;
}

platform::x11::Connection* openedLayerConnection() {
    return connection.get();
}

void closeLayerConnection() {
    // A call posted for them would go unrun with the connection: they go before it.
    deleteRetiredWindows();
    if (!connection) return;
    // Clipboard and cursors are let go while the connection still exists; after the reset there
    // would be nothing to pass on.
    releaseClipboard();
    forgetServerCursors(*connection);
    connection.reset();
}

} // namespace Zh::Rwo::DETAIL
