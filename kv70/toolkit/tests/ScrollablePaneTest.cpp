// The scroll pane: thumb geometry, clamping, the wheel, page repeat, its record, and the scroll-pane control.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TestControls.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ScrollablePaneControl.h"
#include "kv70/toolkit/Detail/ScrollablePane.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/WindowEvents.h"

using namespace toolkit_test;
using Vesk::DETAIL::ScrollablePane;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

/** A pane over a fixed rectangle and content that counts what it asks of its owner. */
class TestPane : public ScrollablePane {
public:
    TestPane(const Rect& area, Point content) : ScrollablePane(area), size(content) {}
    void captureMouse() override { capturing = true; }
    bool isCapturing() const override { return capturing; }
    void releaseMouse() override { capturing = false; }
    void repeatStarted(std::int32_t, std::int32_t) override { ++repeats; }
    void repeatEnded(std::int32_t) override { --repeats; }
    Point getContentSize() const override { return size; }
    void invalidate() override { ++invalidations; }
    void setItemPicture(Vesk::DETAIL::PanelItem&, std::int32_t) override {}

    Point size;
    bool capturing = false;
    std::int32_t repeats = 0;
    std::int32_t invalidations = 0;
};

class PaneTest : public ::testing::Test {
protected:
    // A vertical bar along a viewport of 200 whose track (194 between the bar margins) is inset to 100.
    void SetUp() override {
        // Taking 47 off each end leaves 194 - 2 * 47 = 100, which makes the thumb sizes and
        // positions below round numbers. The layout must follow, as the rectangles the tests read
        // come from it.
        pane.setThumbInset({47, 2});
        pane.layout();
    }
    const Rect& thumb() const { return pane.getItemRect(ScrollablePane::kVerticalThumb); }
    const Rect& track() const { return pane.getItemRect(ScrollablePane::kVerticalTrack); }
    bool wheel(std::int32_t delta, std::uint32_t modifiers, bool vertical = true) {
        Zh::Rwo::WheelEvent event{50, 50, modifiers, delta, vertical ? 1 : 0};
        return pane.handleEvent(Zh::Rwo::kWheelEvent, &event);
    }
    void tick() {
        Zh::Rwo::TimerEvent event;
        pane.handleEvent(Zh::Rwo::kTimerEvent, &event);
    }

    // Declared before the pane, which is initialised from it. The bars take 12 pixels each way, so
    // 112 by 212 leaves a viewport of 100 by 200 over content of 1000 by 1000.
    const Rect outer{0, 0, 112, 212};
    TestPane pane{outer, {1000, 1000}};
};

TEST_F(PaneTest, theThumbIsTheViewportsShareOfTheInsetTrackAndFollowsTheOffset) {
    ASSERT_TRUE(pane.isVerticalShown());
    ASSERT_TRUE(pane.isHorizontalShown());
    EXPECT_EQ(pane.getViewport(), (Rect{0, 0, 100, 200}));
    const std::int32_t insetTop = track().top + 47;
    EXPECT_EQ(track().height() - 2 * 47, 100);
    // The thumb has the viewport's share of the inset track: 100 * 200 / 1000 = 20. Its top moves
    // in proportion, so an offset of -400 puts it 100 * 400 / 1000 = 40 further down.
    EXPECT_EQ(thumb().height(), 20);
    EXPECT_EQ(thumb().top, insetTop);
    pane.scrollTo(0, -400, false);
    EXPECT_EQ(pane.getOffset(), (Point{0, -400}));
    EXPECT_EQ(thumb().height(), 20);
    EXPECT_EQ(thumb().top, insetTop + 40);
    pane.scrollTo(0, -5000, false);
    // The furthest offset is 1000 - 200 = 800; there the thumb starts at 80 and ends at 100.
    EXPECT_EQ(pane.getOffset().y, -800);
    EXPECT_EQ(thumb().bottom, insetTop + 100) << "at the end the thumb lies at the inset track's end";
}

TEST_F(PaneTest, aTrackShorterThanTheMinimumThumbShowsNoThumb) {
    pane.setThumbInset({96, 2}); // 194 - 2 * 96 = 2, below the minimum of 4
    pane.layout();
    EXPECT_TRUE(thumb().isEmpty());
}

TEST_F(PaneTest, scrollToClampsToTheContentAndAFittingContentStaysAtZero) {
    // Offsets run from 0 down to viewport less content, here 100 - 1000 = -900 across; a positive
    // one becomes 0.
    pane.scrollTo(5, 0, false);
    EXPECT_EQ(pane.getOffset(), (Point{0, 0}));
    pane.scrollTo(-5000, 20, false);
    EXPECT_EQ(pane.getOffset(), (Point{-900, 0}));
    pane.size = {50, 50};
    // The content shrank while the pane was scrolled, so the layout itself has to pull the old
    // offset of -900 back to 0.
    pane.layout();
    EXPECT_EQ(pane.getOffset(), (Point{0, 0}));
    EXPECT_FALSE(pane.isVerticalShown());
    pane.scrollTo(-10, -10, false);
    EXPECT_EQ(pane.getOffset(), (Point{0, 0}));
}

