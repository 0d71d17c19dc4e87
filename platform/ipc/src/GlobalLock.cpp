#include "platform/ipc/GlobalLock.h"

#include "platform/ipc/src/Deadline.h"
#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kUserOnly = 0600;
/** A timed lock polls this often, which keeps it well within 5 ms of the moment the lock comes free. */
constexpr auto kPollInterval = std::chrono::milliseconds{1};

} // namespace

GlobalLock::GlobalLock(int lockFd) : fd(lockFd) {}

GlobalLock::GlobalLock(GlobalLock&& other) noexcept
    : fd(std::exchange(other.fd, -1)), held(std::exchange(other.held, false)) {}

GlobalLock& GlobalLock::operator=(GlobalLock&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd); // closing lets go of a held lock
        fd = std::exchange(other.fd, -1);
        held = std::exchange(other.held, false);
    }
    return *this;
}

GlobalLock::~GlobalLock() {
    if (fd >= 0) ::close(fd);
}

std::optional<GlobalLock> GlobalLock::open(const std::string& name, int& error) {
    if (!detail::isValidName(name)) {
        error = EINVAL;
        return std::nullopt;
    }
    const auto folder = detail::privateFolder(error);
    if (!folder) return std::nullopt;
    // The lock file stays: removing it would let a waiter lock a file that no longer carries the name.
    const std::string path = *folder + "/" + name + ".lock";
    detail::UniqueFd lockFd{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kUserOnly)};
    if (!lockFd || ::fchmod(lockFd.get(), kUserOnly) != 0) {
        error = errno;
        return std::nullopt;
    }
    return GlobalLock{lockFd.release()};
}

bool GlobalLock::tryLock() {
    if (fd < 0) return false;
    if (held) return true;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held = true;
        if (errno != EINTR) return false;
    }
}

bool GlobalLock::lock(std::optional<std::chrono::milliseconds> timeout) {
    if (fd < 0) return false;
    if (held) return true;
    if (!timeout) {
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) return held = true;
            if (errno != EINTR) return false;
        }
    }
    // flock has no time-out of its own.
    const auto deadline = detail::deadlineAfter(*timeout);
    for (;;) {
        if (tryLock()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
}

void GlobalLock::unlock() {
    if (fd < 0 || !held) return;
    ::flock(fd, LOCK_UN);
    held = false;
}

bool GlobalLock::isHeld() const {
    return held;
}

} // namespace platform
