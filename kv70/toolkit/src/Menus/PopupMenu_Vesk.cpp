// The self-drawn menu: its entries and record, placement with a scroll bar, the open tree, the mouse and its
// drawing.
#include "kv70/toolkit/Menus/PopupMenu.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/src/Menus/MenuFormManager.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

namespace {

constexpr const char* kPopupMenuUnit = "src\\Menus\\PopupMenu_Vesk";
constexpr int kPopupMenuVersionLine = 1847;
constexpr std::int32_t kPopupMenuVersion = 1;
constexpr std::int32_t kMenuTextEncoding = Zh::Zbl::kWindows1252Resource;
// The cause passed in chosen and closed notices when a mouse release ended the menu;
// kMenuCaptureLostCause stands in the closed notice when the capture was taken away instead.
constexpr std::int32_t kMenuMouseCause = 1000;
constexpr std::int32_t kMenuCaptureLostCause = 100001;
constexpr std::int32_t kMenuPress = 1;
constexpr std::int32_t kMenuRelease = 2;
// Serves both as the shortest thumb and as the part of the track height the thumb must leave free.
constexpr std::int32_t kMenuThumbMinimum = 4;

// Root of the tree now open, or null. It does not own the menu, so closeAll, unloadResources and
// the destructor each clear it before the menu can go away.
PopupMenu* openMenuRoot = nullptr;
// The level handleMove last found under the mouse, possibly a submenu. It owns nothing either, so
// whatever destroys or unloads a menu must first drop it if it lies in that menu's tree.
PopupMenu* menuUnderPointer = nullptr;

// An id other than a button or wheel event is read as a MouseMoveEvent, so callers may pass just
// these three kinds of payload. Captured moves share the move layout.
Point menuEventPoint(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kMouseButtonEvent) {
        const auto* mouse = static_cast<const Zh::Rwo::MouseEvent*>(payload);
        return {mouse->x, mouse->y};
    }
    if (eventId == Zh::Rwo::kWheelEvent) {
        const auto* wheel = static_cast<const Zh::Rwo::WheelEvent*>(payload);
        return {wheel->x, wheel->y};
    }
    const auto* move = static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
    return {move->x, move->y};
}

} // namespace

// The defaults are copied once, at construction. The font gets its id here and is resolved to an
// object in loadResources, when a form is there to supply the font manager.
PopupMenu::PopupMenu() {
    const ControlDefaults& defaults = getControlDefaults();
    background = defaults.background;
    highlightedBackground = defaults.highlightedBackground;
    shadowColour = defaults.shadow;
    lineColour = defaults.line;
    highlightStyled = defaults.drawsHighlightedTextStyled;
    font.id = defaults.fontId;
}

// The body runs before the entries are destroyed, so the submenus and their parent links still
// exist while inTree climbs from the menu under the mouse.
PopupMenu::~PopupMenu() {
    // A menu shown in the overlay form leaves it, which would otherwise keep the deleted control.
    if (inOverlay && overlayManager != nullptr && getForm() == &overlayManager->getOverlay())
        overlayManager->hideOverlay();
    // A menu going away is no longer the one under the mouse, nor the open root.
    if (menuUnderPointer != nullptr && inTree(menuUnderPointer)) menuUnderPointer = nullptr;
    if (openMenuRoot == this) openMenuRoot = nullptr;
}

// ---- Entries ----

std::int32_t PopupMenu::addEntry() {
    // Growing the vector may move the entries, so a pointer from entryAt must not be kept across
    // this call. Submenus sit behind unique_ptr and keep their addresses.
    entries.emplace_back();
    return entryCount() - 1;
}

// A null caption means the caption becomes a copy of the text. The entry's selectable flag is left
// as it was.
bool PopupMenu::setEntryText(std::int32_t index, const String& text, const String* caption) {
    if (index < 0 || index >= entryCount()) return false;
    Entry& entry = entries[static_cast<std::size_t>(index)];
    entry.text = text;
    entry.caption = caption != nullptr ? *caption : text;
    return true;
}

bool PopupMenu::setEntryId(std::int32_t index, std::int32_t value) {
    if (index < 0 || index >= entryCount()) return false;
    entries[static_cast<std::size_t>(index)].id = value;
    // Setting an id also resets the user value, so a value stored earlier is lost.
    entries[static_cast<std::size_t>(index)].userValue = 0;
    return true;
}

// The text is emptied and the entry made unselectable; its id, caption, hint and check state stay.
bool PopupMenu::makeSeparator(std::int32_t index) {
    if (index < 0 || index >= entryCount()) return false;
    entries[static_cast<std::size_t>(index)].text.clear();
    entries[static_cast<std::size_t>(index)].notSelectable = true;
    return true;
}

bool PopupMenu::setEntryHint(std::int32_t index, const String& value) {
    if (index < 0 || index >= entryCount()) return false;
    entries[static_cast<std::size_t>(index)].hint = value;
    return true;
}

