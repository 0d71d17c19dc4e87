#pragma once

#include "platform/system/Priority.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace bridge {

/** The base of every worker thread of both bridge programs. A derived thread ends its run() by watching a
    stop flag of its own after each wait; its owner sets the flag, releases the semaphore and joins. */
class ThreadBase {
public:
    ThreadBase();
    explicit ThreadBase(void* owner);
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    /** False when a thread is still held (even one whose run() has returned). */
    bool start();
    /** Waits up to milliseconds for run() to return. A thread that does not end in time is reported
        ("\nJoin failed") and left to finish on its own; it is never killed. False then. */
    bool join(std::chrono::milliseconds timeout);
    /** Gives up a held thread without waiting: it is reported and left running to its end. */
    void terminate();
    bool isRunning() const;
    void* owner() const { return ownerObject; }
    /** Asks for the thread's priority, best effort (a priority the system refuses is left out silently);
        before start() it is taken when the thread starts. Any thread. */
    void setPriority(platform::ThreadPriority priority);

protected:
    virtual void run() = 0;
    /** A name for diagnostics and the system's thread list (cut to 15 characters). */
    void setName(std::string name) { threadName = std::move(name); }

private:
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        int threadId = 0; // the system's id once the thread runs
    };

    void* ownerObject = nullptr;
    std::string threadName;
    std::thread thread;
    std::shared_ptr<Completion> completion;
    std::mutex priorityLock;
    std::optional<platform::ThreadPriority> wantedPriority; // guarded by priorityLock
};

} // namespace bridge
