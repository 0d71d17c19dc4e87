// The toolkit test product's lists page in the scripted VST 2 host under a test X server, driven with
// XTest: its table's clicks, Shift-clicks, header sorting, in-place edit and wheel, and its three-level
// pop-up menu opened by its switch, a submenu opened by hovering and an entry chosen.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kv70/toolkit/tests/product/TestProductPageFixture.h"
#include "platform/x11/WindowTree.h"

namespace lists_page {
namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
namespace tp = toolkit_product;

constexpr std::uint32_t kPaper = tp::kFieldPaper & 0xFFFFFFu;

using tp::rectFrom;

class TestProductListsTest : public tp::TestProductPageFixture {
protected:
    void SetUp() override {
        openPage(tp::kListsPage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(captureWhen([&](const x11::Image& shot) {
            return ink(shot, rectFrom(list(0, 0).header)) > 20 && ink(shot, rectFrom(list(5, 0).cell)) > 20;
        })) << "the page shows";
        takeReports();
    }
    tp::ListQuery list(std::int32_t row, std::int32_t column) {
        tp::ListQuery query;
        query.row = row;
        query.column = column;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskListState, 0, &query), 1);
        return query;
    }
    tp::MenuQuery menu(std::int32_t level, std::int32_t row = -1) {
        tp::MenuQuery query;
        query.level = level;
        query.row = row;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskMenuState, 0, &query), 1);
        return query;
    }
    /** The events the list reported since the last take, in order. */
    std::vector<std::int32_t> listEvents() {
        std::vector<std::int32_t> events;
        for (const tp::ControlReport& r : takeReports())
            if (r.controlId == tp::kList) events.push_back(r.eventId);
        return events;
    }
    /** A click in the middle of the rectangle with the modifier key held around it. */
    void clickHolding(KeySym modifier, const x11::Rect& r) {
        const KeyCode code = XKeysymToKeycode(injector, modifier);
        XTestFakeKeyEvent(injector, code, True, CurrentTime);
        XSync(injector, False);
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        XTestFakeKeyEvent(injector, code, False, CurrentTime);
        XSync(injector, False);
        // Apart, so that two clicks on one row are not a double click.
        settle(std::chrono::milliseconds{450});
    }
    tp::ScrollState pageScroll() {
        tp::ScrollState state;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskScrollState, 0, &state), 1);
        return state;
    }
    std::vector<std::int32_t> selected() {
        const tp::ListQuery state = list(0, 0);
        return {state.selectedRows, state.selectedRows + std::min(state.selectedCount, 16)};
    }
};

TEST_F(TestProductListsTest, showsItsHeaderAndRowsInAlignedColumns) {
    const std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_list");
    // Looked at in the capture: Name, Value, Group and Index over their columns, the rows from "Row 000"
    // down whole below the header (the first row once hid under it), the bar's track and thumb at the right.
    const x11::Rect content = rectFrom(list(0, 0).content);
    for (std::int32_t column = 0; column < 4; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        const x11::Rect header = rectFrom(list(0, column).header);
        EXPECT_GT(ink(*shot, header), 20) << "its title shows";
        EXPECT_LE(header.bottom, content.top) << "above the rows";
        for (std::int32_t row : {0, 1, 12}) {
            const x11::Rect cell = rectFrom(list(row, column).cell);
            EXPECT_EQ(cell.left, header.left) << "row " << row << " under its header";
            EXPECT_EQ(cell.right, header.right) << "row " << row;
            EXPECT_GT(ink(*shot, cell), 8) << "row " << row << " shows its value";
            EXPECT_EQ(ink(*shot, x11::Rect{cell.left, cell.top, cell.right, cell.top + 1}), 0)
                << "row " << row << " is not cut at its top";
        }
    }
}

TEST_F(TestProductListsTest, clicksShiftClicksHeaderClicksAndAnEditGiveTheTablesEvents) {
    const auto cellOf = [&](std::int32_t row, std::int32_t column) {
        return rectFrom(list(row, column).cell);
    };
    clickIn(cellOf(3, 2));
    std::vector<std::int32_t> events = listEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 100114), 1) << "one focus change";
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{3}));
    std::optional<x11::Image> shot;
    turnHostUntil(
        [&] {
            shot = capture();
            return shot && x11test::countPixels(*shot, cellOf(3, 0), kSelection, 24) > 400;
        },
        std::chrono::seconds{3});
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_list_selected");
    // Looked at: row 3 blue across its four cells with its texts readable, the other rows on their paper.
    for (std::int32_t column = 0; column < 4; ++column) {
        EXPECT_GT(x11test::countPixels(*shot, cellOf(3, column), kSelection, 24), 400) << column;
        EXPECT_EQ(x11test::countPixels(*shot, cellOf(2, column), kSelection, 24), 0) << column;
        EXPECT_GT(x11test::countPixels(*shot, cellOf(2, column), kPaper, 8), 400) << column;
    }
    clickHolding(XK_Shift_L, cellOf(6, 2));
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{3, 4, 5, 6})) << "from the anchor to the row";
    listEvents();
    clickHolding(XK_Control_L, cellOf(4, 2));
    events = listEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 100108), 1) << "a Ctrl-click unselects";
    EXPECT_EQ(selected(), (std::vector<std::int32_t>{3, 5, 6}));

    const x11::Rect header = rectFrom(list(0, 1).header);
    std::vector<std::int32_t> directions;
    std::vector<std::string> firstValues;
    for (int i = 0; i < 3; ++i) {
        clickIn(header);
        directions.push_back(list(0, 1).sortDirection);
        firstValues.push_back(list(0, 1).text);
    }
    EXPECT_EQ(directions, (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_EQ(firstValues, (std::vector<std::string>{"-50", "50", "-50"})) << "the rows sorted by value";

    listEvents();
    clickIn(cellOf(2, 1));
    clickIn(cellOf(2, 1));
    events = listEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 100109), 1) << "a second click asks to edit";
    ASSERT_TRUE(list(2, 1).editing);
    for (int i = 0; i < 6; ++i)
        key(XK_BackSpace);
    key(XK_7);
    key(XK_7);
    key(XK_Return);
    turnHostUntil([&] { return std::string(list(2, 1).text) == "77"; }, std::chrono::seconds{3});
    EXPECT_STREQ(list(2, 1).text, "77") << "the numeric cell takes the edit";
    EXPECT_FALSE(list(2, 1).editing);
    events = listEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 100110), 1);
}

