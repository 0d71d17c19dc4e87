/*
 * Keeps a tree of owned nodes under a permanent root and shows it as a scrolling list of rows of
 * equal height. Structural changes go through one step that renews the depths, lays the pane out
 * and repaints. Mouse and drag events are mapped to a node by walking the visible rows from the
 * scrolled top of the viewport, and listeners hear of the outcome through notices. The current
 * node and the drop target are plain pointers into the tree, so they are cleared before the nodes
 * they name are destroyed. Resources must be loaded before drawing, since the row height may be
 * derived from them.
 */
#include "kv70/toolkit/Controls/TreeControl.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {
namespace {

constexpr std::uint32_t kShiftModifier = 1u << 28;
constexpr const char* kTreeUnit = "src\\Controls\\TreeControl_Vesk";
constexpr int kTreeVersionLine = 163;

std::unique_ptr<DETAIL::SelectableTextPanelItem> newNodeItem() {
    auto item = std::make_unique<DETAIL::SelectableTextPanelItem>();
    item->setSelectedColour(0x80FFFFFF);
    item->setLeftMargin(1);
    item->setTopMargin(1);
    item->setRightMargin(1);
    item->setBottomMargin(1);
    item->setVerticalAlignment(DETAIL::TextItem::kCentred);
    return item;
}

bool showsChildren(const TreeNode& node, bool allExpanded) {
    return node.expanded || allExpanded;
}

// Lists the descendants in display order, each parent ahead of its children, and enters only open
// nodes. The starting node is not added, so callers add the root themselves when it is shown.
void collectVisible(TreeNode& node, bool allExpanded, std::vector<TreeNode*>& out) {
    for (auto& child : node.children) {
        out.push_back(child.get());
        if (showsChildren(*child, allExpanded)) collectVisible(*child, allExpanded, out);
    }
}

bool drawsChildren(const TreeNode& node, bool allExpanded) {
    return showsChildren(node, allExpanded) || (node.openWhileSelected && node.selected);
}

void collectDrawn(TreeNode& node, bool allExpanded, std::vector<TreeNode*>& out) {
    for (auto& child : node.children) {
        out.push_back(child.get());
        if (drawsChildren(*child, allExpanded)) collectDrawn(*child, allExpanded, out);
    }
}

// The depth is the node's indentation in steps, counted from the root at 0, so a top-level node is
// indented by one step even while the root is hidden.
void setDepths(TreeNode& node, std::int32_t depth) {
    node.depth = depth;
    for (auto& child : node.children)
        setDepths(*child, depth + 1);
}

// Only addresses are compared and the wanted pointer is not followed, so null or a pointer to a
// node that is no longer in the tree simply gives false.
bool holds(const TreeNode& node, const TreeNode* wanted) {
    if (&node == wanted) return true;
    for (const auto& child : node.children)
        if (holds(*child, wanted)) return true;
    return false;
}

} // namespace

TreeControl::TreeControl()
    : rootNode(std::make_unique<TreeNode>()), nodeLook(newNodeItem()),
      backgroundLook(std::make_unique<DETAIL::PanelItem>()) {
    // The root exists for the control's whole life: clear empties it and removeNode refuses it. It
    // starts expanded, so top-level nodes are listed even when the root has a row of its own.
    rootNode->text = Zh::Zbl::String(u"<root>");
    rootNode->expanded = true;
    setViewportInset(3, 3, 3, 3);
    applyTemplate();
}

TreeControl::~TreeControl() {
    setAutoScroll(0);
}

TreeNode& TreeControl::addNode(TreeNode* parent, const Zh::Zbl::String& text, std::int32_t userValue) {
    // A null parent, or one that does not belong to this tree, puts the node at the top level
    // instead of failing.
    TreeNode* owner = parent != nullptr && contains(parent) ? parent : rootNode.get();
    auto node = std::make_unique<TreeNode>();
    node->text = text;
    node->userValue = userValue;
    node->parent = owner;
    node->depth = owner->depth + 1;
    // The reference stays good after the move and when the children vector grows, because the
    // vector holds owning pointers and the node itself does not change address.
    TreeNode& added = *node;
    owner->children.push_back(std::move(node));
    changed();
    return added;
}

