#pragma once

#include "dravenlit/core/GenericPlugin.h"
#include "dravenlit/core/MeasurementSources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Stands for another instance of the product in this process, found again by its instance number, so that
    one instance can show another's recorded audio. Interface thread. */
class GenericPlugin::InstanceProxy {
public:
    /** The other instance's audio source proxy number sourceIndex. lock takes the plug-in lock (held until
        unlock, also when the instance is gone) and asks an instance without an interface for fresh real-time
        data at most every 4 ms; blockCount answers the blocks new since the previous lock. */
    class InstanceAudioSource : public AudioSource {
    public:
        InstanceAudioSource(InstanceProxy& owner, std::int32_t index);

        void lock() override;
        void unlock() override;
        std::int32_t blockSize() const override;
        const float* blockData(std::int32_t block, std::int32_t channel) const override;
        std::int32_t blockCount() const override;
        std::int32_t channelCount() const override;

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

    /** The instance it stands for, under the plug-in lock; null when it is gone. */
    GenericPlugin* instance();
    /** That instance's name, or empty when it is gone. */
    std::string instanceName();
    /** Makes n sources, or restarts the existing ones' counting. */
    void setChannelCount(std::int32_t n);

    std::vector<std::unique_ptr<InstanceAudioSource>> sources;
    std::int32_t instanceNumber;
    std::int32_t listIndex;
};
