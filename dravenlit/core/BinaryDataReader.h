#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

/** Reads the framework's binary formats from a byte stream it does not own: little-endian 32-bit integers
    and floats, four-character tags each followed by a 32-bit version, strings as a 32-bit byte count and
    UTF-8 bytes. A failed read yields 0 or the empty text and fails the stream; every later read then does
    nothing, and a format reader answers good() after its last read as its success flag. One thread. */
class BinaryDataReader {
public:
    /** The largest string this layer reads; a larger count is refused as corrupt. */
    static constexpr std::int32_t kMaximumStringBytes = 16 * 1024 * 1024;

    explicit BinaryDataReader(std::istream& input) : stream(&input) {}
    virtual ~BinaryDataReader() = default;
    BinaryDataReader(const BinaryDataReader&) = delete;
    BinaryDataReader& operator=(const BinaryDataReader&) = delete;

    /** Reads a tag header; answers its four characters, or the empty text when the eight bytes could not
        be read (version() then keeps its earlier value). */
    std::string readTag();
    /** Reads a tag header and compares it with tag (NUL-padded to four); false on a mismatch or a failed
        read, so that the caller returns before it touches its target. */
    bool expectTag(std::string_view tag);
    std::int32_t readInt32();
    float readFloat();
    /** A count of 0 or less reads as the empty text and consumes only the count. A count beyond the bytes
        that remain or beyond kMaximumStringBytes fails the stream. */
    std::string readString();
    /** Reads a 32-bit element count for a record of elementBytes each; a negative count, one above
        maximumCount or one whose elements cannot fit in the bytes that remain fails the stream and answers
        0. */
    std::int32_t readCount(std::int32_t maximumCount, std::int32_t elementBytes);

    /** Version of the last tag header read; -1 until one was read. */
    std::int32_t version() const { return headerVersion; }
    bool good() const { return !stream->fail(); }

protected:
    BinaryDataReader() = default;
    void attach(std::istream& input) { stream = &input; }

private:
    bool readBytes(void* target, std::size_t count);
    /** Bytes between the read position and the end; -1 when the stream cannot tell. */
    std::int64_t remaining();
    void fail() { stream->setstate(std::ios::failbit); }

    std::istream* stream = nullptr;
    std::int32_t headerVersion = -1;
};

/** A BinaryDataReader over a copy of bytes in memory. */
class BinaryMemoryReader : public BinaryDataReader {
public:
    explicit BinaryMemoryReader(std::string bytes);

private:
    std::istringstream input;
};

/** A BinaryDataReader over a file that it opens and owns. The path is the framework's UTF-8 text ('\\' and
    '/' both separate). A missing file leaves the stream failed: the first read fails. */
class BinaryFileReader : public BinaryDataReader {
public:
    explicit BinaryFileReader(const std::string& path);

private:
    std::ifstream input;
};

/** A BinaryDataReader over a copy of an embedded data file of this module. Throws EResource ("Resource not
    found") when there is none by that name. */
class BinaryResourceReader : public BinaryDataReader {
public:
    explicit BinaryResourceReader(const std::string& name);

private:
    std::unique_ptr<std::istream> input;
};
