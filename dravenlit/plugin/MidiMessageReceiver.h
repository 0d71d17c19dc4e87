#pragma once

#include <cstdint>

/** One MIDI channel or system message as it travels inside the framework: status and two data bytes. */
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

/** Anything that takes MIDI messages one at a time: the plug-in core (which hands them on to its processor)
    and the MIDI decoder. The receiver decides which threads may call it. */
class MidiMessageReceiver {
public:
    virtual ~MidiMessageReceiver() = default;
    virtual void receive(const MidiMessage& message) = 0;
};
