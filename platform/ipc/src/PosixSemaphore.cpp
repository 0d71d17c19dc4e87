#include "platform/ipc/PosixSemaphore.h"

#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <thread>

namespace platform {

namespace {

constexpr const char* kMarkKind = "sem";
constexpr mode_t kUserOnly = 0600;
constexpr int kMaxReplaceAttempts = 3;

std::string objectName(const std::string& name) { return "/" + name; }

/** The deadline of a timed wait on CLOCK_MONOTONIC, clamped where time_t would overflow (32-bit). */
timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const long long maxSeconds = static_cast<long long>(std::numeric_limits<time_t>::max()) - now.tv_sec - 2;
    const long long addSeconds = seconds.count() < maxSeconds ? seconds.count() : maxSeconds;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(now.tv_sec + addSeconds);
    long nsec = now.tv_nsec + static_cast<long>(nanoseconds.count());
    if (nsec >= 1'000'000'000L) {
        nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
    }
    deadline.tv_nsec = nsec;
    return deadline;
}

} // namespace

struct PosixSemaphore::State {
    sem_t* semaphore = SEM_FAILED;
    std::string name;
    bool isCreator = false;
    bool existed = false;
    detail::OwnerMark mark;

    ~State() {
        if (semaphore != SEM_FAILED) ::sem_close(semaphore);
        if (isCreator) ::sem_unlink(objectName(name).c_str());
        mark.release();   // after the unlink: a live mark always covers the name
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
                sem_t* semaphore = ::sem_open(object.c_str(), O_CREAT | O_EXCL, kUserOnly, initialCount);
                if (semaphore != SEM_FAILED) {
                    // sem_open applies the umask; the owner needs read and write, nobody else anything.
                    ::chmod(("/dev/shm/sem." + name).c_str(), kUserOnly);
                    state->semaphore = semaphore;
                    state->isCreator = true;
                    return PosixSemaphore{std::move(state)};
                }
                if (errno != EEXIST) {
                    error = errno;
                    return std::nullopt;
                }
                // The mark was free, so whoever made this one is gone.
                ::sem_unlink(object.c_str());
            }
            error = EEXIST;
            return std::nullopt;
        }
        sem_t* semaphore = ::sem_open(object.c_str(), 0);
        if (semaphore != SEM_FAILED) {
            state->semaphore = semaphore;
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
    const std::string object = objectName(name);
    const auto settleEnd = std::chrono::steady_clock::now() + detail::kOwnerSettleTime;
    for (;;) {
        sem_t* semaphore = ::sem_open(object.c_str(), 0);
        const int openError = errno;
        const auto liveness = detail::OwnerMark::probe(kMarkKind, name);
        if (semaphore != SEM_FAILED) {
            if (liveness == detail::OwnerMark::Liveness::gone) {
                ::sem_close(semaphore);
                error = ENOENT;
                return std::nullopt;
            }
            auto state = std::make_unique<State>();
            state->semaphore = semaphore;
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

bool PosixSemaphore::existed() const { return state && state->existed; }

PosixSemaphore::WaitResult PosixSemaphore::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (!state) return WaitResult::failed;
    sem_t* semaphore = state->semaphore;
    if (!timeout) {
        while (::sem_wait(semaphore) != 0)
            if (errno != EINTR) return WaitResult::failed;
        return WaitResult::signalled;
    }
    if (timeout->count() <= 0) {
        while (::sem_trywait(semaphore) != 0) {
            if (errno == EAGAIN) return WaitResult::timedOut;
            if (errno != EINTR) return WaitResult::failed;
        }
        return WaitResult::signalled;
    }
    // An absolute deadline makes a wait resumed after EINTR use only the remaining time.
    const timespec deadline = deadlineAfter(*timeout);
    while (::sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT) return WaitResult::timedOut;
        if (errno != EINTR) return WaitResult::failed;
    }
    return WaitResult::signalled;
}

bool PosixSemaphore::release() {
    if (!state) return false;
    int value = 0;
    if (::sem_getvalue(state->semaphore, &value) != 0 || value >= 1) return false;
    return ::sem_post(state->semaphore) == 0;
}

const std::string& PosixSemaphore::name() const {
    static const std::string none;
    return state ? state->name : none;
}

} // namespace platform
