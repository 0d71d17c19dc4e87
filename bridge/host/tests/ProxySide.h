#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge::test {

inline constexpr std::int32_t kOwnWordSize = sizeof(void*) == 8 ? 64 : 32;
inline constexpr std::int32_t kPeerWordSize = kOwnWordSize == 64 ? 32 : 64;
/** How long a test waits for a host to end once it has been told to or has lost its last instance. */
inline constexpr auto kExitWait = std::chrono::seconds{15};

/** What a proxy makes for one instance, made by a test: the block (filled as the proxy fills it, with
    this test process as the DAW) and its seventeen semaphores. The name is unique to the process and to
    the object; the creator removes block and semaphores when it goes. */
class ProxySide {
public:
    /** canDo answer i is 100 + i, so that a test sees which entry answered. */
    explicit ProxySide(const std::string& pluginPath, std::int32_t pluginWordSize = kOwnWordSize) {
        static int made = 0;
        const auto fakeAddress =
            static_cast<std::uintptr_t>((std::hash<std::string>{}(currentTestName()) & 0xFFFFFFu) * 4096u +
                                        static_cast<unsigned>(++made));
        name = bridge::blockName(getpid(), reinterpret_cast<const void*>(fakeAddress));
        if (!memory.create(name, block::kSize)) {
            ADD_FAILURE() << "cannot create the block " << name;
            return;
        }
        view.emplace(memory.data());
        SharedPluginBlock& b = *view;
        b.setText(block::kName, name);
        b.setText(block::kPluginPath, pluginPath);
        b.setText(block::kVersionText, kBridgeVersionText);
        b.setText(block::kHostVendor, "?");
        b.setText(block::kHostProduct, "?");
        b.setText(block::kEffectName, "?");
        b.markQueuesEmpty();
        b.set(block::kCallbackOpcode, -1);
        b.set(block::kLastCallbackOpcode, -1);
        b.set(block::kLastDispatcherOpcode, -1);
        b.set(block::kHostVstVersion, 2400);
        b.set(block::kBlockFrames, 256);
        b.set(block::kMaxBlockSize, 256);
        b.set(block::kSampleRate, 44100.0f);
        b.set(block::kProcessLevel, 1);
        b.set(block::kProcessCode, std::int16_t{-1});
        b.set(block::kDawProcessId, getpid());
        b.set(block::kPluginWordSize, pluginWordSize);
        b.set(block::kOverridePluginId, -1);
        for (std::uint32_t i = 0; i < block::kHostCanDo.count; ++i)
            b.setElement(block::kHostCanDo, i, static_cast<std::int32_t>(100 + i));
        for (int i = 0; i < kSemaphoreCount; ++i) {
            auto s = std::make_unique<NamedSemaphore>();
            if (!s->create(semaphoreName(i, name), semaphoreStartCount(i) == 0))
                ADD_FAILURE() << "cannot create " << semaphoreName(i, name);
            semaphores[static_cast<std::size_t>(i)] = std::move(s);
        }
    }

    const std::string& blockName() const { return name; }
    SharedPluginBlock& block() { return *view; }
    NamedSemaphore& semaphore(int index) { return *semaphores[static_cast<std::size_t>(index)]; }
    /** True when the semaphore was released within the time. */
    bool waitFor(int index, std::chrono::milliseconds timeout) {
        return semaphore(index).wait(static_cast<std::uint32_t>(timeout.count())) == NamedSemaphore::kTaken;
    }

    /** What became of one dispatcher request. */
    struct Answer {
        bool isAnswered = false;            // an answer with this request's number came in time
        std::vector<std::int32_t> otherIds; // numbers of answers to other requests taken meanwhile
    };

    /** One dispatcher request as the proxy sends it: opcode, index and value into the block, numbered,
        posted on semaphore 0, and answered on semaphore 1 with its own number. Answers with another
        number are passed over, as the proxy does. */
    Answer request(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
        SharedPluginBlock& b = block();
        b.set(block::kDispatcherOpcode, opcode);
        b.set(block::kDispatcherIndex, index);
        b.set(block::kDispatcherValue, value);
        return post(timeout);
    }
    /** The same with index and value as they stand in the block. */
    Answer post(std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
        const std::int32_t id = ++lastRequestId;
        block().set(block::kDispatcherRequestId, id);
        Answer answer;
        if (semaphore(kDispatcherPosted).release() != NamedSemaphore::kTaken) return answer;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitFor(kDispatcherDone, left)) return answer;
            const std::int32_t answerId = block().get(block::kDispatcherAnswerId);
            if (answerId == id) {
                answer.isAnswered = true;
                return answer;
            }
            answer.otherIds.push_back(answerId);
        }
    }
    std::int32_t lastId() const { return lastRequestId; }

    /** One request of the parameter channel as the proxy sends it: type, index and value into the block,
        posted on semaphore 4; true when semaphore 5 answered within the time. */
    bool requestParameter(std::int32_t type, std::int32_t index, float value = 0.0f,
                          std::chrono::milliseconds timeout = std::chrono::seconds{5}) {
        SharedPluginBlock& b = block();
        b.set(block::kParameterRequestType, type);
        b.set(block::kParameterRequestIndex, index);
        b.set(block::kParameterValue, value);
        return semaphore(kParameterPosted).release() == NamedSemaphore::kTaken &&
               waitFor(kParameterDone, timeout);
    }

    static std::string currentTestName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    }

private:
    std::string name;
    RkSharedMemory memory;
    std::optional<SharedPluginBlock> view;
    std::array<std::unique_ptr<NamedSemaphore>, kSemaphoreCount> semaphores;
    std::int32_t lastRequestId = 0;
};

} // namespace bridge::test
