#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Stream.h"

namespace files_test {

/** A folder of its own under the system's temporary folder, removed with everything in it. */
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv70-files-XXXXXX").string();
        if (::mkdtemp(pattern.data())) folder = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& system() const { return folder; }
    std::string system(const std::string& relative) const { return folder + "/" + relative; }
    /** The folder as the library shows it: "C:\tmp\kv70-files-...\" */
    Zh::Zbl::String text() const { return Zh::Zbl::pathTextFromSystem(folder) + u"\\"; }

private:
    std::string folder;
};

inline void writeFile(const std::string& systemPath, const std::string& bytes) {
    std::ofstream out(systemPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& systemPath) {
    std::ifstream in(systemPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

inline std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

/** The bytes a memory stream opened for growing has written so far. */
inline std::string writtenBytes(Zh::Zbl::MemoryStream& stream) {
    const auto length = static_cast<std::size_t>(stream.tell());
    return std::string(reinterpret_cast<const char*>(stream.storage().data()), length);
}

/** A stream that reads a copy of the bytes; the copy lives as long as the stream. */
class ReadStream : public Zh::Zbl::MemoryStream {
public:
    explicit ReadStream(std::string data) : bytes(std::move(data)) {
        storage().openExternal(Zh::Zbl::IStorage::kRead, bytes.data(),
                               static_cast<std::uint32_t>(bytes.size()));
    }

private:
    std::string bytes;
};

/** A read-only storage that cannot say how many bytes remain, as a pipe or a host's stream. */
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
        std::memcpy(buffer, bytes.data() + position, count);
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

/** A stream over a storage that cannot say what remains. */
class UnknownExtentStream : public Zh::Zbl::Stream {
public:
    explicit UnknownExtentStream(std::string data) : Zh::Zbl::Stream(&store), store(std::move(data)) {}

private:
    UnknownExtentStorage store;
};

inline void ensureStandardTypes() {
    Zh::Zbl::FileTypeRegistry::global().registerStandardTypes();
}

inline std::string utf8(const Zh::Zbl::String& text) {
    return Zh::Zbl::String::toUtf8(text);
}

} // namespace files_test
