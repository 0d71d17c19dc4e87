#pragma once

#include "kv70/platform/IStorage.h"

namespace Zh::Zbl {

/** A window on another storage: positions count from the window's offset, and reads stop at its length
    (0: the window runs to the inner storage's end). Positions are 32-bit. The inner storage is owned only
   when asked; a window's own state changes only by seeks. */
class RangeLimitingStorage : public IStorage {
public:
    RangeLimitingStorage() = default;
    ~RangeLimitingStorage() override;

    /** False, with the window closed, when the inner storage's position lies outside the window. */
    bool open(std::uint32_t offset, std::uint32_t length, IStorage* inner, bool ownsInner);
    void close();

    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    std::int64_t tell64() override;
    void seek64(std::int64_t offset, std::int32_t whence) override;
    std::int64_t bytesRemaining() override;

protected:
    IStorage* innerStorage() const { return inner; }

private:
    bool relativePosition(std::uint32_t& relative);

    IStorage* inner = nullptr;
    bool ownsInner = false;
    std::uint32_t windowOffset = 0;
    std::uint32_t windowLength = 0;
};

} // namespace Zh::Zbl
