#pragma once

#include "platform/x11/Geometry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class Connection;

/** One row of a popup menu: a text, a separator, or an entry that opens the children beside it. */
struct MenuEntry {
    std::string text;
    bool isSeparator = false;
    bool isTicked = false;
    bool isEnabled = true;
    /** What run() answers when the entry is chosen: above 0. */
    int id = 0;
    std::vector<MenuEntry> children;

    bool isChoosable() const { return !isSeparator && isEnabled && children.empty(); }
    bool opensSubMenu() const { return !isSeparator && isEnabled && !children.empty(); }
};

/** A popup menu of the window layer: override-redirect windows of the connection (one per open level) with
    the input grabbed, in a nested modal loop on the connection. A click or Return on an entry chooses it;
    Escape, a press outside every level or a lost connection dismisses the menu. The texts are drawn as they
    stand (UTF-8; an "&" is a literal ampersand). Made and run on the connection's thread. */
class PopupMenu {
public:
    /** scale: the backing's pixels per point (sizes and the font follow it). */
    explicit PopupMenu(Connection& connection, float scale = 1.0f);
    /** Deleted by a handler inside its own loop: the loop ends, and run() touches nothing of it after. */
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    /** Shows entries with the first level's top-left at screenAt (kept on the screen) and runs the loop; the
        chosen entry's id, 0 when none was chosen (nothing to show, already open, dismissed). nullopt: the
        object was deleted during the loop, and the caller must not touch what owned it. aroundLoop, when
        given, runs the loop it is handed (to leave a lock meanwhile); it must call it exactly once. */
    std::optional<int> run(const std::vector<MenuEntry>& entries, Point screenAt,
                           const std::function<void(const std::function<void()>&)>& aroundLoop = {});

    bool isOpen() const { return session != nullptr; }
    /** The X11 window of the open menu's first level; 0 while closed. */
    WindowId openWindow() const;
    /** Closes the open menu without a choice; nothing while it is closed. */
    void dismiss();
    /** Where an open level shows the entry of an id (screen pixels); empty when it is not shown. */
    Rect entryScreenFrame(int id) const;

private:
    struct Session;
    class MenuWindow;

    Connection& x11;
    float scale;
    Session* session = nullptr; // the open menu's, on run's stack
};

} // namespace platform::x11
