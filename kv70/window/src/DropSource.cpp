/*
 * Decides when a mouse press turns into a drag: the pointer must have moved far enough and the
 * delay must have passed. A press time of 0 stands for no press, and starting a drag resets it, so
 * one press starts at most one drag.
 */
#include "kv70/window/DropSource.h"

#include "kv70/platform/StopWatch.h"
#include "kv70/window/WindowEvents.h"

namespace Zh::Rwo {

namespace {
DropSource::Clock clockOverride = nullptr;
} // namespace

std::uint32_t DropSource::now() {
    if (clockOverride != nullptr) return clockOverride();
    return static_cast<std::uint32_t>(Zbl::countsToMilliseconds(Zbl::getPerformanceCounter()));
}

// A null clock brings back the performance counter.
void DropSource::setClock(Clock clock) {
    clockOverride = clock;
}

bool DropSource::beginTracking(const MouseEvent& event) {
    if (!canStartDrag(event)) return false;
    pressTime = now();
    // 0 means no press: a press at the clock's 0 counts as one a millisecond later.
    if (pressTime == 0) pressTime = 1;
    pressX = event.x;
    pressY = event.y;
    return true;
}

std::int32_t DropSource::trackDragGesture(std::int32_t eventId, const void* payload) {
    switch (eventId) {
    case kMouseButtonEvent: {
        const auto& mouse = *static_cast<const MouseEvent*>(payload);
        if (enabled && mouse.isLeftPress() && !mouse.isLeftDoubleClick() && beginTracking(mouse)) return kTracking;
        pressTime = 0;
        return kNotInvolved;
    }
    case kMouseLeaveEvent: pressTime = 0; return kNotInvolved;
    case kMouseMoveCapturedEvent:
    case kMouseMoveEvent: {
        if (pressTime == 0) return kNotInvolved;
        const auto& move = *static_cast<const MouseMoveEvent*>(payload);
        // Widened to 64 bits before squaring, as large distances would overflow 32. Comparing
        // squares avoids a root: 3 and 4 give 25.
        const std::int64_t dx = move.x - pressX;
        const std::int64_t dy = move.y - pressY;
        if (dx * dx + dy * dy <= kDragDistanceSquared) return kTracking;
        // The unsigned difference stays right when the 32-bit clock wraps between press and move.
        if (static_cast<std::int64_t>(now() - pressTime) < dragDelay) return kTracking;
        pressTime = 0;
        return kStartDrag;
    }
    default: return kNotInvolved;
    }
}

} // namespace Zh::Rwo
