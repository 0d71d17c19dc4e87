#pragma once

#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/ThreadBase.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace bridge {

class RkApp;
class SharedPluginBlock;

/** The listener of a shared auxiliary host: it serves the pipe through which further proxies of the
    same DAW process and group hand over their instances, and passes each good request to the main thread
    (kNewSession, sent: it waits until the main thread has started the instance). A refused request is
    dropped with a line on the standard output; a request with an empty plug-in path ends the listener. */
class PipeListenerThread : public ThreadBase {
public:
    /** group: the host's group; a request of another group is refused. */
    PipeListenerThread(RkApp& app, std::int32_t group);
    ~PipeListenerThread() override;

    /** Creates the pipe's server end; false (with the box captioned by the pipe's name) when it cannot. */
    bool listen(const std::string& pipeName);
    /** Wakes the listener and waits up to timeout for it to end; false when it did not (it is then left
        to end on its own and this object must be kept alive). */
    bool stopListening(std::chrono::milliseconds timeout);

protected:
    void run() override;

private:
    RkApp& application;
    std::int32_t hostGroup;
    RkPipe pipe;
    std::atomic<bool> isStopping{false};
};

/** Starts the listener for the host whose first block is given: its pipe is named from the host's word
    size, the block's group and the DAW's process id. Null when the pipe or the thread cannot be made. */
std::unique_ptr<PipeListenerThread> startPipeListener(RkApp& app, const SharedPluginBlock& firstBlock);

} // namespace bridge
