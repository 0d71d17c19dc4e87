/*
 * Feeds MIDI messages to the decoder and compares the calls that come out. The receiving channels
 * write each call as a line into one shared list, so a case checks what was decoded, which slot
 * got it and in which order. In the table the raw message goes to slot 0 alone, ahead of the
 * decoded event, which goes to slot 0 and then to the slot of the message's channel. The last test
 * looks one step further, at how a channel passes its events on to listeners.
 */
#include "dravenlit/plugin/MidiDecoder.h"

#include "dravenlit/plugin/AbstractMusicEventReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Writes every call as a line of text, scaled values with six decimals. */
class RecordingChannel : public AbstractChannelEventReceiver {
public:
    explicit RecordingChannel(std::string slotName) : name(std::move(slotName)) {}

    void rawMessage(std::uint8_t status, std::uint8_t, std::uint8_t) override {
        log("raw " + std::to_string(status));
    }
    void channelPressure(float amount) override { log("pressure " + number(amount)); }
    void polyPressure(std::int32_t note, float amount) override {
        log("poly " + std::to_string(note) + " " + number(amount));
    }
    void controlChange(std::int32_t controller, std::int32_t value, float amount) override {
        log("cc " + std::to_string(controller) + " " + std::to_string(value) + " " + number(amount));
    }
    void noteOff(std::int32_t note, float velocity) override {
        log("off " + std::to_string(note) + " " + number(velocity));
    }
    void noteOn(std::int32_t note, float velocity) override {
        log("on " + std::to_string(note) + " " + number(velocity));
    }
    void pitchBend(float bend) override { log("bend " + number(bend)); }
    void programChange(std::int32_t bank, std::int32_t program) override {
        log("program " + std::to_string(bank) + " " + std::to_string(program));
    }

    // Not owned. It must be set before the first event, because log() writes through it.
    std::vector<std::string>* calls = nullptr;

private:
    // std::to_string prints a float with six decimals, so velocity 64 / 127 becomes 0.503937 and
    // expected values can be compared as text.
    static std::string number(float value) { return std::to_string(value); }
    void log(const std::string& line) { calls->push_back(name + ": " + line); }

    std::string name;
};

// Both channels point to the list inside this same object, so a copy would go on writing to the
// original's list. Slot 0 hears every channel; slot 2 belongs to status bytes ending in 1, such as
// 0x91. Slot 1 stays empty, so messages ending in 0 show up only under "all".
struct Receivers : AbstractMusicEventReceiver {
    Receivers() {
        all.calls = second.calls = &calls;
        setSlot(0, &all);
        setSlot(2, &second);
    }
    RecordingChannel all{"all"};
    RecordingChannel second{"ch2"};
    std::vector<std::string> calls;
};

struct DecodeCase {
    std::vector<MidiMessage> messages;
    std::vector<std::string> calls;
    const char* catches;
};

MidiMessage message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    MidiMessage m;
    m.status = status;
    m.data1 = data1;
    m.data2 = data2;
    return m;
}

} // namespace

