/*
 * Tests a clock that turns the host's transport position into timing clocks (0xF8), song positions
 * (0xF2) and tempo events, along with the arithmetic of the musical positions it works in.
 * ClockFixture plays the host: each block call describes the transport, updates the clock, has it
 * write its events to a list and returns them as plain copies. The clock remembers tempo and
 * expected position between blocks, so the order of the block calls within a test is part of what
 * is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestInterface.h"
#include "kv70/framework/interface/EventList.h"
#include "kv70/framework/interface/SyncedClock.h"

using namespace Zh::Trel;
using trel_test::TestInterface;

namespace {

// Of these bits the tests single out two: bit 2 lets tempo events through, bit 3 timing clocks and
// song positions.
constexpr std::uint32_t kAcceptAll = 0xF;
constexpr std::int32_t kRate = 48000;

// What detail holds depends on the event: the bits of a float for a tempo, the ticks past the last
// sixteenth for a timing clock.
struct Seen {
    std::uint32_t type;
    std::uint32_t frame;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint32_t detail;
};

/** A clock at 48000 Hz with its own pool; runs blocks and reads back what they yield. */
class ClockFixture {
public:
    // The clock starts at 120, the default tempo of block, so a test that leaves the tempo alone
    // gets no tempo event.
    ClockFixture() : owner(2, 2), list(pool), clock(&owner, 120.0f) {
        pool.init(1000, 1000);
        owner.setSampleRate(kRate);
    }
    std::vector<Seen> block(double quarters, std::int32_t frames, std::uint32_t flags = TransportState::kPlaying,
                            float tempo = 120.0f, std::uint32_t accept = kAcceptAll) {
        TransportState state;
        state.flags = flags | cycleFlags;
        state.position = MusicalPosition::fromQuarters(quarters);
        state.tempo = tempo;
        state.cycleStart = cycleStart;
        state.cycleEnd = cycleEnd;
        // update takes in the block's position and length, from which generateEvents then makes
        // the events, so the two calls must stay in this order.
        clock.update(state, frames);
        clock.generateEvents(list, accept);
        std::vector<Seen> seen;
        // The fields are copied out before release gives the list's events back; pointers to them
        // must not be kept beyond that.
        for (const InstrumentEvent* e = list.first(); e != nullptr; e = list.after(*e))
            seen.push_back({e->type, e->frame, e->midiByte(0), e->midiByte(1), e->midiByte(2), e->detail});
        list.release();
        return seen;
    }
    // The cycle stays in force for the later blocks of the same fixture.
    void setCycle(double start, double end) {
        cycleStart = MusicalPosition::fromQuarters(start);
        cycleEnd = MusicalPosition::fromQuarters(end);
        cycleFlags = TransportState::kCycleValid | TransportState::kCycleActive;
    }

    // The order of these members matters: clock is constructed with owner and list with pool, so
    // owner and pool have to come first.
    TestInterface owner;
    EventPool pool;
    EventList list;
    SyncedClock clock;
    MusicalPosition cycleStart;
    MusicalPosition cycleEnd;
    std::uint32_t cycleFlags = 0;
};

// The type is compared too, since the status byte means something only in a MIDI event.
std::vector<Seen> ofStatus(const std::vector<Seen>& events, std::uint8_t status) {
    std::vector<Seen> kept;
    for (const Seen& s : events)
        if (s.type == InstrumentEvent::kMidi && s.status == status) kept.push_back(s);
    return kept;
}

// The length of one tick in quarters. A sixteenth is thus 60000 ticks and a timing clock, 24 to
// the quarter, comes every 10000.
constexpr double kTicks = 1.0 / 240000.0;

