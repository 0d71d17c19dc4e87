/*
 * Drives the VST3 processor half of the plugin through the calls a host makes and checks what it
 * answers, stores and renders. Most tests set flags in the environment, make a host around a test
 * product, feed it state records, messages or process blocks, and compare the product's values or
 * output samples with worked figures. Byte records are built by hand, so the stored form is pinned
 * as well as its meaning. The flags must be set before the host is made, and a bus arrangement
 * must be chosen while processing is off. A layout change replaces the product's processor, so
 * pointers into it are fetched again afterwards.
 */
#include "dravenlit/plugin/Vst3PluginProcessor.h"

#include "TestFiles.h"
#include "Vst3Host.h"
#include "Vst3TestProduct.h"
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/plugin/AbstractMusicEventReceiver.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/DefaultEventReceiver.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/Vst3PluginController.h"
#include "dravenlit/wave/Environment.h"
#include "platform/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace Steinberg;
using platform::testing::ScopedEnvironment;
using platform::vst3::Ref;
using testfiles::le32;
using vst3test::Bytes;
using vst3test::HostSetup;
using vst3test::message;
using vst3test::ProcessBlock;
using vst3test::Vst3Host;

namespace {

// The tests set this variable through ScopedEnvironment before they make a host, and keep that
// object alive as long as the host, so one product serves the plain, chunk, mono and surround
// cases.
constexpr const char* kFlags = "DRAVENLIT_TESTPRODUCT_FLAGS";

// Builds a version 2 record in the order the processor writes it: tag, version, name length, name,
// bypass, value count, values, a word of 1, and the compatibility word. With an empty name and
// three values that is 40 bytes. The round-trip test compares saved bytes with this result, so a
// change of order or width here is a change of the expected file format.
std::string plainRecord(const std::string& name, float bypass, const std::vector<float>& values,
                        std::int32_t compatibility = 1) {
    Bytes b;
    b.tag("Drav").int32(2).int32(static_cast<std::int32_t>(name.size())).text(name).float32(bypass);
    b.int32(static_cast<std::int32_t>(values.size()));
    for (float v : values)
        b.float32(v);
    return b.int32(1).int32(compatibility).str();
}

// The chunk form puts the values in a blob of its own and the bypass in a tagged trailer behind
// it. It has no place for a preset name or a compatibility word, so tests of those two use the
// plain form.
std::string chunkRecord(const std::vector<float>& values, float bypass) {
    Bytes b;
    b.tag("DQBS").int32(1).int32(static_cast<std::int32_t>(values.size()));
    for (float v : values)
        b.float32(v);
    return b.tag("DQpr").int32(1).float32(bypass).str();
}

// Asks the host for the product's processor on each call instead of keeping a pointer, because a
// new layout swaps that object. It must not be called between terminate and initialize, when the
// product's processor is null.
std::vector<float> valuesOf(const Vst3Host& host) {
    std::vector<float> values;
    GenericPluginProcessor* processor = host.processor()->productProcessor();
    for (int i = 0; i < processor->parameterCount(); ++i)
        values.push_back(processor->parameter(i)->value());
    return values;
}

// Hands the message straight to the processor's connection point, so no controller is needed and
// the returned code is the processor's own answer. The bytes travel under the one attribute key
// that the integer messages use too; the kind of the attribute tells the two apart.
tresult sendBytes(const Vst3Host& host, const char* id, const std::string& bytes) {
    auto made = message(id);
    made->getAttributes()->setBinary(vst3protocol::kAttribute, bytes.data(),
                                     static_cast<uint32>(bytes.size()));
    return host.processorConnection()->notify(made.get());
}

// The integer twin of sendBytes. Using it with an id that expects bytes is how the tests produce a
// message of the wrong kind.
tresult sendInteger(const Vst3Host& host, const char* id, int64 value) {
    auto made = message(id);
    made->getAttributes()->setInt(vst3protocol::kAttribute, value);
    return host.processorConnection()->notify(made.get());
}

// Copies the floats in the machine's own byte order, four bytes each, so three values give 12
// bytes. The check for an empty vector is needed because its data pointer may be null, and memcpy
// may not be given a null pointer even for zero bytes.
std::string floatBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/** Records what the processor's MIDI decoding hands on, on the audio thread. */
struct MidiRecorder : ChannelEventListener {
    void channelPressure(float amount) override { pressures.push_back(amount); }
    // The third argument is dropped on purpose: the tests compare the seven-bit controller value,
    // where 63 and 64 are distinct integers and need no tolerance.
    void controlChange(std::int32_t controller, std::int32_t value, float) override {
        controllers.push_back({controller, value});
    }
    void noteOn(std::int32_t note, float velocity) override { notes.push_back({note, velocity}); }
    void noteOff(std::int32_t note, float velocity) override { releases.push_back({note, velocity}); }
    void polyPressure(std::int32_t note, float amount) override { polyPressures.push_back({note, amount}); }
    void pitchBend(float bend) override { bends.push_back(bend); }

    // Each kind of event has its own list in order of arrival, so a test can compare a whole list
    // and thereby also notice an event too many. The order between different kinds is not kept.
    std::vector<float> pressures;
    std::vector<std::pair<std::int32_t, std::int32_t>> controllers;
    std::vector<std::pair<std::int32_t, float>> notes;
    std::vector<std::pair<std::int32_t, float>> releases;
    std::vector<std::pair<std::int32_t, float>> polyPressures;
    std::vector<float> bends;
};

/** Listens on the processor's default receiver for as long as it lives. */
class ListeningRecorder : public MidiRecorder {
public:
    // Looks up the receiver of the product's processor as it is at this moment. If the cast fails
    // the recorder simply stays empty, so a test that expects silence needs another check that the
    // events were there to be heard.
    explicit ListeningRecorder(const Vst3Host& host)
        : receiver(
              dynamic_cast<DefaultEventReceiver*>(host.processor()->productProcessor()->eventReceiver())) {
        if (receiver != nullptr) receiver->channelReceiver().addListener(*this);
    }
    // Uses the receiver once more, so the host must still be alive here. Tests declare the
    // recorder after the host, and C++ destroys locals in reverse order, which gives that.
    ~ListeningRecorder() override {
        if (receiver != nullptr) receiver->channelReceiver().removeListener(*this);
    }
    // A copy would hold the same receiver without having been added to it, and its destructor
    // would then remove a listener that was never registered.
    ListeningRecorder(const ListeningRecorder&) = delete;
    ListeningRecorder& operator=(const ListeningRecorder&) = delete;

private:
    // Not owned; it belongs to the host's processor and is null when that uses another kind of
    // receiver.
    DefaultEventReceiver* receiver;
};

/** The other half as the processor sees it: every message it sends, with its attribute. */
class MessageRecordingPeer : public platform::vst3::ComponentBase {
public:
    // The optionals keep an absent attribute apart from one that is present but empty or zero.
    struct Received {
        std::string id;
        std::optional<std::string> bytes;
        std::optional<int64> integer;
    };

    // Tries both kinds under the same key, since the peer does not know beforehand which one an id
    // carries. The binary pointer belongs to the message's attribute list, so the bytes are copied
    // before the call returns and the message may go away.
    tresult PLUGIN_API notify(Vst::IMessage* message) override {
        Received received;
        received.id = message->getMessageID();
        Vst::IAttributeList* attributes = message->getAttributes();
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes->getBinary(vst3protocol::kAttribute, data, size) == kResultOk)
            received.bytes = std::string(static_cast<const char*>(data), size);
        int64 value = 0;
        if (attributes->getInt(vst3protocol::kAttribute, value) == kResultOk) received.integer = value;
        messages.push_back(received);
        return kResultOk;
    }

    std::vector<Received> messages;
};

/** A stream whose reads and writes throw, as a faulty host's might. */
template <class Failure> class ThrowingStream : public platform::vst3::MemoryStream {
public:
    // The exception type is a template parameter because the processor answers a failed allocation
    // and other exceptions with different codes; see noExceptionLeavesAHostCall.
    tresult PLUGIN_API read(void*, int32, int32*) override { throw Failure("read"); }
    tresult PLUGIN_API write(void*, int32, int32*) override { throw Failure("write"); }
};

// std::bad_alloc has no constructor taking a text, while ThrowingStream builds its exception from
// one. This type bridges the two and is still caught as a std::bad_alloc.
struct OutOfMemory : std::bad_alloc {
    explicit OutOfMemory(const char*) {}
};

/** A message whose attributes cannot be had without an exception. */
class ThrowingMessage : public platform::vst3::HostMessage {
public:
    Vst::IAttributeList* PLUGIN_API getAttributes() override { throw std::runtime_error("attributes"); }
};

class Vst3PluginProcessorTest : public ::testing::Test {
protected:
    /** A processor alone, initialised, as a host holds it before it connects the controller. */
    static std::unique_ptr<Vst3Host> processorOnly() {
        // The makeController switch is the only one changed, so the host still initialises the
        // processor. Tests that want both halves construct Vst3Host themselves.
        HostSetup setup;
        setup.makeController = false;
        auto host = std::make_unique<Vst3Host>(setup);
        // An EXPECT, because the ASSERT macros return from the enclosing function without a value
        // and cannot be used in one that returns a host.
        EXPECT_NE(host->processor(), nullptr);
        return host;
    }