TEST_F(PaneTest, theWheelScrollsLinesPagesWithCtrlAndSidewaysWithoutTheVerticalFlag) {
    pane.scrollTo(-300, -400, false);
    struct Case {
        std::int32_t delta;
        std::uint32_t modifiers;
        bool vertical;
        Point expected;
    };
    const Case cases[] = {
        {240, 0, true, {-300, -380}},              // up by two lines of 10
        {-240, 0, true, {-300, -400}},             // and down again
        {240, Zh::Rwo::kCtrlBit, true, {-300, 0}}, // two pages of 200
        {-240, Zh::Rwo::kCtrlBit, true, {-300, -400}},
        {240, Zh::Rwo::kShiftBit, false, {-280, -400}}, // the layer clears the flag under Shift
        {-60, 0, true, {-280, -405}},                   // half a notch, truncated
    };
    // The cases run on from one another: each starts at the offset the one before left, so their
    // order matters. With Ctrl, 240 is two pages, and -400 + 2 * 200 gives 0; the last, half a
    // line of 10, goes from -400 to -405.
    for (const Case& c : cases) {
        EXPECT_TRUE(wheel(c.delta, c.modifiers, c.vertical));
        EXPECT_EQ(pane.getOffset(), c.expected) << c.delta << " " << std::hex << c.modifiers;
    }
}

TEST_F(PaneTest, aHeldPressOnThePageAreaScrollsAtOnceThenEveryTickFromTheTenthUntilTheThumbArrives) {
    // The press lies 50 above the track's end, 3 above the inset end, so 97 down the inset track.
    // The thumb's lower edge, at 20 to begin with, is at 80 for offset -600 and at 100 for -800,
    // which is where paging stops.
    const Point press{track().left + 5, track().bottom - 50};
    Zh::Rwo::MouseEvent down{press.x, press.y, 0, 1, 1};
    ASSERT_TRUE(pane.handleEvent(Zh::Rwo::kMouseButtonEvent, &down));
    EXPECT_EQ(pane.getState(), ScrollablePane::kPageDown);
    EXPECT_EQ(pane.getOffset().y, -200) << "one page at once";
    EXPECT_TRUE(pane.capturing);
    EXPECT_EQ(pane.repeats, 1);
    // The first page comes from the press and the second from the tenth tick; the nine ticks here
    // stop just short of it.
    for (int i = 1; i < 10; ++i)
        tick();
    EXPECT_EQ(pane.getOffset().y, -200) << "nothing before the tenth tick";
    tick();
    EXPECT_EQ(pane.getOffset().y, -400);
    std::vector<std::int32_t> offsets;
    for (int i = 0; i < 10; ++i) {
        tick();
        offsets.push_back(pane.getOffset().y);
    }
    // After the delay a page follows on each tick: -600 on the first of these, -800 on the next,
    // and no change after that.
    EXPECT_EQ(offsets.front(), -600);
    EXPECT_GE(thumb().bottom, press.y) << "the thumb reached the press";
    EXPECT_EQ(offsets.back(), offsets[offsets.size() - 2]) << "and the repeat waits there";
    Zh::Rwo::MouseEvent up{press.x, press.y, 0, 1, 2};
    EXPECT_TRUE(pane.handleEvent(Zh::Rwo::kMouseButtonEvent, &up));
    EXPECT_EQ(pane.getState(), ScrollablePane::kIdle);
    EXPECT_FALSE(pane.capturing);
    EXPECT_EQ(pane.repeats, 0);
}

TEST_F(PaneTest, draggingTheThumbScrollsByTheMovementOverTheViewportsShare) {
    const Point grab{thumb().left, thumb().top + 5};
    Zh::Rwo::MouseEvent down{grab.x, grab.y, 0, 1, 1};
    ASSERT_TRUE(pane.handleEvent(Zh::Rwo::kMouseButtonEvent, &down));
    EXPECT_EQ(pane.getState(), ScrollablePane::kDragVertical);
    // The movement is divided by viewport over content, 10 / (200 / 1000) = 50; the inset track's
    // length of 100 plays no part.
    Zh::Rwo::MouseMoveEvent move{grab.x, grab.y + 10, 0};
    EXPECT_TRUE(pane.handleEvent(Zh::Rwo::kMouseMoveEvent, &move));
    EXPECT_EQ(pane.getOffset(), (Point{0, -50})) << "10 pixels over a share of 200 / 1000";
    Zh::Rwo::MouseEvent up{grab.x, grab.y + 10, 0, 1, 2};
    pane.handleEvent(Zh::Rwo::kMouseButtonEvent, &up);
    EXPECT_FALSE(pane.capturing);
}

