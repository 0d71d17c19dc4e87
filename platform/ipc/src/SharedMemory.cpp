#include "platform/ipc/SharedMemory.h"

#include "platform/ipc/src/AbandonedObject.h"
#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <thread>

namespace platform {

namespace {

using detail::OwnerMark;
using detail::UniqueFd;

constexpr const char* kMarkKind = "shm";
constexpr mode_t kUserOnly = 0600;
constexpr int kMaxReplaceAttempts = 3;

std::string objectName(const std::string& name) {
    return "/" + name;
}

bool fitsOffset(std::size_t size) {
    return static_cast<unsigned long long>(size) <=
           static_cast<unsigned long long>(std::numeric_limits<off_t>::max());
}

/** The real size of an open object of this user; nullopt (error set) when fstat fails or the object is not
    this user's alone (EACCES). */
std::optional<std::size_t> realSize(int fd, int& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return std::nullopt;
    }
    // A name is open to every user of the machine: one that another user made, or may write, is refused.
    if (const int e = detail::checkOwnObject(st); e != 0) {
        error = e;
        return std::nullopt;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >
                              static_cast<unsigned long long>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(st.st_size);
}

std::byte* mapShared(int fd, std::size_t size, int& error) {
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    return static_cast<std::byte*>(address);
}

} // namespace

struct detail::SharedMemoryState {
    std::byte* data = nullptr;
    std::size_t size = 0;
    std::string name;
    bool isCreator = false;
    bool existed = false;
    OwnerMark mark;

    SharedMemory::CloseErrors close() {
        SharedMemory::CloseErrors errors;
        if (data != nullptr && ::munmap(data, size) != 0) errors.unmap = errno;
        data = nullptr;
        if (isCreator && ::shm_unlink(objectName(name).c_str()) != 0) errors.unlink = errno;
        isCreator = false;
        mark.release(); // after the unlink: a live mark always covers the name
        return errors;
    }

    ~SharedMemoryState() { close(); }
};

namespace {

using State = detail::SharedMemoryState;

/** Opens what is there under the name and maps size bytes of it; nullopt with ENOENT when nothing is. */
std::unique_ptr<State> mapExisting(const std::string& name, std::size_t size, int& error) {
    const UniqueFd fd{::shm_open(objectName(name).c_str(), O_RDWR | O_CLOEXEC, 0)};
    if (!fd) {
        error = errno;
        return nullptr;
    }
    const auto real = realSize(fd.get(), error);
    if (!real) return nullptr;
    // A mapping past the object's end would fault on first touch: the size is checked before mapping.
    if (*real < size) {
        error = EINVAL;
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->data = mapShared(fd.get(), size, error);
    if (state->data == nullptr) return nullptr;
    state->size = size;
    state->name = name;
    return state;
}

/** Creates the object under a mark already owned; an object left there by a crashed owner is replaced. */
std::unique_ptr<State> createOwned(const std::string& name, std::size_t size, OwnerMark mark, int& error,
                                   SharedMemory::Step& failedStep) {
    const std::string object = objectName(name);
    for (int attempt = 0; attempt < kMaxReplaceAttempts; ++attempt) {
        UniqueFd fd{::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kUserOnly)};
        if (!fd) {
            if (errno != EEXIST) {
                error = errno;
                return nullptr;
            }
            // The mark was free, so whoever made this one is gone.
            ::shm_unlink(object.c_str());
            continue;
        }
        auto state = std::make_unique<State>();
        state->name = name;
        state->isCreator = true; // from here on, a failure unlinks the object again
        state->mark = std::move(mark);
        // shm_open applies the umask; the owner needs read and write, nobody else anything.
        if (::fchmod(fd.get(), kUserOnly) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
            error = errno;
            return nullptr;
        }
        state->data = mapShared(fd.get(), size, error);
        if (state->data == nullptr) {
            failedStep = SharedMemory::Step::mapping;
            return nullptr;
        }
        state->size = size;
        return state;
    }
    error = EEXIST;
    return nullptr;
}

enum class LiveAnswer { refuse, open };

/** create() and openOrCreate() differ only in what a live object of the name gets. */
std::unique_ptr<State> createOrOpenLive(const std::string& name, std::size_t size, LiveAnswer live,
                                        int& error, SharedMemory::Step& failedStep) {
    failedStep = SharedMemory::Step::object;
    if (!detail::isValidName(name) || size == 0 || !fitsOffset(size)) {
        error = EINVAL;
        return nullptr;
    }
    const auto settleEnd = std::chrono::steady_clock::now() + detail::kOwnerSettleTime;
    for (;;) {
        OwnerMark mark;
        const auto claim = OwnerMark::claim(kMarkKind, name, mark, error);
        if (claim == OwnerMark::Claim::failed) return nullptr;
        if (claim == OwnerMark::Claim::owned)
            return createOwned(name, size, std::move(mark), error, failedStep);

        if (live == LiveAnswer::open) {
            auto state = mapExisting(name, size, error);
            if (state) {
                state->existed = true;
                return state;
            }
            if (error != ENOENT) return nullptr;
        } else {
            const UniqueFd fd{::shm_open(objectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0)};
            if (fd || errno != ENOENT) {
                error = fd ? EEXIST : errno;
                return nullptr;
            }
        }
        // The live owner is between taking its mark and creating, or is just removing the object.
        if (std::chrono::steady_clock::now() >= settleEnd) {
            error = EAGAIN;
            return nullptr;
        }
        std::this_thread::sleep_for(detail::kOwnerSettleStep);
    }
}

} // namespace

int detail::removeAbandonedSharedMemory(const std::string& name) {
    return unlinkOwnSharedObject(objectName(name));
}

SharedMemory::SharedMemory(std::unique_ptr<detail::SharedMemoryState> s) : state(std::move(s)) {}
SharedMemory::SharedMemory(SharedMemory&& other) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept = default;
SharedMemory::~SharedMemory() = default;

std::optional<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size, int& error,
                                                 Step* failedStep) {
    Step step = Step::object;
    auto state = createOrOpenLive(name, size, LiveAnswer::refuse, error, step);
    if (failedStep != nullptr) *failedStep = step;
    if (!state) return std::nullopt;
    return SharedMemory{std::move(state)};
}