    /** Output of channel 0 after one block of ones through the main input; points as given. */
    static std::vector<float> renderOnes(Vst3Host& host, ProcessBlock& block) {
        // Fills only the two channels of the main bus. With the gain at g the result is g for each
        // sample, so a returned sample reads directly as the gain in force at that point of the
        // block.
        for (auto& sample : block.input(0, 0))
            sample = 1.0f;
        for (auto& sample : block.input(0, 1))
            sample = 1.0f;
        EXPECT_EQ(block.run(*host.audioProcessor()), kResultOk);
        return block.output(0, 0);
    }

    // A member of the fixture, so it exists before the test body makes its first host and outlives
    // the hosts that are local to the body. GoogleTest builds a new fixture object for each test.
    TemporarySettingsRoot settings;
};

// Takes each form through set, save, and set again in a second processor. Comparing the saved
// bytes with the input catches a field that is read but not written back, which comparing values
// alone would miss.
TEST_F(Vst3PluginProcessorTest, statesRoundTripInBothForms) {
    struct Case {
        const char* flags;
        std::string record;
        const char* catches;
    };
    const Case kCases[] = {
        {kPlainFlags, plainRecord("Warm", 1.0f, {2.5f, 0.5f, 1.0f}), "the plain record"},
        {kChunkFlags, chunkRecord({2.5f, 0.5f, 1.0f}, 1.0f), "the chunk form"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ScopedEnvironment flags(kFlags, c.flags);
        auto first = processorOnly();
        ASSERT_EQ(first->setProcessorState(c.record), kResultOk);
        // The three numbers differ from the defaults 1, 1 and 0, so a state that was accepted but
        // not applied cannot pass.
        EXPECT_EQ(valuesOf(*first), (std::vector<float>{2.5f, 0.5f, 1.0f}));
        EXPECT_EQ(first->processor()->bypassValue(), 1.0f);
        EXPECT_TRUE(first->processor()->hasReceivedState());
        const auto saved = first->processorState();
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, c.record);

        auto second = processorOnly();
        ASSERT_EQ(second->setProcessorState(*saved), kResultOk);
        EXPECT_EQ(valuesOf(*second), valuesOf(*first));
        // Compares the optionals themselves, so a second processor that yields no state fails here
        // as well.
        EXPECT_EQ(second->processorState(), saved);
    }
}

// Fixes the bytes a host stores for an untouched plugin: empty name, bypass off, the three
// defaults, and compatibility 1. That last word matters later, since its bit 0 decides whether a
// sample rate survives a layout change or a restored mono state.
TEST_F(Vst3PluginProcessorTest, aFreshProcessorWritesDefaultsAndCompatibilityOne) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    EXPECT_EQ(host->processorState(), plainRecord("", 0.0f, {1.0f, 1.0f, 0.0f}, 1));
}

// Each case goes to two processors. The first already holds a good state and must keep it whole;
// the second is fresh and must stay at its defaults. A reader that applies fields while it parses
// would pass neither for the records that are cut late.
TEST_F(Vst3PluginProcessorTest, refusedStatesChangeNothing) {
    // The largest positive 32-bit count. As a number of floats it claims 8,589,934,588 bytes,
    // which no longer fits in 32 bits, while the stream holds only four bytes behind it. The
    // reader has to refuse the record from what is really there.
    constexpr std::int32_t kHuge = 0x7FFFFFFF;
    struct Case {
        const char* flags;
        std::string record;
        const char* catches;
    };
    // Several cut records carry a first value of 3, which is neither the kept 2 nor the default 1,
    // so applying even one value before the cut is noticed shows up in the comparison.
    const Case kCases[] = {
        {kPlainFlags, Bytes().tag("Drax").int32(2).int32(0).float32(0.0f).int32(0).int32(1).int32(1).str(),
         "a foreign tag"},
        {kPlainFlags, Bytes().tag("Drav").int32(3).int32(0).float32(0.0f).int32(0).int32(1).int32(1).str(),
         "a later version"},
        {kPlainFlags, Bytes().tag("Drav").int32(2).int32(8).text("Cut").str(), "cut inside the name"},
        {kPlainFlags, Bytes().tag("Drav").int32(2).int32(0).float32(1.0f).int32(3).float32(3.0f).str(),
         "cut inside the values"},
        {kPlainFlags, Bytes().tag("Drav").int32(2).int32(0).float32(1.0f).int32(kHuge).float32(3.0f).str(),
         "a huge value count"},
        {kPlainFlags, Bytes().tag("Drav").int32(2).int32(kHuge).text("x").str(), "a huge name length"},
        {kPlainFlags, "", "an empty stream"},
        {kChunkFlags,
         Bytes().tag("DQBS").int32(1).int32(1).float32(3.0f).tag("DQpx").int32(1).float32(1).str(),
         "a wrong trailer tag"},
        {kChunkFlags, Bytes().tag("DQBS").int32(1).int32(1).float32(3.0f).tag("DQpr").int32(1).str(),
         "a cut trailer"},
        {kChunkFlags, Bytes().tag("DQBS").int32(1).int32(3).float32(3.0f).str(),
         "a blob cut inside its values"},
        {kChunkFlags, Bytes().tag("DQBS").int32(1).int32(kHuge).float32(3.0f).str(), "a huge blob count"},
        {kChunkFlags, plainRecord("", 1.0f, {3.0f}), "a plain record to a chunk product"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ScopedEnvironment flags(kFlags, c.flags);
        auto host = processorOnly();
        // This compares pointers, not text. It works because the table entries are copies of that
        // same constant; a new case with its flags written as a literal of its own could take the
        // chunk branch by mistake.
        ASSERT_EQ(host->setProcessorState(c.flags == kPlainFlags
                                              ? plainRecord("Kept", 1.0f, {2.0f, 0.5f, 1.0f})
                                              : chunkRecord({2.0f, 0.5f, 1.0f}, 1.0f)),
                  kResultOk);
        // Recorded both as saved bytes and as live parameter values, so a partial change shows
        // whichever of the two it reached.
        const auto before = host->processorState();
        const std::vector<float> valuesBefore = valuesOf(*host);

        EXPECT_EQ(host->setProcessorState(c.record), kResultFalse);
        EXPECT_EQ(host->processorState(), before);
        EXPECT_EQ(valuesOf(*host), valuesBefore);
        EXPECT_EQ(host->processor()->bypassValue(), 1.0f);
        // Holds for the chunk cases too, although their record has no compatibility word: 1 is the
        // value the processor has without being told otherwise.
        EXPECT_EQ(host->processor()->compatibilityWord(), 1);

        auto fresh = processorOnly();
        EXPECT_EQ(fresh->setProcessorState(c.record), kResultFalse);
        // A refused state must not count as received. The processor ignores the controller's
        // default parameter values once a host state has arrived, so setting the mark here would
        // shut those out for nothing.
        EXPECT_FALSE(fresh->processor()->hasReceivedState());
        EXPECT_EQ(valuesOf(*fresh), (std::vector<float>{1.0f, 1.0f, 0.0f}));
    }
}

// Covers plain records that are accepted although they are older, shorter or longer than the
// current form. A version 1 record goes straight from the name to the value count, without a
// bypass field between them.
TEST_F(Vst3PluginProcessorTest, plainRecordsOfOtherShapesApply) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        std::string record;
        std::vector<float> values;
        float bypass;
        std::int32_t compatibility;
        const char* catches;
    };
    // The expected values always number three, the product's parameter count, whatever count the
    // record gives. In the last case 9 becomes 4 and -3 becomes 0, the ends of the first two
    // ranges, and the third value falls back to its default 0.
    const Case kCases[] = {
        {Bytes()
             .tag("Drav")
             .int32(1)
             .int32(2)
             .text("v1")
             .int32(2)
             .float32(3.0f)
             .float32(0.25f)
             .int32(1)
             .int32(1)
             .str(),
         {3.0f, 0.25f, 0.0f},
         0.0f,
         1,
         "version 1: values restored, bypass off, the rest at defaults"},
        {plainRecord("", 0.0f, {3.0f}),
         {3.0f, 1.0f, 0.0f},
         0.0f,
         1,
         "fewer values: the rest take their defaults"},
        {plainRecord("", 0.0f, {3.0f, 1.5f, 1.0f, 9.0f, 9.0f}),
         {3.0f, 1.5f, 1.0f},
         0.0f,
         1,
         "more values: the surplus is ignored"},
        {Bytes().tag("Drav").int32(2).int32(0).float32(0.0f).int32(1).float32(2.0f).str(),
         {2.0f, 1.0f, 0.0f},
         0.0f,
         0,
         "a record ending after its values: compatibility 0"},
        {plainRecord("", 0.0f, {9.0f, -3.0f}),
         {4.0f, 0.0f, 0.0f},
         0.0f,
         1,
         "values are clamped to the range"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        // A different state goes in first, so that a missing value returning to its default can be
        // told from one that merely stays. In the case with one value the second parameter must
        // read 1, its default, and not the 2 set here.
        ASSERT_EQ(host->setProcessorState(plainRecord("Old", 1.0f, {2.0f, 2.0f, 1.0f})), kResultOk);
        ASSERT_EQ(host->setProcessorState(c.record), kResultOk);
        EXPECT_EQ(valuesOf(*host), c.values);
        EXPECT_EQ(host->processor()->bypassValue(), c.bypass);
        EXPECT_EQ(host->processor()->compatibilityWord(), c.compatibility);
    }
}

