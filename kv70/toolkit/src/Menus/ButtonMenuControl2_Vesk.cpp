// The second menu button: opening its tree menu in the overlay, the menu's events turned into its reports,
// the caption and the record.
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"

#include <string>
#include <vector>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/src/Menus/MenuFormManager.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using DETAIL::CommonMenuEntry;
using DETAIL::MenuEntry;
using DETAIL::MenuPath;
using Zh::Zbl::Point;
using Zh::Zbl::String;

namespace {

constexpr const char* kButtonMenu2Unit = "src\\Menus\\ButtonMenuControl2_Vesk";
constexpr int kButtonMenu2VersionLine = 720;
// Version of the menu's part of the record, counted apart from the control's own version, which is
// written ahead of it.
constexpr std::int32_t kButtonMenu2MenuVersion = 1;
// Entry texts are stored in this encoding; read and write must use the same one.
constexpr std::int32_t kButtonMenu2Encoding = Zh::Zbl::kWindows1252Resource;
constexpr std::int32_t kButtonMenu2Cause = 1000;
constexpr std::int32_t kButtonMenu2EscapeKey = 1;

// One entry as it stands in the record, kept here until the whole record has been read. For a
// separator the text and id stay unset.
struct ButtonMenu2Entry {
    bool separator = false;
    String text;
    std::int32_t id = 0;
};

} // namespace

ButtonMenuControl2::ButtonMenuControl2() {
    setToggles(false);
    setSilent(true);
}

ButtonMenuControl2::~ButtonMenuControl2() {
    // The menu's levels report their closing to their listeners while they go: this one goes first.
    if (registered) menu.removeListener(this);
}

FormManager* ButtonMenuControl2::formManager() const {
    // Looked up anew on each call, because the form may be shown in another window by then. It is
    // null when no manager is found above the form, and the menu then does not open.
    return DETAIL::windowFormManager(getForm());
}

// ---- The chosen entry and the caption ----

void ButtonMenuControl2::selectEntry(std::int32_t index) {
    // The index is a path of one step, so it always means an entry of the root level. An index
    // with no entry, such as 0 in an empty menu, clears the choice and leaves the caption as it
    // is.
    MenuEntry* entry = menu.entryAt({index});
    menu.setChosenEntry(entry);
    if (entry != nullptr) updateCaption();
}

void ButtonMenuControl2::updateCaption() {
    if (!showChoice) return;
    const MenuEntry* entry = menu.getChosenEntry();
    // The kind is what makes the cast below valid; an entry of another kind leaves the caption
    // unchanged.
    if (entry == nullptr || entry->kind() != MenuEntry::kCommon) return;
    setText(static_cast<const CommonMenuEntry*>(entry)->text);
}

// ---- Events ----

