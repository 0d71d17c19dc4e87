#pragma once

#include <vector>

#include "kv70/platform/Geometry.h"

namespace Zh::Rwo {

/** One monitor: its rectangle on the virtual screen and what panels leave of it. */
struct Screen {
    Zbl::Rect bounds;
    Zbl::Rect workArea;
    bool valid = false;
};

/** The screen list (XRandR's monitors), built at start and rebuilt when the display changes. Interface
    thread only. */
/** Builds the list once (start step); true when it holds a screen. */
bool buildScreenList();
void rebuildScreenList();
/** Exit step. */
void clearScreenList();
/** The first screen whose bounds hold the point; valid false (all zero) when none does. */
Screen screenAt(const Zbl::Point& point);
/** The primary screen's work area. */
Zbl::Rect getWorkArea();
const std::vector<Screen>& screenList();
/** The bounding rectangle of every screen. */
Zbl::Rect virtualDesktop();

/** Without monitors: one screen of this size at the origin. */
inline constexpr Zbl::Rect kFallbackScreen{0, 0, 1920, 1080};

namespace DETAIL {
/** The list from monitor rectangles and the desktop's work area (empty: none), arranged and sorted. */
void rebuildScreenList(const std::vector<Zbl::Rect>& monitors, const Zbl::Rect& desktopWorkArea);
} // namespace DETAIL

} // namespace Zh::Rwo
