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

namespace bridge::test {

inline constexpr std::int32_t kOwnWordSize = sizeof(void*) == 8 ? 64 : 32;
inline constexpr std::int32_t kPeerWordSize = kOwnWordSize == 64 ? 32 : 64;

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

    static std::string currentTestName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    }

private:
    std::string name;
    RkSharedMemory memory;
    std::optional<SharedPluginBlock> view;
    std::array<std::unique_ptr<NamedSemaphore>, kSemaphoreCount> semaphores;
};

} // namespace bridge::test