bool ButtonMenuControl2::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kMouseButtonEvent) {
        auto& mouse = *static_cast<Zh::Rwo::MouseEvent*>(payload);
        const bool leftAccepted =
            !isLeftButtonOnly() || mouse.button == static_cast<std::int32_t>(Zh::Rwo::kLeftButton);
        if (mouse.action == 1 && leftAccepted) {
            MenuButtonPress press{kButtonMenu2Cause, payload, &menu};
            // Sent before the position is worked out and the menu opened, so a listener can still
            // change the entries or the placement for this very opening.
            notifyListeners(kMenuAboutToOpenNotice, &press, true);
            // A placement that resolves to neither of the two cases below opens no menu, but the
            // press still reaches the switch control.
            const std::int32_t where = placement == kDefaultPlacement ? getDefaultControlOption() : placement;
            const auto& r = getRect();
            bool placed = true;
            Point at;
            // The offset counts only for the placement below the button: with left 10, bottom 40
            // and an offset of (2, 3) the menu opens at (12, 43), while at the top left it is
            // ignored.
            if (where == kAtTopLeft)
                at = {r.left, r.top};
            else if (where == kBelow)
                at = {r.left + offset.x, r.bottom + offset.y};
            else
                placed = false;
            FormManager* manager = formManager();
            if (placed && manager != nullptr) {
                // The button's rectangle is in form coordinates and the overlay works in window
                // coordinates. The form is not null here, since the manager was found through it.
                getForm()->pointToWindow(at);
                menu.open(at, manager);
            }
            return SwitchControl::handleEvent(eventId, payload);
        }
        // The menu takes the mouse capture again after the button's release, so that later moves
        // go to its levels.
        if (menu.isLoaded() && mouse.action == 2) menu.captureInnerForm();
        return SwitchControl::handleEvent(eventId, payload);
    }
    // While the menu is shown the button must not hold the mouse: it lets go first, then the
    // menu's inner form takes over, and the move ends here.
    if (eventId == Zh::Rwo::kMouseMoveEvent && menu.isLoaded()) {
        releaseMouse();
        menu.captureInnerForm();
        return true;
    }
    if (eventId == Zh::Rwo::kKeyDownEvent && menu.isLoaded() &&
        static_cast<const Zh::Rwo::KeyEvent*>(payload)->keyCode == kButtonMenu2EscapeKey) {
        // Cleared before closing, so that whatever asks for the chosen entry while the levels go
        // finds none.
        menu.setChosenEntry(nullptr);
        menu.close();
        return true;
    }
    return SwitchControl::handleEvent(eventId, payload);
}

bool ButtonMenuControl2::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    // The menu carries the button's own id, given in loadResources; notices under another id are
    // not for this control.
    if (controlId != getId()) return false;
    switch (eventId) {
    case kMenuEntryChosenNotice: {
        const auto& notice = *static_cast<const MenuPathNotice*>(payload);
        // Copied, as the path belongs to the sender. A notice without a path leaves the previous
        // one in force.
        if (notice.path != nullptr) lastPath = *notice.path;
        bool submenu = false;
        if (!lastPath.empty()) {
            ++busy;
            // The kind is taken before the listeners run, since they may rebuild the menu and end
            // the entry's life.
            const MenuEntry* entry = menu.entryAt(lastPath);
            submenu = entry != nullptr && entry->kind() == MenuEntry::kSubMenu;
            // An entry of a submenu counts as the root's first.
            selectEntry(lastPath.size() == 1 ? lastPath.front() : 0);
            notifyListeners(kMenuSelectedNotice, payload, false);
            --busy;
        }
        // Choosing a submenu entry opens a further level instead of closing the menu, so a toggle
        // button stays pressed for it.
        if (getStyle() == kToggleStyle && !submenu) setPressed(false);
        releaseMouse();
        return true;
    }
    case kInteractionEndedNotice:
        return menu.getChosenEntry() == nullptr;
    case kMenuLevelCreatedNotice:
        // Each new level, a submenu included, starts without a choice. State 1 lasts until the
        // root level closes.
        menu.setChosenEntry(nullptr);
        setState(1);
        notifyListeners(kMenuOpenedLevelNotice, payload, false);
        return true;
    case kMenuLevelClosedNotice: {
        const auto& notice = *static_cast<const MenuPathNotice*>(payload);
        // An empty path stands for the root level. Closing a submenu, say with path {2}, leaves
        // the button in its open state.
        if (notice.path == nullptr || notice.path->empty()) {
            setState(0);
            completeClick(nullptr);
        }
        menu.setChosenEntry(nullptr);
        notifyListeners(kMenuClosedLevelNotice, payload, false);
        return true;
    }
    default:
        return false;
    }
}

// ---- Resources ----

void ButtonMenuControl2::loadResources(Form* owner) {
    SwitchControl::loadResources(owner);
    // controlEvent compares ids, so the menu must have the button's id before its notices arrive.
    menu.setId(getId());
    menu.setChosenEntry(nullptr);
    if (!registered) {
        menu.addListener(this);
        registered = true;
    }
    updateCaption();
}

