// The pop-up menu's standard levels in a form manager's overlay: their looks, separator rows and arrows, the
// move threshold after opening, choosing on release, the highlighted open path, the drawn level and the looks
// an owner gives a level: its colours, alignment, spacing, entry style and a background of another manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

using namespace toolkit_test;
using Vesk::DETAIL::MenuPath;
using Vesk::DETAIL::StandardMenuControl;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

constexpr std::uint32_t kMenuWhite = 0xFFFFFFFF;

// Records the path of each choice the menu reports, in order. A test compares the whole vector, so
// a second or unexpected notice would show up as well as a missing one.
class ChoiceListener : public Vesk::ControlListener {
public:
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        // The id is tested before the cast because the payload's type depends on the event. The
        // path is copied out of the notice, which holds just a pointer to it.
        if (eventId == Vesk::kMenuEntryChosenNotice)
            chosen.push_back(*static_cast<Vesk::MenuPathNotice*>(payload)->path);
        return false;
    }
    std::vector<MenuPath> chosen;
};

// Puts an open menu at (20, 20) in a 300 by 200 form manager. The tests address rows by index: 0
// Open, 1 More, 2 the separator, 3 Disabled, 4 Last. A MenuPath holds one index per level, so {1,
// 0} is A and {1, 1} is B.
class MenuLevels : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        page.setSize({300, 200});
        manager.addForm(&page, 0, 0, 300, 200, true);
        // The levels are shown in the overlay and not in page, so the overlay gets the resource
        // manager before the menu opens at the end of this method.
        manager.getOverlay().setResourceManager(&resources);
        menu.setFontId(kTrueTypeFont);
        // Open, More > (A, B), separator, Disabled, Last.
        add({}, new Vesk::DETAIL::CommonMenuEntry(text("Open")));
        add({}, new Vesk::DETAIL::SubMenuMenuEntry(text("More")));
        menu.addSeparator({});
        auto* disabled = new Vesk::DETAIL::CommonMenuEntry(text("Disabled"));
        disabled->enabled = false;
        add({}, disabled);
        add({}, new Vesk::DETAIL::CommonMenuEntry(text("Last")));
        // The parent path {1} names More, which has to be in the menu by now. Had the separator
        // come before More, this path would have to change, since a separator takes an index too.
        add({1}, new Vesk::DETAIL::CommonMenuEntry(text("A")));
        add({1}, new Vesk::DETAIL::CommonMenuEntry(text("B")));
        menu.addListener(&listener);
        menu.open({20, 20}, &manager);
    }
    void TearDown() override {
        // The menu closes while the resources are still open, because an open level holds pictures
        // and fonts that it gives back when it goes.
        menu.close();
        resources.close();
        ToolkitResources::TearDown();
    }
    static Zh::Zbl::String text(const char* utf8) { return Zh::Zbl::String::fromUtf8(utf8); }
    // A refused entry fails the test, but ASSERT_TRUE returns from this helper alone, so the
    // caller still runs its next line.
    void add(const MenuPath& parent, Vesk::DETAIL::MenuEntry* entry) { ASSERT_TRUE(menu.addMenuEntry(parent, entry)); }
    // Level 0 is the root and level 1 the submenu opened from it. The cast gives null both when
    // there is no such level and when the level is of another class.
    StandardMenuControl* level(std::int32_t id) const {
        return dynamic_cast<StandardMenuControl*>(menu.levelAt(id));
    }
    /** The middle of a level's row in the window, moved by (dx, dy). */
    Point rowPoint(std::int32_t levelId, std::int32_t row, std::int32_t dx = 0, std::int32_t dy = 0) const {
        const StandardMenuControl* shown = level(levelId);
        const Rect entry = const_cast<StandardMenuControl*>(shown)->entryRect(row);
        const Rect& at = shown->getRect();
        // Three origins add up here: the menu in the window, the level in the menu and the entry
        // in the level. With a menu at x 20, a level at 0 and an entry from 1 to 101, the result
        // is 20 + 0 + 51 = 71.
        return {menu.getRect().left + at.left + (entry.left + entry.right) / 2 + dx,
                menu.getRect().top + at.top + (entry.top + entry.bottom) / 2 + dy};
    }
    // Sends the move through the form manager, so it takes the same route as a real one. The
    // result is the manager's answer, which the tests read as whether the move was taken.
    bool move(Point at) {
        Zh::Rwo::MouseMoveEvent event{at.x, at.y, 0};
        return manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    // Sends a full click, since a release follows a press. The two events differ in their last
    // field, 1 for down and 2 for up, and the result is that of the release.
    bool release(Point at) {
        Zh::Rwo::MouseEvent press{at.x, at.y, 0, 1, 1};
        manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press);
        Zh::Rwo::MouseEvent up{at.x, at.y, 0, 1, 2};
        return manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &up);
    }
    /** Past the threshold that follows opening: a first move, then one 5 pixels below it. */
    void wakeMoves(Point at) {
        // This move just marks where the pointer is, and the next one, 5 pixels away, reaches the
        // threshold. A level that has been woken needs plain moves from then on, but a newly
        // opened submenu needs a pair of its own.
        move({at.x, at.y - 5});
        move(at);
    }
    // Feeds timer events straight to the manager, so no real time passes. Ten of them make up the
    // delay before a submenu opens; nine are not enough.
    void tick(std::int32_t times) {
        for (std::int32_t i = 0; i < times; ++i) {
            Zh::Rwo::TimerEvent event;
            manager.handleEvent(Zh::Rwo::kTimerEvent, &event);
        }
    }

    // Members are destroyed in reverse order, so the menu goes before the listener registered with
    // it, and the resource manager outlives the form, the manager and the menu.
    Vesk::ResourceManager resources;
    Vesk::Form page;
    Vesk::FormManager manager;
    ChoiceListener listener;
    Vesk::PopupMenuControl menu;
};

