#pragma once

#include <cstdint>
#include <functional>

#include "kv70/platform/Stream.h"

namespace Zh::MELO {

class PropertyList;
class ReadContext;
class WriteContext;

/** One opaque block of bytes whose format belongs to its owner (the plug-in's state, a picture file), held
    in memory and stored with its length. Empty (store closed, size 0) or holding bytes. One thread. */
class BinaryChunk {
public:
    using Writer = std::function<bool(Zbl::Stream&)>;
    using Reader = std::function<bool(Zbl::Stream&, std::uint64_t size)>;

    BinaryChunk() = default;
    BinaryChunk(const BinaryChunk& other);
    BinaryChunk& operator=(const BinaryChunk&) = delete;
    virtual ~BinaryChunk() = default;
    /** Version 1, the 64-bit size and the bytes. */
    virtual bool write(Zbl::Stream& stream, WriteContext& context) const;
    /** False for a version other than 1, a short block, or a size that the bytes left cannot hold. */
    virtual bool read(Zbl::Stream& stream, ReadContext& context);

    /** Replaces the bytes by what the writer produces. An empty writer leaves the chunk empty (size 0) and
        answers false; the writer's own answer is not looked at. */
    bool setData(const Writer& writer);
    /** The reader's answer for a stream on the bytes and their number; false, without calling it, when the
        chunk holds no bytes or the reader is empty. */
    bool readData(const Reader& reader);
    void exportSize(PropertyList& list) const;

    std::uint64_t size() const { return dataSize; }
    bool holdsBytes() const { return store.storage().isOpen(); }
    /** The buffer's capacity, which can exceed the size for bytes produced by a writer. */
    std::uint32_t bufferSize() const { return store.storage().capacity(); }
    const std::uint8_t* bytes() const { return store.storage().data(); }

private:
    mutable Zbl::MemoryStream store;
    std::uint64_t dataSize = 0;
};

/** The chunk of a preset: a version around the binary chunk and a trailer word kept as read. */
class PresetChunk : public BinaryChunk {
public:
    bool write(Zbl::Stream& stream, WriteContext& context) const override;
    bool read(Zbl::Stream& stream, ReadContext& context) override;

    std::int32_t trailer = 0;
};

} // namespace Zh::MELO
