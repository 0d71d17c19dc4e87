/*
 * Drives the rectangle helpers, a geometry property and small trees of controls, and checks where
 * rectangles, change codes, paint calls and deletions end up. The tree tests hang probes under the
 * fixture's root; the probes record the changes, draw calls and resizes that reach them, and the
 * tests read those records back. Invalidated areas climb to the root's dirty region, which
 * paintDirty paints and empties, so a test of that region often paints once beforehand. Tree tests
 * built on a table make their controls anew for each row and delete them at its end, since the
 * rows share one root.
 */
#include "dravenlit/gui/Control.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/RectOperations.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace gui;
using namespace gui::testing;

namespace {

using Rect = BasicRect<float>;

// Compares edge by edge with EXPECT rather than ASSERT, so one call reports each edge that
// differs. EXPECT_FLOAT_EQ leaves room for a few units of rounding in the last place. A NaN edge
// would fail, as NaN equals nothing.
void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_FLOAT_EQ(actual.left, expected.left);
    EXPECT_FLOAT_EQ(actual.top, expected.top);
    EXPECT_FLOAT_EQ(actual.right, expected.right);
    EXPECT_FLOAT_EQ(actual.bottom, expected.bottom);
}

/** A window with a 200 x 100 root and a journal shared by its probes. */
class TreeFixture : public ::testing::Test {
protected:
    // The initialiser hands ui to the new root, which works because ui is declared before root and
    // members are built in the order of their declaration.
    TreeFixture() : root(new RootControl(ui)) { root->setFrame(0, 0, 200, 100); }

    // Sets the frame before the parent, so a probe joins the tree at its final place and the
    // parent hears no separate frame change while the tree is built. A null parentControl leaves
    // the probe detached. Probes given the same parent lie in the order they were made, the latest
    // in front.
    ProbeControl* probe(const char* name, Control* parentControl, Rect frame) {
        auto* c = new ProbeControl(ui, name, journal);
        c->frame.set(frame);
        if (parentControl != nullptr) c->parent.set(parentControl);
        return c;
    }

    FakeInterface ui;   // deletes what the tests leave
    std::vector<std::string> journal;
    RootControl* root;
};

} // namespace

// One row for the two tests of the rectangle helpers. The text in catches names the row when a
// check fails.
struct RectCase {
    Rect a;
    Rect b;
    Rect expected;
    const char* catches;
};

// An empty rectangle must not stretch the union toward its position: {30, 30, 30, 40} would
// otherwise pull the right edge from 10 to 30. The NaN row guards the way emptiness is tested,
// since right <= left is false when left is NaN and would let that rectangle through.
TEST(RectOperations, uniteGrowsOnlyForNonEmptyRectangles) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const RectCase cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 15}, {0, 0, 20, 15}, "the smallest rectangle holding both"},
        {{0, 0, 10, 10}, {30, 30, 30, 40}, {0, 0, 10, 10}, "an empty b changes nothing"},
        {{4, 4, 4, 4}, {1, 2, 3, 5}, {1, 2, 3, 5}, "an empty a becomes b"},
        {{0, 0, 10, 10}, {nan, 0, 5, 5}, {0, 0, 10, 10}, "a NaN edge makes b empty"},
    };
    for (const RectCase& c : cases) {
        // Failures inside expectRect are reported at that helper's lines, so the trace is what
        // tells which row was being checked.
        SCOPED_TRACE(c.catches);
        expectRect(unite(c.a, c.b), c.expected);
    }
}