bool TreeControl::removeNode(TreeNode* node) {
    if (node == nullptr || node == rootNode.get() || !contains(node)) return false;
    // This has to run before the erase, since it searches the subtree that the erase destroys.
    forget(node);
    auto& siblings = node->parent->children;
    siblings.erase(
        std::find_if(siblings.begin(), siblings.end(),
                     [node](const std::unique_ptr<TreeNode>& child) { return child.get() == node; }));
    changed();
    return true;
}

void TreeControl::clear() {
    // Both pointers are dropped before the nodes go, because either may name one of them.
    currentNode = nullptr;
    dropTarget = nullptr;
    rootNode->children.clear();
    changed();
}

std::vector<TreeNode*> TreeControl::visibleNodes() const {
    std::vector<TreeNode*> nodes;
    if (showRoot) nodes.push_back(rootNode.get());
    // A hidden root cannot be opened by the user, so its children are listed whether or not it is
    // expanded.
    if (!showRoot || showsChildren(*rootNode, allExpanded)) collectVisible(*rootNode, allExpanded, nodes);
    return nodes;
}

std::vector<TreeNode*> TreeControl::drawnNodes() const {
    std::vector<TreeNode*> nodes;
    if (showRoot) nodes.push_back(rootNode.get());
    if (!showRoot || drawsChildren(*rootNode, allExpanded)) collectDrawn(*rootNode, allExpanded, nodes);
    return nodes;
}

std::uint32_t TreeControl::invalidate(std::uint32_t bits) {
    // The layout is renewed on each call of this override. Code here that needs only a repaint
    // calls Control::invalidate directly and skips that work.
    layout();
    return Control::invalidate(bits);
}

Zh::Zbl::Point TreeControl::getContentSize() const {
    const std::vector<TreeNode*> nodes = visibleNodes();
    // The root's text counts towards the width even when the root has no row. With an indent of
    // 10, a text 50 wide at depth 2 needs 70, plus the icon and its gap.
    std::int32_t widest = std::max(0, textWidth(*rootNode) + indent * rootNode->depth);
    for (const TreeNode* node : nodes)
        widest = std::max(widest, textWidth(*node) + indent * node->depth);
    return {widest + iconGap + iconWidth(), static_cast<std::int32_t>(nodes.size()) * lineHeight()};
}

bool TreeControl::lineTop(const TreeNode& node, std::int32_t& top) const {
    // Rows start at the viewport's top moved by the scroll offset. nodeAt and drawNodes start from
    // the same place, so a change here must be made there as well.
    std::int32_t y = getViewport().top + getOffset().y;
    for (const TreeNode* shown : visibleNodes()) {
        if (shown == &node) {
            top = y;
            return true;
        }
        y += lineHeight();
    }
    return false;
}

TreeNode* TreeControl::nodeAt(Zh::Zbl::Point point, bool* onIcon) const {
    if (onIcon != nullptr) *onIcon = false;
    const Zh::Zbl::Rect& area = getViewport();
    if (!area.contains(point)) return nullptr;
    std::int32_t y = area.top + getOffset().y;
    for (TreeNode* node : visibleNodes()) {
        if (point.y >= y && point.y < y + lineHeight()) {
            const std::int32_t x = area.left + getOffset().x + indent * node->depth;
            // A row's hit area runs from its indented icon to the end of its text. With fullRowHit
            // the rest of the row answers too, but onIcon is still set only near the icon.
            const bool across = point.x >= x && point.x < x + iconWidth() + iconGap + textWidth(*node);
            if (!fullRowHit && !across) return nullptr;
            if (onIcon != nullptr)
                *onIcon = point.x >= x && point.x < x + iconWidth() + iconGap - iconHitReduction;
            return node;
        }
        y += lineHeight();
    }
    return nullptr;
}