TEST_F(Vst3PluginProcessorTest, aStateReadFromTheMiddleOfAStreamTakesTheRestOfIt) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    auto stream = vst3test::memoryStream("HEAD" + plainRecord("Mid", 0.0f, {3.0f, 1.0f, 1.0f}));
    // Moves past the four bytes of HEAD. A processor that rewound the stream would find HEAD where
    // the tag belongs and refuse the state, so success shows that it reads from the current
    // position.
    ASSERT_EQ(stream->seek(4, IBStream::kIBSeekSet, nullptr), kResultOk);
    ASSERT_EQ(host->component()->setState(stream.get()), kResultOk);
    EXPECT_EQ(valuesOf(*host), (std::vector<float>{3.0f, 1.0f, 1.0f}));
    EXPECT_EQ(host->processor()->storedPresetName(), "Mid");
}

// A record with no name and three values takes 40 bytes, and the stream accepts 10. Reporting
// success would leave the host with a cut state that this processor itself refuses to read back.
TEST_F(Vst3PluginProcessorTest, getStateFailsWhenTheStreamTakesLessThanTheRecord) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    auto stream = vst3test::memoryStream();
    stream->writeLimit = 10;
    EXPECT_EQ(host->component()->getState(stream.get()), kResultFalse);
}

TEST_F(Vst3PluginProcessorTest, theDefaultParameterStateCountsOnlyBeforeTheHostsState) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    // The message holds bare floats, with no tag or count, so its length is the only thing that
    // can be checked against the parameter count.
    EXPECT_EQ(sendBytes(*host, vst3protocol::kDefaultParameterState, floatBytes({3.0f, 0.5f, 1.0f})),
              kResultOk);
    EXPECT_EQ(valuesOf(*host), (std::vector<float>{3.0f, 0.5f, 1.0f}));

    // Too few values for the parameters: nothing applies.
    sendBytes(*host, vst3protocol::kDefaultParameterState, floatBytes({2.0f}));
    EXPECT_EQ(valuesOf(*host), (std::vector<float>{3.0f, 0.5f, 1.0f}));

    ASSERT_EQ(host->setProcessorState(plainRecord("", 0.0f, {2.0f, 2.0f, 0.0f})), kResultOk);
    // The answer is not asserted, only the effect. The host's own state must win whatever order
    // the controller's message and that state arrive in, so 2, 2 and 0 have to stand.
    sendBytes(*host, vst3protocol::kDefaultParameterState, floatBytes({0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(valuesOf(*host), (std::vector<float>{2.0f, 2.0f, 0.0f}));
}

TEST_F(Vst3PluginProcessorTest, messagesFromTheControllerReachTheProcessor) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    EXPECT_EQ(sendBytes(*host, vst3protocol::kPresetName, "Bright Room"), kResultOk);
    EXPECT_EQ(host->processor()->storedPresetName(), "Bright Room");
    // The name was not only kept for display: it is written into the next saved record, while
    // bypass and values remain at their defaults.
    EXPECT_EQ(*host->processorState(), plainRecord("Bright Room", 0.0f, {1.0f, 1.0f, 0.0f}));

    EXPECT_EQ(sendInteger(*host, vst3protocol::kLatencyChange, 128), kResultOk);
    EXPECT_EQ(host->audioProcessor()->getLatencySamples(), 128u);

    // The wrong attribute kind, or an unknown id, is left to the base, which refuses it.
    EXPECT_NE(sendInteger(*host, vst3protocol::kPresetName, 5), kResultOk);
    EXPECT_EQ(host->processor()->storedPresetName(), "Bright Room");
    EXPECT_NE(sendInteger(*host, "DQ_Msg_Unknown", 0), kResultOk);
}

// Walks through requests for arrangements the product may or may not support. The flag bits can be
// read off the cases: 0x04 adds surround and 0x02 adds mono to the 0x08 that they share. An
// unsupported request is not an error that leaves the buses as they were; it settles on stereo.
TEST_F(Vst3PluginProcessorTest, busArrangementsFollowTheProductsLayouts) {
    using Arrangement = Vst::SpeakerArrangement;
    struct Case {
        const char* flags;
        Arrangement asked;
        tresult answer;
        Arrangement given;
        std::int32_t layout;
        const char* catches;
    };
    // Arrangements have one bit for each speaker: 0x3 is left and right, 0x3F the six of 5.1,
    // 0x63F the same six plus two sides. The mono speaker 0x80000 and the centre 0x4 both lead to
    // layout 0, yet the arrangement reported back stays the one that was asked for.
    constexpr Case kCases[] = {
        {"0x08", 0x3F, kResultFalse, 0x3, 1, "5.1 without surround support gets stereo"},
        {"0x0C", 0x3F, kResultOk, 0x3F, 6, "5.1 with surround support"},
        {"0x0C", 0x80000, kResultFalse, 0x3, 1, "mono without mono support gets stereo"},
        {"0x0A", 0x80000, kResultOk, 0x80000, 0, "mono with mono support"},
        {"0x0A", 0x4, kResultOk, 0x4, 0, "the lone centre is kept as the mono layout"},
        {"0x0E", 0x80003, kResultFalse, 0x3, 1, "an arrangement outside the table gets stereo"},
        {"0x0E", 0x63F, kResultOk, 0x63F, 12, "7.1 with side speakers"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ScopedEnvironment flags(kFlags, c.flags);
        auto host = processorOnly();
        Arrangement inputs[2] = {c.asked, c.asked};
        Arrangement outputs[1] = {c.asked};
        // In VST3 a false result here tells the host to ask which arrangement the plugin took
        // instead, which is what the next call does.
        EXPECT_EQ(host->audioProcessor()->setBusArrangements(inputs, 2, outputs, 1), c.answer);
        Arrangement now = 0;
        ASSERT_EQ(host->audioProcessor()->getBusArrangement(Vst::kOutput, 0, now), kResultOk);
        EXPECT_EQ(now, c.given);
        EXPECT_EQ(host->processor()->productProcessor()->layout, c.layout);
        // Both input buses, main and side chain, remain whatever layout was chosen or refused.
        EXPECT_EQ(host->component()->getBusCount(Vst::kAudio, Vst::kInput), 2);
    }
}

// A new layout builds a new product processor, so whatever lived in the old one has to be carried
// across. The test gives each carried item a value that differs from its default before it changes
// the layout.
TEST_F(Vst3PluginProcessorTest, aNewLayoutKeepsTheValuesLatencyBypassAndControllerMap) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ASSERT_EQ(host->setProcessorState(plainRecord("", 1.0f, {3.0f, 0.5f, 1.0f})), kResultOk);
    sendInteger(*host, vst3protocol::kLatencyChange, 64);
    ControllerMapping map;
    map.set(7, 0);
    BinaryMemoryWriter writer;
    map.write(writer);
    sendBytes(*host, vst3protocol::kControllerMapping, writer.bytes());
    ASSERT_EQ(host->startProcessing(48000.0, 512), kResultOk);
    // Needed before the layout change: while processing is on, another arrangement is refused.
    host->audioProcessor()->setProcessing(false);

    Vst::SpeakerArrangement surround[2] = {0x3F, 0x3F};
    Vst::SpeakerArrangement output[1] = {0x3F};
    ASSERT_EQ(host->audioProcessor()->setBusArrangements(surround, 2, output, 1), kResultOk);
    // Fetched after the change, because the pointer from before it refers to a processor that has
    // been replaced.
    GenericPluginProcessor* replaced = host->processor()->productProcessor();
    EXPECT_EQ(replaced->layout, 6);
    EXPECT_EQ(valuesOf(*host), (std::vector<float>{3.0f, 0.5f, 1.0f}));
    EXPECT_EQ(host->audioProcessor()->getLatencySamples(), 64u);
    ASSERT_NE(replaced->controllerMap(), nullptr);
    EXPECT_EQ(replaced->controllerMap()->targetOf(7), 0);
    // Compatibility bit 0 carries the sample rate over.
    EXPECT_EQ(replaced->environment().sampleRate(), 48000.0f);
    EXPECT_TRUE(replaced->bypassStage()->isBypassed());
}

// Checks that a parameter change takes effect on the exact sample where its point lies. Point
// values are normalised, and the gain runs from 0 to 4, so 0.25 gives a gain of 1, 0.5 gives 2 and
// 0.125 gives 0.5.
TEST_F(Vst3PluginProcessorTest, parameterPointsSplitTheBlockWhereTheyLand) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Point {
        Vst::ParamID id;
        std::int32_t offset;
        double value;
    };
    struct Case {
        std::vector<Point> points;
        std::vector<std::pair<std::int32_t, float>> segments; // first sample and gain from there on
        const char* catches;
    };
    const Case kCases[] = {
        {{{kGain, 0, 0.25}, {kGain, 64, 0.5}, {kWidth, 64, 0.25}},
         {{0, 1.0f}, {64, 2.0f}},
         "points at 0, 64 and 64 of two parameters: pieces of 64 and the rest"},
        {{{kGain, 0, 0.75}, {kWidth, 100, 0.1}, {kGain, 300, 0.125}},
         {{0, 3.0f}, {300, 0.5f}},
         "another parameter's point ends a piece without changing the gain"},
        {{{kGain, 37, 0.5}, {kGain, 300, 1.0}, {kGain, 301, 0.25}},
         {{0, 1.0f}, {37, 2.0f}, {300, 4.0f}, {301, 1.0f}},
         "one parameter's queue taken in order, one sample apart"},
        {{{kGain, 511, 0.5}}, {{0, 1.0f}, {511, 2.0f}}, "a point at the last sample"},
        {{{kGain, 0, 0.5}, {kGain, 0, 0.75}}, {{0, 3.0f}}, "two points at one offset: the later one wins"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        ASSERT_EQ(host->startProcessing(48000.0, 512), kResultOk);
        ProcessBlock block(512, {2, 2}, {2});
        for (const Point& p : c.points)
            block.addPoint(p.id, p.offset, p.value);
        const std::vector<float> out = renderOnes(*host, block);
        // A segment ends where the next begins, and the last one at the end of the block. For the
        // segments starting at 0 and 300, samples 0 to 299 must equal 3 and samples 300 to 511
        // must equal 0.5.
        for (std::size_t s = 0; s < c.segments.size(); ++s) {
            const auto from = static_cast<std::size_t>(c.segments[s].first);
            const auto to =
                s + 1 < c.segments.size() ? static_cast<std::size_t>(c.segments[s + 1].first) : out.size();
            for (std::size_t k = from; k < to; ++k) {
                // A fatal check, so one misplaced split gives one failure with its sample number
                // and not hundreds of the same.
                ASSERT_FLOAT_EQ(out[k], c.segments[s].second) << "sample " << k;
            }
        }
    }
}

// A VST3 host may send a block of zero samples just to deliver parameter changes. Returning early
// on an empty block would lose them.
TEST_F(Vst3PluginProcessorTest, aBlockWithoutSamplesStillAppliesItsPoints) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ASSERT_EQ(host->startProcessing(48000.0, 512), kResultOk);
    ProcessBlock flush(0, {2, 2}, {2});
    flush.addPoint(kGain, 0, 0.5);
    ASSERT_EQ(flush.run(*host->audioProcessor()), kResultOk);
    EXPECT_FLOAT_EQ(valuesOf(*host)[0], 2.0f);
    ProcessBlock block(64, {2, 2}, {2});
    // Looks at sample 0, so the gain of 2 must already be in force when the next real block
    // starts, with no point of its own.
    EXPECT_FLOAT_EQ(renderOnes(*host, block)[0], 2.0f);
}