// The result is a single rectangle, so b can cut only when it spans a's full width or height and
// reaches an edge. {70, -10, 120, 60} covers the height 0 to 50 and the right edge, so a's right
// moves from 100 to 70. The band from 40 to 60 would leave 0 to 40 and 60 to 100, so a comes back
// whole.
TEST(RectOperations, subtractCutsOnlyWhereTheRemainderStaysARectangle) {
    const RectCase cases[] = {
        {{0, 0, 100, 50}, {0, 0, 30, 50}, {30, 0, 100, 50}, "full height on the left moves the left edge"},
        {{0, 0, 100, 50}, {70, -10, 120, 60}, {0, 0, 70, 50}, "full height on the right moves the right edge"},
        {{0, 0, 100, 50}, {0, 0, 100, 20}, {0, 20, 100, 50}, "full width at the top moves the top"},
        {{0, 0, 100, 50}, {-5, 40, 105, 70}, {0, 0, 100, 40}, "full width at the bottom moves the bottom"},
        {{0, 0, 100, 50}, {40, 0, 60, 50}, {0, 0, 100, 50}, "a band in the middle would leave two pieces"},
        {{0, 0, 100, 50}, {10, 10, 20, 20}, {0, 0, 100, 50}, "a hole leaves a unchanged"},
        {{0, 0, 100, 50}, {200, 0, 300, 50}, {0, 0, 100, 50}, "no overlap changes nothing"},
        {{0, 0, 100, 50}, {0, 0, 0, 0}, {0, 0, 100, 50}, "an empty b changes nothing"},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.catches);
        expectRect(subtract(c.a, c.b), c.expected);
    }
}

namespace {

// Takes the place of a control as the owner of a property and counts what the property reports,
// with no tree around it.
class CountingOwner : public PropertyOwner {
public:
    void propertyChanged(AbstractProperty&) override { ++count; }
    int count = 0;
};

} // namespace

// A change has to be strictly greater than the tolerance. The boundary rows move top, which starts
// at 0, and nextafter gives the smallest float above the tolerance. NaN fails a greater-than
// comparison, so a NaN edge gives no notification.
TEST(GeometryProperty, notifiesOnlyForMovesBeyondAThousandthOfAPoint) {
    struct Case {
        Rect next;
        bool notifies;
        const char* catches;
    };
    const Case cases[] = {
        {{10.0005f, 0, 20, 20}, false, "a move below the tolerance"},
        // From 0 the difference is the tolerance itself, exactly, in float.
        {{10, kGeometryTolerance, 20, 20}, false, "a move of exactly the tolerance"},
        {{10, std::nextafter(kGeometryTolerance, 1.0f), 20, 20}, true, "a move just above it"},
        {{std::nanf(""), 0, 20, 20}, false, "a NaN never counts as a move"},
        {{-10, 0, 20, 20}, true, "a plain move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Owner and property are new for each row, so no earlier move enters the count or the next
        // difference.
        CountingOwner owner;
        RectProperty rect{&owner, {10, 0, 20, 20}};
        rect.set(c.next);
        EXPECT_EQ(owner.count, c.notifies ? 1 : 0);
    }
}

TEST_F(TreeFixture, aFrameChangeBelowTheToleranceNeitherNotifiesNorRepaints) {
    struct Case {
        Rect next;
        bool changes;
        const char* catches;
    };
    const Case cases[] = {
        {{10.0005f, 10, 50, 30}, false, "below the tolerance: the parent hears nothing, nothing repaints"},
        {{11, 10, 51, 30}, true, "a real move: the parent hears it and both places repaint"},
    };
    root->paintDirty(*ui.createBitmap());   // nothing dirty: nothing painted, nothing thrown
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 200, 100});
        ProbeControl* moved = probe("moved", box, {10, 10, 50, 30});
        auto bitmap = ui.createBitmap();
        bitmap->setSize(200, 100);
        // Adding the probes can leave a dirty area and puts a childAdded entry into box->changes.
        // Painting and clearing here make the checks below speak of the one frame change alone.
        root->paintDirty(*bitmap);
        box->changes.clear();
        moved->frame.set(c.next);
        EXPECT_EQ(root->dirtyRegion().isEmpty(), !c.changes);
        // From {10, 10, 50, 30} to {11, 10, 51, 30} the width stays 40, so this is a move without
        // a resize and the parent hears of it once.
        EXPECT_EQ(box->changes.size(), c.changes ? 1u : 0u);
        // Deleting a plain parent only orphans its children, so the row deletes both controls and
        // leaves the root empty for the next.
        delete moved;
        delete box;
    }
}

