/*
 * Keeps a list of entries, some holding sub-menus, shows it as a popup and reports the entry
 * picked. The value is the index of the current entry and vmax the last valid index, so adding and
 * removing entries must keep vmax in step. A press calls takeFocus, which runs the popup and turns
 * the picked row into a menu and an index; chooseEntry checks these, stores them and tells the
 * listener. Each entry with a sub-menu holds one reference to it.
 */
#include "platform/vstgui/COptionMenu.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kLongestCopiedText = 255;

// One hook serves all menus; as a local static it is built at the first call.
COptionMenu::PopupHook& popupHook() {
    static COptionMenu::PopupHook hook;
    return hook;
}

} // namespace

COptionMenu::COptionMenu(const CRect& menuSize, CControlListener* menuListener, long menuTag, CBitmap* bitmap,
                         CBitmap* bitmapWhenClicked, const long menuStyle)
    : CParamDisplay(menuSize, bitmap, menuStyle), bgWhenClick(bitmapWhenClicked) {
    listener = menuListener;
    tag = menuTag;
    if (bgWhenClick != nullptr) bgWhenClick->remember();
    vmax = 0.0f;
}

COptionMenu::~COptionMenu() {
    releaseSubMenus();
    if (bgWhenClick != nullptr) bgWhenClick->forget();
}

void COptionMenu::setPopupHook(PopupHook hook) {
    popupHook() = std::move(hook);
}

// The pointers are cleared after forget, so a second call finds nothing to give back.
void COptionMenu::releaseSubMenus() {
    for (Entry& entry : entries)
        if (entry.subMenu != nullptr) {
            entry.subMenu->forget();
            entry.subMenu = nullptr;
        }
}

bool COptionMenu::addEntry(const char* text, long index, long itemFlags) {
    // Both -1 and an index equal to the count append; anything further out is refused.
    if (text == nullptr || index < -1 || index > getNbEntries()) return false;
    Entry entry;
    entry.text = text;
    entry.isSeparator = entry.text == "-";
    entry.isEnabled = (itemFlags & kDisabled) == 0;
    entry.isTitle = (itemFlags & kTitle) != 0;
    entry.isChecked = (itemFlags & kChecked) != 0;
    entries.insert(index < 0 ? entries.end() : entries.begin() + index, std::move(entry));
    vmax = static_cast<float>(entries.size() - 1);
    setDirty();
    return true;
}

bool COptionMenu::addEntry(COptionMenu* subMenu, const char* text) {
    if (subMenu == nullptr || subMenu == this || text == nullptr) return false;
    Entry entry;
    entry.text = text;
    entry.subMenu = subMenu;
    subMenu->remember();
    entries.push_back(std::move(entry));
    vmax = static_cast<float>(entries.size() - 1);
    setDirty();
    return true;
}

bool COptionMenu::setEntry(long index, const char* text) {
    if (text == nullptr || index < 0 || index >= getNbEntries()) return false;
    Entry& entry = entries[static_cast<std::size_t>(index)];
    entry.text = text;
    // An entry with a sub-menu doesn't turn into a separator, even when it is renamed to "-".
    entry.isSeparator = entry.subMenu == nullptr && entry.text == "-";
    setDirty();
    return true;
}

bool COptionMenu::removeEntry(long index) {
    if (index < 0 || index >= getNbEntries()) return false;
    const auto at = entries.begin() + index;
    // Must come before the erase, which destroys the only pointer this entry has to its sub-menu.
    if (at->subMenu != nullptr) at->subMenu->forget();
    entries.erase(at);
    vmax = entries.empty() ? 0.0f : static_cast<float>(entries.size() - 1);
    // With three entries and value 2, removing one brings vmax and the value down to 1.
    if (value > vmax) value = vmax;
    setDirty();
    return true;
}

bool COptionMenu::removeAllEntry() {
    releaseSubMenus();
    entries.clear();
    vmax = 0.0f;
    value = 0.0f;
    // The last choice goes too, since lastMenu may point to a sub-menu just released.
    lastResult = -1;
    lastMenu = nullptr;
    setDirty();
    return true;
}

// The caller's buffer needs up to 256 bytes: longer text is cut to 255 and a terminator is added.
// On a false return the buffer is untouched.
bool COptionMenu::getEntry(long index, char* text) const {
    if (text == nullptr || index < 0 || index >= getNbEntries()) return false;
    const std::string& entry = entries[static_cast<std::size_t>(index)].text;
    const std::size_t length = std::min(entry.size(), kLongestCopiedText);
    std::memcpy(text, entry.data(), length);
    text[length] = '\0';
    return true;
}

// The pointer leads into the entry's own string, so it must not be used after the entry is renamed
// or the list changes.
const char* COptionMenu::getEntryText(long index) const {
    if (index < 0 || index >= getNbEntries()) return nullptr;
    return entries[static_cast<std::size_t>(index)].text.c_str();
}

bool COptionMenu::isSeparator(long index) const {
    return index >= 0 && index < getNbEntries() && entries[static_cast<std::size_t>(index)].isSeparator;
}

