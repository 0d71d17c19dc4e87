// The pop-up menu's standard levels in a form manager's overlay: their looks, separator rows and arrows, the
// move threshold after opening, choosing on release, the highlighted open path and the drawn level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Detail/MenuControl.h"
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

class ChoiceListener : public Vesk::ControlListener {
public:
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        if (eventId == Vesk::kMenuEntryChosenNotice)
            chosen.push_back(*static_cast<Vesk::MenuPathNotice*>(payload)->path);
        return false;
    }
    std::vector<MenuPath> chosen;
};

class MenuLevels : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        page.setSize({300, 200});
        manager.addForm(&page, 0, 0, 300, 200, true);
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
        add({1}, new Vesk::DETAIL::CommonMenuEntry(text("A")));
        add({1}, new Vesk::DETAIL::CommonMenuEntry(text("B")));
        menu.addListener(&listener);
        menu.open({20, 20}, &manager);
    }
    void TearDown() override {
        menu.close();
        resources.close();
        ToolkitResources::TearDown();
    }
    static Zh::Zbl::String text(const char* utf8) { return Zh::Zbl::String::fromUtf8(utf8); }
    void add(const MenuPath& parent, Vesk::DETAIL::MenuEntry* entry) { ASSERT_TRUE(menu.addMenuEntry(parent, entry)); }
    StandardMenuControl* level(std::int32_t id) const {
        return dynamic_cast<StandardMenuControl*>(menu.levelAt(id));
    }
    /** The middle of a level's row in the window, moved by (dx, dy). */
    Point rowPoint(std::int32_t levelId, std::int32_t row, std::int32_t dx = 0, std::int32_t dy = 0) const {
        const StandardMenuControl* shown = level(levelId);
        const Rect entry = const_cast<StandardMenuControl*>(shown)->entryRect(row);
        const Rect& at = shown->getRect();
        return {menu.getRect().left + at.left + (entry.left + entry.right) / 2 + dx,
                menu.getRect().top + at.top + (entry.top + entry.bottom) / 2 + dy};
    }
    bool move(Point at) {
        Zh::Rwo::MouseMoveEvent event{at.x, at.y, 0};
        return manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    bool release(Point at) {
        Zh::Rwo::MouseEvent press{at.x, at.y, 0, 1, 1};
        manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press);
        Zh::Rwo::MouseEvent up{at.x, at.y, 0, 1, 2};
        return manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &up);
    }
    /** Past the threshold that follows opening: a first move, then one 5 pixels below it. */
    void wakeMoves(Point at) {
        move({at.x, at.y - 5});
        move(at);
    }
    void tick(std::int32_t times) {
        for (std::int32_t i = 0; i < times; ++i) {
            Zh::Rwo::TimerEvent event;
            manager.handleEvent(Zh::Rwo::kTimerEvent, &event);
        }
    }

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
    EXPECT_EQ(root->rowCount(), 5);
    EXPECT_FALSE(root->hasHeader());
    EXPECT_EQ(root->getOuterMargin(0), 1);
    EXPECT_EQ(root->rowHeight(2), 1) << "the separator row";
    EXPECT_GT(root->rowHeight(0), 10);
    EXPECT_EQ(root->cellValue(2, 0).getText(), Zh::Zbl::String());
    EXPECT_EQ(root->cellValue(4, 0).getText(), text("Last"));
    EXPECT_FALSE(root->rowEnabled(3));
    EXPECT_TRUE(root->hasSubmenuEntries());
    EXPECT_EQ(root->getCellItem().getRightMargin(), 1 + StandardMenuControl::kArrowWidthWithoutPicture);
    EXPECT_EQ(root->minimumColumnWidth(0), StandardMenuControl::kMinimumEntryWidth);
    EXPECT_EQ(menu.getRect().left, 20);
    EXPECT_EQ(menu.getRect(), (Rect{20, 20, 20 + root->getRect().width(), 20 + root->getRect().height()}));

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
    const Point fourRight{start.x + 3, start.y + 4}; // 5 pixels away
    EXPECT_TRUE(move(fourRight));
    EXPECT_EQ(root->getHighlightedRow(), 0);
    EXPECT_TRUE(move(rowPoint(0, 4)));
    EXPECT_EQ(root->getHighlightedRow(), 4) << "after the threshold every move counts";
    EXPECT_TRUE(move(rowPoint(0, 2)));
    EXPECT_EQ(root->getHighlightedRow(), 4) << "a separator is never highlighted";
}