TEST(MusicalPosition, normalisesTicksIntoTheirRange) {
    struct Case {
        double quarters;
        std::int32_t whole;
        std::uint32_t ticks;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {2.5, 2, 120000, "a half quarter is 120000 ticks"},
        {-0.5, -1, 120000, "a negative fraction borrows from the quarters"},
        {1.9999999999, 2, 0, "ticks rounded up to 240000 carry"},
        {-3.0, -3, 0, "whole negative quarters keep no ticks"},
        {40.0 + 10000 * kTicks, 40, 10000, "ticks round to nearest"},
        {std::nan(""), 0, 0, "a position that is not a number reads as 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        const MusicalPosition p = MusicalPosition::fromQuarters(c.quarters);
        EXPECT_EQ(p.quarters, c.whole);
        EXPECT_EQ(p.ticks, c.ticks);
        // value has to follow the rounded pair and not the argument: 1.9999999999 must read as 2,
        // and the difference of 1e-10 is well above this tolerance.
        EXPECT_NEAR(p.value, c.whole + c.ticks * kTicks, 1e-12);
    }
    // 3 quarters 60000 ticks less 1 quarter 120000 ticks leaves -60000 ticks; borrowing a quarter
    // makes that 180000 and the quarters 1.
    const MusicalPosition d = MusicalPosition::fromQuarters(3.25) - MusicalPosition::fromQuarters(1.5);
    EXPECT_EQ(d.quarters, 1);
    EXPECT_EQ(d.ticks, 180000u) << "the difference borrows 240000 ticks";
    EXPECT_DOUBLE_EQ(d.value, 1.75);
}

// At 120 quarters per minute and 48000 Hz a quarter lasts 24000 frames, so 1000 frames are 10000
// ticks, exactly one timing clock. The clock of block 7 lies 70000 ticks in, 10000 past the first
// sixteenth.
TEST(SyncedClock, givesOneTimingClockPerBlockOfATwentyFourthQuarter) {
    ClockFixture f;
    for (int b = 0; b < 10; ++b) {
        SCOPED_TRACE(b);
        const std::vector<Seen> events = f.block(b * 10000 * kTicks, 1000);
        const std::vector<Seen> clocks = ofStatus(events, 0xF8);
        ASSERT_EQ(clocks.size(), 1u);
        EXPECT_EQ(clocks[0].frame, 0u) << "the block starts on the boundary";
        EXPECT_EQ(clocks[0].detail, static_cast<std::uint32_t>((b * 10000) % 60000)) << "the rest of the sixteenth";
        EXPECT_EQ(ofStatus(events, 0xF2).size(), b == 0 ? 1u : 0u) << "a song position only when playing starts";
    }
}

TEST(SyncedClock, smoothsHostJitterAndTakesAJump) {
    struct Case {
        std::int32_t lagTicks;
        std::size_t songPositions;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {10000, 0, "a lag under 10099 ticks is jitter: the clock runs on"},
        {10100, 1, "a lag of 10100 ticks is a jump, answered with a song position"},
        {-10000, 0, "jitter ahead of the clock too"},
        {250000, 1, "more than a whole quarter is always a jump"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ClockFixture f;
        // Starts the clock at 10.0, which gives it an expected position to measure the second
        // block against; the song position sent for this start is not counted.
        f.block(10.0, 1000);
        const MusicalPosition expected = f.clock.expectedNextPosition();
        EXPECT_EQ(expected, MusicalPosition::fromQuarters(10.0 + 10000 * kTicks));
        // A positive lag puts the host behind the clock's expectation, a negative one ahead of it.
        const std::vector<Seen> events = f.block(expected.value - c.lagTicks * kTicks, 1000);
        EXPECT_EQ(ofStatus(events, 0xF2).size(), c.songPositions);
        if (c.songPositions == 0) {
            EXPECT_EQ(f.clock.currentPosition(), expected) << "the musical time runs on without a seam";
            const std::vector<Seen> clocks = ofStatus(events, 0xF8);
            ASSERT_EQ(clocks.size(), 1u);
            EXPECT_EQ(clocks[0].frame, 0u);
        }
    }
}

TEST(SyncedClock, waitsForPositionZeroBeforeItsFirstClock) {
    ClockFixture f;
    EXPECT_TRUE(f.block(-24000 * kTicks, 1000).empty());
    EXPECT_TRUE(f.block(-14000 * kTicks, 1000).empty()) << "the count-in yields nothing";
    // The block runs from -4000 to 6000 ticks at 10 ticks per frame, which puts position 0 at
    // frame 400. The single event also shows that no song position follows the count-in.
    const std::vector<Seen> events = f.block(-4000 * kTicks, 1000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, 0xF8);
    EXPECT_EQ(events[0].frame, 400u) << "position 0 lies 4000 ticks into the block";
}

TEST(SyncedClock, keepsMusicalOrderAcrossACycleWrap) {
    ClockFixture f;
    f.setCycle(4.0, 8.0);
    // 0.2 quarter at 120 quarters per minute and 48000 Hz is 4800 frames; the wrap falls at frame 2400.
    const std::vector<Seen> clocks = ofStatus(f.block(7.9, 4800), 0xF8);
    struct Tick {
        std::uint32_t frame;
        std::uint8_t sixteenths;
        std::uint32_t rest;
    };
    // The first clock after 7.9 is at 190 / 24 = 7.9167 quarters, 0.0167 x 24000 = 400 frames in;
    // the others follow every 1000 frames. 7.9167 quarters are 31 sixteenths and 40000 ticks. The
    // wrap at frame 2400 starts again at 4.0, which is sixteenth 16 with no rest.
    const Tick kTicksSeen[] = {{400, 31, 40000}, {1400, 31, 50000}, {2400, 16, 0}, {3400, 16, 10000},
                               {4400, 16, 20000}};
    ASSERT_EQ(clocks.size(), std::size(kTicksSeen));
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clocks[i].frame, kTicksSeen[i].frame);
        EXPECT_EQ(clocks[i].data1, kTicksSeen[i].sixteenths) << "7.9167 and 7.9583 before the wrap, 4.0 on after";
        EXPECT_EQ(clocks[i].data2, 0);
        EXPECT_EQ(clocks[i].detail, kTicksSeen[i].rest);
    }
    EXPECT_EQ(f.clock.expectedNextPosition(), MusicalPosition::fromQuarters(4.1))
        << "the next block is expected where the wrapped part ends";
    const std::vector<Seen> next = ofStatus(f.block(4.1, 1000), 0xF2);
    EXPECT_TRUE(next.empty()) << "the host's wrapped position is no jump";
}

