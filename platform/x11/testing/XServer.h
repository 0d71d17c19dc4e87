#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Geometry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace platform::x11 {
class Connection;
}

namespace platform::x11::testing {

/** An Xvfb server of the test's own (24-bit screen with GLX), ended with the object. */
class XServer {
public:
    /** displayName() empty when Xvfb could not be started. */
    explicit XServer(Size screen = {1280, 1024});
    ~XServer();
    bool isRunning() const { return !name.empty(); }
    /** ":N". */
    const std::string& displayName() const { return name; }
    /** Ends the server now (what a lost connection is tested with); the name stays. */
    void stop();

private:
    struct Process;
    std::unique_ptr<Process> process;
    std::string name;
};

/** Turns the connection's pump (waits included) until isDone answers true or timeout passes; answers isDone's
    last word. */
bool pumpUntil(Connection& connection, const std::function<bool()>& isDone,
               std::chrono::milliseconds timeout = std::chrono::seconds{10});

/** What a window and its inferiors show on the screen now (XGetImage); nullopt when the window is gone or
    not viewable. Opens its own connection to displayName. */
std::optional<Image> capture(const std::string& displayName, WindowId window);
/** The window's position relative to the root and its size; nullopt when gone. */
std::optional<Rect> rootFrame(const std::string& displayName, WindowId window);
/** The direct children of a window, bottom first; empty when gone. */
std::vector<WindowId> children(const std::string& displayName, WindowId window);
/** The first top-level or descendant window (depth first from the root) whose WM_NAME is title; 0 none. */
WindowId findWindowByTitle(const std::string& displayName, const std::string& title);

/** Event injection: synthetic events sent to a window (of any process) as its own input would be. */
void sendMouseMove(const std::string& displayName, WindowId window, Point at);
void sendClick(const std::string& displayName, WindowId window, Point at, int button = 1);
/** The window manager's close box: WM_DELETE_WINDOW. */
void sendClose(const std::string& displayName, WindowId window);

/** Counts the pixels of an image area whose colour is within tolerance of colour in every channel. */
int countPixels(const Image& image, const Rect& area, Colour colour, int tolerance = 8);

/** Writes the image as an 8-bit RGB PNG file. */
bool writePng(const Image& image, const std::string& path);

/** Saves an interface test's capture as name.png in $CORVALA_CAPTURE_DIR, else the temporary folder, for
    looking at; answers the path, empty where it could not be written. */
std::string saveCapture(const Image& image, const std::string& name);

} // namespace platform::x11::testing