bool PopupMenu::setEntryCheck(std::int32_t index, std::int32_t check) {
    if (index < 0 || index >= entryCount()) return false;
    entries[static_cast<std::size_t>(index)].check = check;
    return true;
}

bool PopupMenu::setEntrySelectable(std::int32_t index, bool selectable) {
    if (index < 0 || index >= entryCount()) return false;
    entries[static_cast<std::size_t>(index)].notSelectable = !selectable;
    return true;
}

// Takes ownership: a submenu already held by the entry is destroyed, and null simply removes it.
// With a bad index the passed submenu is destroyed on return, since the parameter owns it.
bool PopupMenu::setEntrySubmenu(std::int32_t index, std::unique_ptr<PopupMenu> submenu) {
    if (index < 0 || index >= entryCount()) return false;
    // The parent link is what leads a submenu to the root's font, form and rectangle, so it must
    // be set before the submenu is used.
    if (submenu != nullptr) submenu->parent = this;
    entries[static_cast<std::size_t>(index)].submenu = std::move(submenu);
    return true;
}

void PopupMenu::clearEntries() {
    // A submenu under the mouse is about to be destroyed with its entry, so it is forgotten first.
    // This menu itself survives the clearing and may remain the one under the mouse.
    if (menuUnderPointer != nullptr && menuUnderPointer != this && inTree(menuUnderPointer))
        menuUnderPointer = nullptr;
    entries.clear();
    // Both indices refer to the entries just removed; -1 stands for none.
    chosenIndex = -1;
    highlightedIndex = -1;
}

const PopupMenu::Entry* PopupMenu::entryAt(std::int32_t index) const {
    if (index < 0 || index >= entryCount()) return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

// Searches depth first, testing a level before its submenus. Since choose resets the tree before
// it marks a row, the level found is the one of the last choice; null means nothing is chosen.
const PopupMenu* PopupMenu::findChosenLevel() const {
    if (chosenIndex >= 0 && chosenIndex < entryCount()) return this;
    for (const Entry& entry : entries)
        if (entry.submenu != nullptr)
            if (const PopupMenu* found = entry.submenu->findChosenLevel()) return found;
    return nullptr;
}

// ---- The tree ----

PopupMenu* PopupMenu::openRootMenu() {
    return openMenuRoot;
}

PopupMenu* PopupMenu::menuUnderMouse() {
    return menuUnderPointer;
}

PopupMenu* PopupMenu::rootMenu() {
    PopupMenu* menu = this;
    while (menu->parent != nullptr)
        menu = menu->parent;
    return menu;
}

const PopupMenu* PopupMenu::rootMenu() const {
    const PopupMenu* menu = this;
    while (menu->parent != nullptr)
        menu = menu->parent;
    return menu;
}

// Climbs the parent links from the given menu, so the cost is its depth. A menu counts as being in
// its own tree, and null is in none.
bool PopupMenu::inTree(const PopupMenu* menu) const {
    for (const PopupMenu* m = menu; m != nullptr; m = m->parent)
        if (m == this) return true;
    return false;
}

FormManager* PopupMenu::formManagerOf(Form* owner) const {
    return DETAIL::windowFormManager(owner);
}

// ---- Sizes ----

const Font* PopupMenu::rootFont() const {
    // Every level measures and draws with the root's font, so a submenu's own font is not used.
    // The result is null until the root's font is resolved, and callers fall back to fixed sizes.
    return rootMenu()->font.object;
}

// An index outside the entries gives the height of an ordinary row. The wheel relies on this when
// it asks for row 0 of a menu that may be empty.
std::int32_t PopupMenu::rowHeight(std::int32_t index) const {
    const Entry* entry = entryAt(index);
    if (entry != nullptr && entry->isSeparator()) return kRowPadding + 1;
    const Font* f = rootFont();
    return (f != nullptr ? f->getHeight() : kFontlessTextHeight) + kRowPadding;
}

std::int32_t PopupMenu::textWidth(const String& text) const {
    const Font* f = rootFont();
    if (f == nullptr) return kFontlessCharWidth * static_cast<std::int32_t>(text.size());
    return f->getTextWidth(text.c_str(), static_cast<std::int32_t>(text.size()));
}

// One checkable entry is enough to indent every row, so that the texts stay aligned.
bool PopupMenu::hasCheckableEntry() const {
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.check != kNoCheck; });
}

// The width is that of the widest row and the height the sum of the rows, without frame or scroll
// bar. The extra widths must match the room drawEntries uses for marks and arrows.
Point PopupMenu::contentSize() const {
    Point size;
    for (std::int32_t i = 0; i < entryCount(); ++i) {
        const Entry& entry = entries[static_cast<std::size_t>(i)];
        std::int32_t width = textWidth(entry.text);
        if (entry.submenu != nullptr) width += 2 * kArrowSize + 4;
        size.x = std::max(size.x, width);
        size.y += rowHeight(i);
    }
    if (hasCheckableEntry()) size.x += kArrowSize + 5;
    return size;
}

