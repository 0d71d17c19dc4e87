/*
 * Turns live audio into queued magnitude spectra. feed copies blocks into a ring and wakes the
 * worker once a hop has gathered; the worker cuts a hop from the ring, mixes it to mono,
 * transforms it into a buffer from a free list and queues that as ready. read copies a ready
 * result out and gives its buffer back. feed only tries the ring lock and drops its block when
 * refused, while the worker and prepare wait for it. prepare quiesces the worker first, because it
 * replaces buffers and lists the worker uses outside that lock.
 */
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kv70/framework/analysis/src/AlignedFloats.h"

namespace Qaln::COMP {

namespace {

float* allocateOrThrow(std::int32_t count) {
    float* buffer = detail::allocateFloats(count);
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

} // namespace

void RealtimeAudioSpectrumAnalyzer::Ring::rebuild(std::int32_t channels, std::int32_t frames) {
    release();
    channelCount = channels;
    capacity = frames;
    writePosition = readPosition = fill = 0;
    buffers.reserve(static_cast<std::size_t>(channels));
    for (std::int32_t c = 0; c < channels; ++c)
        buffers.push_back(allocateOrThrow(frames));
}

void RealtimeAudioSpectrumAnalyzer::Ring::release() {
    for (float* buffer : buffers)
        fftwf_free(buffer);
    buffers.clear();
    capacity = channelCount = fill = writePosition = readPosition = 0;
}

// Returns the frames stored per channel; a block longer than the ring keeps just its newest part.
// With capacity 8, a block of 10 skips the first 2 and stores 8.
std::int32_t RealtimeAudioSpectrumAnalyzer::Ring::write(const float* const* channels, std::int32_t frames) {
    if (capacity <= 0 || frames <= 0) return 0;
    const std::int32_t skipped = frames > capacity ? frames - capacity : 0;
    const std::int32_t count = frames - skipped;
    // Splits the copy where the ring ends: with capacity 8, writePosition 6 and 5 frames, 2 go to
    // the end and 3 to the start, and writePosition becomes 11 - 8 = 3. Had fill been 4, 9 exceeds
    // 8, so fill becomes 8 and reading starts at 3.
    const std::int32_t first = std::min(count, capacity - writePosition);
    for (std::int32_t c = 0; c < channelCount; ++c) {
        const float* source = channels[c] + skipped;
        float* buffer = buffers[static_cast<std::size_t>(c)];
        std::memcpy(buffer + writePosition, source, sizeof(float) * static_cast<std::size_t>(first));
        if (count > first) std::memcpy(buffer, source + first, sizeof(float) * static_cast<std::size_t>(count - first));
    }
    writePosition += count;
    if (writePosition >= capacity) writePosition -= capacity;
    if (fill + count > capacity) {
        // Full: the oldest frame still held is the one the next write overwrites.
        fill = capacity;
        readPosition = writePosition;
    } else {
        fill += count;
    }
    return count;
}

void RealtimeAudioSpectrumAnalyzer::Ring::read(float* const* destinations, std::int32_t frames) {
    // Bounded by capacity, not by fill: the caller must ask for no more than is held. workStep
    // meets this because accumulated never exceeds fill.
    frames = std::min(frames, capacity);
    if (frames <= 0) return;
    const std::int32_t first = std::min(frames, capacity - readPosition);
    for (std::int32_t c = 0; c < channelCount; ++c) {
        const float* source = buffers[static_cast<std::size_t>(c)];
        std::memcpy(destinations[c], source + readPosition, sizeof(float) * static_cast<std::size_t>(first));
        if (frames > first) std::memcpy(destinations[c] + first, source, sizeof(float) * static_cast<std::size_t>(frames - first));
    }
    readPosition += frames;
    if (readPosition >= capacity) readPosition -= capacity;
    fill = std::max(0, fill - frames);
}

RealtimeAudioSpectrumAnalyzer::RealtimeAudioSpectrumAnalyzer() : RealtimeAudioSpectrumAnalyzer(DeferredStart{}) {
    startWorker();
}

RealtimeAudioSpectrumAnalyzer::RealtimeAudioSpectrumAnalyzer(DeferredStart) {}

namespace {

// Registered once: the expedited barrier makes every running thread of the process pass a full memory
// barrier before it returns. Without it (an old kernel, an emulator) both sides use ordered exchanges.
bool hasProcessBarrier() {
    static const bool registered =
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
}

void processBarrier() {
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

} // namespace

// Each side announces itself, then looks at the other: one of them sees the other and backs off. The audio
// thread's announcement may wait in its store buffer past its look; the waiting side's barrier drains it
// before the waiting side looks, so the waiting side then sees it.
RealtimeAudioSpectrumAnalyzer::RingLock::RingLock() {
    // Registers during construction, so that the first tryLock on the audio thread does not pay
    // for the system call.
    hasProcessBarrier();
}

bool RealtimeAudioSpectrumAnalyzer::RingLock::tryLock() {
    if (hasProcessBarrier()) {
        tried.store(true, std::memory_order_relaxed);
        // Holds back the compiler alone; the processor may still delay the store, which the
        // barrier in lock makes up for.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        tried.store(true, std::memory_order_seq_cst);
    }
    if (waiting.load(std::memory_order_seq_cst)) {
        tried.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void RealtimeAudioSpectrumAnalyzer::RingLock::lock() {
    // The mutex lets one waiting thread at a time own the flag. New tries back off once waiting is
    // up, so the loop below has to outlast the current holder and at most brief retries.
    waiters.lock();
    waiting.store(true, std::memory_order_seq_cst);
    if (hasProcessBarrier()) processBarrier();
    while (tried.load(std::memory_order_seq_cst))
        std::this_thread::yield();
}

void RealtimeAudioSpectrumAnalyzer::RingLock::unlock() {
    // Lowered before the mutex goes: in the other order the next waiter could raise the flag and
    // have this store clear it, letting a feed in beside that waiter.
    waiting.store(false, std::memory_order_release);
    waiters.unlock();
}

namespace {

class RingGuard {
public:
    explicit RingGuard(RealtimeAudioSpectrumAnalyzer::RingLock& held) : lock(held) { lock.lock(); }
    RingGuard(const RingGuard&) = delete;
    RingGuard& operator=(const RingGuard&) = delete;
    ~RingGuard() { lock.unlock(); }

private:
    RealtimeAudioSpectrumAnalyzer::RingLock& lock;
};

} // namespace

void RealtimeAudioSpectrumAnalyzer::startWorker() {
    start("RTAAnalyzer");
}

RealtimeAudioSpectrumAnalyzer::~RealtimeAudioSpectrumAnalyzer() {
    quiesce();
    {
        // A feed still inside the ring (and its wake) ends before the worker's event goes.
        RingGuard guard(ring.lock);
    }
    stop();
    releaseWorkBuffers();
    {
        std::lock_guard reader(readerLock);
        releaseResults();
    }
    RingGuard guard(ring.lock);
    ring.release();
}

// The worker raises busy before it looks at active: with active cleared first, whichever comes later sees
// the other.
void RealtimeAudioSpectrumAnalyzer::quiesce() {
    // Must not be reached with the ring lock held: the worker may need that lock to finish its
    // step, and busy would then stay up.
    active.store(false, std::memory_order_seq_cst);
    while (busy.load(std::memory_order_seq_cst))
        Zh::Zbl::Thread::sleep(20);
}

void RealtimeAudioSpectrumAnalyzer::releaseResults() {
    ready.clear();
    freeResults.clear();
    for (float* buffer : resultBuffers)
        fftwf_free(buffer);
    resultBuffers.clear();
    waiting.store(0, std::memory_order_release);
}

void RealtimeAudioSpectrumAnalyzer::releaseWorkBuffers() {
    for (float* buffer : work)
        fftwf_free(buffer);
    work.clear();
}

void RealtimeAudioSpectrumAnalyzer::prepare(std::int32_t channels, std::int32_t halfSize, std::int32_t blockSize,
                                            std::int32_t resultCount, bool useWindow) {
    quiesce();
    // The display's reads see either the old lists and size or the new ones.
    std::lock_guard reader(readerLock);
    prepared.store(false, std::memory_order_release);
    channels = std::max(channels, 1);
    blockSize = std::max(blockSize, 1);
    resultCount = std::max(resultCount, 1);
    if (!setup(halfSize, 1, useWindow)) return;
    results = resultCount;
    channelCount = channels;
    blockFrames = blockSize;
    channelScale = 1.0f / static_cast<float>(channels);
    {
        // A feed arriving during the rebuild fails its try and drops its block. The count restarts
        // together with the ring, so it does not promise frames the new ring lacks.
        RingGuard guard(ring.lock);
        ring.rebuild(channels, kRingBlocks * blockSize);
        accumulated.store(0, std::memory_order_release);
    }
    releaseWorkBuffers();
    for (std::int32_t c = 0; c < channels; ++c)
        work.push_back(allocateOrThrow(std::max(blockSize, fftSize())));
    releaseResults();
    // Both halves of the queue get room for all results, as every one of them may sit in either
    // half. With growth off a push cannot allocate; releaseResults has cleared the lists, so their
    // nodes are added anew here.
    for (auto* stack : {&freeResults, &ready.input(), &ready.output()}) {
        stack->setGrowth(Zh::Zbl::PreAllocatedAtomicStack<float*>::kNeverGrow);
        if (!stack->grow(static_cast<std::uint32_t>(resultCount))) throw std::bad_alloc();
    }
    for (std::int32_t i = 0; i < resultCount; ++i) {
        resultBuffers.push_back(allocateOrThrow(resultSize()));
        freeResults.push(resultBuffers.back());
    }
    if (hopFrames.load(std::memory_order_acquire) > 0) activateWhenReady();
}

// prepare calls this when a hop is already set, setHop when the hop comes later, so either order
// starts the analysis. prepared goes up before active, so a thread that sees active also sees the
// finished buffers.
void RealtimeAudioSpectrumAnalyzer::activateWhenReady() {
    prepared.store(true, std::memory_order_release);
    active.store(true, std::memory_order_seq_cst);
}

void RealtimeAudioSpectrumAnalyzer::setHop(std::int32_t frames) {
    hopFrames.store(std::max(frames, 0), std::memory_order_release);
    if (frames <= 0) return;
    if (blockFrames > 0 && isPrepared()) activateWhenReady();
    // A shorter hop may already be covered by the gathered frames: with 600 waiting, a change from
    // 1024 to 512 wakes the worker at once instead of at the next feed.
    if (accumulated.load(std::memory_order_acquire) >= frames && active.load(std::memory_order_acquire) &&
        !paused.load(std::memory_order_acquire) && prepared.load(std::memory_order_acquire))
        wake();
}

void RealtimeAudioSpectrumAnalyzer::pause(bool isPaused) {
    paused.store(isPaused, std::memory_order_release);
}

void RealtimeAudioSpectrumAnalyzer::feed(const float* const* channels, std::int32_t frameCount) {
    if (frameCount <= 0 || !ring.lock.tryLock()) return;
    // Looked at under the lock, which prepare holds while it rebuilds the ring.
    if (prepared.load(std::memory_order_acquire) && active.load(std::memory_order_acquire) &&
        !paused.load(std::memory_order_acquire)) {
        ring.write(channels, frameCount);
        // Never more than the ring holds: a hop is only ever cut from frames still there.
        const std::int32_t total = std::min(accumulated.load(std::memory_order_relaxed) + frameCount, ring.fill);
        accumulated.store(total, std::memory_order_release);
        const std::int32_t hopNow = hopFrames.load(std::memory_order_acquire);
        if (hopNow > 0 && total >= hopNow) wake();
    }
    ring.lock.unlockTried();
}

// False when no result is ready, with destination untouched; otherwise destination needs room for
// resultSize() floats. The lock keeps prepare from freeing the buffer during the copy, and the
// worker does not take it.
bool RealtimeAudioSpectrumAnalyzer::read(float* destination) {
    std::lock_guard reader(readerLock);
    float* buffer = nullptr;
    if (!ready.pop(buffer)) return false;
    waiting.fetch_sub(1, std::memory_order_acq_rel);
    std::memcpy(destination, buffer, sizeof(float) * static_cast<std::size_t>(resultSize()));
    freeResults.push(buffer);
    return true;
}

// Repeats until less than a hop is left, because several feeds may have merged into one wake. busy
// is up throughout, and each way out of the loop passes the store that lowers it.
bool RealtimeAudioSpectrumAnalyzer::workStep() {
    for (;;) {
        busy.store(true, std::memory_order_seq_cst);
        // Only once active is seen may the worker touch what prepare builds.
        if (!isRunning() || !active.load(std::memory_order_seq_cst) || paused.load(std::memory_order_acquire)) break;
        // The work buffers hold a block: a hop set longer than that is analysed over its first block.
        const std::int32_t hopNow = std::min(hopFrames.load(std::memory_order_acquire), blockFrames);
        if (hopNow <= 0 || accumulated.load(std::memory_order_acquire) < hopNow) break;
        {
            RingGuard guard(ring.lock);
            ring.read(work.data(), hopNow);
            // A load and a store rather than one atomic step will do, since feed changes the count
            // under the same lock.
            accumulated.store(std::max(0, accumulated.load(std::memory_order_relaxed) - hopNow),
                              std::memory_order_release);
        }
        float* mixed = work[0];
        // The mono mix is the channel average, built in place in the first buffer. For 10 frames
        // quads is 8, and the last loop takes frames 8 and 9.
        if (channelCount > 1) {
            const std::int32_t quads = hopNow & ~3;
            std::int32_t i = 0;
            for (; i < quads; i += 4)
                for (std::int32_t k = 0; k < 4; ++k) {
                    float sum = mixed[i + k];
                    for (std::int32_t c = 1; c < channelCount; ++c)
                        sum += work[static_cast<std::size_t>(c)][i + k];
                    mixed[i + k] = sum * channelScale;
                }
            for (; i < hopNow; ++i) {
                float sum = mixed[i];
                for (std::int32_t c = 1; c < channelCount; ++c)
                    sum += work[static_cast<std::size_t>(c)][i];
                mixed[i] = sum * channelScale;
            }
        }
        float* result = nullptr;
        // With no free buffer the hop is discarded, its frames having left the ring already: new
        // audio is lost rather than an unread result overwritten.
        if (!freeResults.pop(result)) continue;
        const std::int32_t n = fftSize();
        // Folds a long hop: with n 1024 and a hop of 2048, frame 0 becomes the mean of frames 0
        // and 1024. analyze then reads n frames, so anything past 2 * n has no effect.
        if (hopNow >= 2 * n)
            for (std::int32_t i = 0; i < n; ++i)
                mixed[i] = (mixed[i] + mixed[n + i]) * 0.5f;
        analyze(mixed, &result, hopNow, false);
        if (ready.push(result))
            waiting.fetch_add(1, std::memory_order_acq_rel);
        else
            freeResults.push(result);
    }
    busy.store(false, std::memory_order_seq_cst);
    return true;
}

} // namespace Qaln::COMP