std::vector<std::uint8_t> paneRecord(TestPane& pane) {
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(pane.write(out));
    return writtenBytes(out);
}

TEST(PaneRecord, readsWhatItWritesAndAVersionTwoReadsNothing) {
    const Rect outer{0, 0, 100, 100};
    TestPane written(outer, {});
    written.setBarThickness(16);
    written.setArrowStyle(1);
    auto bytes = paneRecord(written);
    TestPane read(outer, {});
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(paneRecord(read), bytes);

    // The record starts with its version, and this sets the low byte to 2. The pane answers false
    // here instead of ending the process, and must keep the state of a new one.
    bytes[0] = 2;
    TestPane refused(outer, {});
    Zh::Zbl::MemoryStream second;
    openReading(second, bytes);
    EXPECT_FALSE(refused.read(second));
    TestPane fresh(outer, {});
    EXPECT_EQ(paneRecord(refused), paneRecord(fresh)) << "nothing was taken from the record";
}

TEST(PaneRecord, mutatedSizesAndModesAreReadOrRefusedAndLaidOutWithoutHarm) {
    const Rect outer{0, 0, 120, 90};
    TestPane written(outer, {500, 500});
    const auto valid = paneRecord(written);
    // The last 20 words of 4 bytes each. Edits and cuts stay in this tail, so the nine items
    // before it are always whole.
    const std::size_t fieldsAt = valid.size() - 20 * 4; // the words after the nine items
    std::mt19937 random(1404);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = valid;
        for (int c = 0; c < 1 + static_cast<int>(random() % 6); ++c)
            bytes[fieldsAt + random() % (bytes.size() - fieldsAt)] = static_cast<std::uint8_t>(random());
        // The new length is anywhere from no tail at all to the full record, so reads also end
        // between and inside fields.
        bytes.resize(fieldsAt + random() % (bytes.size() - fieldsAt + 1));
        TestPane pane(outer, {500, 500});
        Zh::Zbl::MemoryStream in;
        openReading(in, bytes);
        // The answer is not looked at: layout and scrolling have to cope with a pane whose read
        // was refused as well as with odd sizes taken from an accepted record.
        pane.read(in);
        pane.layout();
        pane.scrollTo(-100, -100, false);
        EXPECT_LE(pane.getOffset().x, 0);
        EXPECT_LE(pane.getOffset().y, 0);
    }
}

/** A scroll-pane control of a fixed content size that counts its layouts. */
class TestPaneControl : public Vesk::ScrollablePaneControl {
public:
    // Larger than the 100 by 100 rectangle the test gives the control, so there is something to
    // scroll in both directions.
    Point getContentSize() const override { return {400, 400}; }
    void layout() override {
        ++layouts;
        ScrollablePaneControl::layout();
    }
    std::int32_t layouts = 0;
};

TEST(ScrollPaneControl, thePaneTakesThePressesOnItsArrowsAndTheSameRectangleLaysOutNothing) {
    Vesk::ResourceManager resources;
    Vesk::Form form;
    form.setResourceManager(&resources);
    form.loadResources();
    auto* control = new TestPaneControl;
    control->setArrowStyle(1);
    control->setRect({0, 0, 100, 100});
    form.addControl(control);
    // Taken after the control has joined the form, so that only the repeated setRect is measured.
    const std::int32_t layouts = control->layouts;
    control->setRect({0, 0, 100, 100});
    EXPECT_EQ(control->layouts, layouts);
    const Rect& down = control->getItemRect(ScrollablePane::kDownArrow);
    ASSERT_FALSE(down.isEmpty());
    // A point just inside the arrow; pressing it scrolls one line of 10 at once and holds the
    // mouse until the release.
    Zh::Rwo::MouseEvent press{down.left + 2, down.top + 2, 0, 1, 1};
    EXPECT_TRUE(control->sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    EXPECT_EQ(control->getState(), ScrollablePane::kLineDown);
    EXPECT_EQ(control->getOffset().y, -10);
    EXPECT_TRUE(control->hasMouseCapture());
    Zh::Rwo::MouseEvent release{down.left + 2, down.top + 2, 0, 1, 2};
    EXPECT_TRUE(control->sendEvent(Zh::Rwo::kMouseButtonEvent, &release));
    EXPECT_FALSE(control->hasMouseCapture());
}

} // namespace