// Offset from the top of the unscrolled content; the caller adds the scroll. An index past the end
// gives the full height.
std::int32_t PopupMenu::rowTop(std::int32_t index) const {
    std::int32_t y = 0;
    for (std::int32_t i = 0; i < index && i < entryCount(); ++i)
        y += rowHeight(i);
    return y;
}

// Separators and points outside the content give -1, which entryAt turns into null, so callers
// need no test of their own.
std::int32_t PopupMenu::rowAt(Point point) const {
    if (!contentRect.contains(point)) return -1;
    // The scroll is zero or negative, so rows start above the visible top. With scroll -30, rows
    // 20 high and a point 5 below the top, row 0 spans -30 to -10 and row 1 spans -10 to 10, so
    // row 1 is hit.
    std::int32_t y = contentRect.top + scroll.y;
    for (std::int32_t i = 0; i < entryCount(); ++i) {
        const std::int32_t h = rowHeight(i);
        if (point.y >= y && point.y < y + h)
            return entries[static_cast<std::size_t>(i)].isSeparator() ? -1 : i;
        y += h;
    }
    return -1;
}

// ---- Placement ----

void PopupMenu::place(std::int32_t x, std::int32_t y, Point area) {
    const Point content = contentSize();
    // The frame around the entries: the insets and the bottom shadow.
    std::int32_t w = content.x + 2 * kContentInset;
    std::int32_t h = content.y + 2 * kContentInset + kShadowSize;
    // A negative maximum height means no limit. The same convention holds for fixedWidth and
    // minimumWidth below.
    const bool limitedByMaximum = maximumHeight >= 0 && maximumHeight < h;
    scrollBarNeeded = limitedByMaximum || area.y < h;
    if (scrollBarNeeded) {
        // The width grows by exactly what contentRect gives up to the bar further down, so the
        // entries keep their measured width unless a width limit applies.
        w += kScrollBarWidth + kContentInset;
        h = limitedByMaximum ? std::min(maximumHeight, area.y) : area.y;
    }
    // The order sets the priority: a fixed width replaces the measured one, the minimum may widen
    // either, and the area limits the result last.
    if (fixedWidth >= 0) w = fixedWidth;
    if (minimumWidth >= 0) w = std::max(w, minimumWidth);
    w = std::min(w, area.x);
    // A menu that would cross the right or bottom edge is moved back, not cut. With an area 300
    // wide, a width of 120 and x at 250, the end would be 370, so x becomes 180.
    if (x + w > area.x) x = area.x - w;
    if (x < 0) x = 0;
    if (y + h > area.y) y = area.y - h;
    if (y < 0) y = 0;
    menuRect = {x, y, x + w, y + h};
    contentRect = {x + kContentInset, y + kContentInset, x + w - kContentInset,
                   y + h - kContentInset - kShadowSize};
    if (scrollBarNeeded) contentRect.right -= kContentInset + kScrollBarWidth;
    trackRect = scrollBarNeeded
                    ? Rect{contentRect.right + kContentInset, contentRect.top,
                           contentRect.right + kContentInset + kScrollBarWidth, contentRect.bottom}
                    : Rect{};
    // Each placement starts at the top of the list. The thumb is computed last because it depends
    // on contentRect, trackRect and the scroll.
    scroll = {0, 0};
    updateThumb();
}

// The number of pixels hidden when the list is at its top; zero when the content fits.
std::int32_t PopupMenu::scrollLimit() const {
    return std::max(0, contentSize().y - contentRect.height());
}

void PopupMenu::scrollTo(std::int32_t y) {
    // Scroll 0 is the top and negative values move the content up. With content 500 high and 200
    // visible the range is -300 to 0, so -400 becomes -300 and 20 becomes 0. The limit is never
    // negative, which keeps the clamp bounds in order.
    scroll.y = std::clamp(y, -scrollLimit(), 0);
    updateThumb();
}

void PopupMenu::updateThumb() {
    if (!scrollBarNeeded) {
        thumbRect = {};
        return;
    }
    const Rect inner{trackRect.left + 2, trackRect.top + 2, trackRect.right - 2, trackRect.bottom - 2};
    const std::int32_t shown = contentRect.height();
    // At least 1, so that a menu without entries does not divide by zero.
    const std::int32_t total = std::max(1, contentSize().y);
    const std::int32_t track = inner.height();
    // The thumb takes the same share of the track as the visible part of the content. With an
    // inner track of 100, 104 visible and 416 in total it is 25 long; at scroll -208 it starts 50
    // down. The products are 64 bits wide so that a long list cannot overflow them.
    std::int32_t length = static_cast<std::int32_t>(static_cast<std::int64_t>(track) * shown / total);
    length = std::max(kMenuThumbMinimum, std::min(length, trackRect.height() - kMenuThumbMinimum));
    std::int32_t top =
        inner.top + static_cast<std::int32_t>(static_cast<std::int64_t>(-scroll.y) * track / total);
    // A thumb raised to the minimum length is longer than its share and would run past the end at
    // full scroll, so its top is pulled back.
    top = std::min(top, inner.bottom - length);
    thumbRect = {inner.left, std::max(inner.top, top), inner.right, std::max(inner.top, top) + length};
}