std::optional<SharedMemory> SharedMemory::openOrCreate(const std::string& name, std::size_t size,
                                                       int& error) {
    Step step = Step::object;
    auto state = createOrOpenLive(name, size, LiveAnswer::open, error, step);
    if (!state) return std::nullopt;
    return SharedMemory{std::move(state)};
}

std::optional<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size, int& error) {
    if (!detail::isValidName(name) || size == 0) {
        error = EINVAL;
        return std::nullopt;
    }
    const auto settleEnd = std::chrono::steady_clock::now() + detail::kOwnerSettleTime;
    for (;;) {
        auto state = mapExisting(name, size, error);
        const int openError = error;
        const auto liveness = OwnerMark::probe(kMarkKind, name);
        if (state) {
            if (liveness == OwnerMark::Liveness::gone) {
                error = ENOENT;
                return std::nullopt;
            }
            return SharedMemory{std::move(state)};
        }
        if (openError != ENOENT || liveness != OwnerMark::Liveness::live ||
            std::chrono::steady_clock::now() >= settleEnd)
            return std::nullopt;
        std::this_thread::sleep_for(detail::kOwnerSettleStep);
    }
}

std::optional<std::size_t> SharedMemory::sizeOf(const std::string& name) {
    if (!detail::isValidName(name)) return std::nullopt;
    const UniqueFd fd{::shm_open(objectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0)};
    if (!fd || OwnerMark::probe(kMarkKind, name) == OwnerMark::Liveness::gone) return std::nullopt;
    int error = 0;
    return realSize(fd.get(), error);
}

SharedMemory::CloseErrors SharedMemory::close() {
    if (!state) return {};
    const CloseErrors errors = state->close();
    state.reset();
    return errors;
}

std::byte* SharedMemory::data() const {
    return state ? state->data : nullptr;
}
std::size_t SharedMemory::size() const {
    return state ? state->size : 0;
}
bool SharedMemory::existed() const {
    return state && state->existed;
}
bool SharedMemory::isCreator() const {
    return state && state->isCreator;
}

const std::string& SharedMemory::name() const {
    static const std::string none;
    return state ? state->name : none;
}

} // namespace platform