TEST_F(MenuLevels, aLevelHasOneColumnWithSeparatorRowsOfOnePixelAndRoomForArrowsOnlyWithSubmenus) {
    StandardMenuControl* root = level(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getPath(), MenuPath{});
    EXPECT_EQ(root->columnCount(), 1);
    // The separator counts as a row, while A and B belong to the next level and do not.
    EXPECT_EQ(root->rowCount(), 5);
    EXPECT_FALSE(root->hasHeader());
    EXPECT_EQ(root->getOuterMargin(0), 1);
    EXPECT_EQ(root->rowHeight(2), 1) << "the separator row";
    EXPECT_GT(root->rowHeight(0), 10);
    EXPECT_EQ(root->cellValue(2, 0).getText(), Zh::Zbl::String());
    EXPECT_EQ(root->cellValue(4, 0).getText(), text("Last"));
    EXPECT_FALSE(root->rowEnabled(3));
    EXPECT_TRUE(root->hasSubmenuEntries());
    // The arrow's room is added to the ordinary right margin of 1 pixel. The submenu below has no
    // submenu entries of its own and so keeps the bare 1.
    EXPECT_EQ(root->getCellItem().getRightMargin(), 1 + StandardMenuControl::kArrowWidthWithoutPicture);
    // The entries' texts are short enough that the column falls back on the smallest width a level
    // allows.
    EXPECT_EQ(root->minimumColumnWidth(0), StandardMenuControl::kMinimumEntryWidth);
    EXPECT_EQ(menu.getRect().left, 20);
    EXPECT_EQ(menu.getRect(), (Rect{20, 20, 20 + root->getRect().width(), 20 + root->getRect().height()}));

    // Reports the highlight directly instead of moving the mouse, so the move threshold plays no
    // part and the ten ticks alone open the submenu.
    menu.notifyEntryHighlighted({1});
    tick(10);
    StandardMenuControl* sub = level(1);
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->hasSubmenuEntries());
    EXPECT_EQ(sub->getCellItem().getRightMargin(), 1) << "a level without submenus keeps its right margin";
}

TEST_F(MenuLevels, rightAfterOpeningAThreePixelMoveKeepsTheRowAndAFivePixelMoveCounts) {
    StandardMenuControl* root = level(0);
    ASSERT_NE(root, nullptr);
    const Point start = rowPoint(0, 0);
    EXPECT_FALSE(move(start)) << "the first move only marks where the pointer was";
    EXPECT_FALSE(move(rowPoint(0, 0, 3, 0)));
    EXPECT_EQ(root->getHighlightedRow(), -1);
    // The offset (3, 4) gives a straight distance of 5, the root of 9 + 16, though neither axis
    // reaches 5 by itself. Seen from the previous move at (3, 0) it is just 4 pixels.
    const Point fourRight{start.x + 3, start.y + 4}; // 5 pixels away
    EXPECT_TRUE(move(fourRight));
    EXPECT_EQ(root->getHighlightedRow(), 0);
    EXPECT_TRUE(move(rowPoint(0, 4)));
    EXPECT_EQ(root->getHighlightedRow(), 4) << "after the threshold every move counts";
    // The level takes the move over the separator, yet its highlight stays on the last row that
    // could have one.
    EXPECT_TRUE(move(rowPoint(0, 2)));
    EXPECT_EQ(root->getHighlightedRow(), 4) << "a separator is never highlighted";
}

