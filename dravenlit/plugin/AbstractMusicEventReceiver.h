#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The receiving end of the MIDI decoder: a music event receiver with 17 channel slots, the channel receivers
// that sit in them and the listeners those forward to. Built with the processor; called on the audio thread,
// where none of it allocates.

/** Told of the decoded messages of one channel, or of all of them (slot 0). Values are already scaled:
    amounts and velocities 0 to 1, bend -0.5 to +0.5. */
class ChannelEventListener {
public:
    virtual ~ChannelEventListener() = default;
    virtual void channelPressure(float /*amount*/) {}
    virtual void polyPressure(std::int32_t /*note*/, float /*amount*/) {}
    virtual void controlChange(std::int32_t /*controller*/, std::int32_t /*value*/, float /*amount*/) {}
    /** After controlChange when the controller is 1. */
    virtual void modulation(float /*amount*/) {}
    virtual void noteOff(std::int32_t /*note*/, float /*velocity*/) {}
    virtual void noteOn(std::int32_t /*note*/, float /*velocity*/) {}
    virtual void pitchBend(float /*bend*/) {}
};

/** What a channel slot holds. The base hands the scaled messages to its listeners in the order they were
    added; rawMessage and programChange do nothing here. */
class AbstractChannelEventReceiver {
public:
    virtual ~AbstractChannelEventReceiver() = default;
    /** Every message as received; slot 0's receiver only. */
    virtual void rawMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    virtual void channelPressure(float amount);
    virtual void polyPressure(std::int32_t note, float amount);
    virtual void controlChange(std::int32_t controller, std::int32_t value, float amount);
    virtual void noteOff(std::int32_t note, float velocity);
    virtual void noteOn(std::int32_t note, float velocity);
    virtual void pitchBend(float bend);
    virtual void programChange(std::int32_t bank, std::int32_t program);

    /** Not owned; added off the audio thread. */
    void addListener(ChannelEventListener& listener) { listeners.push_back(&listener); }
    bool removeListener(ChannelEventListener& listener);

private:
    std::vector<ChannelEventListener*> listeners;
};

/** Told of a System Reset message. */
class SystemEventReceiver {
public:
    virtual ~SystemEventReceiver() = default;
    virtual void systemReset() = 0;
};

/** The 17 channel slots a MIDI decoder feeds: slot 0 takes every channel's messages, slot k (1 to 16)
    those of MIDI channel k. Slots and the system receiver are not owned. */
class AbstractMusicEventReceiver {
public:
    static constexpr std::int32_t kSlotCount = 17;

    AbstractMusicEventReceiver() = default;
    virtual ~AbstractMusicEventReceiver() = default;
    AbstractMusicEventReceiver(const AbstractMusicEventReceiver&) = delete;
    AbstractMusicEventReceiver& operator=(const AbstractMusicEventReceiver&) = delete;

    /** Null for an empty slot or one outside 0 to 16. */
    AbstractChannelEventReceiver* slot(std::int32_t index) const;
    /** false, with nothing changed, for a slot outside 0 to 16. */
    bool setSlot(std::int32_t index, AbstractChannelEventReceiver* receiver);

    SystemEventReceiver* systemReceiver = nullptr;

private:
    std::array<AbstractChannelEventReceiver*, kSlotCount> slots{};
};
