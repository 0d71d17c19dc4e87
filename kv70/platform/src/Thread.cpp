#include "kv70/platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace Zh::Zbl {

namespace {
constexpr std::size_t kMaximumNameBytes = 15;
}

ThreadPriority::ThreadPriority(std::int32_t level) {
    switch (level) {
    case 1:
        priority = 2;
        break;
    case 2:
        priority = -2;
        break;
    case 3:
    case 4:
        priority = 15;
        break;
    case 5:
        priority = -15;
        break;
    case 6:
    case 7:
        priority = -1;
        break;
    default:
        priority = 0;
        break;
    }
}

namespace {
// The POSIX stand-in for a system priority: a nice value, and real-time scheduling for time-critical.
int niceFor(std::int32_t priority) {
    switch (priority) {
    case 15:
        return -20;
    case 2:
        return -10;
    case 1:
        return -5;
    case -1:
        return 5;
    case -2:
        return 10;
    case -15:
        return 19;
    default:
        return 0;
    }
}

// Raising priority needs a privilege; without it the thread simply runs at the priority it inherited.
void applyPriority(std::int32_t priority) {
    bool isRealTime = false;
    if (priority >= 15) {
        sched_param parameter{};
        parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
        isRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    }
    const int nice = niceFor(priority);
    if (!isRealTime && nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}
} // namespace

int ThreadPriority::niceValue() const {
    return niceFor(priority);
}

// Shared by the owner's NativeThread and the thread's entry; the fields below the mutex are read and written
// under it.
struct NativeThread::Handle {
    pthread_t thread{};
    std::int32_t priority = 0; // set before the thread exists
    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t threadId = 0;
    bool isIdPublished = false;
    bool isReleased = false;
    bool isReclaimed = false; // joined or detached: nothing left to join
    bool isClosed = false;
    bool isObjectGone = false; // the Thread was destroyed on its own thread, inside run
};

struct ThreadEntry {
    static void* run(void* argument) {
        auto* thread = static_cast<Thread*>(argument);
        if (thread == nullptr) return reinterpret_cast<void*>(std::intptr_t{-1});
        // start() waits until the id is published, so the handle is still the owner's here.
        std::shared_ptr<NativeThread::Handle> handle = thread->nativeThread.handle;
        {
            std::unique_lock guard(handle->mutex);
            handle->threadId = static_cast<std::int32_t>(gettid());
            handle->isIdPublished = true;
            handle->changed.notify_all();
            handle->changed.wait(guard, [&] { return handle->isReleased; });
        }
        const std::string name = thread->threadName.substr(0, kMaximumNameBytes);
        pthread_setname_np(pthread_self(), name.c_str());
        applyPriority(handle->priority);
        try {
            thread->run();
        } catch (...) {
            // Nothing escapes a thread body; the thread ends as if run had returned.
        }
        {
            // A run that deleted its own object leaves nothing here to look at.
            std::lock_guard guard(handle->mutex);
            if (handle->isObjectGone) return nullptr;
        }
        if (thread->autoDelete) {
            thread->nativeThread.close();
            thread->nativeThread.handle.reset(); // handle and id become none; the destructor then has no join
            {
                std::lock_guard guard(handle->mutex);
                handle->isReclaimed = true;
            }
            pthread_detach(pthread_self());
            delete thread;
        }
        return nullptr;
    }
};

bool NativeThread::start(Thread& thread, std::int32_t priority, std::uint32_t stackSize,
                         bool startSuspended) {
    if (handle != nullptr) return false; // one thread per NativeThread until clear
    auto created = std::make_shared<Handle>();
    created->priority = priority;
    handle = created;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
    const int result = pthread_create(&created->thread, &attributes, &ThreadEntry::run, &thread);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        handle.reset();
        return false;
    }
    std::unique_lock guard(created->mutex);
    created->changed.wait(guard, [&] { return created->isIdPublished; });
    if (!startSuspended) {
        created->isReleased = true;
        created->changed.notify_all();
    }
    return true;
}

