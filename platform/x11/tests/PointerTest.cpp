/*
 * Warps the pointer, queries it and creates cursors on a private Xvfb server, then checks the
 * outcome through the same connection or through a second, plain Xlib client. The fixture starts a
 * server and opens a connection for each test. The cursor test syncs its connection before the
 * second client reads, since requests may still be queued on the first.
 */
#include "platform/x11/Pointer.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>
#include <set>

namespace {

namespace x11 = platform::x11;

struct PointerTest : ::testing::Test {
    void SetUp() override {
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
        connection = x11::Connection::open(server.displayName());
        ASSERT_NE(connection, nullptr);
    }
    // Declared before the connection, so it is destroyed after it: the client closes while its
    // server still runs.
    x11::testing::XServer server{{640, 480}};
    std::unique_ptr<x11::Connection> connection;
};

TEST_F(PointerTest, warpsThePointerAndReadsWhereItIs) {
    x11::warpPointer(*connection, {123, 45});
    EXPECT_EQ(x11::pointerPosition(*connection), (x11::Point{123, 45}));
    const std::optional<unsigned> state = x11::pointerState(*connection);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state & (x11::kShiftMask | x11::kControlMask | x11::kButton1Mask), 0u) << "nothing held";
}

TEST_F(PointerTest, makesADistinctCursorOfEveryShapeAndABlankOneThatShowsNothing) {
    x11::WindowStyle style;
    style.frame = x11::Rect::at(0, 0, 200, 200);
    x11::Window window(*connection, style);
    window.show(true);
    connection->sync();
    Display* display = XOpenDisplay(server.displayName().c_str());
    ASSERT_NE(display, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));

    // Insertion fails on a repeated id, which catches two shapes that share a cursor. The set also
    // holds what must be freed at the end.
    std::set<x11::WindowId> made;
    for (int shape = 0; shape <= static_cast<int>(x11::PointerShape::blank); ++shape) {
        SCOPED_TRACE(shape);
        const x11::WindowId cursor = x11::createCursor(*connection, static_cast<x11::PointerShape>(shape));
        ASSERT_NE(cursor, 0u);
        EXPECT_TRUE(made.insert(cursor).second);
        x11::defineCursor(*connection, window.id(), cursor);
        // The point lies inside the 200 by 200 window at the origin, so the server displays that
        // window's cursor when the image is read.
        x11::warpPointer(*connection, {100, 100});
        connection->sync();
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        ASSERT_NE(image, nullptr);
        int opaque = 0;
        // The top byte of each 32-bit ARGB value is its alpha; one visible pixel is enough for a
        // shape to pass.
        for (int i = 0; i < image->width * image->height; ++i)
            opaque += (image->pixels[i] >> 24) != 0 ? 1 : 0;
        XFree(image);
        // The watch is animated in cursor themes: it has no still image to read.
        if (shape == static_cast<int>(x11::PointerShape::blank)) {
            EXPECT_EQ(opaque, 0) << "the blank cursor hides the pointer";
        } else if (shape != static_cast<int>(x11::PointerShape::watch)) {
            EXPECT_GT(opaque, 0);
        }
    }
    XCloseDisplay(display);
    for (const x11::WindowId cursor : made)
        x11::freeCursor(*connection, cursor);
    connection->sync();
    EXPECT_EQ(connection->errorCount(), 0u);
}

} // namespace
