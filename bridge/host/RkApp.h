#pragma once

#include "bridge/host/EventLoop.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bridge {

/** The auxiliary host's main-thread application: a queue of 512 (message id, pointer) slots that worker
    threads and the main thread fill and the main thread drains, and the loop that runs the main thread.
    Every call a plug-in expects on its interface thread reaches the main thread through it. One per
    process (instance() finds it); constructed on the main thread, which alone runs the loop and the
    handlers. Posting a message wakes the loop with a drain task, as posting WM_APP to the application's
    window does. */
class RkApp {
public:
    static constexpr std::size_t kQueueSlots = 512;

    RkApp();
    RkApp(const RkApp&) = delete;
    RkApp& operator=(const RkApp&) = delete;

    // The virtual operations, in their slot order.
    virtual void onStop() {}
    virtual void onStart() {}
    virtual void setBusy(bool busy);
    virtual bool isBusy() const;
    virtual ~RkApp();
    /** The loop; 0 at once on another thread or while it already runs. Ends at a quit event that finds
        the application not busy (a busy one prints "\nMFC: Can't quit now, I'm busy!" and goes on). */
    virtual int run();
    /** Calls onStop() and posts the quit event: 1. Not running: "\nError! RkApp is not running!", 0. */
    virtual int stop();
    virtual void handleMessage(std::int32_t /*id*/, void* /*pointer*/) {}

    /** Queues the message and wakes the main thread; returns at once. Always 1; with all 512 slots taken
        the message is lost. Id 0 marks a free slot and is never queued. */
    int post(std::int32_t id, void* pointer);
    /** post() that says whether the message was queued: false when all slots are taken or the queue is
        closed (the wake-up still goes out). */
    bool tryPost(std::int32_t id, void* pointer);
    /** Queues the message and returns after the main thread has drained the queue; on the main thread it
        drains at once (inside a handler: at the next turn of the loop). Always 1. Once the queue is
        closed the message is dropped and the call returns without waiting. */
    int send(std::int32_t id, void* pointer);
    /** Runs task on the main thread at a later turn of the loop; false once the queue is closed. */
    bool postTask(EventLoop::Task task);
    /** A quit event, as the system's quit message. */
    bool postQuit();

    /** Handles the slots from the first, in order, until a free one (512 at most), each slot freed after
        its handler. Main thread; elsewhere it warns and goes on. */
    void processQueue();
    /** Drops every queued message whose pointer is this one, keeping the others in their order: an object
        that is about to be freed is never handed to a handler. Not from inside a handler (the drain owns the
        slots then): false there, and nothing is dropped. */
    bool discard(const void* pointer);
    /** Refuses later messages, drops queued ones and releases every worker waiting in send(). The
        program closes the queue once its loop has ended, before it stops the threads that send. */
    void closeQueue();

    bool isRunning() const { return running.load(); }
    bool isMainThread() const { return std::this_thread::get_id() == mainThread; }
    /** The loop's timers (for the editor windows' timers). */
    EventLoop& eventLoop() { return loop; }

    /** The process's application, or null. */
    static RkApp* instance();

private:
    struct Slot {
        std::int32_t id = 0;
        void* pointer = nullptr;
    };

    /** Stores the message in the first free slot; false when the queue is full or closed. */
    bool enqueue(std::int32_t id, void* pointer);

    const std::thread::id mainThread;
    std::atomic<bool> running{false};
    std::atomic<bool> busy{false};
    EventLoop loop;
    std::recursive_mutex queueLock; // held through a whole drain, handlers included
    std::array<Slot, kQueueSlots> slots{};
    bool isDraining = false;
    bool isQueueClosed = false;
};

} // namespace bridge
