// The self-drawn menu: placement with a scroll bar inside the form, the release guard, choosing with the
// check flip, closing, the moves over the tree and its submenus, the wheel and the thumb, the record and
// drawing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Menus/PopupMenu.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace self_drawn_menu_test {

using namespace toolkit_test;
using Vesk::PopupMenu;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

/** What the menu reports: "100001 <index>" for a choice (with the holding menu), "100101 <cause>". */
struct MenuReports : ReportLog {
    // The base receives the lambda before holder is initialised, which is fine because the lambda
    // touches holder when an event arrives, after construction. The returned text is the payload
    // half of a log line; events outside the two notices give nullopt.
    MenuReports()
        : ReportLog([this](std::int32_t eventId, void* payload) -> std::optional<std::string> {
              // The payload is untyped, so the event id decides the cast: each struct may be read
              // just under its own notice.
              if (eventId == Vesk::kPopupMenuChosenNotice) {
                  const auto& chosen = *static_cast<const Vesk::PopupMenuChosen*>(payload);
                  holder = chosen.menu;
                  return std::to_string(chosen.index);
              }
              if (eventId == Vesk::kPopupMenuClosedNotice)
                  return std::to_string(static_cast<const Vesk::PopupMenuClosed*>(payload)->cause);
              return std::nullopt;
          }) {}
    // Not owned. Clearing the log leaves it set, so it names the menu of the last choice even when
    // a later case chooses nothing.
    const PopupMenu* holder = nullptr;
};

// Appends rather than replaces, and numbers by the menu's own index. Adding one text to a menu
// that already has three entries gives index 3 and id 103, so repeated calls in a loop keep the
// ids distinct.
void addTexts(PopupMenu& menu, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        const std::int32_t i = menu.addEntry();
        menu.setEntryText(i, String::fromUtf8(text));
        menu.setEntryId(i, 100 + i);
    }
}

