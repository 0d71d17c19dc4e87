#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Detail/MenuEntry.h"

namespace Vesk {

class FormManager;

namespace DETAIL {
class MenuLevel;
}

/** Notifications of a pop-up menu; their payloads live on the sender's stack for the call. */
inline constexpr std::int32_t kMenuEntryChosenNotice = 100001;
inline constexpr std::int32_t kMenuLevelCreatedNotice = 100101;
inline constexpr std::int32_t kMenuLevelClosedNotice = 100102;
inline constexpr std::int32_t kMenuEntryHighlightedNotice = 100103;

/** Payload of 100101: the new level before it is placed. */
struct MenuLevelCreatedNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
    const DETAIL::MenuPath* path = nullptr;
    Control* level = nullptr;
};
/** Payload of 100001, 100102 and 100103. */
struct MenuPathNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
    const DETAIL::MenuPath* path = nullptr;
};

/** A cascading pop-up menu: a sub-form control shown in a form manager's overlay form, each open level a
    list on its inner form (level i has control id i), submenus opening beside their entries after a delay.
    The data comes from a derived class. Owned by whoever opens it (the overlay form only holds it); the
    inner form owns the levels. Interface thread only. */
class PopupMenuControlBase : public SubFormControl {
public:
    static constexpr std::int32_t kPopupId = 0xFFFABC;
    static constexpr std::int32_t kDefaultSubmenuDelay = 10;
    static constexpr Zh::Zbl::Point kDefaultSubmenuOffset{-10, -10};

    PopupMenuControlBase();
    ~PopupMenuControlBase() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;

    virtual std::int32_t entryCount(const DETAIL::MenuPath& path) const = 0;
    /** The entry's kind (1 common, 2 submenu, 3 separator); 0 without an entry at the path. */
    virtual std::int32_t entryKind(const DETAIL::MenuPath& path) const = 0;
    virtual DETAIL::MenuEntry* entryAt(const DETAIL::MenuPath& path) const = 0;
    /** A new level showing the children of the node at the path, or none. */
    virtual DETAIL::MenuLevel* createMenuLevel(const DETAIL::MenuPath& path) = 0;
    /** A level's entry was clicked. */
    virtual void onEntryChosen(const DETAIL::MenuPath& path);

    /** Shows the menu's root level at the point of the manager's overlay form and captures the mouse. */
    void open(Zh::Zbl::Point point, FormManager* manager);
    void close();
    /** Closes the levels deeper than the one showing the entries of the path's node. */
    void closeLevelsAbove(const DETAIL::MenuPath& path);
    /** Makes the path's entry the pending one; its submenu opens after the delay. */
    void setOpenPath(const DETAIL::MenuPath& path);
    void notifyLevelClosed(const DETAIL::MenuPath& path);
    void notifyEntryHighlighted(const DETAIL::MenuPath& path);
    void captureInnerForm();

    void setSubmenuDelay(std::int32_t ticks) { submenuDelay = ticks; }
    void setSubmenuOffset(Zh::Zbl::Point value) { submenuOffset = value; }
    std::int32_t getOpenLevelCount() const { return openLevelCount; }
    const DETAIL::MenuPath& getOpenPath() const { return openPath; }
    std::int32_t getSubmenuCountdown() const { return submenuCountdown; }
    bool isOpen() const { return openLevelCount > 0; }
    /** The open level with the id, or none. */
    DETAIL::MenuLevel* levelAt(std::int32_t levelId) const;

private:
    void openLevel(Zh::Zbl::Point position, const DETAIL::MenuPath& path);
    /** Where a new level goes, in the coordinates of the form that holds the pop-up. */
    Zh::Zbl::Rect placeLevel(Zh::Zbl::Rect at, std::int32_t levelId) const;
    void fitToLevels();
    void tickSubmenu();

    FormManager* formManager = nullptr;
    /** The manager's overlay form, told apart from any other form that holds the pop-up. */
    const Form* shownIn = nullptr;
    std::int32_t openLevelCount = 0;
    DETAIL::MenuPath openPath;
    std::int32_t submenuDelay = kDefaultSubmenuDelay;
    std::int32_t submenuCountdown = -1;
    Zh::Zbl::Point submenuOffset = kDefaultSubmenuOffset;
    std::int32_t dispatchDepth = 0;
    /** Levels taken out while an event was on its way through them; deleted when it is done. */
    std::vector<Control*> retiredLevels;
};

/** One node of a pop-up menu's data tree; owns its entry and its children. */
struct MenuDataTreeNode {
    MenuDataTreeNode* parent = nullptr;
    std::int32_t depth = 0;
    std::unique_ptr<DETAIL::MenuEntry> entry;
    std::vector<std::unique_ptr<MenuDataTreeNode>> children;
};

/** The pop-up menu with its entries in a tree and the fonts its levels are drawn with. Interface thread
    only. */
class PopupMenuControl : public PopupMenuControlBase {
public:
    PopupMenuControl() = default;
    ~PopupMenuControl() override;

    std::int32_t entryCount(const DETAIL::MenuPath& path) const override;
    std::int32_t entryKind(const DETAIL::MenuPath& path) const override;
    DETAIL::MenuEntry* entryAt(const DETAIL::MenuPath& path) const override;
    /** A standard level with this menu's fonts. */
    DETAIL::MenuLevel* createMenuLevel(const DETAIL::MenuPath& path) override;

    void setFontId(std::int32_t fontId) { entryFontId = fontId; }
    /** -1: the entry font. */
    void setSelectedFontId(std::int32_t fontId) { highlightedFontId = fontId; }
    std::int32_t getFontId() const { return entryFontId; }
    std::int32_t getSelectedFontId() const { return highlightedFontId; }
    /** Appends a child owning the entry under the node at the parent path; false (the entry deleted) when no
        node lies there. */
    bool addMenuEntry(const DETAIL::MenuPath& parentPath, DETAIL::MenuEntry* entry);
    /** Appends a separator under the node at the path. */
    bool addSeparator(const DETAIL::MenuPath& parentPath);
    void clearMenu();
    /** The node at the path; none when an index lies outside its node's children. */
    const MenuDataTreeNode* nodeAt(const DETAIL::MenuPath& path) const;

private:
    MenuDataTreeNode root;
    std::int32_t entryFontId = -1;
    std::int32_t highlightedFontId = -1;
};

} // namespace Vesk
