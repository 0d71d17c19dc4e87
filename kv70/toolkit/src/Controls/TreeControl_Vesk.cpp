#include "kv70/toolkit/Controls/TreeControl.h"

#include <algorithm>
#include <utility>

namespace Vesk {
namespace {

bool showsChildren(const TreeNode& node, bool allExpanded) {
    return node.expanded || allExpanded;
}

void collectVisible(TreeNode& node, bool allExpanded, std::vector<TreeNode*>& out) {
    for (auto& child : node.children) {
        out.push_back(child.get());
        if (showsChildren(*child, allExpanded)) collectVisible(*child, allExpanded, out);
    }
}

void setDepths(TreeNode& node, std::int32_t depth) {
    node.depth = depth;
    for (auto& child : node.children)
        setDepths(*child, depth + 1);
}

bool holds(const TreeNode& node, const TreeNode* wanted) {
    if (&node == wanted) return true;
    for (const auto& child : node.children)
        if (holds(*child, wanted)) return true;
    return false;
}

} // namespace

TreeControl::TreeControl() : rootNode(std::make_unique<TreeNode>()) {
    rootNode->text = Zh::Zbl::String(u"<root>");
    rootNode->expanded = true;
    setViewportInset(3, 3, 3, 3);
    applyTemplate();
}

TreeControl::~TreeControl() = default;

TreeNode& TreeControl::addNode(TreeNode* parent, const Zh::Zbl::String& text, std::int32_t userValue) {
    TreeNode* owner = parent != nullptr && contains(parent) ? parent : rootNode.get();
    auto node = std::make_unique<TreeNode>();
    node->text = text;
    node->userValue = userValue;
    node->parent = owner;
    node->depth = owner->depth + 1;
    TreeNode& added = *node;
    owner->children.push_back(std::move(node));
    changed();
    return added;
}

bool TreeControl::removeNode(TreeNode* node) {
    if (node == nullptr || node == rootNode.get() || !contains(node)) return false;
    forget(node);
    auto& siblings = node->parent->children;
    siblings.erase(
        std::find_if(siblings.begin(), siblings.end(),
                     [node](const std::unique_ptr<TreeNode>& child) { return child.get() == node; }));
    changed();
    return true;
}

void TreeControl::clear() {
    currentNode = nullptr;
    dropTarget = nullptr;
    rootNode->children.clear();
    changed();
}

std::vector<TreeNode*> TreeControl::visibleNodes() const {
    std::vector<TreeNode*> nodes;
    if (showRoot) nodes.push_back(rootNode.get());
    if (!showRoot || showsChildren(*rootNode, allExpanded)) collectVisible(*rootNode, allExpanded, nodes);
    return nodes;
}

Zh::Zbl::Point TreeControl::getContentSize() const {
    const std::vector<TreeNode*> nodes = visibleNodes();
    std::int32_t widest = std::max(0, textWidth(*rootNode) + indent * rootNode->depth);
    for (const TreeNode* node : nodes)
        widest = std::max(widest, textWidth(*node) + indent * node->depth);
    return {widest + iconGap + iconWidth(), static_cast<std::int32_t>(nodes.size()) * lineHeight()};
}

std::int32_t TreeControl::textWidth(const TreeNode&) const {
    return 0;
}

void TreeControl::changed() {
    setDepths(*rootNode, 0);
    layout();
    Control::invalidate(0);
}

bool TreeControl::contains(const TreeNode* node) const {
    return holds(*rootNode, node);
}

// The pointers the tree keeps must not outlive the nodes they name.
void TreeControl::forget(const TreeNode* node) {
    if (holds(*node, currentNode)) currentNode = nullptr;
    if (holds(*node, dropTarget)) dropTarget = nullptr;
}

} // namespace Vesk
