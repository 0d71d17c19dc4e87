// The toolkit test product's stacks-and-lists page in the scripted VST 2 host under a test X server, driven
// with XTest: its toggle switching the stacked sub-form between its two forms, and a header click sorting its
// List2 in the locale's case-insensitive order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kv70/toolkit/tests/product/TestProductPageFixture.h"

namespace stacks_page {
namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
namespace tp = toolkit_product;

using tp::rectFrom;

class TestProductStacksTest : public tp::TestProductPageFixture {
protected:
    void SetUp() override {
        openPage(tp::kStacksPage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(turnHostUntil(
            [&] {
                const std::optional<x11::Image> shot = capture();
                return shot && ink(*shot, rectFrom(page(0).header)) > 20 &&
                       ink(*shot, rectFrom(page(5).cell)) > 10 &&
                       paperShare(*shot, tp::kStackFirstPaper) > 50;
            },
            std::chrono::seconds{10}))
            << "the page shows";
    }
    tp::StacksQuery page(std::int32_t row) {
        tp::StacksQuery query;
        query.row = row;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskStacksPage, 0, &query), 1);
        return query;
    }
    std::vector<std::string> names() {
        std::vector<std::string> shown;
        for (std::int32_t row = 0; row < tp::kStackRows; ++row)
            shown.push_back(page(row).text);
        return shown;
    }
    /** The percentage of the stacked sub-form's pixels in the paper's colour. */
    int paperShare(const x11::Image& shot, std::uint32_t paper) {
        const x11::Rect stack = rectFrom(page(0).stack);
        const int area = (stack.right - stack.left) * (stack.bottom - stack.top);
        if (area <= 0) return 0;
        return 100 * x11test::countPixels(shot, stack, paper & 0xFFFFFFu, 4) / area;
    }
};

TEST_F(TestProductStacksTest, theToggleShowsTheStackedSubFormsOtherForm) {
    const tp::StacksQuery before = page(0);
    EXPECT_EQ(before.stackedForms, 2);
    EXPECT_EQ(before.currentFormId, tp::kStackFirstForm);
    std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_stack_first");
    // Looked at in the capture: the toggle "Next form" above the first form's blue paper with its label
    // "First form" whole at its top-left, the List2 at the right with its three titles over the rows.
    const x11::Rect stack = rectFrom(before.stack);
    EXPECT_EQ(stack.right - stack.left, tp::kStackSize.width);
    EXPECT_EQ(stack.bottom - stack.top, tp::kStackSize.height);
    EXPECT_GT(ink(*shot, x11::Rect{stack.left + 20, stack.top + 20, stack.left + 120, stack.top + 40}), 20)
        << "the first form's label";
    EXPECT_GT(ink(*shot, rectFrom(before.toggle)), 20) << "the toggle's caption";

    clickIn(rectFrom(before.toggle));
    ASSERT_TRUE(turnHostUntil([&] { return page(0).currentFormId == tp::kStackSecondForm; },
                              std::chrono::seconds{3}));
    ASSERT_TRUE(turnHostUntil(
        [&] {
            shot = capture();
            return shot && paperShare(*shot, tp::kStackSecondPaper) > 50;
        },
        std::chrono::seconds{3}))
        << "the second form's paper fills the stack";
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_stack_second");
    // Looked at: the orange second form in the same place with its label "Second form", nothing of the
    // first form left around it.
    EXPECT_EQ(paperShare(*shot, tp::kStackFirstPaper), 0);
    EXPECT_GT(ink(*shot, x11::Rect{stack.left + 20, stack.top + 20, stack.left + 130, stack.top + 40}), 20)
        << "the second form's label";

    clickIn(rectFrom(before.toggle));
    EXPECT_TRUE(
        turnHostUntil([&] { return page(0).currentFormId == tp::kStackFirstForm; }, std::chrono::seconds{3}))
        << "and back";
}

TEST_F(TestProductStacksTest, aHeaderClickSortsTheList2CaseInsensitively) {
    EXPECT_EQ(page(0).rowCount, tp::kStackRows);
    EXPECT_EQ(page(0).sortDirection, 2);
    EXPECT_EQ(names().front(), "viola") << "the rows as filled";
    clickIn(rectFrom(page(0).header));
    ASSERT_TRUE(turnHostUntil([&] { return page(0).sortDirection == 0; }, std::chrono::seconds{3}));
    const std::vector<std::string> ascending{"Alto",   "bass", "Brass", "cello", "drums", "Flute",
                                             "guitar", "Harp", "organ", "Piano", "Tuba",  "viola"};
    EXPECT_EQ(names(), ascending);
    std::optional<x11::Image> shot;
    ASSERT_TRUE(turnHostUntil(
        [&] {
            shot = capture();
            return shot && ink(*shot, rectFrom(page(0).cell)) > 10;
        },
        std::chrono::seconds{3}));
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_list2_sorted");
    // Looked at: Instrument, Gain dB and Lowest over their columns, Alto to viola down the first column with
    // bass before Brass, the gains with at most six significant digits (1234.57), no row cut at its top.
    const x11::Rect content = rectFrom(page(0).content);
    for (std::int32_t row : {0, 1, 2}) {
        const x11::Rect cell = rectFrom(page(row).cell);
        EXPECT_GT(ink(*shot, cell), 8) << "row " << row << " shows its name";
        EXPECT_GE(cell.top, content.top) << "row " << row << " below the header";
        EXPECT_EQ(ink(*shot, x11::Rect{cell.left, cell.top, cell.right, cell.top + 1}), 0)
            << "row " << row << " is not cut at its top";
    }
    clickIn(rectFrom(page(0).header));
    ASSERT_TRUE(turnHostUntil([&] { return page(0).sortDirection == 1; }, std::chrono::seconds{3}));
    EXPECT_EQ(names(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

} // namespace
} // namespace stacks_page
