// The editor controller: the view's open, close and size, the back buffer kept drawn at the view's size, and
// idle drawing and showing only what the view marked.
#include "kv70/framework/gui/EditorController.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestView.h"
#include "kv70/window/Picture.h"

namespace {

using gui_test::TestView;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

/** A place with a back buffer that records what it is asked to show. */
class TestController : public Zh::Trel::EditorController {
public:
    // The buffer is made only on request, so one class serves both the controllers that draw for
    // themselves and those that only pass on what to show.
    TestController(TestView* view, bool hasBackBuffer) : EditorController(view) {
        if (hasBackBuffer) makeBackBuffer();
    }
    Zh::Rwo::WindowBase* window() override { return nullptr; }
    void invalidate() override {}
    void invalidateRect(const Rect&) override {}
    // Records one bounding rectangle for each call, so a region of several parts would appear here
    // as a single entry.
    void invalidateRegion(const Zh::Zbl::Region& region) override { shown.push_back(region.getBounds()); }
    // There is no window to resize, so only the back buffer follows the size.
    void resize(Point size) override { resizeBackBuffer(size); }

    std::vector<Rect> shown;
};

TEST(EditorController, writesItselfIntoTheViewAndClearsItAgain) {
    TestView view;
    {
        // The controller ends with this inner block while the view lives on, so the view can be
        // asked afterwards whether its pointer was cleared.
        TestController controller(&view, false);
        EXPECT_EQ(view.getController(), &controller);
    }
    EXPECT_EQ(view.getController(), nullptr);
}

TEST(EditorController, opensWithTheBackBufferDrawnWholeAtTheSize) {
    TestView view;
    // Marked before opening, so the test sees that opening takes the mark away; a leftover would
    // be drawn again by the next idle.
    view.dirty.setRect({5, 5, 10, 10});
    TestController controller(&view, true);
    view.openAnswer = 7;
    EXPECT_EQ(controller.open({40, 30}), 7) << "the view's answer";
    ASSERT_NE(controller.backBuffer(), nullptr);
    EXPECT_EQ(controller.backBuffer()->getWidth(), 40);
    EXPECT_EQ(controller.backBuffer()->getHeight(), 30);
    EXPECT_EQ(view.drawn, std::vector<Rect>{Rect({0, 0, 40, 30})});
    // The last pixel of a 40 x 30 buffer, so the drawing reached the far corner.
    EXPECT_EQ(controller.backBuffer()->pixelAt(39, 29), TestView::kColour);
    EXPECT_TRUE(view.dirty.isEmpty()) << "the marked region is in the whole drawing";
    controller.close();
    EXPECT_EQ(view.closes, 1);
}

TEST(EditorController, setsTheViewsSizeBeforeTheBackBuffer) {
    // The size is set without opening first: the view must know it before it is asked to draw into
    // the new buffer.
    TestView view;
    TestController controller(&view, true);
    controller.setSize({64, 16});
    EXPECT_EQ(view.size, (Point{64, 16}));
    EXPECT_EQ(view.calls, (std::vector<const char*>{"setSize", "draw"}));
    EXPECT_EQ(controller.backBuffer()->getWidth(), 64);
}

TEST(EditorController, idleDrawsAndShowsOnlyWhatTheViewMarked) {
    for (const bool hasBackBuffer : {true, false}) {
        SCOPED_TRACE(hasBackBuffer);
        TestView view;
        TestController controller(&view, hasBackBuffer);
        controller.open({50, 50});
        // Wipes what opening drew, so the colour found at the end can only come from idle.
        if (hasBackBuffer) controller.backBuffer()->clear(0);
        view.drawn.clear();
        controller.idle();
        EXPECT_EQ(view.idles, 1);
        EXPECT_TRUE(view.drawn.empty()) << "nothing marked, nothing drawn";
        EXPECT_TRUE(controller.shown.empty());

        view.dirty.setRect({10, 20, 30, 25});
        controller.idle();
        EXPECT_EQ(view.drawn.size(), hasBackBuffer ? 1u : 0u) << "drawn only where there is a back buffer";
        // Showing does not depend on a back buffer: the controller without one still passes on the
        // marked rectangle, and the mark is cleared in both cases.
        EXPECT_EQ(controller.shown, std::vector<Rect>{Rect({10, 20, 30, 25})});
        EXPECT_TRUE(view.dirty.isEmpty());
        if (hasBackBuffer) {
            EXPECT_EQ(controller.backBuffer()->pixelAt(10, 20), TestView::kColour);
        }
    }
}

} // namespace
