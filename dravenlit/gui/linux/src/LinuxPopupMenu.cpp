#include "dravenlit/gui/linux/LinuxPopupMenu.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/src/NativeInput.h"
#include "platform/x11/Connection.h"
#include "platform/x11/PopupMenu.h"
#include "platform/x11/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gui {

namespace x11 = platform::x11;

namespace {

/** Numbers the visible items in the order shown (identifier = position + 1), sub-menus after their item.
    The count is read again after every item. */
void collect(const Menu& menu, std::vector<MenuItem*>& shown, std::vector<x11::MenuEntry>* entries) {
    for (int i = 0; i < menu.count(); ++i) {
        MenuItem* item = menu.item(i);
        if (item == nullptr || !item->visible.get()) continue;
        shown.push_back(item);
        x11::MenuEntry entry;
        entry.text = item->text.get();
        entry.isSeparator = item->isSeparator();
        entry.isTicked = item->ticked.get();
        entry.isEnabled = item->enabled.get();
        entry.id = static_cast<int>(shown.size());
        collect(*item, shown, entries != nullptr ? &entry.children : nullptr);
        if (entries != nullptr) entries->push_back(std::move(entry));
    }
}

} // namespace

LinuxPopupMenu::LinuxPopupMenu(UserInterface& owningInterface, x11::Connection& connection,
                               std::uintptr_t window)
    : ui(owningInterface), x11(connection), windowControl(window) {}

// Deleted by a handler inside its own loop: the popup's destructor ends the loop, and show touches nothing
// of this menu after.
LinuxPopupMenu::~LinuxPopupMenu() = default;

std::uintptr_t LinuxPopupMenu::openWindow() const {
    return popup != nullptr ? popup->openWindow() : 0;
}

void LinuxPopupMenu::dismiss() {
    if (popup != nullptr) popup->dismiss();
}

x11::Rect LinuxPopupMenu::itemScreenFrame(int id) const {
    return popup != nullptr ? popup->entryScreenFrame(id) : x11::Rect{};
}

void LinuxPopupMenu::show(const BasicRect<float>& rect) {
    if (!ui.isInterfaceThread() || (popup != nullptr && popup->isOpen()) || x11.isLost()) return;
    showing.fire(this);
    if (x11::Window* parent = x11.find(windowControl)) parent->update();
    ui.setPopupDismissState(1);
    shown.clear();
    std::vector<x11::MenuEntry> entries;
    collect(*this, shown, &entries);
    if (entries.empty()) return;

    const float scale = ui.backing().scaleFactor > 0.0f ? ui.backing().scaleFactor : 1.0f;
    popup = std::make_unique<x11::PopupMenu>(x11, scale);
    const x11::Point corner = native::screenPosition(x11, windowControl);
    // A rectangle that is not a number, or beyond any screen, opens the menu at the window's corner.
    const x11::Point at{corner.x + native::toPixels(rect.left, scale),
                        corner.y + native::toPixels(rect.bottom, scale)};
    // The render thread may take the window's lock while the user chooses; the Lock survives a window
    // closed meanwhile.
    RootControl* root = ui.rootControl();
    const std::optional<int> id = popup->run(entries, at, [root](const std::function<void()>& loop) {
        std::optional<RootControl::Lock> hold;
        if (root != nullptr) {
            hold.emplace(*root);
            hold->release();
        }
        loop();
        if (hold) hold->reacquire();
    });
    if (!id) return;

    // A handler run by the loop may have changed the menu or deleted items: only an item still shown under
    // the same identifier, and still choosable, is selected.
    if (*id < 1 || *id > static_cast<int>(shown.size())) return;
    std::vector<MenuItem*> now;
    collect(*this, now, nullptr);
    const auto index = static_cast<std::size_t>(*id - 1);
    if (index >= now.size() || now[index] != shown[index]) return;
    MenuItem* item = now[index];
    if (!item->enabled.get() || item->isSeparator() || item->count() > 0) return;
    item->select();
}

} // namespace gui