TEST_F(MenuLevels, aReleaseChoosesOnlyAnEnabledEntryUnderThePointer) {
    wakeMoves(rowPoint(0, 3));
    ASSERT_EQ(level(0)->getHighlightedRow(), 3) << "a disabled entry is highlighted";
    EXPECT_TRUE(release(rowPoint(0, 3)));
    EXPECT_TRUE(menu.isOpen()) << "but not chosen";
    // The threshold was passed by wakeMoves above, so one plain move is enough here and below.
    move(rowPoint(0, 2));
    EXPECT_TRUE(release(rowPoint(0, 2))) << "over the separator";
    EXPECT_TRUE(menu.isOpen());
    EXPECT_TRUE(listener.chosen.empty());

    move(rowPoint(0, 4));
    EXPECT_TRUE(release(rowPoint(0, 4)));
    EXPECT_EQ(listener.chosen, (std::vector<MenuPath>{{4}}));
    EXPECT_FALSE(menu.isOpen());
    // With the menu closed nothing is left in the overlay, so it hides as well.
    EXPECT_FALSE(manager.getOverlay().isShown());
}

TEST_F(MenuLevels, aHoveredSubmenuOpensAfterTheDelayAndItsParentKeepsTheEntryHighlighted) {
    wakeMoves(rowPoint(0, 1));
    // Nine ticks leave the root alone and the tenth opens the submenu, which pins the delay from
    // both sides.
    tick(9);
    EXPECT_EQ(menu.getOpenLevelCount(), 1);
    tick(1);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);
    // The submenu may overlap its parent by up to 20 pixels, so the check allows for that instead
    // of asking for touching edges.
    EXPECT_GE(level(1)->getRect().left, level(0)->getRect().right - 20) << "beside its parent";
    wakeMoves(rowPoint(1, 1)); // the new level has its own threshold
    EXPECT_EQ(level(1)->getHighlightedRow(), 1);
    EXPECT_EQ(level(0)->getHighlightedRow(), 1) << "the open path stays highlighted";
    EXPECT_TRUE(release(rowPoint(1, 1)));
    // The chosen path runs from the root down: entry 1, More, then entry 1 of its level, B.
    EXPECT_EQ(listener.chosen, (std::vector<MenuPath>{{1, 1}}));
    EXPECT_FALSE(menu.isOpen());
}

TEST_F(MenuLevels, anEntrysHintAnswersOverItAndALeaveClearsTheHighlightWithoutADeeperLevel) {
    menu.entryAt({4})->hint = text("The last one");
    Vesk::HintQuery query;
    query.point = rowPoint(0, 4);
    EXPECT_TRUE(manager.handleEvent(Vesk::kHintQueryEvent, &query));
    EXPECT_EQ(query.answer, text("The last one"));
    Vesk::HintQuery without;
    without.point = rowPoint(0, 0);
    // Asks the menu's inner form directly, so nothing but the menu can answer. The query's own
    // flag is read, because an empty answer text alone would not tell "no hint" from "an empty
    // hint".
    menu.getInnerForm()->sendEvent(Vesk::kHintQueryEvent, &without);
    EXPECT_FALSE(without.answered) << "an entry without a hint gives none";

    wakeMoves(rowPoint(0, 4));
    ASSERT_EQ(level(0)->getHighlightedRow(), 4);
    // This point lies outside the menu, so the move counts as leaving the level.
    move({250, 150});
    EXPECT_EQ(level(0)->getHighlightedRow(), -1) << "left with no submenu open";
    menu.notifyEntryHighlighted({1});
    tick(10);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);
    // The pointer first returns to More's row, so that the next move is a real leave. The
    // highlight then stays, because the open submenu hangs from that entry.
    move(rowPoint(0, 1));
    move({250, 150});
    EXPECT_EQ(level(0)->getHighlightedRow(), 1) << "the entry of the open submenu stays";
}

