// The tree's nodes: the root, adding and removing, the visible lines and the content size; hit testing and
// the mouse with the events the listeners get.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "SwSelPictures.h"
#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/TreeControl.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"

namespace tree_test {

using Vesk::TreeControl;
using Vesk::TreeNode;
using Zh::Zbl::String;

// Copies the text of each line in display order, top to bottom, so a test can compare the whole
// list at once. It asks the tree afresh on each call, and so reflects expansion set directly on a
// node just before.
std::vector<String> lineTexts(const TreeControl& tree) {
    std::vector<String> texts;
    for (const TreeNode* node : tree.visibleNodes())
        texts.push_back(node->text);
    return texts;
}

TEST(TreeControl, NewTreeShowsOnlyTheExpandedRoot) {
    TreeControl tree;
    EXPECT_EQ(tree.root().text, String(u"<root>"));
    EXPECT_TRUE(tree.root().expanded);
    EXPECT_EQ(tree.root().depth, 0);
    EXPECT_EQ(lineTexts(tree), std::vector<String>{String(u"<root>")});
    EXPECT_EQ(tree.root().collapsedFrame, -1);
    // One pixel more than the default row height of 10. A tree's content height is this line
    // height times its number of lines.
    EXPECT_EQ(tree.lineHeight(), 11);
    // The 10 is the width of the expander when no picture is set. With no font loaded the text
    // adds nothing, and at depth 0 there is no indent either.
    EXPECT_EQ(tree.getContentSize(), (Zh::Zbl::Point{3 + 10, 11}));
    EXPECT_TRUE(tree.isTransparent()) << "background of type 0";
    // The type has to change as well as the colour: while the type is 0 the tree counts as
    // transparent.
    tree.backgroundItem().setType(Vesk::DETAIL::PanelItem::kColour);
    tree.backgroundItem().setColour(0xFF000000);
    EXPECT_FALSE(tree.isTransparent());
}

// One mix of the three settings that decide which nodes get a line, with the expected texts from
// top to bottom. A always has two children and B has none.
struct VisibleCase {
    const char* name;
    bool showRoot;
    bool allExpanded;
    bool expandA;
    std::vector<const char16_t*> lines;
};

TEST(TreeControl, VisibleLinesFollowShowRootAndExpansion) {
    // The third case hides the root but keeps its children. In the last, allExpanded shows A1 and
    // A2 although A itself stays collapsed.
    const std::vector<VisibleCase> cases = {
        {"root shown, A collapsed", true, false, false, {u"<root>", u"A", u"B"}},
        {"root shown, A expanded", true, false, true, {u"<root>", u"A", u"A1", u"A2", u"B"}},
        {"root hidden", false, false, false, {u"A", u"B"}},
        {"all expanded", false, true, false, {u"A", u"A1", u"A2", u"B"}},
    };
    for (const auto& c : cases) {
        TreeControl tree;
        TreeNode& a = tree.addNode(nullptr, String(u"A"));
        tree.addNode(&a, String(u"A1"));
        tree.addNode(&a, String(u"A2"));
        tree.addNode(nullptr, String(u"B"));
        // These are plain fields and no layout call follows, so visibleNodes and getContentSize
        // have to work from the current values, not from a list made while adding.
        tree.showRoot = c.showRoot;
        tree.allExpanded = c.allExpanded;
        a.expanded = c.expandA;
        std::vector<String> expected;
        for (const char16_t* line : c.lines)
            expected.emplace_back(line);
        EXPECT_EQ(lineTexts(tree), expected) << c.name;
        // With A expanded below a shown root there are 5 lines of 11 pixels, so the height is 55.
        EXPECT_EQ(tree.getContentSize().y, static_cast<std::int32_t>(expected.size()) * tree.lineHeight())
            << c.name;
    }
}

// Only nodes that have a line count towards the width. While A is collapsed the deepest is A
// itself, 4 * 1 + 3 + 10 = 17; once A1 at depth 2 shows, it is 4 * 2 + 3 + 10 = 21. The 4 is the
// default indent per level.
TEST(TreeControl, ContentWidthCountsTheDeepestVisibleIndent) {
    TreeControl tree;
    TreeNode& a = tree.addNode(nullptr, String(u"A"));
    TreeNode& a1 = tree.addNode(&a, String(u"A1"));
    EXPECT_EQ(a1.depth, 2);
    EXPECT_EQ(tree.getContentSize().x, 4 * 1 + 3 + 10);
    a.expanded = true;
    EXPECT_EQ(tree.getContentSize().x, 4 * 2 + 3 + 10);
}

TEST(TreeControl, RemovingANodeTakesItsChildrenAndForgetsThem) {
    TreeControl tree;
    TreeNode& a = tree.addNode(nullptr, String(u"A"));
    TreeNode& a1 = tree.addNode(&a, String(u"A1"));
    tree.addNode(nullptr, String(u"B"));
    // One pointer is set to a child of the removed node and the other to the node itself, so
    // clearing only exact matches would not be enough. Left alone, both would refer to nodes that
    // are no longer in the tree.
    tree.currentNode = &a1;
    tree.dropTarget = &a;
    EXPECT_TRUE(tree.removeNode(&a));
    EXPECT_EQ(tree.currentNode, nullptr);
    EXPECT_EQ(tree.dropTarget, nullptr);
    EXPECT_EQ(lineTexts(tree), (std::vector<String>{String(u"<root>"), String(u"B")}));

    // Removal answers false for a node of no tree, for the root and for null, and the root
    // survives even clear().
    TreeNode stranger;
    EXPECT_FALSE(tree.removeNode(&stranger));
    EXPECT_FALSE(tree.removeNode(&tree.root()));
    EXPECT_FALSE(tree.removeNode(nullptr));
    tree.clear();
    EXPECT_EQ(lineTexts(tree), std::vector<String>{String(u"<root>")});
}

// An unknown parent is not an error: the node goes under the root, keeps its user value, and the
// foreign node gains no child.
TEST(TreeControl, AParentOutsideTheTreeAddsUnderTheRoot) {
    TreeControl tree;
    TreeNode stranger;
    TreeNode& added = tree.addNode(&stranger, String(u"C"), 42);
    EXPECT_EQ(added.parent, &tree.root());
    EXPECT_EQ(added.userValue, 42);
    EXPECT_TRUE(stranger.children.empty());
}

// One notice as a listener got it. The defaulted comparison lets whole sequences be compared,
// order included; nodes are equal only when they are the same object, whatever their text.
struct Heard {
    std::int32_t eventId;
    const TreeNode* node;
    bool operator==(const Heard&) const = default;
};

// Notes every event and plays the part of the listener that accepts or refuses drags. It casts
// each payload to TreeNotice without looking at the event id, so attach it only to a tree.
class Recorder : public Vesk::ControlListener {
public:
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        heard.push_back({eventId, static_cast<Vesk::TreeNotice*>(payload)->node});
        // Only a drag-over notice can be answered with true, and that answer decides whether the
        // node becomes the drop target. All other notices are recorded and answered with false.
        return eventId == Vesk::kTreeDragOverNotice && acceptDrags;
    }
    std::vector<Heard> heard;
    bool acceptDrags = true;
};