bool TreeControl::handleEvent(std::int32_t eventId, void* payload) {
    // The scrolling pane sees each event first and keeps what it handles. Timer ticks go on
    // regardless, because the tree's own auto-scroll depends on them.
    if (ScrollablePane::handleEvent(eventId, payload) && eventId != Zh::Rwo::kTimerEvent) return true;
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent:
        return press(*static_cast<Zh::Rwo::MouseEvent*>(payload));
    case Zh::Rwo::kMouseMoveEvent:
        if (!dragArmed) return false;
        // Disarming first makes a press give one drag start notice, however many moves follow it.
        dragArmed = false;
        send(kTreeDragStartNotice, TreeNotice{Zh::Rwo::kMouseMoveEvent, payload, 0, 0, nullptr}, nullptr);
        return true;
    case Zh::Rwo::kMouseLeaveEvent:
        dragArmed = false;
        if (dropTarget != nullptr) {
            dropTarget = nullptr;
            Control::invalidate(0);
        }
        return false;
    case Zh::Rwo::kDragOverEvent:
        if (dropEnabled) dragOver(*static_cast<Zh::Rwo::DragEvent*>(payload));
        return true;
    case Zh::Rwo::kDropEvent: {
        auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
        // The notice names the drop target, so it goes out before the target is cleared.
        send(kTreeDropNotice, TreeNotice{eventId, payload, drag.position.x, drag.position.y, nullptr},
             dropTarget);
        setDropTarget(nullptr);
        setAutoScroll(0);
        return true;
    }
    case Zh::Rwo::kDragLeaveEvent:
        setDropTarget(nullptr);
        setAutoScroll(0);
        return true;
    case Zh::Rwo::kTimerEvent:
        if (autoScrollSpeed != 0) {
            // Each tick moves the content by the current speed, so the scrolling goes on while the
            // pointer rests near an edge.
            scrollTo(getOffset().x, getOffset().y + autoScrollSpeed, false);
            Control::invalidate(0);
        }
        return false;
    default:
        return Control::handleEvent(eventId, payload);
    }
}

bool TreeControl::press(Zh::Rwo::MouseEvent& event) {
    bool onIcon = false;
    TreeNode* node = nodeAt({event.x, event.y}, &onIcon);
    TreeNotice notice{Zh::Rwo::kMouseButtonEvent, &event, event.x, event.y, node};
    // Listeners hear of every button event that arrives here, releases, other buttons and presses
    // beside the rows included; for the latter the node is null. The filtering for the tree's own
    // use starts after this.
    send(kTreePressNotice, notice, node);
    if (event.button != 1) return false;
    if (event.action == 2) {
        dragArmed = false;
        return false;
    }
    if (node == nullptr) return false;
    if (event.action == 1) {
        click(*node, onIcon, notice, (event.modifiers & kShiftModifier) != 0);
        return true;
    }
    if (event.action == 3) {
        if (onIcon) return false;
        // Here the notice goes out before the state is turned, so an expanded node announces its
        // collapse. A click on the icon turns the state first and then picks the notice by the new
        // one.
        send(node->expanded ? kTreeCollapsedNotice : kTreeExpandedNotice, notice, node);
        node->expanded = !node->expanded;
        changed();
        return true;
    }
    return false;
}

void TreeControl::click(TreeNode& node, bool onIcon, TreeNotice& notice, bool shift) {
    if (onIcon) {
        node.expanded = !node.expanded;
        send(node.expanded ? kTreeExpandedNotice : kTreeCollapsedNotice, notice, &node);
        changed();
        return;
    }
    // A click on the root clears the selection and leaves no current node; the root itself is not
    // selected by it.
    if (&node == rootNode.get()) {
        unselectAll(notice);
        currentNode = nullptr;
    } else {
        // The old state is kept so that a click that changes nothing sends no notice. A plain
        // click on a node that is already selected also leaves the other selected nodes alone.
        const bool was = node.selected;
        if (multipleSelection && shift) {
            node.selected = !node.selected;
        } else if (!node.selected) {
            unselectAll(notice);
            node.selected = true;
        }
        // The clicked node becomes the current one even when a Shift click has just unselected it.
        currentNode = &node;
        if (node.selected != was)
            send(node.selected ? kTreeSelectedNotice : kTreeUnselectedNotice, notice, &node);
    }
    if (dragEnabled) dragArmed = true;
    Control::invalidate(0);
}

