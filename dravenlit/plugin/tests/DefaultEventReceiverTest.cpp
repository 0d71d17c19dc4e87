/*
 * Sends MIDI messages through a MidiDecoder into a TestProcessor's event receiver and looks at
 * what arrives. One test stores a target id in the processor's controller map, sends a single
 * controller message and checks the gain parameter, a counting MIDI target and the last controller
 * heard. The other changes the receiver's channel and sends a note on each of the sixteen channels
 * to see which ones get through.
 */
#include "dravenlit/plugin/DefaultEventReceiver.h"

#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/MidiDecoder.h"
#include "dravenlit/plugin/MidiTarget.h"

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using testproduct::TestProcessor;

namespace {

class CountingTarget : public MidiTarget {
public:
    std::string name() const override { return "Target"; }
    void receive(float amount, std::int32_t value) override {
        lastAmount = amount;
        lastValue = value;
        ++received;
    }
    // The -1 values lie outside what a controller can deliver, so they cannot pass for a received
    // amount or value.
    float lastAmount = -1.0f;
    std::int32_t lastValue = -1;
    int received = 0;
};

MidiMessage controller(std::uint8_t channelNibble, std::uint8_t number, std::uint8_t value) {
    MidiMessage m;
    // The low four bits carry the channel counted from 0, so channelNibble must stay within 0 to
    // 15 or it would alter the message type.
    m.status = static_cast<std::uint8_t>(0xB0 | channelNibble);
    m.data1 = number;
    m.data2 = value;
    return m;
}

} // namespace

TEST(DefaultEventReceiver, movesWhatTheControllerMapAssigns) {
    // A gain of 1.0 is the untouched value, so the rows that expect it check that the parameter
    // was left alone.
    struct RouteCase {
        std::int32_t target;
        float gain;
        int targetCalls;
        const char* catches;
    };
    const RouteCase cases[] = {
        {0, 0.5f, 0, "a parameter, set to the value for the controller's amount"},
        {DefaultChannelEventReceiver::kMidiTargetBase + 1, 1.0f, 1,
         "a MIDI target receives amount and value"},
        {DefaultChannelEventReceiver::kMidiTargetBase + 2, 1.0f, 0, "a place past the targets does nothing"},
        {DefaultChannelEventReceiver::kMidiTargetBase, 1.0f, 0, "an empty place does nothing"},
        {0x10000, 1.0f, 0, "an item of the interface is not the processor's"},
        {ControllerMapping::kNoTarget, 1.0f, 0, "an unassigned controller moves nothing"},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        CountingTarget target;
        // Place 0 is empty and place 1 holds the target. The base id + 1 therefore reaches it, the
        // base id itself meets a null pointer, and + 2 is the first place past the end.
        processor.midiTargets = {nullptr, &target};
        processor.controllerMap()->set(20, c.target);
        MidiDecoder decoder(processor.eventReceiver());

        decoder.receive(controller(0, 20, 127 / 4 + 1)); // 32: amount 0.25197
        EXPECT_NEAR(processor.gain.value(), c.gain, 0.01f);
        EXPECT_EQ(target.received, c.targetCalls);
        if (c.targetCalls > 0) {
            EXPECT_EQ(target.lastValue, 32);
            EXPECT_FLOAT_EQ(target.lastAmount, 32.0f * 0.007874016f);
        }
        EXPECT_EQ(processor.lastController(), 20) << "MIDI learn hears of every controller";
    }
}

TEST(DefaultEventReceiver, listensOnTheChannelItIsSetTo) {
    TestProcessor processor;
    // The cast is unchecked and relies on the test processor using a DefaultEventReceiver; channel
    // and slot are reached through it.
    auto& receiver = static_cast<DefaultEventReceiver&>(*processor.eventReceiver());
    MidiDecoder decoder(&receiver);
    const auto noteOn = [](std::uint8_t nibble) {
        MidiMessage m;
        m.status = static_cast<std::uint8_t>(0x90 | nibble);
        // The note number carries the channel, so the note that arrives tells which message got
        // through: nibble 2 gives 62.
        m.data1 = static_cast<std::uint8_t>(60 + nibble);
        m.data2 = 100;
        return m;
    };

    receiver.channel.set(3);
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble)
        decoder.receive(noteOn(nibble));
    ASSERT_EQ(processor.notes.count, 1u);
    EXPECT_EQ(processor.notes.items[0].note, 62) << "MIDI channel 3 is status nibble 2";
    EXPECT_EQ(receiver.slot(0), nullptr);

    receiver.channel.set(40);
    // Slots go by the channel number, not by the status nibble, so channel 3 sits in slot 3
    // although its messages carry nibble 2.
    EXPECT_EQ(receiver.slot(3), &receiver.channelReceiver())
        << "a channel past 16 leaves the receiver where it is";

    // Channel 0 takes notes from all sixteen channels. The count keeps the earlier note, so 1 + 16
    // = 17 is expected below.
    receiver.channel.set(0);
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble)
        decoder.receive(noteOn(nibble));
    EXPECT_EQ(processor.notes.count, 17u);
    EXPECT_EQ(receiver.slot(3), nullptr);
}
