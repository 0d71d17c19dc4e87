// The pop-up menu control: its levels in the overlay form, their placement, the submenu delay and choosing.
#include "kv70/toolkit/Menus/PopupMenuControl.h"

#include <algorithm>

#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Detail/MenuLevel.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/window/EventTarget.h"

namespace Vesk {

using DETAIL::MenuEntry;
using DETAIL::MenuLevel;
using DETAIL::MenuPath;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

Rect moved(Rect r, std::int32_t dx, std::int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The path without its last step: {2, 1} gives {2}, and {2} gives the empty root path, which is
// its own parent.
MenuPath parentOf(const MenuPath& path) {
    return path.empty() ? path : MenuPath(path.begin(), path.end() - 1);
}

} // namespace

PopupMenuControlBase::PopupMenuControlBase() {
    setId(kPopupId);
    setHighlightable(true);
}

PopupMenuControlBase::~PopupMenuControlBase() {
    // An open menu leaves the overlay form, which would otherwise keep the deleted control.
    if (formManager != nullptr && getForm() == shownIn) formManager->hideOverlay();
    // The levels report their closing to this object: they go while it is whole.
    if (Form* inner = getInnerForm()) inner->removeAllControls();
    // Levels that unloadResources set aside during an event belong to this object until they are
    // deleted.
    for (Control* level : retiredLevels)
        delete level;
}

// ---- Loading ----

void PopupMenuControlBase::loadResources(Form* owner) {
    SubFormControl::loadResources(owner);
    // The inner form spans the rectangle around all levels, gaps between them included, so it has
    // no background of its own.
    if (Form* inner = getInnerForm()) inner->setBackgroundType(DETAIL::PanelItem::kNone);
}

void PopupMenuControlBase::unloadResources() {
    if (Form* inner = getInnerForm()) {
        // Above zero while handleEvent is running, nested calls counted.
        if (dispatchDepth > 0) {
            // A level's own handler may be closing the menu: the levels outlive the event.
            while (!inner->getControls().empty())
                retiredLevels.push_back(inner->removeControl(inner->getControls().front()->getId()));
        } else {
            inner->removeAllControls();
        }
    }
    SubFormControl::unloadResources();
}

// ---- Opening and closing ----

void PopupMenuControlBase::open(Point point, FormManager* manager) {
    // An open menu is taken down first, and through the old manager, which is replaced just below.
    if (openLevelCount > 0) {
        openPath.clear();
        openLevelCount = 0;
        submenuCountdown = -1;
        if (formManager != nullptr) formManager->hideOverlay();
    }
    formManager = manager;
    if (manager == nullptr) return;
    // Remembered so that the destructor can tell whether the control still sits in that overlay
    // form.
    shownIn = &manager->getOverlay();
    manager->showOverlay(this);
    // The overlay form is never loaded itself, so its control is attached here.
    if (getForm() == nullptr) loadResources(&manager->getOverlay());
    // Starts as an empty rectangle at the wanted point; fitToLevels widens it around the levels.
    setRect({point.x, point.y, point.x, point.y});
    openLevel({0, 0}, {});
    // With the capture the menu also sees presses outside itself, and losing the capture closes
    // it.
    captureInnerForm();
}

void PopupMenuControlBase::close() {
    if (openLevelCount == 0) return;
    // All state is reset before the overlay is hidden: a second close set off by the hiding, for
    // instance through the lost capture, then finds no open level and returns.
    openPath.clear();
    openLevelCount = 0;
    submenuCountdown = -1;
    if (formManager != nullptr) formManager->hideOverlay();
}

void PopupMenuControlBase::captureInnerForm() {
    if (Form* inner = getInnerForm()) SubFormControl::captureMouse(inner);
}

void PopupMenuControlBase::closeLevelsAbove(const MenuPath& path) {
    Form* inner = getInnerForm();
    if (inner == nullptr) return;
    // A path of n steps leads to level n, so n + 1 levels stay. For {2} with three levels open,
    // levels 0 and 1 stay and level 2 goes. The innermost goes first.
    while (openLevelCount > static_cast<std::int32_t>(path.size()) + 1) {
        // Lowered before the deletion: the count is then the id of the level to delete, and
        // levelAt no longer hands that level out while it goes.
        --openLevelCount;
        inner->deleteControl(openLevelCount);
    }
}

MenuLevel* PopupMenuControlBase::levelAt(std::int32_t levelId) const {
    Form* inner = getInnerForm();
    // Open levels have the ids 0 to openLevelCount - 1, the root level being 0.
    if (inner == nullptr || levelId < 0 || levelId >= openLevelCount) return nullptr;
    return dynamic_cast<MenuLevel*>(inner->findControl(levelId));
}

// The position is relative to the popup's rectangle, and the path names the entry whose children
// are shown, empty for the root. Without an inner form, or if no level is created, nothing
// changes.
void PopupMenuControlBase::openLevel(Point position, const MenuPath& path) {
    Form* inner = getInnerForm();
    if (inner == nullptr) return;
    MenuLevel* level = createMenuLevel(path);
    if (level == nullptr) return;
    Control& control = level->levelControl();
    MenuLevelCreatedNotice created{0, 0, &path, &control};
    // Sent before the level is measured, so listeners can still set up its control and have that
    // counted in the size.
    notifyListeners(kMenuLevelCreatedNotice, &created, true);
    // The id is the level's depth. levelAt, closeLevelsAbove, placeLevel and fitToLevels rely on
    // the ids running without gaps.
    control.setId(openLevelCount++);
    inner->addControl(&control);

    const Point within = getForm() != nullptr ? getForm()->getSize() : inner->getSize();
    const Point size = level->preferredLevelSize(within);
    control.setRect({position.x, position.y, position.x + size.x, position.y + size.y});
    const Rect& popup = getRect();
    // Placing is done in the overlay's coordinates and the result is taken back: with the popup at
    // (100, 50), a level at (30, 10) is judged at (130, 60).
    const Rect placed = placeLevel(moved(control.getRect(), popup.left, popup.top), control.getId());
    control.setRect(moved(placed, -popup.left, -popup.top));
    fitToLevels();
}

Rect PopupMenuControlBase::placeLevel(Rect at, std::int32_t levelId) const {
    const Point bounds = getForm() != nullptr ? getForm()->getSize() : Point{at.right, at.bottom};
    MenuLevel* parentLevel = levelAt(levelId - 1);
    MenuLevel* level = levelAt(levelId);
    if (levelId > 0 && parentLevel != nullptr && level != nullptr) {
        // The way from the parent's right side to its left. With a parent from 100 to 200, a level
        // 80 wide and an offset of 5, the level opens at 205 to 285; the shift is 100 + 80 + 10 =
        // 190, which gives 15 to 95, again 5 away from the parent.
        const std::int32_t shift =
            parentLevel->innerLevelWidth() + level->innerLevelWidth() + 2 * submenuOffset.x;
        bool flipped = false;
        // A parent lying left of its own parent was flipped before. The first submenu has no
        // grandparent and is judged by the right edge alone.
        MenuLevel* grandparent = levelAt(levelId - 2);
        if (grandparent != nullptr &&
            parentLevel->levelControl().getRect().left < grandparent->levelControl().getRect().left) {
            // Beside a flipped parent the menu keeps going left while there is room.
            flipped = at.left - shift - submenuOffset.x >= 0;
        } else {
            flipped = at.right + submenuOffset.x >= bounds.x;
        }
        if (flipped) at = moved(at, -shift, 0);
    }
    // The right and bottom edges are settled last and so decide for a level larger than the
    // bounds.
    if (at.left < 0) at = moved(at, -at.left, 0);
    if (at.top < 0) at = moved(at, 0, -at.top);
    if (at.right > bounds.x) at = moved(at, bounds.x - at.right, 0);
    if (at.bottom > bounds.y) at = moved(at, 0, bounds.y - at.bottom);
    return at;
}

// Makes the popup's rectangle the union of its levels without moving them on screen. With the
// popup at 100 and levels at 0 to 80 and -60 to -5, the union is -60 to 80: the levels move right
// by 60 and the popup starts at 40, so the first level is still at 100.
void PopupMenuControlBase::fitToLevels() {
    Form* inner = getInnerForm();
    Rect united;
    bool any = false;
    for (std::int32_t i = 0; i < openLevelCount; ++i) {
        const Control* level = inner->findControl(i);
        if (level == nullptr) continue;
        const Rect& r = level->getRect();
        if (!any) {
            united = r;
            any = true;
        } else {
            united = {std::min(united.left, r.left), std::min(united.top, r.top),
                      std::max(united.right, r.right), std::max(united.bottom, r.bottom)};
        }
    }
    if (!any) return;
    const Rect popup = getRect();
    inner->moveControls({-united.left, -united.top});
    setRect(moved(united, popup.left, popup.top));
}

// ---- Highlighting, the submenu delay and choosing ----

void PopupMenuControlBase::notifyEntryHighlighted(const MenuPath& path) {
    MenuPathNotice notice{0, 0, &path};
    // Listeners hear of the highlight before the countdown for the entry starts.
    notifyListeners(kMenuEntryHighlightedNotice, &notice, true);
    setOpenPath(path);
}

void PopupMenuControlBase::setOpenPath(const MenuPath& path) {
    openPath = path;
    // Each highlight starts the delay afresh, so passing quickly over several entries opens none
    // of their submenus.
    submenuCountdown = submenuDelay;
}

void PopupMenuControlBase::notifyLevelClosed(const MenuPath& path) {
    MenuPathNotice notice{0, 0, &path};
    notifyListeners(kMenuLevelClosedNotice, &notice, true);
}

void PopupMenuControlBase::tickSubmenu() {
    // Runs once per timer event. A delay of 3 acts on the third tick, 0 acts on the next one, and
    // -1 means that nothing is waiting.
    if (submenuCountdown > 0) --submenuCountdown;
    if (submenuCountdown != 0) return;
    submenuCountdown = -1;
    // A copy, because openPath is cleared below while the path is still needed to open the level.
    const MenuPath path = openPath;
    // Levels deeper than the highlighted entry's own go, even if the entry has no submenu: for {2,
    // 1} levels 0 and 1 stay.
    closeLevelsAbove(parentOf(path));
    if (path.empty() || entryKind(path) != MenuEntry::kSubMenu) return;
    MenuLevel* level = levelAt(static_cast<std::int32_t>(path.size()) - 1);
    if (level == nullptr) return;
    const Rect& levelRect = level->levelControl().getRect();
    // The entry's rectangle is relative to its level; this brings it into the inner form's
    // coordinates, which openLevel expects.
    const Rect entry = moved(level->entryRect(path.back()), levelRect.left, levelRect.top);
    openPath.clear();
    openLevel({entry.right + submenuOffset.x, entry.bottom + submenuOffset.y}, path);
}

void PopupMenuControlBase::onEntryChosen(const MenuPath& path) {
    MenuPathNotice notice{0, 0, &path};
    notifyListeners(kMenuEntryChosenNotice, &notice, true);
    // The action may rebuild the menu: what follows is decided by the entry as chosen.
    const std::int32_t kind = entryKind(path);
    if (MenuEntry* entry = entryAt(path); entry != nullptr && entry->action) {
        // Copied before the call, since the action may delete the entry that holds it.
        const std::function<void()> action = entry->action;
        action();
    }
    // A common entry closes the menu. A submenu entry opens its level on the next timer tick
    // without the usual delay, and other kinds do neither.
    if (kind == MenuEntry::kCommon) {
        close();
    } else if (kind == MenuEntry::kSubMenu) {
        openPath = path;
        submenuCountdown = 0;
    }
}

// ---- Events ----

bool PopupMenuControlBase::handleEvent(std::int32_t eventId, void* payload) {
    // Counts the running handleEvent calls on every way out of the function. When the outermost
    // ends, the levels set aside in the meantime are deleted, as none of their handlers is still
    // running under this one.
    struct Dispatch {
        explicit Dispatch(PopupMenuControlBase& popup) : owner(popup) { ++owner.dispatchDepth; }
        ~Dispatch() {
            if (--owner.dispatchDepth > 0) return;
            std::vector<Control*> levels;
            // The list is emptied before the deletions, so a level that reports back while it goes
            // cannot disturb the loop.
            levels.swap(owner.retiredLevels);
            for (Control* level : levels)
                delete level;
        }
        Dispatch(const Dispatch&) = delete;
        Dispatch& operator=(const Dispatch&) = delete;
        PopupMenuControlBase& owner;
    } dispatch(*this);

    if (eventId == Zh::Rwo::kTimerEvent) {
        tickSubmenu();
    } else if (eventId == kMouseCaptureLostEvent && openLevelCount > 0) {
        close();
    }
    if (SubFormControl::handleEvent(eventId, payload)) return true;
    // A release never closes the menu: the one belonging to the press that opened it may well fall
    // outside the levels.
    if (eventId != Zh::Rwo::kMouseButtonEvent || static_cast<Zh::Rwo::MouseEvent*>(payload)->action == 2)
        return false;
    const Point at = payloadPoint(payload);
    const Point local{at.x - getRect().left, at.y - getRect().top};
    if (Form* inner = getInnerForm()) {
        // Each level is tested by itself, not the popup's whole rectangle, so a press in a gap
        // between levels counts as outside.
        for (std::int32_t i = 0; i < openLevelCount; ++i) {
            const Control* level = inner->findControl(i);
            if (level != nullptr && level->getRect().contains(local)) return true;
        }
    }
    // The menu closes but the press stays unhandled, so the caller can still act on it.
    close();
    return false;
}

// ---- The menu's data ----

PopupMenuControl::~PopupMenuControl() {
    // Done here as well as in the base: the levels refer to this object and its tree, which are
    // gone by the time the base's destructor runs.
    if (Form* inner = getInnerForm()) inner->removeAllControls();
}

const MenuDataTreeNode* PopupMenuControl::nodeAt(const MenuPath& path) const {
    // The empty path gives the root, {2, 0} the first child of the root's third. An index out of
    // range at any step gives null.
    const MenuDataTreeNode* node = &root;
    for (const std::int32_t index : path) {
        if (index < 0 || static_cast<std::size_t>(index) >= node->children.size()) return nullptr;
        node = node->children[static_cast<std::size_t>(index)].get();
    }
    return node;
}

std::int32_t PopupMenuControl::entryCount(const MenuPath& path) const {
    // An unknown path and a node without children both count 0.
    const MenuDataTreeNode* node = nodeAt(path);
    return node != nullptr ? static_cast<std::int32_t>(node->children.size()) : 0;
}

std::int32_t PopupMenuControl::entryKind(const MenuPath& path) const {
    const MenuEntry* entry = entryAt(path);
    // 0 stands for no entry, as for an unknown path.
    return entry != nullptr ? entry->kind() : 0;
}

MenuEntry* PopupMenuControl::entryAt(const MenuPath& path) const {
    const MenuDataTreeNode* node = nodeAt(path);
    // The tree keeps ownership, so the pointer is good only until the entry is removed, for
    // instance by clearMenu.
    return node != nullptr ? node->entry.get() : nullptr;
}

MenuLevel* PopupMenuControl::createMenuLevel(const MenuPath& path) {
    auto* level = new DETAIL::StandardMenuControl(*this, path);
    // -1 means no highlight font was set; highlighted entries then use the normal entry font.
    const std::int32_t highlightFont = highlightedFontId != -1 ? highlightedFontId : entryFontId;
    level->setCellFont(entryFontId);
    level->setCellHighlightedFont(highlightFont);
    level->setCellSelectedFont(entryFontId);
    level->setHeaderFont(entryFontId);
    return level;
}

bool PopupMenuControl::addMenuEntry(const MenuPath& parentPath, MenuEntry* entry) {
    // Ownership is taken at once, so an entry refused for an unknown parent path is deleted here
    // and the caller must not use it again.
    std::unique_ptr<MenuEntry> owned(entry);
    auto* node = const_cast<MenuDataTreeNode*>(nodeAt(parentPath));
    if (node == nullptr || owned == nullptr) return false;
    auto child = std::make_unique<MenuDataTreeNode>();
    child->parent = node;
    child->depth = node->depth + 1;
    child->entry = std::move(owned);
    node->children.push_back(std::move(child));
    return true;
}

bool PopupMenuControl::addSeparator(const MenuPath& parentPath) {
    return addMenuEntry(parentPath, new DETAIL::SeparatorMenuEntry);
}

void PopupMenuControl::clearMenu() {
    // Destroys every entry at all depths; the root itself stays and can be filled again. Pointers
    // got from entryAt are invalid afterwards.
    root.children.clear();
}

} // namespace Vesk
