#pragma once

#include "platform/vstgui/CParamDisplay.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {
class PopupMenu;
}

/** A menu button: it shows its current entry's text (as a CParamDisplay draws; transparent with
    setTransparency) and, clicked with the left or right button, pops its entries up below itself through the
    window layer's popup menu on the frame's connection. Entries are texts; "-" adds a separator (which counts
    as an entry); an entry may hold a submenu, whose own entries the popup shows beside it. The value is the
    current entry's index (0 .. entries - 1; min 0, max entries - 1). A choice sets the value of the menu it
    was made in (this one or a submenu) and tells that menu's listener (the submenu's own, else this one's)
    with that menu as the control. A submenu is held by one reference of its parent menu. Interface thread. */
class COptionMenu : public CParamDisplay {
public:
    enum EntryFlags : long { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2 };

    COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, const long style = 0);
    ~COptionMenu() override;

    /** Appends (index -1) or inserts a text entry; "-" is a separator. False for a null text or a bad index.
     */
    bool addEntry(const char* text, long index = -1, long itemFlags = kNoFlags);
    /** Appends an entry that opens subMenu, taking a reference to it. */
    bool addEntry(COptionMenu* subMenu, const char* text);
    /** Appends a separator. */
    bool addSeparator() { return addEntry("-"); }
    bool setEntry(long index, const char* text);
    bool removeEntry(long index);
    bool removeAllEntry();
    long getNbEntries() const { return static_cast<long>(entries.size()); }
    /** Copies the entry's text (at most 255 characters and the terminator) into text; false outside. */
    bool getEntry(long index, char* text) const;
    /** The entry's text; null outside. */
    const char* getEntryText(long index) const;
    bool isSeparator(long index) const;
    /** The entry's submenu, null when it has none. */
    COptionMenu* getSubMenu(long index) const;

    /** The current entry's index, its text copied to text when given; countSeparator false leaves the
        separators before it out of the count. -1 with no entries. */
    long getCurrent(char* text = nullptr, bool countSeparator = true) const;
    /** Makes an entry current (as setValue); false outside the entries. */
    bool setCurrent(long index, bool countSeparator = true);
    /** Takes the nearest entry index, limited to the entries. */
    void setValue(float newValue) override;

    bool checkEntry(long index, bool isChecked);
    /** Ticks this entry and clears every other. */
    bool checkEntryAlone(long index);
    bool isCheckEntry(long index) const;
    /** Enables or disables an entry: a disabled one cannot be chosen. */
    bool setEntryEnabled(long index, bool isEnabled);
    bool isEntryEnabled(long index) const;

    /** The last choice: its index in the menu it was made in, -1 before any. */
    long getLastResult() const { return lastResult; }
    COptionMenu* getLastItemMenu(long& indexInMenu) const;

    /** Applies a choice as the popup does: menu (this one or one of its submenus, at any depth) takes index,
        then its listener hears it. False when menu is not this one's or index is no choosable entry. */
    bool chooseEntry(COptionMenu* menu, long index);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    /** Pops the menu up now (what a click does); returns once it was chosen from or dismissed. */
    void takeFocus() override;

    /** While the popup is open (its nested loop runs): its top level's X11 window, else 0. */
    std::uintptr_t getPopupWindow() const;
    /** While the popup is open: where an entry of this menu or an open submenu shows, in screen pixels;
        empty when it is not shown. */
    CRect getEntryScreenRect(const COptionMenu* menu, long index) const;
    /** While the popup is open: closes it without a choice. */
    void dismissPopup();
    bool isPopupOpen() const { return popup != nullptr; }

    /** For tests without a display: replaces the popup. The hook answers the menu and entry to choose (as
        chooseEntry), or nullopt for a dismissed popup; an empty hook restores the popup. */
    struct Choice {
        COptionMenu* menu = nullptr;
        long index = -1;
    };
    using PopupHook = std::function<std::optional<Choice>(COptionMenu& menu)>;
    static void setPopupHook(PopupHook hook);

private:
    struct Entry {
        std::string text;
        bool isSeparator = false;
        bool isChecked = false;
        bool isEnabled = true;
        bool isTitle = false;
        COptionMenu* subMenu = nullptr;
    };
    bool contains(const COptionMenu* menu) const;
    void releaseSubMenus();

    std::vector<Entry> entries;
    CBitmap* bgWhenClick = nullptr;
    long lastResult = -1;
    COptionMenu* lastMenu = nullptr;
    platform::x11::PopupMenu* popup = nullptr; // while open: the one on takeFocus's stack
    std::vector<Choice> shownChoices;          // while open: what each popup id (from 1) chooses
    bool isClicked = false;
};
