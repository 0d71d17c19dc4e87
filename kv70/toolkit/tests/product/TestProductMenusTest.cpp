// The toolkit test product's menus page in the scripted VST 2 host under a test X server, driven with XTest:
// the preset button's tree menu below it with a submenu opened by hovering and a click that shows the choice,
// and the size button's self-drawn menu that scrolls with the wheel, opens its submenu and flips a check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "kv70/toolkit/tests/product/TestProductMenusProtocol.h"
#include "kv70/toolkit/tests/product/TestProductPageFixture.h"
#include "platform/x11/WindowTree.h"

namespace menus_page {
namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
namespace tp = toolkit_product;

using tp::rectFrom;

/** Pixels darker than mid-grey: the self-drawn menu's lines and texts on its light grey. */
int darkPixels(const x11::Image& shot, const x11::Rect& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const std::uint32_t c = shot.at(x, y);
            count += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 0x60 ? 1 : 0;
        }
    return count;
}

class TestProductMenusTest : public tp::TestProductPageFixture {
protected:
    void SetUp() override {
        openPage(tp::kMenusPage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(captureWhen([&](const x11::Image& shot) {
            return ink(shot, rectFrom(page().presetButton)) > 20 &&
                   ink(shot, rectFrom(page().sizeButton)) > 20;
        })) << "the page shows";
    }
    tp::MenusPageQuery page(std::int32_t level = 0, std::int32_t row = 0) {
        tp::MenusPageQuery query;
        query.level = level;
        query.row = row;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskMenusPage, 0, &query), 1);
        return query;
    }
};

TEST_F(TestProductMenusTest, thePresetMenuOpensBelowItsButtonWithASubmenuAndTheButtonShowsTheChoice) {
    const x11::Rect button = rectFrom(page().presetButton);
    clickIn(button);
    ASSERT_TRUE(turnHostUntil([&] { return page().presetOpenLevels == 1; }, std::chrono::seconds{3}));
    const x11::Rect root = rectFrom(page(0).presetLevel);
    EXPECT_EQ(root.left, button.left) << "at the button's bottom-left corner";
    EXPECT_EQ(root.top, button.bottom);
    EXPECT_EQ(page().presetState, 1) << "pressed while the menu shows";

    const x11::Rect more = rectFrom(page(0, 5).presetEntry);
    hover(more);
    ASSERT_TRUE(turnHostUntil([&] { return page().presetOpenLevels == 2; }, std::chrono::seconds{3}));
    const x11::Rect second = rectFrom(page(1).presetLevel);
    const x11::Rect strings = rectFrom(page(1, 0).presetEntry);
    hover(strings);
    std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_preset_menu");
    // Looked at in the capture: the presets below the button with Warm pad, Bright lead and Deep bass under
    // Init and its separator, More presets highlighted with its arrow, the submenu beside it level with it.
    EXPECT_GE(second.left, root.right) << "beside its parent";
    EXPECT_LE(second.left, root.right + 4);
    EXPECT_LE(std::abs(second.top - more.top), 2) << "at its parent entry";
    for (std::int32_t row : {0, 2, 3, 4, 5})
        EXPECT_GT(ink(*shot, rectFrom(page(0, row).presetEntry)), 8) << "row " << row << " shows its text";
    EXPECT_GT(ink(*shot, strings), 8);

    clickIn(strings);
    ASSERT_TRUE(turnHostUntil([&] { return page().presetChoices == 1; }, std::chrono::seconds{3}));
    tp::MenusPageQuery after = page();
    EXPECT_STREQ(after.presetPath, "5.0");
    EXPECT_STREQ(after.presetCaption, "Init") << "a submenu's entry counts as the first preset";
    EXPECT_EQ(after.presetOpenLevels, 0);
    EXPECT_TRUE(turnHostUntil([&] { return page().presetState == 0; }, std::chrono::seconds{2}));

    clickIn(button);
    ASSERT_TRUE(turnHostUntil([&] { return page().presetOpenLevels == 1; }, std::chrono::seconds{3}));
    const x11::Rect warm = rectFrom(page(0, 2).presetEntry);
    hover(warm);
    clickIn(warm);
    ASSERT_TRUE(turnHostUntil([&] { return page().presetChoices == 2; }, std::chrono::seconds{3}));
    EXPECT_STREQ(page().presetCaption, "Warm pad");
    settle(std::chrono::milliseconds{200});
    shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_preset_chosen");
    // Looked at: the button's caption reads Warm pad, centred and whole on its face, and the page is clean
    // where the menu was.
    EXPECT_GT(ink(*shot, button), 20);
    EXPECT_EQ(ink(*shot, root), 0) << "the closed menu leaves no trace";
}

