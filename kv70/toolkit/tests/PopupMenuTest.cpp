// The pop-up menu control with levels of its own kind: opening in the overlay form, the submenu delay,
// placement beside and inside the form, choosing, closing, and the menu's data tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kv70/toolkit/Detail/MenuLevel.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

using Vesk::DETAIL::MenuPath;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

// Writes a path as the log shows it: {1, 2} becomes "(1,2)" and the root's empty path "()".
std::string menuPathText(const MenuPath& path) {
    std::string text = "(";
    for (std::size_t i = 0; i < path.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(path[i]);
    return text + ")";
}

using MenuLog = std::vector<std::string>;

// The expected rectangles in the placement test are written out for this height, so changing it
// means recalculating them: three rows give 3 * 20 + 2 = 62, as in 61..123.
constexpr std::int32_t kLevelRowHeight = 20;

/** A level of rows 20 pixels high inside a 1-pixel margin; a release chooses the row under it. */
class TestMenuLevel : public Vesk::Control, public Vesk::DETAIL::MenuLevel {
public:
    TestMenuLevel(Vesk::PopupMenuControlBase& owner, MenuPath shown, std::int32_t levelWidth, MenuLog& events)
        : popup(owner), path(std::move(shown)), width(levelWidth), log(events) {}
    // Logs before notifying the menu, so "deleted" stands ahead of the 100102 notice of the same
    // level. The menu is called from here, so it still has to be able to take the call while its
    // levels are being deleted.
    ~TestMenuLevel() override {
        log.push_back("deleted " + menuPathText(path));
        popup.notifyLevelClosed(path);
    }
    Control& levelControl() override { return *this; }
    // Asks for the full width and one row per entry plus the margins, but no more than the space
    // offered. The root's four entries give 4 * 20 + 2 = 82.
    Point preferredLevelSize(Point within) override {
        return {std::min(width, within.x), std::min(popup.entryCount(path) * kLevelRowHeight + 2, within.y)};
    }
    std::int32_t innerLevelWidth() const override { return getRect().width() - 2; }
    // The row is relative to the level's own corner. Entry 1 of an 80 wide level is {1, 21, 79,
    // 41}.
    Rect entryRect(std::int32_t index) const override {
        return {1, 1 + index * kLevelRowHeight, getRect().width() - 1, 1 + (index + 1) * kLevelRowHeight};
    }
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId != Zh::Rwo::kMouseButtonEvent) return Control::handleEvent(eventId, payload);
        const auto* mouse = static_cast<Zh::Rwo::MouseEvent*>(payload);
        // Action 2 is the release. Other mouse actions are reported as handled without choosing
        // anything.
        if (mouse->action != 2) return true;
        MenuPath chosen = path;
        // Takes off the level's top and the margin, then divides by the row height: 45 pixels
        // below the top gives 44 / 20 = 2, the third entry.
        chosen.push_back((mouse->y - getRect().top - 1) / kLevelRowHeight);
        popup.onEntryChosen(chosen);
        // Written after the choice, so that a level deleted under its own handler shows in the order.
        log.push_back("released " + menuPathText(path));
        return true;
    }

private:
    Vesk::PopupMenuControlBase& popup;
    MenuPath path;
    std::int32_t width;
    MenuLog& log;
};

class TestMenu : public Vesk::PopupMenuControl {
public:
    explicit TestMenu(MenuLog& events) : log(events) {}
    // The menu deletes the level when it closes it. The width is read at this moment, so a change
    // affects only levels created later.
    Vesk::DETAIL::MenuLevel* createMenuLevel(const MenuPath& path) override {
        return new TestMenuLevel(*this, path, levelWidth, log);
    }
    std::int32_t levelWidth = 80;

private:
    MenuLog& log;
};

class MenuListener : public Vesk::ControlListener {
public:
    explicit MenuListener(MenuLog& events) : log(events) {}
    // The payload's type depends on the event. The created notice has a type of its own, so the
    // general cast is read only in the other branch. "unplaced" records that the notice arrives
    // before the level belongs to a form, when a listener cannot yet rely on its position.
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        const auto* notice = static_cast<Vesk::MenuPathNotice*>(payload);
        if (eventId == Vesk::kMenuLevelCreatedNotice) {
            const auto* created = static_cast<Vesk::MenuLevelCreatedNotice*>(payload);
            log.push_back("100101 " + menuPathText(*created->path) +
                          (created->level->getForm() == nullptr ? " unplaced" : " placed"));
        } else {
            log.push_back(std::to_string(eventId) + " " + menuPathText(*notice->path));
        }
        return false;
    }

private:
    MenuLog& log;
};