// Submenus are drawn and hit through the root, so the root's rectangle must cover each open level.
// Once the root is closed it gets back the rectangle it had when loaded.
void PopupMenu::fitRootRect() {
    PopupMenu* root = rootMenu();
    if (!root->opened) {
        root->setRect(root->loadedRect);
        return;
    }
    Rect united = root->menuRect;
    struct Walk {
        static void unite(const PopupMenu& menu, Rect& r) {
            for (const Entry& entry : menu.entries) {
                // A closed submenu ends the descent, so nothing below it adds to the rectangle.
                if (entry.submenu == nullptr || !entry.submenu->opened) continue;
                const Rect& m = entry.submenu->menuRect;
                // The result is the smallest rectangle around both: {10,10,110,90} and
                // {111,30,200,150} give {10,10,200,150}.
                r = {std::min(r.left, m.left), std::min(r.top, m.top), std::max(r.right, m.right),
                     std::max(r.bottom, m.bottom)};
                unite(*entry.submenu, r);
            }
        }
    };
    Walk::unite(*root, united);
    root->setRect(united);
}

void PopupMenu::redrawTree() {
    rootMenu()->invalidate(0);
}

// ---- Opening and closing ----

void PopupMenu::open(std::int32_t x, std::int32_t y, Form* owner, bool overlay, bool capture) {
    PopupMenu* root = rootMenu();
    // One tree is open in the process: another one closes first.
    if (openMenuRoot != nullptr && openMenuRoot != root) closeAll();
    // While the guard is positive, mouse releases are swallowed, so letting go of the button that
    // opened the menu does not choose a row. Timer events count it down and a new press clears it.
    releaseGuard = kReleaseGuardEvents;
    // Without an owner the root's own form is used and the overlay is ruled out. Presses on the
    // control and submenus open this way.
    if (owner == nullptr) {
        owner = root->getForm();
        overlay = false;
    }
    if (owner == nullptr) return;
    Point at{x, y};
    Point area = owner->getSize();
    inOverlay = false;
    // Just a root goes into the overlay; submenus follow it there because they take the root's
    // form.
    if (overlay && parent == nullptr) {
        if (FormManager* manager = formManagerOf(owner)) {
            // In the overlay the position is relative to the window, not to the owner, and the
            // area to fit into becomes the manager's largest form size.
            owner->pointToWindow(at);
            if (getForm() != &manager->getOverlay()) {
                manager->showOverlay(this);
                // The overlay form is never loaded itself, so its control is attached here.
                if (getForm() == nullptr) loadResources(&manager->getOverlay());
                // unloadResources sets the guard to -1, so it is set again in case the move into
                // the overlay ran it.
                releaseGuard = kReleaseGuardEvents;
            }
            area = manager->getMaxFormSize();
            inOverlay = true;
            overlayManager = manager;
        }
    }
    place(at.x, at.y, area);
    // The last chosen row is lit at first; with no choice this is -1 and nothing is lit.
    highlightedIndex = chosenIndex;
    // Must come before fitRootRect, which would treat a root not yet marked open as closed and
    // restore its loaded rectangle.
    opened = true;
    fitRootRect();
    // True for the opening of the root alone. A submenu finds the root already registered, so it
    // neither captures the mouse again nor redraws here; handleMove redraws after opening it.
    if (openMenuRoot == nullptr) {
        openMenuRoot = root;
        if (capture) root->captureMouse();
        redrawTree();
    }
}

void PopupMenu::closeOne() {
    if (!opened) return;
    // Cleared before the mouse is released: should that raise a capture-lost event, handleEvent
    // finds the menu closed and reports nothing.
    opened = false;
    thumbDragging = false;
    PopupMenu* root = rootMenu();
    if (root == this) root->releaseMouse();
    // The redraw is requested while the root's rectangle still covers the closing menu; the
    // rectangle shrinks afterwards.
    redrawTree();
    fitRootRect();
    menuUnderPointer = nullptr;
    if (inOverlay) {
        inOverlay = false;
        // Leaving the overlay form detaches the menu: the last thing a closing does.
        if (overlayManager != nullptr && getForm() == &overlayManager->getOverlay())
            overlayManager->hideOverlay();
    }
}

// Deepest levels close first, and closeOne does nothing for a level already closed.
void PopupMenu::closeSubtree() {
    for (Entry& entry : entries)
        if (entry.submenu != nullptr) entry.submenu->closeSubtree();
    closeOne();
}

