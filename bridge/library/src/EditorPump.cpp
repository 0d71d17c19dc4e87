/*
 * Runs a connection's event handling and destroys the retired window and connection only once that
 * has returned.
 */
#include "bridge/library/EditorPump.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"

namespace bridge {

EditorPump::EditorPump() = default;
EditorPump::~EditorPump() = default;

void EditorPump::pump(platform::x11::Connection& connection) {
    isPumping = true;
    try {
        // An exception ends here, so isPumping is still cleared.
        connection.pump();
    } catch (...) {
    }
    isPumping = false;
    // The window goes before its connection.
    retiredWindow.reset();
    retiredConnection.reset();
}

} // namespace bridge