// Kind 2 makes an entry that can hold a submenu; other values make a plain one.
Vesk::DETAIL::MenuEntry* menuEntry(const char* text, std::int32_t kind = 1) {
    if (kind == 2) return new Vesk::DETAIL::SubMenuMenuEntry(Zh::Zbl::String::fromUtf8(text));
    return new Vesk::DETAIL::CommonMenuEntry(Zh::Zbl::String::fromUtf8(text));
}

class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        page.setSize({300, 200});
        manager.addForm(&page, 0, 0, 300, 200, true);
        manager.getOverlay().setResourceManager(&resources);
        // Root: Open, More >, separator, Last; More: A, Deeper >, C; Deeper: X, Y.
        menu.addMenuEntry({}, menuEntry("Open"));
        menu.addMenuEntry({}, menuEntry("More", 2));
        // The separator takes index 2, which makes Last entry 3.
        menu.addSeparator({});
        menu.addMenuEntry({}, menuEntry("Last"));
        // The path names the parent, and a path without a node is refused, so More has to be added
        // before its children.
        menu.addMenuEntry({1}, menuEntry("A"));
        menu.addMenuEntry({1}, menuEntry("Deeper", 2));
        menu.addMenuEntry({1}, menuEntry("C"));
        menu.addMenuEntry({1, 1}, menuEntry("X"));
        menu.addMenuEntry({1, 1}, menuEntry("Y"));
        menu.addListener(&listener);
    }
    // Sends the timer events through the form manager, as the submenu delay counts these events
    // and not elapsed time.
    void tick(std::int32_t times) {
        for (std::int32_t i = 0; i < times; ++i) {
            Zh::Rwo::TimerEvent event;
            manager.handleEvent(Zh::Rwo::kTimerEvent, &event);
        }
    }
    // Coordinates are those of the form. The result tells whether the event was handled, which the
    // click tests rely on.
    bool mouse(std::int32_t x, std::int32_t y, std::int32_t action) {
        Zh::Rwo::MouseEvent event{x, y, 0, 1, action};
        return manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    /** The level's rectangle in the overlay form's coordinates. */
    Rect levelRect(std::int32_t id) const {
        const Vesk::Control* level = menu.getInnerForm()->findControl(id);
        if (level == nullptr) return {};
        const Rect& r = level->getRect();
        const Rect& at = menu.getRect();
        return {r.left + at.left, r.top + at.top, r.right + at.left, r.bottom + at.top};
    }
    /** Opens the submenus along the path through the highlight and its delay. */
    void openAlong(const MenuPath& path) {
        MenuPath step;
        for (const std::int32_t index : path) {
            step.push_back(index);
            menu.notifyEntryHighlighted(step);
            tick(Vesk::PopupMenuControlBase::kDefaultSubmenuDelay);
        }
    }

    Vesk::ResourceManager resources;
    Vesk::Form page; // outlives the manager that holds it
    Vesk::FormManager manager;
    // Declared before the listener and the menu, which hold references to it. Members are
    // destroyed in reverse order, so the log still exists when the menu's levels write their last
    // lines.
    MenuLog log;
    MenuListener listener{log};
    TestMenu menu{log};
};

TEST_F(PopupMenuTest, openingShowsTheRootLevelAtThePointInTheOverlayCapturingTheMouse) {
    menu.open({40, 30}, &manager);
    EXPECT_EQ(menu.getId(), 0xFFFABC);
    EXPECT_TRUE(manager.getOverlay().isShown());
    EXPECT_EQ(manager.getOverlay().findControl(0xFFFABC), &menu);
    ASSERT_EQ(menu.getOpenLevelCount(), 1);
    EXPECT_EQ(levelRect(0), (Rect{40, 30, 120, 30 + 4 * kLevelRowHeight + 2}));
    EXPECT_EQ(menu.getRect(), levelRect(0)) << "the pop-up covers exactly its levels";
    // The rectangle around several levels can include space that belongs to none of them, so the
    // inner form has no background of its own.
    EXPECT_EQ(menu.getInnerForm()->getBackground().getType(), Vesk::DETAIL::PanelItem::kNone);
    EXPECT_TRUE(menu.hasMouseCapture());
    EXPECT_EQ(log, (MenuLog{"100101 () unplaced"}));
}