COptionMenu* COptionMenu::getSubMenu(long index) const {
    if (index < 0 || index >= getNbEntries()) return nullptr;
    return entries[static_cast<std::size_t>(index)].subMenu;
}

// Gives -1 and an empty text for an empty menu. With entries "A", "-", "B" and value 2, the result
// is 2 when separators count and 1 when they don't.
long COptionMenu::getCurrent(char* text, bool countSeparator) const {
    if (entries.empty()) {
        if (text != nullptr) text[0] = '\0';
        return -1;
    }
    const auto current = static_cast<long>(std::clamp(value, 0.0f, vmax) + 0.5f);
    if (text != nullptr) getEntry(current, text);
    if (countSeparator) return current;
    long separators = 0;
    for (long i = 0; i < current; ++i)
        if (entries[static_cast<std::size_t>(i)].isSeparator) ++separators;
    return current - separators;
}

// The reverse of getCurrent: in "A", "-", "B", index 1 without separators lands on entry 2. An
// index that matches no entry returns false and leaves the value alone.
bool COptionMenu::setCurrent(long index, bool countSeparator) {
    long at = index;
    if (!countSeparator) {
        // The index-th entry that is no separator.
        at = -1;
        for (long i = 0, seen = 0; i < getNbEntries(); ++i) {
            if (entries[static_cast<std::size_t>(i)].isSeparator) continue;
            if (seen++ == index) {
                at = i;
                break;
            }
        }
    }
    if (at < 0 || at >= getNbEntries()) return false;
    setValue(static_cast<float>(at));
    return true;
}

void COptionMenu::setValue(float newValue) {
    // NaN has to be caught before the clamp, which would let it through; it and the infinities
    // become 0. Then 1.6 is rounded to 2, so the value stored is a whole index.
    const float limited = std::isfinite(newValue) ? std::clamp(newValue, 0.0f, vmax) : 0.0f;
    const float index = std::floor(limited + 0.5f);
    if (index != value) setDirty();
    value = index;
}

bool COptionMenu::checkEntry(long index, bool isChecked) {
    if (index < 0 || index >= getNbEntries()) return false;
    entries[static_cast<std::size_t>(index)].isChecked = isChecked;
    return true;
}

bool COptionMenu::checkEntryAlone(long index) {
    if (index < 0 || index >= getNbEntries()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].isChecked = static_cast<long>(i) == index;
    return true;
}

bool COptionMenu::isCheckEntry(long index) const {
    return index >= 0 && index < getNbEntries() && entries[static_cast<std::size_t>(index)].isChecked;
}

bool COptionMenu::setEntryEnabled(long index, bool isEnabled) {
    if (index < 0 || index >= getNbEntries()) return false;
    entries[static_cast<std::size_t>(index)].isEnabled = isEnabled;
    return true;
}

bool COptionMenu::isEntryEnabled(long index) const {
    return index >= 0 && index < getNbEntries() && entries[static_cast<std::size_t>(index)].isEnabled;
}

// The index is read from the menu that was chosen in, and is -1 while there is no such menu.
COptionMenu* COptionMenu::getLastItemMenu(long& indexInMenu) const {
    indexInMenu = lastMenu != nullptr ? lastMenu->lastResult : -1;
    return lastMenu;
}

// Searches this menu and its sub-menus at any depth, comparing addresses only and never reading
// through the pointer it is given.
bool COptionMenu::contains(const COptionMenu* menu) const {
    if (menu == this) return true;
    for (const Entry& entry : entries)
        if (entry.subMenu != nullptr && entry.subMenu->contains(menu)) return true;
    return false;
}

bool COptionMenu::chooseEntry(COptionMenu* menu, long index) {
    // The order matters: menu is read only after contains has found it in this tree, so a pointer
    // to a menu that has since been removed is refused without being followed.
    if (menu == nullptr || !contains(menu) || index < 0 || index >= menu->getNbEntries()) return false;
    const Entry& entry = menu->entries[static_cast<std::size_t>(index)];
    if (entry.isSeparator || entry.isTitle || !entry.isEnabled || entry.subMenu != nullptr) return false;
    // The listener may delete menus: the menu that was chosen in is kept alive while it hears it.
    menu->remember();
    // Only the menu chosen in changes its value. Picking entry 3 of a sub-menu sets that
    // sub-menu's value to 3 and lastResult to 3 in both menus, while this menu's value stays. All
    // this is stored before the listener is called, so it can already ask getLastItemMenu.
    menu->setValue(static_cast<float>(index));
    menu->lastResult = index;
    lastResult = index;
    lastMenu = menu;
    // A sub-menu's own listener comes first; without one, the menu at the top is the one whose
    // listener hears of the choice. Either way the control passed is the menu chosen in.
    CControlListener* told = menu->listener != nullptr ? menu->listener : listener;
    if (told != nullptr) {
        menu->beginEdit();
        told->valueChanged(nullptr, menu);
        menu->endEdit();
    }
    setDirty();
    menu->forget();
    return true;
}

