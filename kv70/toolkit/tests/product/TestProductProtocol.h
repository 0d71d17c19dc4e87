#pragma once

#include <cstdint>

// What the toolkit test product's tests ask it through effVendorSpecific (index, then value and ptr): the
// test product's own seam, answered 0 without an open editor.
namespace toolkit_product {

/** Answers the editor window's X window id. */
inline constexpr std::int32_t kAskWindowId = 0x546B0001;
/** Fills the ScrollState at ptr. */
inline constexpr std::int32_t kAskScrollState = 0x546B0002;
/** Resizes the content form to the int32 width and height at ptr. */
inline constexpr std::int32_t kResizeContent = 0x546B0003;

/** The content form's scroll offset and its bars' items, in the editor window's coordinates. */
struct ScrollState {
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t verticalThumb[4] = {}; // left, top, right, bottom
    std::int32_t horizontalThumb[4] = {};
    std::int32_t viewport[4] = {};
    bool verticalShown = false;
    bool horizontalShown = false;
};

} // namespace toolkit_product