TEST_F(PopupMenuTest, aHighlightedSubmenuEntryOpensTenTicksLaterAndAChosenOneOnTheNextTick) {
    menu.open({40, 30}, &manager);
    menu.notifyEntryHighlighted({1});
    // Nine ticks are one short of the delay; the tenth opens the level.
    tick(9);
    EXPECT_EQ(menu.getOpenLevelCount(), 1);
    tick(1);
    ASSERT_EQ(menu.getOpenLevelCount(), 2);
    // Entry 1's row ends at x 119 and y 71 in the form; the offset is (-10, -10).
    EXPECT_EQ(levelRect(1), (Rect{109, 61, 189, 61 + 3 * kLevelRowHeight + 2}));
    // With the submenu shown, the path is empty again and the countdown is back at -1, so nothing
    // is left waiting.
    EXPECT_TRUE(menu.getOpenPath().empty());
    EXPECT_EQ(menu.getSubmenuCountdown(), -1);

    menu.notifyEntryHighlighted({0});
    tick(10);
    EXPECT_EQ(menu.getOpenLevelCount(), 1) << "a plain entry's delay closes the deeper levels";

    // Choosing a submenu entry does not close the menu. It opens the level without the full delay,
    // but still not within the call itself.
    menu.onEntryChosen({1});
    EXPECT_EQ(menu.getOpenLevelCount(), 1);
    tick(1);
    EXPECT_EQ(menu.getOpenLevelCount(), 2);
    EXPECT_EQ(log, (MenuLog{"100101 () unplaced", "100103 (1)", "100101 (1) unplaced", "100103 (0)",
                        "deleted (1)", "100102 (1)", "100001 (1)", "100101 (1) unplaced"}));
}

