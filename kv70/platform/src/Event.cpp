#include "kv70/platform/Event.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace Zh::Zbl {

// A signal goes to a waiter that is already blocked when there is one without a release yet; only with
// nobody left to release does it set the event for the next wait. A bare flag would let a second signal
// fall on a first that the woken waiter had not yet taken.
struct Event::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool isSignalled = false;
    int waiting = 0;  // blocked in wait, released or not
    int releases = 0; // signals handed to blocked waiters and not yet taken
};

Event::Event() = default;
Event::~Event() = default;

bool Event::create() {
    if (state == nullptr) state.reset(new (std::nothrow) State);
    return state != nullptr;
}

void Event::close() {
    state.reset();
}

bool Event::signal() {
    if (state == nullptr) return false;
    {
        std::lock_guard guard(state->mutex);
        if (state->waiting > state->releases) {
            ++state->releases;
        } else {
            state->isSignalled = true;
            return true;
        }
    }
    state->wake.notify_one();
    return true;
}

void Event::wait() {
    if (state == nullptr) return;
    State& s = *state;
    std::unique_lock guard(s.mutex);
    if (s.isSignalled) {
        s.isSignalled = false;
        return;
    }
    ++s.waiting;
    s.wake.wait(guard, [&s] { return s.releases > 0; });
    --s.releases;
    --s.waiting;
}

int Event::blockedWaiters() const {
    if (state == nullptr) return 0;
    std::lock_guard guard(state->mutex);
    return state->waiting - state->releases;
}

} // namespace Zh::Zbl
