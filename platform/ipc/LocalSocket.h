#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/** Server end of a local message channel, standing in for a Windows message-type named pipe: a
    SOCK_SEQPACKET Unix-domain socket "<runtimeFolder>/pipe.<name>". One thread receives; any thread may
    stop(). */
class LocalSocketServer {
public:
    /** First instance only: EADDRINUSE when a live server has that name; a stale socket file (nobody
        accepts) is replaced. ENAMETOOLONG when the socket path does not fit a socket address. */
    static std::optional<LocalSocketServer> create(const std::string& name, int& error);

    struct Message {
        std::vector<std::byte> bytes;
    };

    LocalSocketServer(LocalSocketServer&& other) noexcept;
    LocalSocketServer& operator=(LocalSocketServer&& other) noexcept;
    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;
    ~LocalSocketServer(); // closes and unlinks the socket file

    /** Waits for one client (nullopt: no limit), refuses a peer of another user (SO_PEERCRED), reads one
        message of at most maxSize bytes (a longer message is refused, not cut), closes the connection.
        A client that leaves without a message is not one: waiting goes on. nullopt on time-out, stop(),
        refusal or error. The time-out covers the whole call. */
    std::optional<Message> receiveOne(std::optional<std::chrono::milliseconds> timeout, std::size_t maxSize);
    /** The message of a client that has already connected and written, without waiting (also after stop()):
        a peer of another user, an oversized message and a client that has not written yet are passed over
        (the last one's write fails). nullopt when no such client is left. */
    std::optional<Message> receiveQueued(std::size_t maxSize);
    /** Wakes a receiveOne() blocked in another thread; later calls answer nullopt at once, and clients that
        connect from now on fail at once (the name is removed). Thread-safe. */
    void stop();

private:
    struct State;
    explicit LocalSocketServer(std::unique_ptr<State> s);
    std::unique_ptr<State> state;
};

/** Client end of a local message channel: one connection, messages sent whole. */
class LocalSocketClient {
public:
    /** Fails at once with ENOENT (or ECONNREFUSED) when nobody serves the name. */
    static std::optional<LocalSocketClient> connect(const std::string& name, int& error);

    LocalSocketClient(LocalSocketClient&& other) noexcept;
    LocalSocketClient& operator=(LocalSocketClient&& other) noexcept;
    LocalSocketClient(const LocalSocketClient&) = delete;
    LocalSocketClient& operator=(const LocalSocketClient&) = delete;
    ~LocalSocketClient();

    /** Sends one message in one call; false on failure (error in errno-style out param). Never raises
        SIGPIPE; a server that does not read blocks it for at most a few seconds (EAGAIN). */
    bool send(const void* data, std::size_t size, int& error);

private:
    explicit LocalSocketClient(int socketFd);
    int fd = -1;
};

} // namespace platform
