// The button menu control: opening its self-drawn menu, passing the choice on as its state, the caption and
// the record.
#include "kv70/toolkit/Menus/ButtonMenuControl.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

namespace {

constexpr const char* kButtonMenuUnit = "src\\Menus\\ButtonMenu_Vesk";
constexpr int kButtonMenuVersionLine = 388;
constexpr std::int32_t kButtonMenuCause = 1000;
constexpr std::int32_t kButtonMenuEscapeKey = 1;

} // namespace

ButtonMenuControl::ButtonMenuControl() {
    setToggles(false);
    setSilent(true);
    menu.setOpenMode(PopupMenu::kOwnerOnly);
}

ButtonMenuControl::~ButtonMenuControl() {
    // closeAll acts on whichever root menu is open, so it is called only when that is this
    // button's; another control's menu stays open.
    if (menu.isOpen() && PopupMenu::openRootMenu() == &menu) PopupMenu::closeAll();
    if (registered) menu.removeListener(this);
}

void ButtonMenuControl::updateCaption() {
    if (!captionFollows) return;
    const PopupMenu* level = menu.findChosenLevel();
    // With nothing chosen the caption keeps its text.
    if (level == nullptr) return;
    setText(level->entryAt(level->getChosenIndex())->caption);
}

void ButtonMenuControl::openMenu() {
    Form* owner = getForm();
    if (owner == nullptr) return;
    // A placement of 2 stands for the default. After that, 1 opens the menu at the bottom edge and
    // other values at the top: for a button from 20 to 45 that is y = 45 or y = 20.
    const std::int32_t where = placement == 2 ? kDefaultPlacement : placement;
    const auto& r = getRect();
    menu.open(r.left, where == 1 ? r.bottom : r.top, owner, true, false);
}

bool ButtonMenuControl::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kMouseButtonEvent) {
        const auto& mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        const bool accepted =
            !isLeftButtonOnly() || mouse.button == static_cast<std::int32_t>(Zh::Rwo::kLeftButton);
        // Toggle buttons open on the press, on-release buttons on the release; a button of another
        // style does not open its menu here.
        const bool opens = (mouse.action == 1 && getStyle() == kToggleStyle) ||
                           (mouse.action == 2 && getStyle() == kOnReleaseStyle);
        if (accepted && opens) {
            ButtonMenuOpening opening{kButtonMenuCause, payload, &menu};
            // The menu is still closed at this point, so listeners can prepare its entries.
            notifyListeners(kButtonMenuOpeningNotice, &opening, true);
            // Begun before opening, so that a notice from the menu finds an interaction to finish:
            // controlEvent ends it on a choice and cancels it on closing.
            beginInteraction(kButtonMenuCause, 0);
            openMenu();
            // After a release no button is held any more, so the menu must take the mouse itself
            // to follow the moves.
            if (menu.isOpen() && mouse.action == 2) menu.captureMouse();
        }
        return SwitchControl::handleEvent(eventId, payload);
    }
    if ((eventId == Zh::Rwo::kMouseMoveEvent) && menu.isOpen()) {
        // Once the pointer moves with the menu open, the button's click is over and the mouse
        // belongs to the menu.
        completeClick(nullptr);
        menu.captureMouse();
        // A copy, because the coordinates may be changed below and the sender's event must keep
        // its own.
        Zh::Rwo::MouseMoveEvent moved = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        // The menu lives in the overlay form, in window coordinates.
        if (menu.isInOverlay()) {
            Zh::Zbl::Point at{moved.x, moved.y};
            getForm()->pointToWindow(at);
            moved.x = at.x;
            moved.y = at.y;
        }
        menu.handleEvent(eventId, &moved);
        return true;
    }
    if (eventId == Zh::Rwo::kKeyDownEvent && menu.isOpen() &&
        static_cast<const Zh::Rwo::KeyEvent*>(payload)->keyCode == kButtonMenuEscapeKey) {
        completeClick(nullptr);
        // Escape closes without a choice, so the interaction is cancelled, not ended.
        PopupMenu::closeAll();
        cancelInteraction(Zh::Rwo::kKeyDownEvent, 0);
        return true;
    }
    return SwitchControl::handleEvent(eventId, payload);
}

bool ButtonMenuControl::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (controlId != getId()) return false;
    if (eventId == kPopupMenuChosenNotice) {
        const auto& chosen = *static_cast<const PopupMenuChosen*>(payload);
        // A negative index changes no state and sends no report, but the button is still released
        // and the interaction ended below.
        if (chosen.index >= 0) {
            ++busy;
            setState(chosen.index);
            // The state is read back after it was set, so the report carries what the control
            // really holds: for the entry at index 3, whatever setState(3) left.
            ButtonMenuReport report{kPopupMenuChosenNotice, payload, getState()};
            notifyListeners(kButtonMenuChoiceNotice, &report, false);
            updateCaption();
            --busy;
        }
        if (getStyle() == kToggleStyle) setPressed(false);
        releaseMouse();
        endInteraction(kPopupMenuChosenNotice, 0);
        return true;
    }
    // Closing undoes the press as a choice does, but cancels the interaction.
    if (eventId == kPopupMenuClosedNotice) {
        if (getStyle() == kToggleStyle) setPressed(false);
        releaseMouse();
        cancelInteraction(kPopupMenuClosedNotice, 0);
        return true;
    }
    return false;
}

void ButtonMenuControl::loadResources(Form* owner) {
    SwitchControl::loadResources(owner);
    // The menu's notices are recognised in controlEvent by this shared id.
    menu.setId(getId());
    if (!registered) {
        menu.addListener(this);
        registered = true;
    }
    updateCaption();
}

void ButtonMenuControl::unloadResources() {
    // Done before the listener is removed, so the closing can still be reported to this control.
    if (menu.isOpen() && PopupMenu::openRootMenu() == &menu) PopupMenu::closeAll();
    if (registered) {
        menu.removeListener(this);
        registered = false;
    }
    SwitchControl::unloadResources();
}

bool ButtonMenuControl::read(Zh::Zbl::Stream& stream) {
    if (!SwitchControl::read(stream)) return false;
    // Taken as unsigned so that one comparison catches negative versions too: -1 becomes
    // 0xFFFFFFFF, far above the newest.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kButtonMenuUnit, kButtonMenuVersionLine,
                            "Invalid ButtonMenu control resource version!");
    bool follows = captionFollows;
    if (version == 2) follows = stream.readInt8() != 0;
    if (!stream.isGood()) return false;
    if (!menu.read(stream)) return false;
    // Taken over only after the menu has been read, so a failure there leaves the caption rule as
    // it was.
    captionFollows = follows;
    return true;
}

bool ButtonMenuControl::write(Zh::Zbl::Stream& stream) {
    if (!SwitchControl::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt8(captionFollows ? 1 : 0);
    return menu.write(stream);
}

} // namespace Vesk
