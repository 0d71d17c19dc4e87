#pragma once

// What a plug-in editor test plays host with under a test X server: the server for the suite, DISPLAY naming
// it, the host's connection and the window the editor opens in, a second connection that injects XTest input
// as a user's, and the host's loop turned until a condition holds.
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::x11::testing {

/** TestBase is the test framework's fixture it stands on (a parameterised one where the suite has cases). */
template <class TestBase>
class EditorHostFixture : public TestBase {
protected:
    static void startServer(Size screen) { server = std::make_unique<XServer>(screen); }
    static void stopServer() { server.reset(); }

    /** One turn of the host's loop that turns the editor and waits a little for events. */
    virtual void turnHost() = 0;
    /** What the host's loop does between two pointer moves of a drag. */
    virtual void turnHostBetweenMoves() = 0;

    /** DISPLAY, the host's connection, its window and the injecting connection; a fatal failure where one
        cannot be had. */
    void openHost(Rect frame, const std::string& title) {
        displayVariable.emplace("DISPLAY", server->displayName());
        hostConnection = Connection::open(server->displayName());
        ASSERT_TRUE(hostConnection);
        parent = makeHostWindow(frame, title);
        injector = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(injector, nullptr);
    }
    void closeHost() {
        parent.reset();
        hostConnection.reset();
        if (injector != nullptr) XCloseDisplay(injector);
        injector = nullptr;
        displayVariable.reset();
    }
    std::unique_ptr<Window> makeHostWindow(Rect frame, const std::string& title) {
        WindowStyle style;
        style.frame = frame;
        style.title = title;
        auto made = std::make_unique<Window>(*hostConnection, style);
        hostConnection->sync();
        return made;
    }

    /** Turns the host's loop until done or the limit; answers done's last word. */
    bool turnHostUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            turnHost();
            if (done()) return true;
        }
        return done();
    }

    /** A capture of the host's window once colour covers more than half of the editor's width x height at its
        top-left (the editor's controls cover the rest); the last capture when it never does. */
    std::optional<Image> shownOver(int width, int height, Colour colour, std::chrono::milliseconds limit) {
        std::optional<Image> shot;
        turnHostUntil(
            [&] {
                shot = capture();
                return shot && countPixels(*shot, Rect::at(0, 0, width, height), colour) > width * height / 2;
            },
            limit);
        return shot;
    }
    std::optional<Image> capture() const {
        return platform::x11::testing::capture(server->displayName(), parent->id());
    }

    void click(int x, int y) {
        pointTo(x, y);
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
    }
    /** A left-button drag straight up in steps of 4 pixels. */
    void drag(int x, int fromY, int toY) {
        pointTo(x, fromY);
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XSync(injector, False);
        if (pressSettle.count() > 0) turnHostUntil([] { return false; }, pressSettle);
        for (int y = fromY - 4; y >= toY; y -= 4) {
            XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
            XSync(injector, False);
            turnHostBetweenMoves();
        }
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
    }

    static inline std::unique_ptr<XServer> server;
    /** How long the host's loop turns after the pointer arrives (a control hears it before the press) and
        after a drag's press. */
    std::chrono::milliseconds pointerSettle{50};
    std::chrono::milliseconds pressSettle{0};
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
    std::unique_ptr<Connection> hostConnection;
    std::unique_ptr<Window> parent;
    Display* injector = nullptr;

private:
    void pointTo(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, pointerSettle);
    }
};

} // namespace platform::x11::testing