void NativeThread::resume() {
    if (handle == nullptr) return;
    std::lock_guard guard(handle->mutex);
    handle->isReleased = true;
    handle->changed.notify_all();
}

void NativeThread::join() {
    if (handle == nullptr) return;
    if (pthread_equal(handle->thread, pthread_self())) return;
    {
        std::lock_guard guard(handle->mutex);
        if (handle->isReclaimed) return;
    }
    resume(); // a suspended thread would never end
    pthread_join(handle->thread, nullptr);
    std::lock_guard guard(handle->mutex);
    handle->isReclaimed = true;
}

bool NativeThread::close() {
    if (handle == nullptr) return false;
    std::lock_guard guard(handle->mutex);
    if (handle->isClosed) return false;
    // Handle and id stay; a thread that still runs is joined by the Thread's destructor.
    handle->isClosed = true;
    return true;
}

void NativeThread::clear() {
    join();
    handle.reset();
}

bool NativeThread::hasHandle() const {
    return handle != nullptr;
}

std::int32_t NativeThread::id() const {
    if (handle == nullptr) return 0;
    std::lock_guard guard(handle->mutex);
    return handle->threadId;
}

Thread::Thread() = default;

Thread::~Thread() {
    const std::shared_ptr<NativeThread::Handle> handle = nativeThread.handle;
    if (handle == nullptr) return;
    if (pthread_equal(handle->thread, pthread_self())) {
        // Destroyed by its own run: nobody is left to join, so the system reclaims the thread when it ends.
        std::lock_guard guard(handle->mutex);
        handle->isObjectGone = true;
        if (!handle->isReclaimed) {
            handle->isReclaimed = true;
            pthread_detach(pthread_self());
        }
        return;
    }
    // A thread must never outlive its object, closed or not: join what still runs.
    nativeThread.join();
}

void Thread::start(const std::string& name, std::int32_t level) {
    if (nativeThread.hasHandle()) return;
    threadName = name;
    priorityLevel = level;
    systemPriority = ThreadPriority(level).value();
    nativeThread.start(*this, systemPriority, 0, false);
}

void Thread::sleep(std::int32_t milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

namespace {
std::atomic<bool> mainThreadMade{false};
std::atomic<MainThread*> theMainThread{nullptr};
std::atomic<bool> threadFlagsReady{false};
thread_local std::uint32_t flagWord = 0;
} // namespace

bool createMainThread() {
    // Everything that can fail comes before the flag: a start that ran out of memory here can be tried again.
    auto made = std::make_unique<MainThread>();
    auto handle = std::make_shared<NativeThread::Handle>();
    if (mainThreadMade.exchange(true)) return false;
    if (theMainThread.load() == nullptr) {
        handle->thread = pthread_self();
        handle->threadId = static_cast<std::int32_t>(gettid());
        handle->isReleased = true;
        handle->isReclaimed = true; // never joined: it is the library's starting thread
        made->native().handle = std::move(handle);
        theMainThread.store(made.release());
    }
    return true;
}

void deleteMainThread() {
    MainThread* made = theMainThread.exchange(nullptr);
    if (made == nullptr) return;
    made->native().close();
    delete made;
    // A host that closes its last instance and opens a new one starts the library again in this process.
    mainThreadMade.store(false);
}

MainThread* mainThread() {
    return theMainThread.load();
}

void initThreadFlags() {
    threadFlagsReady.store(true);
}

void enterAudioCallback() {
    if (threadFlagsReady.load(std::memory_order_relaxed)) flagWord |= kInAudioCallback;
}

void setThreadFlags(std::uint32_t word) {
    flagWord = word;
}

void leaveAudioCallback() {
    if (threadFlagsReady.load(std::memory_order_relaxed)) flagWord &= ~kInAudioCallback;
}

std::uint32_t threadFlags() {
    return flagWord;
}

} // namespace Zh::Zbl
