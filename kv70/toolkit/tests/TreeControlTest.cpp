// The tree's nodes: the root, adding and removing, the visible lines and the content size.
#include <gtest/gtest.h>

#include <vector>

#include "kv70/toolkit/Controls/TreeControl.h"

namespace tree_test {

using Vesk::TreeControl;
using Vesk::TreeNode;
using Zh::Zbl::String;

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
    EXPECT_EQ(tree.lineHeight(), 11);
    EXPECT_EQ(tree.getContentSize(), (Zh::Zbl::Point{3 + 10, 11}));
}

struct VisibleCase {
    const char* name;
    bool showRoot;
    bool allExpanded;
    bool expandA;
    std::vector<const char16_t*> lines;
};

TEST(TreeControl, VisibleLinesFollowShowRootAndExpansion) {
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
        tree.showRoot = c.showRoot;
        tree.allExpanded = c.allExpanded;
        a.expanded = c.expandA;
        std::vector<String> expected;
        for (const char16_t* line : c.lines)
            expected.emplace_back(line);
        EXPECT_EQ(lineTexts(tree), expected) << c.name;
        EXPECT_EQ(tree.getContentSize().y, static_cast<std::int32_t>(expected.size()) * tree.lineHeight())
            << c.name;
    }
}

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
    tree.currentNode = &a1;
    tree.dropTarget = &a;
    EXPECT_TRUE(tree.removeNode(&a));
    EXPECT_EQ(tree.currentNode, nullptr);
    EXPECT_EQ(tree.dropTarget, nullptr);
    EXPECT_EQ(lineTexts(tree), (std::vector<String>{String(u"<root>"), String(u"B")}));

    TreeNode stranger;
    EXPECT_FALSE(tree.removeNode(&stranger));
    EXPECT_FALSE(tree.removeNode(&tree.root()));
    EXPECT_FALSE(tree.removeNode(nullptr));
    tree.clear();
    EXPECT_EQ(lineTexts(tree), std::vector<String>{String(u"<root>")});
}

TEST(TreeControl, AParentOutsideTheTreeAddsUnderTheRoot) {
    TreeControl tree;
    TreeNode stranger;
    TreeNode& added = tree.addNode(&stranger, String(u"C"), 42);
    EXPECT_EQ(added.parent, &tree.root());
    EXPECT_EQ(added.userValue, 42);
    EXPECT_TRUE(stranger.children.empty());
}

} // namespace tree_test