TEST_F(MenuLevels, aLevelHoldingTheCaptureIsSuspendedClosesDeeperLevelsAndHandsTheCaptureBack) {
    menu.clearMenu();
    add({}, new Vesk::DETAIL::SubMenuMenuEntry(text("Sub")));
    add({0}, new Vesk::DETAIL::CommonMenuEntry(text("Inside")));
    // Counting starts at 1 because Sub holds row 0, which makes forty rows with it. At more than
    // 10 pixels a row they need over 400 pixels, twice the form's height, so the level has to
    // scroll.
    for (std::int32_t i = 1; i < 40; ++i)
        add({}, new Vesk::DETAIL::CommonMenuEntry(text(("Entry " + std::to_string(i)).c_str())));
    menu.open({20, 20}, &manager);
    StandardMenuControl* root = level(0);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->isVerticalShown()) << "forty entries do not fit 200 pixels";
    EXPECT_LE(menu.getRect().bottom, 200);
    menu.notifyEntryHighlighted({0});
    tick(10);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);

    const Rect thumb = root->getItemRect(Vesk::DETAIL::ScrollablePane::kVerticalThumb);
    const Point on{menu.getRect().left + (thumb.left + thumb.right) / 2,
                   menu.getRect().top + thumb.bottom - 3}; // below the submenu, which overlaps the bar
    // Pressing on the thumb gives the level the mouse capture, which the menu's inner form held
    // until then. While the level has it, it is suspended and the deeper level is closed.
    Zh::Rwo::MouseEvent press{on.x, on.y, 0, 1, 1};
    manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press);
    EXPECT_TRUE(root->hasMouseCapture());
    EXPECT_TRUE(root->isSuspended());
    EXPECT_EQ(menu.getOpenLevelCount(), 1) << "the submenu closes while its parent scrolls";
    Zh::Rwo::MouseEvent up{on.x, on.y, 0, 1, 2};
    manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &up);
    EXPECT_FALSE(root->isSuspended());
    EXPECT_FALSE(root->hasMouseCapture());
    EXPECT_TRUE(menu.hasMouseCapture()) << "the inner form captures again";
    // A release that ends a scroll chooses no entry, so the menu stays open.
    EXPECT_TRUE(menu.isOpen());
}

/** Gives every level the two-frame picture as its submenu arrow as it is created. */
class ArrowSetter : public Vesk::ControlListener {
public:
    // The menu creates its levels itself while opening, so this notice is where an owner gets hold
    // of one to change its look.
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        if (eventId != Vesk::kMenuLevelCreatedNotice) return false;
        auto* level = dynamic_cast<StandardMenuControl*>(static_cast<Vesk::MenuLevelCreatedNotice*>(payload)->level);
        if (level != nullptr) level->setSubmenuArrowPicture(kTwoFrames);
        return false;
    }
};

TEST_F(MenuLevels, anArrowPictureTakesItsFrameWidthAndShowsItsSecondFrameOnADisabledSubmenu) {
    // The level opened by SetUp was created without the arrow. The menu is closed so that the next
    // open makes a new one, with the listener registered and the entry already disabled.
    menu.close();
    menu.entryAt({1})->enabled = false;
    ArrowSetter arrows;
    menu.addListener(&arrows);
    menu.open({20, 20}, &manager);
    StandardMenuControl* root = level(0);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->getArrowPicture().object, nullptr);
    const Zh::Rwo::Picture& arrow = *root->getArrowPicture().object;
    EXPECT_EQ(root->getCellItem().getRightMargin(), 1 + arrow.getFrameWidth());

    Zh::Rwo::Picture canvas;
    canvas.resize(300, 200, true);
    ASSERT_TRUE(manager.getOverlay().draw(canvas, Zh::Zbl::Region(Rect{0, 0, 300, 200})));
    const Rect more = root->entryRect(1);
    const Rect area = menu.getRect();
    Zh::Rwo::Picture frames;
    frames.resize(arrow.getFrameWidth(), arrow.getFrameHeight(), true);
    // The expected frame is painted on white, the level's paper, so that half-transparent pixels
    // blend to the same colours as in the canvas and can be compared exactly.
    frames.clear(kMenuWhite);
    frames.drawPicture(0, 0, arrow, 1);
    for (std::int32_t y = 0; y < arrow.getFrameHeight(); ++y)
        for (std::int32_t x = 0; x < arrow.getFrameWidth(); ++x)
            ASSERT_EQ(canvas.pixelAt(area.left + more.right - arrow.getFrameWidth() + x, area.top + more.top + y),
                      frames.pixelAt(x, y))
                << "frame 1 at the cell's right edge, " << x << "," << y;
    // The listener is a local object and the menu outlives it, so it has to be taken off before it
    // goes out of scope.
    menu.removeListener(&arrows);
}

