#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/platform/String.h"

namespace Zh::Rwo {

class WindowBase;

/** The creation parameters of windows and dialogs. */
struct WindowParams {
    Zbl::Rect rect;
    Zbl::String title;
    WindowBase* parent = nullptr;
    std::uint32_t style = 0;
};

} // namespace Zh::Rwo
