#pragma once

#include <cstdint>
#include <string>

#include "kv70/platform/ContainerStorage.h"
#include "kv70/platform/FileStorage.h"
#include "kv70/platform/MemoryStorage.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {

class Path;

/** The typed reader and writer of every KV 70 format, over a storage it does not own: integers, bools,
    floats and three string layouts, little-endian (order 1) or byte-reversed (any other order). Typed reads
    give no state of their own: callers test isGood() or compare what they read. A count read from the bytes
    that exceeds what the storage can still deliver is refused with the storage failed, before any allocation.
    One thread at a time. */
class Stream {
public:
    static constexpr std::int32_t kNativeOrder = 1;

    explicit Stream(IStorage* store = nullptr) : storage(store) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    IStorage* getStorage() const { return storage; }
    void setStorage(IStorage* newStorage) { storage = newStorage; }
    void setByteOrder(std::int32_t order) { byteOrder = order; }
    std::int32_t getByteOrder() const { return byteOrder; }

    std::uint32_t write(const void* buffer, std::uint32_t count);
    std::uint32_t read(void* buffer, std::uint32_t count);

    std::uint32_t writeInt8(std::int8_t value);
    std::uint32_t writeBool(std::int32_t value); // any non-zero value is written as 1
    std::uint32_t writeInt16(std::int16_t value);
    std::uint32_t writeInt32(std::int32_t value);
    std::uint32_t writeInt64(std::int64_t value);
    std::uint32_t writeFloat(float value);
    std::uint32_t writeDouble(double value);

    std::int8_t readInt8();
    std::int16_t readInt16();
    std::int32_t readInt32();
    std::int64_t readInt64();
    float readFloat();
    double readDouble();

    std::uint32_t writeString(NarrowStringRef text); // int32 byte count and the bytes
    std::string readString();
    std::uint32_t writeWString(const String& text); // int32 unit count and the UTF-16 units
    String readWString();
    std::string readShortString(); // one-byte count and the bytes

    std::int32_t tell() const; // -1 without a storage
    bool isGood() const { return storage && storage->isGood(); }

private:
    /** Whether count more bytes can be read; refuses (storage failed) when they cannot. */
    bool canDeliver(std::int64_t count);

    IStorage* storage;
    std::int32_t byteOrder = kNativeOrder;
};

/** A stream over its own memory storage; the caller opens that storage before use. */
class MemoryStream : public Stream {
public:
    MemoryStream() : Stream(&memory) {}
    MemoryStorage& storage() { return memory; }

private:
    MemoryStorage memory;
};

/** A stream over its own file storage, or, for a path with a container sub-path, over a window on that item
    of the container; positions then count from the item's first byte. */
class FileStream : public Stream {
public:
    FileStream() : Stream(&file) {}
    bool open(const Path& path, std::int32_t mode, std::int32_t lock);
    FileStorage& storage() { return file; }
    FileContainerItemStorage& itemStorage() { return item; }

private:
    FileStorage file;
    FileContainerItemStorage item; // destroyed before the file storage
};

/** A stream over a module resource. */
class ResourceStream : public Stream {
public:
    ResourceStream() : Stream(&resource) {}
    bool open(std::uintptr_t module, std::uint16_t id, const char* typeName);
    ResourceStorage& storage() { return resource; }

private:
    ResourceStorage resource;
};

} // namespace Zh::Zbl
