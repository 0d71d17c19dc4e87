#pragma once

#include <cstdint>

namespace Zh::Trel {

class InterfaceBase;

/** A musical position in quarter notes, held three ways: whole quarters, ticks of 1/240000 quarter (always 0
    to 239999, a negative position borrowing from the quarters) and the same value as a double. A value. */
struct MusicalPosition {
    static constexpr std::int64_t kTicksPerQuarter = 240000;
    static constexpr double kQuartersPerTick = 4.166666666666667e-6;

    std::int32_t quarters = 0;
    std::uint32_t ticks = 0;
    double value = 0.0;

    /** Normalised from quarter notes: whole quarters toward zero, ticks rounded to nearest, then carried or
        borrowed. A value that is not finite reads as 0; one beyond the quarters' range is held at its edge. */
    static MusicalPosition fromQuarters(double quarterNotes);
    /** From whole quarters and any count of ticks, carried or borrowed into 0 to 239999. */
    static MusicalPosition fromTicks(std::int64_t wholeQuarters, std::int64_t tickCount);

    /** quarters x 240000 + ticks. */
    std::int64_t totalTicks() const { return std::int64_t{quarters} * kTicksPerQuarter + ticks; }
    /** The first position at or after this one whose ticks are a multiple of step. */
    MusicalPosition roundedUpTo(std::uint32_t step) const;

    friend bool operator==(const MusicalPosition& a, const MusicalPosition& b) {
        return a.quarters == b.quarters && a.ticks == b.ticks;
    }
    friend bool operator!=(const MusicalPosition& a, const MusicalPosition& b) { return !(a == b); }
    friend bool operator<(const MusicalPosition& a, const MusicalPosition& b) {
        return a.quarters != b.quarters ? a.quarters < b.quarters : a.ticks < b.ticks;
    }
    friend bool operator<=(const MusicalPosition& a, const MusicalPosition& b) { return !(b < a); }
    /** Ticks subtracted with a borrow of 240000; the double recomputed. */
    friend MusicalPosition operator-(const MusicalPosition& a, const MusicalPosition& b);
};

/** The host's transport for one block, built by the VST binding. */
struct TransportState {
    static constexpr std::uint32_t kPlaying = 2;
    static constexpr std::uint32_t kCycleActive = 4;
    static constexpr std::uint32_t kBarStartValid = 0x800;
    static constexpr std::uint32_t kCycleValid = 0x1000;
    static constexpr std::uint32_t kTimeSignatureValid = 0x2000;

    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    MusicalPosition position;
    float tempo = 120.0f; // quarter notes per minute
    MusicalPosition barStart;
    MusicalPosition cycleStart;
    MusicalPosition cycleEnd;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t reservedA = 0;
    std::int32_t reservedB = 1;
    InterfaceBase* owner = nullptr;
};

/** The base of an interface's transport keeper. */
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;
    virtual void reset() {}
};

} // namespace Zh::Trel