// The move from {10, 10, 50, 50} to {30, 10, 70, 50} must dirty the union of both places, {10, 10,
// 70, 50}. With just the new place, the strip from 10 to 30 would keep the control's old picture.
// box sits at the root's origin, so no offset enters the numbers.
TEST_F(TreeFixture, aMoveRepaintsTheOldPlaceAsWellAsTheNew) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    ProbeControl* c = probe("c", box, {10, 10, 50, 50});
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    root->paintDirty(*bitmap);
    // The dirty area pending in the control keeps its place in the parent while the origin moves.
    c->setPosition({30, 10});
    expectRect(root->dirtyRegion(), {10, 10, 70, 50});
}

// The frame takes smaller changes than a resize does. At 100.005 the frame and with it bounds()
// change, yet resizeCount stays 0 and the child keeps its width of 100. At 100.02 the difference
// is above 0.01, so it is handed on and the child's right edge follows.
TEST_F(TreeFixture, onlyASizeChangeAboveAHundredthResizesAndLaysOutChildren) {
    struct Case {
        float width;
        int resizes;
        float childRight;
        const char* catches;
    };
    const Case cases[] = {
        {100.005f, 0, 100.0f, "a size change of at most 0.01 only moves the frame"},
        {100.02f, 1, 100.02f, "above 0.01 the control resizes and its stretching child follows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 100, 50});
        ProbeControl* child = probe("child", box, {0, 0, 100, 50});
        child->autoresize.set(kAnchorLeft | kAnchorRight | kAnchorTop);
        // Cleared so that the count holds what setSize causes and nothing from building the row.
        box->resizeCount = 0;
        box->setSize(c.width, 50);
        EXPECT_EQ(box->resizeCount, c.resizes);
        EXPECT_FLOAT_EQ(child->frame.get().right, c.childRight);
        EXPECT_FLOAT_EQ(box->bounds().right, c.width);
        delete child;
        delete box;
    }
}

// Each axis is worked out by itself. Both anchors stretch the child: its right edge goes from 30
// to 70. The far anchor alone shifts it by the whole growth, so left 10 becomes 50. The near one
// alone keeps its place. With neither it shifts by half the growth, 20 and 10, so {10, 10} becomes
// {30, 20}. The value 15 sets all four flags.
TEST_F(TreeFixture, childrenFollowTheirAnchorsWhenTheParentGrows) {
    struct Case {
        int anchors;
        Rect expected;
        const char* catches;
    };
    // The parent grows from 100 x 100 to 140 x 120: dw 40, dh 20.
    const Case cases[] = {
        {kAnchorLeft | kAnchorTop, {10, 10, 30, 30}, "left and top only keeps the frame"},
        {15, {10, 10, 70, 50}, "all four anchors stretch on both axes"},
        {0, {30, 20, 50, 40}, "no anchor keeps the child centred"},
        {kAnchorRight | kAnchorBottom, {50, 30, 70, 50}, "right and bottom only move with the far edges"},
        {kAnchorLeft | kAnchorBottom, {10, 30, 30, 50}, "left stays, bottom follows"},
        {kAnchorTop | kAnchorRight, {50, 10, 70, 30}, "right follows, top stays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 100, 100});
        ProbeControl* child = probe("child", box, {10, 10, 30, 30});
        child->autoresize.set(c.anchors);
        box->setSize(140, 120);
        expectRect(child->frame.get(), c.expected);
        // Frame and bounds must agree after the layout: bounds starts at 0, 0 and has the size of
        // the frame.
        expectRect(child->bounds(), {0, 0, c.expected.right - c.expected.left, c.expected.bottom - c.expected.top});
        delete child;
        delete box;
    }
}

// A hit needs a visible, enabled control with an opacity above 240 and a pixel that is not half
// transparent. The probe is 40 x 20, so {40, 5} and {5, 20} lie exactly on its right and bottom
// edges, which no longer belong to it.
TEST_F(TreeFixture, hitTestingHonoursOpacityAlphaVisibilityAndTheHalfOpenBounds) {
    struct Case {
        int opacity;
        bool isVisible;
        bool isEnabled;
        // Null leaves the probe's pixels opaque to the mouse, as the first row shows.
        int (*alpha)(BasicPoint<float>);
        BasicPoint<float> point;
        bool hit;
        const char* catches;
    };
    // Having no capture, the lambda converts to the plain function pointer that the table holds.
    const auto half = [](BasicPoint<float>) { return 128; };
    const Case cases[] = {
        {255, true, true, nullptr, {5, 5}, true, "an opaque control is hit"},
        {241, true, true, nullptr, {5, 5}, true, "opacity just above the threshold is hit"},
        {240, true, true, nullptr, {5, 5}, false, "opacity 240 is transparent to the mouse though drawn"},
        {255, false, true, nullptr, {5, 5}, false, "a hidden control is not hit"},
        {255, true, false, nullptr, {5, 5}, false, "a disabled control is not hit"},
        {255, true, true, half, {5, 5}, false, "a half-transparent pixel is not hit"},
        {255, true, true, nullptr, {0, 0}, true, "left and top edges are inside"},
        {255, true, true, nullptr, {40, 5}, false, "the right edge is outside"},
        {255, true, true, nullptr, {5, 20}, false, "the bottom edge is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* c1 = probe("c", root, {10, 10, 50, 30});
        c1->opacity.set(c.opacity);
        c1->visible.set(c.isVisible);
        c1->enabled.set(c.isEnabled);
        c1->alpha = c.alpha;
        EXPECT_EQ(c1->hitTest(c.point), c.hit);
        // childAt takes a point in the root's coordinates and hitTest one in the control's own,
        // hence the added {10, 10}, the probe's position. On a miss childAt gives null, not the
        // root.
        EXPECT_EQ(root->childAt(c.point + BasicPoint<float>{10, 10}), c.hit ? c1 : nullptr);
        delete c1;
    }
}

// The point {60, 60} lies in both children and the later one is in front, so the front child has
// to win over the list order. Once it is disabled, the search must go on to the child behind it
// rather than end with nothing.
TEST_F(TreeFixture, childAtFindsTheFrontmostChildAndSkipsDisabledSubtrees) {
    ProbeControl* back = probe("back", root, {0, 0, 100, 100});
    ProbeControl* front = probe("front", root, {50, 50, 150, 100});
    EXPECT_EQ(root->childAt({60, 60}), front);
    EXPECT_EQ(root->childAt({10, 10}), back);
    front->enabled.set(false);
    EXPECT_EQ(root->childAt({60, 60}), back);
}

TEST_F(TreeFixture, hidingAControlRepaintsTheAreaItLeaves) {
    ProbeControl* c = probe("c", root, {20, 10, 60, 40});
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    root->paintDirty(*bitmap);
    // This must hold before the next step, or an older dirty area could pass for the one that
    // hiding the control leaves.
    ASSERT_TRUE(root->dirtyRegion().isEmpty());
    c->visible.set(false);
    expectRect(root->dirtyRegion(), {20, 10, 60, 40});
    root->paintDirty(*bitmap);
    c->invalidateRect(c->bounds());
    EXPECT_TRUE(root->dirtyRegion().isEmpty()) << "a hidden control does not invalidate";
    c->visible.set(true);
    expectRect(root->dirtyRegion(), {20, 10, 60, 40});
}

// Each step up adds the control's position. {5, 5, 10, 100} is clipped to {5, 5, 10, 30}, becomes
// {15, 15, 20, 40} in box and {65, 35, 70, 60} in the root.
TEST_F(TreeFixture, invalidationClimbsToTheRootAndAHoldDeliversOnce) {
    ProbeControl* box = probe("box", root, {50, 20, 150, 80});
    ProbeControl* inner = probe("inner", box, {10, 10, 40, 40});
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    root->paintDirty(*bitmap);
    inner->invalidateRect({5, 5, 10, 100});   // clipped to the inner control's bounds
    expectRect(root->dirtyRegion(), {65, 35, 70, 60});
    root->paintDirty(*bitmap);
    {
        // The hold delivers when it leaves the scope. By then the two rectangles are merged into
        // {0, 0, 30, 30}, the area between them included, which the offset 60, 30 turns into {60,
        // 30, 90, 60}.
        UpdatedObject::Hold hold(*inner);
        inner->invalidateRect({0, 0, 5, 5});
        inner->invalidateRect({20, 20, 30, 30});
        EXPECT_TRUE(root->dirtyRegion().isEmpty()) << "held back while the hold is open";
    }
    expectRect(root->dirtyRegion(), {60, 30, 90, 60});
}

// index names a gap in the list as it stands before the move, which is why both 1 and 2 leave b
// where it is. Moving a to 3 puts it before d and gives "bcad"; 4, the count, puts a child last,
// in front of the others.
TEST_F(TreeFixture, moveChildRotatesTheDrawingOrder) {
    struct Case {
        int child;
        int index;
        const char* expected;
        const char* catches;
    };
    const Case cases[] = {
        {1, 1, "abcd", "its own index changes nothing"},
        {1, 2, "abcd", "the index right after it changes nothing"},
        {1, 4, "acdb", "index = count moves it to the front"},
        {3, 0, "dabc", "index 0 moves it to the back"},
        {0, 3, "bcad", "a move forward keeps the others in order"},
        {2, 5, "abcd", "an index beyond the count is refused"},
        {2, -1, "abcd", "a negative index is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 100, 100});
        // Keeps the order of creation, so the row can pick a child by number and delete them all
        // whatever the order in box has become.
        std::vector<ProbeControl*> kids;
        for (const char* n : {"a", "b", "c", "d"})
            kids.push_back(probe(n, box, {0, 0, 10, 10}));
        Control::moveChild(*box, *kids[static_cast<std::size_t>(c.child)], c.index);
        std::string order;
        for (Control* k : box->children())
            order += static_cast<ProbeControl*>(k)->name;
        EXPECT_EQ(order, c.expected);
        for (ProbeControl* k : kids)
            delete k;
        delete box;
    }
}

// moveAbove puts the first control right after the second in the list, which draws it in front.
// The orphan shares no parent with the others, so calls that name it must leave the order alone.
TEST_F(TreeFixture, moveAboveAndMoveChildIgnoreStrangers) {
    ProbeControl* a = probe("a", root, {0, 0, 10, 10});
    ProbeControl* b = probe("b", root, {0, 0, 10, 10});
    ProbeControl* c = probe("c", root, {0, 0, 10, 10});
    ProbeControl* orphan = probe("orphan", nullptr, {0, 0, 10, 10});
    Control::moveAbove(*a, *b);
    EXPECT_EQ(root->children(), (std::vector<Control*>{b, a, c}));
    Control::moveAbove(*a, *orphan);
    Control::moveAbove(*orphan, *a);
    Control::moveChild(*root, *orphan, 0);
    EXPECT_EQ(root->children(), (std::vector<Control*>{b, a, c}));
}

// The covered area is a single rectangle, so a merge picks the best one that the children really
// cover. For {0, 0, 50, 40} and {40, 10, 120, 30} the shared band from 10 to 30 runs from 0 to 120
// and covers 2400, more than the 2000 and 1600 of the two alone. A result too large would leave
// the parent unpainted where nothing covers it.
TEST_F(TreeFixture, opaqueChildrenMergeIntoOneCoveredRectangle) {
    struct Case {
        std::vector<Rect> opaqueChildren;
        Rect expected;
        const char* catches;
    };
    const Case cases[] = {
        {{{0, 0, 50, 40}}, {0, 0, 50, 40}, "one opaque child"},
        {{{0, 0, 50, 40}, {50, 0, 100, 40}}, {0, 0, 100, 40}, "touching side by side join horizontally"},
        {{{0, 0, 50, 40}, {0, 40, 50, 90}}, {0, 0, 50, 90}, "touching one above the other join vertically"},
        {{{0, 0, 50, 40}, {40, 10, 120, 30}}, {0, 10, 120, 30}, "the wider band wins when larger"},
        {{{0, 0, 50, 40}, {60, 0, 100, 40}}, {0, 0, 0, 0}, "two apart give nothing"},
        {{{0, 0, 20, 20}, {100, 0, 120, 20}, {100, 10, 130, 30}}, {100, 10, 130, 30},
         "a rectangle apart from the first is dropped and the third starts a new accumulation"},
        {{{150, 50, 250, 150}}, {150, 50, 200, 100}, "clipped to the parent's bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 200, 100});
        std::vector<ProbeControl*> kids;
        for (const Rect& r : c.opaqueChildren) {
            ProbeControl* k = probe("k", box, r);
            k->opaque.set(true);
            kids.push_back(k);
        }
        expectRect(box->childrenOpaqueRect(), c.expected);
        // box is not opaque itself, so its own opaque area is just what its children cover.
        expectRect(box->opaqueRect(), c.expected);
        for (ProbeControl* k : kids)
            delete k;
        delete box;
    }
}

TEST_F(TreeFixture, theRegionOfOpaqueChildrenFollowsAChildThatMoves) {
    struct Case {
        Rect next;
        Rect expected;
        const char* catches;
    };
    const Case cases[] = {
        {{60, 30, 100, 50}, {60, 30, 100, 50}, "a move without a resize"},
        {{60, 30, 110, 50}, {60, 30, 110, 50}, "a move with a resize"},
        {{150, 30, 250, 50}, {150, 30, 200, 50}, "a move partly out of the parent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProbeControl* box = probe("box", root, {0, 0, 200, 100});
        ProbeControl* dragged = probe("dragged", box, {10, 10, 50, 30});
        dragged->opaque.set(true);
        // This call comes before the move, so a region remembered from it would show up in the
        // checks below.
        expectRect(box->childrenOpaqueRect(), {10, 10, 50, 30});
        dragged->frame.set(c.next);
        // A stale region leaves the parent unpainted where the child was.
        expectRect(box->childrenOpaqueRect(), c.expected);
        expectRect(root->childrenOpaqueRect(), c.expected); // through a parent that is not opaque itself
        delete dragged;
        delete box;
    }
}

// The root is asked, because its answer depends on whether box counts as cover. One step below 255
// is enough to lose it, as what lies beneath then shows through.
TEST_F(TreeFixture, theOwnOpaqueRectNeedsFullOpacityAndVisibility) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    box->opaque.set(true);
    expectRect(root->childrenOpaqueRect(), {0, 0, 100, 100});
    box->opacity.set(254);
    EXPECT_TRUE(root->childrenOpaqueRect().isEmpty()) << "a translucent control covers nothing";
    box->opacity.set(255);
    box->visible.set(false);
    EXPECT_TRUE(root->childrenOpaqueRect().isEmpty()) << "a hidden control covers nothing";
}

// left spans the full height of box, so cutting it away leaves one rectangle and box draws just
// {40, 0, 100, 50}. dot is not opaque and takes nothing away. Its origin on the canvas adds up to
// 10 + 60 and 10 + 10.
TEST_F(TreeFixture, paintingDrawsBackToFrontAndSkipsWhatOpaqueChildrenCover) {
    ProbeControl* box = probe("box", root, {10, 10, 110, 60});
    ProbeControl* left = probe("left", box, {0, 0, 40, 50});
    left->opaque.set(true);
    ProbeControl* dot = probe("dot", box, {60, 10, 70, 20});
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    root->invalidateRect(root->bounds());
    journal.clear();
    root->paintDirty(*bitmap);
    EXPECT_EQ(journal, (std::vector<std::string>{"box:draw", "left:draw", "dot:draw"}));
    // ASSERT ends the test if nothing was drawn, since reading drawn[0] of an empty vector is
    // undefined.
    ASSERT_EQ(box->drawn.size(), 1u);
    expectRect(box->drawn[0].clip, {40, 0, 100, 50});   // the opaque child's part is left out
    ASSERT_EQ(dot->drawn.size(), 1u);
    expectRect(dot->drawn[0].clip, {0, 0, 10, 10});
    EXPECT_FLOAT_EQ(dot->drawn[0].origin.x, 70);
    EXPECT_FLOAT_EQ(dot->drawn[0].origin.y, 20);
    EXPECT_TRUE(root->dirtyRegion().isEmpty());
    Canvas& canvas = bitmap->getCanvas();
    EXPECT_FLOAT_EQ(canvas.origin.get().x, 0.0f) << "the canvas state is restored after each child";
}

// cover is opaque by its own setting, but inside box at 128 it lets the background through, so box
// must be drawn whole instead of being cut. The opacity passes down the tree: cover, at full
// opacity itself, is drawn at 128.
TEST_F(TreeFixture, aTranslucentParentPaintsItsWholeAreaAtTheCombinedOpacity) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 50});
    box->opacity.set(128);
    ProbeControl* cover = probe("cover", box, {0, 0, 100, 50});
    cover->opaque.set(true);
    ASSERT_FALSE(box->childrenOpaqueRect().isEmpty()) << "the child covers its parent fully";
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    // The first paint empties the dirty region and the clears drop its records, so the sizes
    // checked below count a single paint.
    root->paintDirty(*bitmap);
    box->drawn.clear();
    cover->drawn.clear();
    root->invalidateRect(root->bounds());
    root->paintDirty(*bitmap);
    ASSERT_EQ(box->drawn.size(), 1u);
    expectRect(box->drawn[0].clip, {0, 0, 100, 50});
    EXPECT_EQ(box->drawn[0].opacity, 128);
    ASSERT_EQ(cover->drawn.size(), 1u);
    EXPECT_EQ(cover->drawn[0].opacity, 128);
}

// In the root's coordinates box covers 150 to 160 and wide 0 to 160, so wide taken alone would
// meet the clip from 0 to 100. A child shows nowhere outside its parent, so nothing below box may
// be drawn either.
TEST_F(TreeFixture, aControlOutsideTheClipDrawsNoneOfItsChildren) {
    ProbeControl* box = probe("box", root, {150, 0, 160, 10});
    ProbeControl* wide = probe("wide", box, {-150, 0, 10, 10});   // reaches into the clip
    auto bitmap = ui.createBitmap();
    bitmap->setSize(200, 100);
    Canvas& canvas = bitmap->getCanvas();
    canvas.clip.set({0, 0, 100, 100});
    Control::paintTree(*root, canvas);
    EXPECT_TRUE(box->drawn.empty());
    EXPECT_TRUE(wide->drawn.empty());
}

TEST_F(TreeFixture, deletingAPlainParentOrphansItsChildrenWhileADialogDeletesThem) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    ProbeControl* kept = probe("kept", box, {0, 0, 10, 10});
    delete box;
    // kept must lose both links to its parent, or its own deletion would reach into the freed box.
    EXPECT_EQ(kept->parent.get(), nullptr);
    EXPECT_EQ(kept->attachedParent(), nullptr);
    delete kept;

    auto* dialog = new Dialog(ui);
    dialog->parent.set(root);
    ProbeControl* owned = probe("owned", dialog, {0, 0, 10, 10});
    // The weak pointer can be asked after the deletion, when owned itself may no longer be read.
    const std::weak_ptr<const void> ownedAlive = owned->liveness();
    delete dialog;
    EXPECT_TRUE(ownedAlive.expired());
    EXPECT_TRUE(root->children().empty());
}

// A child that deletes a sibling from its destructor, as a widget deletes the panel it put beside itself.
class SiblingOwner : public Control {
public:
    SiblingOwner(UserInterface& owningInterface, Control* ownedSibling)
        : Control(owningInterface), sibling(ownedSibling) {}
    // Deletes through the stored pointer, so the sibling has to be alive still when this control
    // dies.
    ~SiblingOwner() override { delete sibling; }

private:
    Control* sibling;
};

// The dialog loses two children while it deletes one. A loop over a copy of its child list would
// go on to the freed sibling and delete it twice.
TEST_F(TreeFixture, aDeletedChildThatDeletesASiblingLeavesNoDeadChildBehind) {
    auto* dialog = new Dialog(ui);
    dialog->parent.set(root);
    ProbeControl* sibling = probe("sibling", nullptr, {0, 0, 10, 10});
    const std::weak_ptr<const void> siblingAlive = sibling->liveness();
    auto* owner = new SiblingOwner(ui, sibling);
    sibling->parent.set(dialog);
    owner->parent.set(dialog);   // last, so deleted first while its sibling is still a child
    delete dialog;
    EXPECT_TRUE(siblingAlive.expired());
    EXPECT_TRUE(root->children().empty());
}

// Listeners get the codes of the control's own changes in the order they happen, while the parent
// gets childAdded and childRemoved and no parentChanged. The second addListener must not double
// the entries.
TEST_F(TreeFixture, parentAndListenersHearEachChangeWithItsCode) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    ProbeControl* watcher = probe("watcher", nullptr, {0, 0, 1, 1});
    ProbeControl* c = probe("c", nullptr, {0, 0, 10, 10});
    c->addListener(*watcher);
    c->addListener(*watcher);   // once only
    c->parent.set(box);
    c->setFrame(5, 5, 10, 10);
    c->visible.set(false);
    c->opacity.set(100);
    using P = std::pair<Control*, ControlChange>;
    EXPECT_EQ(watcher->changes, (std::vector<P>{{c, ControlChange::parentChanged},
                                                {c, ControlChange::frameChanged},
                                                {c, ControlChange::visibilityChanged},
                                                {c, ControlChange::opacityChanged}}));
    EXPECT_EQ(box->changes.front(), (P{c, ControlChange::childAdded}));
    EXPECT_EQ(std::count(box->changes.begin(), box->changes.end(), P{c, ControlChange::parentChanged}), 0);
    delete watcher;   // the bound control forgets its listener
    // A listener still on the list after its deletion would be called here.
    c->setFrame(6, 6, 10, 10);
    c->parent.set(nullptr);
    EXPECT_EQ(box->changes.back(), (P{c, ControlChange::childRemoved}));
}

