#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class LocalSocketServer;
class LocalSocketClient;
} // namespace platform

namespace bridge {

/** One end of the pipe through which a proxy hands a plug-in instance to a running shared auxiliary
    host: the host serves it (read end), a proxy connects and writes one request. */
class RkPipe {
public:
    RkPipe();
    ~RkPipe();
    RkPipe(const RkPipe&) = delete;
    RkPipe& operator=(const RkPipe&) = delete;

    /** Server end; mode "R". False when a live server already has the name (first instance only). */
    bool createPipeToReadFrom(const std::string& name, const std::string& mode);
    /** Client end; false at once when nobody serves the name. */
    bool connectToWrite(const std::string& name);
    /** One message in one write. */
    bool write(const void* buffer, std::size_t byteCount);
    /** Server end: one request of at most maxSize bytes from a client of this user; nullopt on time-out,
        stop() or a refused client. */
    std::optional<std::vector<std::byte>> readRequest(std::optional<std::chrono::milliseconds> timeout,
                                                      std::size_t maxSize);
    /** Server end, also after stop(): a request that a client has already written, without waiting; nullopt
        when none is left. */
    std::optional<std::vector<std::byte>> readQueuedRequest(std::size_t maxSize);
    /** Wakes a readRequest() blocked in another thread; a client that connects from now on fails at once. */
    void stop();
    void close();
    bool isOpen() const { return server != nullptr || client != nullptr; }
    const std::string& fullName() const { return pipeName; }

private:
    std::string pipeName;
    std::unique_ptr<platform::LocalSocketServer> server;
    std::unique_ptr<platform::LocalSocketClient> client;
};

} // namespace bridge