// Drives a menu through the events of a real form, so that routing, capture and closing are tested
// together. The helpers send events to the page, never to the menu itself.
class SelfDrawnMenuTest : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        page.setSize({300, 200});
        // The page sits at the window's origin with the window's size, so page points and window
        // points are the same numbers in these tests.
        manager.addForm(&page, 0, 0, 300, 200, true);
        // A menu opened in the overlay belongs to the overlay form, not to the page, so that form
        // needs the resources as well to find the menu's font.
        manager.getOverlay().setResourceManager(&resources);
        page.setResourceManager(&resources);
        page.loadResources();
        // Ownership passes to the page with addControl below; the fixture keeps a plain pointer
        // and must not delete it.
        menu = new PopupMenu;
        menu->setId(5);
        // The closed menu's own rectangle. Presses at (30, 30) land in it to open the menu, and
        // closing must bring it back.
        menu->setRect({20, 20, 60, 40});
        menu->setFontId(kTrueTypeFont);
        menu->addListener(&reports);
        page.addControl(menu);
    }
    void TearDown() override {
        // The open root and the menu under the mouse are static state, so a menu left open would
        // reach into the next test. It has to close while the forms still exist.
        PopupMenu::closeAll();
        ToolkitResources::TearDown();
    }
    /** A menu of Alpha, Beta, a separator, Checked (check 1), Open (check 2) and More with a two-entry
     * submenu. */
    PopupMenu* buildTree() {
        // The indices matter to the callers: 2 is the separator, 3 and 4 carry checks, and 5 holds
        // the submenu. They hold only when the menu was empty before.
        addTexts(*menu, {"Alpha", "Beta", "", "Checked", "Open", "More"});
        menu->makeSeparator(2);
        menu->setEntryCheck(3, PopupMenu::kChecked);
        menu->setEntryCheck(4, PopupMenu::kUnchecked);
        menu->setEntryHint(1, String::fromUtf8("the second"));
        auto sub = std::make_unique<PopupMenu>();
        addTexts(*sub, {"Inner one", "Inner two"});
        // Taken before the move, since the entry owns the submenu afterwards. The returned pointer
        // dies when entry 5 loses its submenu.
        PopupMenu* raw = sub.get();
        menu->setEntrySubmenu(5, std::move(sub));
        return raw;
    }
    // Action 1 is a press and 2 a release; button 1 is the left and 2 the right. The result says
    // whether the page handled the event.
    bool mouse(Point at, std::int32_t action, std::int32_t button = 1) {
        Zh::Rwo::MouseEvent event{at.x, at.y, 0, button, action};
        return page.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    bool move(Point at) {
        Zh::Rwo::MouseMoveEvent event{at.x, at.y, 0};
        return page.sendEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    // Negative notches scroll towards the end of the menu, positive ones back to its start.
    bool wheel(Point at, std::int32_t notches, std::uint32_t modifiers = 0) {
        Zh::Rwo::WheelEvent event{at.x, at.y, modifiers, notches * Zh::Rwo::kWheelNotch, 1};
        return page.sendEvent(Zh::Rwo::kWheelEvent, &event);
    }
    /** Timer events of the menu: its timer of interval 1 fires every second tick of the form. */
    void tick(std::int32_t times) {
        // Counts in menu timer events, not form ticks: tick(6) sends twelve form events and lets
        // the menu's timer fire six times.
        for (std::int32_t i = 0; i < 2 * times; ++i) {
            Zh::Rwo::TimerEvent event;
            page.sendEvent(Zh::Rwo::kTimerEvent, &event);
        }
    }
    /** The centre of the entry's row in the menu. */
    static Point rowPoint(const PopupMenu& m, std::int32_t index) {
        // The scroll offset is zero or negative, so adding it shifts the rows up. Row 2 lies at
        // the top plus the heights of rows 0 and 1 plus half its own height. A row scrolled out of
        // view yields a point outside the content.
        std::int32_t y = m.getContentRect().top + m.getScrollOffset().y;
        for (std::int32_t i = 0; i < index; ++i)
            y += m.rowHeight(i);
        return {m.getContentRect().left + 10, y + m.rowHeight(index) / 2};
    }
    /** Opens the menu at the point and lets the release guard run out. */
    void openSettled(Point at) {
        menu->open(at.x, at.y, &page, false, true);
        // Without this wait, the next release would count as the end of the opening click and
        // choose nothing.
        tick(PopupMenu::kReleaseGuardEvents);
    }

    // Declared first and so destroyed last, after the page and the manager's overlay, which were
    // both given a pointer to it.
    Vesk::ResourceManager resources;
    Vesk::Form page; // outlives the manager that holds it
    Vesk::FormManager manager;
    MenuReports reports;
    PopupMenu* menu = nullptr; // the page's
};

TEST_F(SelfDrawnMenuTest, takesItsLookFromTheMenuDefaultsWhenMade) {
    // A copy, not a reference, because the global defaults are overwritten on the next line and
    // must be put back from it.
    const Vesk::ControlDefaults kept = Vesk::getControlDefaults();
    Vesk::setControlDefaults(kBoldFont, 0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC, true);
    PopupMenu made;
    // Restored before the checks: this proves that the menu took the values over when it was made,
    // and keeps the changed defaults from reaching other tests.
    Vesk::setControlDefaults(kept.fontId, kept.background, kept.highlightedBackground, kept.shadow, kept.line,
                             kept.drawsHighlightedTextStyled);
    EXPECT_EQ(made.getFontId(), kBoldFont);
    EXPECT_EQ(made.getBackgroundColour(), 0xFF112233u);
    EXPECT_EQ(made.getHighlightedBackgroundColour(), 0xFF445566u);
    EXPECT_EQ(made.getShadowColour(), 0xFF778899u);
    EXPECT_EQ(made.getLineColour(), 0xFFAABBCCu);
    EXPECT_TRUE(made.drawsHighlightedTextStyled());
    EXPECT_EQ(made.getOpenMode(), PopupMenu::kRightPress);
    // -1 stands for a guard that has not been started, unlike 0, which is one that has run out.
    EXPECT_EQ(made.getReleaseGuard(), -1);
    EXPECT_EQ(made.rowHeight(0), 12) << "10 + the padding without a font";
}

TEST_F(SelfDrawnMenuTest, isPlacedInsideTheFormWithAScrollBarWhenTooTall) {
    struct Case {
        const char* what;
        std::int32_t entries;
        Point at;
        std::int32_t maximumHeight;
        bool scrollBar;
    };
    // A maximum height of -1 sets no limit of its own, so the form's height of 200 is what
    // remains.
    const Case cases[] = {
        {"thirty entries in a form 200 high", 30, {10, 10}, -1, true},
        {"at the bottom-right corner: up and left", 3, {300, 200}, -1, false},
        {"near the bottom: up by the overhang", 3, {100, 190}, -1, false},
        {"the maximum height limits it", 6, {10, 10}, 60, true},
        {"a maximum height above its height changes nothing", 3, {10, 10}, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menu->clearEntries();
        for (std::int32_t i = 0; i < c.entries; ++i)
            addTexts(*menu, {"Entry"});
        // Set anew for every case because the same menu is reused; otherwise the limit of 60 would
        // carry over into the last case.
        menu->setMaximumHeight(c.maximumHeight);
        menu->open(c.at.x, c.at.y, &page, false, false);
        const Rect r = menu->getMenuRect();
        const Rect& content = menu->getContentRect();
        EXPECT_EQ(menu->hasScrollBar(), c.scrollBar);
        EXPECT_TRUE((Rect{0, 0, 300, 200}).contains(r));
        // Either the case's own limit or the form's height bounds the menu, whichever the case
        // sets.
        EXPECT_LE(r.height(), c.maximumHeight >= 0 ? c.maximumHeight : 200);
        EXPECT_EQ(menu->getRect(), r) << "the root's rectangle is its menu's";
        EXPECT_EQ(content.left, r.left + 4);
        EXPECT_EQ(content.top, r.top + 4);
        // The bottom margin is one more than the top one. With a menu from 10 to 100, the content
        // runs from 14 to 95.
        EXPECT_EQ(content.bottom, r.bottom - 5);
        // The scroll bar takes 16 pixels more from the right margin. A menu ending at 110 has
        // content up to 106 without a bar and up to 90 with one.
        EXPECT_EQ(content.right, r.right - (c.scrollBar ? 20 : 4));
        if (!c.scrollBar) {
            EXPECT_EQ(content.height(), menu->contentSize().y) << "every row shows";
            EXPECT_EQ(content.width(), menu->contentSize().x);
        }
        if (c.at.x == 300) {
            EXPECT_EQ(r.right, 300);
        }
        // The menu moves up by just its overhang. One 60 high opened at 190 would end at 250, so
        // it moves up 50 and starts at 140.
        if (c.at.y >= 190) {
            EXPECT_EQ(r.bottom, 200);
        }
        // Closes inside the loop so that the next case starts from the menu's own rectangle and
        // not from the placed one.
        PopupMenu::closeAll();
        EXPECT_EQ(menu->getRect(), (Rect{20, 20, 60, 40})) << "closed, it is back on its own rectangle";
    }
}

TEST_F(SelfDrawnMenuTest, theWheelScrollsByARowOrWithCtrlAPageWithinTheLimits) {
    for (std::int32_t i = 0; i < 30; ++i)
        addTexts(*menu, {"Entry"});
    openSettled({10, 10});
    ASSERT_TRUE(menu->hasScrollBar());
    // A fixed point on the screen: the rows move beneath it while it stays inside the content, so
    // it serves for every step.
    const Point inside = rowPoint(*menu, 1);
    const std::int32_t row = menu->rowHeight(0);
    const std::int32_t onePage = menu->getContentRect().height();
    // The furthest the content can move, reached when the last row touches the bottom of the
    // visible part.
    const std::int32_t limit = menu->contentSize().y - onePage;
    struct Step {
        std::int32_t notches;
        std::uint32_t modifiers;
        std::int32_t expected;
    };
    // The steps build on one another. Two rows down and two up return to 0, three more up stay at
    // 0, Ctrl moves one page down, a hundred notches stop at the limit, and Ctrl up comes back one
    // page from there.
    const Step steps[] = {{-1, 0, -row},     {-1, 0, -2 * row},
                          {1, 0, -row},      {1, 0, 0},
                          {3, 0, 0},         {-1, Zh::Rwo::kCtrlBit, -onePage},
                          {-100, 0, -limit}, {1, Zh::Rwo::kCtrlBit, -limit + onePage}};
    for (const Step& s : steps) {
        EXPECT_TRUE(wheel(inside, s.notches, s.modifiers));
        EXPECT_EQ(menu->getScrollOffset().y, s.expected);
    }
    const Point outside{menu->getMenuRect().right + 5, 5};
    EXPECT_FALSE(wheel(outside, -1)) << "outside every open menu";
}

TEST_F(SelfDrawnMenuTest, theThumbDragsTheContentByTheVisibleShareAndItsReleaseChoosesNothing) {
    for (std::int32_t i = 0; i < 30; ++i)
        addTexts(*menu, {"Entry"});
    openSettled({10, 10});
    // A copy from before the drag, needed below to see that the thumb has moved.
    const Rect thumb = menu->getThumbRect();
    ASSERT_FALSE(thumb.isEmpty());
    const Point grip{thumb.left + 2, thumb.top + 1};
    EXPECT_TRUE(mouse(grip, 1));
    EXPECT_TRUE(menu->isThumbDragging());
    // The share of the content that is visible. If a quarter shows, dragging the thumb by 20
    // pixels moves the content by 80; the fraction is cut off, not rounded.
    const double ratio = static_cast<double>(menu->getContentRect().height()) / menu->contentSize().y;
    EXPECT_TRUE(move({grip.x, grip.y + 20}));
    EXPECT_EQ(menu->getScrollOffset().y, -static_cast<std::int32_t>(20 / ratio));
    EXPECT_GT(menu->getThumbRect().top, thumb.top);
    // Far past the end of the track, so the offset must stop at the content height less the
    // visible height.
    EXPECT_TRUE(move({grip.x, grip.y + 1000}));
    EXPECT_EQ(menu->getScrollOffset().y, -(menu->contentSize().y - menu->getContentRect().height()));
    // The release lies outside the menu, where it would normally close the tree. Because it ends a
    // thumb drag, the menu stays open and reports nothing.
    EXPECT_TRUE(mouse({grip.x, grip.y + 1000}, 2));
    EXPECT_FALSE(menu->isThumbDragging());
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(reports.log.empty());
}

TEST_F(SelfDrawnMenuTest, theReleaseOfTheOpeningClickWithinSevenTimerEventsChoosesNothing) {
    addTexts(*menu, {"Alpha", "Beta"});
    menu->setOpenMode(PopupMenu::kLeftPress);
    EXPECT_TRUE(mouse({30, 30}, 1));
    ASSERT_TRUE(menu->isOpen());
    EXPECT_EQ(PopupMenu::openRootMenu(), menu);
    EXPECT_TRUE(menu->hasMouseCapture());
    EXPECT_EQ(menu->getReleaseGuard(), 7);
    // Taken after the opening, because the point depends on where the open menu was placed.
    const Point alpha = rowPoint(*menu, 0);
    tick(6);
    // With six of seven events gone, the release is still handled but neither chooses nor closes.
    EXPECT_TRUE(mouse(alpha, 2));
    EXPECT_TRUE(menu->isOpen()) << "the guard still runs";
    EXPECT_TRUE(reports.log.empty());
    tick(1);
    EXPECT_EQ(menu->getReleaseGuard(), 0);
    EXPECT_TRUE(mouse(alpha, 2));
    EXPECT_FALSE(menu->isOpen());
    // The choice is reported before the closing. Cause 1000 does not by itself mean a choice,
    // since a release outside the menu closes with it too.
    EXPECT_EQ(reports.log, (std::vector<std::string>{"100001 0", "100101 1000"}));

    reports.log.clear();
    // Opening again starts the guard afresh, so without the second press the release below would
    // be swallowed.
    EXPECT_TRUE(mouse({30, 30}, 1));
    EXPECT_TRUE(mouse(rowPoint(*menu, 1), 1)) << "a second press ends the guard at once";
    EXPECT_EQ(menu->getReleaseGuard(), 0);
    EXPECT_TRUE(mouse(rowPoint(*menu, 1), 2));
    EXPECT_EQ(reports.log, (std::vector<std::string>{"100001 1", "100101 1000"}));
}

TEST_F(SelfDrawnMenuTest, opensOnThePressesItsOpenModeNames) {
    struct Case {
        std::int32_t mode;
        std::int32_t button;
        bool opens;
    };
    const Case cases[] = {{PopupMenu::kOwnerOnly, 1, false},  {PopupMenu::kOwnerOnly, 2, false},
                          {PopupMenu::kRightPress, 1, false}, {PopupMenu::kRightPress, 2, true},
                          {PopupMenu::kLeftPress, 1, true},   {PopupMenu::kLeftPress, 2, false},
                          {PopupMenu::kEitherPress, 1, true}, {PopupMenu::kEitherPress, 2, true}};
    addTexts(*menu, {"Alpha"});
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " button " + std::to_string(c.button));
        menu->setOpenMode(c.mode);
        // The result is ignored because some modes leave the press unused; whether the menu opened
        // is the test.
        mouse({30, 30}, 1, c.button);
        EXPECT_EQ(menu->isOpen(), c.opens);
        PopupMenu::closeAll();
    }
}

