/*
 * Builds menus as trees of nodes, where an item flagged as a popup points to the node of its
 * submenu. The free functions create, fill and delete the nodes, while HMenu is a thin view on one
 * node that reads it, searches it and grays items below it. Positions are checked in getMenuState,
 * whose all-ones result marks a missing menu or a position out of range.
 */
#include "kv70/window/Menu.h"

namespace Zh::Rwo {

MenuHandle createMenu() {
    return new DETAIL::MenuNode;
}

bool appendMenuItem(MenuHandle menu, std::uint32_t flags, std::int32_t id, MenuHandle subMenu,
                    const char16_t* text) {
    if (menu == nullptr) return false;
    DETAIL::MenuNode::Item item;
    item.flags = flags;
    item.id = id;
    // A submenu passed without the popup flag is not kept, so the tree does not delete it and it
    // stays with the caller.
    item.subMenu = (flags & kMenuPopup) != 0 ? subMenu : nullptr;
    if (text != nullptr) item.text = text;
    menu->items.push_back(std::move(item));
    return true;
}

// Deletes the submenus before the node itself; items without one hold null, which ends the
// recursion. A node must therefore hang under one parent only, and a submenu must not be destroyed
// separately once appended.
void destroyMenu(MenuHandle menu) {
    if (menu == nullptr) return;
    for (const DETAIL::MenuNode::Item& item : menu->items)
        destroyMenu(item.subMenu);
    delete menu;
}

std::uint32_t getMenuState(MenuHandle menu, std::int32_t position) {
    if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
        return 0xFFFFFFFF;
    return menu->items[static_cast<std::size_t>(position)].flags;
}

// Leaves the nodes alone: several HMenu objects may view the same tree, which goes only through
// destroyMenu.
HMenu::~HMenu() = default;

std::int32_t HMenu::getItemCount() const {
    return handle == nullptr ? -1 : static_cast<std::int32_t>(handle->items.size());
}

std::int32_t HMenu::getItemId(std::int32_t position) const {
    const std::uint32_t state = getMenuState(handle, position);
    // The range check comes first, because the all-ones value would also pass as a popup.
    if (state == 0xFFFFFFFF || (state & kMenuPopup) != 0) return -1;
    return handle->items[static_cast<std::size_t>(position)].id;
}

HMenu HMenu::getSubMenu(std::int32_t position) const {
    if (getMenuState(handle, position) == 0xFFFFFFFF) return HMenu();
    return HMenu(handle->items[static_cast<std::size_t>(position)].subMenu);
}

std::int32_t HMenu::getItemKind(std::int32_t position) const {
    const std::uint32_t state = getMenuState(handle, position);
    if ((state & kMenuPopup) != 0) return 1;
    if ((state & kMenuSeparator) != 0) return 2;
    return 0;
}

bool HMenu::findItem(std::int32_t commandId, HMenu& menu, std::int32_t& position) const {
    const std::int32_t count = getItemCount();
    for (std::int32_t i = 0; i < count; ++i) {
        switch (getItemKind(i)) {
        case 0:
            if (getItemId(i) == commandId) {
                menu = *this;
                position = i;
                return true;
            }
            break;
        case 1:
            // A hit inside a submenu reports that submenu and the position in it, not the position
            // here. Without a hit both outputs stay untouched.
            if (getSubMenu(i).findItem(commandId, menu, position)) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

void HMenu::enableItem(std::int32_t commandId, bool enable) {
    if (handle == nullptr) return;
    // Unlike findItem this goes on after a match, so items sharing the id change together, in
    // submenus too.
    for (DETAIL::MenuNode::Item& item : handle->items) {
        if ((item.flags & kMenuPopup) != 0) {
            HMenu(item.subMenu).enableItem(commandId, enable);
        } else if ((item.flags & kMenuSeparator) == 0 && item.id == commandId) {
            item.flags = enable ? (item.flags & ~kMenuGrayed) : (item.flags | kMenuGrayed);
        }
    }
}

} // namespace Zh::Rwo
