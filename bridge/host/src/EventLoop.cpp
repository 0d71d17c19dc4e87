/*
 * Hands out the main loop's work one event at a time: next() gives back a queued event first, then
 * pending display work, then a due timer, and otherwise sleeps until something arrives or its
 * timeout ends. Posting threads append under the mutex and raise two wake-ups, since next() sleeps
 * in poll() while a live display is attached and on the condition variable otherwise. Tasks, timer
 * callbacks and display pumping are returned to the caller and run there, with the mutex free.
 * After close(), posts are refused and next() returns empty.
 */
#include "bridge/host/EventLoop.h"

#include "platform/x11/Connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bridge {

EventLoop::~EventLoop() {
    if (wakeDescriptor >= 0) ::close(wakeDescriptor);
}

// Ends a poll() in pollDisplay(). Until a display is first attached there is no descriptor, and
// the condition variable alone does the waking.
void EventLoop::signalWake() {
    // Under the mutex. A full counter is still readable: nothing is lost when the write fails.
    if (wakeDescriptor < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor, &one, sizeof one);
}

// The eventfd is made at the first attach and kept through a detach with null, so a later attach
// reuses it. False means it could not be made, and no display is attached.
bool EventLoop::attachDisplay(platform::x11::Connection* connection) {
    std::lock_guard lock(mutex);
    if (connection != nullptr && wakeDescriptor < 0) {
        wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeDescriptor < 0) return false;
    }
    display = connection;
    // A next() of this thread is not waiting now; the wake-up only matters for events queued before.
    if (!events.empty()) signalWake();
    return true;
}

bool EventLoop::pollDisplay(std::optional<std::chrono::steady_clock::time_point> until) {
    using Clock = std::chrono::steady_clock;
    int timeoutMs = -1;
    if (until) {
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the loop would
        // spin until the time came. A time already past is clamped to 0, which only looks; a wait
        // cut off at 60000 ms is taken up again by next().
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    }
    pollfd descriptors[3] = {
        {display->descriptor(), POLLIN, 0},
        {display->wakeDescriptor(), POLLIN, 0},
        {wakeDescriptor, POLLIN, 0},
    };
    const int ready = ::poll(descriptors, 3, timeoutMs);
    if (ready < 0) return false; // EINTR: the caller looks again
    if ((descriptors[2].revents & POLLIN) != 0) {
        // Reading sets the counter back to zero; otherwise the descriptor would stay readable and
        // each later poll would return at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeDescriptor, &count, sizeof count);
    }
    // A hang-up or an error on the server's socket is the pump's to notice: it marks the connection lost.
    const auto isActive = [](const pollfd& p) { return p.fd >= 0 && p.revents != 0; };
    return isActive(descriptors[0]) || isActive(descriptors[1]);
}

bool EventLoop::post(Task task) {
    {
        std::lock_guard lock(mutex);
        if (!closed) {
            events.push_back(Event{false, std::move(task)});
            wake.notify_all();
            signalWake();
            return true;
        }
    }
    // Destroyed outside the lock: a task's captures may signal whoever waits for it.
    task = nullptr;
    return false;
}

// The quit queues behind earlier events, so tasks posted before it are still handed out first.
bool EventLoop::postQuit() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    events.push_back(Event{true, nullptr});
    wake.notify_all();
    signalWake();
    return true;
}

// Without a timeout it waits until there is an event or the loop is closed; an empty result means
// closed or timed out.
std::optional<EventLoop::Event> EventLoop::next(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (timeout) deadline = Clock::now() + *timeout;
    std::unique_lock lock(mutex);
    for (;;) {
        if (closed) return std::nullopt;
        if (!events.empty()) {
            Event event = std::move(events.front());
            events.pop_front();
            return event;
        }
        // A lost connection's socket stays readable for ever: it is no longer served.
        platform::x11::Connection* const connection =
            (display != nullptr && !display->isLost()) ? display : nullptr;
        if (connection != nullptr && connection->hasWork())
            return Event{false, [this] {
                             // Tested again because the display may be detached between handing
                             // out this task and running it.
                             if (display != nullptr) display->pump();
                         }};
        const auto now = Clock::now();
        auto earliest = std::min_element(timers.begin(), timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (earliest != timers.end() && earliest->due <= now) {
            // A loop that fell behind does not run a burst of missed ticks.
            earliest->due += earliest->interval;
            if (earliest->due <= now) earliest->due = now + earliest->interval;
            return Event{false, earliest->callback};
        }
        std::optional<Clock::time_point> until = deadline;
        if (earliest != timers.end() && (!until || earliest->due < *until)) until = earliest->due;
        if (connection != nullptr) {
            if (const auto windowTimer = connection->nextTimerDue(); windowTimer && (!until || *windowTimer < *until))
                until = windowTimer;
            // Released for the wait, or no thread could post the event that ends it.
            lock.unlock();
            const bool hasDisplayWork = pollDisplay(until);
            lock.lock();
            if (hasDisplayWork && !closed && events.empty())
                return Event{false, [this] {
                                 if (display != nullptr) display->pump();
                             }};
            if (closed || !events.empty() || !deadline || Clock::now() < *deadline) continue;
        } else {
            if (!until) {
                wake.wait(lock);
                continue;
            }
            wake.wait_until(lock, *until);
            if (closed || !events.empty() || !deadline || Clock::now() < *deadline) continue;
        }
        // At the deadline a timer that came due meanwhile still goes first.
        const auto current = Clock::now();
        // If one is due, or the display has work, the loop goes round once more and returns it
        // instead of the timeout.
        if (std::none_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.due <= current; }) &&
            (connection == nullptr || !connection->hasWork()))
            return std::nullopt;
    }
}

EventLoop::TimerId EventLoop::addTimer(std::chrono::milliseconds interval, Task callback) {
    std::lock_guard lock(mutex);
    // At least 1 ms: a timer with a zero interval would be due again at every turn.
    const auto period = std::max(interval, std::chrono::milliseconds{1});
    const TimerId id = nextTimerId++;
    timers.push_back(Timer{id, period, std::chrono::steady_clock::now() + period, std::move(callback)});
    // A next() already asleep worked out its wait without this timer and has to do so again.
    wake.notify_all();
    signalWake();
    return id;
}

bool EventLoop::removeTimer(TimerId id) {
    // Declared before the lock, so the callback and its captures are destroyed after the mutex is
    // released.
    Task dropped;
    std::lock_guard lock(mutex);
    const auto found =
        std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; });
    if (found == timers.end()) return false;
    dropped = std::move(found->callback);
    timers.erase(found);
    return true;
}

// Events not yet handed out are dropped without running. They and the timers are swapped into
// locals that outlive the lock, so their destructors run with the mutex free.
void EventLoop::close() {
    std::deque<Event> dropped;
    std::vector<Timer> droppedTimers;
    {
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(events);
        droppedTimers.swap(timers);
        wake.notify_all();
        signalWake();
    }
}

bool EventLoop::isClosed() const {
    std::lock_guard lock(mutex);
    return closed;
}

} // namespace bridge
