#include "dravenlit/core/AsyncEventQueue.h"
#include "dravenlit/core/src/PosixAsyncEventQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

/** The process-wide list of queues and their threads. */
struct Registry {
    std::mutex mutex;
    std::vector<PosixAsyncEventQueue*> queues;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

struct Item {
    std::int32_t code;
    std::int32_t argument;
};
static_assert(sizeof(Item) == sizeof(LockFreeQueue::Value));

} // namespace

std::unique_ptr<AsyncEventQueue> AsyncEventQueue::create() {
    return std::make_unique<PosixAsyncEventQueue>();
}

int AsyncEventQueue::deliverPostedCalls() {
    std::vector<PosixAsyncEventQueue*> mine;
    {
        std::lock_guard<std::mutex> guard(registry().mutex);
        for (PosixAsyncEventQueue* queue : registry().queues) {
            if (queue->owningThread() == std::this_thread::get_id()) mine.push_back(queue);
        }
    }
    int delivered = 0;
    for (PosixAsyncEventQueue* queue : mine) {
        // A handler may have destroyed a queue of this thread meanwhile, and another thread may be destroying
        // one now: the queue is found and its delivery taken in one step, so its destruction waits for it.
        std::unique_lock<std::recursive_mutex> delivering;
        {
            std::lock_guard<std::mutex> guard(registry().mutex);
            if (std::find(registry().queues.begin(), registry().queues.end(), queue) == registry().queues.end())
                continue;
            delivering = std::unique_lock<std::recursive_mutex>(queue->deliveryMutex());
        }
        delivered += queue->deliverPending();
    }
    return delivered;
}

PosixAsyncEventQueue::PosixAsyncEventQueue()
    : owner(std::this_thread::get_id()), alive(std::make_shared<std::atomic<bool>>(true)) {
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().queues.push_back(this);
}

PosixAsyncEventQueue::~PosixAsyncEventQueue() {
    alive->store(false);
    {
        std::lock_guard<std::mutex> guard(registry().mutex);
        std::erase(registry().queues, this);
    }
    // A delivery running on the owning thread ends before the queue and its handlers go.
    std::lock_guard<std::recursive_mutex> waitForDelivery(delivery);
}

bool PosixAsyncEventQueue::post(std::int32_t code, std::int64_t argument) {
    if (argument < std::numeric_limits<std::int32_t>::min() ||
        argument > std::numeric_limits<std::int32_t>::max())
        return false;
    return items.pushAs(Item{code, static_cast<std::int32_t>(argument)});
}

int PosixAsyncEventQueue::deliverPending() {
    if (std::this_thread::get_id() != owner) return 0;
    const std::shared_ptr<std::atomic<bool>> stillAlive = alive;
    int delivered = 0;
    Item item{};
    while (stillAlive->load() && items.popAs(item)) {
        lastArgument = item.argument;
        lastCode = item.code;
        ++delivered;
        event.fire(static_cast<AsyncEventQueue*>(this));
    }
    return delivered;
}
