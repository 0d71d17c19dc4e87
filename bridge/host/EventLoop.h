#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace bridge {

/** The event queue of the auxiliary host's main thread: posted tasks, quit events and repeating timers,
    taken in turn by the thread that runs the loop. It stands in for the Windows message queue: posting a
    message to a window becomes posting a task. Any thread posts; one thread (the main thread) takes.
    Every wait of the loop is in next(): a display connection joins there later, next() then polling the
    connection's descriptor beside a wake-up descriptor that post() writes, in place of the condition
    variable; its events come out as tasks like the rest. */
class EventLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    struct Event {
        bool isQuit = false;
        Task task; // empty for a quit event
    };

    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    /** Queues the task; false once the loop is closed (the task is then destroyed unrun). */
    bool post(Task task);
    bool postQuit();

    /** The next event in posting order; when none is queued, a due timer's callback as a task. Waits up
        to timeout (nullopt: without limit). nullopt after the time-out or once the loop is closed. */
    std::optional<Event> next(std::optional<std::chrono::milliseconds> timeout);

    /** A timer that comes due every interval (at least 1 ms) until it is removed. Timers come after
        queued events, as a window's timer messages do. */
    TimerId addTimer(std::chrono::milliseconds interval, Task callback);
    /** False when there is no such timer. */
    bool removeTimer(TimerId id);

    /** Destroys every queued task unrun and refuses later posts; a waiting next() returns. */
    void close();
    bool isClosed() const;

private:
    struct Timer {
        TimerId id;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        Task callback;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Event> events;
    std::vector<Timer> timers;
    TimerId nextTimerId = 1;
    bool closed = false;
};

} // namespace bridge