TEST_F(SelfDrawnMenuTest, choosingFlipsTheCheckAndReportsTheEntryAndTheMenuThenTheClosing) {
    struct Case {
        const char* what;
        std::int32_t row;
        bool chooses;
        std::int32_t checkAfter;
    };
    const Case cases[] = {
        {"a plain entry", 0, true, PopupMenu::kNoCheck},
        {"checked becomes unchecked", 3, true, PopupMenu::kUnchecked},
        {"unchecked becomes checked", 4, true, PopupMenu::kChecked},
        {"an entry with a submenu does nothing", 5, false, PopupMenu::kNoCheck},
    };
    // Built once for the whole table, so flipped checks persist. That is harmless here because no
    // two cases use the same row.
    buildTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.log.clear();
        openSettled({10, 10});
        EXPECT_TRUE(mouse(rowPoint(*menu, c.row), 2));
        EXPECT_EQ(menu->isOpen(), !c.chooses);
        // Read after closing: the flip stays in the entry and is not undone with the menu.
        EXPECT_EQ(menu->entryAt(c.row)->check, c.checkAfter);
        if (c.chooses) {
            EXPECT_EQ(reports.log,
                      (std::vector<std::string>{"100001 " + std::to_string(c.row), "100101 1000"}));
            EXPECT_EQ(reports.holder, menu);
            EXPECT_EQ(menu->getChosenIndex(), c.row);
            EXPECT_TRUE(menu->wasChosen());
            EXPECT_EQ(PopupMenu::openRootMenu(), nullptr);
        } else {
            EXPECT_TRUE(reports.log.empty());
        }
        // Needed for the submenu entry, whose release leaves the menu open.
        PopupMenu::closeAll();
    }
    // The last case chose nothing, so row 4 from the case before it is still the chosen one.
    openSettled({10, 10});
    EXPECT_EQ(menu->getHighlightedIndex(), 4) << "a menu opens with its chosen entry highlighted";
}