/** A tree 200x100 at the origin with A (children A1, A2) and B below the root, a recorder listening. */
struct MouseFixture {
    TreeControl tree;
    Recorder recorder;
    // Both nodes belong to the tree; the pointers are good only while the nodes stay in it.
    TreeNode* a;
    TreeNode* b;
    // A is left collapsed, so each test starts with three lines: the root, A and B. A1 and A2 get
    // lines only once A opens.
    MouseFixture() {
        tree.setRect({0, 0, 200, 100});
        a = &tree.addNode(nullptr, String(u"A"));
        tree.addNode(a, String(u"A1"));
        tree.addNode(a, String(u"A2"));
        b = &tree.addNode(nullptr, String(u"B"));
        tree.addListener(&recorder);
    }
    /** A point on the node's line, dx right of its icon's left. */
    Zh::Zbl::Point at(const TreeNode& node, std::int32_t dx) {
        // lineTop gives the top for the lines as they stand now, so a point must be taken again
        // after a node above it opens or closes. For A at depth 1 with the default indent of 4, dx
        // 8 lands 12 pixels right of the viewport's left edge, and 2 pixels below the top of the
        // line.
        std::int32_t top = 0;
        EXPECT_TRUE(tree.lineTop(node, top));
        return {tree.getViewport().left + tree.indent * node.depth + dx, top + 2};
    }
    // Sends one button event and returns whether the tree handled it. Action 1 is a single press
    // and 3 a double click. The recorder is emptied first, so afterwards it holds just the notices
    // of this press.
    bool press(Zh::Zbl::Point point, std::int32_t action = 1, std::uint32_t modifiers = 0) {
        Zh::Rwo::MouseEvent event;
        event.x = point.x;
        event.y = point.y;
        event.button = 1;
        event.action = action;
        event.modifiers = modifiers;
        recorder.heard.clear();
        return tree.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
};

// Offset 2 lies inside the 10 pixel expander. The press notice comes before the notice of what the
// press did, and a second press on the same spot closes the node again.
TEST(TreeMouse, ClickingTheIconOfACollapsedNodeExpandsIt) {
    MouseFixture f;
    EXPECT_TRUE(f.press(f.at(*f.a, 2)));
    EXPECT_TRUE(f.a->expanded);
    EXPECT_EQ(f.recorder.heard,
              (std::vector<Heard>{{Vesk::kTreePressNotice, f.a}, {Vesk::kTreeExpandedNotice, f.a}}));
    EXPECT_EQ(lineTexts(f.tree), (std::vector<String>{u"<root>", u"A", u"A1", u"A2", u"B"}));
    EXPECT_TRUE(f.press(f.at(*f.a, 2)));
    EXPECT_FALSE(f.a->expanded);
    EXPECT_EQ(f.recorder.heard.back(), (Heard{Vesk::kTreeCollapsedNotice, f.a}));
}

TEST(TreeMouse, ClickSelectsAndASecondClickKeepsTheSelectionQuietly) {
    MouseFixture f;
    f.tree.iconGap = 0;
    // Narrows the part of the line that counts as the expander, so that a press 8 pixels in
    // selects the node where it would otherwise open it.
    f.tree.iconHitReduction = 5;
    const Zh::Zbl::Point textSide = f.at(*f.a, 8);
    EXPECT_TRUE(f.press(textSide));
    EXPECT_TRUE(f.a->selected);
    EXPECT_EQ(f.tree.currentNode, f.a);
    EXPECT_EQ(f.recorder.heard,
              (std::vector<Heard>{{Vesk::kTreePressNotice, f.a}, {Vesk::kTreeSelectedNotice, f.a}}));
    // The node is already selected, so just the press is reported. A listener that reacts to
    // selection is not called twice for the same node.
    EXPECT_TRUE(f.press(textSide));
    EXPECT_TRUE(f.a->selected);
    EXPECT_EQ(f.recorder.heard, (std::vector<Heard>{{Vesk::kTreePressNotice, f.a}}));
}

// Without multiple selection a shift click acts as a plain one: B replaces A, and a second shift
// click leaves B selected. With it, the first shift click adds B to A and the second takes B out
// again, leaving A alone.
TEST(TreeMouse, ShiftTogglesOnlyWithMultipleSelection) {
    constexpr std::uint32_t kShift = 1u << 28;
    for (const bool multiple : {false, true}) {
        MouseFixture f;
        f.tree.multipleSelection = multiple;
        // Keeps the expander from catching presses at offset 10, which would open A and move B's
        // line down from the points computed below.
        f.tree.iconHitReduction = 13;
        const Zh::Zbl::Point offA = f.at(*f.a, 10);
        const Zh::Zbl::Point offB = f.at(*f.b, 10);
        f.press(offA);
        f.press(offB, 1, kShift);
        EXPECT_EQ(f.a->selected, multiple) << multiple;
        EXPECT_TRUE(f.b->selected) << multiple;
        f.press(offB, 1, kShift);
        EXPECT_EQ(f.b->selected, !multiple) << multiple;
        // A click on the root unselects everything.
        f.press(f.at(f.tree.root(), 10));
        EXPECT_FALSE(f.a->selected || f.b->selected) << multiple;
        // Clearing the selection clears the current node too, even in the multiple case, where A
        // was still selected just before.
        EXPECT_EQ(f.tree.currentNode, nullptr) << multiple;
    }
}

TEST(TreeMouse, DoubleClickOnTheNodeTogglesAndOnTheIconDoesNothing) {
    MouseFixture f;
    f.tree.iconHitReduction = 13;
    EXPECT_TRUE(f.press(f.at(*f.a, 10), 3));
    EXPECT_TRUE(f.a->expanded);
    EXPECT_EQ(f.recorder.heard.back(), (Heard{Vesk::kTreeExpandedNotice, f.a}));
    // Gives the expander its full width back, so offset 2 is on it. The double click is then
    // reported as not handled and A stays open.
    f.tree.iconHitReduction = 0;
    EXPECT_FALSE(f.press(f.at(*f.a, 2), 3));
    EXPECT_TRUE(f.a->expanded);
}

TEST(TreeMouse, PressesOutsideNodesAndDragArming) {
    MouseFixture f;
    // The point is far to the right of the short root line. The press is still announced, with a
    // null node, so listeners have to check the node before using it.
    EXPECT_FALSE(f.press({150, 5}));
    EXPECT_EQ(f.recorder.heard, (std::vector<Heard>{{Vesk::kTreePressNotice, nullptr}}));
    f.tree.fullRowHit = true;
    f.tree.dragEnabled = true;
    // With fullRowHit the same x of 150 now counts for the line at that height, here B's.
    EXPECT_TRUE(f.press({150, f.at(*f.b, 0).y}));
    EXPECT_TRUE(f.b->selected);
    // A press on a node only arms the drag; the first mouse move after it starts the drag and
    // disarms. The second move finds nothing armed and is not handled, so one press gives one drag
    // start.
    EXPECT_TRUE(f.tree.dragArmed);
    Zh::Rwo::MouseEvent move;
    f.recorder.heard.clear();
    EXPECT_TRUE(f.tree.sendEvent(Zh::Rwo::kMouseMoveEvent, &move));
    EXPECT_FALSE(f.tree.dragArmed);
    EXPECT_EQ(f.recorder.heard, (std::vector<Heard>{{Vesk::kTreeDragStartNotice, nullptr}}));
    EXPECT_FALSE(f.tree.sendEvent(Zh::Rwo::kMouseMoveEvent, &move));
}

TEST(TreeDrag, EdgesScrollAndTheTimerMovesTheView) {
    struct Case {
        std::int32_t fromTop;    // else from the bottom
        std::int32_t fromBottom; // used when fromTop is negative
        std::int32_t speed;
    };
    MouseFixture f;
    f.tree.dropEnabled = true;
    // Together with the root, A and B this makes 15 lines of 11 pixels, 165 in all against a
    // control 100 high. The view needs that room to scroll.
    for (int i = 0; i < 12; ++i)
        f.tree.addNode(nullptr, String(u"N"));
    // The viewport is read after this, so that the edge distances below are measured from its
    // final place.
    f.tree.layout();
    const Zh::Zbl::Rect area = f.tree.getViewport();
    // Close to an edge the speed is 20 less the distance: 5 pixels from the top gives 15 and 0
    // gives 20. Near the bottom the sign turns, so 5 gives -15. At 16 from the top or 17 from the
    // bottom the pointer is out of the zone and the speed is 0.
    for (const Case& c : {Case{5, 0, 15}, {0, 0, 20}, {16, 0, 0}, {-1, 5, -15}, {-1, 17, 0}}) {
        Zh::Rwo::DragEvent drag(nullptr);
        drag.position = {20, c.fromTop >= 0 ? area.top + c.fromTop : area.bottom - c.fromBottom};
        EXPECT_TRUE(f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &drag));
        EXPECT_EQ(f.tree.autoScrollSpeed, c.speed) << c.fromTop << " " << c.fromBottom;
        // The scroll flag is one bit among the effects, so it is masked out before the test. It
        // must go again once the pointer leaves the edge zone.
        EXPECT_EQ((static_cast<std::uint32_t>(drag.chosenEffect) & TreeControl::kScrollEffect) != 0,
                  c.speed != 0);
    }
    // Near the bottom the view scrolls down (the offset grows negative) and back up near the top.
    Zh::Rwo::DragEvent low(nullptr);
    low.position = {20, area.bottom - 5};
    f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &low);
    // Dragging over an edge only sets the speed; the timer does the moving. No timer event was
    // sent in the loop, so the offset goes from 0 to -15 here, and the later +15 brings it back to
    // 0.
    f.tree.sendEvent(Zh::Rwo::kTimerEvent, nullptr);
    EXPECT_EQ(f.tree.getOffset().y, -15);
    Zh::Rwo::DragEvent high(nullptr);
    high.position = {20, area.top + 5};
    f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &high);
    f.tree.sendEvent(Zh::Rwo::kTimerEvent, nullptr);
    EXPECT_EQ(f.tree.getOffset().y, 0);
    EXPECT_TRUE(f.tree.sendEvent(Zh::Rwo::kDragLeaveEvent, nullptr));
    // The speed has to drop to 0 when the drag leaves, or later timer events would go on moving
    // the view.
    EXPECT_EQ(f.tree.autoScrollSpeed, 0);
}

