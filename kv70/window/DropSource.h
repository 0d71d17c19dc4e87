#pragma once

#include <cstdint>

#include "kv70/window/EventTarget.h"

namespace Zh::Rwo {

/** Mixed into controls that can start a drag (text fields, lists): watches the mouse events the control gets
    and says when a press has become a drag. Interface thread only. */
class DropSource {
public:
    /** trackDragGesture's answers. */
    static constexpr std::int32_t kNotInvolved = 0;
    static constexpr std::int32_t kTracking = 1;
    static constexpr std::int32_t kStartDrag = 2;
    /** A move within this squared distance of the press (about 2.6 pixels) is no drag yet. */
    static constexpr std::int32_t kDragDistanceSquared = 7;

    virtual ~DropSource() = default;
    /** Whether the press point lies on something draggable. */
    virtual bool canStartDrag(const MouseEvent& event) = 0;
    /** The time (ms) a press must be held before a move starts the drag. */
    virtual void setDragDelay(std::int32_t milliseconds) { dragDelay = milliseconds; }

    /** For event ids 1000, 1001, 1002 and 1005 with their payload (MouseEvent or MouseMoveEvent): 0 not
        involved, 1 a press is being tracked (no click yet), 2 start the drag now. */
    std::int32_t trackDragGesture(std::int32_t eventId, const void* payload);
    /** When canStartDrag agrees: stores the press time and point and answers true. */
    bool beginTracking(const MouseEvent& event);
    void setEnabled(bool isEnabled) { enabled = isEnabled; }
    bool isEnabled() const { return enabled; }

    /** The platform library's clock in ms (32 bits); tests put a clock of their own in (null: the real one). */
    using Clock = std::uint32_t (*)();
    static std::uint32_t now();
    static void setClock(Clock clock);

private:
    std::int32_t pressX = 0;
    std::int32_t pressY = 0;
    std::uint32_t pressTime = 0; // 0: no press tracked
    std::int32_t dragDelay = 0;
    bool enabled = true;
};

} // namespace Zh::Rwo