TEST_F(SelfDrawnMenuTest, movesHighlightRowsAndOpenAndCloseSubmenusBesideThem) {
    PopupMenu* sub = buildTree();
    openSettled({10, 10});
    EXPECT_TRUE(move(rowPoint(*menu, 1)));
    EXPECT_EQ(menu->getHighlightedIndex(), 1);
    EXPECT_EQ(PopupMenu::menuUnderMouse(), menu);
    Vesk::HintQuery query;
    // The query carries the point in and the hint text back out in answer.
    query.point = rowPoint(*menu, 1);
    EXPECT_TRUE(page.sendEvent(Vesk::kHintQueryEvent, &query));
    EXPECT_EQ(query.answer, String::fromUtf8("the second"));

    EXPECT_TRUE(move(rowPoint(*menu, 2)));
    EXPECT_EQ(menu->getHighlightedIndex(), -1) << "a separator is no row";

    EXPECT_TRUE(move(rowPoint(*menu, 5)));
    ASSERT_TRUE(sub->isOpen());
    // Takes off the same halved height that rowPoint added, so an odd height loses nothing: 17
    // adds 8 and then subtracts 8.
    const std::int32_t rowTop = rowPoint(*menu, 5).y - menu->rowHeight(5) / 2;
    EXPECT_EQ(sub->getMenuRect().left, menu->getMenuRect().right + 1);
    EXPECT_EQ(sub->getMenuRect().top, rowTop) << "its top level with the entry's";
    EXPECT_EQ(sub->rowHeight(0), menu->rowHeight(0)) << "a submenu draws in the root's font";
    // While a submenu is open, the root's control rectangle spans both menus, whereas getMenuRect
    // remains that of the single menu.
    const Rect& whole = menu->getRect();
    EXPECT_TRUE(whole.contains(menu->getMenuRect()) && whole.contains(sub->getMenuRect()));

    EXPECT_TRUE(move(rowPoint(*sub, 1)));
    EXPECT_EQ(PopupMenu::menuUnderMouse(), sub);
    EXPECT_EQ(sub->getHighlightedIndex(), 1);
    EXPECT_TRUE(mouse(rowPoint(*sub, 1), 2));
    // The index counts within the submenu, so it is ambiguous alone; the holder checked next tells
    // which menu it belongs to.
    EXPECT_EQ(reports.log, (std::vector<std::string>{"100001 1", "100101 1000"}));
    EXPECT_EQ(reports.holder, sub);
    EXPECT_FALSE(sub->isOpen());
    EXPECT_EQ(menu->findChosenLevel(), sub);

    openSettled({10, 10});
    move(rowPoint(*menu, 5));
    ASSERT_TRUE(sub->isOpen());
    move(rowPoint(*menu, 0));
    EXPECT_FALSE(sub->isOpen()) << "leaving the row closes its submenu";
    // With the submenu gone, the control rectangle shrinks back to the root's own menu.
    EXPECT_EQ(menu->getRect(), menu->getMenuRect());
}

