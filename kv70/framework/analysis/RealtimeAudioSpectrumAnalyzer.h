#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kv70/framework/analysis/PreAllocatedAtomicQueue.h"
#include "kv70/framework/analysis/PreAllocatedAtomicStack.h"
#include "kv70/framework/analysis/SpectrumAnalyzer.h"
#include "kv70/framework/analysis/ThreadWorker.h"

namespace Qaln::COMP {

/** Spectra of the audio thread's input for a display: the audio thread copies blocks into a ring (a try-lock,
    a dropped block when the worker holds it), the worker "RTAAnalyzer" cuts the ring into hops and makes one
    spectrum of N/2 magnitudes per hop into a result buffer, and the display takes the results oldest first
    and gives the buffers back. Every buffer and node is made by prepare: nothing grows afterwards, so hops
    are dropped while the display reads nothing. prepare and read belong to the interface and display
    threads, feed to the audio thread. */
class RealtimeAudioSpectrumAnalyzer : public SpectrumAnalyzer, public ThreadWorker {
public:
    static constexpr std::int32_t kRingBlocks = 20;

    RealtimeAudioSpectrumAnalyzer();
    ~RealtimeAudioSpectrumAnalyzer() override;

    /** Waits (20 ms polls) for the worker to leave, then rebuilds everything; a feed meanwhile finds the
        analyser inactive or rebuilt, as it looks under the ring's lock. */
    void prepare(std::int32_t channels, std::int32_t halfSize, std::int32_t blockSize, std::int32_t resultCount,
                 bool useWindow);
    void setHop(std::int32_t frames);
    void pause(bool isPaused);
    /** The audio thread's entry: never waits, never allocates. The owner hands the analyser to the audio
        thread and takes it back so that no feed can begin once destruction has. */
    void feed(const float* const* channels, std::int32_t frameCount);
    /** Copies the oldest waiting spectrum (N/2 floats) to destination; false when none waits. */
    bool read(float* destination);
    std::int32_t waitingCount() const { return waiting.load(std::memory_order_acquire); }

    std::int32_t resultSize() const { return fftSize() / 2; }
    std::int32_t hop() const { return hopFrames.load(std::memory_order_acquire); }
    std::int32_t accumulatedFrames() const { return accumulated.load(std::memory_order_acquire); }
    bool isActive() const { return active.load(std::memory_order_acquire); }

    /** The ring's lock. The audio thread only ever tries it (tryLock, unlockTried); the worker and the
        interface thread wait for it (lock, unlock), which is short, as the audio thread holds it for one copy.
        Where the system offers a process-wide memory barrier the audio thread's try is two plain stores and
        a load: the waiting side, which locks once a hop, pays for the barrier instead, so the audio thread's
        share stays near a plain copy even for small blocks. Elsewhere both sides exchange. */
    class RingLock {
    public:
        RingLock(); // learns whether the barrier exists, so that no try ever asks the system
        bool tryLock();
        void unlockTried() { tried.store(false, std::memory_order_release); }
        void lock();
        void unlock();

    private:
        std::atomic<bool> tried{false};   // the audio thread is in, or about to look
        std::atomic<bool> waiting{false}; // a waiting side holds it, or is about to
        std::mutex waiters;               // one waiting side at a time
    };

    /** The frames between feed and worker, for every channel. Written past its capacity it keeps the newest
        frames. */
    struct Ring {
        RingLock lock;
        std::int32_t writePosition = 0;
        std::int32_t readPosition = 0;
        std::int32_t capacity = 0;
        std::int32_t channelCount = 0;
        std::int32_t fill = 0;
        std::vector<float*> buffers;

        void rebuild(std::int32_t channels, std::int32_t frames);
        void release();
        /** Answers the frames written: the last capacity frames of an overlong block. */
        std::int32_t write(const float* const* channels, std::int32_t frames);
        void read(float* const* destinations, std::int32_t frames);
    };

protected:
    /** For a derived class, whose thread may only start once its own constructor has run. */
    struct DeferredStart {};
    explicit RealtimeAudioSpectrumAnalyzer(DeferredStart);
    void startWorker();
    bool workStep() override;
    /** The ring's lock, held by feed and by the worker while it reads a hop. */
    RingLock& ringLock() { return ring.lock; }

private:

    void quiesce();
    void releaseResults();
    void releaseWorkBuffers();
    void activateWhenReady();

    std::int32_t channelCount = 0;
    float channelScale = 1.0f;
    Ring ring;
    std::vector<float*> work;
    std::atomic<std::int32_t> hopFrames{0};
    std::int32_t blockFrames = 0;
    std::int32_t results = 0;
    std::vector<float*> resultBuffers;
    std::atomic<std::int32_t> waiting{0};
    std::atomic<bool> prepared{false};
    std::atomic<bool> active{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> busy{false};
    std::atomic<std::int32_t> accumulated{0};
    Zh::Zbl::PreAllocatedAtomicQueue<float*> ready;
    Zh::Zbl::PreAllocatedAtomicStack<float*> freeResults;
    // prepare rebuilds the lists that read walks; the two never run at once
    std::mutex readerLock;
};

} // namespace Qaln::COMP
