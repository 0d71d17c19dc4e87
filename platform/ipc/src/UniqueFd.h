/*
 * Owns one descriptor at a time, with a negative value for none, and passes it on by moves that
 * leave -1 behind, so that one owner closes it.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace platform::detail {

/** An owned file descriptor, closed when it goes. */
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int owned) : fd(owned) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    void reset(int owned = -1) {
        // Closes before it stores: owned must not be the descriptor already held.
        if (fd >= 0) ::close(fd);
        fd = owned;
    }

private:
    int fd = -1;
};

} // namespace platform::detail