TEST_F(PopupMenuTest, levelsFlipBesideTheirParentsAndShiftInsideTheForm) {
    // Unflipped, a child starts 10 pixels left of its parent's row end. With the root at 200 and
    // width 80 that is 200 + 79 - 10 = 269; its right edge, 349, passes 300, so it flips by 78 +
    // 78 - 20 = 136 to 133. The child of that level would start at 202 and fit, but follows its
    // parent's direction to 66. At width 120 the flip by 216 takes 209 to -7, which is shifted to
    // 0; the next child would land at -107 and therefore goes back to 109.
    struct Case {
        const char* what;
        std::int32_t width;
        Point at;
        MenuPath opened;
        std::int32_t level;
        Rect expected;
    };
    // A flip moves a level left by both inner widths (the widths less 2) less 20.
    const Case cases[] = {
        {"room on the right", 80, {40, 30}, {1}, 1, {109, 61, 189, 123}},
        {"past the right edge: left of the parent", 80, {200, 30}, {1}, 1, {133, 61, 213, 123}},
        {"a flipped parent's child flips too", 80, {200, 30}, {1, 1}, 2, {66, 92, 146, 134}},
        {"an unflipped parent's child flips at the right edge", 80, {130, 30}, {1, 1}, 2, {132, 92, 212, 134}},
        {"the flipped parent is shifted to the left edge", 120, {100, 30}, {1}, 1, {0, 61, 120, 123}},
        {"no room left of a flipped parent: flipped back", 120, {100, 30}, {1, 1}, 2, {109, 92, 229, 134}},
        {"past the bottom: moved up by the overhang", 80, {40, 150}, {}, 0, {40, 118, 120, 200}},
        {"the root past the right edge shifts inside", 80, {260, 30}, {}, 0, {220, 30, 300, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before opening, because levels take their width when they are created.
        menu.levelWidth = c.width;
        menu.open(c.at, &manager);
        openAlong(c.opened);
        ASSERT_EQ(menu.getOpenLevelCount(), c.level + 1);
        EXPECT_EQ(levelRect(c.level), c.expected);
        // Builds the smallest rectangle around the open levels, to compare with the pop-up's own.
        Rect united = levelRect(0);
        for (std::int32_t i = 1; i <= c.level; ++i) {
            const Rect r = levelRect(i);
            united = {std::min(united.left, r.left), std::min(united.top, r.top),
                      std::max(united.right, r.right), std::max(united.bottom, r.bottom)};
        }
        EXPECT_EQ(menu.getRect(), united);
        menu.close();
    }
}

TEST_F(PopupMenuTest, aClickOutsideEveryLevelClosesTheMenuUnhandledAndOneInsideIsHandled) {
    menu.open({40, 30}, &manager);
    openAlong({1});
    EXPECT_TRUE(mouse(45, 35, 1));
    EXPECT_TRUE(mouse(150, 70, 1)) << "inside the submenu";
    EXPECT_EQ(menu.getOpenLevelCount(), 2);
    // Inside the pop-up's rectangle but in neither level.
    EXPECT_FALSE(mouse(45, 120, 1));
    EXPECT_FALSE(menu.isOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    EXPECT_EQ(menu.getInnerForm()->getControls().size(), 0u);
}

TEST_F(PopupMenuTest, aChosenEntrysActionRunsThenTheMenuClosesAfterTheLevelsHandler) {
    bool openDuringAction = false;
    // The action records whether the menu was still open, which proves that it runs before the
    // closing.
    menu.entryAt({1, 2})->action = [&] {
        openDuringAction = menu.isOpen();
        log.push_back("action");
    };
    menu.open({40, 30}, &manager);
    openAlong({1});
    // Drops the notices of the opening, so the comparison below covers the choice alone.
    log.clear();
    EXPECT_TRUE(mouse(150, 61 + 2 * kLevelRowHeight + 5, 2)) << "a release on C";
    EXPECT_TRUE(openDuringAction);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    // The choice is announced and its action run while the level's handler is still active.
    // Closing waits until that handler has returned, as it reads its own path after the choice.
    // Then the levels go from the root down, each deletion followed by its closing notice.
    EXPECT_EQ(log, (MenuLog{"100001 (1,2)", "action", "released (1)", "deleted ()", "100102 ()", "deleted (1)",
                        "100102 (1)"}));
}

TEST_F(PopupMenuTest, theMenuClosesOnALostCaptureAndOnANewOpening) {
    menu.open({40, 30}, &manager);
    openAlong({1});
    log.clear();
    // The old levels are closed completely before the new root is created, as the log order shows.
    menu.open({10, 10}, &manager);
    EXPECT_EQ(menu.getOpenLevelCount(), 1);
    EXPECT_EQ(levelRect(0).left, 10);
    EXPECT_EQ(log, (MenuLog{"deleted ()", "100102 ()", "deleted (1)", "100102 (1)", "100101 () unplaced"}));

    Zh::Rwo::MouseMoveEvent lost;
    // Losing the capture closes the menu just as a click outside does, and the overlay is hidden
    // with it.
    manager.handleEvent(Zh::Rwo::kCaptureLostEvent, &lost);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    menu.close(); // nothing more to close
}

TEST_F(PopupMenuTest, aMenuDeletedWhileOpenLeavesTheOverlayForm) {
    MenuLog own;
    // Created on the heap so that the test decides when it dies. Its log is declared first,
    // because the level writes to it during the deletion.
    auto* doomed = new TestMenu(own);
    doomed->addMenuEntry({}, menuEntry("Only"));
    doomed->open({10, 10}, &manager);
    ASSERT_EQ(manager.getOverlay().getControls().size(), 1u);
    delete doomed;
    EXPECT_TRUE(manager.getOverlay().getControls().empty());
    EXPECT_FALSE(manager.getOverlay().isShown());
    // No listener was added to this menu, so only the level's own line appears, without created or
    // closed notices.
    EXPECT_EQ(own, (MenuLog{"deleted ()"}));
}

TEST_F(PopupMenuTest, theDataTreeAnswersByPathAndRefusesAPathWithoutANode) {
    struct Case {
        MenuPath path;
        std::int32_t count;
        std::int32_t kind;
    };
    // Kind 1 is a plain entry, 2 a submenu, 3 a separator, and 0 stands for the root or a path
    // without a node. The last three paths go past the end, use a negative index and descend below
    // a plain entry; each answers zeros instead of failing.
    const Case cases[] = {{{}, 4, 0}, {{1}, 3, 2}, {{2}, 0, 3}, {{1, 1}, 2, 2}, {{1, 1, 0}, 0, 1},
                          {{4}, 0, 0}, {{-1}, 0, 0}, {{0, 0}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(menuPathText(c.path));
        EXPECT_EQ(menu.entryCount(c.path), c.count);
        EXPECT_EQ(menu.entryKind(c.path), c.kind);
    }
    // The depth equals the path's length, so the root's own entries are at depth 1.
    EXPECT_EQ(menu.nodeAt({1, 1, 0})->depth, 3);
    EXPECT_EQ(menu.nodeAt({1, 1, 0})->parent, menu.nodeAt({1, 1}));
    EXPECT_FALSE(menu.addMenuEntry({7}, menuEntry("lost")));
    EXPECT_FALSE(menu.addMenuEntry({}, nullptr));

    const Vesk::DETAIL::MenuEntry* separator = menu.entryAt({2});
    EXPECT_FALSE(separator->enabled);
    EXPECT_FALSE(separator->selectable);
    EXPECT_EQ(separator->id, 0);
    const auto* common = dynamic_cast<const Vesk::DETAIL::CommonMenuEntry*>(menu.entryAt({0}));
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->enabled && common->selectable);
    EXPECT_EQ(common->text, Zh::Zbl::String::fromUtf8("Open"));
    EXPECT_EQ(menu.getFontId(), -1);
    EXPECT_EQ(menu.getSelectedFontId(), -1);

    // The root itself stays usable after clearing and answers a count of 0.
    menu.clearMenu();
    EXPECT_EQ(menu.entryCount({}), 0);
}

} // namespace
