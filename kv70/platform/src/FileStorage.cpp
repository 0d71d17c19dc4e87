/*
 * Reads and writes one file through a stdio stream, with an optional lock on the whole file.
 * Opening maps the path to a system path, creates, locks and truncates through a raw descriptor,
 * and only then wraps that descriptor in the stream that the other methods use. They share
 * currentState, which gates further transfers, and lastTransfer, which remembers whether the
 * stream last read or wrote. The cached size counts only bytes that have left the stdio buffer, so
 * the writing modes flush before they refresh it.
 */
#include "kv70/platform/FileStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kv70/platform/FileType.h"

namespace Zh::Zbl {

namespace {

/** The type a file gets written as: the one it carries, else the one its extension registers. */
bool hasWritableType(const Path& path) {
    if (path.kind() != Path::kFile) return false;
    const FileType* fallback = FileTypeRegistry::global().getType(FileTypeRegistry::kDefaultType);
    if (path.fileType() && path.fileType() != fallback) return true;
    if (path.extension().empty()) return false;
    const FileType* found = FileTypeRegistry::global().findByExtension(path.getExtension());
    // findByExtension answers the default type for an unknown extension and null for one that
    // several types claim; neither is enough to write a file.
    return found && found != fallback;
}

bool lockWholeFile(int descriptor, bool wait) {
    // A signal can interrupt flock while it waits, so EINTR tries again; any other error, a lock
    // held elsewhere under LOCK_NB included, ends the attempt.
    for (;;) {
        if (::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

FileStorage::~FileStorage() {
    close();
}

bool FileStorage::open(const Path& path, std::int32_t openMode, std::int32_t lock) {
    if (isOpen()) close();
    if (openMode != kRead && openMode != kWrite && openMode != kReadWrite) return false;
    const bool typedFile = hasWritableType(path);
    // kReadWrite goes on without a writable type, but then it can only open a file that already
    // exists.
    if (openMode == kWrite && !typedFile) return false;
    const std::optional<std::string> system = systemPathFor(path.fullPath());
    if (!system) {
        currentState = kFailed; // a volume that maps nowhere is a missing volume
        return false;
    }
    if (openMode != kRead && typedFile) {
        // O_EXCL makes this create a missing file and leave an existing one alone. A failure is
        // ignored here because the open below, which has no O_CREAT, settles the outcome.
        const int created = ::open(system->c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (created >= 0) ::close(created);
    }
    // O_TRUNC is left out on purpose: the old content may go only once the lock is held.
    const int flags = (openMode == kRead ? O_RDONLY : openMode == kWrite ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    const int descriptor = ::open(system->c_str(), flags);
    if (descriptor < 0) return false;
    struct stat info {};
    // A directory can be opened with O_RDONLY, so it has to be turned away here.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return false;
    }
    const bool wantsLock = lock == kLockOrFail || lock == kLockAndWait;
    if (wantsLock && !lockWholeFile(descriptor, lock == kLockAndWait)) {
        ::close(descriptor);
        currentState = kFailed;
        return false;
    }
    if (openMode == kWrite) {
        // The whole file is written anew only under a lock: a file another process holds is left whole.
        // Without a lock of its own the storage takes one just for the truncation.
        if (!wantsLock && !lockWholeFile(descriptor, false)) {
            ::close(descriptor);
            currentState = kFailed;
            return false;
        }
        const bool truncated = ::ftruncate(descriptor, 0) == 0;
        if (!wantsLock) ::flock(descriptor, LOCK_UN);
        if (!truncated) {
            ::close(descriptor);
            currentState = kFailed;
            return false;
        }
    }
    // On success the stream owns the descriptor and fclose closes it; until then each failing path
    // closes it by hand. The mode "wb" does not truncate under fdopen, hence the ftruncate above.
    file = ::fdopen(descriptor, openMode == kRead ? "rb" : openMode == kWrite ? "wb" : "r+b");
    if (!file) {
        ::close(descriptor);
        return false;
    }
    locked = wantsLock;
    accessMode = openMode;
    currentState = kGood;
    filePath = path;
    lastTransfer = LastTransfer::none;
    refreshSize();
    return true;
}

void FileStorage::close() {
    if (file) {
        if (locked) {
            // Buffered bytes must reach the file while the lock is still held, or the next holder
            // could see it half written.
            std::fflush(file);
            ::flock(::fileno(file), LOCK_UN);
        }
        std::fclose(file);
    }
    file = nullptr;
    accessMode = 0;
    currentState = kClosed;
    fileSize = 0;
    filePath.clear();
    locked = false;
    lastTransfer = LastTransfer::none;
}

void FileStorage::refreshSize() {
    struct stat info {};
    fileSize = file && ::fstat(::fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

void FileStorage::flush() {
    if (!file) {
        currentState = kFailed;
        return;
    }
    std::fflush(file);
    refreshSize();
}

std::int64_t FileStorage::size() {
    // In kRead mode the answer is the size found at the last refresh, so growth by another process
    // does not show.
    if (file && (accessMode == kWrite || accessMode == kReadWrite)) {
        std::fflush(file);
        refreshSize();
    }
    return fileSize;
}

void FileStorage::switchTransfer(LastTransfer next) {
    // A buffered stream needs a positioning call between reading and writing.
    if (lastTransfer != LastTransfer::none && lastTransfer != next) ::fseeko(file, 0, SEEK_CUR);
    lastTransfer = next;
}

std::uint32_t FileStorage::read(void* buffer, std::uint32_t count) {
    if (!isGood() || !file) return 0;
    switchTransfer(LastTransfer::read);
    const auto got = static_cast<std::uint32_t>(std::fread(buffer, 1, count, file));
    // A short read counts as a failure even at the end of the file: with 4 bytes left, a read of
    // 10 returns 4 and sets kFailed.
    if (got < count)
        currentState = kFailed;
    else if (std::feof(file))
        currentState = kEnd;
    return got;
}

std::uint32_t FileStorage::write(const void* buffer, std::uint32_t count) {
    if (!isGood() || !file) return 0;
    switchTransfer(LastTransfer::write);
    const auto written = static_cast<std::uint32_t>(std::fwrite(buffer, 1, count, file));
    // A short write answers what reached the file.
    currentState = written == count ? kGood : kFailed;
    return written;
}

std::int64_t FileStorage::tell64() {
    if (currentState == kClosed || !file) return -1;
    const std::int64_t position = ::ftello(file);
    if (position < 0) currentState = kFailed;
    return position < 0 ? -1 : position;
}

void FileStorage::seek64(std::int64_t offset, std::int32_t whence) {
    if (!file) return;
    // A relative seek needs a good state; after a failure, a seek from the start or the end brings
    // back kGood.
    if (whence == kFromCurrent && !isGood()) return;
    const int origin = whence == kFromStart     ? SEEK_SET
                       : whence == kFromCurrent ? SEEK_CUR
                       : whence == kFromEnd     ? SEEK_END
                                                : -1;
    if (origin < 0) return;
    if (::fseeko(file, static_cast<off_t>(offset), origin) != 0) {
        currentState = kFailed;
        return;
    }
    // The seek itself is the positioning call that switchTransfer would make, so the next transfer
    // may go either way.
    lastTransfer = LastTransfer::none;
    if (currentState == kClosed || currentState == kFailed) currentState = kGood;
}

std::int64_t FileStorage::bytesRemaining() {
    if (!file) return 0;
    // Bytes still in the write buffer are readable all the same: they go to the file first.
    if (lastTransfer == LastTransfer::write) std::fflush(file);
    const std::int64_t position = ::ftello(file);
    struct stat info {};
    if (position < 0 || ::fstat(::fileno(file), &info) != 0) return -1;
    const std::int64_t left = static_cast<std::int64_t>(info.st_size) - position;
    // A position past the end leaves nothing: 100 bytes with the position at 120 answers 0, while
    // -1 is kept for a failed query.
    return left < 0 ? 0 : left;
}

} // namespace Zh::Zbl
