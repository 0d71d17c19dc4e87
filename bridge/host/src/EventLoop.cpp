#include "bridge/host/EventLoop.h"

#include <algorithm>

namespace bridge {

bool EventLoop::post(Task task) {
    {
        std::lock_guard lock(mutex);
        if (!closed) {
            events.push_back(Event{false, std::move(task)});
            wake.notify_all();
            return true;
        }
    }
    // Destroyed outside the lock: a task's captures may signal whoever waits for it.
    task = nullptr;
    return false;
}

bool EventLoop::postQuit() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    events.push_back(Event{true, nullptr});
    wake.notify_all();
    return true;
}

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
        if (!until) {
            wake.wait(lock);
            continue;
        }
        wake.wait_until(lock, *until);
        if (closed || !events.empty() || !deadline || Clock::now() < *deadline) continue;
        // At the deadline a timer that came due meanwhile still goes first.
        const auto current = Clock::now();
        if (std::none_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.due <= current; }))
            return std::nullopt;
    }
}

EventLoop::TimerId EventLoop::addTimer(std::chrono::milliseconds interval, Task callback) {
    std::lock_guard lock(mutex);
    const auto period = std::max(interval, std::chrono::milliseconds{1});
    const TimerId id = nextTimerId++;
    timers.push_back(Timer{id, period, std::chrono::steady_clock::now() + period, std::move(callback)});
    wake.notify_all();
    return id;
}

bool EventLoop::removeTimer(TimerId id) {
    Task dropped;
    std::lock_guard lock(mutex);
    const auto found =
        std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; });
    if (found == timers.end()) return false;
    dropped = std::move(found->callback);
    timers.erase(found);
    return true;
}

void EventLoop::close() {
    std::deque<Event> dropped;
    std::vector<Timer> droppedTimers;
    {
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(events);
        droppedTimers.swap(timers);
        wake.notify_all();
    }
}

bool EventLoop::isClosed() const {
    std::lock_guard lock(mutex);
    return closed;
}

} // namespace bridge