TEST_F(TestProductListsTest, theWheelScrollsTheTableOverItAndThePageElsewhere) {
    const x11::Rect content = rectFrom(list(0, 0).content);
    const int pageBefore = pageScroll().offsetY;
    ASSERT_EQ(list(0, 0).scrollY, 0);
    wheelAt((content.left + content.right) / 2, (content.top + content.bottom) / 2, 5);
    // Offsets are negative once scrolled: the content moves up.
    ASSERT_TRUE(turnHostUntil([&] { return list(0, 0).scrollY < 0; }, std::chrono::seconds{2}))
        << "a notch down over the table scrolls its rows";
    const int tableScrolled = list(0, 0).scrollY;
    EXPECT_EQ(pageScroll().offsetY, pageBefore) << "the page stays";
    wheelAt((content.left + content.right) / 2, (content.top + content.bottom) / 2, 4);
    EXPECT_TRUE(turnHostUntil([&] { return list(0, 0).scrollY > tableScrolled; }, std::chrono::seconds{2}))
        << "a notch up scrolls it back";

    // Right of the table and below the switch, on the page's own background.
    wheelAt(content.right + 120, content.bottom - 20, 4);
    EXPECT_TRUE(turnHostUntil([&] { return pageScroll().offsetY > pageBefore; }, std::chrono::seconds{2}))
        << "a notch up over the page scrolls the page up";
    EXPECT_EQ(list(0, 0).scrollY, 0) << "the table stays";
}

TEST_F(TestProductListsTest, itsMenuOpensItsSubmenusByHoveringAndAClickChoosesAnEntry) {
    clickIn(rectFrom(control(tp::kListsPage, tp::kMenuSwitch).rect));
    ASSERT_TRUE(turnHostUntil([&] { return menu(0).openLevels == 1; }, std::chrono::seconds{3}));
    const x11::Rect root = rectFrom(menu(0).levelRect);
    const x11::Rect recent = rectFrom(menu(0, 1).entryRect);
    hover(recent);
    EXPECT_EQ(menu(0).highlightedRow, 1);
    ASSERT_TRUE(turnHostUntil([&] { return menu(0).openLevels == 2; }, std::chrono::seconds{3}));
    const x11::Rect second = rectFrom(menu(1).levelRect);
    const x11::Rect rooms = rectFrom(menu(1, 3).entryRect);
    hover(rooms);
    ASSERT_TRUE(turnHostUntil([&] { return menu(0).openLevels == 3; }, std::chrono::seconds{3}));
    const x11::Rect third = rectFrom(menu(2).levelRect);
    const x11::Rect large = rectFrom(menu(2, 1).entryRect);
    hover(large);
    EXPECT_EQ(menu(2).highlightedRow, 1);
    std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_menu");
    // Looked at in the capture: the three levels down and to the right, each beside its parent with its
    // first row at its parent entry's height, Recent and Rooms kept highlighted with their arrows, the
    // separators as lines, Large room highlighted.
    const x11::Rect levels[] = {root, second, third};
    const x11::Rect parents[] = {recent, rooms};
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        EXPECT_GE(levels[i].left, levels[i - 1].right) << "beside its parent, not over its arrows";
        EXPECT_LE(levels[i].left, levels[i - 1].right + 4);
        EXPECT_LE(std::abs(levels[i].top - parents[i - 1].top), 2) << "at its parent entry";
        EXPECT_LE(levels[i].right, kWidth - 12) << "inside the window";
        EXPECT_LE(levels[i].bottom, kHeight - 12);
    }
    const x11::Rect small = rectFrom(menu(2, 0).entryRect);
    const std::uint32_t paper = shot->at(small.left + 1, small.top + 1) & 0xFFFFFFu;
    EXPECT_LT(x11test::countPixels(*shot, large, paper, 4), x11test::countPixels(*shot, small, paper, 4) / 2)
        << "the highlighted entry stands out";
    const auto arrowInk = [&](const x11::Rect& entry) {
        int darkest = 0;
        for (int y = entry.top; y < entry.bottom; ++y)
            for (int x = entry.right - 14; x < entry.right; ++x) {
                const std::uint32_t c = shot->at(x, y);
                darkest += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 200 ? 1 : 0;
            }
        return darkest;
    };
    EXPECT_GT(arrowInk(recent), 6) << "Recent's arrow";
    EXPECT_GT(arrowInk(rooms), 6) << "Rooms' arrow";
    EXPECT_EQ(arrowInk(rectFrom(menu(0, 0).entryRect)), 0) << "none on Open";

    takeReports();
    clickIn(large);
    std::vector<tp::ControlReport> chosen;
    for (const tp::ControlReport& r : takeReports())
        if (r.eventId == 100001) chosen.push_back(r);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_STREQ(chosen[0].text, "1.3.1");
    const tp::MenuQuery after = menu(0);
    EXPECT_EQ(after.actionsRun, 1);
    EXPECT_STREQ(after.lastAction, "Large room");
    EXPECT_EQ(after.openLevels, 0) << "the menu closes";
}

} // namespace
} // namespace lists_page
