/*
 * Carries messages one way over a local socket under a pipe's name. An object is either the
 * reading end, made by createPipeToReadFrom(), or the writing end, made by connectToWrite(), since
 * each first closes whatever was held. Reads without a server answer nothing, and writes without a
 * client fail.
 */
#include "bridge/ipc/RkPipe.h"

#include "platform/ipc/LocalSocket.h"

#include <cerrno>
#include <cstdio>

namespace bridge {

namespace {
// The pipe's full name in its Windows form; the socket stands in for it under the runtime folder.
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
} // namespace

RkPipe::RkPipe() = default;
RkPipe::~RkPipe() { close(); }

bool RkPipe::createPipeToReadFrom(const std::string& name, const std::string& mode) {
    // Comes before the mode check, so a refused mode also drops the end held until then.
    close();
    if (mode != "R") return false;
    pipeName = kPipePrefix + name;
    int error = 0;
    auto made = platform::LocalSocketServer::create(name, error);
    if (!made) {
        // A name already in use is reported through the false answer alone, without a printed
        // line.
        if (error != EADDRINUSE) std::printf("Error %d while creating pipe\n", error);
        return false;
    }
    server = std::make_unique<platform::LocalSocketServer>(std::move(*made));
    return true;
}

bool RkPipe::connectToWrite(const std::string& name) {
    close();
    pipeName = kPipePrefix + name;
    int error = 0;
    auto connected = platform::LocalSocketClient::connect(name, error);
    if (!connected) {
        // Nobody serving the name reads as "file not found", as the pipe's callers expect.
        std::printf("Could not open pipe, error %d\n", error == ECONNREFUSED ? ENOENT : error);
        return false;
    }
    client = std::make_unique<platform::LocalSocketClient>(std::move(*connected));
    return true;
}

bool RkPipe::write(const void* buffer, std::size_t byteCount) {
    // Stays EBADF when there is no client, so the message below still has an error to print.
    int error = EBADF;
    if (client && client->send(buffer, byteCount, error)) return true;
    std::printf("Error %d writing to server\n", error);
    return false;
}

// An empty result covers both a missing server and a receive that brought no message; callers
// can't tell them apart.
std::optional<std::vector<std::byte>> RkPipe::readRequest(std::optional<std::chrono::milliseconds> timeout,
                                                         std::size_t maxSize) {
    if (!server) return std::nullopt;
    auto message = server->receiveOne(timeout, maxSize);
    if (!message) return std::nullopt;
    return std::move(message->bytes);
}

std::optional<std::vector<std::byte>> RkPipe::readQueuedRequest(std::size_t maxSize) {
    if (!server) return std::nullopt;
    auto message = server->receiveQueued(maxSize);
    if (!message) return std::nullopt;
    return std::move(message->bytes);
}

void RkPipe::stop() {
    // The server object stays in place, unlike in close(), so a reader still inside readRequest()
    // keeps a valid one.
    if (server) server->stop();
}

void RkPipe::close() {
    server.reset();
    client.reset();
}

} // namespace bridge
