#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Zh::Zbl {

/** The system priority (Windows' scale, -15 to 15) that a thread level maps to. */
class ThreadPriority {
public:
    explicit ThreadPriority(std::int32_t level);
    std::int32_t value() const { return priority; }
    /** The POSIX stand-in: the nice value of the thread, and whether it first asks for real-time scheduling
        (time-critical; refused without the privilege, and the nice value then applies). */
    int niceValue() const;
    bool wantsRealTime() const { return priority >= 15; }

private:
    std::int32_t priority;
};

class Thread;

/** The system thread behind a Thread: a POSIX thread and its kernel thread id. */
class NativeThread {
public:
    /** False when the thread cannot be created, or when this one already has a thread (see clear). The
        thread takes the system priority (ThreadPriority's scale) before run. With startSuspended the thread
        waits for resume. */
    bool start(Thread& thread, std::int32_t priority, std::uint32_t stackSize, bool startSuspended);
    void resume();
    void join(); // no time-out; nothing without a thread
    /** True when it closed an open handle. Handle and id stay as they are; a thread that still runs is
        joined by the Thread's destructor. */
    bool close();
    /** The owner's step after close: joins what still runs and forgets handle and id, so that the Thread
        can be started again. */
    void clear();
    bool hasHandle() const;
    std::int32_t id() const;

private:
    friend class Thread;
    friend struct ThreadEntry;
    friend bool createMainThread();
    struct Handle;
    std::shared_ptr<Handle> handle; // shared with the thread's entry, which waits on it while suspended
};

/** A named worker thread with a priority level. Started by its owner; stopping is the owner's protocol (clear
    a running flag, signal an event, join). A Thread destroyed while its thread still runs joins it first,
    closed or not, so no thread outlives its object. That join comes after the object has stopped being the
    derived class, so it covers only a run that has already begun and uses nothing of the derived part (run
    is looked up when the thread calls it): a derived class stops and joins in its own destructor. With
    autoDelete the thread deletes its object itself after run; a run may also delete its own object, and the
    thread is then left to end on its own. */
class Thread {
public:
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread();

    /** Nothing when the thread already exists. The name is cut to 15 bytes for the system. */
    void start(const std::string& threadName, std::int32_t priorityLevel);
    static void sleep(std::int32_t milliseconds);

    std::int32_t level() const { return priorityLevel; }
    std::int32_t priority() const { return systemPriority; }
    const std::string& name() const { return threadName; }
    NativeThread& native() { return nativeThread; }
    bool autoDelete = false;

protected:
    virtual void run() = 0;

private:
    friend class NativeThread;
    friend struct ThreadEntry;
    std::int32_t priorityLevel = 0;
    std::int32_t systemPriority = 0;
    NativeThread nativeThread;
    std::string threadName;
};

/** Stands for the thread that started the library; at most one exists. */
class MainThread : public Thread {
protected:
    void run() override {}
};

/** Makes the MainThread for the calling thread. False while one made here exists (a second start of the
    library); deleteMainThread allows the next. A failure to allocate (std::bad_alloc) leaves nothing made. */
bool createMainThread();
void deleteMainThread();
MainThread* mainThread();

/** The per-thread flag word; bit value 2 marks a thread inside the host's audio callback. */
inline constexpr std::uint32_t kInAudioCallback = 2;
void initThreadFlags();
void enterAudioCallback();
void leaveAudioCallback();
/** The calling thread's whole flag word: bits other than kInAudioCallback belong to other parts. */
void setThreadFlags(std::uint32_t word);
std::uint32_t threadFlags();

} // namespace Zh::Zbl
