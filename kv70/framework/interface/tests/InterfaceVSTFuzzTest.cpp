// Random host event lists and random time information handed to the VST 2 binding from a fixed seed: nothing
// crashes or reads past a list (each list and event is allocated at its exact size, for the address
// sanitizer), and only the events the binding takes reach the instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "PlugInFixture.h"

using namespace Zh::Trel;
using trel_test::HostBuffers;
using trel_test::PlugIn;
using vst2::testing::ScriptedHost;

namespace {

// Also the lower bound for the number of messages delivered at the end of the test.
constexpr int kBlocks = 1500;

// Returns an odd value in about one call of five: p is below 8 in 8 of 10 draws, and a quarter of
// those take kOdd[p]. The limit 8 is the length of kOdd and has to change with it. The rest are
// spread evenly from -8 to 400.
double randomMusicalValue(std::mt19937& random) {
    static const double kOdd[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300, -1e300, 0.0, -4.5, 3e9};
    std::uniform_int_distribution<int> pick(0, 9);
    const int p = pick(random);
    if (p < 8 && random() % 4 == 0) return kOdd[p];
    return std::uniform_real_distribution<double>(-8.0, 400.0)(random);
}

/** One host list: numEvents pointers and nothing more, each event a separate VstEvent of its own size. */
struct FuzzList {
    // Raw storage for the list header and its pointers. Like the events, it sits on the heap, so
    // the pointers stay valid when the struct is returned by value.
    std::unique_ptr<unsigned char[]> bytes;
    // Owns the events that the list only points to, so the struct has to outlive the block that
    // reads the list.
    std::vector<std::unique_ptr<VstEvent>> events;
    std::size_t taken = 0; // events the binding must take
    VstEvents* list() { return reinterpret_cast<VstEvents*>(bytes.get()); }
};

FuzzList randomList(std::mt19937& random, std::int32_t frames) {
    FuzzList made;
    const auto count = static_cast<std::size_t>(random() % 40);
    // Counts from the start of the pointer array, since the struct itself already declares a few
    // pointers. Very short lists are raised to the size of the struct, so that a whole VstEvents
    // always exists.
    const std::size_t size = offsetof(VstEvents, events) + count * sizeof(VstEvent*);
    made.bytes = std::make_unique<unsigned char[]>(std::max<std::size_t>(size, sizeof(VstEvents)));
    made.list()->numEvents = static_cast<VstInt32>(count);
    for (std::size_t i = 0; i < count; ++i) {
        // About one entry in ten is null. It is not counted as taken, so the binding has to step
        // over it and carry on with the next.
        if (random() % 10 == 0) {
            made.list()->events[i] = nullptr;
            continue;
        }
        auto event = std::make_unique<VstEvent>();
        // Half of the picks are MIDI. The last entry is a random number that could happen to equal
        // the MIDI type, which is why the count below tests the stored type and not the pick.
        const int kinds[] = {kVstMidiType, kVstMidiType, kVstMidiType, kVstSysExType, 0,
                             static_cast<int>(random())};
        event->type = kinds[random() % 6];
        // Ranges from -8 to 55. The expected count ignores this field, so a wrong size must
        // neither lead to a longer read nor cause a message to be refused.
        event->byteSize = static_cast<VstInt32>(random() % 64) - 8;
        // One in eight is an arbitrary 32-bit value, negative ones included; the others lie inside
        // the block. The modulo needs frames to be at least 1.
        event->deltaFrames = random() % 8 == 0 ? static_cast<VstInt32>(random()) : static_cast<VstInt32>(random() % static_cast<unsigned>(frames));
        event->flags = static_cast<VstInt32>(random());
        for (char& b : event->data)
            b = static_cast<char>(random());
        // A VstMidiEvent has two 4-byte fields, note length and note offset, where a VstEvent has
        // its data, so the status byte is data[8]. Without the unsigned cast, 0xF8 could be
        // negative and pass as below 0xF0.
        const auto status = static_cast<unsigned char>(event->data[8]); // midiData[0] of a VstMidiEvent
        if (event->type == kVstMidiType && status < 0xF0) ++made.taken;
        made.list()->events[i] = event.get();
        made.events.push_back(std::move(event));
    }
    return made;
}

VstTimeInfo randomTime(std::mt19937& random) {
    VstTimeInfo info{};
    info.ppqPos = randomMusicalValue(random);
    info.tempo = random() % 5 == 0 ? randomMusicalValue(random) : 60.0 + static_cast<double>(random() % 120);
    info.barStartPos = randomMusicalValue(random);
    info.cycleStartPos = randomMusicalValue(random);
    // Half of the loops are empty or tiny, up to 0.07 quarter notes. At 120 beats a minute and
    // 48000 Hz, 0.01 quarter notes are 240 frames, so a block of 600 can wrap more than once.
    info.cycleEndPos =
        random() % 2 == 0 ? info.cycleStartPos + static_cast<double>(random() % 8) * 0.01 : randomMusicalValue(random);
    info.timeSigNumerator = static_cast<VstInt32>(random());
    // Runs from 0 to 16, so zero and values that are no power of two both occur.
    info.timeSigDenominator = static_cast<VstInt32>(random() % 17);
    info.flags = static_cast<VstInt32>(random());
    return info;
}

TEST(InterfaceVSTFuzz, takesOnlyChannelMessagesFromRandomListsAndSurvivesRandomTransports) {
    std::mt19937 random(20261227);
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->resume();
    HostBuffers buffers(2, 2, 600);
    // A running balance: accepted changes add to it and delivered ones subtract. A change
    // delivered twice would wrap the unsigned value to a huge number, so the final test for 0
    // catches both loss and repetition.
    std::size_t parameters = 0;
    std::size_t delivered = 0;
    for (int block = 0; block < kBlocks; ++block) {
        SCOPED_TRACE(block);
        const auto frames = static_cast<std::int32_t>(1 + random() % 600);
        // A third of the blocks use random flags, including bits above the four that are in use.
        const std::uint32_t accept = random() % 3 == 0 ? static_cast<std::uint32_t>(random()) : 0xFu;
        plugIn.effect->setAcceptFlags(accept);
        if (random() % 7 == 0)
            host.clearTimeInfo();
        else
            host.setTimeInfo(randomTime(random));
        FuzzList list = randomList(random, frames);
        plugIn.effect->processEvents(list.list());
        const auto changes = static_cast<std::size_t>(random() % 4);
        // Indexes reach 19 although the plug-in has 15 parameters; those from 15 up are counted as
        // accepted like the others.
        for (std::size_t i = 0; i < changes; ++i)
            plugIn.effect->setParameter(static_cast<VstInt32>(random() % 20), 0.5f);
        if ((accept & InterfaceBase::kAcceptParameters) != 0) parameters += changes;
        plugIn.instrument->forgetEvents();
        const std::uint32_t droppedBefore = plugIn.effect->eventPool().droppedCount();
        plugIn.run(buffers, frames);
        const bool dropped = plugIn.effect->eventPool().droppedCount() != droppedBefore;

        std::size_t hostMidi = 0;
        for (const InstrumentEvent& e : plugIn.instrument->recordedEvents()) {
            ASSERT_LT(e.frame, static_cast<std::uint32_t>(frames)) << "every event lies inside its block";
            ASSERT_EQ(e.size, 32u);
            switch (e.type) {
            case InstrumentEvent::kParameter: --parameters; break;
            case InstrumentEvent::kTempo: ASSERT_NE(accept & 4, 0u) << "a tempo event only when accepted"; break;
            case InstrumentEvent::kMidi:
                // The host's own messages from 0xF0 up are refused, so a system message here can
                // only be a clock (0xF8) or a song position (0xF2) made from the transport.
                if (e.midiByte(0) >= 0xF0) {
                    ASSERT_TRUE(e.midiByte(0) == 0xF8 || e.midiByte(0) == 0xF2) << "the clock's own";
                    ASSERT_NE(accept & 8, 0u);
                } else {
                    ++hostMidi;
                }
                break;
            default: FAIL() << "an event of type " << e.type;
            }
        }
        const std::size_t taken = (accept & InterfaceBase::kAcceptMidi) != 0 ? list.taken : 0;
        if (dropped)
            ASSERT_LE(hostMidi, taken) << "a full pool drops, never invents";
        else
            ASSERT_EQ(hostMidi, taken) << "exactly the channel messages of type 1";
        delivered += hostMidi;
        for (const auto& channel : buffers.out)
            ASSERT_TRUE(std::isfinite(channel[0]));
    }
    EXPECT_EQ(parameters, 0u) << "every accepted change arrived once";
    // Guards against a run that passes because its lists were empty or refused: a list averages
    // about 8 channel messages, far more than the 1 a block asked for here.
    EXPECT_GT(delivered, std::size_t{kBlocks}) << "the lists carried channel messages at all";
}

} // namespace
