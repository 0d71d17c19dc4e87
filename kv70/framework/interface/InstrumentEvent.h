#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace Zh::Trel {

/** One timed event of a block: 48 bytes, every field 32 bits. The body (size through the reserved words) is
    what a reader copies; the links are indices into the event's pool (0 is none), so that a stack head holds
    an index and a change counter in one 64-bit word. */
struct InstrumentEvent {
    static constexpr std::uint32_t kBodySize = 32;
    static constexpr std::uint32_t kMidi = 1;
    static constexpr std::uint32_t kParameter = 3;
    static constexpr std::uint32_t kTempo = 4;

    InstrumentEvent() = default;
    /** A copy holds the body and the links as they were. */
    InstrumentEvent(const InstrumentEvent& other) { *this = other; }
    InstrumentEvent& operator=(const InstrumentEvent& other) {
        copyBody(other);
        stackLink.store(other.stackLink.load(std::memory_order_relaxed), std::memory_order_relaxed);
        previous = other.previous;
        next = other.next;
        self = other.self;
        return *this;
    }

    std::uint32_t size = kBodySize;
    std::uint32_t type = 0;
    std::uint32_t frame = 0; // inside the current block
    std::int32_t index = 0;  // parameter index, or the MIDI port
    std::uint32_t payload = 0;
    std::uint32_t detail = 0;
    std::uint32_t reserved[2] = {};
    std::atomic<std::uint32_t> stackLink{0}; // the pool's free list and the pending stack
    std::uint32_t previous = 0;              // in an EventList
    std::uint32_t next = 0;
    std::uint32_t self = 0; // this event's index in its pool

    /** MIDI: status and two data bytes in payload order; the fourth byte is not read. */
    std::uint8_t midiByte(std::uint32_t i) const { return static_cast<std::uint8_t>(payload >> (8 * i)); }
    void setMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t fourth = 0) {
        payload = std::uint32_t{status} | std::uint32_t{data1} << 8 | std::uint32_t{data2} << 16 |
                  std::uint32_t{fourth} << 24;
    }
    float value() const { return asFloat(payload); }
    void setValue(float v) { payload = bitsOf(v); }
    float detailFloat() const { return asFloat(detail); }
    std::int32_t detailInt() const { return static_cast<std::int32_t>(detail); }
    void setDetail(float v) { detail = bitsOf(v); }
    void setDetail(std::int32_t v) { detail = static_cast<std::uint32_t>(v); }

    /** The body of source, links untouched. */
    void copyBody(const InstrumentEvent& source) {
        size = source.size;
        type = source.type;
        frame = source.frame;
        index = source.index;
        payload = source.payload;
        detail = source.detail;
        reserved[0] = source.reserved[0];
        reserved[1] = source.reserved[1];
    }
    /** Every field zero but size 32 and the type. */
    void clearBody(std::uint32_t eventType) {
        size = kBodySize;
        type = eventType;
        frame = 0;
        index = 0;
        payload = 0;
        detail = 0;
        reserved[0] = reserved[1] = 0;
    }

    static float asFloat(std::uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    static std::uint32_t bitsOf(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
};
static_assert(sizeof(InstrumentEvent) == 48);
static_assert(offsetof(InstrumentEvent, stackLink) == InstrumentEvent::kBodySize);

/** A stack of pool events whose head is (index, change counter) in one 64-bit word, replaced by one
    compare-and-swap: an event taken and pushed back between a read of the head and the swap changes the
    counter and fails the swap. Any thread pushes; takeAll hands the whole chain, newest first, to one
    thread. */
class EventStack {
public:
    EventStack() = default;
    EventStack(const EventStack&) = delete;
    EventStack& operator=(const EventStack&) = delete;

    void push(InstrumentEvent& event);
    /** The index of the newest event (0 when empty); its stackLinks lead to the older ones. */
    std::uint32_t takeAll();
    bool isEmpty() const { return indexOf(head.load(std::memory_order_acquire)) == 0; }

    static std::uint32_t indexOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
    static std::uint64_t word(std::uint32_t index, std::uint64_t counter) {
        return (counter << 32) | index;
    }

private:
    friend class EventPool;
    std::atomic<std::uint64_t> head{0};
};

/** The pool of InstrumentEvents: chunks of growthCount events, the first ones made at init. Any thread
    allocates and frees without a lock (the free list is an EventStack). Growth happens only where the caller
    allows it (never on the audio thread) and under a growth lock; a pool that cannot grow answers null and
    counts the event as dropped. Chunks are kept until the pool is destroyed. */
class EventPool {
public:
    static constexpr std::uint32_t kMaximumChunks = 64;

    EventPool() = default;
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;
    ~EventPool();

    /** Once, off the audio thread. False when the first chunks cannot be had. */
    bool init(std::uint32_t firstCount, std::uint32_t growthCount);
    /** A cleared event of the type, or null (counted as dropped) when none is free and the pool may not or
        cannot grow. */
    InstrumentEvent* allocate(std::uint32_t type, bool mayGrow);
    void free(InstrumentEvent* event); // null is ignored
    /** The event of a non-zero index. */
    InstrumentEvent& at(std::uint32_t index) const {
        return chunks[(index - 1) / chunkSize].load(std::memory_order_acquire)[(index - 1) % chunkSize];
    }
    std::uint32_t capacity() const { return chunkCount.load(std::memory_order_acquire) * chunkSize; }
    /** Events dropped since the last call; any thread. */
    std::uint32_t takeDroppedCount() { return dropped.exchange(0, std::memory_order_acq_rel); }
    std::uint32_t droppedCount() const { return dropped.load(std::memory_order_acquire); }

private:
    bool addChunk();

    std::uint32_t chunkSize = 0;
    std::atomic<std::uint32_t> chunkCount{0};
    std::array<std::atomic<InstrumentEvent*>, kMaximumChunks> chunks{};
    EventStack freeList;
    std::mutex growthLock; // only off the audio thread
    std::atomic<std::uint32_t> dropped{0};
};

} // namespace Zh::Trel
