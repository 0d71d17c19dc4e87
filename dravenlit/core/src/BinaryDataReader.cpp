/*
 * Decodes little-endian numbers, tags, strings and counts from a stream that the memory, resource
 * and file readers each set up and attach. Every value passes through readBytes, which refuses to
 * go on after a failure, so a caller can read several values and check good() once afterwards.
 * Lengths and counts are held to a maximum and, where the stream can tell its size, to the bytes
 * left.
 */
#include "dravenlit/core/BinaryDataReader.h"

#include "dravenlit/core/Resources.h"
#include "dravenlit/core/src/SystemPath.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kTagBytes = 4;

std::int32_t fromLittleEndian(const unsigned char (&bytes)[4]) {
    // Each byte is widened to unsigned before the shift, since a top byte of 128 or more would not
    // fit a signed int. Bytes 1, 2, 0, 0 give 513.
    const std::uint32_t u = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                            static_cast<std::uint32_t>(bytes[2]) << 16 |
                            static_cast<std::uint32_t>(bytes[3]) << 24;
    std::int32_t value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

} // namespace

bool BinaryDataReader::readBytes(void* target, std::size_t count) {
    // The first failure ends reading: nothing after it touches the stream again.
    if (!good()) return false;
    stream->read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    return good() && static_cast<std::size_t>(stream->gcount()) == count;
}

// Bytes from here to the end, with the position put back, or -1 when the stream cannot seek.
// Clearing failbit keeps that probe from counting as a read failure, so call this only while
// good(): an earlier failure would be wiped too.
std::int64_t BinaryDataReader::remaining() {
    const std::istream::pos_type here = stream->tellg();
    if (here == std::istream::pos_type(-1)) {
        stream->clear(stream->rdstate() & ~std::ios::failbit);
        return -1;
    }
    stream->seekg(0, std::ios::end);
    const std::istream::pos_type end = stream->tellg();
    stream->seekg(here);
    if (end == std::istream::pos_type(-1) || !good()) {
        stream->clear(stream->rdstate() & ~std::ios::failbit);
        stream->seekg(here);
        return -1;
    }
    return static_cast<std::int64_t>(end - here);
}

std::string BinaryDataReader::readTag() {
    char tag[kTagBytes];
    unsigned char versionBytes[4];
    if (!readBytes(tag, sizeof tag) || !readBytes(versionBytes, sizeof versionBytes)) return {};
    headerVersion = fromLittleEndian(versionBytes);
    return std::string(tag, sizeof tag);
}

// A tag shorter than four bytes is compared as if padded with zeros, a longer one by its first
// four. The tag and version are consumed even on a mismatch.
bool BinaryDataReader::expectTag(std::string_view tag) {
    char expected[kTagBytes] = {};
    std::memcpy(expected, tag.data(), std::min(tag.size(), kTagBytes));
    const std::string found = readTag();
    return found.size() == kTagBytes && std::memcmp(found.data(), expected, kTagBytes) == 0;
}

std::int32_t BinaryDataReader::readInt32() {
    unsigned char bytes[4];
    return readBytes(bytes, sizeof bytes) ? fromLittleEndian(bytes) : 0;
}

float BinaryDataReader::readFloat() {
    const std::int32_t bits = readInt32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string BinaryDataReader::readString() {
    const std::int32_t count = readInt32();
    // Unlike in readCount, a negative count is no failure here: it reads as the empty text.
    if (!good() || count <= 0) return {};
    // A count is checked against what remains before anything is allocated for it.
    const std::int64_t left = remaining();
    if (count > kMaximumStringBytes || (left >= 0 && count > left)) {
        fail();
        return {};
    }
    std::string text(static_cast<std::size_t>(count), '\0');
    if (!readBytes(text.data(), text.size())) return {};
    return text;
}

std::int32_t BinaryDataReader::readCount(std::int32_t maximumCount, std::int32_t elementBytes) {
    const std::int32_t count = readInt32();
    if (!good()) return 0;
    const std::int64_t left = remaining();
    // The product is formed in 64 bits so that it cannot overflow. A count of 1000 with 8-byte
    // elements needs 8000 bytes and fails when 4000 are left.
    if (count < 0 || count > maximumCount ||
        (left >= 0 && static_cast<std::int64_t>(count) * std::max(elementBytes, 0) > left)) {
        fail();
        return 0;
    }
    return count;
}

BinaryMemoryReader::BinaryMemoryReader(std::string bytes) : input(std::move(bytes), std::ios::binary) {
    attach(input);
}

// A missing resource ends construction with the EResource that loadResourceData throws.
BinaryResourceReader::BinaryResourceReader(const std::string& name) : input(loadResourceData(name)) {
    attach(*input);
}

BinaryFileReader::BinaryFileReader(const std::string& path)
    : input(toSystemPath(path), std::ios::in | std::ios::binary) {
    attach(input);
}
