/*
 * Wraps one named system semaphore that is either created or opened, then waited on and released.
 * Both ways in drop the semaphore held before, record the name and leave the cause in error when
 * they fail. Without a semaphore, wait() answers kFailed and release() answers 0.
 */
#include "bridge/ipc/NamedSemaphore.h"

#include "platform/ipc/PosixSemaphore.h"
#include "platform/system/MessageBox.h"

#include <cerrno>
#include <cstdio>

namespace bridge {

NamedSemaphore::NamedSemaphore() = default;
NamedSemaphore::~NamedSemaphore() = default;

bool NamedSemaphore::create(const std::string& name, bool blocked) {
    semaphore.reset();
    created = true;
    semaphoreNameText = name;
    if (name.size() > kMaxNameLength) {
        error = EINVAL;
        return false;
    }
    int systemError = 0;
    // A blocked semaphore starts at 0, so the first wait lasts until a release; otherwise it
    // starts at 1 and one wait passes at once.
    auto made = platform::PosixSemaphore::create(name, blocked ? 0u : 1u, systemError);
    if (!made) {
        error = systemError;
        return false;
    }
    const bool existed = made->existed();
    // Kept even when the name already existed: create() then answers false, yet wait() and
    // release() work on the existing semaphore.
    semaphore = std::make_unique<platform::PosixSemaphore>(std::move(*made));
    if (existed) {
        platform::showMessage("\nThe specified semaphore already exists (" + name + ")", "test");
        error = kErrorAlreadyExists;
        return false;
    }
    return true;
}

bool NamedSemaphore::open(const std::string& name) {
    semaphore.reset();
    created = false;
    semaphoreNameText = name;
    if (name.size() > kMaxNameLength) {
        error = EINVAL;
        return false;
    }
    int systemError = 0;
    auto opened = platform::PosixSemaphore::open(name, systemError);
    if (!opened) {
        error = systemError;
        return false;
    }
    semaphore = std::make_unique<platform::PosixSemaphore>(std::move(*opened));
    return true;
}

std::int32_t NamedSemaphore::wait(std::uint32_t milliseconds) {
    if (!semaphore) {
        std::fflush(stdout);
        return kFailed;
    }
    std::optional<std::chrono::milliseconds> timeout;
    // An empty timeout stands for waiting without limit; 0 stays a real timeout of no
    // milliseconds.
    if (milliseconds != kInfinite) timeout = std::chrono::milliseconds{milliseconds};
    switch (semaphore->wait(timeout)) {
    case platform::PosixSemaphore::WaitResult::signalled: return kTaken;
    case platform::PosixSemaphore::WaitResult::timedOut: return kTimedOut;
    case platform::PosixSemaphore::WaitResult::failed: break;
    }
    std::fflush(stdout);
    return kFailed;
}

std::int32_t NamedSemaphore::release() {
    if (!semaphore) return 0;
    // Success is kTaken here too, so callers compare with the same value as after wait().
    return semaphore->release() ? kTaken : 0;
}

} // namespace bridge
