#pragma once

#include <cstdint>
#include <string>

namespace Zh::Rwo {

class EventTarget;

/** Posting an event to a registered target from any thread, delivered later on the interface thread (the one
    that ran Init_Rwo) by serviceInterfaceThread: an in-process queue in place of a message-only window. The
    target map is under a re-entrant lock that delivery holds while the target handles the event, so a handler
    may register and unregister targets; other threads wait meanwhile. */
class AsyncEventWindow {
public:
    /** A new id (from 1, never reused) for the target. Any thread. */
    static std::int32_t registerTarget(EventTarget* target);
    static void unregisterTarget(std::int32_t id);
    /** Queues eventId for the target id and returns at once; false while the window does not exist. Any
        thread. */
    static bool post(std::int32_t id, std::int32_t eventId);
    /** On the creating thread: every queued event to its target (an id without target is dropped), with a
        scratch byte as payload. Elsewhere nothing. Answers how many reached a target. */
    static int deliver();

    /** Start and exit steps. */
    static bool create();
    static void destroy();
    static bool exists();
    /** "ZhAsyncEventTargetWndClass%p" with the target map's address; empty while it does not exist. */
    static std::string className();
};

} // namespace Zh::Rwo
