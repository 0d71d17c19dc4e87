#include "bridge/host/PipeListenerThread.h"

#include "bridge/host/HostApplication.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace bridge {

namespace {
/** A pipe that fails this many times in a row without a good request is given up. */
constexpr int kMaxFailedReads = 50;
constexpr std::int32_t kHostWordSize = sizeof(void*) == 8 ? 64 : 32;
} // namespace

PipeListenerThread::PipeListenerThread(RkApp& app, std::int32_t group) : application(app), hostGroup(group) {
    setName("kestrunPipe");
}

PipeListenerThread::~PipeListenerThread() {
    stopListening(std::chrono::seconds{5});
}

bool PipeListenerThread::listen(const std::string& pipeName) {
    if (pipe.createPipeToReadFrom(pipeName, "R")) return true;
    platform::showMessage("p.createPipeToReadFrom ( re-using ) failed", pipeName);
    pipe.close();
    return false;
}

bool PipeListenerThread::stopListening(std::chrono::milliseconds timeout) {
    isStopping.store(true);
    {
        std::lock_guard lock(pipeLock);
        pipe.stop();
    }
    return join(timeout);
}

void PipeListenerThread::closePipe() {
    std::lock_guard lock(pipeLock);
    pipe.close();
}

void PipeListenerThread::run() {
    try {
        serve();
    } catch (...) {
        printDiagnostic("The pipe listener failed\n");
    }
    closePipe();
}

void PipeListenerThread::serve() {
    int failedReads = 0;
    while (!isStopping.load()) {
        const auto bytes = pipe.readRequest(std::nullopt, request::kSize);
        if (!bytes) {
            if (isStopping.load()) break;
            // A client of another user or an oversized message is refused without ending the listener.
            if (++failedReads >= kMaxFailedReads) {
                printDiagnostic("Error reading from client: the pipe keeps failing\n");
                return;
            }
            continue;
        }
        failedReads = 0;
        if (!handOver(*bytes)) return;
    }
    // A proxy whose request was written before the stop has no other way in: it is served all the same.
    while (const auto bytes = pipe.readQueuedRequest(request::kSize))
        if (!handOver(*bytes)) return;
}

bool PipeListenerThread::handOver(const std::vector<std::byte>& bytes) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::string pathText(
        reinterpret_cast<const char*>(raw),
        strnlen(reinterpret_cast<const char*>(raw), std::min(bytes.size(), std::size_t{1024})));
    printDiagnostic("Read " + std::to_string(bytes.size()) + " bytes: " + pathText + "\n");
    if (bytes.empty() || raw[0] == 0) {
        printDiagnostic("An empty request ends the pipe listener\n");
        return false;
    }
    std::optional<request::Parsed> parsed = request::parse(raw, bytes.size());
    if (!parsed || parsed->group != hostGroup) {
        printDiagnostic("Refused request dropped (size, group or block name)\n");
        return true;
    }
    // send() returns once the main thread has handled the request, so the request may live here.
    handingOver.store(true);
    application.send(kNewSession, &*parsed);
    handingOver.store(false);
    return true;
}

std::unique_ptr<PipeListenerThread> startPipeListener(RkApp& app, const SharedPluginBlock& firstBlock) {
    const std::int32_t group = firstBlock.get(block::kGroup);
    const std::string name = request::pipeName(kHostWordSize, group, firstBlock.get(block::kDawProcessId));
    auto listener = std::make_unique<PipeListenerThread>(app, group);
    if (!listener->listen(name) || !listener->start()) return nullptr;
    return listener;
}

} // namespace bridge
