#pragma once

// Images built byte by byte, independently of the writers, and the streams the tests read and write them on.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Uuid.h"

namespace image_test {

inline std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}
inline std::string le16(std::uint32_t value) {
    return le(value, 2);
}
inline std::string le32(std::uint32_t value) {
    return le(value, 4);
}
inline std::string le32(std::int32_t value) {
    return le(static_cast<std::uint32_t>(value), 4);
}
inline std::string le64(std::uint64_t value) {
    return le(value, 8);
}

inline std::uint64_t readLe(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

inline std::string uuidBytes(const Zh::MELO::Uuid& id) {
    std::string out = le32(id.data1) + le16(id.data2) + le16(id.data3);
    for (const std::uint8_t byte : id.data4)
        out.push_back(static_cast<char>(byte));
    return out;
}

/** A wide string: unit count and UTF-16 units. */
inline std::string wstring(const std::u16string& text) {
    std::string out = le32(static_cast<std::uint32_t>(text.size()));
    for (const char16_t unit : text)
        out += le16(unit);
    return out;
}

/** A layer frame of the type around its content (the base class's frame and the own data). */
inline std::string frame(std::int32_t typeId, const std::string& content,
                         std::int32_t domain = Zh::MELO::kDomainZhSD) {
    return le64(20 + content.size()) + le32(domain) + le32(typeId) + le32(1u) + content;
}
inline std::string baseFrame() {
    return frame(1, le32(1u));
}
/** A frame of a class that derives from Item directly, with its own data after the base frame. */
inline std::string itemLayer(std::int32_t typeId, const std::string& ownData) {
    return frame(typeId, baseFrame() + ownData);
}

struct ChildEntry {
    std::int32_t slot;
    std::int32_t typeId;
    std::string record;
    std::int32_t domain = Zh::MELO::kDomainZhSD;
};

inline std::string childrenBlock(const std::vector<ChildEntry>& children = {}, std::uint32_t version = 1) {
    std::string out = le32(version) + le32(static_cast<std::uint32_t>(children.size()));
    for (const ChildEntry& child : children)
        out += le32(child.slot) + le32(child.domain) + le32(child.typeId) + child.record;
    return out;
}

inline std::string record(const Zh::MELO::Uuid& id, const std::string& layers,
                          const std::string& children = childrenBlock()) {
    return le64(36 + layers.size() + children.size()) + le32(1u) + le32(Zh::MELO::kItemMagic) + le32(1u) +
           uuidBytes(id) + layers + children;
}

/** A reference record with its code as text. */
inline std::string referenceRecord(std::int32_t kind, const std::u16string& first, const std::u16string& second,
                                   const std::u16string& codeText) {
    return le32(1u) + le32(kind) + wstring(first) + wstring(second) + wstring(codeText);
}

/** The own data of a repository root's layer. */
inline std::string rootData(std::uint32_t libraryVersion = 0x104000, std::int32_t magic = 0, std::int32_t type = 1,
                            const std::string& reference = referenceRecord(0, u"", u"", u"000"),
                            const Zh::MELO::Uuid& referenced = Zh::MELO::Uuid()) {
    return le32(1u) + le32(libraryVersion) + le32(magic) + le32(type) + reference + uuidBytes(referenced);
}

inline std::string rootRecord(const Zh::MELO::Uuid& id, const std::string& children = childrenBlock()) {
    return record(id, itemLayer(118, rootData()), children);
}

/** A stream that reads a copy of the bytes. */
class ReadStream : public Zh::Zbl::MemoryStream {
public:
    explicit ReadStream(std::string data) : bytes(std::move(data)) {
        storage().openExternal(Zh::Zbl::IStorage::kRead, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::int64_t position() { return storage().tell64(); }

private:
    std::string bytes;
};

/** A growing stream open for reading and writing, as the repository writes images. */
class WriteStream : public Zh::Zbl::MemoryStream {
public:
    WriteStream() { storage().openGrowing(Zh::Zbl::IStorage::kReadWrite, 0, 256); }
    std::string bytes() {
        return std::string(reinterpret_cast<const char*>(storage().data()),
                           static_cast<std::size_t>(storage().tell64()));
    }
};

/** A read-only storage that cannot say what remains and cannot seek, as a pipe. */
class UnknownExtentStorage : public Zh::Zbl::IStorage {
public:
    explicit UnknownExtentStorage(std::string data) : bytes(std::move(data)) {
        accessMode = kRead;
        currentState = kGood;
    }
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        if (!isGood()) return 0;
        const std::size_t left = bytes.size() - position;
        if (count > left) {
            currentState = kFailed;
            count = static_cast<std::uint32_t>(left);
        }
        if (count != 0) std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        return count;
    }
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }
    std::int64_t tell64() override { return static_cast<std::int64_t>(position); }
    void seek64(std::int64_t, std::int32_t) override { currentState = kFailed; }

private:
    std::string bytes;
    std::size_t position = 0;
};

class UnknownExtentStream : public Zh::Zbl::Stream {
public:
    explicit UnknownExtentStream(std::string data) : Zh::Zbl::Stream(&store), store(std::move(data)) {}

private:
    UnknownExtentStorage store;
};

inline void installFactory() {
    Zh::MELO::ItemFactory::setInstance(&Zh::MELO::RepositoryFactory::instance());
}

} // namespace image_test
