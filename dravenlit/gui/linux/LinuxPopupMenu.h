#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/gui/Menu.h"
#include "platform/x11/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::x11 {
class Connection;
class PopupMenu;
} // namespace platform::x11

namespace gui {

class UserInterface;

/** A popup menu of a window on Linux, made by the user interface's createPopupMenu: shown as override-
    redirect X11 windows of the window's own connection (one per open sub-menu) in a nested event loop,
    with the window's lock released meanwhile so that a render thread keeps drawing. The item the user picks
    is selected. Owned by its client; interface thread only. */
class LinuxPopupMenu : public PopupMenu {
public:
    /** window: the window control's X11 window, whose top-left the menu is placed from. */
    LinuxPopupMenu(UserInterface& owningInterface, platform::x11::Connection& connection,
                   std::uintptr_t window);
    ~LinuxPopupMenu() override;

    /** Returns when an item was picked (and selected) or the menu was dismissed: a click outside it, Escape,
        or a lost connection. Nothing happens off the interface thread or while the menu is already open. */
    void show(const BasicRect<float>& rect) override;

    /** The X11 window of the open menu's top level, 0 while it is closed. */
    std::uintptr_t openWindow() const;
    /** Closes the open menu without a choice; nothing while it is closed. */
    void dismiss();
    /** Where the open menu shows the item of an identifier (screen pixels); empty when it is not shown. */
    platform::x11::Rect itemScreenFrame(int id) const;
    /** The items of the last showing, by their identifier minus 1; stale once the menu changed. */
    const std::vector<MenuItem*>& shownItems() const { return shown; }

    NotifyEvent showing;

private:
    UserInterface& ui;
    platform::x11::Connection& x11;
    std::uintptr_t windowControl;
    std::vector<MenuItem*> shown;
    std::unique_ptr<platform::x11::PopupMenu> popup; // the last showing's
};

} // namespace gui
