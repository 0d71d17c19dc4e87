/*
 * Writes and reads integers, floating-point values and strings over a storage object, swapping
 * bytes when the stream's order differs from the native one. The typed calls end in read and
 * write, which return 0 when there is no storage. Strings carry a 32-bit count ahead of their
 * units, except the short form with its one-byte count. The typed readers return just a value, so
 * a caller has to ask the stream's state whether it really arrived. FileStream chooses on opening
 * whether a plain file or an item inside a container is the storage.
 */
#include "kv70/platform/Stream.h"

#include <bit>
#include <cstring>
#include <vector>

#include "kv70/platform/Path.h"

namespace Zh::Zbl {

namespace {

std::uint16_t reversed(std::uint16_t v) {
    // The shift works on a promoted int, so the cast has to drop the bits above 16: 0x1234 gives
    // 0x123412, then 0x3412.
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}
std::uint32_t reversed(std::uint32_t v) {
    return __builtin_bswap32(v);
}
std::uint64_t reversed(std::uint64_t v) {
    return __builtin_bswap64(v);
}

// Streams read in pieces of this size when the storage cannot tell what remains, and keep only what arrived.
constexpr std::uint32_t kUnknownExtentPiece = 4 * 1024;

} // namespace

std::uint32_t Stream::write(const void* buffer, std::uint32_t count) {
    return storage ? storage->write(buffer, count) : 0;
}

std::uint32_t Stream::read(void* buffer, std::uint32_t count) {
    return storage ? storage->read(buffer, count) : 0;
}

std::uint32_t Stream::writeInt8(std::int8_t value) {
    return write(&value, 1);
}

std::uint32_t Stream::writeBool(std::int32_t value) {
    // Any nonzero value is stored as the single byte 1.
    return writeInt8(value != 0 ? 1 : 0);
}

std::uint32_t Stream::writeInt16(std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return write(&bits, sizeof bits);
}

std::uint32_t Stream::writeInt32(std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return write(&bits, sizeof bits);
}

std::uint32_t Stream::writeInt64(std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return write(&bits, sizeof bits);
}

std::uint32_t Stream::writeFloat(float value) {
    // The bit pattern travels as an integer, so it gets the same byte swap: 1.0f is written as
    // 0x3F800000.
    return writeInt32(std::bit_cast<std::int32_t>(value));
}
std::uint32_t Stream::writeDouble(double value) {
    return writeInt64(std::bit_cast<std::int64_t>(value));
}

std::int8_t Stream::readInt8() {
    std::int8_t value = 0;
    read(&value, 1);
    return value;
}

std::int16_t Stream::readInt16() {
    // Starting from zero makes the result 0 when there is no storage to read from.
    std::uint16_t bits = 0;
    read(&bits, sizeof bits);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return static_cast<std::int16_t>(bits);
}

std::int32_t Stream::readInt32() {
    std::uint32_t bits = 0;
    read(&bits, sizeof bits);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return static_cast<std::int32_t>(bits);
}

std::int64_t Stream::readInt64() {
    std::uint64_t bits = 0;
    read(&bits, sizeof bits);
    if (byteOrder != kNativeOrder) bits = reversed(bits);
    return static_cast<std::int64_t>(bits);
}

float Stream::readFloat() {
    return std::bit_cast<float>(readInt32());
}
double Stream::readDouble() {
    return std::bit_cast<double>(readInt64());
}

bool Stream::canDeliver(std::int64_t count) {
    // A count taken from the bytes is checked against what remains before anything is allocated for it.
    if (!storage) return false;
    // A negative count can only come from bad data or a failed conversion, so it marks the storage
    // failed just as a count that is too large does.
    if (count < 0) {
        storage->markFailed();
        return false;
    }
    const std::int64_t remaining = storage->bytesRemaining();
    // A negative remainder means the extent is unknown. The count then passes, and the string
    // readers take the data piece by piece instead of allocating it at once.
    if (remaining >= 0 && count > remaining) {
        storage->markFailed();
        return false;
    }
    return true;
}

std::uint32_t Stream::writeString(NarrowStringRef text) {
    // Null text is written as a zero count whatever its length field says. The result includes the
    // count itself: "abc" gives 4 + 3 = 7 when all bytes are written.
    const std::int32_t count = text.text ? text.length : 0;
    std::uint32_t written = writeInt32(count);
    if (count > 0) written += write(text.text, static_cast<std::uint32_t>(count));
    return written;
}

std::string Stream::readString() {
    const std::int32_t count = readInt32();
    // The state is tested first, so a count from a failed read is never used. A negative count
    // goes on to canDeliver, which marks the failure.
    if (!isGood() || count == 0 || !canDeliver(count)) return std::string();
    std::string text;
    if (storage->bytesRemaining() >= 0) {
        // canDeliver has limited the count to what remains, so a bad count cannot ask for more
        // memory than there is data.
        text.assign(static_cast<std::size_t>(count), '\0');
        read(text.data(), static_cast<std::uint32_t>(count));
        return text;
    }
    // The storage cannot say what remains: grow with what arrives, and refuse a string cut short.
    char piece[kUnknownExtentPiece];
    auto left = static_cast<std::uint32_t>(count);
    while (left > 0) {
        // A count of 10000 is read as 4096, 4096 and 1808 bytes, so memory grows only as data
        // arrives.
        const std::uint32_t want = left < kUnknownExtentPiece ? left : kUnknownExtentPiece;
        if (!isGood() || read(piece, want) < want) {
            storage->markFailed();
            return std::string();
        }
        text.append(piece, want);
        left -= want;
    }
    return text;
}

std::uint32_t Stream::writeWString(const String& text) {
    const auto count = static_cast<std::int32_t>(text.size());
    std::uint32_t written = writeInt32(count);
    if (count == 0) return written;
    if (byteOrder == kNativeOrder)
        return written + write(text.data(), static_cast<std::uint32_t>(count) * 2u);
    // The text is const, so the swap works on a copy.
    std::vector<std::uint16_t> units(text.begin(), text.end());
    for (std::uint16_t& unit : units)
        unit = reversed(unit);
    return written + write(units.data(), static_cast<std::uint32_t>(count) * 2u);
}

String Stream::readWString() {
    const std::int32_t count = readInt32();
    if (!isGood() || count <= 0) {
        // Called only to mark the storage failed; the result is an empty string either way.
        if (count < 0) canDeliver(count);
        return String();
    }
    // Widened to 64 bits before doubling: a count of 0x60000000 would overflow 32-bit signed
    // arithmetic.
    if (!canDeliver(std::int64_t{count} * 2)) return String();
    String text;
    if (storage->bytesRemaining() >= 0) {
        text.assign(static_cast<std::size_t>(count), u'\0');
        read(text.data(), static_cast<std::uint32_t>(count) * 2u);
    } else {
        constexpr std::uint32_t kUnits = kUnknownExtentPiece / 2;
        char16_t piece[kUnits];
        auto left = static_cast<std::uint32_t>(count);
        while (left > 0) {
            // want and left count units while read counts bytes, hence the doubling in the
            // comparison: 3000 units arrive as 2048 and 952.
            const std::uint32_t want = left < kUnits ? left : kUnits;
            if (!isGood() || read(piece, want * 2u) < want * 2u) {
                storage->markFailed();
                return String();
            }
            text.append(piece, want);
            left -= want;
        }
    }
    // Swapped once after all units have arrived, for both ways of reading.
    if (byteOrder != kNativeOrder)
        for (char16_t& unit : text)
            unit = static_cast<char16_t>(reversed(static_cast<std::uint16_t>(unit)));
    return text;
}

std::string Stream::readShortString() {
    // Taken as unsigned, since a length byte of 0xC8 reads as -56 but means 200. At most 255 bytes
    // can follow, so no check precedes the allocation.
    const auto count = static_cast<std::uint8_t>(readInt8());
    std::string text(count, '\0');
    if (count != 0) read(text.data(), count);
    return text;
}

std::int32_t Stream::tell() const {
    return storage ? storage->tell() : -1;
}

bool FileStream::open(const Path& path, std::int32_t mode, std::int32_t lock) {
    if (path.kind() == Path::kFile && !path.containerSubPath().empty()) {
        file.close();
        const bool opened = item.open(path, mode, lock);
        // A failed item open leaves the stream on the file object, which was closed just above,
        // rather than on the item.
        setStorage(opened ? static_cast<IStorage*>(&item) : &file);
        return opened;
    }
    item.close();
    // Set before the open, so that a failure does not leave the stream on the closed item.
    setStorage(&file);
    return file.open(path, mode, lock);
}

bool ResourceStream::open(std::uintptr_t module, std::uint16_t id, const char* typeName) {
    return resource.openById(module, id, typeName);
}

} // namespace Zh::Zbl