TEST(TreeDrag, TheAcceptedNodeBecomesTheDropTarget) {
    MouseFixture f;
    const Zh::Zbl::Point onB = f.at(*f.b, 2);
    Zh::Rwo::DragEvent drag(nullptr);
    drag.position = onB;
    EXPECT_TRUE(f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &drag));
    // The event still counts as handled while dropping is disabled, but no listener is asked.
    EXPECT_TRUE(f.recorder.heard.empty()) << "drop disabled";
    f.tree.dropEnabled = true;
    f.recorder.acceptDrags = false;
    f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    // Enabling drops is not enough: the listener refused, so there is no target. The next event,
    // at the same point, gets a yes and sets it.
    EXPECT_EQ(f.tree.dropTarget, nullptr);
    f.recorder.acceptDrags = true;
    f.tree.sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    EXPECT_EQ(f.tree.dropTarget, f.b);
    f.recorder.heard.clear();
    // The drop is reported for the target found by the last drag over, and the target is then
    // cleared so that it does not outlast the drag.
    EXPECT_TRUE(f.tree.sendEvent(Zh::Rwo::kDropEvent, &drag));
    EXPECT_EQ(f.recorder.heard, (std::vector<Heard>{{Vesk::kTreeDropNotice, f.b}}));
    EXPECT_EQ(f.tree.dropTarget, nullptr);
}