void PopupMenu::closeAll() {
    PopupMenu* root = openMenuRoot;
    if (root == nullptr) return;
    for (Entry& entry : root->entries)
        if (entry.submenu != nullptr) entry.submenu->closeSubtree();
    // The globals are cleared before the root closes, because that step may take the root out of
    // its form.
    openMenuRoot = nullptr;
    menuUnderPointer = nullptr;
    root->closeOne();
}

// ---- Events ----

PopupMenu* PopupMenu::openMenuAt(Point point) {
    // A closed menu ends the search, so submenus are reached just through open levels.
    if (!opened) return nullptr;
    if (menuRect.contains(point)) return this;
    for (Entry& entry : entries)
        if (entry.submenu != nullptr)
            if (PopupMenu* found = entry.submenu->openMenuAt(point)) return found;
    return nullptr;
}

// Finds the level whose thumb is held wherever the pointer is, so a drag goes on after the mouse
// leaves that menu.
PopupMenu* PopupMenu::draggingMenu() {
    if (!opened) return nullptr;
    if (thumbDragging) return this;
    for (Entry& entry : entries)
        if (entry.submenu != nullptr)
            if (PopupMenu* found = entry.submenu->draggingMenu()) return found;
    return nullptr;
}

void PopupMenu::resetChosen() {
    chosenIndex = -1;
    for (Entry& entry : entries)
        if (entry.submenu != nullptr) entry.submenu->resetChosen();
}

// The notice lives on the stack, so listeners may use it just during the call.
void PopupMenu::reportClosed(std::int32_t cause, void* event) {
    PopupMenuClosed closed{cause, event};
    notifyListeners(kPopupMenuClosedNotice, &closed, false);
}

// Called on the menu that received the event, while the row belongs to the given level. The old
// choice is cleared in the receiver's whole tree, so a single level ends up with a chosen row.
void PopupMenu::choose(PopupMenu& menu, std::int32_t row, void* event) {
    const Entry* entry = menu.entryAt(row);
    // A release on a separator, an unselectable entry or a submenu's row changes nothing and
    // leaves the menu open.
    if (entry == nullptr || entry->notSelectable || entry->submenu != nullptr) return;
    resetChosen();
    chosen = true;
    menu.chosenIndex = row;
    Entry& picked = menu.entries[static_cast<std::size_t>(row)];
    // A checkable entry flips its state before the listeners run; one without a check is left
    // alone.
    if (picked.check == kChecked)
        picked.check = kUnchecked;
    else if (picked.check == kUnchecked)
        picked.check = kChecked;
    // The tree closes before the notices go out, so listeners run with no menu open. The chosen
    // notice comes first, then the closed one.
    closeAll();
    PopupMenuChosen notice{kMenuMouseCause, event, row, &menu};
    notifyListeners(kPopupMenuChosenNotice, &notice, false);
    reportClosed(kMenuMouseCause, event);
}

bool PopupMenu::handleMouseButton(const Zh::Rwo::MouseEvent& mouse, void* payload) {
    const Point point{mouse.x, mouse.y};
    if (mouse.action == kMenuPress) {
        // A press made after opening shows that the next release is meant, so the guard ends at
        // once.
        releaseGuard = 0;
        if (mouse.button == static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) {
            if (openMenuRoot == nullptr && (openMode == kLeftPress || openMode == kEitherPress)) {
                open(point.x, point.y, nullptr, false, true);
                return true;
            }
            if (!opened) return false;
            if (PopupMenu* m = openMenuAt(point); m != nullptr && m->scrollBarNeeded) {
                Rect hit = m->thumbRect;
                // A short thumb is hard to hit, so the area that catches the press is extended
                // downwards; the drawn thumb does not change.
                if (hit.height() < kThumbHitHeight) hit.bottom = hit.top + kThumbHitHeight;
                if (hit.contains(point)) {
                    m->thumbDragging = true;
                    // The starting position and scroll are kept so that each move is computed from
                    // them and rounding does not add up.
                    m->dragStartY = point.y;
                    m->dragStartScroll = m->scroll;
                }
            }
            // A press inside an open tree is just consumed. Rows are chosen on release.
            return true;
        }
        if (mouse.button == static_cast<std::int32_t>(Zh::Rwo::kRightButton) && openMenuRoot == nullptr &&
            (openMode == kRightPress || openMode == kEitherPress)) {
            open(point.x, point.y, nullptr, false, true);
            return true;
        }
        return opened;
    }
    if (mouse.action != kMenuRelease) return opened;
    if (releaseGuard > 0) return true;
    if (!opened) return false;
    // A release that ends a drag must not also choose the row under the pointer or close the tree.
    if (PopupMenu* dragging = draggingMenu()) {
        dragging->thumbDragging = false;
        return true;
    }
    if (PopupMenu* m = openMenuAt(point)) {
        choose(*m, m->rowAt(point), payload);
        return true;
    }
    // A release outside all open levels cancels the menu without a choice.
    closeAll();
    reportClosed(kMenuMouseCause, payload);
    return true;
}