TEST_F(Vst3PluginProcessorTest, missingInputChannelsReadSilence) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ASSERT_EQ(host->startProcessing(48000.0, 256), kResultOk);
    ProcessBlock block(256, {2, 2}, {2});
    block.fillInputs(1.0f);
    block.dropInputBuffers(0);
    // The output is filled with 7 beforehand, so a processor that skips the block or leaves the
    // buffer alone cannot be mistaken for one that rendered the expected level.
    block.output(0, 0).assign(256, 7.0f);
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    // The side chain alone is connected: out = gain × side chain.
    EXPECT_FLOAT_EQ(block.output(0, 0)[100], 1.0f);

    // With the main buffers gone and the side chain switched off, nothing feeds the product. The
    // block still holds ones for the side chain, so a result of 0 shows that the bus state is
    // obeyed and not just the buffer pointers.
    host->component()->activateBus(Vst::kAudio, Vst::kInput, 1, false);
    block.output(0, 0).assign(256, 7.0f);
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    EXPECT_FLOAT_EQ(block.output(0, 0)[100], 0.0f);
}

// Ids outside the product's own parameters lead to bypass or are turned into MIDI. Controller
// values are cut down to seven bits: 0.5 of 127 is 63.5 and arrives as 63. Bends use fourteen
// bits: 0.25 of 16383 is 4095.75 and arrives as 4095.
TEST_F(Vst3PluginProcessorTest, reservedIdsReachBypassAndMidi) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    auto* receiver =
        dynamic_cast<DefaultEventReceiver*>(host->processor()->productProcessor()->eventReceiver());
    ASSERT_NE(receiver, nullptr);
    MidiRecorder recorder;
    receiver->channelReceiver().addListener(recorder);
    ASSERT_EQ(host->startProcessing(48000.0, 256), kResultOk);

    ProcessBlock block(256, {2, 2}, {2});
    block.addPoint(vst3protocol::kBypassId, 0, 1.0);
    // The controller number is added to the first controller id, so controllers 0 to 127 occupy a
    // run of consecutive ids.
    block.addPoint(vst3protocol::kFirstControllerId + 7, 0, 1.0);
    block.addPoint(vst3protocol::kFirstControllerId + 127, 10, 0.5);
    block.addPoint(vst3protocol::kPitchBendId, 0, 0.0);
    block.addPoint(vst3protocol::kPitchBendId, 20, 1.0);
    block.addPoint(vst3protocol::kPitchBendId, 30, 0.25);
    block.addPoint(vst3protocol::kChannelPressureId, 0, 0.5);
    block.addEvent(vst3test::noteEvent(true, 40, 60, 1.0f));
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);

    EXPECT_EQ(host->processor()->bypassValue(), 1.0f);
    EXPECT_TRUE(host->processor()->productProcessor()->bypassStage()->isBypassed());
    EXPECT_EQ(recorder.controllers,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 127}, {127, 63}}));
    // Three points for one id give three bends, so points are not merged into the last value of
    // the block. The count is fatal because the next lines index the list.
    ASSERT_EQ(recorder.bends.size(), 3u);
    // Fourteen bits split into low and high seven: full scale is one whole bend range above zero.
    EXPECT_NEAR(recorder.bends[1] - recorder.bends[0], 1.0f, 1e-4f);
    EXPECT_NEAR(recorder.bends[2] - recorder.bends[0], 4095.0f / 16383.0f, 1e-4f);
    ASSERT_EQ(recorder.pressures.size(), 1u);
    EXPECT_NEAR(recorder.pressures[0], 63.0f / 127.0f, 1e-4f);
    ASSERT_EQ(recorder.notes.size(), 1u);
    EXPECT_EQ(recorder.notes[0].first, 60);
    // A plain MidiRecorder does not take itself off the receiver, so this is done by hand while
    // both objects are alive.
    receiver->channelReceiver().removeListener(recorder);
}

// The processor tells the host about learned controllers through one output parameter. Moving the
// same controller repeatedly would give the same code each time, so a counter is packed in with it
// to make the value differ from call to call.
TEST_F(Vst3PluginProcessorTest, noticesChangeTheirValueEvenForEqualCodes) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ASSERT_EQ(host->startProcessing(48000.0, 128), kResultOk);
    std::vector<double> values;
    for (int call = 0; call < 4; ++call) {
        // Outside a process call the adapter's calls add nothing and count nothing.
        if (call == 3) {
            // These two calls come between blocks. If they were counted, the notice of the fourth
            // block would be more than one step ahead of the third; if they were queued, that
            // block would carry more than its own content.
            host->processor()->messageToInterface(3);
            host->processor()->processorParameterChanged(0);
        }
        ProcessBlock block(128, {2, 2}, {2});
        block.addPoint(vst3protocol::kFirstControllerId + 5, 0, 1.0);
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        const auto points = block.outputPoints(vst3protocol::kNoticeId);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].offset, 0);
        values.push_back(points[0].value);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // Turns the normalised value back into the packed integer. Controller 5 gives a low byte
        // of 6, so a count of n appears as n times 256 plus 6. Rounding removes the error left by
        // the floating-point form.
        const long long steps = std::llround(values[i] * 65536.0);
        // The lower byte carries the last controller + 1; the upper counts every notice.
        EXPECT_EQ(steps & 0xFF, 6);
        if (i > 0) {
            // Shifting out the low byte leaves the counter, which must grow by exactly one from
            // block to block.
            EXPECT_EQ((steps >> 8) - (std::llround(values[i - 1] * 65536.0) >> 8), 1);
        }
    }
}

// The meter's decibels are scaled by -180, so -18 is reported as 0.1. Readings outside the range
// are held to it: -400 becomes 1 and +12 becomes 0.
TEST_F(Vst3PluginProcessorTest, gainReductionIsReportedOnlyByAProductWithAMeter) {
    struct Case {
        const char* reading;
        bool reported;
        double value;
    };
    constexpr Case kCases[] = {{"-18", true, 0.1},
                               {"0", true, 0.0},
                               {"", false, 0.0},
                               {"-400", true, 1.0}, // beyond -180 dB: still a normalised value
                               {"12", true, 0.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reading);
        ScopedEnvironment flags(kFlags, kPlainFlags);
        ScopedEnvironment reduction("DRAVENLIT_TESTPRODUCT_GAIN_REDUCTION", c.reading);
        auto host = processorOnly();
        ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
        ProcessBlock block(64, {2, 2}, {2});
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        const auto points = block.outputPoints(vst3protocol::kGainReductionId);
        // Separates no report from a report of zero: a reading of 0 dB still yields one point,
        // with the value 0.
        ASSERT_EQ(points.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_NEAR(points[0].value, c.value, 1e-6);
        }
    }
}