TEST(TreeControl, InvalidatingLaysThePaneOutForNodesChangedDirectly) {
    TreeControl tree;
    tree.setRect({0, 0, 120, 60});
    TreeNode& a = tree.addNode(nullptr, String(u"A"));
    for (int i = 0; i < 8; ++i)
        tree.addNode(&a, String(u"child"));
    ASSERT_FALSE(tree.isVerticalShown());
    // Writing the field directly tells the tree nothing, so the scroll bar keeps its old state
    // until an invalidate call lays the pane out.
    a.expanded = true;
    tree.invalidate(0);
    EXPECT_TRUE(tree.isVerticalShown()) << "nine lines of 11 do not fit 54 pixels";
    EXPECT_NE(tree.getInvalidBits(), 0u);
    a.expanded = false;
    // Called through the base class, the call must still reach the tree's own layout. With A
    // closed only the root and A have lines, 22 pixels in all, and the bar goes.
    static_cast<Vesk::Control&>(tree).invalidate(Vesk::Control::kAllInvalid);
    EXPECT_FALSE(tree.isVerticalShown());
}

TEST(TreeControl, AddingAndRemovingNodesLaysOutAndRedraws) {
    TreeControl tree;
    tree.setRect({0, 0, 120, 60});
    std::vector<TreeNode*> added;
    struct Step {
        const char* what;
        std::int32_t adds;
        std::int32_t removes;
        bool bar;
    };
    // The steps share one tree. Eight nodes and the root take 9 * 11 = 99 pixels; taking five away
    // leaves four lines, 44 pixels, which fit again.
    const Step steps[] = {{"nine lines of 11 do not fit 54 pixels", 8, 0, true},
                          {"four lines fit again", 0, 5, false}};
    for (const Step& step : steps) {
        // Clears the marks left by setup or by the step before, so that the bits checked at the
        // end can only come from this step.
        tree.validate();
        for (std::int32_t i = 0; i < step.adds; ++i)
            added.push_back(&tree.addNode(nullptr, String(u"N")));
        for (std::int32_t i = 0; i < step.removes; ++i) {
            EXPECT_TRUE(tree.removeNode(added.back()));
            added.pop_back();
        }
        EXPECT_EQ(tree.isVerticalShown(), step.bar) << step.what;
        EXPECT_NE(tree.getInvalidBits(), 0u) << step.what;
    }
}

