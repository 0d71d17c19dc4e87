/*
 * Lets one thread post numbered events to registered targets and has them delivered on the thread
 * that called create(). Messages go into one process-wide queue; deliver() takes them out in order
 * and looks each target up by id. One lock guards the target table and another the message queue
 * and window state, and no method holds both at once. Posting works only between create() and
 * destroy(), while targets may register at any time.
 */
#include "kv70/window/AsyncEventWindow.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "kv70/platform/CriticalSection.h"
#include "kv70/window/EventTarget.h"

namespace Zh::Rwo {

namespace {

constexpr std::size_t kClassNameCapacity = 256;

// Holds an id, not a pointer, so that a target unregistered while its message waits is simply not
// found at delivery.
struct Posted {
    std::int32_t targetId;
    std::int32_t eventId;
};

struct Queue {
    Zbl::CriticalSection targetLock;
    std::map<std::int32_t, EventTarget*> targets;
    std::int32_t lastId = 0;

    std::mutex postLock;
    std::deque<Posted> posted;
    bool exists = false;
    std::thread::id creator;
    std::string className;
};

Queue& queue() {
    static Queue instance;
    return instance;
}

Zbl::CriticalSection& targetLock() {
    // Made once, on first use from whichever thread (a component may register before the window exists), and
    // kept for the process: a registration racing the exit never finds it gone.
    static Zbl::CriticalSection& section = []() -> Zbl::CriticalSection& {
        queue().targetLock.create();
        return queue().targetLock;
    }();
    return section;
}

} // namespace

std::int32_t AsyncEventWindow::registerTarget(EventTarget* target) {
    Zbl::ScopedLock guard(targetLock());
    Queue& q = queue();
    // Ids start at 1 and rise with each registration, so a message left over for a removed target
    // does not reach a newer one.
    const std::int32_t id = ++q.lastId;
    q.targets[id] = target;
    return id;
}

// deliver() holds the same lock across sendEvent(), so a call from another thread waits until a
// running delivery is over. An unknown id is ignored.
void AsyncEventWindow::unregisterTarget(std::int32_t id) {
    Zbl::ScopedLock guard(targetLock());
    queue().targets.erase(id);
}

// True means only that the message was queued: the target id is not checked until deliver() looks
// it up.
bool AsyncEventWindow::post(std::int32_t id, std::int32_t eventId) {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.postLock);
    if (!q.exists) return false;
    q.posted.push_back({id, eventId});
    return true;
}

int AsyncEventWindow::deliver() {
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.postLock);
        if (!q.exists || q.creator != std::this_thread::get_id()) return 0;
    }
    int delivered = 0;
    // The queue lock is released before each send, so a handler may post, and its message is
    // delivered in this same call. With three messages queued and the second one's target gone,
    // the result is 2.
    for (;;) {
        Posted message{};
        {
            std::lock_guard<std::mutex> guard(q.postLock);
            if (!q.exists || q.posted.empty()) return delivered;
            message = q.posted.front();
            q.posted.pop_front();
        }
        Zbl::ScopedLock guard(targetLock());
        const auto found = q.targets.find(message.targetId);
        if (found == q.targets.end()) continue;
        std::uint8_t scratch = 0;
        found->second->sendEvent(message.eventId, &scratch);
        ++delivered;
    }
}

bool AsyncEventWindow::create() {
    Queue& q = queue();
    // Called only to have the lock made; nothing is locked here.
    targetLock();
    std::lock_guard<std::mutex> guard(q.postLock);
    char name[kClassNameCapacity];
    std::snprintf(name, sizeof name, "ZhAsyncEventTargetWndClass%p", static_cast<void*>(&q.targets));
    q.className = name;
    q.creator = std::this_thread::get_id();
    // A repeated create() starts with an empty queue and makes the calling thread the delivering
    // one; registered targets stay.
    q.posted.clear();
    q.exists = true;
    return true;
}

void AsyncEventWindow::destroy() {
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.postLock);
        q.exists = false;
        q.posted.clear();
        q.className.clear();
    }
}

bool AsyncEventWindow::exists() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.postLock);
    return q.exists;
}

std::string AsyncEventWindow::className() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.postLock);
    return q.className;
}

} // namespace Zh::Rwo
