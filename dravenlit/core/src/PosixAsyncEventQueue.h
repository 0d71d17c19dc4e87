#pragma once

#include "dravenlit/core/AsyncEventQueue.h"
#include "dravenlit/core/LockFreeQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

/** The AsyncEventQueue of this platform: items wait in a lock-free queue (so that even the audio thread may
    post) until the owning thread's pump drains them. Every queue is listed process-wide with its thread, as
    the hidden queue window is known to its thread. */
class PosixAsyncEventQueue final : public AsyncEventQueue {
public:
    PosixAsyncEventQueue();
    ~PosixAsyncEventQueue() override;

    bool post(std::int32_t code, std::int64_t argument) override;
    /** Delivers this queue's items; only on the owning thread (elsewhere 0). */
    int deliverPending();
    std::thread::id owningThread() const { return owner; }
    /** Held across a delivery; destruction on another thread waits for it. */
    std::recursive_mutex& deliveryMutex() { return delivery; }

private:
    std::thread::id owner;
    LockFreeQueue items;
    // Lets a delivery notice that a handler destroyed the queue, and stop.
    std::shared_ptr<std::atomic<bool>> alive;
    std::recursive_mutex delivery;
};