TEST(TreeControl, TheStartRegistersTheTreeViewKind) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    // The kind is looked up by its name, and the unique_ptr takes over the new control. An unknown
    // name fails the check as well, because a dynamic_cast of null gives null.
    const std::unique_ptr<Vesk::Control> made(Vesk::createControl("Tree View"));
    EXPECT_NE(dynamic_cast<TreeControl*>(made.get()), nullptr);
    Vesk::Exit_Vesk();
}

/** The common control record, the version and the fields of versions 2 to 4. */
std::vector<std::uint8_t> oldRecord(std::int32_t version, std::uint32_t backgroundColour) {
    // A plain control writes the common part that comes ahead of the tree's own version number.
    Vesk::Control base;
    Zh::Zbl::MemoryStream out;
    toolkit_test::openWriting(out);
    base.write(out);
    out.writeInt32(version);
    // Versions 0 and 1 end right after the number, and the reader has to keep its defaults for all
    // that follows.
    if (version >= 2) {
        out.writeInt8(1);
        out.writeInt32(2);  // row spacing
        out.writeInt32(5);  // icon gap
        out.writeInt32(7);  // indent
        out.writeInt32(30); // expander picture
        // The casts keep all 32 bits of the colour; the stream just has no unsigned writer in use
        // here.
        out.writeInt32(static_cast<std::int32_t>(backgroundColour));
        out.writeInt32(static_cast<std::int32_t>(0xFF112233u));
        out.writeInt32(static_cast<std::int32_t>(0xFF445566u));
        out.writeInt32(99);
    }
    // Version 4 alone has this byte between the colours and the font. Leaving it out would make
    // the reader take the font fields one byte off.
    if (version == 4) out.writeInt8(0);
    if (version >= 3) {
        out.writeInt32(1);
        out.writeInt32(12); // font id
    }
    return toolkit_test::writtenBytes(out);
}

// Reads the bytes into the given tree and returns the reader's verdict, so a caller can look at
// the tree after a refusal too.
bool readInto(TreeControl& tree, const std::vector<std::uint8_t>& bytes) {
    Zh::Zbl::MemoryStream in;
    toolkit_test::openReading(in, bytes);
    return tree.read(in);
}

