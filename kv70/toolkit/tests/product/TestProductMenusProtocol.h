#pragma once

#include <cstdint>

// What the toolkit test product's tests ask of its menus page through effVendorSpecific (index, then value
// and ptr), beside the requests of TestProductProtocol.h.
namespace toolkit_product {

/** Fills the MenusPageQuery at ptr; 0 without the page. */
inline constexpr std::int32_t kAskMenusPage = 0x546B0140;

/** The menus page: the preset button with its tree menu, and the size button with its self-drawn menu;
    rectangles in the editor window's pixels (left, top, right, bottom). */
struct MenusPageQuery {
    std::int32_t level = 0; // asked: the preset menu's level
    std::int32_t row = 0;   // asked: a row of that level, and of the size menu
    std::int32_t presetButton[4] = {};
    std::int32_t presetState = 0;
    std::int32_t presetOpenLevels = 0;
    std::int32_t presetLevel[4] = {};
    std::int32_t presetEntry[4] = {};
    std::int32_t presetChoices = 0;
    char presetCaption[64] = {};
    char presetPath[64] = {}; // the last chosen path, "1.0"
    std::int32_t sizeButton[4] = {};
    std::int32_t sizeState = 0;
    bool sizeMenuOpen = false;
    bool sizeScrollBar = false;
    std::int32_t sizeMenu[4] = {};
    std::int32_t sizeContent[4] = {};
    std::int32_t sizeEntry[4] = {}; // the row's, where it is drawn now (scrolled)
    std::int32_t sizeScrollY = 0;
    std::int32_t sizeCheck = 0; // the row's check state
    std::int32_t sizeChoices = 0;
    bool sizeSubmenuOpen = false;
    std::int32_t sizeSubmenu[4] = {};
    char sizeCaption[64] = {};
};

} // namespace toolkit_product
