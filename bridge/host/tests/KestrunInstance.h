#pragma once

#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/testing/DawLeftovers.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bridge::test {

/** A kestrun child serving one block of the test's making, started as the proxy starts it: the test
    waits for semaphore 14 (host started) and 15 (plug-in started) with bounds. */
class KestrunInstance {
public:
    KestrunInstance(const std::string& program, const std::string& pluginPath,
                    std::int32_t pluginWordSize = kOwnWordSize,
                    const std::map<std::string, std::string>& environment = {},
                    const std::function<void(SharedPluginBlock&)>& prepareBlock = {})
        : proxySide(pluginPath, pluginWordSize) {
        if (prepareBlock) prepareBlock(proxySide.block());
        host = std::make_unique<platform::testing::ChildProcess>(
            program, std::vector<std::string>{proxySide.blockName()}, environment,
            platform::testing::ChildProcess::ErrorOutput::captured);
        isStarted = host->started() && proxySide.waitFor(kHostStartedSignal, std::chrono::seconds{10}) &&
                    proxySide.waitFor(kPluginStartedSignal, std::chrono::seconds{20}) &&
                    proxySide.block().get(block::kLoaded) == 1;
    }

    /** Ends the instance as the proxy's destruction does, so that the host removes what it created before
        it answers; the host itself is not waited for (it outlives its last instance by seconds). */
    ~KestrunInstance() {
        if (isStarted && !hasEnded && isRunning()) end();
    }
    KestrunInstance(const KestrunInstance&) = delete;
    KestrunInstance& operator=(const KestrunInstance&) = delete;

    /** The end request; true when it was answered. */
    bool end() {
        hasEnded = true;
        return proxySide.request(HostSession::kEndRequest, 0, 0, std::chrono::seconds{5}).isAnswered;
    }

    /** The host runs and has loaded the plug-in. */
    bool started() const { return isStarted; }
    ProxySide& proxy() { return proxySide; }
    SharedPluginBlock& block() { return proxySide.block(); }
    platform::testing::ChildProcess& process() { return *host; }
    bool isRunning() { return !host->wait(std::chrono::milliseconds{0}).has_value(); }

    /** effOpen, then the maximum frame count and effMainsChanged(1), as a DAW switches a plug-in on. */
    bool switchOn(std::int32_t maxFrames) {
        if (!proxySide.request(effOpen).isAnswered) return false;
        block().set(block::kMaxBlockSize, maxFrames);
        return proxySide.request(effMainsChanged, 0, 1).isAnswered;
    }
    /** A shared buffer name of this instance: prefix, block name, counter. */
    std::string bufferName(const std::string& prefix, int counter) const {
        return prefix + proxySide.blockName() + std::to_string(counter);
    }
    bool bufferExists(const std::string& name) const {
        return platform::SharedMemory::sizeOf(name).has_value();
    }

private:
    // Goes last, after the host has been killed: what the host left of this process's instances goes too.
    DawLeftovers leftovers;
    ProxySide proxySide;
    std::unique_ptr<platform::testing::ChildProcess> host;
    bool isStarted = false;
    bool hasEnded = false;
};

/** The proxy's half of the audio exchange over one pair of float buffers. */
class AudioExchange {
public:
    AudioExchange(KestrunInstance& instance, int inputCounter, int outputCounter, std::uint32_t channels,
                  std::uint32_t frames)
        : proxy(instance.proxy()), channelCount(channels), frameCount(frames) {
        const std::string inName = instance.bufferName("ABIF", inputCounter);
        const std::string outName = instance.bufferName("ABOF", outputCounter);
        const auto bytes = static_cast<std::uint32_t>(channels * frames * sizeof(float));
        // The host creates them; a proxy that opened a missing name would make it itself.
        if (!instance.bufferExists(inName) || !instance.bufferExists(outName)) return;
        inputs = std::make_unique<SharedDataBuffer>(inName, nullptr, bytes);
        outputs = std::make_unique<SharedDataBuffer>(outName, nullptr, bytes);
    }

    bool isMapped() const { return inputs && outputs && inputs->data() && outputs->data(); }
    float* input(std::uint32_t channel) {
        return reinterpret_cast<float*>(inputs->data()) + channel * frameCount;
    }
    float* output(std::uint32_t channel) {
        return reinterpret_cast<float*>(outputs->data()) + channel * frameCount;
    }

    /** One block: the audio lock, frames and process code into the block, posted, and the host's done
        signal awaited. False when the lock or the answer did not come within the time. */
    bool cycle(std::int32_t frames, std::int16_t code = 65,
               std::chrono::milliseconds timeout = std::chrono::seconds{5}) {
        if (!proxy.waitFor(kAudioLock, timeout)) return false;
        proxy.block().set(block::kBlockFrames, frames);
        proxy.block().set(block::kProcessCode, code);
        if (proxy.semaphore(kAudioPosted).release() != NamedSemaphore::kTaken) return false;
        return proxy.waitFor(kAudioDone, timeout);
    }

private:
    ProxySide& proxy;
    std::uint32_t channelCount;
    std::uint32_t frameCount;
    std::unique_ptr<SharedDataBuffer> inputs;
    std::unique_ptr<SharedDataBuffer> outputs;
};

} // namespace bridge::test
