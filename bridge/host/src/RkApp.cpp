/*
 * Keeps a fixed set of message slots for the main thread beside its task loop. Messages are stored
 * under queueLock and a wake-up task is posted to the loop; run() executes that task, which drains
 * the slots from the front. Posting returns at once, while send() from a worker blocks until its
 * drain has run or been dropped. Handlers run with queueLock held, so a handler that posts or
 * sends takes the lock a second time on the same thread.
 */
#include "bridge/host/RkApp.h"

#include "bridge/host/src/Diagnostics.h"

#include <condition_variable>
#include <memory>

namespace bridge {

namespace {

std::atomic<RkApp*> application{nullptr};

/** Lets a worker in send() go on once the drain task it posted has run, or has been dropped unrun: the
    task holds the last reference, so its destruction is the signal either way. */
class DrainCompletion {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool isDone = false;
    };

    explicit DrainCompletion(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~DrainCompletion() {
        std::lock_guard lock(state->mutex);
        state->isDone = true;
        state->done.notify_all();
    }
    DrainCompletion(const DrainCompletion&) = delete;
    DrainCompletion& operator=(const DrainCompletion&) = delete;

private:
    std::shared_ptr<State> state;
};

} // namespace

RkApp::RkApp() : mainThread(std::this_thread::get_id()) {
    application.store(this);
}

// The exchange clears the global pointer only while it still names this object, so ending an older
// instance leaves a newer one registered.
RkApp::~RkApp() {
    closeQueue();
    RkApp* self = this;
    application.compare_exchange_strong(self, nullptr);
}

RkApp* RkApp::instance() {
    return application.load();
}

void RkApp::setBusy(bool isNowBusy) {
    busy.store(isNowBusy);
}

bool RkApp::isBusy() const {
    return busy.load();
}

bool RkApp::enqueue(std::int32_t id, void* pointer) {
    std::lock_guard lock(queueLock);
    // Id 0 marks a free slot, so it cannot be queued as a message.
    if (isQueueClosed || id == 0) return false;
    for (Slot& slot : slots) {
        if (slot.id == 0) {
            slot = Slot{id, pointer};
            return true;
        }
    }
    return false;
}

int RkApp::post(std::int32_t id, void* pointer) {
    tryPost(id, pointer);
    return 1;
}

bool RkApp::tryPost(std::int32_t id, void* pointer) {
    const bool isQueued = enqueue(id, pointer);
    // The wake-up goes out even for a lost message, as the window message does.
    loop.post([this] { processQueue(); });
    return isQueued;
}

// Removes the waiting messages that carry pointer: with A, B, A, C queued, discarding A leaves B,
// C. False comes back only inside a handler, since other threads wait on queueLock until the drain
// is over.
bool RkApp::discard(const void* pointer) {
    std::lock_guard lock(queueLock);
    if (isDraining) return false;
    // The queue ends at its first free slot: the kept messages close up behind each other.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kQueueSlots && slots[i].id != 0; ++i) {
        if (slots[i].pointer == pointer) continue;
        slots[kept++] = slots[i];
    }
    for (std::size_t i = kept; i < kQueueSlots && slots[i].id != 0; ++i)
        slots[i] = Slot{};
    return true;
}

int RkApp::send(std::int32_t id, void* pointer) {
    if (isMainThread()) {
        enqueue(id, pointer);
        bool isInsideDrain;
        {
            std::lock_guard lock(queueLock);
            isInsideDrain = isDraining;
        }
        // A drain inside a handler would meet the slot being handled again: the loop's next turn takes it.
        if (isInsideDrain)
            loop.post([this] { processQueue(); });
        else
            processQueue();
        return 1;
    }
    if (!enqueue(id, pointer)) {
        loop.post([this] { processQueue(); });
        return 1;
    }
    auto state = std::make_shared<DrainCompletion::State>();
    {
        // The inner block ends the worker's own reference to the completion; while that lived, the
        // wait below could not end.
        auto completion = std::make_shared<DrainCompletion>(state);
        loop.post([this, completion] { processQueue(); });
    }
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->isDone; });
    return 1;
}

bool RkApp::postTask(EventLoop::Task task) {
    return loop.post(std::move(task));
}

bool RkApp::postQuit() {
    return loop.postQuit();
}

void RkApp::processQueue() {
    if (!isMainThread()) printDiagnostic("\nWARNING! message is not being processed in the main thread!!!");
    std::lock_guard lock(queueLock);
    if (isDraining) return;
    isDraining = true;
    // A slot is freed only after its handler is done. What the first handler enqueues therefore
    // lands behind the waiting messages and is still reached, while later handlers may fill an
    // already freed slot, which waits for the next drain.
    for (std::size_t i = 0; i < kQueueSlots && slots[i].id != 0; ++i) {
        try {
            handleMessage(slots[i].id, slots[i].pointer);
        } catch (...) {
            printDiagnostic("\nRkApp: a message handler failed (message " + std::to_string(slots[i].id) +
                            ")");
        }
        slots[i] = Slot{};
    }
    isDraining = false;
}

void RkApp::closeQueue() {
    {
        std::lock_guard lock(queueLock);
        isQueueClosed = true;
        slots.fill(Slot{});
    }
    loop.close();
}

int RkApp::run() {
    if (!isMainThread() || running.load()) return 0;
    running.store(true);
    try {
        onStart();
    } catch (...) {
        printDiagnostic("\nRkApp: onStart failed");
    }
    for (;;) {
        // The event lasts for one turn of the loop; its end frees what the task captured and so
        // lets a waiting send() go on.
        std::optional<EventLoop::Event> event = loop.next(std::nullopt);
        if (!event) break; // the queue was closed
        if (event->isQuit) {
            // Read before the drain, so a handler that changes the busy state does not alter the
            // answer to this quit.
            const bool isEnding = !isBusy();
            if (!isEnding) printDiagnostic("\nMFC: Can't quit now, I'm busy!");
            processQueue();
            if (isEnding) break;
            continue;
        }
        try {
            if (event->task) event->task();
        } catch (...) {
            printDiagnostic("\nRkApp: a task of the main thread failed");
        }
    }
    running.store(false);
    return 0;
}

int RkApp::stop() {
    std::unique_lock hold(queueLock, std::defer_lock);
    if (!isMainThread()) {
        printDiagnostic("\nWARNING! loop is not being stopped from the main thread!!!");
        // Held until the function returns: onStop() runs after any drain in progress and before
        // the next.
        hold.lock();
    }
    if (!running.load()) {
        printDiagnostic("\nError! RkApp is not running!");
        return 0;
    }
    onStop();
    const bool isPosted = loop.postQuit();
    running.store(false);
    return isPosted ? 1 : 0;
}

} // namespace bridge
