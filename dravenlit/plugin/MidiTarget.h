#pragma once

#include <cstdint>
#include <string>

/** Something besides a parameter that a MIDI controller can move (target id 0x100000 + its place in the
    processor's list). Owned by the product; receive runs on the audio thread. */
class MidiTarget {
public:
    virtual ~MidiTarget() = default;
    virtual std::string name() const = 0;
    /** amount 0 to 1, value the controller's 0 to 127. */
    virtual void receive(float amount, std::int32_t value) = 0;
};