TEST_F(MenuLevels, theDrawnLevelShowsTheHighlightedEntryTheSeparatorLineAndTheArrow) {
    wakeMoves(rowPoint(0, 4));
    const Rect area = menu.getRect();
    Zh::Rwo::Picture canvas;
    canvas.resize(300, 200, true);
    // Green marks what the level did not paint. The last check of this test needs it: a pixel just
    // right of the level must not be white.
    canvas.clear(0xFF00FF00);
    ASSERT_TRUE(manager.getOverlay().draw(canvas, Zh::Zbl::Region(Rect{0, 0, 300, 200})));
    const std::string path = saveCapturePng(canvas, "menu-level");
    ASSERT_FALSE(path.empty());
    // Looked at in the capture: the five rows on white inside a 1-pixel margin, the texts whole, the last
    // entry in its grey wash, the black line between More and Disabled and the arrow at More's right end.
    const Rect separator = level(0)->entryRect(2);
    const std::int32_t lineY = area.top + separator.top;
    EXPECT_EQ(canvas.pixelAt(area.left + 10, lineY), 0xFF000000u) << path;
    EXPECT_EQ(canvas.pixelAt(area.left + 10, lineY - 1) & 0xFFFFFF, kMenuWhite & 0xFFFFFF) << path;
    const Rect last = level(0)->entryRect(4);
    // Taken near the right edge and just below the row's top, away from the text, so it shows the
    // wash itself and not a letter.
    const std::uint32_t wash = canvas.pixelAt(area.right - 5, area.top + last.top + 2);
    EXPECT_NE(wash & 0xFFFFFF, kMenuWhite & 0xFFFFFF) << "the highlighted entry, see " << path;
    const Rect more = level(0)->entryRect(1);
    // Counts the fully black pixels in the last 20 columns of More's row, where the arrow is
    // drawn. More's text starts at the left and does not reach that far.
    std::int32_t inverted = 0;
    for (std::int32_t y = more.top; y < more.bottom; ++y)
        for (std::int32_t x = more.right - 20; x < more.right; ++x)
            inverted += (canvas.pixelAt(area.left + x, area.top + y) & 0xFFFFFF) == 0 ? 1 : 0;
    EXPECT_GT(inverted, 8) << "the arrow of the submenu entry, see " << path;
    EXPECT_NE(canvas.pixelAt(area.right + 2, area.top + 2) & 0xFFFFFF, kMenuWhite & 0xFFFFFF)
        << "the level keeps to its rectangle";
}

} // namespace

namespace {

/** Where a colour's pixels lie inside a rectangle of the canvas, and how many
 * there are. */
struct ColourSpread {
    std::int32_t count = 0;
    // The start values lie beyond any canvas on the wrong sides, so the first matching pixel
    // replaces both. With a count of 0 they mean nothing, so the count is checked first.
    std::int32_t left = 1 << 20;
    std::int32_t right = -1;
};

/** Whether the pixel is of the ink's hue: the ink's strongest channel well
   above the other two, as it stays where the text is blended with the paper or
   washed over. */
bool ofInk(std::uint32_t pixel, std::uint32_t ink) {
    const auto channel = [](std::uint32_t value, int shift) {
        return static_cast<int>((value >> shift) & 0xFF);
    };
    // Starts from the blue channel and moves to green or red when that one is stronger. For
    // 0xFFC01010 red wins with 0xC0 against 0x10, giving shift 16.
    int strongest = 0;
    for (const int shift : {8, 16})
        if (channel(ink, shift) > channel(ink, strongest)) strongest = shift;
    // For a red ink, 0xE08080 passes, as 224 is at least 128 + 48, while white and greys fail
    // because their channels are equal. The ink itself needs one channel that far above the
    // others: kLineInk, with equal red and blue, would not match even itself.
    for (const int shift : {0, 8, 16})
        if (shift != strongest && channel(pixel, strongest) < channel(pixel, shift) + 48) return false;
    return true;
}

// The area's right and bottom edges are exclusive, but the spread's right is the last column that
// holds ink. Callers that measure the gap after the text have to subtract one more pixel for this.
ColourSpread spreadOf(const Zh::Rwo::Picture& canvas, const Rect& area, std::uint32_t colour) {
    ColourSpread spread;
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x) {
            if (!ofInk(canvas.pixelAt(x, y), colour)) continue;
            ++spread.count;
            spread.left = std::min(spread.left, x);
            spread.right = std::max(spread.right, x);
        }
    return spread;
}

/** The look a level's owner gives it as it is created, before it is placed. */
class LevelStyler : public Vesk::ControlListener {
public:
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        if (eventId != Vesk::kMenuLevelCreatedNotice) return false;
        auto* level =
            dynamic_cast<StandardMenuControl*>(static_cast<Vesk::MenuLevelCreatedNotice*>(payload)->level);
        // An empty std::function throws when called, so a level created before a test has set a
        // style is left as it is.
        if (level != nullptr && style) style(*level);
        return false;
    }
    std::function<void(StandardMenuControl&)> style;
};

