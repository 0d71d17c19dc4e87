#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"

namespace Zh::Rwo {

class WindowBase;

/** The creation parameters of windows and dialogs. */
struct WindowParams {
    /** The flags: which fields count and how. */
    static constexpr std::uint32_t kHasSize = 0x1;
    static constexpr std::uint32_t kHasPosition = 0x2;
    static constexpr std::uint32_t kClientSize = 0x4;
    static constexpr std::uint32_t kClientPosition = 0x8;
    static constexpr std::uint32_t kHasTitle = 0x10;
    static constexpr std::uint32_t kHasBackground = 0x20;
    static constexpr std::uint32_t kHasParent = 0x40;
    /** extraFlags: accept drops, the system menu's zoom and toolbar items; the low byte the dialog frame bits
        (0x2 sizing border, 0x8 popup without caption, 0x10 close box, 0x80 no frame). */
    static constexpr std::uint32_t kAcceptsDrops = 0x400;
    static constexpr std::uint32_t kZoomItem = 0x20000;
    static constexpr std::uint32_t kToolbarItem = 0x40000;

    std::uint32_t flags = 0;
    std::uint32_t extraFlags = 0;
    Zbl::Rect rect;
    Zbl::String title;
    std::uint32_t background = 0; // 0x00RRGGBB; 0 the system window colour
    WindowBase* parent = nullptr;
    std::uint32_t style = 0;
};

} // namespace Zh::Rwo
