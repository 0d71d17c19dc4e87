/*
 * Checks the window tree queries and the outer resize against a running X server. The fixture
 * opens a connection to a test server and nests three windows, so each test starts from a known
 * chain of plug-in, child and top-level window. Two tests then change the child with plain Xlib
 * calls, sync, and ask the functions what they see. The last one destroys the plug-in's window
 * first and expects empty answers and a connection that still works.
 */
#include "platform/x11/WindowTree.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

using platform::x11::Connection;
using platform::x11::Rect;
using platform::x11::Size;
using PlainWindow = platform::x11::Window;
using platform::x11::WindowId;
using platform::x11::WindowStyle;
namespace xt = platform::x11::testing;

namespace {

/** A host's nesting: a top-level window, a child in it and the plug-in's window in that. */
struct WindowTreeTest : ::testing::Test {
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies use the
    // connection and the windows without checking them.
    void SetUp() override {
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
        connection = Connection::open(server.displayName());
        ASSERT_NE(connection, nullptr);
        top = make(0, {0, 0, 500, 400});
        // The frame is left, top, right, bottom: this child is 480 by 360 inside, which a border
        // of 3 makes 486 by 366 outside.
        child = make(top->id(), {10, 10, 490, 370});
        plugin = make(child->id(), {0, 0, 400, 300});
        XSync(connection->display(), False);
    }

    std::unique_ptr<PlainWindow> make(WindowId parent, Rect frame) {
        WindowStyle style;
        style.parent = parent;
        style.frame = frame;
        style.isVisible = true;
        return std::make_unique<PlainWindow>(*connection, style);
    }

    // Members are destroyed from the last to the first: the windows from the innermost out, then
    // the connection, then the server.
    xt::XServer server;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<PlainWindow> top;
    std::unique_ptr<PlainWindow> child;
    std::unique_ptr<PlainWindow> plugin;
};

} // namespace

TEST_F(WindowTreeTest, walksUpToTheWindowOfTheRoot) {
    EXPECT_EQ(platform::x11::parentOf(*connection, plugin->id()), child->id());
    EXPECT_EQ(platform::x11::parentOf(*connection, top->id()), 0u) << "the root is no parent to walk into";
    EXPECT_EQ(platform::x11::topLevelAncestor(*connection, plugin->id()), top->id());
    EXPECT_EQ(platform::x11::topLevelAncestor(*connection, top->id()), top->id());
}

TEST_F(WindowTreeTest, tellsAManagedClientByItsWindowManagerState) {
    EXPECT_FALSE(platform::x11::isManagedByWindowManager(*connection, child->id()));
    Display* display = connection->display();
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The values are
    // NormalState and no icon window.
    const long normal[2] = {1, 0};
    XChangeProperty(display, child->id(), wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normal), 2);
    XSync(display, False);
    EXPECT_TRUE(platform::x11::isManagedByWindowManager(*connection, child->id()));
    EXPECT_FALSE(platform::x11::isManagedByWindowManager(*connection, plugin->id()));
}

TEST_F(WindowTreeTest, resizesByTheOuterSizeWithItsBorder) {
    Display* display = connection->display();
    XSetWindowBorderWidth(display, child->id(), 3);
    XSync(display, False);
    EXPECT_EQ(platform::x11::outerSize(*connection, child->id()), (Size{486, 366}));
    platform::x11::resizeOuter(*connection, child->id(), {206, 106});
    EXPECT_EQ(platform::x11::outerSize(*connection, child->id()), (Size{206, 106}));
    // A width of 6 less the border of 3 on both sides leaves 0, and X windows cannot be 0 wide.
    platform::x11::resizeOuter(*connection, child->id(), {6, 50});
    EXPECT_EQ(platform::x11::outerSize(*connection, child->id()), (Size{206, 106}))
        << "a size the border leaves no inside for is refused";
}

TEST_F(WindowTreeTest, answersNoneForAWindowThatIsGone) {
    const WindowId gone = plugin->id();
    plugin.reset();
    XSync(connection->display(), False);
    EXPECT_EQ(platform::x11::parentOf(*connection, gone), 0u);
    EXPECT_EQ(platform::x11::topLevelAncestor(*connection, gone), 0u);
    EXPECT_FALSE(platform::x11::isManagedByWindowManager(*connection, gone));
    EXPECT_FALSE(platform::x11::outerSize(*connection, gone).has_value());
    platform::x11::resizeOuter(*connection, gone, {10, 10});
    // X errors arrive asynchronously, so the sync brings in one the resize may have caused before
    // the connection is asked.
    XSync(connection->display(), False);
    EXPECT_FALSE(connection->isLost()) << "the error is the connection's to take, not the process's end";
}
