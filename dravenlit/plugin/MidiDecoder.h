#pragma once

#include "dravenlit/plugin/MidiMessageReceiver.h"

#include <array>
#include <cstdint>

class AbstractMusicEventReceiver;

/** Turns raw three-byte MIDI messages into scaled calls on the channel receivers of one music event receiver:
    slot 0 hears every channel, slot k MIDI channel k. Keeps a bank number per slot for program changes. Owned
    by the processor and run on the audio thread, where it neither allocates nor locks. */
class MidiDecoder : public MidiMessageReceiver {
public:
    static constexpr std::int32_t kSlotCount = 17;

    /** receiver is not owned; null makes the decoder ignore everything. */
    explicit MidiDecoder(AbstractMusicEventReceiver* receiver) : musicReceiver(receiver) {}

    void receive(const MidiMessage& message) override;

    /** The bank of a slot (0 to 16); 0 outside. */
    std::int32_t bank(std::int32_t slot) const;

private:
    void decodeFor(std::int32_t slot, const MidiMessage& message);

    std::array<std::int32_t, kSlotCount> banks{};
    AbstractMusicEventReceiver* musicReceiver;
};