TEST(TreeRecord, OlderVersionsConvert) {
    struct Case {
        std::int32_t version;
        std::uint32_t background;
        std::int32_t backgroundType;
        std::int32_t fontId;
    };
    // Versions 2 and 3 get their background type from the colour's top byte: 0x00FFFFFF gives type
    // 0, while 0x01000000 is enough for type 1. Version 2 stores no font, so its font id stays 0.
    for (const Case& c :
         {Case{2, 0x00FFFFFF, 0, 0}, {2, 0x01000000, 1, 0}, {3, 0xFF000000, 1, 12}, {4, 0, 0, 12}}) {
        TreeControl tree;
        ASSERT_TRUE(readInto(tree, oldRecord(c.version, c.background))) << c.version;
        EXPECT_TRUE(tree.multipleSelection);
        EXPECT_EQ(tree.rowSpacing, 2);
        EXPECT_EQ(tree.iconGap, 5);
        EXPECT_EQ(tree.indent, 7);
        EXPECT_EQ(tree.expanderPictureId, 30);
        EXPECT_EQ(tree.rowHeight, 0) << "computed when loading";
        EXPECT_EQ(tree.backgroundItem().getType(), c.backgroundType) << c.version << " " << c.background;
        EXPECT_EQ(tree.backgroundItem().getColour(), c.background);
        EXPECT_EQ(tree.nodeItem().getColour(), 0xFF112233u);
        EXPECT_EQ(tree.nodeItem().getSelectedColour(), 0xFF445566u);
        EXPECT_EQ(tree.nodeItem().getLeftMargin(), 1);
        EXPECT_EQ(tree.nodeItem().font.id, c.fontId) << c.version;
        for (const auto item :
             {TreeControl::kHorizontalTrack, TreeControl::kVerticalTrack, TreeControl::kCorner})
            EXPECT_EQ(tree.getItem(item).getColour(), 0xFF112233u) << "the pane takes the node colour";
    }
    for (const std::int32_t version : {0, 1}) {
        TreeControl tree;
        // Taken before reading, since this colour must survive: a record without colours has
        // nothing to pass on to the pane.
        const std::uint32_t paneColour = tree.getItem(TreeControl::kCorner).getColour();
        EXPECT_TRUE(readInto(tree, oldRecord(version, 0)));
        EXPECT_EQ(tree.rowHeight, 10);
        EXPECT_FALSE(tree.multipleSelection);
        EXPECT_EQ(tree.getItem(TreeControl::kCorner).getColour(), paneColour);
    }
}

// The values differ from the defaults, such as 4 for the indent and 10 for the row height, so a
// field that is not written or not read shows up as a mismatch.
TEST(TreeRecord, TheNewestVersionRoundTrips) {
    TreeControl tree;
    tree.multipleSelection = true;
    tree.rowSpacing = 4;
    tree.indent = 9;
    tree.rowHeight = 17;
    tree.nodeItem().setSelectedColour(0xFF00FF00);
    tree.backgroundItem().setColour(0xFF202020);
    Zh::Zbl::MemoryStream out;
    toolkit_test::openWriting(out);
    ASSERT_TRUE(tree.write(out));
    const auto bytes = toolkit_test::writtenBytes(out);
    TreeControl copy;
    ASSERT_TRUE(readInto(copy, bytes));
    EXPECT_TRUE(copy.multipleSelection);
    EXPECT_EQ(copy.rowSpacing, 4);
    EXPECT_EQ(copy.indent, 9);
    EXPECT_EQ(copy.rowHeight, 17);
    EXPECT_EQ(copy.nodeItem().getSelectedColour(), 0xFF00FF00u);
    EXPECT_EQ(copy.backgroundItem().getColour(), 0xFF202020u);
}

