/*
 * Keeps the list of screens, sorted along the direction in which they are arranged, and the
 * rectangle around them all. The platform's monitors and work area pass through
 * rebuildScreenList() into the DETAIL overload, which fills both. buildScreenList() and
 * clearScreenList() bracket regular use, while screenAt() and getWorkArea() fill an empty list on
 * demand.
 */
#include "kv70/window/Screens.h"

#include <algorithm>

#include "platform/x11/Monitors.h"

namespace Zh::Rwo {

namespace {

std::vector<Screen> screens;
Zbl::Rect desktop{0, 0, 1, 1};
bool isActive = false;

/** Whether the screens lie one above another: a screen's span (right inclusive) holds the previous screen's
    horizontal centre. */
bool isArrangedVertically(const std::vector<Screen>& list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        const Zbl::Rect& previous = list[i - 1].bounds;
        const std::int32_t centre = previous.left + previous.width() / 2;
        if (list[i].bounds.left <= centre && centre <= list[i].bounds.right) return true;
    }
    return false;
}

} // namespace

namespace DETAIL {

void rebuildScreenList(const std::vector<Zbl::Rect>& monitors, const Zbl::Rect& desktopWorkArea) {
    screens.clear();
    // The union below starts from this rectangle, so the desktop takes in the origin wherever the
    // monitors lie.
    desktop = {0, 0, 1, 1};
    for (const Zbl::Rect& monitor : monitors) {
        Zbl::Rect work = monitor;
        if (!desktopWorkArea.isEmpty()) {
            // One work area serves the whole desktop, so each monitor takes its share; a monitor
            // that it misses keeps its full bounds.
            const Zbl::Rect cut = monitor.intersected(desktopWorkArea);
            if (!cut.isEmpty()) work = cut;
        }
        screens.push_back({monitor, work, true});
        desktop.left = std::min(desktop.left, monitor.left);
        desktop.top = std::min(desktop.top, monitor.top);
        desktop.right = std::max(desktop.right, monitor.right);
        desktop.bottom = std::max(desktop.bottom, monitor.bottom);
    }
    if (!screens.empty()) {
        const bool isVertical = isArrangedVertically(screens);
        // Screens with equal edges, such as mirrored ones, keep the platform's order.
        std::stable_sort(screens.begin(), screens.end(), [isVertical](const Screen& a, const Screen& b) {
            return isVertical ? a.bounds.top < b.bounds.top : a.bounds.left < b.bounds.left;
        });
        return;
    }
    // No display: one screen of the usual size.
    screens.push_back({kFallbackScreen, kFallbackScreen, true});
    desktop = kFallbackScreen;
}

} // namespace DETAIL

void rebuildScreenList() {
    std::vector<Zbl::Rect> monitors;
    for (const platform::MonitorInfo& monitor : platform::listMonitors())
        monitors.push_back(
            {monitor.left, monitor.top, monitor.left + monitor.width, monitor.top + monitor.height});
    Zbl::Rect workArea;
    if (!monitors.empty()) {
        if (const std::optional<platform::WorkArea> area = platform::desktopWorkArea(); area)
            workArea = {area->left, area->top, area->left + area->width, area->top + area->height};
    }
    DETAIL::rebuildScreenList(monitors, workArea);
}

bool buildScreenList() {
    // Lists filled on demand leave isActive false, so the first call here still queries the
    // monitors afresh.
    if (!isActive) {
        rebuildScreenList();
        isActive = true;
    }
    return !screens.empty();
}

void clearScreenList() {
    if (!isActive) return;
    screens.clear();
    desktop = {0, 0, 1, 1};
    isActive = false;
}

Screen screenAt(const Zbl::Point& point) {
    if (screens.empty()) rebuildScreenList();
    for (const Screen& screen : screens)
        if (screen.bounds.contains(point)) return screen;
    // No screen holds the point; callers test valid before using the result.
    return {};
}

Zbl::Rect getWorkArea() {
    if (screens.empty()) rebuildScreenList();
    // The primary screen is the one at the origin, as the system places it.
    const Screen primary = screenAt({0, 0});
    if (primary.valid) return primary.workArea;
    // With no screen at the origin, the first one in sorted order stands in.
    return screens.empty() ? kFallbackScreen : screens.front().workArea;
}

const std::vector<Screen>& screenList() {
    // The reference is to the shared list, whose elements change with the next rebuild or clear.
    return screens;
}

Zbl::Rect virtualDesktop() {
    return desktop;
}

} // namespace Zh::Rwo