TEST_F(SelfDrawnMenuTest, aReleaseOutsideOrALostCaptureClosesTheTreeWithoutAChoice) {
    struct Case {
        const char* what;
        bool lostCapture;
        std::string expected;
    };
    // In the second case 100001 is the closing cause, not the notice of a choice, although the
    // number is the same. A single log line in both cases shows that nothing was chosen.
    const Case cases[] = {{"a release outside every open menu", false, "100101 1000"},
                          {"the capture lost", true, "100101 100001"}};
    PopupMenu* sub = buildTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.log.clear();
        openSettled({10, 10});
        move(rowPoint(*menu, 5));
        ASSERT_TRUE(sub->isOpen());
        if (c.lostCapture) {
            // A placeholder payload with no position set; the event's id is what matters here.
            Zh::Rwo::MouseMoveEvent lost;
            page.sendEvent(Vesk::kMouseCaptureLostEvent, &lost);
        } else {
            EXPECT_TRUE(mouse({290, 190}, 2));
        }
        EXPECT_FALSE(menu->isOpen());
        EXPECT_FALSE(sub->isOpen());
        EXPECT_FALSE(menu->hasMouseCapture());
        EXPECT_EQ(PopupMenu::openRootMenu(), nullptr);
        EXPECT_EQ(PopupMenu::menuUnderMouse(), nullptr);
        EXPECT_EQ(reports.log, (std::vector<std::string>{c.expected}));
    }
}

