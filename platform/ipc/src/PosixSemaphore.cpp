#include "platform/ipc/PosixSemaphore.h"

#include "platform/ipc/src/AbandonedObject.h"
#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <thread>

namespace platform {

namespace {

constexpr const char* kMarkKind = "sem";
constexpr mode_t kUserOnly = 0600;
constexpr int kMaxReplaceAttempts = 3;

// glibc's sem_t is laid out differently in 32- and 64-bit processes, and the bridge's semaphores are
// shared between both: the count is a futex word of our own in a small shared object instead. Word 0
// holds the count (0 or 1), word 1 the number of waiters.
constexpr std::size_t kObjectSize = 2 * sizeof(std::uint32_t);

std::string objectName(const std::string& name) {
    return "/sem." + name;
}

std::uint32_t* mapWords(int fd) {
    void* address = ::mmap(nullptr, kObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(address);
}

long futex(std::uint32_t* word, int operation, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

timespec toTimespec(std::chrono::nanoseconds left) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec t{};
    const long long maxSeconds = std::numeric_limits<time_t>::max();
    t.tv_sec = static_cast<time_t>(seconds.count() < maxSeconds ? seconds.count() : maxSeconds);
    t.tv_nsec = static_cast<long>((left - seconds).count());
    return t;
}

/** Opens and maps an existing semaphore object; null with errno set when there is none, it is too small
    (EINVAL) or not this user's alone (EACCES). */
std::uint32_t* openWords(const std::string& name) {
    const int fd = ::shm_open(objectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::uint32_t* words = nullptr;
    if (::fstat(fd, &st) != 0) {
    } else if (const int e = detail::checkOwnObject(st); e != 0) {
        // A name is open to every user of the machine: one that another user made, or may write, is refused.
        errno = e;
    } else if (st.st_size < static_cast<off_t>(kObjectSize)) {
        errno = EINVAL;
    } else {
        words = mapWords(fd);
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return words;
}

} // namespace

int detail::removeAbandonedSemaphore(const std::string& name) {
    return unlinkOwnSharedObject(objectName(name));
}

struct PosixSemaphore::State {
    std::uint32_t* words = nullptr;
    std::string name;
    bool isCreator = false;
    bool existed = false;
    detail::OwnerMark mark;

    std::atomic_ref<std::uint32_t> count() const { return std::atomic_ref<std::uint32_t>(words[0]); }
    std::atomic_ref<std::uint32_t> waiters() const { return std::atomic_ref<std::uint32_t>(words[1]); }

    ~State() {
        if (words != nullptr) ::munmap(words, kObjectSize);
        if (isCreator) ::shm_unlink(objectName(name).c_str());
        mark.release(); // after the unlink: a live mark always covers the name
    }
};

PosixSemaphore::PosixSemaphore(std::unique_ptr<State> s) : state(std::move(s)) {}
PosixSemaphore::PosixSemaphore(PosixSemaphore&& other) noexcept = default;
PosixSemaphore& PosixSemaphore::operator=(PosixSemaphore&& other) noexcept = default;
PosixSemaphore::~PosixSemaphore() = default;

std::optional<PosixSemaphore> PosixSemaphore::create(const std::string& name, unsigned initialCount,
                                                     int& error) {
    if (!detail::isValidName(name) || initialCount > 1) {
        error = EINVAL;
        return std::nullopt;
    }
    const std::string object = objectName(name);
    const auto settleEnd = std::chrono::steady_clock::now() + detail::kOwnerSettleTime;
    for (;;) {
        auto state = std::make_unique<State>();
        state->name = name;
        const auto claim = detail::OwnerMark::claim(kMarkKind, name, state->mark, error);
        if (claim == detail::OwnerMark::Claim::failed) return std::nullopt;
        if (claim == detail::OwnerMark::Claim::owned) {
            for (int attempt = 0; attempt < kMaxReplaceAttempts; ++attempt) {
                const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kUserOnly);
                if (fd >= 0) {
                    // shm_open applies the umask; the owner needs read and write, nobody else anything.
                    const bool made = ::fchmod(fd, kUserOnly) == 0 &&
                                      ::ftruncate(fd, static_cast<off_t>(kObjectSize)) == 0 &&
                                      (state->words = mapWords(fd)) != nullptr;
                    const int saved = errno;
                    ::close(fd);
                    state->isCreator = true;
                    if (!made) {
                        error = saved;
                        return std::nullopt;
                    }
                    state->count().store(initialCount);
                    // Someone may have opened it in the instant before the count was set.
                    if (initialCount > 0) futex(state->words, FUTEX_WAKE, 1, nullptr);
                    return PosixSemaphore{std::move(state)};
                }
                if (errno != EEXIST) {
                    error = errno;
                    return std::nullopt;
                }
                // The mark was free, so whoever made this one is gone.
                ::shm_unlink(object.c_str());
            }
            error = EEXIST;
            return std::nullopt;
        }
        if (std::uint32_t* words = openWords(name)) {
            state->words = words;
            state->existed = true;
            return PosixSemaphore{std::move(state)};
        }
        if (errno != ENOENT) {
            error = errno;
            return std::nullopt;
        }
        // The live owner is between taking its mark and creating, or is just removing the semaphore.
        if (std::chrono::steady_clock::now() >= settleEnd) {
            error = EAGAIN;
            return std::nullopt;
        }
        std::this_thread::sleep_for(detail::kOwnerSettleStep);
    }
}

std::optional<PosixSemaphore> PosixSemaphore::open(const std::string& name, int& error) {
    if (!detail::isValidName(name)) {
        error = EINVAL;
        return std::nullopt;
    }
    const auto settleEnd = std::chrono::steady_clock::now() + detail::kOwnerSettleTime;
    for (;;) {
        std::uint32_t* words = openWords(name);
        const int openError = errno;
        const auto liveness = detail::OwnerMark::probe(kMarkKind, name);
        if (words != nullptr) {
            if (liveness == detail::OwnerMark::Liveness::gone) {
                ::munmap(words, kObjectSize);
                error = ENOENT;
                return std::nullopt;
            }
            auto state = std::make_unique<State>();
            state->words = words;
            state->name = name;
            return PosixSemaphore{std::move(state)};
        }
        if (openError != ENOENT || liveness != detail::OwnerMark::Liveness::live ||
            std::chrono::steady_clock::now() >= settleEnd) {
            error = openError;
            return std::nullopt;
        }
        std::this_thread::sleep_for(detail::kOwnerSettleStep);
    }
}

bool PosixSemaphore::existed() const {
    return state && state->existed;
}

PosixSemaphore::WaitResult PosixSemaphore::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (!state || state->words == nullptr) return WaitResult::failed;
    auto count = state->count();
    auto waiters = state->waiters();
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    for (;;) {
        std::uint32_t value = count.load();
        while (value > 0)
            if (count.compare_exchange_weak(value, value - 1)) return WaitResult::signalled;

        timespec relative{};
        const timespec* limit = nullptr;
        if (timeout) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) return WaitResult::timedOut;
            relative = toTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
            limit = &relative;
        }
        // The kernel sleeps only while the count still reads 0, so a release between the check above
        // and the sleep is never missed. A relative futex time-out runs on CLOCK_MONOTONIC.
        waiters.fetch_add(1);
        const long result = futex(state->words, FUTEX_WAIT, 0, limit);
        const int waitError = errno;
        waiters.fetch_sub(1);
        if (result != 0 && waitError != EAGAIN && waitError != EINTR && waitError != ETIMEDOUT)
            return WaitResult::failed;
    }
}

bool PosixSemaphore::release() {
    if (!state || state->words == nullptr) return false;
    auto count = state->count();
    std::uint32_t value = count.load();
    do {
        if (value >= 1) return false;
    } while (!count.compare_exchange_weak(value, value + 1));
    if (state->waiters().load() > 0) futex(state->words, FUTEX_WAKE, 1, nullptr);
    return true;
}

const std::string& PosixSemaphore::name() const {
    static const std::string none;
    return state ? state->name : none;
}

} // namespace platform
