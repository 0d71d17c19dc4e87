#pragma once

#include "kv70/platform/IStorage.h"

namespace Zh::Zbl {

/** Bytes in memory: an owned buffer that grows by a step or a factor, or a view on caller memory that never
    grows and is never freed. The capacity is also the readable extent; a writer learns its length from
   tell().
 */
class MemoryStorage : public IStorage {
public:
    MemoryStorage() = default;
    ~MemoryStorage() override;

    void openExternal(std::int32_t mode, void* buffer, std::uint32_t size);
    /** A buffer of initialSize bytes (step bytes when initialSize is 0) that grows in whole steps. */
    bool openGrowing(std::int32_t mode, std::uint32_t initialSize, std::uint32_t step);
    /** A buffer of initialSize bytes that grows by the factor of its capacity. */
    bool openGrowingByFactor(std::int32_t mode, std::uint32_t initialSize, float factor);
    void close();

    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    std::int64_t tell64() override;
    void seek64(std::int64_t offset, std::int32_t whence) override;
    std::int64_t bytesRemaining() override;

    const std::uint8_t* data() const { return buffer; }
    /** The bytes themselves, so that a block of known length can be read straight into an owned buffer. */
    std::uint8_t* data() { return buffer; }
    std::uint32_t capacity() const { return size; }

private:
    bool grow(std::uint64_t need);
    void settleAtEnd();

    bool ownsBuffer = false;
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    std::uint32_t step = 0;
    float factor = 0.0f;
    std::uint32_t position = 0;
};

} // namespace Zh::Zbl
