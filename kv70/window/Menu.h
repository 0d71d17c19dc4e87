#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zh::Rwo {

namespace DETAIL {
/** A menu of the in-memory menu tree: a plug-in's child window shows no native menu bar, so menus live here,
    as the system's menus would, with their items' states. */
struct MenuNode {
    struct Item {
        std::uint32_t flags = 0; // kMenuGrayed, kMenuPopup, kMenuSeparator
        std::int32_t id = 0;
        MenuNode* subMenu = nullptr; // owned
        std::u16string text;
    };
    std::vector<Item> items;
};
} // namespace DETAIL

using MenuHandle = DETAIL::MenuNode*;

/** Item state bits, as the system's menus report them. */
inline constexpr std::uint32_t kMenuGrayed = 0x1;
inline constexpr std::uint32_t kMenuPopup = 0x10;
inline constexpr std::uint32_t kMenuSeparator = 0x800;

/** The menu calls of the tree. A menu is destroyed by whoever created it; destroying one destroys its
    submenus. Interface thread only. */
MenuHandle createMenu();
/** Appends an item; a popup item owns subMenu from then on. False for a null menu. */
bool appendMenuItem(MenuHandle menu, std::uint32_t flags, std::int32_t id, MenuHandle subMenu = nullptr,
                    const char16_t* text = nullptr);
void destroyMenu(MenuHandle menu);
/** The item's state bits; 0xFFFFFFFF when there is no such item. */
std::uint32_t getMenuState(MenuHandle menu, std::int32_t position);

/** A menu by handle; destroying the wrapper leaves the menu alive. */
class HMenu {
public:
    HMenu() = default;
    explicit HMenu(MenuHandle menu) : handle(menu) {}
    virtual ~HMenu();
    HMenu(const HMenu&) = default;
    HMenu& operator=(const HMenu&) = default;

    MenuHandle getHandle() const { return handle; }
    void setHandle(MenuHandle menu) { handle = menu; }
    std::int32_t getItemCount() const;
    std::int32_t getItemId(std::int32_t position) const;
    /** A wrapper of the submenu's handle (null when the item opens none). */
    HMenu getSubMenu(std::int32_t position) const;
    /** 1 an item that opens a submenu, 2 a separator, 0 a command item. */
    std::int32_t getItemKind(std::int32_t position) const;
    /** Depth first, in position order, each submenu before the items after it; separators skipped. */
    bool findItem(std::int32_t commandId, HMenu& menu, std::int32_t& position) const;
    /** Enables or greys every command item with that id, in this menu and its submenus. */
    void enableItem(std::int32_t commandId, bool enable);

private:
    MenuHandle handle = nullptr;
};

/** The menu a window shows through WindowImpl::setMenu. */
class HMenuBar : public HMenu {
public:
    using HMenu::HMenu;
};

/** One command of a menu, handed to event targets by the menu-initialisation event to enable or grey it. */
struct MenuCommand {
    std::int32_t commandId = 0;
    HMenu menu;
    void setEnabled(bool enable) { menu.enableItem(commandId, enable); }
};

} // namespace Zh::Rwo
