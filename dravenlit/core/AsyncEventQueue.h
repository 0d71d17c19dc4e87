#pragma once

#include "dravenlit/core/NotifyEvent.h"

#include <cstdint>
#include <memory>

/** Hands work to the thread that made the queue (the interface thread): post() from any thread; each item
    fires event there, with the queue as sender, while lastCode and lastArgument hold the item. Items are
    delivered when that thread's event pump calls deliverPostedCalls(). Made and destroyed on the receiving
    thread; a handler must not destroy the queue whose item it delivers (another queue it may). */
class AsyncEventQueue {
public:
    /** A queue owned by the calling thread. */
    static std::unique_ptr<AsyncEventQueue> create();

    /** Delivers every item posted so far to the queues of the calling thread, oldest first per queue;
        answers how many. Called by the thread's event pump (host idle, editor timer, run loop; a test's
        fake pump). */
    static int deliverPostedCalls();

    virtual ~AsyncEventQueue() = default;
    AsyncEventQueue(const AsyncEventQueue&) = delete;
    AsyncEventQueue& operator=(const AsyncEventQueue&) = delete;

    /** Returns at once, from any thread, without a lock while the queue has room. false when the item is
        refused: an argument outside the 32-bit range every posted code uses, or a full queue. */
    virtual bool post(std::int32_t code, std::int64_t argument) = 0;

    NotifyEvent event;
    std::int64_t lastArgument = 0;
    std::int32_t lastCode = 0;

protected:
    AsyncEventQueue() = default;
};