void COptionMenu::draw(CDrawContext* context) {
    if (isClicked && bgWhenClick != nullptr) {
        bgWhenClick->draw(context, size);
        const long current = getCurrent();
        // drawText paints the background when there is one, which would cover the clicked picture,
        // so the pointer is taken away for the call and put back after it.
        CBitmap* held = background;
        background = nullptr;
        // The clicked picture stands for the background; the text goes over it.
        const bool wasTransparent = transparent;
        transparent = true;
        drawText(context, current >= 0 ? entries[static_cast<std::size_t>(current)].text.c_str() : "");
        transparent = wasTransparent;
        background = held;
    } else {
        const long current = getCurrent();
        drawText(context, current >= 0 ? entries[static_cast<std::size_t>(current)].text.c_str() : "");
    }
    setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & (kLButton | kRButton | kApple)) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // The popup runs to its end inside this call, so no move or release is asked for afterwards.
    takeFocus();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

namespace {

/** The popup's rows of a menu, numbered from 1 in the order shown, with what each number chooses. */
void collectRows(COptionMenu& menu, bool isTicked, std::vector<platform::x11::MenuEntry>& rows,
                 std::vector<COptionMenu::Choice>& choices) {
    const long current = menu.getCurrent();
    for (long i = 0; i < menu.getNbEntries(); ++i) {
        platform::x11::MenuEntry row;
        row.text = menu.getEntryText(i);
        row.isSeparator = menu.isSeparator(i);
        row.isEnabled = menu.isEntryEnabled(i);
        // A row is ticked by its own check mark or, in a menu with the check style, by being the
        // current entry.
        row.isTicked = menu.isCheckEntry(i) || (isTicked && i == current);
        // Added before the id is taken, so ids start at 1 and id n belongs to choices[n - 1].
        // Sub-menu rows are numbered right after their parent: for A holding X and Y, followed by
        // B, the ids are A 1, X 2, Y 3, B 4.
        choices.push_back({&menu, i});
        row.id = static_cast<int>(choices.size());
        if (COptionMenu* sub = menu.getSubMenu(i))
            collectRows(*sub, (sub->getStyle() & kCheckStyle) != 0, row.children, choices);
        rows.push_back(std::move(row));
    }
}

} // namespace

void COptionMenu::takeFocus() {
    // While a popup window is open a second call does nothing, and an empty menu opens none.
    if (popup != nullptr || entries.empty()) return;
    // Held while the popup runs: a listener or handler may drop the menu's last other reference.
    remember();
    isClicked = true;
    setDirty();
    std::optional<Choice> choice;
    // A hook replaces the popup window, so a choice can be made without a frame or connection. Its
    // answer still goes through the checks in chooseEntry.
    if (popupHook()) {
        choice = popupHook()(*this);
    } else if (frame != nullptr && frame->getConnection() != nullptr && frame->getWindowId() != 0) {
        platform::x11::Connection& connection = *frame->getConnection();
        // What the press changed is shown before the loop takes over.
        frame->redraw();
        std::vector<platform::x11::MenuEntry> rows;
        shownChoices.clear();
        collectRows(*this, (style & kCheckStyle) != 0, rows, shownChoices);
        const platform::x11::Point corner = platform::x11::screenPosition(connection, frame->getWindowId());
        platform::x11::PopupMenu menu(connection);
        // Set only while run is active, so that getPopupWindow, getEntryScreenRect and
        // dismissPopup can reach the popup from handlers called meanwhile. It must be cleared
        // before the local menu goes out of scope.
        popup = &menu;
        // Opens at the control's lower left corner in screen coordinates: a window at (100, 50)
        // and a control with left 10 and bottom 30 give (110, 80).
        const std::optional<int> id = menu.run(rows, {corner.x + size.left, corner.y + size.bottom});
        popup = nullptr;
        if (id && *id >= 1 && *id <= static_cast<int>(shownChoices.size()))
            choice = shownChoices[static_cast<std::size_t>(*id - 1)];
        shownChoices.clear();
    }
    isClicked = false;
    setDirty();
    // A count of 1 means that only the reference taken above is left: all other holders let go
    // during the popup, so the choice is dropped. The forget below may then delete this menu, so
    // nothing may follow it.
    if (choice && getNbReference() > 1) chooseEntry(choice->menu, choice->index);
    forget();
}

std::uintptr_t COptionMenu::getPopupWindow() const {
    return popup != nullptr ? popup->openWindow() : 0;
}

// Looks up the menu and index among the rows shown; slot i carries id i + 1. The result is an
// empty rectangle when no popup is open or the entry isn't in it.
CRect COptionMenu::getEntryScreenRect(const COptionMenu* menu, long index) const {
    if (popup == nullptr) return {};
    for (std::size_t i = 0; i < shownChoices.size(); ++i) {
        if (shownChoices[i].menu != menu || shownChoices[i].index != index) continue;
        const platform::x11::Rect r = popup->entryScreenFrame(static_cast<int>(i + 1));
        return {r.left, r.top, r.right, r.bottom};
    }
    return {};
}

// Leaves the pointer alone, as takeFocus clears it once run returns.
void COptionMenu::dismissPopup() {
    if (popup != nullptr) popup->dismiss();
}
