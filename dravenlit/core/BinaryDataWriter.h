#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

/** Writes the framework's binary formats to a byte stream it does not own, in the forms BinaryDataReader
    reads. A failed write fails the stream; a format writer answers good() as its success flag. One
    thread. */
class BinaryDataWriter {
public:
    explicit BinaryDataWriter(std::ostream& output) : stream(&output) {}
    virtual ~BinaryDataWriter() = default;
    BinaryDataWriter(const BinaryDataWriter&) = delete;
    BinaryDataWriter& operator=(const BinaryDataWriter&) = delete;

    /** The first four characters of tag (NUL-padded), then the version. */
    void writeTag(std::string_view tag, std::int32_t version);
    void writeInt32(std::int32_t value);
    void writeFloat(float value);
    /** The 32-bit byte count, then the bytes; a text too long for the count fails the stream. */
    void writeString(std::string_view text);
    /** Moves the write position to offset bytes from the start (for an in-place update). */
    bool seek(std::int64_t offset);

    bool good() const { return !stream->fail(); }

protected:
    BinaryDataWriter() = default;
    void attach(std::ostream& output) { stream = &output; }

private:
    void writeBytes(const void* bytes, std::size_t count);

    std::ostream* stream = nullptr;
};

/** A BinaryDataWriter into memory; bytes() answers what was written. */
class BinaryMemoryWriter : public BinaryDataWriter {
public:
    BinaryMemoryWriter();
    std::string bytes() const { return output.str(); }

private:
    std::ostringstream output;
};

/** A BinaryDataWriter into a file that it opens and owns. The path is the framework's UTF-8 text. */
class BinaryFileWriter : public BinaryDataWriter {
public:
    enum class Mode {
        replace, // a whole-file save: written beside the file, then put in its place whole at close()
        update   // in-place update of an existing file: nothing beyond what is written changes
    };

    /** update on a missing file, or a path that names a folder, leaves the writer failed. */
    explicit BinaryFileWriter(const std::string& path, Mode mode = Mode::replace);
    /** Closes without putting a replacement in place when close() was not called: a writer that is dropped
        half-way leaves the old file as it was. */
    ~BinaryFileWriter() override;
    BinaryFileWriter(const BinaryFileWriter&) = delete;
    BinaryFileWriter& operator=(const BinaryFileWriter&) = delete;
    /** Flushes and closes; a replacement takes the file's place only when everything was written. false when
        anything written failed to reach the file (which then keeps its old content). */
    bool close();

    /** The file for reading its header before an in-place update (Mode::update only). */
    std::fstream& file() { return io; }

private:
    std::fstream io;
    /** Mode::replace: the file being written and the file it replaces (system paths). */
    std::string temporaryPath;
    std::string targetPath;
};