TEST(MidiDecoder, decodesEachMessageForAllChannelsAndForItsOwn) {
    // Bank select joins two 7-bit parts: 3 * 128 + 5 = 389. Controllers 0 and 32 leave only their
    // raw lines, and the bank appears with the next program change. Pitch bend joins its data
    // bytes the same way, the second being the high part: 64 * 128 + 0 = 8192, which gives
    // 0.000031 and not exactly 0. Controller 123 arrives as a note off for note 0 and not as a
    // controller.
    const DecodeCase cases[] = {
        {{message(0x91, 60, 127)},
         {"all: raw 145", "all: on 60 1.000000", "ch2: on 60 1.000000"},
         "a note on reaches slot 0 and the slot of its channel"},
        {{message(0x90, 61, 0)}, {"all: raw 144", "all: off 61 0.000000"}, "velocity 0 is a note off"},
        {{message(0x80, 62, 64)}, {"all: raw 128", "all: off 62 0.503937"}, "note off with its velocity"},
        {{message(0xA1, 63, 127)},
         {"all: raw 161", "all: poly 63 1.000000", "ch2: poly 63 1.000000"},
         "poly pressure"},
        {{message(0xB0, 7, 127)}, {"all: raw 176", "all: cc 7 127 1.000000"}, "a controller"},
        {{message(0xB0, 123, 0)}, {"all: raw 176", "all: off 0 0.000000"}, "all notes off"},
        {{message(0xB1, 0, 3), message(0xB1, 32, 5), message(0xC1, 7, 0)},
         {"all: raw 177", "all: raw 177", "all: raw 193", "all: program 389 7", "ch2: program 389 7"},
         "bank select coarse 3 and fine 5 make bank 389"},
        {{message(0xB0, 32, 5), message(0xB0, 0, 3), message(0xC0, 1, 0)},
         {"all: raw 176", "all: raw 176", "all: raw 192", "all: program 389 1"},
         "the coarse part keeps the fine part"},
        {{message(0xD0, 127, 0)},
         {"all: raw 208", "all: pressure 1.000000"},
         "channel pressure reads data 1"},
        {{message(0xE0, 0, 64)},
         {"all: raw 224", "all: bend 0.000031"},
         "pitch bend centre is 8192 / 16383 - 0.5"},
        {{message(0xE0, 0, 0)}, {"all: raw 224", "all: bend -0.500000"}, "lowest bend"},
        {{message(0x45, 60, 100)}, {"all: raw 69"}, "a data byte given as status is ignored"},
        {{message(0xF8, 0, 0)}, {"all: raw 248"}, "a system message other than reset is ignored"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The decoder keeps the bank between messages, so each case needs a new one along with an
        // empty list.
        Receivers receivers;
        MidiDecoder decoder(&receivers);
        for (const MidiMessage& m : c.messages)
            decoder.receive(m);
        EXPECT_EQ(receivers.calls, c.calls);
    }
}

TEST(MidiDecoder, tellsTheSystemReceiverOfAResetAndIgnoresEverythingWithoutAReceiver) {
    struct Reset : SystemEventReceiver {
        void systemReset() override { ++resets; }
        int resets = 0;
    } reset;
    Receivers receivers;
    // The system receiver is set apart from the channel slots; the reset message must reach it
    // exactly once.
    receivers.systemReceiver = &reset;
    MidiDecoder decoder(&receivers);
    decoder.receive(message(0xFF, 0, 0));
    EXPECT_EQ(reset.resets, 1);

    // A decoder without a receiver must survive a note and must not store anything either: the
    // coarse bank part 3 would otherwise make the bank 384.
    MidiDecoder none(nullptr);
    none.receive(message(0x90, 60, 100));
    none.receive(message(0xB0, 0, 3));
    EXPECT_EQ(none.bank(0), 0);
}

TEST(MidiDecoder, forwardsToListenersInOrderWithModulationAfterController1) {
    struct Recorder : ChannelEventListener {
        void controlChange(std::int32_t controller, std::int32_t, float) override {
            calls->push_back(name + " cc " + std::to_string(controller));
        }
        void modulation(float) override { calls->push_back(name + " modulation"); }
        std::string name;
        std::vector<std::string>* calls;
    };
    std::vector<std::string> calls;
    Recorder first;
    first.name = "first";
    first.calls = &calls;
    Recorder second;
    second.name = "second";
    second.calls = &calls;

    // Overrides nothing, so what runs is the base class's own forwarding to its listeners.
    struct Forwarding : AbstractChannelEventReceiver {
    } channel;
    // The order of adding is the order in which the listeners are called.
    channel.addListener(first);
    channel.addListener(second);
    AbstractMusicEventReceiver receivers;
    receivers.setSlot(0, &channel);
    MidiDecoder decoder(&receivers);
    decoder.receive(message(0xB0, 1, 64));
    decoder.receive(message(0xB0, 2, 64));

    // Each listener gets the controller and its modulation together before the next listener hears
    // of either. Controller 2 brings no modulation call.
    const std::vector<std::string> expected = {"first cc 1",        "first modulation", "second cc 1",
                                               "second modulation", "first cc 2",       "second cc 2"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(channel.removeListener(first));
    // Removing a listener that is no longer registered reports false and does no harm.
    EXPECT_FALSE(channel.removeListener(first));
}