TEST_F(SelfDrawnMenuTest, unloadingOrDeletingAMenuForgetsItAsTheOneUnderTheMouse) {
    struct Case {
        const char* what;
        bool unloads;
    };
    for (const Case c :
         {Case{"the root unloaded", true}, Case{"the submenu under the mouse deleted", false}}) {
        SCOPED_TRACE(c.what);
        // buildTree appends, so without clearing, the second round's submenu would not hang on row
        // 5 of a fresh tree.
        menu->clearEntries();
        PopupMenu* sub = buildTree();
        openSettled({10, 10});
        move(rowPoint(*menu, 5));
        // Kept as a point because the second case deletes the submenu, after which sub must not be
        // read again.
        const Point inSub = rowPoint(*sub, 0);
        move(inSub);
        ASSERT_EQ(PopupMenu::menuUnderMouse(), sub);
        if (c.unloads) {
            // removeControl hands ownership to the caller. The menu is held here while detached
            // and released to the page again, so that the fixture's pointer stays valid for the
            // next case.
            std::unique_ptr<Vesk::Control> removed(page.removeControl(menu->getId()));
            ASSERT_EQ(removed.get(), menu);
            EXPECT_EQ(PopupMenu::openRootMenu(), nullptr);
            page.addControl(removed.release());
        } else {
            // Destroys the submenu while it is open and under the mouse; the static pointer has to
            // be cleared on the way.
            menu->setEntrySubmenu(5, nullptr);
        }
        EXPECT_EQ(PopupMenu::menuUnderMouse(), nullptr);
        // Nothing reads the menu that was under the mouse any more.
        Vesk::HintQuery query;
        query.point = inSub;
        page.sendEvent(Vesk::kHintQueryEvent, &query);
        move(inSub);
        PopupMenu::closeAll();
    }
}

TEST_F(SelfDrawnMenuTest, inTheOverlayItOpensAtTheWindowPointAndLeavesTheOverlayWhenClosed) {
    // Owned by the test and in no form, so its form is the overlay while open and null after
    // closing.
    auto owned = std::make_unique<PopupMenu>();
    owned->setFontId(kTrueTypeFont);
    addTexts(*owned, {"Alpha", "Beta"});
    owned->open(40, 50, &page, true, false);
    ASSERT_TRUE(owned->isOpen());
    EXPECT_TRUE(owned->isInOverlay());
    EXPECT_TRUE(manager.getOverlay().isShown());
    EXPECT_EQ(owned->getForm(), &manager.getOverlay());
    EXPECT_EQ(owned->getMenuRect().left, 40);
    EXPECT_EQ(owned->getMenuRect().top, 50);
    EXPECT_EQ(owned->rowHeight(0), menu->rowHeight(0)) << "its font loads through the overlay form";
    PopupMenu::closeAll();
    EXPECT_FALSE(manager.getOverlay().isShown());
    EXPECT_EQ(owned->getForm(), nullptr);

    // Opened a second time so that the destructor, not closeAll, has to take it out of the overlay
    // and clear the open root.
    owned->open(40, 50, &page, true, false);
    owned.reset();
    EXPECT_FALSE(manager.getOverlay().isShown()) << "a deleted open menu leaves the overlay";
    EXPECT_EQ(PopupMenu::openRootMenu(), nullptr);
}

