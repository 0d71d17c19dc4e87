#pragma once

#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Stands for another instance of the product in this process, found again by its instance number, so that
    one instance can show another's recorded audio. Interface thread. */
class GenericPlugin::InstanceProxy {
public:
    /** The other instance's audio source proxy number sourceIndex. lock takes the plug-in lock and holds it
        until unlock, also when the instance is gone, so the instance cannot leave the list while it is read:
        call unlock on the same thread, soon (one display frame's read). lock asks an instance without an
        interface for fresh real-time data at most every 4 ms; blockCount answers the blocks new since the
        previous lock (none at the first), blockData gives them oldest first. */
    class InstanceAudioSource : public AudioSource {
    public:
        /** A request made for an instance follows the previous one by more than this. */
        static constexpr std::int64_t kRequestIntervalMs = 4;

        InstanceAudioSource(InstanceProxy& owner, std::int32_t index);
        ~InstanceAudioSource() override;
        InstanceAudioSource(const InstanceAudioSource&) = delete;
        InstanceAudioSource& operator=(const InstanceAudioSource&) = delete;

        /** A second lock without unlock ends the first read before it starts the next. */
        void lock() override;
        /** Nothing without a lock. */
        void unlock() override;
        /** 0 while no buffer is locked. */
        std::int32_t blockSize() const override;
        /** Null outside 0 to blockCount() - 1 or the buffer's channels. */
        const float* blockData(std::int32_t block, std::int32_t channel) const override;
        std::int32_t blockCount() const override { return available; }
        /** 0 while no buffer is locked. */
        std::int32_t channelCount() const override;

        /** The next lock counts no blocks: it starts the counting again. */
        void restartCounting() { lastWritePosition.reset(); }

    private:
        AudioSourceProxy* buffer = nullptr;
        std::int32_t readOffset = 0;
        std::int32_t sourceIndex;
        std::int32_t available = 0;
        InstanceProxy& proxy;
        std::optional<std::int64_t> lastWritePosition;
        bool globalHeld = false;
    };

    InstanceProxy(std::int32_t number, std::int32_t index);
    InstanceProxy(const InstanceProxy&) = delete;
    InstanceProxy& operator=(const InstanceProxy&) = delete;

    /** The instance it stands for, found under the plug-in lock (by the cached list index, else by number);
        null when it is gone. The pointer stays good only while the caller holds the plug-in lock. */
    GenericPlugin* instance();
    /** That instance's name, or empty when it is gone. */
    std::string instanceName();
    /** Makes n sources (numbers 0 to n - 1), or restarts the existing ones' counting. */
    void setChannelCount(std::int32_t n);

    std::vector<std::unique_ptr<InstanceAudioSource>> sources;
    std::int32_t instanceNumber;
    std::int32_t listIndex;
};
