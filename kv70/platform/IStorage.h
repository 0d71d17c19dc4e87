#pragma once

#include <cstdint>

namespace Zh::Zbl {

/** A positioned byte store with a four-valued state, under every KV 70 file and memory format. Failures are
    states and short counts, never exceptions (memory exhaustion excepted). Used by one thread at a time. */
class IStorage {
public:
    enum State : std::int32_t { kClosed = 0, kGood = 1, kEnd = 2, kFailed = 3 };
    enum Mode : std::int32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };
    enum Whence : std::int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage() = default;

    virtual bool isOpen() const { return currentState != kClosed; } // a failed storage counts as open
    virtual std::uint32_t read(void* buffer, std::uint32_t count) = 0;
    virtual std::uint32_t write(const void* buffer, std::uint32_t count) = 0;
    virtual std::int32_t tell() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(tell64())); }
    virtual std::int64_t tell64() = 0; // -1 when not available
    virtual void seek(std::int32_t offset, std::int32_t whence) { seek64(offset, whence); }
    /** The state afterwards tells the outcome. */
    virtual void seek64(std::int64_t offset, std::int32_t whence) = 0;
    /** Bytes that a read can still deliver; -1 when the storage cannot tell. Readers of counts taken from the
        bytes check them against it before they allocate. */
    virtual std::int64_t bytesRemaining() { return -1; }

    bool isGood() const { return currentState == kGood || currentState == kEnd; }
    std::int32_t state() const { return currentState; }
    std::int32_t mode() const { return accessMode; }
    /** A reader that refuses what it read marks the storage failed; a closed storage stays closed. */
    void markFailed() {
        if (currentState != kClosed) currentState = kFailed;
    }

protected:
    std::int32_t accessMode = 0;
    std::int32_t currentState = kClosed;
};

} // namespace Zh::Zbl