// ---- Record ----

Bytes menuRecord(std::int32_t version, const std::vector<const char*>& texts) {
    // A null text writes a separator. Ids start at 7 and skip separators, so "Open" gets 7 and
    // "Save as" gets 8.
    return writtenBytes([&](Zh::Zbl::Stream& stream) { writeMenuRecord(stream, version, texts, 7); });
}

TEST(SelfDrawnMenuRecord, keepsItsSeparatorsInPlaceWrittenAndReadBack) {
    PopupMenu menu;
    ASSERT_TRUE(readBytes(menu, menuRecord(0, {"Open", nullptr, "Save as", nullptr, "Quit"})));
    ASSERT_EQ(menu.entryCount(), 5);
    // The check is not part of the record: every entry comes back with kNoCheck below.
    menu.setEntryCheck(0, PopupMenu::kChecked);
    menu.setEntrySelectable(4, false); // written as a separator too

    PopupMenu back;
    ASSERT_TRUE(
        readBytes(back, writtenBytes([&](Zh::Zbl::Stream& stream) { EXPECT_TRUE(menu.write(stream)); })));
    struct Expected {
        const char* text;
        bool separator;
        std::int32_t id;
    };
    // "Quit" returns as a separator with no text and id -1, because it was made unselectable
    // before writing. Its place in the order is kept.
    const Expected expected[] = {
        {"Open", false, 7}, {"", true, -1}, {"Save as", false, 8}, {"", true, -1}, {"", true, -1}};
    ASSERT_EQ(back.entryCount(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const PopupMenu::Entry& e = *back.entryAt(i);
        EXPECT_EQ(e.text, String::fromUtf8(expected[i].text));
        EXPECT_EQ(e.caption, e.text);
        EXPECT_EQ(e.isSeparator(), expected[i].separator);
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.check, PopupMenu::kNoCheck);
        EXPECT_EQ(e.submenu, nullptr);
    }
}

