#pragma once

#include <cstdint>

namespace Zh::Rwo {

class EventTarget;

/** Event ids this layer produces or reads; the window events are the native windows' (below 100000). */
inline constexpr std::int32_t kTimerEvent = 2;
inline constexpr std::int32_t kMouseButtonEvent = 1000;
inline constexpr std::int32_t kCommandEvent = 1200;
inline constexpr std::int32_t kQuitQueryEvent = 10002;
inline constexpr std::int32_t kPreferredSizeEvent = 1000010;
/** The command id that Application::quit posts. */
inline constexpr std::int32_t kQuitCommand = 30002;

/** Modifier bits of getModifierKeys and of mouse and key events. */
inline constexpr std::uint32_t kShiftBit = 0x10000000;
inline constexpr std::uint32_t kCtrlBit = 0x20000000;
inline constexpr std::uint32_t kAltBit = 0x40000000;
inline constexpr std::uint32_t kWindowsBit = 0x01000000;
/** Button bits of getMouseButtons, also MouseEvent::button. */
inline constexpr std::uint32_t kLeftButton = 1;
inline constexpr std::uint32_t kRightButton = 2;
inline constexpr std::uint32_t kMiddleButton = 4;

/** One running GUI timer in the application's list; its address is the caller's timer handle. Interface
    thread only. */
struct TimerEntry {
    TimerEntry* prev = nullptr;
    TimerEntry* next = nullptr;
    std::int32_t interval = 0;  // ms, a whole number of ticks
    std::int32_t remaining = 0; // ms until the next event
    std::int32_t priority = 0;
    EventTarget* target = nullptr;
    std::int32_t busy = 0; // ticks of this entry in progress
    bool removed = false;  // removal waits for the tick in progress

    /** One tick of tickLength ms: an event to the target when the interval is used up. */
    void tick(std::int32_t tickLength);
};

/** Payload of the timer event (2). */
struct TimerEvent {
    TimerEntry* entry = nullptr;
    std::int32_t interval = 0;
};

/** Payload of the mouse button event (1000); client coordinates. */
struct MouseEvent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
    std::int32_t button = 0; // 1 left, 2 right, 4 middle
    std::int32_t action = 0; // 1 press, 2 release, 3 double click

    bool isLeftPress() const { return button == 1 && action != 2; }
    bool isLeftDoubleClick() const { return button == 1 && action == 3; }
};

/** Anything of the window layer and the toolkit that reacts to input: windows, forms, controls, components,
    the application. Events are sent synchronously on the interface thread. */
class EventTarget {
public:
    EventTarget() = default;
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    /** Removes the target's own timers, so that no tick reaches a freed target. */
    virtual ~EventTarget();
    /** What senders call; forwards to handleEvent. */
    virtual bool sendEvent(std::int32_t eventId, void* payload);
    /** True when the event was consumed; the base consumes nothing. */
    virtual bool handleEvent(std::int32_t eventId, void* payload);

    /** A timer of interval ms (rounded to whole 40 ms ticks) sending event 2 to this target; higher
       priorities tick first. Null without an application. */
    TimerEntry* startTimer(std::int32_t interval, std::int32_t priority);
    /** Null when the entry was this target's and is removed; the entry unchanged otherwise (another target's,
        or null). Callers assign the result back to their handle. */
    TimerEntry* stopTimer(TimerEntry* entry);
};

} // namespace Zh::Rwo
