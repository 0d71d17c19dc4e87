#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/ScrollablePaneControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/DragEvent.h"

namespace Vesk {

/** Events a tree sends its listeners. */
inline constexpr std::int32_t kTreePressNotice = 100101;
inline constexpr std::int32_t kTreeDragStartNotice = 100102;
inline constexpr std::int32_t kTreeDragOverNotice = 100103;
inline constexpr std::int32_t kTreeDropNotice = 100104;
inline constexpr std::int32_t kTreeSelectedNotice = 100106;
inline constexpr std::int32_t kTreeUnselectedNotice = 100107;
inline constexpr std::int32_t kTreeExpandedNotice = 100108;
inline constexpr std::int32_t kTreeCollapsedNotice = 100109;

/** A node of a tree: its texts, a value the tree keeps for its user, its depth below the root, the icon
    frames (-1: "+") and its owned children. */
struct TreeNode {
    Zh::Zbl::String text;
    Zh::Zbl::String secondText;
    std::int32_t userValue = 0;
    std::int32_t depth = 0;
    std::int32_t collapsedFrame = -1;
    std::int32_t expandedFrame = -1;
    std::vector<std::unique_ptr<TreeNode>> children;
    TreeNode* parent = nullptr;
    bool selected = false;
    bool expanded = false;
    bool openWhileSelected = false;
};

/** Payload of a tree's notices: the event id, its payload, the mouse point and the node. On the sender's
    stack for the call. */
struct TreeNotice {
    std::int32_t eventId = 0;
    void* payload = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    TreeNode* node = nullptr;
};

/** A tree of text nodes in a scroll pane, one line per visible node, indented by depth. Owned by its form;
    interface thread only. */
class TreeControl : public ScrollablePaneControl {
public:
    static constexpr std::int32_t kDefaultIconSize = 10;
    static constexpr std::uint32_t kNewestVersion = 6;
    /** The tree's own timer, running while a drag near an edge scrolls it. */
    static constexpr std::int32_t kAutoScrollTimer = 7;
    static constexpr std::int32_t kAutoScrollEdge = 16;
    static constexpr std::uint32_t kScrollEffect = 0x80000000;

    TreeControl();
    ~TreeControl() override;
    static const char* kindName() { return "Tree View"; }
    static Control* create() { return new TreeControl; }

    TreeNode& root() { return *rootNode; }
    const TreeNode& root() const { return *rootNode; }

    /** Appends a node under the parent (the root when none); the tree lays out and redraws. */
    TreeNode& addNode(TreeNode* parent, const Zh::Zbl::String& text, std::int32_t userValue = 0);
    /** Takes the node and its children out; the root stays. False for the root or a node not in the tree. */
    bool removeNode(TreeNode* node);
    /** Takes out every node below the root. */
    void clear();

    /** The nodes with a line, top to bottom. */
    std::vector<TreeNode*> visibleNodes() const;
    /** The rows drawn: the visible nodes and also the children of a selected node that opens while
        selected. */
    std::vector<TreeNode*> drawnNodes() const;
    Zh::Zbl::Point getContentSize() const override;
    std::int32_t lineStepY() const override { return lineHeight(); }
    std::int32_t lineHeight() const { return rowHeight + rowSpacing; }
    /** The expander picture's frame width, 10 without a picture. */
    std::int32_t iconWidth() const;
    std::int32_t iconHeight() const;
    /** The node whose line holds the point (the control's form), or none; onIcon tells whether the point is
        on its icon. */
    TreeNode* nodeAt(Zh::Zbl::Point point, bool* onIcon) const;
    /** The top of the node's line, or none when it has no line. */
    bool lineTop(const TreeNode& node, std::int32_t& top) const;
    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** Unselects every node, each with 100107. */
    void unselectAll(const TreeNotice& notice);

    /** Versions 0 to 6, the older ones converted; a failed read leaves the tree as it was. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** A row height of 0 becomes the node font's height, and at least the icon's. */
    void loadResources(Form* owner) override;
    void unloadResources() override;
    bool isTransparent() const override { return backgroundLook->isTransparent(); }
    using ScrollablePaneControl::invalidate;
    /** The pane lays out first, so that a change made to the nodes or fields directly shows its bars. */
    std::uint32_t invalidate(std::uint32_t bits) override;
    /** The background, the pane, then the visible nodes clipped to the content area. */
    void draw(Zh::Rwo::Picture& picture) override;
    virtual void drawNodes(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& clip);
    virtual void drawNode(Zh::Rwo::Picture& picture, const TreeNode& node, std::int32_t y,
                          const Zh::Zbl::Rect& clip);
    /** Always the newest version. */
    bool write(Zh::Zbl::Stream& stream) override;
    DETAIL::SelectableTextPanelItem& nodeItem() { return *nodeLook; }
    DETAIL::PanelItem& backgroundItem() { return *backgroundLook; }

    /** The node text's width in the node font; 0 while no font is loaded. */
    virtual std::int32_t textWidth(const TreeNode& node) const;

    std::int32_t rowSpacing = 1;
    std::int32_t iconGap = 3;
    std::int32_t indent = 4;
    std::int32_t iconHitReduction = 0;
    std::int32_t expanderPictureId = 0;
    std::int32_t rowHeight = 10;
    bool fullRowHit = false;
    bool allExpanded = false;
    bool multipleSelection = false;
    bool showRoot = true;
    bool dragEnabled = false;
    bool dropEnabled = false;
    bool dragArmed = false;
    std::int32_t autoScrollSpeed = 0;
    TreeNode* currentNode = nullptr;
    TreeNode* dropTarget = nullptr;

private:
    void changed();
    bool press(Zh::Rwo::MouseEvent& event);
    void click(TreeNode& node, bool onIcon, TreeNotice& notice, bool shift);
    void send(std::int32_t eventId, TreeNotice notice, TreeNode* node);
    void dragOver(Zh::Rwo::DragEvent& drag);
    void setDropTarget(TreeNode* node);
    void setAutoScroll(std::int32_t speed);
    bool contains(const TreeNode* node) const;
    void forget(const TreeNode* node);

    std::unique_ptr<TreeNode> rootNode;
    std::unique_ptr<DETAIL::SelectableTextPanelItem> nodeLook;
    std::unique_ptr<DETAIL::PanelItem> backgroundLook;
    bool autoScrollRunning = false;
    PictureRef expander;
};

} // namespace Vesk
