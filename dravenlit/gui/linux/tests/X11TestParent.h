#pragma once

// A window of the test's own under a test X server, standing in for the window control that popup menus and
// text fields are shown over, and XTest input that reaches them as a user's would.
#include "dravenlit/gui/tests/FakeInterface.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui::test {

namespace xt = platform::x11::testing;

/** A plain grey top-level window; its timer runs a test's watchdog so that no loop outlives a lost event. */
class TestParent : public platform::x11::Window {
public:
    static constexpr int kWatchdogTimer = 7;
    static constexpr int kScriptTimer = 8;
    TestParent(platform::x11::Connection& connection, const platform::x11::WindowStyle& style)
        : platform::x11::Window(connection, style) {}
    void onPaint(platform::x11::Canvas& canvas) override {
        canvas.fill(platform::x11::Rect::at(0, 0, canvas.size().width, canvas.size().height), 0xD0D0D0);
    }
    void onMouseDown(int, platform::x11::Point) override { ++presses; }
    void onTimer(int timerId) override {
        if (timerId == kWatchdogTimer && watchdog) watchdog();
        // A step that turns the pump itself must not be run again from inside.
        if (timerId != kScriptTimer || isStepRunning || next >= script.size()) return;
        isStepRunning = true;
        if (script[next]()) ++next;
        isStepRunning = false;
    }
    std::function<void()> watchdog;
    /** Steps run by the timer while a nested loop turns; each answers true when done, and the next follows.
     */
    std::vector<std::function<bool()>> script;
    std::size_t next = 0;
    bool isStepRunning = false;
    int presses = 0;
};

class X11ParentFixture : public ::testing::Test {
protected:
    static constexpr int kParentWidth = 320;
    static constexpr int kParentHeight = 200;
    static constexpr platform::x11::Point kParentAt{40, 30};
    static constexpr unsigned kOmega = 0x10003A9; // the Unicode keysym of U+03A9

    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(platform::x11::Size{640, 480}); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        input = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(input, nullptr);
        // Keys beyond the keyboard's map get their keycodes before the connection reads the map.
        code(XK_eacute);
        code(kOmega);
        connection = platform::x11::Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(kParentAt.x, kParentAt.y, kParentWidth, kParentHeight);
        style.title = "test parent";
        style.background = 0xD0D0D0;
        parent = std::make_unique<TestParent>(*connection, style);
        ASSERT_TRUE(xt::pumpUntil(
            *connection, [&] { return xt::capture(display(), parent->id()).has_value(); },
            std::chrono::seconds{5}));
        // Pointer away from everything: a press left over from another test must not land on a menu.
        move({630, 470});
    }

    void TearDown() override {
        parent.reset();
        if (connection) connection->sync();
        if (input != nullptr) {
            // Nothing may stay pressed for the next test.
            for (const unsigned sym : {XK_Shift_L, XK_Control_L})
                XTestFakeKeyEvent(input, code(sym), False, 0);
            XSync(input, False);
            XCloseDisplay(input);
        }
        connection.reset();
    }

    const std::string& display() const { return server->displayName(); }
    std::uintptr_t parentId() const { return parent->id(); }

    /** The keycode typing sym; a key without one is given a spare keycode first. */
    unsigned code(unsigned sym) {
        KeyCode keyCode = XKeysymToKeycode(input, sym);
        if (keyCode != 0) return keyCode;
        int minimum = 0;
        int maximum = 0;
        XDisplayKeycodes(input, &minimum, &maximum);
        int perCode = 0;
        KeySym* map =
            XGetKeyboardMapping(input, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perCode);
        for (int k = maximum; k >= minimum && keyCode == 0; --k) {
            bool isFree = true;
            for (int i = 0; i < perCode; ++i)
                isFree = isFree && map[(k - minimum) * perCode + i] == NoSymbol;
            if (isFree) keyCode = static_cast<KeyCode>(k);
        }
        XFree(map);
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(input, keyCode, 2, both, 1);
        XSync(input, False);
        return keyCode;
    }
    /** Presses and releases a key with the given modifier keys held. */
    void key(unsigned sym, std::vector<unsigned> held = {}) {
        for (const unsigned m : held)
            XTestFakeKeyEvent(input, code(m), True, 0);
        XTestFakeKeyEvent(input, code(sym), True, 0);
        XTestFakeKeyEvent(input, code(sym), False, 0);
        for (auto m = held.rbegin(); m != held.rend(); ++m)
            XTestFakeKeyEvent(input, code(*m), False, 0);
        XSync(input, False);
    }
    void move(platform::x11::Point screenAt) {
        XTestFakeMotionEvent(input, -1, screenAt.x, screenAt.y, 0);
        XSync(input, False);
    }
    void click(platform::x11::Point screenAt) {
        move(screenAt);
        XTestFakeButtonEvent(input, 1, True, 0);
        XTestFakeButtonEvent(input, 1, False, 0);
        XSync(input, False);
    }
    /** Turns the pump until every event sent so far has been handled. */
    void settle() {
        connection->sync();
        xt::pumpUntil(
            *connection, [] { return false; }, std::chrono::milliseconds{30});
    }
    /** Turns the pump until isDone, failing the test after a bounded wait. */
    bool pumpUntil(const std::function<bool()>& isDone) {
        return xt::pumpUntil(*connection, isDone, std::chrono::seconds{5});
    }
    /** Runs the steps from the parent's timer (inside a nested loop too); the watchdog runs after 5 s. */
    void runScript(std::vector<std::function<bool()>> steps, std::function<void()> watchdog) {
        parent->script = std::move(steps);
        parent->next = 0;
        parent->watchdog = std::move(watchdog);
        parent->setTimer(TestParent::kScriptTimer, std::chrono::milliseconds{15});
        parent->setTimer(TestParent::kWatchdogTimer, std::chrono::seconds{5});
    }
    bool isScriptDone() const { return parent->next >= parent->script.size(); }
    void saveAndCheck(const std::string& name) {
        const auto image = xt::capture(display(), parent->id());
        ASSERT_TRUE(image.has_value());
        EXPECT_FALSE(xt::saveCapture(*image, name).empty());
    }

    static inline std::unique_ptr<xt::XServer> server;
    gui::testing::FakeInterface ui;
    // Shared: the window layer's dialogs keep the connection they run on only as long as it lives.
    std::shared_ptr<platform::x11::Connection> connection;
    Display* input = nullptr;
    std::unique_ptr<TestParent> parent;
};

} // namespace gui::test
