#include "platform/juce/JuceMessageThread.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace platform {
namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int holders = 0;
    int generation = 0;
    bool running = false;
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

Shared& shared() {
    // Never destroyed, and not on the heap: a host may unload the file without closing every effect first,
    // and a thread still joinable must not be destroyed.
    alignas(Shared) static unsigned char storage[sizeof(Shared)];
    static Shared* instance = new (storage) Shared;
    return *instance;
}

void run(Shared& s) {
    juce::initialiseJuce_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.running = true;
        ++s.generation;
    }
    s.changed.notify_all();
    while (!s.stopRequested.load())
        juce::dispatchNextMessageOnSystemQueue(false);
    juce::shutdownJuce_GUI();
}

} // namespace

JuceMessageThread::JuceMessageThread() {
    Shared& s = shared();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.holders++ == 0) {
        s.stopRequested = false;
        s.running = false;
        s.thread = std::thread([&s] { run(s); });
        s.changed.wait(lock, [&s] { return s.running; });
    }
}

JuceMessageThread::~JuceMessageThread() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.holders == 0) {
        s.stopRequested = true;
        // Wakes the dispatch loop, which waits on its queue and the X11 connection.
        juce::MessageManager::callAsync([] {});
        s.thread.join();
        s.running = false;
    }
}

int JuceMessageThread::generation() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generation;
}

} // namespace platform
