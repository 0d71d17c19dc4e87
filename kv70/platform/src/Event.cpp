#include "kv70/platform/Event.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace Zh::Zbl {

struct Event::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool isSignalled = false;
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
        state->isSignalled = true;
    }
    state->wake.notify_one();
    return true;
}

void Event::wait() {
    if (state == nullptr) return;
    std::unique_lock guard(state->mutex);
    state->wake.wait(guard, [this] { return state->isSignalled; });
    state->isSignalled = false;
}

} // namespace Zh::Zbl
