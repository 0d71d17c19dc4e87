#pragma once

#include <memory>

namespace Zh::Zbl {

/** An unnamed auto-reset event: one wait consumes one signal; a signal with nobody waiting stays set until
    the next wait. Closed until create. */
class Event {
public:
    Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    bool create(); // initially not signalled; false when the system refuses
    void close();
    bool isOpen() const { return state != nullptr; }
    bool signal(); // false on a closed event
    void wait();   // no time-out; returns at once on a closed event
    /** Waits in progress on the event, for diagnostics and tests; 0 on a closed event. */
    int blockedWaiters() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace Zh::Zbl