TEST_F(TreeFixture, bindingTellsEachSideOfTheOthersDeath) {
    struct Watcher : Component {
        using Component::Component;
        void componentDeleted(Component& dying) override {
            // Keeps the address as a number, because the component is dying and must not be
            // reached through it later.
            deaths.push_back(reinterpret_cast<std::uintptr_t>(&dying));
        }
        std::vector<std::uintptr_t> deaths;
    };
    auto* a = new Watcher(ui);
    auto* b = new Watcher(ui);
    Component::bind(*a, *b);
    Component::bind(*b, *a);
    // Taken before the deletion and through Component*, the type that componentDeleted receives,
    // so both numbers stand for the same address.
    const auto bAddress = reinterpret_cast<std::uintptr_t>(static_cast<Component*>(b));
    delete b;
    // Although the two are bound both ways, a hears of the death once.
    EXPECT_EQ(a->deaths, (std::vector<std::uintptr_t>{bAddress}));
    delete a;
}

// outside starts at 120 in a parent 100 wide, so it shows nothing although none of its own
// settings hide it. Opacity 0 on box takes c out of view without any change to c.
TEST_F(TreeFixture, showingNeedsEveryAncestorVisibleAndAnAreaInsideThem) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    ProbeControl* c = probe("c", box, {10, 10, 20, 20});
    ProbeControl* outside = probe("outside", box, {120, 10, 130, 20});
    EXPECT_TRUE(c->isShowing());
    EXPECT_FALSE(outside->isShowing());
    box->opacity.set(0);
    EXPECT_FALSE(c->isShowing());
}

// Each ancestor stores just the next step, root to box and box to c, and the path ends where
// focusChild is null. When c leaves, box must drop its pointer, or the path would lead to a
// control outside the tree.
TEST_F(TreeFixture, focusRequestsPointEveryAncestorDownThePath) {
    ProbeControl* box = probe("box", root, {0, 0, 100, 100});
    ProbeControl* c = probe("c", box, {10, 10, 20, 20});
    c->requestFocus(nullptr);
    EXPECT_EQ(root->focusChild(), box);
    EXPECT_EQ(box->focusChild(), c);
    EXPECT_EQ(c->focusChild(), nullptr);
    c->parent.set(nullptr);
    EXPECT_EQ(box->focusChild(), nullptr) << "a child that leaves takes the focus path with it";
}
