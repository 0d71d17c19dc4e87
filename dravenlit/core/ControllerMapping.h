#pragma once

#include "dravenlit/core/NotifyEvent.h"

#include <array>
#include <cstdint>

/** The MIDI controller map: for each of the 128 controller numbers at most one target id (-1 none). One map
    per process holds the user's assignments; the first plug-in core makes it and the last deletes it, each
    core listening to changedEvent so that its host adapter passes the map on to the processor. Interface
    threads, under the plug-in lock where the process-wide map is made and watched. */
class ControllerMapping {
public:
    static constexpr int kControllerCount = 128;
    static constexpr std::int32_t kNoTarget = -1;

    ControllerMapping();
    ControllerMapping(const ControllerMapping&) = delete;
    ControllerMapping& operator=(const ControllerMapping&) = delete;

    /** kNoTarget for a controller outside 0 to 127. */
    std::int32_t targetOf(int controller) const;
    /** Stores the id and fires changedEvent (with the map as sender) when it changed. false, with nothing
        changed, for a controller outside 0 to 127. */
    bool set(int controller, std::int32_t targetId);

    NotifyEvent changedEvent;

private:
    std::array<std::int32_t, kControllerCount> targets;
};
