/*
 * Checks the window layer at three depths: a window object with no native part, one driving a fake
 * that records its calls, and one wrapping a real X window on a test server. The fake stands
 * behind the same interface as a real native part, so calls made on the window object show up as
 * counters, rectangles and event lists on the fake. The dialog test swaps the factory that creates
 * native dialogs and puts the earlier one back. The application and the layer's connection are
 * shared state too, so the tests that set them up also take them down.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "LayerFixture.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/WindowTree.h"
#include "platform/x11/testing/XServer.h"

using namespace Zh::Rwo;
using window_test::FakeWindowImpl;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

TEST(WindowBase, answersEveryDefaultWithoutAnImplementation) {
    WindowBase window;
    // Starts with four non-zero edges, so the zero result below proves that getRect writes the
    // rectangle even without a native part.
    Rect rect{1, 2, 3, 4};
    window.getRect(rect, true);
    EXPECT_EQ(rect, Rect{}) << "all four edges 0";
    EXPECT_FALSE(window.destroyWindow());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.invalidate());
    EXPECT_FALSE(window.releaseMouse());
    EXPECT_EQ(window.getSize(true), (Point{0, 0}));
    // Without a native part the position is (-1, -1), not the (0, 0) that the size gives.
    EXPECT_EQ(window.getPosition(false), (Point{-1, -1}));
    Point point{5, 6};
    window.clientToScreen(point);
    EXPECT_EQ(point, (Point{5, 6})) << "unchanged";
    EXPECT_EQ(window.getHandle(), 0u);
    // The ones without an answer have no effect.
    window.invalidateRect({0, 0, 1, 1});
    window.invalidateRegion(Zh::Zbl::Region(Rect{0, 0, 1, 1}));
    window.setSize({10, 10}, true);
    window.captureMouse();
    window.setFocus();
    window.setCursor(nullptr);
    window.resetCursor();
    EXPECT_EQ(window.getImpl(), nullptr);
}

/** A native part that gives a preferred size when asked, through its owner. */
struct PreferringWindow : WindowBase {
    // The payload is written only on the path that answers true. With prefers off, the event
    // counts as unanswered and the caller's point stays as it was.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId != kPreferredSizeEvent || !prefers) return false;
        *static_cast<Point*>(payload) = preferred;
        return true;
    }
    bool prefers = true;
    Point preferred{300, 200};
};

// The window is declared before the native part because members are built in that order, and the
// fake's initializer takes the window's address. SetUp then joins the two, so each test can drive
// the window and look at the fake.
struct WindowImplTest : ::testing::Test {
    void SetUp() override { window.setImpl(native); }
    PreferringWindow window;
    FakeWindowImpl* native = new FakeWindowImpl(&window);
};

TEST_F(WindowImplTest, setsTheSizeOnlyWhenItDiffers) {
    // The fake starts at {10, 20, 110, 70}, so 100 by 50 is the size it already has.
    window.setSize({100, 50}, true);
    EXPECT_EQ(native->sizesSet, 0) << "the current size never reaches the native part";
    window.setSize({120, 50}, true);
    EXPECT_EQ(native->sizesSet, 1);
    // The right edge is 10 + 120 = 130 and the bottom edge is 20 + 50 = 70.
    EXPECT_EQ(native->rect, (Rect{10, 20, 130, 70})) << "the left and top edges stay";
}

TEST_F(WindowImplTest, takesPositionsAndSizesFromItsRectangle) {
    EXPECT_EQ(window.getPosition(false), (Point{10, 20}));
    EXPECT_EQ(window.getSize(false), (Point{100, 50}));
    native->setPosition({-5, 7}, false);
    // The size stays 100 by 50, so the right edge becomes -5 + 100 = 95 and the bottom edge 7 + 50
    // = 57.
    EXPECT_EQ(native->rect, (Rect{-5, 7, 95, 57})) << "moved, width and height kept";
    Rect normal;
    native->getNormalRect(normal, false);
    EXPECT_EQ(normal, native->rect);
}

TEST_F(WindowImplTest, zoomsToThePreferredSizeAndTellsWhetherItIsThere) {
    // The fake is 100 by 50 here while the owner prefers 300 by 200.
    EXPECT_FALSE(native->isAtPreferredSize());
    native->zoomToPreferredSize();
    EXPECT_EQ(window.getSize(true), (Point{300, 200}));
    EXPECT_TRUE(native->isAtPreferredSize());
    window.prefers = false;
    // Any size other than the preferred one would do. It shows that the two answers below come
    // from the missing preference and not from a size that happens to match.
    native->rect = {0, 0, 5, 5};
    native->zoomToPreferredSize();
    EXPECT_EQ(native->rect, (Rect{0, 0, 5, 5})) << "nobody gives a size: unchanged";
    EXPECT_TRUE(native->isAtPreferredSize()) << "nobody gives a size: it is at it";
}

TEST_F(WindowImplTest, invalidatesEachRectangleOfARegion) {
    Zh::Zbl::Region region(Rect{0, 0, 10, 10});
    region.addRect({20, 20, 30, 30});
    window.invalidateRegion(region);
    // A region may split its area into more nodes than rectangles were added, so the calls are
    // compared with nodeCount. The lower bound of 2 keeps the test from passing on an empty
    // region.
    EXPECT_EQ(native->invalidated.size(), static_cast<std::size_t>(region.nodeCount()));
    EXPECT_GE(native->invalidated.size(), 2u);
}