void TreeControl::unselectAll(const TreeNotice& notice) {
    // Walks the whole tree with its own stack, collapsed branches included, so selected nodes that
    // are out of sight are unselected and reported too. Siblings are visited last to first, which
    // is the order of the notices.
    std::vector<TreeNode*> pending{rootNode.get()};
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        if (node->selected) {
            node->selected = false;
            send(kTreeUnselectedNotice, notice, node);
        }
        for (auto& child : node->children)
            pending.push_back(child.get());
    }
}

// The notice is taken by value, so setting its node here does not disturb the caller's copy, which
// may be sent again for other nodes.
void TreeControl::send(std::int32_t eventId, TreeNotice notice, TreeNode* node) {
    notice.node = node;
    notifyListeners(eventId, &notice, false);
}

void TreeControl::dragOver(Zh::Rwo::DragEvent& drag) {
    const Zh::Zbl::Point point = drag.position;
    TreeNode* node = nodeAt(point, nullptr);
    TreeNotice notice{Zh::Rwo::kDragOverEvent, &drag, point.x, point.y, node};
    const bool accepted = notifyListeners(kTreeDragOverNotice, &notice, false);
    const Zh::Zbl::Rect& area = getViewport();
    std::int32_t speed = 0;
    // The speed grows towards the border. With the top at 100 and the pointer at 105 it is 15,
    // which moves the rows down and brings earlier ones into view; 5 pixels above the bottom it is
    // -15. Both assume an edge zone wider than 5.
    if (point.y >= area.top && point.y < area.top + kAutoScrollEdge)
        speed = area.top - point.y + 20;
    else if (point.y < area.bottom && point.y >= area.bottom - kAutoScrollEdge)
        speed = area.bottom - point.y - 20;
    // The target is marked only when a listener accepts the drag. Scrolling does not depend on
    // that, so the user can reach rows further away while over a node that refuses.
    setDropTarget(accepted ? node : nullptr);
    setAutoScroll(speed);
    if (accepted) drag.accept(this, 1);
    if (speed != 0) {
        drag.chosenEffect =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(drag.chosenEffect) | kScrollEffect);
        drag.acceptingControl = this;
    }
}

void TreeControl::setDropTarget(TreeNode* node) {
    if (node == dropTarget) return;
    dropTarget = node;
    Control::invalidate(0);
}

void TreeControl::setAutoScroll(std::int32_t speed) {
    autoScrollSpeed = speed;
    // The timer is touched only when the speed changes between zero and non-zero. Going from 15 to
    // 10 just stores the new speed for the next tick.
    if ((speed != 0) == autoScrollRunning) return;
    autoScrollRunning = speed != 0;
    if (autoScrollRunning)
        Control::startTimer(kAutoScrollTimer, 0);
    else
        Control::stopTimer(kAutoScrollTimer);
}

