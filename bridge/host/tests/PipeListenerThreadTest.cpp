#include "bridge/host/PipeListenerThread.h"
#include "bridge/host/HostApplication.h"
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/RkPipe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace bridge;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kHostWordSize = sizeof(void*) == 8 ? 64 : 32;

/** The main thread's side: the block names of the requests handed to it, in order. */
class RecordingApp : public RkApp {
public:
    std::function<void(const request::Parsed&)> onNewSession;
    void handleMessage(std::int32_t id, void* pointer) override {
        if (id == kNewSession && pointer != nullptr && onNewSession)
            onNewSession(*static_cast<const request::Parsed*>(pointer));
    }
};

bool writeRequest(const std::string& pipe, const std::string& blockName, std::int32_t group) {
    RkPipe client;
    if (!client.connectToWrite(pipe)) return false;
    const request::Bytes bytes = request::build("/plugins/Some.so", blockName, group);
    return client.write(bytes.data(), bytes.size());
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// A proxy's connect and write succeed once its request is queued on the pipe; it then lets the hand-over lock
// go, and a host deciding to end may stop the listener before it has read the request. That proxy has no
// other way in: the listener must pass its request on all the same.
TEST(PipeListenerThread, passesOnARequestWrittenBeforeItWasStopped) {
    constexpr std::int32_t group = 21;
    const std::string pipe = request::pipeName(kHostWordSize, group, getpid());
    const std::string first = blockName(getpid(), reinterpret_cast<const void*>(0x1000));
    const std::string queued = blockName(getpid(), reinterpret_cast<const void*>(0x2000));
    RecordingApp app;
    PipeListenerThread listener(app, group);
    ASSERT_TRUE(listener.listen(pipe));
    ASSERT_TRUE(listener.start());

    std::vector<std::string> handedOver;
    std::promise<void> firstArrived;
    std::promise<void> goOn;
    std::shared_future<void> mayGoOn = goOn.get_future().share();
    app.onNewSession = [&](const request::Parsed& parsed) {
        handedOver.push_back(parsed.blockName);
        if (handedOver.size() != 1) return;
        // The listener waits in its hand-over while the next request is queued and it is stopped.
        firstArrived.set_value();
        mayGoOn.wait_for(10s);
    };

    auto driver = std::async(std::launch::async, [&] {
        bool isStopped = false;
        if (writeRequest(pipe, first, group) &&
            firstArrived.get_future().wait_for(10s) == std::future_status::ready &&
            writeRequest(pipe, queued, group)) {
            auto stopping = std::async(std::launch::async, [&] { return listener.stopListening(10s); });
            // The stop has come once the pipe's name is gone.
            eventually([&] {
                RkPipe probe;
                return !probe.connectToWrite(pipe);
            });
            goOn.set_value();
            isStopped = stopping.get();
        } else {
            goOn.set_value();
            isStopped = listener.stopListening(10s);
        }
        app.postTask([&app] { app.stop(); });
        return isStopped;
    });
    app.run();

    EXPECT_TRUE(driver.get()) << "the listener ends after passing the request on";
    EXPECT_EQ(handedOver, (std::vector<std::string>{first, queued}));
}
