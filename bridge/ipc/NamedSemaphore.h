#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform { class PosixSemaphore; }

namespace bridge {

/** A named semaphore of maximum count 1, shared by the proxy and the auxiliary host. Waits answer the
    design's codes (45 taken, 258 timed out, -1 failed) that every caller of both programs compares with. */
class NamedSemaphore {
public:
    static constexpr std::int32_t kTaken = 45;
    static constexpr std::int32_t kTimedOut = 258;
    static constexpr std::int32_t kFailed = -1;
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr std::int32_t kErrorAlreadyExists = 183;
    static constexpr std::size_t kMaxNameLength = 262;

    NamedSemaphore();
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    /** Creates the semaphore, taken when blocked is true. When the name is already in use by a live
        semaphore: shows the "test" box, records 183, answers false, and keeps a usable handle to it. */
    bool create(const std::string& name, bool blocked);
    /** Opens an existing semaphore; false (error recorded) when there is none. */
    bool open(const std::string& name);
    /** milliseconds, or kInfinite. */
    std::int32_t wait(std::uint32_t milliseconds);
    /** 45 when the count was raised, 0 when it was already 1 or the release failed. */
    std::int32_t release();
    std::int32_t errorCode() const { return error; }
    bool isValid() const { return semaphore != nullptr; }
    bool isCreated() const { return created; }
    const std::string& name() const { return semaphoreNameText; }

private:
    std::int32_t error = 0;
    bool created = false;
    std::string semaphoreNameText;
    std::unique_ptr<platform::PosixSemaphore> semaphore;
};

} // namespace bridge