TEST_F(Vst3PluginProcessorTest, setUpSendsTheSampleRateAndSizesTheZeroBlock) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    // A 64-bit set-up comes first and must fail, after which a 32-bit one on the same instance
    // still has to succeed.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, 512, 48000.0};
    EXPECT_EQ(host->audioProcessor()->setupProcessing(setup), kResultFalse);
    ASSERT_EQ(host->startProcessing(96000.0, 32), kResultOk);
    EXPECT_EQ(host->processor()->productProcessor()->environment().sampleRate(), 96000.0f);
    // A host block longer than promised must not read past the zero block.
    ProcessBlock block(300, {2, 2}, {2});
    // Removes the side chain, so the processor must substitute silence for it over all 300 samples
    // although the set-up promised at most 32. The last sample is the one checked below, because
    // it lies farthest beyond that size.
    block.dropInputBuffers(1);
    for (auto& s : block.input(0, 0))
        s = 1.0f;
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    EXPECT_FLOAT_EQ(block.output(0, 0)[299], 1.0f);
}

// A host creates the controller from the id the processor gives it, so the two must match in all
// 16 bytes. The expected id is converted from its text form, and that conversion can fail, hence
// the fatal check before it is used.
TEST_F(Vst3PluginProcessorTest, theControllerClassIsTheFactorysControllerId) {
    auto host = processorOnly();
    TUID id{};
    ASSERT_EQ(host->component()->getControllerClassId(id), kResultOk);
    const auto expected = vst3protocol::classIdBytes(vst3protocol::kControllerClassId);
    ASSERT_TRUE(expected);
    EXPECT_EQ(std::memcmp(id, expected->data(), 16), 0);
}

TEST_F(Vst3PluginProcessorTest, connectedHalvesAgreeOnTheProcessState) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    Vst3Host host;
    ASSERT_NE(host.processor(), nullptr);
    ASSERT_NE(host.controller(), nullptr);
    // The controller keeps a plugin object of its own with its own sample rate and layout. These
    // change only because the processor sends messages over the connection, which is what this
    // test observes.
    GenericPlugin& core = *host.controller()->plugin();

    ASSERT_EQ(host.startProcessing(96000.0, 256), kResultOk);
    EXPECT_EQ(core.sampleRate(), 96000.0f);
    ASSERT_EQ(host.audioProcessor()->setProcessing(false), kResultOk);
    Vst::SpeakerArrangement surround[2] = {0x3F, 0x3F};
    Vst::SpeakerArrangement output[1] = {0x3F};
    ASSERT_EQ(host.audioProcessor()->setBusArrangements(surround, 2, output, 1), kResultOk);
    EXPECT_EQ(core.layout, 6);

    // A controller that missed them asks again.
    core.setSampleRate(44100.0f);
    core.setChannelLayout(1);
    EXPECT_EQ(sendInteger(host, vst3protocol::kProcessStateRequest, 0), kResultOk);
    EXPECT_EQ(core.sampleRate(), 96000.0f);
    EXPECT_EQ(core.layout, 6);
}

TEST_F(Vst3PluginProcessorTest, surroundChannelsKeepTheirHostPlaces) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    Vst::SpeakerArrangement surround[2] = {0x3F, 0x3F};
    Vst::SpeakerArrangement output[1] = {0x3F};
    ASSERT_EQ(host->audioProcessor()->setBusArrangements(surround, 2, output, 1), kResultOk);
    ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
    ProcessBlock block(64, {6, 6}, {6});
    // Each channel gets its own constant level, 1 to 6. At the default gain of 1 the output must
    // repeat it in place, so two swapped channels show at once.
    for (std::size_t h = 0; h < 6; ++h)
        block.input(0, h).assign(64, static_cast<float>(h + 1));
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    for (std::size_t h = 0; h < 6; ++h) {
        SCOPED_TRACE(h);
        EXPECT_FLOAT_EQ(block.output(0, h)[10], static_cast<float>(h + 1));
    }
}

// The test before this one cannot see a wrong channel order that is applied equally on the way in
// and on the way out, since the two cancel. Here the product marks each channel it processes, so
// the inner order becomes visible.
TEST_F(Vst3PluginProcessorTest, eachSpeakerOf51ReachesTheLayoutsChannelForThatSpeaker) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    ScopedEnvironment marks("DRAVENLIT_TESTPRODUCT_MARK_CHANNELS", "1");
    // The framework's 5.1 layout orders its channels L R Ls Rs C LFE; the host's follow the speaker bits.
    struct Case {
        Vst::Speaker speaker;
        std::int32_t layoutChannel;
        const char* catches;
    };
    const Case kCases[] = {
        {Vst::kSpeakerL, 0, "left"},
        {Vst::kSpeakerR, 1, "right"},
        {Vst::kSpeakerC, 4, "centre: the layout's fifth channel"},
        {Vst::kSpeakerLfe, 5, "LFE: the layout's last channel, not the centre"},
        {Vst::kSpeakerLs, 2, "left surround"},
        {Vst::kSpeakerRs, 3, "right surround"},
    };
    auto host = processorOnly();
    Vst::SpeakerArrangement surround[2] = {Vst::SpeakerArr::k51, Vst::SpeakerArr::k51};
    Vst::SpeakerArrangement output[1] = {Vst::SpeakerArr::k51};
    ASSERT_EQ(host->audioProcessor()->setBusArrangements(surround, 2, output, 1), kResultOk);
    ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
    ProcessBlock block(64, {6, 6}, {6});
    // Levels in steps of ten leave room for the mark, which is the layout channel plus one. The
    // centre is the host's channel 2, so it enters at 30 and is processed as layout channel 4,
    // giving 35. The LFE enters at 40 and comes back as 46.
    for (std::size_t h = 0; h < 6; ++h)
        block.input(0, h).assign(64, 10.0f * static_cast<float>(h + 1));
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        const int32 h = Vst::SpeakerArr::getSpeakerIndex(c.speaker, Vst::SpeakerArr::k51);
        // getSpeakerIndex answers -1 for a speaker that the arrangement lacks, and the index is
        // used on the output buffers next.
        ASSERT_GE(h, 0);
        // The speaker's input comes back on the same speaker, marked by the channel that processed it.
        EXPECT_FLOAT_EQ(block.output(0, static_cast<std::size_t>(h))[10],
                        10.0f * static_cast<float>(h + 1) + static_cast<float>(c.layoutChannel + 1));
    }
}

TEST_F(Vst3PluginProcessorTest, aSecondInitializeAddsNoBus) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    HostSetup setup;
    setup.makeController = false;
    // Keeps the host from initialising the processor, so that the first call can be made by the
    // test itself, with a null context.
    setup.initialize = false;
    Vst3Host host(setup);
    ASSERT_NE(host.processor(), nullptr);
    // A host may initialise without a context; a second call is refused all the same.
    ASSERT_EQ(host.component()->initialize(nullptr), kResultOk);
    for (FUnknown* context : {static_cast<FUnknown*>(nullptr), static_cast<FUnknown*>(&host.application())}) {
        EXPECT_EQ(host.component()->initialize(context), kResultFalse);
        // A refused call that had already added its buses would show here as 2 event inputs, 4
        // audio inputs or 2 outputs.
        EXPECT_EQ(host.component()->getBusCount(Vst::kEvent, Vst::kInput), 1);
        EXPECT_EQ(host.component()->getBusCount(Vst::kAudio, Vst::kInput), 2);
        EXPECT_EQ(host.component()->getBusCount(Vst::kAudio, Vst::kOutput), 1);
    }
    host.component()->terminate();
}

/** A host call of the life cycle, made on each half that has it. */
enum class Step {
    initialize,
    terminate,
    connect,
    setUp32,
    setUp64,
    activate,
    deactivate,
    processingOn,
    processingOff,
    process
};

/** Makes the step on the host's halves and checks its answer, and for initialize and process what the halves
    then offer. */
void run(Vst3Host& host, Step step) {
    // Failures inside this helper end only the helper, because the ASSERT macros just return. The
    // caller therefore checks after each step whether a fatal failure happened.
    FUnknown* context = &host.application();
    Vst::ProcessSetup setup32{Vst::kRealtime, Vst::kSample32, 64, 48000.0};
    Vst::ProcessSetup setup64{Vst::kRealtime, Vst::kSample64, 64, 48000.0};
    switch (step) {
    case Step::initialize:
        ASSERT_EQ(host.component()->initialize(context), kResultOk);
        ASSERT_EQ(host.editController()->initialize(context), kResultOk);
        EXPECT_EQ(host.component()->getBusCount(Vst::kAudio, Vst::kInput), 2);
        EXPECT_EQ(host.component()->getBusCount(Vst::kAudio, Vst::kOutput), 1);
        EXPECT_EQ(host.component()->getBusCount(Vst::kEvent, Vst::kInput), 1);
        // The product has three parameters of its own, and the rest are the reserved ids for
        // bypass, MIDI and notices. A second life that added its parameters to the old ones would
        // exceed this count.
        EXPECT_EQ(host.editController()->getParameterCount(),
                  3 + static_cast<int32>(vst3protocol::kReservedIdCount));
        // Normalised 0.25 is a gain of 1, the default, so setting it proves that the parameter is
        // there without changing the level the process step expects.
        EXPECT_EQ(host.editController()->setParamNormalized(kGain, 0.25), kResultOk);
        break;
    case Step::terminate:
        // The halves are taken down in the reverse of the order in which initialize brings them
        // up.
        ASSERT_EQ(host.editController()->terminate(), kResultOk);
        ASSERT_EQ(host.component()->terminate(), kResultOk);
        break;
    case Step::connect:
        ASSERT_TRUE(host.connect());
        break;
    case Step::setUp32:
        ASSERT_EQ(host.audioProcessor()->setupProcessing(setup32), kResultOk);
        break;
    case Step::setUp64:
        // Samples are processed in 32 bits only: the host is told so and keeps its 32-bit set-up.
        EXPECT_EQ(host.audioProcessor()->canProcessSampleSize(Vst::kSample64), kResultFalse);
        ASSERT_EQ(host.audioProcessor()->setupProcessing(setup64), kResultFalse);
        break;
    case Step::activate:
    case Step::deactivate:
        ASSERT_EQ(host.component()->setActive(step == Step::activate), kResultOk);
        break;
    case Step::processingOn:
    case Step::processingOff:
        ASSERT_EQ(host.audioProcessor()->setProcessing(step == Step::processingOn), kResultOk);
        break;
    case Step::process: {
        ProcessBlock block(64, {2, 2}, {2});
        // The channels carry opposite signs, so swapping, mixing or copying one over the other
        // changes the result. At gain 1 both must come out unchanged.
        block.input(0, 0).assign(64, 0.5f);
        block.input(0, 1).assign(64, -0.5f);
        ASSERT_EQ(block.run(*host.audioProcessor()), kResultOk);
        EXPECT_FLOAT_EQ(block.output(0, 0)[63], 0.5f);
        EXPECT_FLOAT_EQ(block.output(0, 1)[63], -0.5f);
        break;
    }
    }
}