TEST(SyncedClock, reportsATempoChangedWhileStoppedAtTheFirstPlayingBlock) {
    ClockFixture f;
    EXPECT_TRUE(f.block(0.0, 512, 0, 90.0f).empty()) << "nothing while stopped";
    // The clock must compare with the last tempo it reported, not with that of the stopped block,
    // or the change to 90 would be lost.
    std::vector<Seen> events = f.block(0.0, 512, TransportState::kPlaying, 90.0f);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, InstrumentEvent::kTempo);
    EXPECT_EQ(events[0].frame, 0u);
    EXPECT_EQ(InstrumentEvent::asFloat(events[0].detail), 90.0f);
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(events[0].data1, 4);
    EXPECT_EQ(events[0].data2, 4);
    // Goes on from the expected position, so that no jump adds events of its own.
    events = f.block(f.clock.expectedNextPosition().value, 512, TransportState::kPlaying, 90.0f);
    for (const Seen& s : events)
        EXPECT_NE(s.type, InstrumentEvent::kTempo) << "an unchanged tempo is not repeated";

    ClockFixture closed;
    closed.block(0.0, 512, 0, 90.0f);
    for (const Seen& s : closed.block(0.0, 512, TransportState::kPlaying, 90.0f, 0x8))
        EXPECT_NE(s.type, InstrumentEvent::kTempo) << "accept bit 2 clear: no tempo event";
}

TEST(SyncedClock, carriesTheSongPositionInItsDataBytes) {
    ClockFixture f;
    // 40 quarters are 160 sixteenths, 1 x 128 + 32, split into seven-bit halves with the low one
    // first.
    const std::vector<Seen> positions = ofStatus(f.block(40.0, 512), 0xF2);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].frame, 0u);
    EXPECT_EQ(positions[0].data1, 0x20) << "160 sixteenths, low seven bits";
    EXPECT_EQ(positions[0].data2, 0x01) << "and the high ones";
    EXPECT_EQ(positions[0].detail, 0u);

    ClockFixture closed;
    EXPECT_TRUE(closed.block(40.0, 512, TransportState::kPlaying, 120.0f, 0x4).empty())
        << "accept bit 3 clear: no clock or song position";
}

} // namespace
