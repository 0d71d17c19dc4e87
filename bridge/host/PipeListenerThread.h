#pragma once

#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/ThreadBase.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bridge {

class RkApp;
class SharedPluginBlock;

/** The listener of a shared auxiliary host: it serves the pipe through which further proxies of the
    same DAW process and group hand over their instances, and passes each good request to the main thread
    (kNewSession, sent: it waits until the main thread has started the instance). A refused request is
    dropped with a line on the standard output; a request with an empty plug-in path ends the listener
    without an instance. Whenever the listener ends it closes the pipe, so that a later proxy finds none
    and starts a host of its own; requests already written when it is stopped are still passed on. */
class PipeListenerThread : public ThreadBase {
public:
    /** group: the host's group; a request of another group is refused. */
    PipeListenerThread(RkApp& app, std::int32_t group);
    ~PipeListenerThread() override;

    /** Creates the pipe's server end; false (with the box captioned by the pipe's name) when it cannot. */
    bool listen(const std::string& pipeName);
    /** Wakes the listener, which passes on the requests already written and ends, and waits up to timeout
        for it; false when it did not end (it is then left to end on its own and this object must be kept
        alive). Any thread but the main thread, which the passing on needs. */
    bool stopListening(std::chrono::milliseconds timeout);
    /** A request has been read and is being handed to the main thread. */
    bool isHandingOver() const { return handingOver.load(); }

protected:
    void run() override;

private:
    void serve();
    /** Passes one request on; false when it ends the listener (an empty one). */
    bool handOver(const std::vector<std::byte>& bytes);
    /** Closes the pipe; its end is gone for every proxy from now on. */
    void closePipe();

    RkApp& application;
    std::int32_t hostGroup;
    RkPipe pipe;
    std::mutex pipeLock; // the listener closes the pipe while another thread may stop it
    std::atomic<bool> isStopping{false};
    std::atomic<bool> handingOver{false};
};

/** Starts the listener for the host whose first block is given: its pipe is named from the host's word
    size, the block's group and the DAW's process id. Null when the pipe or the thread cannot be made. */
std::unique_ptr<PipeListenerThread> startPipeListener(RkApp& app, const SharedPluginBlock& firstBlock);

} // namespace bridge