// Runs sequences of host calls on a single instance, because errors in a life cycle tend to appear
// on the second round, when something from the first was left over.
TEST_F(Vst3PluginProcessorTest, everyValidStateTransitionWorksOnOneInstance) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    using enum Step;
    struct Case {
        std::vector<Step> steps;
        const char* catches;
    };
    // The host arrives here already initialised, so a sequence may begin with terminate or
    // directly with a set-up. Within each list a set-up comes before activation and activation
    // before processing, and processing is stopped before the processor is deactivated.
    const Case kCases[] = {
        {{terminate, initialize, connect, setUp32, activate, processingOn, process, processingOff,
          deactivate},
         "initialize after terminate: the halves start again"},
        {{terminate, initialize, terminate, initialize, setUp32, activate, processingOn, process},
         "two rounds of terminate and initialize, processing unconnected"},
        {{setUp32, activate, processingOn, process, processingOff, deactivate, terminate, initialize, connect,
          setUp32, activate, processingOn, process, processingOff, deactivate},
         "a second life after processing"},
        {{setUp32, activate, processingOn, process, processingOff, deactivate, setUp32, activate,
          processingOn, process, processingOff, deactivate},
         "activation repeated with a new set-up"},
        {{setUp32, activate, processingOn, process, processingOff, processingOn, process, processingOff,
          deactivate},
         "processing switched off and on while active"},
        {{setUp32, activate, deactivate, activate, processingOn, process}, "activation without processing"},
        {{setUp64, setUp32, activate, processingOn, process, processingOff, deactivate, setUp64, activate,
          processingOn, process},
         "a 64-bit set-up is refused and the 32-bit one stays"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        Vst3Host host;
        ASSERT_NE(host.processor(), nullptr);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Adds the index of the step to the failure text, since the same step can occur
            // several times in one list.
            SCOPED_TRACE(i);
            ASSERT_NO_FATAL_FAILURE(run(host, c.steps[i]));
        }
    }
}

TEST_F(Vst3PluginProcessorTest, initializeAfterTerminateStartsAfresh) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    Vst3Host host;
    const std::optional<std::string> fresh = host.processorState();
    ASSERT_TRUE(fresh);
    // Name, bypass, values and compatibility word all differ from those of a fresh processor, so
    // anything that survives terminate makes the later comparison of the saved bytes fail.
    ASSERT_EQ(host.setProcessorState(plainRecord("Warm", 1.0f, {2.5f, 0.5f, 1.0f}, 0)), kResultOk);
    ASSERT_EQ(host.component()->terminate(), kResultOk);
    // Terminate destroys the product's processor, so callers must expect null until the next
    // initialize.
    EXPECT_EQ(host.processor()->productProcessor(), nullptr);
    EXPECT_FALSE(host.processorState()) << "a terminated component has no state to give";

    ASSERT_EQ(host.component()->initialize(&host.application()), kResultOk);
    ASSERT_NE(host.processor()->productProcessor(), nullptr);
    EXPECT_FALSE(host.processor()->hasReceivedState());
    EXPECT_EQ(host.processorState(), fresh);
    EXPECT_EQ(host.component()->initialize(&host.application()), kResultFalse) << "still once per life";
}

// Restoring a mono state without compatibility bit 0 sets the sample rate to 44100. That must not
// happen under a running audio thread, so the change waits for a moment when processing is off and
// the call comes from the main thread.
TEST_F(Vst3PluginProcessorTest, theMonoFallbackRateWaitsUntilProcessingStops) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    enum class Off { notProcessing, onTheMainThread, onAnotherThread };
    struct Case {
        Off off;
        std::int32_t compatibility;
        bool setUpAgain; // a set-up at 96000 before setActive(false)
        float rateAfterState;
        float rateAtTheEnd;
        const char* catches;
    };
    // In the last case the state arrives at 48000 while processing, so the fallback is pending.
    // Stopping on another thread leaves it pending, the new set-up then gives 96000, and
    // deactivating must keep that and not bring in the late 44100.
    constexpr Case kCases[] = {
        {Off::notProcessing, 0, false, 44100.0f, 44100.0f, "not processing: at once"},
        {Off::notProcessing, 1, false, 48000.0f, 48000.0f, "compatibility bit 0 keeps the rate"},
        {Off::onTheMainThread, 0, false, 48000.0f, 44100.0f, "while processing: when it stops"},
        {Off::onAnotherThread, 0, false, 48000.0f, 44100.0f, "stopped off the main thread: at setActive"},
        {Off::onAnotherThread, 0, true, 48000.0f, 96000.0f, "a later set-up's own rate rules"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        Vst::SpeakerArrangement mono[2] = {0x80000, 0x80000};
        ASSERT_EQ(host->audioProcessor()->setBusArrangements(mono, 2, mono, 1), kResultOk);
        ASSERT_EQ(host->startProcessing(48000.0, 256), kResultOk);
        if (c.off == Off::notProcessing) host->audioProcessor()->setProcessing(false);
        // The reference stays good for the rest of the case, since no layout change follows that
        // would replace the product's processor.
        const wave::Environment& environment = host->processor()->productProcessor()->environment();

        ASSERT_EQ(host->setProcessorState(plainRecord("", 0.0f, {1.0f}, c.compatibility)), kResultOk);
        EXPECT_EQ(environment.sampleRate(), c.rateAfterState);
        if (c.off == Off::onTheMainThread) host->audioProcessor()->setProcessing(false);
        if (c.off == Off::onAnotherThread) {
            // Imitates a host that stops processing from its audio thread. Joining at once means
            // that the two threads do not touch the processor at the same time.
            std::thread audio([&] { host->audioProcessor()->setProcessing(false); });
            audio.join();
            // Directly after the stop the rate is still the old one in both of these cases: the
            // change is left for a later call on the main thread.
            EXPECT_EQ(environment.sampleRate(), 48000.0f);
        }
        if (c.setUpAgain) {
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, 96000.0};
            ASSERT_EQ(host->audioProcessor()->setupProcessing(setup), kResultOk);
        }
        host->component()->setActive(false);
        EXPECT_EQ(environment.sampleRate(), c.rateAtTheEnd);
    }
}

TEST_F(Vst3PluginProcessorTest, aNewLayoutCarriesTheRateOverOnlyWithCompatibilityBitZero) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        std::int32_t compatibility;
        float rate;
    };
    // The value 2 has bits set but not bit 0, so it must behave like 0. This catches a test for
    // any nonzero word in place of the single bit.
    constexpr Case kCases[] = {{1, 48000.0f}, {0, 44100.0f}, {2, 44100.0f}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.compatibility);
        auto host = processorOnly();
        ASSERT_EQ(host->setProcessorState(plainRecord("", 0.0f, {1.0f}, c.compatibility)), kResultOk);
        ASSERT_EQ(host->startProcessing(48000.0, 256), kResultOk);
        host->audioProcessor()->setProcessing(false);
        Vst::SpeakerArrangement surround[2] = {0x3F, 0x3F};
        // The surround array also serves as the output list; only its first element is used
        // because the output count is 1.
        ASSERT_EQ(host->audioProcessor()->setBusArrangements(surround, 2, surround, 1), kResultOk);
        EXPECT_EQ(host->processor()->productProcessor()->environment().sampleRate(), c.rate);
    }
}