TEST_F(TestProductMenusTest, theSizeMenuScrollsWithTheWheelOpensItsSubmenuAndFlipsItsCheckMark) {
    const x11::Rect button = rectFrom(page().sizeButton);
    clickIn(button);
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeMenuOpen; }, std::chrono::seconds{3}));
    tp::MenusPageQuery open = page(0, 0);
    const x11::Rect menu = rectFrom(open.sizeMenu);
    EXPECT_TRUE(open.sizeScrollBar);
    EXPECT_LE(menu.bottom - menu.top, tp::kSizeMenuHeight);
    EXPECT_EQ(menu.left, button.left) << "the default placement: the button's top-left corner";
    EXPECT_EQ(menu.top, button.top);
    EXPECT_TRUE(page().sizeMenuOpen) << "the release of the opening click chose nothing";
    const int rowHeight = open.sizeEntry[3] - open.sizeEntry[1];

    const x11::Rect content = rectFrom(open.sizeContent);
    wheelAt((content.left + content.right) / 2, (content.top + content.bottom) / 2, 5);
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeScrollY == -rowHeight; }, std::chrono::seconds{2}))
        << "a notch down scrolls one row";
    std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_size_menu_scrolled");
    // Looked at: the frame with its shadow on the right and bottom, Grain 2 at the top, the scroll bar inside
    // the menu's right edge with its thumb moved down a little, the texts whole inside the frame.
    EXPECT_GT(darkPixels(*shot, x11::Rect{menu.right - 1, menu.top + 2, menu.right, menu.bottom - 2}),
              (menu.bottom - menu.top) / 2)
        << "the shadow along the right edge";
    EXPECT_GT(darkPixels(*shot, x11::Rect{content.right + 4, content.top, menu.right - 4, content.bottom}),
              20)
        << "the scroll bar inside the menu";
    wheelAt((content.left + content.right) / 2, (content.top + content.bottom) / 2, 4);
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeScrollY == 0; }, std::chrono::seconds{2}));

    hover(rectFrom(page(0, tp::kSizeSubmenuEntry).sizeEntry));
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeSubmenuOpen; }, std::chrono::seconds{2}));
    const x11::Rect submenu = rectFrom(page().sizeSubmenu);
    EXPECT_EQ(submenu.left, menu.right + 1) << "beside the menu";
    shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_size_submenu");
    // Looked at: Variants highlighted with its arrow, Narrow, Wide and Widest beside it in their own frame,
    // the check mark left of Grain 3.
    const x11::Rect checked = rectFrom(page(0, tp::kSizeCheckedEntry).sizeEntry);
    const x11::Rect unchecked = rectFrom(page(0, tp::kSizeCheckedEntry + 1).sizeEntry);
    const auto markInk = [&](const x11::Image& image, const x11::Rect& row) {
        return darkPixels(image, x11::Rect{row.left, row.top, row.left + 7, row.bottom});
    };
    EXPECT_GE(markInk(*shot, checked), 9) << "the check mark's 13 pixels";
    EXPECT_EQ(markInk(*shot, unchecked), 0);
    EXPECT_GT(darkPixels(*shot, submenu), 30) << "the submenu's texts and frame";

    hover(unchecked);
    EXPECT_FALSE(page().sizeSubmenuOpen) << "leaving Variants closes its submenu";
    clickIn(unchecked);
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeChoices == 1; }, std::chrono::seconds{3}));
    tp::MenusPageQuery after = page(0, tp::kSizeCheckedEntry + 1);
    EXPECT_FALSE(after.sizeMenuOpen);
    EXPECT_EQ(after.sizeCheck, 1) << "checked now";
    EXPECT_EQ(after.sizeState, tp::kSizeCheckedEntry + 1);
    EXPECT_STREQ(after.sizeCaption, "Grain 4");

    clickIn(button);
    ASSERT_TRUE(turnHostUntil([&] { return page().sizeMenuOpen; }, std::chrono::seconds{3}));
    settle(std::chrono::milliseconds{200});
    shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_size_checked");
    // Looked at: both Grain 3 and Grain 4 now carry their check marks, Grain 4 highlighted as the choice.
    EXPECT_GE(markInk(*shot, rectFrom(page(0, tp::kSizeCheckedEntry + 1).sizeEntry)), 9);
    EXPECT_GE(markInk(*shot, rectFrom(page(0, tp::kSizeCheckedEntry).sizeEntry)), 9);
}

} // namespace
} // namespace menus_page
