#include "bridge/ipc/ThreadBase.h"

#include <pthread.h>

#include <cstdio>

namespace bridge {

ThreadBase::ThreadBase() = default;
ThreadBase::ThreadBase(void* owner) : ownerObject(owner) {}

ThreadBase::~ThreadBase() {
    if (thread.joinable()) terminate();
}

bool ThreadBase::start() {
    if (thread.joinable()) return false;
    completion = std::make_shared<Completion>();
    try {
        thread = std::thread([this, done = completion] {
            if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            {
                std::lock_guard lock(priorityLock);
                {
                    std::lock_guard idLock(done->mutex);
                    done->threadId = platform::currentThreadId();
                }
                if (wantedPriority) platform::setThreadPriority(done->threadId, *wantedPriority);
            }
            try {
                run();
            } catch (...) {
                std::fputs("thread ended by an exception\n", stdout);
            }
            std::lock_guard lock(done->mutex);
            done->finished = true;
            done->done.notify_all();
        });
    } catch (const std::system_error&) {
        completion.reset();
        return false;
    }
    return true;
}

bool ThreadBase::join(std::chrono::milliseconds timeout) {
    if (!thread.joinable()) return true;
    bool finished;
    {
        std::unique_lock lock(completion->mutex);
        finished = completion->done.wait_for(lock, timeout, [&] { return completion->finished; });
    }
    if (!finished) {
        std::fputs("\nJoin failed", stdout);
        std::fflush(stdout);
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

void ThreadBase::terminate() {
    if (!thread.joinable()) return;
    bool finished;
    {
        std::lock_guard lock(completion->mutex);
        finished = completion->finished;
    }
    if (finished) {
        thread.join();
        return;
    }
    // Killing a thread leaves its locks and heap in any state: report it and let it run out.
    std::fputs("\nthread abandoned while running", stdout);
    std::fflush(stdout);
    thread.detach();
}

void ThreadBase::setPriority(platform::ThreadPriority priority) {
    std::lock_guard lock(priorityLock);
    wantedPriority = priority;
    if (!completion) return;
    // Held while the priority is set: a thread that is not marked finished cannot have ended, so its id is
    // still its own. One that has not yet taken its id takes the priority itself when it does.
    std::lock_guard idLock(completion->mutex);
    if (!completion->finished && completion->threadId != 0)
        platform::setThreadPriority(completion->threadId, priority);
}

bool ThreadBase::isRunning() const {
    if (!thread.joinable() || !completion) return false;
    std::lock_guard lock(completion->mutex);
    return !completion->finished;
}

} // namespace bridge