TEST_F(Vst3PluginProcessorTest, aNewArrangementWhileProcessingIsRefusedWithNothingChanged) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        Vst::SpeakerArrangement start;
        Vst::SpeakerArrangement asked;
        const char* catches;
    };
    // The second pair maps to the same layout 0 and differs only in the arrangement reported to
    // the host. It must be refused as well while processing, so comparing layouts alone would not
    // be enough.
    constexpr Case kCases[] = {{0x3, 0x3F, "another layout"}, {0x80000, 0x4, "the lone centre for mono"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        Vst::SpeakerArrangement start[2] = {c.start, c.start};
        ASSERT_EQ(host->audioProcessor()->setBusArrangements(start, 2, start, 1), kResultOk);
        ASSERT_EQ(host->startProcessing(48000.0, 256), kResultOk);
        // Kept only to compare addresses: an equal pointer afterwards shows that no replacement
        // processor was put in place during processing.
        const GenericPluginProcessor* before = host->processor()->productProcessor();

        Vst::SpeakerArrangement asked[2] = {c.asked, c.asked};
        EXPECT_EQ(host->audioProcessor()->setBusArrangements(asked, 2, asked, 1), kResultFalse);
        EXPECT_EQ(host->processor()->productProcessor(), before);
        Vst::SpeakerArrangement now = 0;
        ASSERT_EQ(host->audioProcessor()->getBusArrangement(Vst::kOutput, 0, now), kResultOk);
        EXPECT_EQ(now, c.start);
        EXPECT_EQ(host->audioProcessor()->setBusArrangements(start, 2, start, 1), kResultOk)
            << "the arrangement it has is still answered";

        // The same request succeeds once processing is off, which shows that the refusal came from
        // the running state and not from the arrangement.
        host->audioProcessor()->setProcessing(false);
        EXPECT_EQ(host->audioProcessor()->setBusArrangements(asked, 2, asked, 1), kResultOk);
        ASSERT_EQ(host->audioProcessor()->getBusArrangement(Vst::kOutput, 0, now), kResultOk);
        EXPECT_EQ(now, c.asked);
    }
}

// An exception crossing the plugin interface would reach a host that cannot be expected to catch
// it. A failed allocation must come back as kOutOfMemory and other exceptions as kInternalError,
// and neither may disturb the state already held.
TEST_F(Vst3PluginProcessorTest, noExceptionLeavesAHostCall) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ASSERT_EQ(host->setProcessorState(plainRecord("Kept", 1.0f, {2.0f, 0.5f, 1.0f})), kResultOk);
    const auto before = host->processorState();

    auto outOfMemory = Ref<ThrowingStream<OutOfMemory>>::adopt(new ThrowingStream<OutOfMemory>);
    auto failing = Ref<ThrowingStream<std::runtime_error>>::adopt(new ThrowingStream<std::runtime_error>);
    EXPECT_EQ(host->component()->setState(outOfMemory.get()), kOutOfMemory);
    EXPECT_EQ(host->component()->setState(failing.get()), kInternalError);
    EXPECT_EQ(host->component()->getState(outOfMemory.get()), kOutOfMemory);
    EXPECT_EQ(host->component()->getState(failing.get()), kInternalError);
    auto message = Ref<ThrowingMessage>::adopt(new ThrowingMessage);
    // A known id is needed: it makes the processor go on to read the attributes, and that is where
    // this message throws.
    message->setMessageID(vst3protocol::kPresetName);
    EXPECT_EQ(host->processorConnection()->notify(message.get()), kInternalError);
    EXPECT_EQ(host->processorState(), before);
}

TEST_F(Vst3PluginProcessorTest, aRealTimeRequestIsAnsweredWithTheChannelCountFirst) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        Vst::SpeakerArrangement arrangement;
        std::optional<std::string> request;
        std::int32_t channels;
        const char* catches;
    };
    const Case kCases[] = {
        {0x3, std::string("\x01\x02", 2), 2, "stereo, with a request"},
        {0x3F, std::string(), 6, "5.1, with empty bytes"},
        {0x3, std::nullopt, 2, "without bytes: answered all the same"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        Vst::SpeakerArrangement arrangement[2] = {c.arrangement, c.arrangement};
        ASSERT_EQ(host->audioProcessor()->setBusArrangements(arrangement, 2, arrangement, 1), kResultOk);
        // Takes the controller's place at the other end of the connection, so the reply can be
        // read exactly as it was sent.
        auto peer = Ref<MessageRecordingPeer>::adopt(new MessageRecordingPeer);
        ASSERT_EQ(host->processorConnection()->connect(peer.get()), kResultOk);

        auto request = message(vst3protocol::kRealTimeRequest);
        // Without this block the message has no attribute at all, which is a different case from
        // one with zero bytes. Both must be answered.
        if (c.request)
            request->getAttributes()->setBinary(vst3protocol::kAttribute, c.request->data(),
                                                static_cast<uint32>(c.request->size()));
        EXPECT_EQ(host->processorConnection()->notify(request.get()), kResultOk);
        // Exactly one message also means that connecting sent nothing by itself.
        ASSERT_EQ(peer->messages.size(), 1u);
        EXPECT_EQ(peer->messages[0].id, vst3protocol::kRealTimeData);
        ASSERT_TRUE(peer->messages[0].bytes);
        ASSERT_GE(peer->messages[0].bytes->size(), 4u);
        // The reply opens with the channel count as a little-endian 32-bit number, so 5.1 gives
        // the bytes 6, 0, 0, 0. What follows it is left to the product and is not checked.
        EXPECT_EQ(peer->messages[0].bytes->substr(0, 4), le32(c.channels));
        // Ends the connection while the peer still exists, before its reference is released at the
        // end of the case.
        host->processorConnection()->disconnect(peer.get());
    }
}

TEST_F(Vst3PluginProcessorTest, midiAndSetUpMessagesReachTheProcessor) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ListeningRecorder recorder(*host);
    ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
    // Status in the lowest byte, then the two data bytes.
    EXPECT_EQ(sendInteger(*host, vst3protocol::kMidiMessage, 0xB3 | (9 << 8) | (100 << 16)), kResultOk);
    // Status 0x90 with note 64 and velocity 127 packs to 0x7F4090. The recorder sees the velocity
    // as 127 divided by 127, which is exactly 1, so an equality check is enough.
    EXPECT_EQ(sendInteger(*host, vst3protocol::kMidiMessage, 0x90 | (64 << 8) | (127 << 16)), kResultOk);
    ProcessBlock block(64, {2, 2}, {2});
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    EXPECT_EQ(recorder.controllers, (std::vector<std::pair<std::int32_t, std::int32_t>>{{9, 100}}));
    ASSERT_EQ(recorder.notes.size(), 1u);
    EXPECT_EQ(recorder.notes[0], (std::pair<std::int32_t, float>{64, 1.0f}));

    // The set-up mode is read through a static function and so is shared by all processors in the
    // program. It is set back to 0 at the end, since a mode of 1 left behind would silence the
    // tests that run later.
    EXPECT_EQ(sendInteger(*host, vst3protocol::kSetup, 1), kResultOk);
    EXPECT_EQ(GenericPluginProcessor::setupMode(), 1);
    block.fillInputs(1.0f);
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    EXPECT_EQ(block.output(0, 0)[10], 0.0f) << "set-up mode 1 is silence";
    EXPECT_EQ(sendInteger(*host, vst3protocol::kSetup, 0), kResultOk);
    EXPECT_EQ(GenericPluginProcessor::setupMode(), 0);
}

TEST_F(Vst3PluginProcessorTest, aMessageWithTheWrongAttributeKindChangesNothing) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        const char* id;
        bool sendBytesInstead; // else an integer where bytes belong
    };
    const Case kCases[] = {
        {vst3protocol::kControllerMapping, false}, {vst3protocol::kDefaultParameterState, false},
        {vst3protocol::kPresetName, false},        {vst3protocol::kSetup, true},
        {vst3protocol::kLatencyChange, true},      {vst3protocol::kMidiMessage, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        auto host = processorOnly();
        ListeningRecorder recorder(*host);
        ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
        // Gathers the state that these messages could alter into one tuple, so a single comparison
        // covers them all. MIDI is not part of it, because its effect appears only when a block is
        // processed; the recorder looks after that below.
        const auto observe = [&] {
            const GenericPluginProcessor& processor = *host->processor()->productProcessor();
            return std::make_tuple(valuesOf(*host), host->processor()->storedPresetName(),
                                   processor.latency(), GenericPluginProcessor::setupMode(),
                                   processor.controllerMap()->targetOf(9));
        };
        const auto before = observe();
        // Each carries what would change something had it come in the right kind.
        const tresult answer = c.sendBytesInstead ? sendBytes(*host, c.id, le32(0xB0 | (9 << 8) | (1 << 16)))
                                                  : sendInteger(*host, c.id, 0x40400000);
        EXPECT_NE(answer, kResultOk);
        EXPECT_EQ(observe(), before);
        // A wrongly accepted MIDI message might still be waiting to be handled, so a block is run
        // before the recorder is declared empty.
        ProcessBlock block(64, {2, 2}, {2});
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        EXPECT_TRUE(recorder.controllers.empty());
    }
}

TEST_F(Vst3PluginProcessorTest, inputSilenceFlagsGiveOutputSilenceFlagsWhereTheGraphDoesNotRun) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    struct Case {
        float bypass;
        uint64 inputFlags;
        uint64 outputFlags;
        const char* catches;
    };
    // Bit n of a silence mask stands for channel n, so 0x3 marks both stereo channels and 0x1 only
    // the first. When the graph is skipped the output is marked with all 64 bits set; otherwise no
    // bit is set, even though the inputs were silent.
    constexpr Case kCases[] = {
        {1.0f, 0x3, ~uint64{0}, "bypassed and every input channel silent"},
        {1.0f, 0x1, 0, "one input channel not silent"},
        {0.0f, 0x3, 0, "the product's endless tail keeps the graph running"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        ASSERT_EQ(host->setProcessorState(plainRecord("", c.bypass, {1.0f, 1.0f, 0.0f})), kResultOk);
        ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
        ProcessBlock block(64, {2, 2}, {2});
        block.setInputSilenceFlags(0, c.inputFlags);
        // The side chain is flagged as well, because it counts as an input: silence on the main
        // bus alone would not be enough to skip the graph.
        block.setInputSilenceFlags(1, c.inputFlags);
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        EXPECT_EQ(block.outputSilenceFlags(0), c.outputFlags);
    }
}

