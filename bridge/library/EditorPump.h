#pragma once

#include <memory>

namespace platform::x11 {
class Connection;
class Window;
} // namespace platform::x11

namespace bridge {

/** The pump of a proxy editor's own X connection, turned from the DAW's effEditIdle on its interface
    thread. The DAW may close the editor from inside the pump (a replayed gesture or a resize calls the DAW,
    which answers with effEditClose): what that close releases then waits here until the pump has returned. */
class EditorPump {
public:
    EditorPump();
    ~EditorPump();
    EditorPump(const EditorPump&) = delete;
    EditorPump& operator=(const EditorPump&) = delete;

    /** Pumps the connection once; what a close inside it released goes afterwards. */
    void pump(platform::x11::Connection& connection);

    /** Releases the editor's window and its connection now, or, inside the pump, when the pump returns. */
    template <typename WindowType>
    void release(std::unique_ptr<WindowType>& window, std::unique_ptr<platform::x11::Connection>& connection) {
        if (isPumping && !retiredConnection) {
            retiredWindow = std::move(window);
            retiredConnection = std::move(connection);
        }
        window.reset();
        connection.reset();
    }

private:
    bool isPumping = false;
    std::unique_ptr<platform::x11::Window> retiredWindow;
    std::unique_ptr<platform::x11::Connection> retiredConnection;
};

} // namespace bridge