// The three text inks each have a different strongest channel, red, blue and green, with the other
// two at 0x10. That lets ofInk tell them apart even after blending.
constexpr std::uint32_t kEntryInk = 0xFFC01010;
constexpr std::uint32_t kHoverInk = 0xFF1010C0;
constexpr std::uint32_t kDisabledInk = 0xFF10A010;
constexpr std::uint32_t kLineInk = 0xFFA000A0;
constexpr std::uint16_t kEntryStyle = 900;

class StyledMenuLevels : public MenuLevels {
protected:
    void SetUp() override {
        MenuLevels::SetUp();
        // The base class leaves the menu open with a level the styler never saw. Closing it here
        // means that the next open creates levels under the styler.
        menu.close();
        menu.addListener(&styler);
    }
    void TearDown() override {
        menu.close();
        // The styler belongs to this derived class and is destroyed before the base's menu, so it
        // is taken off the menu here.
        menu.removeListener(&styler);
        MenuLevels::TearDown();
    }
    void reopen(std::function<void(StandardMenuControl&)> style) {
        menu.close();
        // The style has to be in place before open, which is when the created notice arrives. A
        // change of look therefore takes a close and a fresh open.
        styler.style = std::move(style);
        menu.open({20, 20}, &manager);
        ASSERT_NE(level(0), nullptr);
    }
    void draw(Zh::Rwo::Picture& canvas) {
        canvas.resize(300, 200, true);
        // This green would count as kDisabledInk in ofInk, so ink should be searched for inside
        // the level's rectangle, which covers it.
        canvas.clear(0xFF00FF00);
        EXPECT_TRUE(manager.getOverlay().draw(canvas, Zh::Zbl::Region(Rect{0, 0, 300, 200})));
    }
    /** A row of the root level in the canvas. */
    Rect rowArea(std::int32_t row) const {
        // The root fills the menu's rectangle as long as it is the single open level, so adding
        // the menu's origin is enough.
        const Rect entry = level(0)->entryRect(row);
        const Rect& at = menu.getRect();
        return {at.left + entry.left, at.top + entry.top, at.left + entry.right, at.top + entry.bottom};
    }
    // Builds a style resource by letting a real text item write itself, so the bytes follow the
    // item's own format and not a table kept in the test.
    static Bytes styleRecord(std::int32_t horizontal, std::int32_t vertical, std::int32_t margin) {
        Vesk::DETAIL::TextPanelItem style;
        style.setHorizontalAlignment(horizontal);
        style.setVerticalAlignment(vertical);
        style.setLeftMargin(margin);
        style.setRightMargin(margin);
        style.setTopMargin(margin);
        style.setBottomMargin(margin);
        Zh::Zbl::MemoryStream stream;
        stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
        EXPECT_TRUE(style.write(stream));
        // The position after writing tells how long the record is; it is what the returned bytes
        // are cut to.
        const auto length = static_cast<std::size_t>(stream.storage().tell64());
        return Bytes(stream.storage().data(), stream.storage().data() + length);
    }

    LevelStyler styler;
};