bool PopupMenu::handleMove(Point point) {
    if (!opened) return false;
    PopupMenu* m = openMenuAt(point);
    menuUnderPointer = m;
    if (PopupMenu* dragging = draggingMenu()) {
        const std::int32_t total = dragging->contentSize().y;
        const std::int32_t shown = dragging->contentRect.height();
        // Turns thumb movement into content movement. With 104 visible of 416 the ratio is 0.25,
        // so dragging 25 down scrolls by -100. Content that fits gives 1.0, and scrollTo then
        // holds the scroll at 0.
        const double ratio = total > shown && total > 0 ? static_cast<double>(shown) / total : 1.0;
        dragging->scrollTo(dragging->dragStartScroll.y +
                           static_cast<std::int32_t>((dragging->dragStartY - point.y) / ratio));
        redrawTree();
        return true;
    }
    // Outside the open levels the highlight and the submenus stay, so the mouse may cross a gap on
    // its way to a submenu.
    if (m == nullptr) return true;
    const std::int32_t row = m->rowAt(point);
    // Leaving a row closes the submenu it had opened. This also happens on the way to a separator,
    // where the new row is -1.
    if (row != m->highlightedIndex) {
        if (const Entry* previous = m->entryAt(m->highlightedIndex); previous != nullptr && previous->submenu)
            previous->submenu->closeSubtree();
        m->highlightedIndex = row;
        // Closing a submenu forgot the menu under the mouse; the mouse is still over this one.
        menuUnderPointer = m;
    }
    // Checked even when the row is unchanged, so a submenu closed in the meantime opens again.
    if (const Entry* entry = m->entryAt(row);
        entry != nullptr && entry->submenu != nullptr && !entry->submenu->opened) {
        // The top of the submenu's frame is put level with the top of its row, scroll included.
        // place then moves it if it does not fit.
        const std::int32_t y = m->menuRect.top + kContentInset + m->rowTop(row) + m->scroll.y;
        entry->submenu->open(m->menuRect.right + 1, y, nullptr, false, false);
    }
    redrawTree();
    return true;
}

bool PopupMenu::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kTimerEvent:
        // Stops at zero, and leaves the -1 set by unloadResources alone.
        if (releaseGuard > 0) --releaseGuard;
        return true;
    case Zh::Rwo::kMouseButtonEvent:
        // The base class sees the button event first, but its result is ignored; the menu decides
        // whether the event is consumed.
        Control::handleEvent(eventId, payload);
        return handleMouseButton(*static_cast<const Zh::Rwo::MouseEvent*>(payload), payload);
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kMouseMoveCapturedEvent:
        return handleMove(menuEventPoint(eventId, payload));
    case Zh::Rwo::kWheelEvent: {
        PopupMenu* m = openMenuAt(menuEventPoint(eventId, payload));
        if (m == nullptr) return false;
        const auto& wheel = *static_cast<const Zh::Rwo::WheelEvent*>(payload);
        // With Ctrl one page: the content rectangle's height.
        const std::int32_t step =
            (wheel.modifiers & Zh::Rwo::kCtrlBit) != 0 ? m->contentRect.height() : m->rowHeight(0);
        // Multiplying before dividing keeps parts of a notch: with rows 20 high, half a notch
        // scrolls by 10. A positive delta moves towards the top.
        m->scrollTo(m->scroll.y + step * wheel.delta / Zh::Rwo::kWheelNotch);
        redrawTree();
        return true;
    }
    case kMouseCaptureLostEvent:
        // Losing the capture is ignored once the menu is closed, which covers the release made by
        // closeOne.
        if (!opened) return false;
        closeAll();
        reportClosed(kMenuCaptureLostCause, payload);
        return true;
    case kHintQueryEvent: {
        // The menu that gets the query answers for the level under the mouse, using its
        // highlighted entry. With no such level, entry or hint, the base class answers.
        if (menuUnderPointer == nullptr || !inTree(menuUnderPointer))
            return Control::handleEvent(eventId, payload);
        const Entry* entry = menuUnderPointer->entryAt(menuUnderPointer->highlightedIndex);
        if (entry == nullptr || entry->hint.empty()) return Control::handleEvent(eventId, payload);
        auto& query = *static_cast<HintQuery*>(payload);
        query.answer = entry->hint;
        query.answered = true;
        return true;
    }
    default:
        return Control::handleEvent(eventId, payload);
    }
}

// ---- Resources ----

void PopupMenu::setFontId(std::int32_t value) {
    // The id may be set before the control has a form; null and 0 are then passed, and
    // loadResources resolves the font later.
    Form* owner = getForm();
    font.setId(value, owner != nullptr ? owner->getFontManager() : nullptr,
               owner != nullptr ? owner->getColourDepth() : 0);
}

