/*
 * Checks how the layer lists monitors as screens and how it works with a running X server. The
 * first tests hand monitors and a work area straight to DETAIL::rebuildScreenList, so they need no
 * display; the fixture's tests start a server of their own and let the layer find it through
 * DISPLAY. The screen list outlives a single test, so the tests without the fixture clear it at
 * their end. The fixture also opens a second connection, through which the tests see what the
 * layer did on the server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kv70/window/Cursors.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Screens.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/testing/XServer.h"

using namespace Zh::Rwo;
using Zh::Zbl::Rect;

namespace {

struct ArrangementCase {
    std::vector<Rect> monitors;
    std::vector<Rect> expected;
    const char* catches;
};

// Monitors are given in the wrong order and have to come back sorted. In the second case both left
// edges are 0, so only the top edges 0 and 1080 can decide; in the third, -1280 has to sort before
// 0 as a signed number.
TEST(ScreenList, sortsByLeftEdgeOrByTopEdgeWhenArrangedVertically) {
    const ArrangementCase cases[] = {
        {{{1920, 0, 3840, 1080}, {0, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}},
         "side by side"},
        {{{0, 1080, 1920, 2160}, {0, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}, {0, 1080, 1920, 2160}},
         "one above another of the same width"},
        {{{0, 0, 1920, 1080}, {-1280, 100, 0, 1124}},
         {{-1280, 100, 0, 1124}, {0, 0, 1920, 1080}},
         "a monitor left of the origin"},
    };
    for (const ArrangementCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The empty second argument stands for a desktop that reports no work area.
        DETAIL::rebuildScreenList(c.monitors, {});
        std::vector<Rect> bounds;
        for (const Screen& screen : screenList()) {
            EXPECT_TRUE(screen.valid);
            EXPECT_EQ(screen.workArea, screen.bounds) << "no work area: the monitor itself";
            bounds.push_back(screen.bounds);
        }
        EXPECT_EQ(bounds, c.expected);
    }
    clearScreenList();
}

TEST(ScreenList, findsTheScreenOfAPointAndNoneLeftOfEveryMonitor) {
    DETAIL::rebuildScreenList({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {});
    // Column 1920 ends the first monitor and starts the second. Right and bottom are exclusive, so
    // (1919, 1079) is the last pixel of the first one.
    EXPECT_EQ(screenAt({1920, 5}).bounds, (Rect{1920, 0, 3840, 1080})) << "the left edge belongs to it";
    EXPECT_EQ(screenAt({1919, 1079}).bounds, (Rect{0, 0, 1920, 1080}));
    const Screen none = screenAt({-1, 5});
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.bounds, Rect{});
    EXPECT_EQ(none.workArea, Rect{});
    EXPECT_FALSE(screenAt({100, 1080}).valid) << "the bottom is exclusive";
    EXPECT_EQ(virtualDesktop(), (Rect{0, 0, 3840, 1080}));
    clearScreenList();
}

TEST(ScreenList, cutsEachMonitorByTheDesktopsWorkArea) {
    // The work area spans both monitors and starts 30 rows down, so each screen gets its overlap
    // with it: the second keeps 1920 to 3840 across and 30 to 1080 down.
    DETAIL::rebuildScreenList({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {0, 30, 3840, 1080});
    ASSERT_EQ(screenList().size(), 2u);
    EXPECT_EQ(screenList()[0].workArea, (Rect{0, 30, 1920, 1080}));
    EXPECT_EQ(screenList()[1].workArea, (Rect{1920, 30, 3840, 1080}));
    EXPECT_EQ(getWorkArea(), (Rect{0, 30, 1920, 1080})) << "the primary screen's";
    clearScreenList();
}

TEST(ScreenList, holdsOneFallbackScreenWithoutADisplay) {
    platform::testing::ScopedEnvironment display("DISPLAY", std::nullopt);
    rebuildScreenList();
    ASSERT_EQ(screenList().size(), 1u);
    EXPECT_EQ(screenList()[0].bounds, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(screenList()[0].workArea, (Rect{0, 0, 1920, 1080}));
    clearScreenList();
}

/** The tests' own X server, which the layer reaches through DISPLAY. */
struct LayerOnXServer : ::testing::Test {
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs, which is why it checks
        // connection for null.
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
        connection = platform::x11::Connection::open(server.displayName());
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override {
        // The cursors belong to this connection, so they are forgotten while it is still open.
        if (connection) DETAIL::forgetServerCursors(*connection);
        Exit_Rwo();
    }
    // The order of these members matters: display reads the name of the running server, and
    // destruction in reverse closes connection before the server goes away.
    platform::x11::testing::XServer server{{800, 600}};
    platform::testing::ScopedEnvironment display{"DISPLAY", server.displayName()};
    std::unique_ptr<platform::x11::Connection> connection;
};