void ButtonMenuControl2::unloadResources() {
    // Closed while this object is still a listener, so the closing notices reach controlEvent and
    // bring the state back to 0.
    if (getForm() != nullptr && getForm()->getContainer() != nullptr && menu.isLoaded()) menu.close();
    menu.setChosenEntry(nullptr);
    if (registered) {
        menu.removeListener(this);
        registered = false;
    }
    SwitchControl::unloadResources();
}

// ---- Record ----

bool ButtonMenuControl2::read(Zh::Zbl::Stream& stream) {
    if (!SwitchControl::read(stream)) return false;
    const std::int32_t version = stream.readInt32();
    bool readShowChoice = showChoice;
    // Records before version 2 have no such byte; the present setting is then kept.
    if (version >= 2) readShowChoice = stream.readInt8() != 0;
    // The qualified call reads the plain control part alone; the entries follow in the layout read
    // below.
    if (!stream.isGood() || !menu.Control::read(stream)) return false;
    const std::int32_t menuVersion = stream.readInt32();
    if (!stream.isGood()) return false;
    if (menuVersion > kButtonMenu2MenuVersion)
        Zh::Zbl::fatalError(kButtonMenu2Unit, kButtonMenu2VersionLine,
                            "Invalid PopupMenu control resource version!");
    const std::int32_t count = stream.readInt32();
    if (!stream.isGood() || count < 0 || menuVersion < 0) return false;
    // Read in full before the tree changes: a broken record leaves the menu as it was.
    std::vector<ButtonMenu2Entry> read;
    // A separator is a single non-zero byte. Other entries are a zero byte, the text and the id,
    // in the order write puts them.
    for (std::int32_t i = 0; i < count; ++i) {
        ButtonMenu2Entry entry;
        entry.separator = stream.readInt8() != 0;
        if (!entry.separator) {
            const std::string bytes = stream.readString();
            entry.id = stream.readInt32();
            entry.text = Zh::Zbl::Translator::resources().translate(
                String::toUtf8(String::fromMultiByte(bytes, kButtonMenu2Encoding)));
        }
        // Tested for each entry, so a count larger than the record ends at the first failed read.
        if (!stream.isGood()) return false;
        read.push_back(std::move(entry));
    }
    showChoice = readShowChoice;
    // The order matters: open levels and the chosen entry refer to entries that clearMenu
    // destroys, so both must be gone before it runs.
    menu.close();
    menu.setChosenEntry(nullptr);
    menu.clearMenu();
    for (const ButtonMenu2Entry& entry : read) {
        if (entry.separator) {
            menu.addSeparator({});
            continue;
        }
        auto* common = new CommonMenuEntry(entry.text);
        common->id = entry.id;
        // The menu owns the entry from here on. The empty path puts it at the root, the only level
        // the record holds.
        menu.addMenuEntry({}, common);
    }
    setState(0);
    // The first entry becomes the choice and, if the choice is shown, the caption.
    selectEntry(0);
    return true;
}

bool ButtonMenuControl2::write(Zh::Zbl::Stream& stream) {
    if (!SwitchControl::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt8(showChoice ? 1 : 0);
    if (!menu.Control::write(stream)) return false;
    stream.writeInt32(kButtonMenu2MenuVersion);
    const std::int32_t count = menu.entryCount({});
    stream.writeInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const MenuEntry* entry = menu.entryAt({i});
        const auto* common = dynamic_cast<const CommonMenuEntry*>(entry);
        // An entry that is no CommonMenuEntry is stored as the separator byte alone, with neither
        // text nor id after it.
        if (common == nullptr) {
            stream.writeInt8(1);
            continue;
        }
        stream.writeInt8(0);
        stream.writeString(String::toMultiByte(common->text, kButtonMenu2Encoding));
        stream.writeInt32(common->id);
    }
    return stream.isGood();
}

} // namespace Vesk