TEST(TreeRecord, AShortRecordIsRefusedAndChangesNothing) {
    const auto whole = oldRecord(3, 0xFF000000);
    // Steps of 3 against mostly four-byte fields make the cuts fall at varying places inside a
    // field as well as between fields. The loop stops before the record is empty.
    for (std::size_t cut = 1; cut < whole.size(); cut += 3) {
        TreeControl tree;
        const std::vector<std::uint8_t> shortened(whole.begin(),
                                                  whole.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(readInto(tree, shortened)) << cut;
        // The record holds 7 here, so finding the default 4 shows that fields read before the end
        // ran out were not applied.
        EXPECT_EQ(tree.indent, 4) << cut;
        EXPECT_EQ(tree.rowHeight, 10) << cut;
        EXPECT_EQ(tree.nodeItem().getSelectedColour(), 0x80FFFFFFu) << cut;
        EXPECT_EQ(tree.backgroundItem().getType(), 0) << cut;
        // The colour the pane would have taken from the record; it must not arrive when the rest
        // is refused.
        EXPECT_NE(tree.getItem(TreeControl::kVerticalTrack).getColour(), 0xFF112233u) << cut;
    }
}

// Turns the fatal error into an exception, which the test can catch and carry on from.
[[noreturn]] void throwFatal(const char*) {
    throw std::runtime_error("fatal");
}

TEST(TreeRecord, AVersionAboveSixIsFatal) {
    // The handler is shared by the whole program. It is put back at the end, or a fatal error in a
    // later test would throw as well.
    const Zh::Zbl::FatalErrorHandler previous = Zh::Zbl::setFatalErrorHandler(&throwFatal);
    TreeControl tree;
    EXPECT_THROW(readInto(tree, oldRecord(7, 0)), std::runtime_error);
    Zh::Zbl::setFatalErrorHandler(previous);
}

// Supplies a form whose resource manager has a map with fonts and a tall icon strip. Controls
// added to the form can then resolve their font and picture ids.
class TreeLoading : public toolkit_test::ToolkitResources {
protected:
    static constexpr std::int32_t kMap = 70;
    static constexpr std::int32_t kTallIcons = 71; // two frames of 12 x 24
    void SetUp() override {
        ToolkitResources::SetUp();
        toolkit_test::addStrips(kMap, {{kTallIcons, 2, 12, 24}});
        ASSERT_TRUE(resources.open(kMap, toolkit_test::kFontMap));
        form.setResourceManager(&resources);
        form.loadResources();
    }
    // Declared ahead of the form, which is given its address: members are destroyed in reverse
    // order, so the form goes first.
    Vesk::ResourceManager resources;
    Vesk::Form form;
};

TEST_F(TreeLoading, RowHeightZeroComesFromTheFontAndTheIcon) {
    struct Case {
        bool font;
        bool picture;
    };
    for (const Case c : {Case{false, false}, {true, false}, {false, true}, {true, true}}) {
        auto* tree = new TreeControl;
        tree->setId(5);
        tree->setRect({0, 0, 100, 100});
        // Zero asks for a computed height, which is filled in when the control joins the form.
        // Font and picture therefore have to be set before addControl.
        tree->rowHeight = 0;
        if (c.font) tree->nodeItem().setFontId(toolkit_test::kTrueTypeFont, nullptr, 0);
        if (c.picture) tree->expanderPictureId = kTallIcons;
        form.addControl(tree);
        const Vesk::Font* font = tree->nodeItem().font.object;
        // Stops the test before getHeight could be called on a null font.
        ASSERT_EQ(font != nullptr, c.font);
        const std::int32_t fontHeight = c.font ? font->getHeight() : 10;
        // The taller of font and icon wins, with 10 standing in for whichever is missing. With
        // just the picture that is max(10, 24) = 24, and with neither it is 10.
        EXPECT_EQ(tree->rowHeight, std::max(fontHeight, c.picture ? 24 : 10)) << c.font << c.picture;
        EXPECT_EQ(tree->iconWidth(), c.picture ? 12 : 10);
        if (c.font) {
            EXPECT_GT(tree->textWidth(tree->root()), 0);
        }
        // The form deletes the tree, which frees id 5 for the next case.
        form.deleteControl(5);
    }
}

/** Whether any pixel of the rectangle differs from the ground. */
bool inked(const Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& r, std::uint32_t ground) {
    // Right and bottom are not part of the rectangle, so an empty one is never inked. The search
    // ends at the first pixel that differs.
    for (std::int32_t y = r.top; y < r.bottom; ++y)
        for (std::int32_t x = r.left; x < r.right; ++x)
            if (picture.pixelAt(x, y) != ground) return true;
    return false;
}

TEST_F(TreeLoading, RowsAreIndentedByDepthWithPlusForMissingIcons) {
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    auto* tree = new TreeControl;
    tree->setId(6);
    tree->setRect({0, 0, 160, 120});
    tree->rowHeight = 0;
    // Wider than the 10 pixel plus, so the columns of neighbouring depths do not overlap and each
    // can be checked by itself.
    tree->indent = 16;
    tree->nodeItem().setFontId(toolkit_test::kTrueTypeFont, nullptr, 0);
    tree->backgroundItem().setType(Vesk::DETAIL::PanelItem::kColour);
    tree->backgroundItem().setColour(kWhite);
    TreeNode& a = tree->addNode(nullptr, String(u"Alpha"));
    tree->addNode(&a, String(u"Child"));
    tree->addNode(nullptr, String(u"Beta"));
    a.expanded = true;
    form.addControl(tree);
    Zh::Rwo::Picture picture;
    picture.resize(160, 120, true);
    picture.clear(kWhite);
    tree->drawRegion(picture, Zh::Zbl::Region(tree->getRect()));
    toolkit_test::saveCapturePng(picture, "tree-rows");
    const Zh::Zbl::Rect area = tree->getViewport();
    const std::int32_t line = tree->lineHeight();
    for (std::int32_t row = 0; row < 4; ++row) {
        // The rows are the root, Alpha, Child and Beta at depths 0, 1, 2 and 1. Child's row
        // therefore starts 16 * 2 = 32 pixels in.
        const std::int32_t depth = row == 2 ? 2 : row == 0 ? 0 : 1;
        const std::int32_t left = area.left + 16 * depth;
        const std::int32_t top = area.top + row * line;
        // For the root this rectangle has no width and the check passes at once; the other rows
        // must leave their indent blank.
        EXPECT_FALSE(inked(picture, {area.left, top, left, top + line}, kWhite)) << "indent of row " << row;
        EXPECT_TRUE(inked(picture, {left, top, left + 10, top + line}, kWhite)) << "plus of row " << row;
        // Text starts 13 pixels in, past the plus and the gap after it.
        EXPECT_TRUE(inked(picture, {left + 13, top, left + 60, top + line}, kWhite)) << "text of row " << row;
    }
    EXPECT_FALSE(inked(picture, {area.left, area.top + 4 * line, area.right, area.bottom}, kWhite));
    form.deleteControl(6);
}

TEST_F(TreeLoading, ASelectedNodeThatOpensWhileSelectedDrawsItsChildren) {
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    struct Case {
        bool openWhileSelected;
        bool selected;
        std::int32_t drawnRows; // root, A, its two children when drawn, B
    };
    // Both flags are needed for the children to be drawn; either one alone leaves the three rows
    // of the root, A and B.
    for (const Case c : {Case{true, true, 5}, {true, false, 3}, {false, true, 3}}) {
        auto* tree = new TreeControl;
        tree->setId(7);
        tree->setRect({0, 0, 160, 120});
        tree->rowHeight = 0;
        tree->nodeItem().setFontId(toolkit_test::kTrueTypeFont, nullptr, 0);
        tree->backgroundItem().setType(Vesk::DETAIL::PanelItem::kColour);
        tree->backgroundItem().setColour(kWhite);
        TreeNode& a = tree->addNode(nullptr, String(u"Alpha"));
        tree->addNode(&a, String(u"One"));
        tree->addNode(&a, String(u"Two"));
        tree->addNode(nullptr, String(u"Beta"));
        a.openWhileSelected = c.openWhileSelected;
        a.selected = c.selected;
        form.addControl(tree);
        Zh::Rwo::Picture picture;
        picture.resize(160, 120, true);
        picture.clear(kWhite);
        tree->drawRegion(picture, Zh::Zbl::Region(tree->getRect()));
        const Zh::Zbl::Rect area = tree->getViewport();
        const std::int32_t line = tree->lineHeight();
        // The bottom of the last expected row. Ink in the row above it and none below pins the
        // number of rows drawn from both sides.
        const std::int32_t last = area.top + c.drawnRows * line;
        EXPECT_TRUE(inked(picture, {area.left, last - line, area.right, last}, kWhite)) << c.drawnRows;
        EXPECT_FALSE(inked(picture, {area.left, last, area.right, area.bottom}, kWhite)) << c.drawnRows;
        EXPECT_EQ(tree->visibleNodes().size(), 3u) << "lines and hit testing keep to expanded nodes";
        form.deleteControl(7);
    }
}

TEST_F(TreeLoading, TheDropTargetRowShowsTheHighlightUntilTheDragLeaves) {
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    constexpr std::uint32_t kHighlight = 0xFF7D7D7D;
    auto* tree = new TreeControl;
    tree->setId(8);
    tree->setRect({0, 0, 160, 120});
    tree->dropEnabled = true;
    tree->backgroundItem().setType(Vesk::DETAIL::PanelItem::kColour);
    tree->backgroundItem().setColour(kWhite);
    TreeNode& a = tree->addNode(nullptr, String(u"Alpha"));
    TreeNode& b = tree->addNode(nullptr, String(u"Beta"));
    // Accepts drags by default, so the node under the pointer becomes the target. It outlives the
    // tree, which the form deletes at the end of the test.
    Recorder recorder;
    tree->addListener(&recorder);
    form.addControl(tree);
    // Draws the whole tree into a new white picture and samples one pixel near the right edge of
    // the node's row. Icon and text do not reach that far, so the pixel shows the row's own fill.
    const auto rowColour = [&](const TreeNode& node) {
        Zh::Rwo::Picture picture;
        picture.resize(160, 120, true);
        picture.clear(kWhite);
        tree->drawRegion(picture, Zh::Zbl::Region(tree->getRect()));
        std::int32_t top = 0;
        EXPECT_TRUE(tree->lineTop(node, top));
        return picture.pixelAt(tree->getViewport().right - 4, top + 2);
    };
    std::int32_t top = 0;
    ASSERT_TRUE(tree->lineTop(b, top));
    Zh::Rwo::DragEvent drag(nullptr);
    drag.position = {tree->getViewport().left + tree->indent + 2, top + 2};
    // Drops the marks left by setup, so the bits seen after the drag event come from the change of
    // target.
    tree->validate();
    tree->sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    EXPECT_EQ(tree->dropTarget, &b);
    EXPECT_NE(tree->getInvalidBits(), 0u) << "a new drop target redraws";
    EXPECT_EQ(rowColour(b), kHighlight);
    EXPECT_EQ(rowColour(a), kWhite);
    tree->validate();
    tree->sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    EXPECT_EQ(tree->getInvalidBits(), 0u) << "the same target draws nothing again";
    tree->sendEvent(Zh::Rwo::kDragLeaveEvent, nullptr);
    EXPECT_EQ(tree->dropTarget, nullptr);
    // Clearing the target is not enough by itself; the row must also be drawn without the
    // highlight again.
    EXPECT_EQ(rowColour(b), kWhite);
    form.deleteControl(8);
}

} // namespace tree_test
