/*
 * Follows the host's transport block by block and turns it into tempo, song position and MIDI
 * clock events placed at frames within the block. update() stores the transport state, works out
 * the musical stretch the block covers and collects change bits. generateEvents() then reads that
 * stretch and clears the bits, so it belongs after update() in each block. Positions are whole
 * quarters plus ticks, which keeps the clock grid exact, and a block that runs past the end of an
 * active cycle is split into parts that restart at the cycle's start.
 */
#include "kv70/framework/interface/SyncedClock.h"

#include <cmath>
#include <limits>

#include "kv70/framework/interface/EventList.h"
#include "kv70/framework/interface/InterfaceBase.h"

namespace Zh::Trel {

namespace {

constexpr std::uint32_t kTicksPerSixteenth = 60000;
constexpr std::uint32_t kTicksPerClock = 10000; // 1/24 quarter
// A lag of a whole quarter, or of more ticks than this, is a jump of the host's transport, not jitter.
constexpr std::uint32_t kJitterTicks = 10099;
// Just below the largest 32-bit integer, so the whole quarters still fit their field after
// rounding down.
constexpr double kLargestQuarters = 2147483000.0;
// A host's tempo or cycle can be absurd: one block never yields more clocks or cycle parts than these.
constexpr std::uint32_t kMaximumClocksPerBlock = 256;
constexpr std::int32_t kMaximumCycleParts = 64;

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // C++ division truncates towards zero; a negative, inexact quotient has to go one lower. That
    // keeps ticks non-negative: -1 tick becomes quarter -1 plus 239999 ticks.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

MusicalPosition MusicalPosition::fromQuarters(double quarterNotes) {
    if (!std::isfinite(quarterNotes)) quarterNotes = 0.0;
    if (quarterNotes > kLargestQuarters) quarterNotes = kLargestQuarters;
    if (quarterNotes < -kLargestQuarters) quarterNotes = -kLargestQuarters;
    // The whole part is converted separately, so rounding to ticks affects the fraction alone. For
    // -0.25 that is 0 quarters and -60000 ticks, which fromTicks() turns into quarter -1 and
    // 180000 ticks.
    const double whole = std::trunc(quarterNotes);
    const auto ticks = static_cast<std::int64_t>(std::llround((quarterNotes - whole) * kTicksPerQuarter));
    return fromTicks(static_cast<std::int64_t>(whole), ticks);
}

MusicalPosition MusicalPosition::fromTicks(std::int64_t wholeQuarters, std::int64_t tickCount) {
    const std::int64_t limit = static_cast<std::int64_t>(kLargestQuarters) * kTicksPerQuarter;
    std::int64_t total = wholeQuarters * kTicksPerQuarter + tickCount;
    if (total > limit) total = limit;
    if (total < -limit) total = -limit;
    MusicalPosition p;
    const std::int64_t q = floorDivide(total, kTicksPerQuarter);
    p.quarters = static_cast<std::int32_t>(q);
    p.ticks = static_cast<std::uint32_t>(total - q * kTicksPerQuarter);
    p.value = static_cast<double>(p.quarters) + static_cast<double>(p.ticks) * kQuartersPerTick;
    return p;
}

MusicalPosition MusicalPosition::roundedUpTo(std::uint32_t step) const {
    // A position already on the grid stays put. Rounding can reach a full quarter, as 239999 does
    // with a step of 10000, and fromTicks() carries it into the next one.
    const std::int64_t rounded = (std::int64_t{ticks} + step - 1) / step * step;
    return fromTicks(quarters, rounded);
}

MusicalPosition operator-(const MusicalPosition& a, const MusicalPosition& b) {
    // Both fields are widened to signed 64 bits first, because subtracting unsigned ticks would
    // wrap; fromTicks() then borrows from the quarters if needed.
    return MusicalPosition::fromTicks(std::int64_t{a.quarters} - b.quarters,
                                      std::int64_t{a.ticks} - std::int64_t{b.ticks});
}

SyncedClock::Segment::Segment(const MusicalPosition& from, const MusicalPosition& to, std::int32_t frameCount)
    : start(from), end(to), frames(frameCount) {
    const double length = (to - from).value;
    if (frames != 0 && length > 0.0) framesPerQuarter = frames / length;
}

std::int32_t SyncedClock::Segment::frameOf(const MusicalPosition& p, bool limit) const {
    double frame = std::round((p - start).value * framesPerQuarter);
    if (limit) {
        // A position just before the end can round up to the frame count: in 512 frames, 511.6
        // becomes 512 and is held at 511.
        if (frame >= frames && frames != 0) frame = frames - 1;
        if (frame < 0) frame = 0;
    }
    // Converting an out-of-range double to an integer is undefined, so the limits are checked
    // first. The negated comparison also catches NaN.
    if (!(frame < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (!(frame > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(frame);
}

SyncedClock::SyncedClock(InterfaceBase* interface, float initialTempo) : tempo(initialTempo), owner(interface) {}

void SyncedClock::update(const TransportState& state, std::int32_t frames) {
    if (state.tempo != tempo) {
        tempo = state.tempo;
        // Change bits add up until generateEvents() runs while playing. A change made with the
        // transport stopped is therefore reported in the first playing block.
        changes |= kTempoChanged;
    }
    if ((state.flags & TransportState::kTimeSignatureValid) != 0 &&
        (state.numerator != numerator || state.denominator != denominator)) {
        numerator = state.numerator;
        denominator = state.denominator;
        changes |= kSignatureChanged;
    }
    if ((state.flags & TransportState::kCycleValid) != 0) {
        cycleStart = state.cycleStart;
        cycleEnd = state.cycleEnd;
        const bool active = (state.flags & TransportState::kCycleActive) != 0;
        if (active != cycleActive) {
            cycleActive = active;
            changes |= kCycleStateChanged;
        }
    }
    if ((state.flags & TransportState::kPlaying) != 0) {
        playingUpdate(state.position, frames < 0 ? 0 : frames);
        return;
    }
    if (playing) {
        playing = false;
        changes |= kPlayStateChanged;
    }
    if (state.position != position) {
        position = state.position;
        changes |= kPositionJumped;
    }
}

void SyncedClock::playingUpdate(const MusicalPosition& p, std::int32_t frames) {
    blockFrames = frames;
    if (playing) {
        // The smaller position is subtracted from the larger, so the distance is not negative and
        // its two fields can be tested separately.
        const MusicalPosition distance = expectedNext < p ? p - expectedNext : expectedNext - p;
        if (distance.quarters >= 1 || distance.ticks > kJitterTicks) {
            if (p != position) changes |= kPositionJumped;
            position = p;
        } else {
            // Small deviations are ignored and the block starts where the last one ended.
            // Otherwise a clock near the boundary could be sent twice or missed.
            position = expectedNext;
        }
    } else {
        if (p != position) changes |= kPositionJumped;
        position = p;
        changes |= kPlayStateChanged;
        playing = true;
    }
    const double rate = owner != nullptr ? static_cast<double>(owner->internalSampleRate()) : 0.0;
    // Frames times quarters per minute over frames per minute: 480 frames at tempo 120 and rate
    // 48000 advance 0.02 quarters, or 4800 ticks.
    double advance = rate > 0.0 ? frames * static_cast<double>(tempo) / (rate * 60.0) : 0.0;
    if (!std::isfinite(advance)) advance = 0.0;
    blockEnd = MusicalPosition::fromQuarters(position.value + advance);
    expectedNext = blockEnd;
    // blockEnd stays unwrapped for generateEvents(), while expectedNext ends up at the end of the
    // last wrapped part, where the host should continue.
    forEachWrappedPart(Segment(position, blockEnd, blockFrames),
                       [this](const Segment& part, std::int32_t) { expectedNext = part.end; });
}

bool SyncedClock::crossesCycleEnd(const Segment& s) const {
    // A block that ends exactly on the cycle's end does not cross it, and one that starts outside
    // the cycle is not wrapped.
    return cycleStart <= s.start && s.start < cycleEnd && cycleEnd < s.end;
}

// Visits the parts after each wrap, not the one before the first. With a cycle from 4 to 8, a
// block from 7.5 to 8.5 in 1000 frames gives one part, 4 to 4.5 with 500 frames at offset 500. A
// part may itself run past the cycle's end, so the visitor has to cut it.
template <class Visit> void SyncedClock::forEachWrappedPart(const Segment& block, Visit&& visit) const {
    if (!cycleActive) return;
    Segment current = block;
    std::int32_t offset = 0;
    for (std::int32_t n = 0; n < kMaximumCycleParts && crossesCycleEnd(current); ++n) {
        const std::int32_t before = current.frameOf(cycleEnd, true);
        const MusicalPosition length = current.end - cycleEnd;
        offset += before;
        const Segment moved(cycleStart,
                            MusicalPosition::fromTicks(std::int64_t{cycleStart.quarters} + length.quarters,
                                                       std::int64_t{cycleStart.ticks} + length.ticks),
                            current.frames - before);
        visit(moved, offset);
        current = moved;
    }
}

void SyncedClock::addMidiTime(EventList& list, bool isClock, const MusicalPosition& at, std::uint32_t frame) {
    // MIDI song position counts sixteenths in 14 bits, low seven first: quarter 40 is sixteenth
    // 160, sent as 32 and 1. Callers pass positions from zero upwards.
    const std::int64_t sixteenths = std::int64_t{at.quarters} * 4 + at.ticks / kTicksPerSixteenth;
    const auto data1 = static_cast<std::uint8_t>(sixteenths & 0x7F);
    const auto data2 = static_cast<std::uint8_t>((sixteenths >> 7) & 0x7F);
    const auto remainder = static_cast<std::int32_t>(at.ticks % kTicksPerSixteenth);
    if (isClock)
        list.addClock(frame, data1, data2, remainder);
    else
        list.addSongPosition(frame, data1, data2, remainder);
}

void SyncedClock::addClocks(EventList& list, const Segment& part, std::int32_t firstFrame,
                            std::uint32_t& budget) const {
    // The end is exclusive, so a clock exactly on a boundary belongs to the following block alone.
    // The budget is shared by all parts of a block, and clocks before quarter zero use it up too,
    // although they are not sent.
    for (MusicalPosition b = part.start.roundedUpTo(kTicksPerClock); b < part.end && budget > 0;
         b = MusicalPosition::fromTicks(b.quarters, std::int64_t{b.ticks} + kTicksPerClock)) {
        --budget;
        if (b.quarters < 0) continue;
        addMidiTime(list, true, b, static_cast<std::uint32_t>(firstFrame + part.frameOf(b, true)));
    }
}

void SyncedClock::generateEvents(EventList& list, std::uint32_t acceptFlags) {
    if (!playing) return;
    const Segment block(position, blockEnd, blockFrames);
    if ((acceptFlags & kAcceptTempo) != 0 && (changes & (kTempoChanged | kSignatureChanged)) != 0)
        list.addTempo(tempo, numerator, denominator);
    if ((acceptFlags & kAcceptClock) != 0) {
        if ((changes & (kPlayStateChanged | kPositionJumped)) != 0) {
            changes &= ~(kPlayStateChanged | kPositionJumped);
            // Song position can name only whole sixteenths, so the next one at or after the start
            // is used, at its own frame.
            const MusicalPosition sixteenth = position.roundedUpTo(kTicksPerSixteenth);
            if (sixteenth.quarters >= 0 && sixteenth < blockEnd)
                addMidiTime(list, false, sixteenth, static_cast<std::uint32_t>(block.frameOf(sixteenth, true)));
        }
        std::uint32_t budget = kMaximumClocksPerBlock;
        if (!(cycleActive && crossesCycleEnd(block))) {
            addClocks(list, block, 0, budget);
        } else {
            // Before the wrap the ticks sit at their frames in the whole block.
            Segment beforeWrap = block;
            beforeWrap.end = cycleEnd;
            addClocks(list, beforeWrap, 0, budget);
            forEachWrappedPart(block, [&](const Segment& part, std::int32_t offset) {
                Segment piece = part;
                if (crossesCycleEnd(part)) {
                    // Cuts the part at the cycle's end; what follows the cut arrives as the next
                    // visited part.
                    piece = Segment(part.start, cycleEnd, part.frameOf(cycleEnd, true));
                }
                addClocks(list, piece, offset, budget);
            });
        }
    }
    changes = 0;
}

} // namespace Zh::Trel
