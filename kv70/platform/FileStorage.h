#pragma once

#include <cstdio>

#include "kv70/platform/IStorage.h"
#include "kv70/platform/Path.h"

namespace Zh::Zbl {

/** A file on disk, 64-bit throughout, buffered, optionally under a whole-file lock that other processes and
    other opens in this one respect. The path keeps its Windows text; it is converted only to open the file,
    and a volume that maps nowhere fails the open with state 3. */
class FileStorage : public IStorage {
public:
    enum Lock : std::int32_t { kNoLock = 0, kLockOrFail = 1, kLockAndWait = 2 };

    FileStorage() = default;
    ~FileStorage() override;

    /** Mode 1 reads; 2 writes the whole file anew and needs a file path with a file type; 3 reads and writes.
        Modes 2 and 3 create a missing typed file. False for another mode, an unopenable file or a lock held
        elsewhere (then with state 3); a file another process holds locked is never truncated. */
    bool open(const Path& path, std::int32_t mode, std::int32_t lock);
    void close();
    void flush();        // state 3 when there is no file
    std::int64_t size(); // in modes 2 and 3 read again from the file system
    bool isLocked() const { return locked; }
    const Path& path() const { return filePath; }

    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    std::int64_t tell64() override;
    void seek64(std::int64_t offset, std::int32_t whence) override;
    std::int64_t bytesRemaining() override;

private:
    enum class LastTransfer { none, read, write };
    void switchTransfer(LastTransfer next);
    void refreshSize();

    Path filePath;
    std::FILE* file = nullptr;
    std::int64_t fileSize = 0;
    bool locked = false;
    LastTransfer lastTransfer = LastTransfer::none;
};

} // namespace Zh::Zbl
