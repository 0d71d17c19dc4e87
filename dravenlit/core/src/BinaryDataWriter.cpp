#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/src/SystemPath.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

constexpr std::size_t kTagBytes = 4;

void toLittleEndian(std::int32_t value, unsigned char (&bytes)[4]) {
    std::uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(u >> (8 * i));
}

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

void BinaryDataWriter::writeBytes(const void* bytes, std::size_t count) {
    if (!good()) return;
    stream->write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

void BinaryDataWriter::writeTag(std::string_view tag, std::int32_t version) {
    char padded[kTagBytes] = {};
    std::memcpy(padded, tag.data(), std::min(tag.size(), kTagBytes));
    writeBytes(padded, sizeof padded);
    writeInt32(version);
}

void BinaryDataWriter::writeInt32(std::int32_t value) {
    unsigned char bytes[4];
    toLittleEndian(value, bytes);
    writeBytes(bytes, sizeof bytes);
}

void BinaryDataWriter::writeFloat(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeInt32(bits);
}

void BinaryDataWriter::writeString(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        stream->setstate(std::ios::failbit);
        return;
    }
    writeInt32(static_cast<std::int32_t>(text.size()));
    writeBytes(text.data(), text.size());
}

bool BinaryDataWriter::seek(std::int64_t offset) {
    if (!good() || offset < 0) return false;
    stream->seekp(static_cast<std::streamoff>(offset));
    return good();
}

BinaryMemoryWriter::BinaryMemoryWriter() : output(std::ios::binary) {
    attach(output);
}

BinaryFileWriter::BinaryFileWriter(const std::string& path, Mode mode) {
    attach(io);
    const std::string systemPath = toSystemPath(path);
    if (mode == Mode::update) {
        // An in-place update keeps every byte it does not write; it never creates a file.
        if (isRegularFile(systemPath)) io.open(systemPath, std::ios::in | std::ios::out | std::ios::binary);
    } else {
        // A whole-file save goes to a new file beside the old one and replaces it only once complete: a
        // shorter save leaves no old tail, and a failed one (full disk) leaves the old file as it was.
        std::error_code error;
        if (!std::filesystem::is_directory(systemPath, error)) {
            // A link is saved through: the file it names is replaced, and the link stays.
            targetPath = systemPath;
            if (std::filesystem::is_symlink(systemPath, error)) {
                const std::filesystem::path real = std::filesystem::weakly_canonical(systemPath, error);
                if (!error) targetPath = real.string();
            }
            // A file the user made read-only is not replaced behind their back.
            if (std::filesystem::exists(targetPath, error) && ::access(targetPath.c_str(), W_OK) != 0) {
                io.setstate(std::ios::failbit);
                return;
            }
            temporaryPath = targetPath + "." + std::to_string(::getpid()) + "." +
                            std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".tmp";
            io.open(temporaryPath, std::ios::out | std::ios::trunc | std::ios::binary);
        }
    }
    if (!io.is_open()) io.setstate(std::ios::failbit);
}

BinaryFileWriter::~BinaryFileWriter() {
    if (io.is_open()) io.close();
    if (!temporaryPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath, ignored);
    }
}

bool BinaryFileWriter::close() {
    if (!io.is_open()) return false;
    io.flush();
    const bool written = good();
    io.close();
    if (temporaryPath.empty()) return written && !io.fail();
    std::error_code error;
    // The replacement keeps the permissions the user gave the file it replaces.
    const std::filesystem::file_status old = std::filesystem::status(targetPath, error);
    if (!error && std::filesystem::exists(old))
        std::filesystem::permissions(temporaryPath, old.permissions() & std::filesystem::perms::all,
                                     std::filesystem::perm_options::replace, error);
    error.clear();
    if (written && !io.fail()) std::filesystem::rename(temporaryPath, targetPath, error);
    const bool replaced = written && !io.fail() && !error;
    if (!replaced) std::filesystem::remove(temporaryPath, error);
    temporaryPath.clear();
    return replaced;
}