TEST_F(LayerOnXServer, listsOneScreenOfTheServersSize) {
    rebuildScreenList();
    ASSERT_EQ(screenList().size(), 1u);
    EXPECT_EQ(screenList()[0].bounds, (Rect{0, 0, 800, 600}));
    EXPECT_EQ(screenList()[0].workArea, (Rect{0, 0, 800, 600}));
}

TEST_F(LayerOnXServer, makesAServerCursorForEachEntryAndTheBlankOneForTheLast) {
    ASSERT_TRUE(loadSystemCursors());
    EXPECT_EQ(systemCursor(kNoCursor), nullptr);
    std::vector<unsigned long> made;
    for (std::int32_t i = 0; i < kSystemCursorCount; ++i) {
        SCOPED_TRACE(i);
        const CursorHandle handle = systemCursor(i);
        EXPECT_EQ(handle == nullptr, i == kNoCursor);
        // The entry without a system cursor passes a null handle and still has to get a server
        // cursor, the blank one. Asking twice must give the same cursor, and no two entries may
        // share one.
        const unsigned long cursor = DETAIL::serverCursor(*connection, handle);
        EXPECT_NE(cursor, 0u);
        EXPECT_EQ(DETAIL::serverCursor(*connection, handle), cursor) << "made once per connection";
        EXPECT_EQ(std::count(made.begin(), made.end(), cursor), 0);
        made.push_back(cursor);
    }
    // X errors arrive later than the requests that caused them, so the count means something only
    // after this round trip.
    connection->sync();
    EXPECT_EQ(connection->errorCount(), 0u);
    forgetSystemCursors();
    EXPECT_EQ(systemCursor(kArrowCursor), nullptr);
}

TEST_F(LayerOnXServer, warpsThePointer) {
    setCursorPosition({321, 123});
    // Read over the fixture's connection, so the warp has to have reached the server by now.
    EXPECT_EQ(platform::x11::pointerPosition(*connection), (platform::x11::Point{321, 123}));
}

TEST_F(LayerOnXServer, readsTheKeyLayoutOfTheServerOnceTheLayerHasAConnection) {
    // The layout has to be on the server before the tables are refreshed from it. A missing or
    // failing setxkbmap skips the test, as it says nothing about the layer.
    platform::testing::ChildProcess setLayout("/usr/bin/setxkbmap", {"-display", server.displayName(), "de"});
    if (setLayout.wait(std::chrono::seconds{20}) != 0) GTEST_SKIP() << "setxkbmap could not set the layout";
    ASSERT_TRUE(buildKeyTables());
    ASSERT_NE(DETAIL::layerConnection(), nullptr);
    refreshKeyTables();
    EXPECT_EQ(lookupVirtualKey(0xBA, 0x27, false), 0xD6) << "the server's German layout: Ö right of L";
    Exit_Rwo();
    EXPECT_EQ(lookupVirtualKey(0xBA, 0x27, false), 0xD6) << "the filled table outlives the connection";
    EXPECT_EQ(lookupVirtualKey(0xE5, 0, false), 0) << "a key without position asks no closed connection";
}

} // namespace
