#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace platform::detail {

namespace {

constexpr mode_t kUserOnlyFolder = 0700;
constexpr mode_t kUserOnlyFile = 0600;
/** An opener's probe holds a shared lock for microseconds; a creator that meets one tries again this long
    before it takes the mark for a live owner's. */
constexpr auto kProbeGrace = std::chrono::milliseconds{3};
constexpr auto kProbeGraceStep = std::chrono::microseconds{200};
constexpr int kMaxClaimAttempts = 1000;

bool usableBase(const char* base) {
    if (base == nullptr || base[0] != '/') return false;
    struct stat st {};
    if (::stat(base, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::access(base, W_OK | X_OK) == 0;
}

std::string markPath(const std::string& folder, const char* kind, const std::string& name) {
    return ownersFolder(folder) + "/" + kind + "." + name;
}

/** The open file still carries the path's name: a closing owner unlinks its mark before it lets go. */
bool isNamedBy(int fd, const std::string& path, int& error) {
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) {
        error = errno;
        return false;
    }
    return ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

} // namespace

std::string ownersFolder(const std::string& runtimeFolder) {
    return runtimeFolder + "/owners";
}

int unlinkOwnSharedObject(const std::string& object) {
    // shm_open never follows a symbolic link.
    const UniqueFd fd{::shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0)};
    if (!fd) return errno == ENOENT ? 0 : errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;
    if (const int e = checkOwnObject(st); e != 0) return e;
    if (::shm_unlink(object.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

bool isValidName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameLength && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int checkOwnObject(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? 0 : EACCES;
}

int ensurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kUserOnlyFolder) == 0) {
        // The umask may have taken bits from a fresh folder; the owner needs all three.
        if (::chmod(path.c_str(), kUserOnlyFolder) != 0) return errno;
    } else if (errno != EEXIST) {
        return errno;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR; // a symbolic link is refused too
    if (st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0 || (st.st_mode & 0700) != 0700) return EACCES;
    return 0;
}

std::optional<std::string> privateFolder(int& error) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = usableBase(xdg) ? std::string{xdg} + "/winplatform"
                                               : "/tmp/winplatform-" + std::to_string(::geteuid());
    if (const int e = ensurePrivateFolder(folder); e != 0) {
        error = e;
        return std::nullopt;
    }
    return folder;
}

OwnerMark& OwnerMark::operator=(OwnerMark&& other) noexcept {
    if (this != &other) {
        release();
        fd = std::move(other.fd);
        path = std::move(other.path);
    }
    return *this;
}

OwnerMark::Claim OwnerMark::claim(const char* kind, const std::string& name, OwnerMark& out, int& error) {
    const auto folder = privateFolder(error);
    if (!folder) return Claim::failed;
    if (const int e = ensurePrivateFolder(ownersFolder(*folder)); e != 0) {
        error = e;
        return Claim::failed;
    }
    const std::string path = markPath(*folder, kind, name);
    const auto graceEnd = std::chrono::steady_clock::now() + kProbeGrace;
    for (int attempt = 0; attempt < kMaxClaimAttempts; ++attempt) {
        UniqueFd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kUserOnlyFile)};
        if (!fd) {
            if (errno == EINTR) continue;
            error = errno;
            return Claim::failed;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error = errno;
                return Claim::failed;
            }
            if (std::chrono::steady_clock::now() >= graceEnd) return Claim::busy;
            std::this_thread::sleep_for(kProbeGraceStep);
            continue;
        }
        // A closing owner unlinks its mark before letting go of it: the lock just taken may be on a file
        // that no longer carries the name, and then it marks nothing.
        int statError = 0;
        if (!isNamedBy(fd.get(), path, statError)) {
            if (statError == 0) continue;
            error = statError;
            return Claim::failed;
        }
        ::fchmod(fd.get(), kUserOnlyFile);
        out = OwnerMark{};
        out.fd = std::move(fd);
        out.path = path;
        return Claim::owned;
    }
    error = EAGAIN;
    return Claim::failed;
}

OwnerMark::Liveness OwnerMark::probe(const char* kind, const std::string& name) {
    int error = 0;
    const auto folder = privateFolder(error);
    if (!folder) return Liveness::unknown;
    const UniqueFd fd{::open(markPath(*folder, kind, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (!fd) return errno == ENOENT ? Liveness::gone : Liveness::unknown;
    for (;;) {
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return Liveness::gone; // closing fd lets go
        if (errno == EWOULDBLOCK) return Liveness::live;
        if (errno != EINTR) return Liveness::unknown;
    }
}

OwnerMark::Claim OwnerMark::claimAbandoned(const std::string& runtimeFolder, const char* kind,
                                           const std::string& name, OwnerMark& out, int& error) {
    const std::string path = markPath(runtimeFolder, kind, name);
    // Never made here, never through a link, and never held up by a pipe put in a mark's place.
    UniqueFd fd{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (!fd) {
        error = errno == ELOOP ? EACCES : errno;
        return Claim::failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = errno;
        return Claim::failed;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = EACCES;
        return Claim::failed;
    }
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EWOULDBLOCK) return Claim::busy;
        if (errno != EINTR) {
            error = errno;
            return Claim::failed;
        }
    }
    int statError = 0;
    if (!isNamedBy(fd.get(), path, statError)) {
        error = statError != 0 ? statError : ENOENT; // its owner removed it meanwhile
        return Claim::failed;
    }
    out = OwnerMark{};
    out.fd = std::move(fd);
    out.path = path;
    return Claim::owned;
}

void OwnerMark::leave() {
    fd.reset();
    path.clear();
}

void OwnerMark::release() {
    if (!fd) return;
    // Nobody else unlinks a mark while it is held, so the name still refers to this file.
    ::unlink(path.c_str());
    fd.reset();
    path.clear();
}

} // namespace platform::detail
