#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::x11 {
class Connection;
}

namespace bridge {

/** The event queue of the auxiliary host's main thread: posted tasks, quit events and repeating timers,
    taken in turn by the thread that runs the loop. It stands in for the Windows message queue: posting a
    message to a window becomes posting a task. Any thread posts; one thread (the main thread) takes.
    Every wait of the loop is in next(). Once a display connection is attached, next() polls the
    connection's descriptor and its wake-up descriptor beside the loop's own wake-up descriptor (which post()
    writes), bounded by the connection's next timer, in place of the condition variable; the connection's
    work (X events, its window timers and posted window calls) comes out as a task that pumps it, after the
    queued events. */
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

    /** Main thread (the thread that takes): next() serves the connection from now on; null detaches it.
        The connection must outlive its attachment. False when the loop's wake-up descriptor cannot be made
        (the connection is then not attached). */
    bool attachDisplay(platform::x11::Connection* connection);

    /** Destroys every queued task unrun and refuses later posts; a waiting next() returns. */
    void close();
    bool isClosed() const;

    ~EventLoop();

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
    // The display's part: the connection is the taking thread's alone; the wake-up descriptor (an eventfd,
    // -1 until a display is first attached) is written under the mutex.
    platform::x11::Connection* display = nullptr;
    int wakeDescriptor = -1;

    /** The wait of next() while a display is attached: polls until the time (nullopt: without limit);
        true when the display has work. */
    bool pollDisplay(std::optional<std::chrono::steady_clock::time_point> until);
    void signalWake();
};

} // namespace bridge
