/*
 * Checks the menu wrappers on a small tree of native menus: kinds of items, the search through
 * submenus, and greying by command. Command 11 is in the tree twice, once nested and once at the
 * top, which separates operations that stop at the first match from those that reach all of them.
 * The wrappers only refer to the menus, so the fixture builds and destroys the tree itself.
 */
#include <gtest/gtest.h>

#include "kv70/window/Menu.h"

using namespace Zh::Rwo;

namespace {

/** File (10, 11), a separator, a submenu Recent (20, and a nested Older with 21 and 11 again), then 30. */
struct MenuTest : ::testing::Test {
    // Builds from the inside out, because a popup item needs the handle of a finished submenu.
    void SetUp() override {
        older = createMenu();
        appendMenuItem(older, 0, 21);
        appendMenuItem(older, 0, 11);
        recent = createMenu();
        appendMenuItem(recent, 0, 20);
        appendMenuItem(recent, kMenuPopup, 0, older);
        appendMenuItem(root, 0, 10);
        appendMenuItem(root, kMenuSeparator, 0);
        appendMenuItem(root, kMenuPopup, 0, recent);
        appendMenuItem(root, 0, 30);
        appendMenuItem(root, 0, 11);
    }
    void TearDown() override { destroyMenu(root); }

    MenuHandle root = createMenu();
    MenuHandle recent = nullptr;
    MenuHandle older = nullptr;
};

TEST_F(MenuTest, tellsTheKindOfEachItem) {
    const HMenu menu(root);
    EXPECT_EQ(menu.getItemCount(), 5);
    // Kind 0 is a command, 1 a submenu and 2 a separator. Separators and submenus take up
    // positions too, which puts command 30 at position 3.
    EXPECT_EQ(menu.getItemKind(0), 0);
    EXPECT_EQ(menu.getItemKind(1), 2);
    EXPECT_EQ(menu.getItemKind(2), 1);
    EXPECT_EQ(menu.getSubMenu(2).getHandle(), recent);
    EXPECT_EQ(menu.getItemId(3), 30);
}

TEST_F(MenuTest, findsACommandOfANestedSubmenuAndTheFirstOfTwoInPositionOrder) {
    const HMenu menu(root);
    HMenu found;
    // Starts at -1 so that the expected 0 must have been written by the search.
    std::int32_t position = -1;
    ASSERT_TRUE(menu.findItem(21, found, position));
    // The search gives the menu that directly holds the item, and the position counts within that
    // menu, not within the root.
    EXPECT_EQ(found.getHandle(), older);
    EXPECT_EQ(position, 0);
    // 11 is in the nested submenu (reached at position 2) and again at position 4: the submenu comes first.
    ASSERT_TRUE(menu.findItem(11, found, position));
    EXPECT_EQ(found.getHandle(), older);
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(menu.findItem(99, found, position));
}

TEST_F(MenuTest, greysAndEnablesACommandWhereverItIs) {
    HMenu menu(root);
    // Unlike findItem, this does not stop at the first match: both copies of 11 turn grey.
    menu.enableItem(11, false);
    EXPECT_EQ(getMenuState(older, 1) & kMenuGrayed, kMenuGrayed);
    EXPECT_EQ(getMenuState(root, 4) & kMenuGrayed, kMenuGrayed);
    EXPECT_EQ(getMenuState(root, 0) & kMenuGrayed, 0u) << "other commands untouched";
    // The command pairs an id with the menu to search, so starting at the root it reaches both
    // copies again.
    MenuCommand command{11, menu};
    command.setEnabled(true);
    EXPECT_EQ(getMenuState(older, 1) & kMenuGrayed, 0u);
    EXPECT_EQ(getMenuState(root, 4) & kMenuGrayed, 0u);
}

TEST_F(MenuTest, leavesTheMenuAliveWhenTheWrapperGoes) {
    { HMenuBar bar(root); }
    EXPECT_EQ(HMenu(root).getItemCount(), 5);
}

} // namespace