TEST_F(StyledMenuLevels, eachRowDrawsItsTextInTheLevelsColourForItsStateAndTheSharedFontsKeepTheirOwn) {
    reopen([](StandardMenuControl& shown) {
        shown.setTextColor(kEntryInk);
        shown.setHighlightColor(kHoverInk);
        shown.setDisabledColor(kDisabledInk);
        shown.setSeparatorColor(kLineInk);
    });
    Vesk::Font* font = level(0)->getCellItem().font.object;
    ASSERT_NE(font, nullptr);
    // Read before drawing and compared again after it: the rows are drawn in three colours with
    // one shared font, which must come out unchanged.
    const std::uint32_t ownInk = font->getTextColour();
    wakeMoves(rowPoint(0, 4));
    Zh::Rwo::Picture canvas;
    draw(canvas);
    const std::string path = saveCapturePng(canvas, "menu-level-coloured");
    // Looked at in the capture: "Open" and "More" in red, "Disabled" in green,
    // "Last" blue on its grey wash, the separator a purple line; the arrow and
    // the white paper as before.
    struct Case {
        std::int32_t row;
        std::uint32_t ink;
        const char* what;
    };
    for (const Case& c :
         {Case{0, kEntryInk, "an entry"}, Case{1, kEntryInk, "a submenu entry"},
          Case{3, kDisabledInk, "a disabled entry"}, Case{4, kHoverInk, "the entry under the mouse"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(spreadOf(canvas, rowArea(c.row), c.ink).count, 10) << path;
        for (const std::uint32_t other : {kEntryInk, kHoverInk, kDisabledInk})
            if (other != c.ink) {
                EXPECT_EQ(spreadOf(canvas, rowArea(c.row), other).count, 0) << path;
            }
    }
    const Rect line = rowArea(2);
    // The separator row is one pixel high, so checking its top line covers it. The colour is
    // compared exactly, since a solid line has no blended edges.
    for (std::int32_t x = line.left; x < line.right; ++x)
        ASSERT_EQ(canvas.pixelAt(x, line.top) & 0xFFFFFF, kLineInk & 0xFFFFFF) << x << ", " << path;
    EXPECT_EQ(font->getTextColour(), ownInk) << "the font other controls share keeps its colour";
}

TEST_F(StyledMenuLevels, theAlignmentWordAndTheTextSpacingPlaceTheEntriesTexts) {
    // Opens a new root level with the given style and returns where the ink of "Open" lies in row
    // 0. Each call replaces the level, so pointers and sizes from an earlier one must not be kept.
    const auto inkOfOpen = [&](std::function<void(StandardMenuControl&)> style) {
        // The style is captured by value because the styler keeps this function after the call
        // returns.
        reopen([style](StandardMenuControl& shown) {
            shown.setTextColor(kEntryInk);
            style(shown);
        });
        Zh::Rwo::Picture canvas;
        draw(canvas);
        return spreadOf(canvas, rowArea(0), kEntryInk);
    };
    const ColourSpread plain = inkOfOpen([](StandardMenuControl&) {});
    const Rect row = rowArea(0);
    ASSERT_GT(plain.count, 0);
    struct Case {
        std::int32_t word;
        const char* where;
        bool atStart;
        bool atEnd;
    };
    for (const Case& c :
         {Case{StandardMenuControl::kAlignStart | StandardMenuControl::kAlignMiddle, "start", true, false},
          Case{StandardMenuControl::kAlignEnd, "end", false, true}, Case{0, "centred", false, false}}) {
        SCOPED_TRACE(c.where);
        const ColourSpread ink =
            inkOfOpen([&](StandardMenuControl& shown) { shown.setItemAlignment(c.word); });
        ASSERT_GT(ink.count, 0);
        // The room the texts have: inside the entry's margins, the right one
        // holding the submenu arrow's.
        const Vesk::DETAIL::SelectableTextPanelItem& entry = level(0)->getCellItem();
        // Both gaps are counted from the entry's margins. With a row from 21, a margin of 1 and
        // ink from 23, the gap before is 1; below 4 counts as touching, since a letter's ink need
        // not begin at the edge of its box.
        const std::int32_t before = ink.left - row.left - entry.getLeftMargin();
        const std::int32_t after = row.right - 1 - ink.right - entry.getRightMargin();
        EXPECT_EQ(before < 4, c.atStart) << before;
        EXPECT_EQ(after < 4, c.atEnd) << after;
        if (!c.atStart && !c.atEnd) {
            EXPECT_LE(std::abs(before - after), 2) << "as much room each side";
        }
    }
    const ColourSpread spaced = inkOfOpen([](StandardMenuControl& shown) { shown.setTextSpacing(6, 5); });
    // The spacing replaces the 1-pixel margin and is not added to it, so a spacing of 6 moves the
    // text 5 pixels to the right.
    EXPECT_EQ(spaced.left - plain.left, 6 - 1) << "the room before the text, once the 1-pixel margin";
    EXPECT_EQ(level(0)->getCellItem().getRightMargin(), 5 + StandardMenuControl::kArrowWidthWithoutPicture)
        << "the submenu arrow's room stays beside the spacing";
    // The size is copied now because the next reopen replaces this level. The two widths then
    // differ by 5 + 4 = 9 pixels.
    const Zh::Zbl::Point wide = {level(0)->getRect().width(), level(0)->getRect().height()};
    reopen([](StandardMenuControl&) {});
    EXPECT_EQ(wide.x - level(0)->getRect().width(), (6 - 1) + (5 - 1)) << "the level grows by the spacing";
    EXPECT_EQ(wide.y, level(0)->getRect().height()) << "and keeps its height";
}

TEST_F(StyledMenuLevels, anEntryStyleResourceGivesTheEntriesOnlyItsMarginsAndAMissingOrBrokenOneChangesNothing) {
    reopen([](StandardMenuControl&) {});
    const std::int32_t plainRow = level(0)->rowHeight(0);
    struct Case {
        Bytes record;
        bool applied;
        const char* what;
    };
    Bytes cut = styleRecord(0, 1, 6);
    // Six bytes are dropped from the end of a valid record, so it starts well and runs out while
    // being read.
    cut.resize(cut.size() - 6);
    // The first style asks for alignments that differ from the menu's own, so the checks at the
    // end of the loop would notice if they were taken over with the margins.
    const Case cases[] = {
        {styleRecord(Vesk::DETAIL::TextItem::kEnd, Vesk::DETAIL::TextItem::kStart, 6), true,
         "a style with 6-pixel margins"},
        {{}, false, "no resource of the id"},
        {cut, false, "a record cut short"},
        {styleRecord(0, 1, 5000), false, "margins beyond any menu"},
    };
    std::uint16_t id = kEntryStyle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh id, from 901 on, so a resource added for an earlier case cannot
        // answer for a later one. The empty record adds none, and its id finds nothing.
        ++id;
        if (!c.record.empty()) addResource(StandardMenuControl::kEntryStyleType, id, c.record);
        // The value passed to setItemHeight is the id of the style resource here, not a height in
        // pixels.
        reopen([id](StandardMenuControl& shown) { shown.setItemHeight(id); });
        EXPECT_EQ(level(0)->isItemStyleApplied(), c.applied);
        // Margins of 6 in place of 1 at top and bottom make the row 2 * (6 - 1) = 10 pixels
        // higher. A style that is not applied leaves the plain height.
        EXPECT_EQ(level(0)->rowHeight(0), plainRow + (c.applied ? 2 * (6 - 1) : 0));
        EXPECT_EQ(level(0)->getCellItem().getLeftMargin(), c.applied ? 6 : 1);
        EXPECT_EQ(level(0)->rowHeight(2), 1) << "a separator row stays a line";
        EXPECT_EQ(level(0)->getCellItem().getHorizontalAlignment(), Vesk::DETAIL::TextItem::kStart)
            << "the menu's alignment stays";
        EXPECT_EQ(level(0)->getCellItem().getVerticalAlignment(), Vesk::DETAIL::TextItem::kCentred);
    }
}

TEST_F(StyledMenuLevels, aBackgroundPictureFromAnotherManagerIsDrawnAndGivenBackToIt) {
    Vesk::ResourceManager own;
    // Opened from the same files as the fixture's manager, so both know kNinePart. The reference
    // counts therefore have to show which of them supplied the picture.
    ASSERT_TRUE(own.open(kPictureMap, kFontMap));
    Vesk::PictureManager* pictures = own.getPictureManager();
    reopen([pictures](StandardMenuControl& shown) { shown.setPictureResource(kNinePart, pictures); });
    const Zh::Rwo::Picture* background = level(0)->getBackgroundItem().picture.object;
    ASSERT_NE(background, nullptr);
    ASSERT_NE(pictures->findEntry(kNinePart), nullptr);
    EXPECT_EQ(pictures->findEntry(kNinePart)->resource, background) << "the given manager's picture";
    EXPECT_EQ(pictures->findEntry(kNinePart)->referenceCount, 1);
    const Vesk::PictureManager* formPictures = manager.getOverlay().getPictureManager();
    // Gives 0 when the form has no picture manager and when that manager has no entry for the
    // picture, so both cases count as nothing held.
    const auto heldByForm = [&] {
        const auto* entry = formPictures != nullptr ? formPictures->findEntry(kNinePart) : nullptr;
        return entry != nullptr ? entry->referenceCount : 0;
    };
    EXPECT_EQ(heldByForm(), 0) << "the form's manager gave nothing";
    Zh::Rwo::Picture canvas;
    draw(canvas);
    const std::string path = saveCapturePng(canvas, "menu-level-picture");
    // Looked at in the capture: the nine-part picture's grey pattern over the
    // whole level, no white left, the entries' texts and the arrow legible on it.
    const Rect area = menu.getRect();
    EXPECT_NE(canvas.pixelAt(area.left + area.width() / 2, area.bottom - 2) & 0xFFFFFF, kMenuWhite & 0xFFFFFF)
        << "the picture, not the white paper, see " << path;
    // The level has to give its picture back while its manager is still open. The manager is local
    // to this test, so waiting for TearDown to close the menu would be too late.
    menu.close();
    // The entry stays in the manager after its last user is gone, with a count of 0, which is why
    // it can still be looked up here.
    EXPECT_EQ(pictures->findEntry(kNinePart)->referenceCount, 0) << "given back to its own manager";
    EXPECT_EQ(heldByForm(), 0);
    own.close();
}

} // namespace