void PopupMenu::setColours(std::uint32_t back, std::uint32_t highlightedBack, std::uint32_t shadow,
                           std::uint32_t line) {
    background = back;
    highlightedBackground = highlightedBack;
    shadowColour = shadow;
    lineColour = line;
}

void PopupMenu::loadResources(Form* owner) {
    Control::loadResources(owner);
    font.resolve(owner != nullptr ? owner->getFontManager() : nullptr,
                 owner != nullptr ? owner->getColourDepth() : 0);
    // Remembers the rectangle fitRootRect restores after closing, so it must be taken while the
    // menu is closed.
    loadedRect = getRect();
    // This timer drives the countdown of releaseGuard.
    startTimer(kTimer, 1);
}

void PopupMenu::unloadResources() {
    // Taken out of its form from outside (another overlay shown, the manager gone), an open tree is closed.
    if (opened && parent == nullptr) {
        for (Entry& entry : entries)
            if (entry.submenu != nullptr) entry.submenu->closeSubtree();
        // The state is reset directly because closeOne would also release the mouse and call
        // hideOverlay while the menu is already being taken out.
        opened = false;
        thumbDragging = false;
    }
    if (overlayManager != nullptr && getForm() == &overlayManager->getOverlay()) {
        inOverlay = false;
        overlayManager = nullptr;
    }
    stopTimer(kTimer);
    releaseGuard = -1;
    // The font is given back to the form's manager, so this must happen before the base class
    // unloads.
    if (Form* owner = getForm()) font.unresolve(owner->getFontManager());
    if (openMenuRoot == this) openMenuRoot = nullptr;
    // A later move must not read a menu that may be gone: the one under the mouse is forgotten with its tree.
    if (menuUnderPointer != nullptr && inTree(menuUnderPointer)) menuUnderPointer = nullptr;
    Control::unloadResources();
}

// ---- Drawing ----

void PopupMenu::draw(Zh::Rwo::Picture& picture) {
    if (opened) drawTree(picture);
}

void PopupMenu::drawTree(Zh::Rwo::Picture& picture) {
    if (!opened) return;
    drawFrame(picture);
    if (scrollBarNeeded) drawScrollBar(picture);
    drawEntries(picture);
    // Submenus are drawn after their parent and so lie on top of it where they overlap.
    for (Entry& entry : entries)
        if (entry.submenu != nullptr) entry.submenu->drawTree(picture);
}

void PopupMenu::drawFrame(Zh::Rwo::Picture& picture) const {
    const Rect& r = menuRect;
    const std::int32_t frameBottom = r.bottom - kShadowSize;
    const std::int32_t frameRight = r.right - kShadowSize;
    for (std::int32_t y = r.top; y < frameBottom; ++y) {
        std::int32_t left = r.left;
        std::int32_t right = frameRight;
        // Rounded corners: the first and last rows are a pixel shorter at both ends.
        if (y == r.top || y == frameBottom - 1) {
            ++left;
            --right;
        }
        // Beside the content just the strips to its left and right are filled. drawEntries paints
        // the inside, so no pixel there is painted twice per draw; the right strip also forms the
        // ground of the scroll bar.
        if (y >= contentRect.top && y < contentRect.bottom) {
            picture.drawHorizontalLine(left, y, contentRect.left - left, background);
            picture.drawHorizontalLine(contentRect.right, y, right - contentRect.right, background);
        } else {
            picture.drawHorizontalLine(left, y, right - left, background);
        }
    }
    // The shadow starts kShadowSize below the top and right of the left edge, which makes it look
    // offset from the frame.
    picture.drawVerticalLine(r.right - kShadowSize, r.top + kShadowSize, r.bottom - r.top - kShadowSize,
                             shadowColour);
    picture.drawHorizontalLine(r.left + kShadowSize, r.bottom - kShadowSize,
                               r.right - r.left - 2 * kShadowSize, shadowColour);
}

void PopupMenu::drawScrollBar(Zh::Rwo::Picture& picture) const {
    const Rect& t = trackRect;
    // Each side stops one pixel short of the corners, which rounds them like the frame.
    picture.drawHorizontalLine(t.left + 1, t.top, t.width() - 2, lineColour);
    picture.drawHorizontalLine(t.left + 1, t.bottom - 1, t.width() - 2, lineColour);
    picture.drawVerticalLine(t.left, t.top + 1, t.height() - 2, lineColour);
    picture.drawVerticalLine(t.right - 1, t.top + 1, t.height() - 2, lineColour);
    picture.fillRect(thumbRect.left, thumbRect.top, thumbRect.width(), thumbRect.height(), lineColour);
}

