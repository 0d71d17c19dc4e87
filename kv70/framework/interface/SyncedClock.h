#pragma once

#include <cstdint>

#include "kv70/framework/interface/Transport.h"

namespace Zh::Trel {

class EventList;

/** The interface's musical clock: once per block it takes the host's transport, keeps a continuous position
    across blocks (host jitter is smoothed, a jump is taken) and writes the block's tempo, song position
    (0xF2, on sixteenths) and timing clock (0xF8, 24 per quarter) events at the frames where they fall, also
    across a cycle wrap. Created and deleted by the host binding; update and generateEvents run on the audio
    thread. */
class SyncedClock : public Transport {
public:
    static constexpr std::uint32_t kTempoChanged = 1;
    static constexpr std::uint32_t kSignatureChanged = 2;
    static constexpr std::uint32_t kPlayStateChanged = 4;
    static constexpr std::uint32_t kCycleStateChanged = 8;
    static constexpr std::uint32_t kPositionJumped = 16;
    /** Accept-flag bits of the interface base that the clock reads. */
    static constexpr std::uint32_t kAcceptTempo = 4;
    static constexpr std::uint32_t kAcceptClock = 8;

    /** owner gives the internal sample rate; it may be null only while no block is updated. */
    SyncedClock(InterfaceBase* owner, float initialTempo);

    void update(const TransportState& state, std::int32_t frames);
    void generateEvents(EventList& list, std::uint32_t acceptFlags);
    void reset() override {}

    bool isPlaying() const { return playing; }
    const MusicalPosition& currentPosition() const { return position; }
    const MusicalPosition& blockEndPosition() const { return blockEnd; }
    const MusicalPosition& expectedNextPosition() const { return expectedNext; }
    std::uint32_t changeBits() const { return changes; }

    /** A block, or the part of one, between two positions over a frame count. */
    struct Segment {
        MusicalPosition start;
        MusicalPosition end;
        std::int32_t frames = 0;
        double framesPerQuarter = 0.0;

        Segment(const MusicalPosition& from, const MusicalPosition& to, std::int32_t frameCount);
        /** The frame of a position, rounded to nearest; limited to 0 .. frames - 1 when limit is set. */
        std::int32_t frameOf(const MusicalPosition& p, bool limit) const;
    };

private:
    void playingUpdate(const MusicalPosition& p, std::int32_t frames);
    /** Calls visit for the block's parts after the cycle wrap, in order, with the frame where each begins. */
    template <class Visit> void forEachWrappedPart(const Segment& block, Visit&& visit) const;
    bool crossesCycleEnd(const Segment& s) const;
    /** The clocks from the part's start up to its end, at firstFrame plus their frame in the part. */
    void addClocks(EventList& list, const Segment& part, std::int32_t firstFrame, std::uint32_t& budget) const;
    static void addMidiTime(EventList& list, bool isClock, const MusicalPosition& at, std::uint32_t frame);

    float tempo;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
    bool cycleActive = false;
    MusicalPosition position;
    MusicalPosition cycleStart;
    MusicalPosition cycleEnd;
    MusicalPosition blockEnd;
    std::int32_t blockFrames = 0;
    InterfaceBase* owner;
    MusicalPosition expectedNext;
    std::uint32_t changes = 0;
};

} // namespace Zh::Trel
