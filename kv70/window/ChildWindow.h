#pragma once

#include "kv70/window/Window.h"

namespace Zh::Rwo {

struct WindowParams;

/** A window that fills a part of its parent (the "ZhChildWindow" class). Interface thread only. */
class ChildWindow : public Window {
public:
    ChildWindow() = default;
    /** Without both size and position given, the parent's client size at (0, 0). False when no native window
        could be made (no parent, a parent that is gone, no display). */
    bool open(const WindowParams& params);
};

} // namespace Zh::Rwo