void PopupMenu::drawEntries(Zh::Rwo::Picture& picture) const {
    // Rows are drawn at their scrolled positions without testing whether they are visible; the
    // clip to contentRect cuts off what sticks out.
    const Zh::Rwo::PictureStateSaver clip(picture, contentRect);
    const Font* f = rootFont();
    const std::int32_t indent = hasCheckableEntry() ? kArrowSize + 5 : 0;
    const std::int32_t width = contentRect.width();
    std::int32_t y = contentRect.top + scroll.y;
    std::int32_t last = y;
    for (std::int32_t i = 0; i < entryCount(); ++i) {
        const Entry& entry = entries[static_cast<std::size_t>(i)];
        const std::int32_t h = rowHeight(i);
        const bool lit = i == highlightedIndex;
        // Each row paints its own background, since drawFrame leaves the content area empty.
        picture.fillRect(contentRect.left, y, width, h, lit ? highlightedBackground : background);
        if (entry.isSeparator()) {
            picture.drawHorizontalLine(contentRect.left, y + 1, width, lineColour);
        } else {
            if (f != nullptr) {
                const std::int32_t x = contentRect.left + indent;
                const std::int32_t textTop = y + kRowPadding / 2;
                if (lit && highlightStyled)
                    f->drawTextStyled(picture, x, textTop, width - indent, h - kRowPadding,
                                      entry.text.c_str());
                else
                    f->drawText(picture, x, textTop, width - indent, h - kRowPadding, entry.text.c_str());
            }
            const std::int32_t middle = y + h / 2;
            if (entry.submenu != nullptr) {
                // A right-pointing arrow of lines 7, 5, 3 and 1 long.
                const std::int32_t x = contentRect.right - 2 - 4;
                // Each line starts one pixel lower and is two shorter, so all are centred on the
                // middle: around 50 they cover 47 to 53, 48 to 52, 49 to 51, and 50.
                for (std::int32_t k = 0; k < 4; ++k)
                    picture.drawVerticalLine(x + k, middle - (3 - k), 7 - 2 * k, lineColour);
            }
            if (entry.check == kChecked) {
                // A mark of lines 1, 3, 5, 3 and 1 long.
                static constexpr std::int32_t kHalf[] = {0, 1, 2, 1, 0};
                // kHalf is the reach above and below the middle, so around 50 the centre line
                // covers 48 to 52.
                for (std::int32_t k = 0; k < 5; ++k)
                    picture.drawVerticalLine(contentRect.left + 1 + k, middle - kHalf[k], 2 * kHalf[k] + 1,
                                             lineColour);
            }
        }
        y += h;
        last = y;
    }
    // Rows may end before the content area does, for instance in an empty menu; the rest gets the
    // plain background.
    if (last < contentRect.bottom)
        picture.fillRect(contentRect.left, last, width, contentRect.bottom - last, background);
}

// ---- Record ----

bool PopupMenu::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood()) return false;
    // A record newer than this code is a fatal error, whereas a negative version just fails the
    // read.
    if (version > kPopupMenuVersion)
        Zh::Zbl::fatalError(kPopupMenuUnit, kPopupMenuVersionLine,
                            "Invalid PopupMenu control resource version!");
    if (version < 0) return false;
    const std::int32_t count = stream.readInt32();
    if (!stream.isGood() || count < 0) return false;
    // Read in full before anything changes: a broken record leaves the entries as they were.
    std::vector<Entry> read;
    for (std::int32_t i = 0; i < count; ++i) {
        const bool separator = stream.readInt8() != 0;
        if (!stream.isGood()) return false;
        Entry entry;
        if (separator) {
            // A separator has nothing after its flag byte; its text stays empty and its id at the
            // default.
            entry.notSelectable = true;
        } else {
            const std::string bytes = stream.readString();
            entry.id = stream.readInt32();
            // One check covers both reads above, before the bytes are decoded or translated.
            if (!stream.isGood()) return false;
            const String decoded = String::fromMultiByte(bytes, kMenuTextEncoding);
            // The decoded text is passed as UTF-8 to look up its translation, and the result
            // serves as both text and caption.
            entry.text = Zh::Zbl::Translator::resources().translate(String::toUtf8(decoded));
            entry.caption = entry.text;
        }
        read.push_back(std::move(entry));
    }
    // Replacing the entries destroys the old submenus, so one under the mouse is forgotten first,
    // as in clearEntries.
    if (menuUnderPointer != nullptr && menuUnderPointer != this && inTree(menuUnderPointer))
        menuUnderPointer = nullptr;
    entries = std::move(read);
    chosenIndex = -1;
    highlightedIndex = -1;
    return true;
}

// The field order must match read: the base control, version, count, then a flag byte per entry,
// followed by text and id when the flag is 0. Hints, checks and submenus are not part of the
// record.
bool PopupMenu::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(kPopupMenuVersion);
    stream.writeInt32(entryCount());
    for (const Entry& entry : entries) {
        if (entry.notSelectable) {
            stream.writeInt8(1);
            continue;
        }
        stream.writeInt8(0);
        stream.writeString(String::toMultiByte(entry.text, kMenuTextEncoding));
        stream.writeInt32(entry.id);
    }
    // Writes are not checked one by one; a failure shows in the stream's state here.
    return stream.isGood();
}

} // namespace Vesk
