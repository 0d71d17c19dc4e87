#pragma once

#include <cstdint>

namespace Vesk {

/** The toolkit-wide defaults that the menu controls read when they are made: the menu font id, the
    background, highlighted background, shadow and line colours (0xAARRGGBB) and whether highlighted text is
    drawn styled. Process-wide; set at start-up and by forms before they build their menus, on the interface
    thread. */
struct ControlDefaults {
    std::int32_t fontId = 1;
    std::uint32_t background = 0xFFB0B0B0;
    std::uint32_t highlightedBackground = 0xFFFFFFFF;
    std::uint32_t shadow = 0xFF0F0F0F;
    std::uint32_t line = 0xFFF0F0F0;
    bool drawsHighlightedTextStyled = false;
};

namespace DETAIL {
inline ControlDefaults controlDefaults;
inline std::int32_t defaultControlOption = 1;
} // namespace DETAIL

inline void setControlDefaults(std::int32_t fontId, std::uint32_t background,
                               std::uint32_t highlightedBackground, std::uint32_t shadow, std::uint32_t line,
                               bool drawsHighlightedTextStyled) {
    DETAIL::controlDefaults = {fontId, background, highlightedBackground,
                               shadow, line,       drawsHighlightedTextStyled};
}
inline const ControlDefaults& getControlDefaults() {
    return DETAIL::controlDefaults;
}

/** The placement that a menu button of placement 2 follows (0 at the button's top-left corner, 1 below it). */
inline void setDefaultControlOption(std::int32_t placement) {
    DETAIL::defaultControlOption = placement;
}
inline std::int32_t getDefaultControlOption() {
    return DETAIL::defaultControlOption;
}

} // namespace Vesk
