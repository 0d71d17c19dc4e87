#pragma once

// What the editor tests share: an X server of the test's own, a foreign "DAW" window made with Xlib as the
// proxy's process would make it, and an EditorPlugin instance started in this process on a block of the
// test's making, the test thread being its main thread.

#include "bridge/host/HostDisplay.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bridge::test {

/** The fixture plug-in's editor colour. */
inline constexpr platform::x11::Colour kEditorColour = 0x20C040;

/** An X server of the test's own with DISPLAY naming it while the object lives; the host's display is
    closed when it goes, so that the next test opens its own. */
class TestDisplay {
public:
    TestDisplay() {
        if (server.isRunning()) display.emplace("DISPLAY", server.displayName());
    }
    ~TestDisplay() { HostDisplay::shutDown(); }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool isRunning() const { return server.isRunning(); }
    const std::string& name() const { return server.displayName(); }

private:
    platform::x11::testing::XServer server;
    std::optional<platform::testing::ScopedEnvironment> display;
};

/** A folder of the test's own, removed with the object. */
class TemporaryFolder {
public:
    TemporaryFolder() {
        path = std::filesystem::temp_directory_path() /
               ("kestrun-editor-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
    const std::filesystem::path& folder() const { return path; }

private:
    static inline int made = 0;
    std::filesystem::path path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

/** The DAW's side of an embedded editor: a mapped top-level window of another client (its own Xlib
    connection), into which the panel is moved as the proxy moves it. */
class DawWindow {
public:
    explicit DawWindow(const std::string& displayName, int width = 640, int height = 480) {
        connection = XOpenDisplay(displayName.c_str());
        if (connection == nullptr) return;
        window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x000000);
        // What happens to the windows it holds is reported to it, as to a DAW's editor window.
        XSelectInput(connection, window, SubstructureNotifyMask);
        XMapWindow(connection, window);
        XSync(connection, False);
    }
    ~DawWindow() {
        if (connection == nullptr) return;
        if (window != 0) XDestroyWindow(connection, window);
        XCloseDisplay(connection);
    }
    DawWindow(const DawWindow&) = delete;
    DawWindow& operator=(const DawWindow&) = delete;

    unsigned long id() const { return window; }
    /** Moves a window of any client under this one at (0, 0). */
    void adopt(unsigned long child) {
        XReparentWindow(connection, child, window, 0, 0);
        XSync(connection, False);
    }
    /** How the windows it held left it, in order: "destroyed" or "moved out", with their ids. */
    std::vector<std::pair<std::string, unsigned long>> departures() {
        std::vector<std::pair<std::string, unsigned long>> seen;
        XSync(connection, False);
        while (XPending(connection) > 0) {
            XEvent event;
            XNextEvent(connection, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.event == window)
                seen.emplace_back("destroyed", event.xdestroywindow.window);
            if (event.type == ReparentNotify && event.xreparent.event == window && event.xreparent.parent != window)
                seen.emplace_back("moved out", event.xreparent.window);
        }
        return seen;
    }
    /** The DAW closes its editor window first: the server destroys what it holds. */
    void destroy() {
        XDestroyWindow(connection, window);
        window = 0;
        XSync(connection, False);
    }

private:
    Display* connection = nullptr;
    ::Window window = 0;
};

/** Resizes a window of any client, as a window manager or the user would. */
inline void resizeWindow(const std::string& displayName, unsigned long window, int width, int height) {
    Display* connection = XOpenDisplay(displayName.c_str());
    if (connection == nullptr) return;
    XResizeWindow(connection, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(connection, False);
    XCloseDisplay(connection);
}

/** True when the window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE. */
inline bool isKeptAbove(const std::string& displayName, unsigned long window) {
    Display* connection = XOpenDisplay(displayName.c_str());
    if (connection == nullptr) return false;
    const Atom state = XInternAtom(connection, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(connection, "_NET_WM_STATE_ABOVE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool isAbove = false;
    if (XGetWindowProperty(connection, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            isAbove = isAbove || atoms[i] == above;
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(connection);
    return isAbove;
}

/** An EditorPlugin instance started in this process, switched to the editor mode asked for; the test plays
    the proxy through the block and serves the dispatcher itself (session.dispatch()). The fixture's
    environment is set before the plug-in is made and stays while the object lives. */
class EditorSession {
public:
    struct Options {
        bool isIntegrated = true;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* pluginPath = EDITOR_PLUGIN_PATH;
    };

    explicit EditorSession(const Options& options) : proxy(options.pluginPath) {
        environment.emplace_back("EDITOR_FIXTURE_LOG", logPath());
        environment.emplace_back("XDG_DOCUMENTS_DIR", folder.file("Documents"));
        std::filesystem::create_directories(folder.file("Documents"));
        for (const auto& [name, value] : options.environment)
            environment.emplace_back(name, value);
        session.setCommandLine(proxy.blockName());
        if (!session.openBlock() || !session.start()) {
            ADD_FAILURE() << "the session did not start";
            return;
        }
        proxy.block().set(block::kIntegratedMode, options.isIntegrated ? 1 : 0);
        isStarted = true;
    }
    ~EditorSession() {
        std::error_code ignored;
        std::filesystem::current_path(workingFolder, ignored);
    }
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    bool started() const { return isStarted; }
    SharedPluginBlock& block() { return proxy.block(); }
    /** One dispatcher request served as the main thread serves it. */
    void serve(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0) {
        proxy.block().set(block::kDispatcherOpcode, opcode);
        proxy.block().set(block::kDispatcherIndex, index);
        proxy.block().set(block::kDispatcherValue, value);
        session.dispatch();
    }
    /** Turns the host's display until the condition holds; false after the time. */
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        HostDisplay* display = HostDisplay::existing();
        if (display == nullptr) return condition();
        return display->pumpUntil(condition, timeout);
    }
    /** Turns the host's display for the time. */
    void pumpFor(std::chrono::milliseconds time) {
        pumpUntil([] { return false; }, time);
    }
    std::string logPath() const { return folder.file("editor.log"); }
    std::vector<std::string> log() const { return readLines(logPath()); }
    long countLog(const std::string& prefix) const {
        long count = 0;
        for (const std::string& line : log())
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::vector<platform::CapturedMessages::Message> messages() const { return boxes.messages(); }
    const TemporaryFolder& files() const { return folder; }
    ProxySide& proxySide() { return proxy; }

private:
    std::filesystem::path workingFolder = std::filesystem::current_path();
    TemporaryFolder folder;
    platform::CapturedMessages boxes;
    std::list<platform::testing::ScopedEnvironment> environment;
    ProxySide proxy;
    bool isStarted = false;

public:
    // Last: it ends first, while the block, the messages hook and the environment are still there.
    HostSession session;
};

} // namespace bridge::test
