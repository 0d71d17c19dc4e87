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

int ThreadPriority::niceValue() const {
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

struct NativeThread::Handle {
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable changed;
    std::int32_t threadId = 0;
    bool isRunResolved = false;
    bool isReleased = false;
    bool isJoined = false;
};

struct ThreadEntry {
    static void* run(void* argument) {
        auto* thread = static_cast<Thread*>(argument);
        if (thread == nullptr) return reinterpret_cast<void*>(std::intptr_t{-1});
        // start() waits until the id is published and run is resolved, so the handle is still the owner's
        // here, and an owner that destroys the object right after start can no longer turn run into the
        // base's.
        std::shared_ptr<NativeThread::Handle> handle = thread->nativeThread.handle;
        using Body = void (*)(Thread*);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
#pragma GCC diagnostic ignored "-Wpedantic"
        const auto body = reinterpret_cast<Body>(thread->*(&Thread::run));
#pragma GCC diagnostic pop
        {
            std::unique_lock guard(handle->mutex);
            handle->threadId = static_cast<std::int32_t>(gettid());
            handle->isRunResolved = true;
            handle->changed.notify_all();
            handle->changed.wait(guard, [&] { return handle->isReleased; });
        }
        const std::string name = thread->threadName.substr(0, kMaximumNameBytes);
        pthread_setname_np(pthread_self(), name.c_str());
        const ThreadPriority priority(thread->priorityLevel);
        bool isRealTime = false;
        if (priority.wantsRealTime()) {
            sched_param parameter{};
            parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
            isRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        }
        // Raising priority needs a privilege; without it the thread simply runs at normal priority.
        if (!isRealTime && priority.niceValue() != 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), priority.niceValue());
        try {
            body(thread);
        } catch (...) {
            // Nothing escapes a thread body; the thread ends as if run had returned.
        }
        if (thread->autoDelete) {
            thread->nativeThread.close();
            delete thread;
        }
        return nullptr;
    }
};

bool NativeThread::start(Thread& thread, std::int32_t /*priority*/, std::uint32_t stackSize,
                         bool startSuspended) {
    auto created = std::make_shared<Handle>();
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
    created->changed.wait(guard, [&] { return created->isRunResolved; });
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
    if (handle == nullptr || handle->isJoined) return;
    if (pthread_equal(handle->thread, pthread_self())) return;
    resume(); // a suspended thread would never end
    pthread_join(handle->thread, nullptr);
    handle->isJoined = true;
}

bool NativeThread::close() {
    if (handle == nullptr) return false;
    if (!handle->isJoined) pthread_detach(handle->thread);
    handle.reset();
    return true;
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
    // A thread must never outlive its object: join what still runs, then release it.
    if (nativeThread.handle != nullptr && !pthread_equal(nativeThread.handle->thread, pthread_self())) {
        nativeThread.join();
        nativeThread.close();
    }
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
    if (mainThreadMade.exchange(true)) return false;
    if (theMainThread.load() == nullptr) {
        auto* made = new MainThread;
        auto handle = std::make_shared<NativeThread::Handle>();
        handle->thread = pthread_self();
        handle->threadId = static_cast<std::int32_t>(gettid());
        handle->isReleased = true;
        handle->isJoined = true; // never joined: it is the library's starting thread
        made->native().handle = handle;
        theMainThread.store(made);
    }
    return true;
}

void deleteMainThread() {
    MainThread* made = theMainThread.exchange(nullptr);
    if (made == nullptr) return;
    made->native().close();
    delete made;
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

void leaveAudioCallback() {
    if (threadFlagsReady.load(std::memory_order_relaxed)) flagWord &= ~kInAudioCallback;
}

std::uint32_t threadFlags() {
    return flagWord;
}

} // namespace Zh::Zbl
