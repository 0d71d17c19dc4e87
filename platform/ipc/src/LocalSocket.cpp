#include "platform/ipc/LocalSocket.h"

#include "platform/ipc/src/AbandonedObject.h"
#include "platform/ipc/src/Deadline.h"
#include "platform/ipc/src/OwnerMark.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

namespace platform {

namespace {

using detail::OwnerMark;
using detail::UniqueFd;

constexpr const char* kMarkKind = "pipe";
constexpr mode_t kUserOnly = 0600;
constexpr int kListenBacklog = 16;
/** How long a client's connect or send may wait on a server that does not keep up. */
constexpr timeval kClientWaitLimit{5, 0};

std::optional<std::string> socketPath(const std::string& name, int& error) {
    if (!detail::isValidName(name)) {
        error = EINVAL;
        return std::nullopt;
    }
    const auto folder = detail::privateFolder(error);
    if (!folder) return std::nullopt;
    std::string path = *folder + "/pipe." + name;
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = ENAMETOOLONG;
        return std::nullopt;
    }
    return path;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int connectTo(int fd, const sockaddr_un& address) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

/** Milliseconds for poll(): -1 without a deadline, never rounded down to an early return. */
int pollTimeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= *deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

enum class Ready { readable, stopped, timedOut, failed };

Ready waitReadable(int fd, int stopFd, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, pollTimeout(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Ready::failed;
        }
        if (fds[1].revents != 0) return Ready::stopped;
        if (fds[0].revents != 0) return Ready::readable;
        if (pollTimeout(deadline) == 0) return Ready::timedOut;
    }
}

/** The peer is a process of this user (SO_PEERCRED). */
bool isOwnUser(int connection) {
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 &&
           peer.uid == ::geteuid();
}

enum class Read { message, empty, refused };

/** Takes the one message waiting on a connection, without waiting for it; empty when the client left
    without one. */
Read readMessage(int connection, std::size_t maxSize, LocalSocketServer::Message& message) {
    try {
        message.bytes.resize(maxSize);
    } catch (const std::exception&) {
        return Read::refused; // a maximum no buffer can hold
    }
    iovec part{message.bytes.data(), maxSize};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    ssize_t received = -1;
    do {
        received = ::recvmsg(connection, &header, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return Read::refused;
    // A message longer than the buffer is refused, never cut.
    if ((header.msg_flags & MSG_TRUNC) != 0) return Read::refused;
    if (received == 0) return Read::empty;
    message.bytes.resize(static_cast<std::size_t>(received));
    return Read::message;
}

} // namespace

int detail::removeAbandonedSocket(const std::string& name) {
    int error = 0;
    const auto path = socketPath(name, error);
    if (!path) return error;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return EACCES;
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

struct LocalSocketServer::State {
    UniqueFd listener;
    UniqueFd stopEvent;
    std::atomic<bool> isStopped{false};
    std::string path;
    OwnerMark mark;

    ~State() {
        if (listener) {
            listener.reset();
            ::unlink(path.c_str());
        }
        mark.release(); // after the unlink: a live mark always covers the name
    }
};

LocalSocketServer::LocalSocketServer(std::unique_ptr<State> s) : state(std::move(s)) {}
LocalSocketServer::LocalSocketServer(LocalSocketServer&& other) noexcept = default;
LocalSocketServer& LocalSocketServer::operator=(LocalSocketServer&& other) noexcept = default;
LocalSocketServer::~LocalSocketServer() = default;

std::optional<LocalSocketServer> LocalSocketServer::create(const std::string& name, int& error) {
    const auto path = socketPath(name, error);
    if (!path) return std::nullopt;
    auto state = std::make_unique<State>();
    const auto claim = OwnerMark::claim(kMarkKind, name, state->mark, error);
    if (claim == OwnerMark::Claim::failed) return std::nullopt;
    if (claim == OwnerMark::Claim::busy) {
        error = EADDRINUSE;
        return std::nullopt;
    }
    const sockaddr_un address = addressOf(*path);

    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = EADDRINUSE;
            return std::nullopt;
        }
        // Left behind by a server that crashed, unless someone still accepts on it.
        const UniqueFd probe{::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
        if (!probe) {
            error = errno;
            return std::nullopt;
        }
        const int probeError = connectTo(probe.get(), address);
        if (probeError == 0 || probeError == EAGAIN) {
            error = EADDRINUSE;
            return std::nullopt;
        }
        ::unlink(path->c_str());
    }

    state->listener.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!state->listener) {
        error = errno;
        return std::nullopt;
    }
    if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        state->listener.reset(); // the file is not ours: leave it
        return std::nullopt;
    }
    state->path = *path;
    ::chmod(path->c_str(), kUserOnly);
    state->stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (::listen(state->listener.get(), kListenBacklog) != 0 || !state->stopEvent) {
        error = errno;
        return std::nullopt;
    }
    return LocalSocketServer{std::move(state)};
}