TEST(SelfDrawnMenuRecord, refusesABrokenRecordLeavingItsEntries) {
    PopupMenu menu;
    // The entry every failed read must leave untouched; the same menu serves all cases, so damage
    // from one would show in the next.
    ASSERT_TRUE(readBytes(menu, menuRecord(1, {"Kept"})));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes cut = menuRecord(1, {"One", "Two"});
    cut.resize(cut.size() - 3);
    Bytes negative = menuRecord(1, {});
    // An empty record ends with its count, stored low byte first, so 0x80 in the last byte sets
    // the sign bit.
    negative[negative.size() - 1] = 0x80;
    const Case cases[] = {
        {"cut inside an entry", cut}, {"a negative count", negative}, {"a lying count", [&] {
                                                                           Bytes b = menuRecord(1, {"One"});
                                                                           // The count sits before the one
                                                                           // entry: 1 byte + 4 + 3 + 4.
                                                                           b[b.size() - 16] = 0xFF;
                                                                           // The low two of the count's four bytes are now
                                                                           // 0xFF, so the record claims 65535 entries and holds
                                                                           // one.
                                                                           b[b.size() - 15] = 0xFF;
                                                                           return b;
                                                                       }()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(readBytes(menu, c.bytes));
        ASSERT_EQ(menu.entryCount(), 1);
        EXPECT_EQ(menu.entryAt(0)->text, String::fromUtf8("Kept"));
    }
}

TEST(SelfDrawnMenuRecord, endsAChildAboveVersionOne) {
    const Bytes bytes = menuRecord(2, {});
    // An unknown version ends the process with a message instead of returning false as a broken
    // record does, so the read has to run in a child.
    expectFatalRead(
        [&] {
            PopupMenu menu;
            readBytes(menu, bytes);
        },
        "src.Menus.PopupMenu_Vesk:1847.*Invalid PopupMenu control resource version!");
}

// ---- Drawing ----

TEST_F(SelfDrawnMenuTest, drawsTheFrameShadowScrollBarSeparatorsArrowsAndCheckMarks) {
    // Background, highlighted background, shadow and line each get a different colour, so a probed
    // pixel tells which part painted it.
    menu->setColours(0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFF102030);
    PopupMenu* sub = buildTree();
    sub->setColours(0xFFB0B0B0, 0xFFFFFFFF, 0xFF0F0F0F, 0xFF102030);
    for (std::int32_t i = 0; i < 4; ++i)
        addTexts(*sub, {"Filler"});
    // Six rows do not fit into 50 pixels, which forces a scroll bar. It must be set before the
    // submenu opens, since placement uses it.
    sub->setMaximumHeight(50);
    openSettled({10, 10});
    move(rowPoint(*menu, 5));
    ASSERT_TRUE(sub->isOpen() && sub->hasScrollBar());
    move(rowPoint(*sub, 0));

    // With no page background, the green the picture is cleared to shows wherever the menus leave
    // a pixel out.
    page.setBackgroundType(Vesk::DETAIL::PanelItem::kNone);
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(300, 200, true));
    picture.clear(0xFF00FF00);
    page.draw(picture, Zh::Zbl::Region(Rect{0, 0, 300, 200}));
    const std::string saved = saveCapturePng(picture, "self_drawn_menu");
    EXPECT_FALSE(saved.empty());

    // Sampled from a corner away from the menus, as the reference for pixels that must stay
    // unpainted.
    const std::uint32_t paper = picture.pixelAt(295, 195);
    const Rect m = menu->getMenuRect();
    const Rect c = menu->getContentRect();
    const auto rowMiddle = [&](std::int32_t row) { return rowPoint(*menu, row).y; };
    const std::int32_t separatorTop = rowMiddle(2) - menu->rowHeight(2) / 2;
    struct Probe {
        const char* what;
        Point at;
        std::uint32_t colour;
    };
    // The probes pair a painted pixel with a neighbour that must differ, which pins edges to the
    // pixel. The arrow reaches 3 pixels above the row's middle at its longest line and is a single
    // pixel at its point, where the highlight shows just above.
    const Probe probes[] = {
        {"the rounded top-left corner is left out", {m.left, m.top}, paper},
        {"the frame beside it", {m.left + 1, m.top}, 0xFFB0B0B0},
        {"the frame's left band", {m.left, m.top + 10}, 0xFFB0B0B0},
        {"the right shadow column", {m.right - 1, m.top + 10}, 0xFF0F0F0F},
        {"the shadow starts one below the top", {m.right - 1, m.top}, paper},
        {"the bottom shadow row", {m.left + 10, m.bottom - 1}, 0xFF0F0F0F},
        {"the shadow starts one right of the left edge", {m.left, m.bottom - 1}, paper},
        {"the separator line", {c.left + 5, separatorTop + 1}, 0xFF102030},
        {"the check mark's middle line", {c.left + 3, rowMiddle(3)}, 0xFF102030},
        {"the check mark's outer line is one pixel", {c.left + 1, rowMiddle(3) - 1}, 0xFFB0B0B0},
        {"no mark on the unchecked entry", {c.left + 3, rowMiddle(4)}, 0xFFB0B0B0},
        {"the arrow's longest line", {c.right - 6, rowMiddle(5) - 3}, 0xFF102030},
        {"the arrow's point", {c.right - 3, rowMiddle(5)}, 0xFF102030},
        {"past the arrow's point", {c.right - 3, rowMiddle(5) - 1}, 0xFFFFFFFF},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(picture.pixelAt(p.at.x, p.at.y), p.colour);
    }
    const Rect thumb = sub->getThumbRect();
    const Rect& sc = sub->getContentRect();
    EXPECT_EQ(picture.pixelAt(thumb.left + 1, thumb.top + 1), 0xFF102030u) << "the thumb";
    EXPECT_EQ(picture.pixelAt(sc.right + 4, sc.top + 5), 0xFF102030u) << "the track's outline";
    EXPECT_EQ(picture.pixelAt(sc.right + 4, sc.top), 0xFFB0B0B0u) << "without its corner";
    // The bar keeps within the menu's 4-pixel right margin.
    EXPECT_LE(thumb.right, sub->getMenuRect().right - 4) << "the scroll bar inside the menu";
    EXPECT_EQ(picture.pixelAt(sc.left + 6, sc.top), 0xFFFFFFFFu) << "the highlighted row";
    // Somewhere in Alpha's row the text is drawn in the font's black.
    bool inked = false;
    // Looks along the row's middle for a red part below 0x40. The background's is 0xB0, and this
    // row has no check mark or arrow whose dark line colour could pass for text.
    for (std::int32_t x = c.left; x < c.right && !inked; ++x)
        inked = ((picture.pixelAt(x, rowMiddle(0)) >> 16) & 0xFF) < 0x40;
    EXPECT_TRUE(inked);
}

} // namespace self_drawn_menu_test