TEST_F(MenuLevels, aReleaseChoosesOnlyAnEnabledEntryUnderThePointer) {
    wakeMoves(rowPoint(0, 3));
    ASSERT_EQ(level(0)->getHighlightedRow(), 3) << "a disabled entry is highlighted";
    EXPECT_TRUE(release(rowPoint(0, 3)));
    EXPECT_TRUE(menu.isOpen()) << "but not chosen";
    move(rowPoint(0, 2));
    EXPECT_TRUE(release(rowPoint(0, 2))) << "over the separator";
    EXPECT_TRUE(menu.isOpen());
    EXPECT_TRUE(listener.chosen.empty());

    move(rowPoint(0, 4));
    EXPECT_TRUE(release(rowPoint(0, 4)));
    EXPECT_EQ(listener.chosen, (std::vector<MenuPath>{{4}}));
    EXPECT_FALSE(menu.isOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
}

TEST_F(MenuLevels, aHoveredSubmenuOpensAfterTheDelayAndItsParentKeepsTheEntryHighlighted) {
    wakeMoves(rowPoint(0, 1));
    tick(9);
    EXPECT_EQ(menu.getOpenLevelCount(), 1);
    tick(1);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);
    EXPECT_GE(level(1)->getRect().left, level(0)->getRect().right - 20) << "beside its parent";
    wakeMoves(rowPoint(1, 1)); // the new level has its own threshold
    EXPECT_EQ(level(1)->getHighlightedRow(), 1);
    EXPECT_EQ(level(0)->getHighlightedRow(), 1) << "the open path stays highlighted";
    EXPECT_TRUE(release(rowPoint(1, 1)));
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
    menu.getInnerForm()->sendEvent(Vesk::kHintQueryEvent, &without);
    EXPECT_FALSE(without.answered) << "an entry without a hint gives none";

    wakeMoves(rowPoint(0, 4));
    ASSERT_EQ(level(0)->getHighlightedRow(), 4);
    move({250, 150});
    EXPECT_EQ(level(0)->getHighlightedRow(), -1) << "left with no submenu open";
    menu.notifyEntryHighlighted({1});
    tick(10);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);
    move(rowPoint(0, 1));
    move({250, 150});
    EXPECT_EQ(level(0)->getHighlightedRow(), 1) << "the entry of the open submenu stays";
}

TEST_F(MenuLevels, aLevelHoldingTheCaptureIsSuspendedClosesDeeperLevelsAndHandsTheCaptureBack) {
    menu.clearMenu();
    add({}, new Vesk::DETAIL::SubMenuMenuEntry(text("Sub")));
    add({0}, new Vesk::DETAIL::CommonMenuEntry(text("Inside")));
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
    EXPECT_TRUE(menu.isOpen());
}

/** Gives every level the two-frame picture as its submenu arrow as it is created. */
class ArrowSetter : public Vesk::ControlListener {
public:
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        if (eventId != Vesk::kMenuLevelCreatedNotice) return false;
        auto* level = dynamic_cast<StandardMenuControl*>(static_cast<Vesk::MenuLevelCreatedNotice*>(payload)->level);
        if (level != nullptr) level->setSubmenuArrowPicture(kTwoFrames);
        return false;
    }
};

TEST_F(MenuLevels, anArrowPictureTakesItsFrameWidthAndShowsItsSecondFrameOnADisabledSubmenu) {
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
    frames.clear(kMenuWhite);
    frames.drawPicture(0, 0, arrow, 1);
    for (std::int32_t y = 0; y < arrow.getFrameHeight(); ++y)
        for (std::int32_t x = 0; x < arrow.getFrameWidth(); ++x)
            ASSERT_EQ(canvas.pixelAt(area.left + more.right - arrow.getFrameWidth() + x, area.top + more.top + y),
                      frames.pixelAt(x, y))
                << "frame 1 at the cell's right edge, " << x << "," << y;
    menu.removeListener(&arrows);
}

TEST_F(MenuLevels, theDrawnLevelShowsTheHighlightedEntryTheSeparatorLineAndTheArrow) {
    wakeMoves(rowPoint(0, 4));
    const Rect area = menu.getRect();
    Zh::Rwo::Picture canvas;
    canvas.resize(300, 200, true);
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
    const std::uint32_t wash = canvas.pixelAt(area.right - 5, area.top + last.top + 2);
    EXPECT_NE(wash & 0xFFFFFF, kMenuWhite & 0xFFFFFF) << "the highlighted entry, see " << path;
    const Rect more = level(0)->entryRect(1);
    std::int32_t inverted = 0;
    for (std::int32_t y = more.top; y < more.bottom; ++y)
        for (std::int32_t x = more.right - 20; x < more.right; ++x)
            inverted += (canvas.pixelAt(area.left + x, area.top + y) & 0xFFFFFF) == 0 ? 1 : 0;
    EXPECT_GT(inverted, 8) << "the arrow of the submenu entry, see " << path;
    EXPECT_NE(canvas.pixelAt(area.right + 2, area.top + 2) & 0xFFFFFF, kMenuWhite & 0xFFFFFF)
        << "the level keeps to its rectangle";
}

} // namespace