bool TreeControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    // The version is compared unsigned, so a negative number in the record also counts as too new.
    // Records below version 2 end here and leave the tree's settings as they are.
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kTreeUnit, kTreeVersionLine, "Invalid Tree control resource version!");
    if (version < 2) return true;
    // Everything is read aside first, so that a short record changes nothing.
    const bool multiple = stream.readInt8() != 0;
    const std::int32_t spacing = stream.readInt32();
    const std::int32_t gap = stream.readInt32();
    const std::int32_t indentation = stream.readInt32();
    const std::int32_t pictureId = stream.readInt32();
    auto readNode = newNodeItem();
    auto readBackground = std::make_unique<DETAIL::PanelItem>();
    std::int32_t height = 0;
    std::optional<std::uint32_t> paneColour;
    // Newer records hold complete looks for the nodes and the background; the older ones hold bare
    // colours and a font id, from which the looks are built below.
    if (version >= 5) {
        height = stream.readInt32();
        if (!stream.isGood() || !readNode->read(stream) || !readBackground->read(stream)) return false;
        if (version == 6 && !ScrollablePane::read(stream)) return false;
    } else {
        const auto backgroundColour = static_cast<std::uint32_t>(stream.readInt32());
        const auto nodeColour = static_cast<std::uint32_t>(stream.readInt32());
        const auto selectedColour = static_cast<std::uint32_t>(stream.readInt32());
        // The value is not used, but it must be read to keep the stream in step with the fields
        // after it.
        stream.readInt32();
        if (version == 4) stream.readInt8();
        std::int32_t fontId = 0;
        if (version >= 3) {
            stream.readInt32(); // the reference's own version
            fontId = stream.readInt32();
        }
        if (!stream.isGood()) return false;
        readBackground->setColour(backgroundColour);
        // A colour counts as visible only with something in its top byte: 0x80FFFFFF gives a
        // coloured background, 0x00FFFFFF gives none.
        readBackground->setType(backgroundColour > 0xFFFFFF ? DETAIL::PanelItem::kColour
                                                            : DETAIL::PanelItem::kNone);
        readNode->setColour(nodeColour);
        readNode->setSelectedColour(selectedColour);
        if (version >= 3) readNode->setFontId(fontId, nullptr, 0);
        paneColour = nodeColour;
    }
    multipleSelection = multiple;
    rowSpacing = spacing;
    iconGap = gap;
    indent = indentation;
    expanderPictureId = pictureId;
    // Older records leave this at 0, which makes loadResources work the height out from the font
    // and the icon.
    rowHeight = height;
    nodeLook = std::move(readNode);
    backgroundLook = std::move(readBackground);
    // The older records have one colour behind the nodes, which the pane's ground (tracks and corner) takes
    // too; their types stay those of the pane's look.
    if (paneColour) {
        for (const Item item : {kHorizontalTrack, kVerticalTrack, kCorner})
            getItem(item).setColour(*paneColour);
    }
    return true;
}

bool TreeControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // The record is always written in the newest layout. The order of the fields must match what
    // read takes from it, with the node look, the background and the pane at the end.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt8(multipleSelection ? 1 : 0);
    stream.writeInt32(rowSpacing);
    stream.writeInt32(iconGap);
    stream.writeInt32(indent);
    stream.writeInt32(expanderPictureId);
    stream.writeInt32(rowHeight);
    return nodeLook->write(stream) && backgroundLook->write(stream) && ScrollablePane::write(stream) &&
           stream.isGood();
}

std::int32_t TreeControl::textWidth(const TreeNode& node) const {
    const Font* font = nodeLook->font.object;
    if (font == nullptr || node.text.empty()) return 0;
    return font->getTextWidth(node.text.data(), static_cast<std::int32_t>(node.text.size()));
}

std::int32_t TreeControl::iconWidth() const {
    return expander.object != nullptr ? expander.object->getFrameWidth() : kDefaultIconSize;
}

std::int32_t TreeControl::iconHeight() const {
    return expander.object != nullptr ? expander.object->getFrameHeight() : kDefaultIconSize;
}

void TreeControl::loadResources(Form* owner) {
    ScrollablePaneControl::loadResources(owner);
    if (owner != nullptr) {
        nodeLook->loadResources(owner->getPictureManager(), owner->getFontManager(), owner->getColourDepth());
        backgroundLook->load(owner->getPictureManager(), owner->getColourDepth());
        if (expanderPictureId != 0)
            expander.setId(expanderPictureId, owner->getPictureManager(), owner->getColourDepth());
    }
    // A height of 0 means not yet known. It is derived once the font and the expander picture are
    // loaded, and then stays, so later loads keep it and write stores it.
    if (rowHeight == 0) {
        const Font* font = nodeLook->font.object;
        rowHeight = std::max(font != nullptr ? font->getHeight() : kDefaultIconSize, iconHeight());
    }
    layout();
}