TEST_F(WindowImplTest, dispatchesToTheApplicationOnlyWithTheFallBack) {
    window_test::testModule();
    auto* application = new window_test::RecordingApplication;
    ASSERT_TRUE(window_test::testModule().setApplication(application));
    std::int32_t command = 7;
    // With the last argument false, an event the window leaves unhandled stops there. The same
    // event sent with true reaches the application, whose list then holds exactly that one id.
    EXPECT_FALSE(native->dispatch(kCommandEvent, &command, false));
    EXPECT_TRUE(application->events.empty());
    native->dispatch(kCommandEvent, &command, true);
    EXPECT_EQ(application->events, (std::vector<std::int32_t>{kCommandEvent}));
    window_test::testModule().destroyApplication();
}

/** A dialog implementation that answers what the test set. */
struct FakeDialogImpl : DETAIL::DialogImpl {
    explicit FakeDialogImpl(WindowBase* dialog) : DialogImpl(dialog) {}
    bool runModal(const WindowParams& params) override {
        ranWith = params.title;
        return true;
    }
    void endDialog(std::int32_t result) override { endedWith = result; }
    bool isVisible() override { return true; }
    void* acquireDeviceContext() override { return nullptr; }
    void releaseDeviceContext(void*) override {}
    void setTitle(const char16_t*) override {}
    void setMenu(const HMenuBar&) override {}
    void setIcon(std::uintptr_t) override {}
    void setCursor(CursorHandle) override {}
    void resetCursor() override {}
    void show(bool) override {}
    void bringToTop() override {}
    bool destroyWindow() override { return true; }
    bool invalidate() override { return true; }
    void invalidateRect(const Rect&) override {}
    bool update() override { return true; }
    void getRect(Rect&, bool) override {}
    void setRect(const Rect&, bool) override {}
    bool getPlacement(WindowPlacement&) override { return false; }
    bool setPlacement(const WindowPlacement&) override { return false; }
    void clientToScreenRect(Rect&) override {}
    void clientToScreen(Point&) override {}
    void captureMouse() override {}
    bool releaseMouse() override { return true; }
    void setFocus() override {}
    bool isNative() override { return true; }
    void notifyChanged() override {}
    void setModified(bool) override {}
    void setHandle(NativeHandle) override {}
    NativeHandle getHandle() const override { return 0; }

    // Static because the factory creates the implementation inside runModal and the test holds no
    // pointer of its own type to it. The values also persist from one dialog to the next.
    static inline Zh::Zbl::String ranWith;
    static inline std::int32_t endedWith = 0;
};

TEST(Dialog, runsModalThroughTheDialogImplementationAndEndsWithOk) {
    Dialog dialog;
    WindowParams params;
    params.title = u"Settings";
    // Ending a dialog that has no implementation yet must do no harm; the calls below go on with
    // the same object.
    dialog.endDialog();
    EXPECT_FALSE(dialog.runModal(params)) << "no dialog implementation installed";
    const auto previous = DETAIL::setDialogImplFactory(
        [](WindowBase& owner) -> DETAIL::DialogImpl* { return new FakeDialogImpl(&owner); });
    // The same dialog that failed above now runs, so a failed attempt does not stop a later one
    // from getting its implementation.
    EXPECT_TRUE(dialog.runModal(params));
    EXPECT_EQ(FakeDialogImpl::ranWith, Zh::Zbl::String(u"Settings"));
    EXPECT_NE(dialog.getImpl(), nullptr);
    dialog.endDialog();
    EXPECT_EQ(FakeDialogImpl::endedWith, kDialogOk);
    DETAIL::setDialogImplFactory(previous);
}

TEST(AttachedWindow, leavesTheWrappedXWindowAlive) {
    platform::x11::testing::XServer server({640, 480});
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
    // Points DISPLAY at the test server for this scope, so that the layer's own connection opens
    // there and can see the host's window.
    platform::testing::ScopedEnvironment display("DISPLAY", server.displayName());
    auto host = platform::x11::Connection::open(server.displayName());
    ASSERT_NE(host, nullptr);
    platform::x11::WindowStyle style;
    style.frame = platform::x11::Rect::at(30, 40, 200, 100);
    platform::x11::Window hostWindow(*host, style);
    // Makes sure the server has created the window before another connection asks about its id.
    // Requests on separate connections have no order between them.
    host->sync();

    auto attached = std::make_unique<AttachedWindow>();
    attached->attachHandle(hostWindow.id());
    EXPECT_EQ(attached->getHandle(), hostWindow.id());
    EXPECT_EQ(attached->getSize(true), (Point{200, 100})) << "the layer reads the foreign window";
    // Both ways of letting go are tried, the explicit call and then the destructor. Neither may
    // destroy a window that belongs to someone else.
    attached->destroyWindow();
    attached.reset();
    Exit_Rwo(); // closes the layer's connection

    host->sync();
    EXPECT_TRUE(platform::x11::outerSize(*host, hostWindow.id()).has_value()) << "still there";
    EXPECT_TRUE(hostWindow.exists());
}

} // namespace
