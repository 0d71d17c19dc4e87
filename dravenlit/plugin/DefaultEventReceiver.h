#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/plugin/AbstractMusicEventReceiver.h"

#include <cstdint>

class GenericPluginProcessor;

/** The channel receiver of a processor: controllers move what the processor's controller map assigns them
    (a parameter, or one of the processor's MIDI targets), notes reach the processor's note hooks, program
    changes its host adapter. Audio thread. */
class DefaultChannelEventReceiver : public AbstractChannelEventReceiver {
public:
    /** Target ids from here on address the processor's MIDI targets. */
    static constexpr std::int32_t kMidiTargetBase = 0x100000;

    explicit DefaultChannelEventReceiver(GenericPluginProcessor& owner) : processor(owner) {}

    void controlChange(std::int32_t controller, std::int32_t value, float amount) override;
    void noteOff(std::int32_t note, float velocity) override;
    void noteOn(std::int32_t note, float velocity) override;
    void programChange(std::int32_t bank, std::int32_t program) override;

private:
    GenericPluginProcessor& processor;
};

/** The music event receiver a processor makes by default: one channel receiver, sitting in the slot that
    `channel` names (0 all channels, else 1 to 16). Owned by the processor. */
class DefaultEventReceiver : public AbstractMusicEventReceiver, public PropertyOwner {
public:
    explicit DefaultEventReceiver(GenericPluginProcessor& owner);

    /** Moves the channel receiver into the slot of the new channel; a channel outside 0 to 16 leaves it where
        it is. Off the audio thread. */
    void propertyChanged(AbstractProperty& property) override;

    Property<int> channel{this, 0};
    DefaultChannelEventReceiver& channelReceiver() { return receiver; }

private:
    DefaultChannelEventReceiver receiver;
    std::int32_t previousChannel = 0;
};