void TreeControl::draw(Zh::Rwo::Picture& picture) {
    // The background goes first and the pane over it; the nodes come last, so neither covers them.
    backgroundLook->draw(picture, getRect(), 0, getRect());
    ScrollablePaneControl::draw(picture);
    const Zh::Zbl::Rect area = getViewport();
    const Zh::Rwo::PictureStateSaver saver(picture, area);
    drawNodes(picture, area);
}

void TreeControl::drawNodes(Zh::Rwo::Picture& picture, const Zh::Zbl::Rect& clip) {
    std::int32_t y = getViewport().top + getOffset().y;
    for (const TreeNode* shown : drawnNodes()) {
        // Rows outside the clip are skipped, but y still advances for them, which keeps the later
        // rows in place. A row that is partly inside is drawn.
        if (y + lineHeight() > clip.top && y < clip.bottom) drawNode(picture, *shown, y, clip);
        y += lineHeight();
    }
}

void TreeControl::drawNode(Zh::Rwo::Picture& picture, const TreeNode& shown, std::int32_t y,
                           const Zh::Zbl::Rect&) {
    const bool open = (!shown.children.empty() && showsChildren(shown, allExpanded)) ||
                      (shown.openWhileSelected && shown.selected);
    const std::int32_t frame = open ? shown.expandedFrame : shown.collapsedFrame;
    const Zh::Zbl::Rect& area = getViewport();
    const Zh::Zbl::Rect row{area.left, y, area.right, y + rowHeight};
    // With a look type other than 0 the selection is shown over the whole row here. With type 0 it
    // is left to the text further down, where it covers only the text and its margins.
    nodeLook->beginDraw(picture, row, row, shown.selected && nodeLook->getType() != 0, &shown == dropTarget);
    nodeLook->PanelItem::draw(picture, row, nodeLook->getLook(), row);
    std::int32_t x = area.left + getOffset().x + indent * shown.depth;
    // Without an expander picture, or with frame -1, a plus sign takes the icon's place, so the
    // text starts at the same x either way.
    if (frame == -1 || expander.object == nullptr) {
        const Zh::Zbl::String plus(u"+");
        nodeLook->drawText(picture, {x, y, x + iconWidth() + iconGap, row.bottom}, &plus, false, 0);
    } else {
        picture.drawPicture(x, y, *expander.object, frame);
    }
    x += iconWidth() + iconGap;
    if (shown.selected && nodeLook->getType() == 0) {
        const std::int32_t width = textWidth(shown) + nodeLook->getLeftMargin() + nodeLook->getRightMargin();
        nodeLook->drawText(picture, {x, y, x + width, row.bottom}, &shown.text, true, 0);
    } else {
        nodeLook->drawText(picture, {x, y, row.right, row.bottom}, &shown.text, false, 0);
    }
    nodeLook->endDraw(picture, row, row);
}

void TreeControl::unloadResources() {
    if (getForm() != nullptr) {
        expander.unresolve(getForm()->getPictureManager());
        backgroundLook->unload(getForm()->getPictureManager());
        nodeLook->unloadResources(getForm()->getPictureManager(), getForm()->getFontManager());
    }
    ScrollablePaneControl::unloadResources();
}

void TreeControl::changed() {
    // Depths come first because the layout takes the content width from them.
    setDepths(*rootNode, 0);
    layout();
    Control::invalidate(0);
}

bool TreeControl::contains(const TreeNode* node) const {
    return holds(*rootNode, node);
}

// The pointers the tree keeps must not outlive the nodes they name.
void TreeControl::forget(const TreeNode* node) {
    // The whole subtree is searched, not just its top: removing a node also drops a current node
    // or drop target that lies several levels below it.
    if (holds(*node, currentNode)) currentNode = nullptr;
    if (holds(*node, dropTarget)) dropTarget = nullptr;
}

} // namespace Vesk