TEST_F(Vst3PluginProcessorTest, aLearnedControllerMovingAParameterReportsItToTheHost) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    auto host = processorOnly();
    ControllerMapping map;
    map.set(7, static_cast<std::int32_t>(kGain));
    BinaryMemoryWriter writer;
    map.write(writer);
    ASSERT_EQ(sendBytes(*host, vst3protocol::kControllerMapping, writer.bytes()), kResultOk);
    ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);

    ProcessBlock block(64, {2, 2}, {2});
    block.addPoint(vst3protocol::kFirstControllerId + 7, 0, 0.5);
    ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
    HostParameterList& list = *host->processor()->hostParameters();
    const float gain = valuesOf(*host)[0];
    // The point 0.5 first becomes the MIDI value 63, which is then spread over the gain's range of
    // 4: 4 times 63 / 127 is about 1.984, not 2.
    EXPECT_NEAR(gain, 4.0f * 63.0f / 127.0f, 1e-5f);
    std::size_t entries = 0;
    // One parameter can have several entries in the host's list. The walk starts at the entry that
    // governs the present value and follows the chain until -1, and each entry must have received
    // one output point with the value in its own scale.
    for (std::int32_t entry = list.governingEntry(0, gain); entry != -1; entry = list.nextEntryOf(entry)) {
        SCOPED_TRACE(entry);
        ++entries;
        const auto points = block.outputPoints(static_cast<Vst::ParamID>(entry));
        ASSERT_EQ(points.size(), 1u);
        EXPECT_NEAR(points[0].value, list.toHostValue(entry, gain), 1e-6);
    }
    // Guards against a walk that ends at once, in which case none of the checks inside the loop
    // would have run.
    EXPECT_GE(entries, 1u);
}

TEST_F(Vst3PluginProcessorTest, hostEventsBecomeMidiMessagesWithClampedBytes) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The event structure holds its variants in a union, so just the member matching the type is
    // filled. The initialisers go by position: the amount is the fourth field of a note on but the
    // third of a note off and of a poly pressure.
    const auto event = [](Vst::Event::EventTypes type, int16 pitch, float amount) {
        Vst::Event made{};
        made.type = static_cast<uint16>(type);
        if (type == Vst::Event::kNoteOnEvent) made.noteOn = {0, pitch, 0.0f, amount, 0, -1};
        if (type == Vst::Event::kNoteOffEvent) made.noteOff = {0, pitch, amount, -1, 0.0f};
        if (type == Vst::Event::kPolyPressureEvent) made.polyPressure = {0, pitch, amount, -1};
        return made;
    };
    struct Case {
        Vst::Event event;
        std::vector<std::pair<std::int32_t, float>> notes;
        std::vector<std::pair<std::int32_t, float>> releases;
        std::vector<std::pair<std::int32_t, float>> polyPressures;
        const char* catches;
    };
    // Amounts are scaled to 127 and cut to whole numbers: 0.25 gives 31.75 and so 31, 0.75 gives
    // 95.25 and so 95. Amounts out of range stop at 0 or 127. Not-a-number becomes velocity 0, and
    // MIDI treats a note on of velocity 0 as a note off, so that case lands among the releases.
    const Case kCases[] = {
        {event(Vst::Event::kNoteOnEvent, 60, 0.5f), {{60, 63.0f / 127.0f}}, {}, {}, "note on"},
        {event(Vst::Event::kNoteOffEvent, 61, 0.25f), {}, {{61, 31.0f / 127.0f}}, {}, "note off"},
        {event(Vst::Event::kPolyPressureEvent, 62, 0.75f), {}, {}, {{62, 95.0f / 127.0f}}, "poly pressure"},
        {event(Vst::Event::kNoteOnEvent, 60, 3.0f), {{60, 1.0f}}, {}, {}, "a velocity above 1"},
        {event(Vst::Event::kNoteOnEvent, 60, kNaN), {}, {{60, 0.0f}}, {}, "no velocity: a note on of 0"},
        {event(Vst::Event::kPolyPressureEvent, 62, -2.0f), {}, {}, {{62, 0.0f}}, "a pressure below 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        auto host = processorOnly();
        ListeningRecorder recorder(*host);
        ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);
        ProcessBlock block(64, {2, 2}, {2});
        block.addEvent(c.event);
        // Each case also sends a bend that is not a number. Converting such a value straight to an
        // integer is undefined in C++, so it has to be caught before the conversion.
        block.addPoint(vst3protocol::kPitchBendId, 0, std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        EXPECT_EQ(recorder.notes, c.notes);
        EXPECT_EQ(recorder.releases, c.releases);
        EXPECT_EQ(recorder.polyPressures, c.polyPressures);
        ASSERT_EQ(recorder.bends.size(), 1u);
        EXPECT_NEAR(recorder.bends[0], -0.5f, 1e-6f) << "a bend of no value is the lowest";
    }
}

// While the MIDI state parameter is on, notes and controllers are withheld from the receiver.
// Controller learning must go on regardless, so the two have to branch apart before that check.
TEST_F(Vst3PluginProcessorTest, theMidiStateKeepsMidiFromTheReceiverButNotFromTheLearner) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    for (const float midiState : {0.0f, 1.0f}) {
        SCOPED_TRACE(midiState);
        auto host = processorOnly();
        GenericPluginProcessor& product = *host->processor()->productProcessor();
        // The test product has no MIDI state parameter of its own: its on/off parameter stands in.
        product.midiStateParameter = product.parameter(static_cast<int>(kLocked));
        // The third value of the record sets the parameter chosen above, so the state is in place
        // before any MIDI arrives.
        ASSERT_EQ(host->setProcessorState(plainRecord("", 0.0f, {1.0f, 1.0f, midiState})), kResultOk);
        ListeningRecorder recorder(*host);
        ASSERT_EQ(host->startProcessing(48000.0, 64), kResultOk);

        ProcessBlock block(64, {2, 2}, {2});
        block.addPoint(vst3protocol::kFirstControllerId + 9, 0, 1.0);
        block.addEvent(vst3test::noteEvent(true, 10, 60, 1.0f));
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        const bool receives = midiState == 0.0f;
        EXPECT_EQ(recorder.controllers.size(), receives ? 1u : 0u);
        EXPECT_EQ(recorder.notes.size(), receives ? 1u : 0u);
        const auto notices = block.outputPoints(vst3protocol::kNoticeId);
        ASSERT_EQ(notices.size(), 1u) << "the learner heard the controller";
        // The low byte is the controller number plus one, so controller 9 appears as 10 whether or
        // not the receiver was allowed to hear it.
        EXPECT_EQ(std::llround(notices[0].value * 65536.0) & 0xFF, 10);
        product.midiStateParameter = nullptr;
    }
}

// Covers a host that gives a tempo but does not move its musical position. The processor must then
// count on by itself, by the length of whole host blocks, even where a parameter point divides a
// block into pieces.
TEST_F(Vst3PluginProcessorTest, aMusicalPositionThatStandsStillAdvancesByWholeHostBlocks) {
    ScopedEnvironment flags(kFlags, kPlainFlags);
    constexpr double kTempo = 120.0;
    constexpr double kRate = 48000.0;
    auto host = processorOnly();
    ASSERT_EQ(host->startProcessing(kRate, 512), kResultOk);
    std::int32_t total = 0;
    for (const std::int32_t frames : {512, 300}) {
        ProcessBlock block(frames, {2, 2}, {2});
        block.setTempo(kTempo);
        // A point inside the block splits it in two process calls of the processor.
        block.addPoint(kGain, 100, 0.5);
        ASSERT_EQ(block.run(*host->audioProcessor()), kResultOk);
        total += frames;
    }
    // The position belongs to the start of a block, so a third one is needed to see the sum of the
    // first two. Its own 64 samples do not count.
    ProcessBlock next(64, {2, 2}, {2});
    next.setTempo(kTempo);
    ASSERT_EQ(next.run(*host->audioProcessor()), kResultOk);
    // At 120 beats a minute, two beats pass each second. The 512 and 300 samples make 812, and 812
    // / 48000 seconds times 2 is about 0.03383 beats. Counting the piece before a split twice
    // would give more.
    EXPECT_NEAR(host->processor()->productProcessor()->beatPosition(), kTempo / 60.0 * total / kRate, 1e-9);
}

// The product's endless tail must reach the host as the special VST3 constant and not as some
// large sample count. It is the same tail that keeps the graph running on silent input in the
// silence flag test.
TEST_F(Vst3PluginProcessorTest, anEndlessTailIsTheInterfacesInfiniteTail) {
    auto host = processorOnly();
    EXPECT_EQ(host->audioProcessor()->getTailSamples(), Vst::kInfiniteTail);
}

} // namespace