std::optional<LocalSocketServer::Message>
LocalSocketServer::receiveOne(std::optional<std::chrono::milliseconds> timeout, std::size_t maxSize) {
    if (!state || state->isStopped.load()) return std::nullopt;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = detail::deadlineAfter(*timeout);
    const int stopFd = state->stopEvent.get();

    for (;;) {
        if (waitReadable(state->listener.get(), stopFd, deadline) != Ready::readable) return std::nullopt;
        const UniqueFd connection{
            ::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (!connection) {
            // The client may have gone between poll and accept.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            return std::nullopt;
        }
        if (!isOwnUser(connection.get())) return std::nullopt;

        if (waitReadable(connection.get(), stopFd, deadline) != Ready::readable) return std::nullopt;
        Message message;
        const Read read = readMessage(connection.get(), maxSize, message);
        if (read == Read::empty) continue; // the client left without a message
        if (read != Read::message) return std::nullopt;
        return message;
    }
}

std::optional<LocalSocketServer::Message> LocalSocketServer::receiveQueued(std::size_t maxSize) {
    if (!state || !state->listener) return std::nullopt;
    for (;;) {
        const UniqueFd connection{
            ::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (!connection) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return std::nullopt; // EAGAIN: nobody is left waiting
        }
        if (!isOwnUser(connection.get())) continue;
        // A client that has not written yet is turned away: its write fails instead of vanishing unread.
        ::shutdown(connection.get(), SHUT_RD);
        Message message;
        if (readMessage(connection.get(), maxSize, message) == Read::message) return message;
    }
}

void LocalSocketServer::stop() {
    if (!state) return;
    state->isStopped.store(true);
    // Clients that come later fail at once; those already queued stay for receiveQueued(). The owner mark
    // is still held, so nobody else has taken the name meanwhile.
    if (state->listener) ::unlink(state->path.c_str());
    const std::uint64_t one = 1;
    // The event stays readable, so every later wait ends at once too.
    [[maybe_unused]] const ssize_t written = ::write(state->stopEvent.get(), &one, sizeof one);
}

LocalSocketClient::LocalSocketClient(int socketFd) : fd(socketFd) {}

LocalSocketClient::LocalSocketClient(LocalSocketClient&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

LocalSocketClient& LocalSocketClient::operator=(LocalSocketClient&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

LocalSocketClient::~LocalSocketClient() {
    if (fd >= 0) ::close(fd);
}

std::optional<LocalSocketClient> LocalSocketClient::connect(const std::string& name, int& error) {
    const auto path = socketPath(name, error);
    if (!path) return std::nullopt;
    UniqueFd socketFd{::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)};
    if (!socketFd) {
        error = errno;
        return std::nullopt;
    }
    // Bounds both a connect to a server whose backlog is full and a send to one that does not read.
    ::setsockopt(socketFd.get(), SOL_SOCKET, SO_SNDTIMEO, &kClientWaitLimit, sizeof kClientWaitLimit);
    if (const int e = connectTo(socketFd.get(), addressOf(*path)); e != 0) {
        error = e;
        return std::nullopt;
    }
    return LocalSocketClient{socketFd.release()};
}

bool LocalSocketClient::send(const void* data, std::size_t size, int& error) {
    if (fd < 0) {
        error = EBADF;
        return false;
    }
    for (;;) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0) {
            if (static_cast<std::size_t>(sent) == size) return true;
            error = EMSGSIZE;
            return false;
        }
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
}

} // namespace platform
