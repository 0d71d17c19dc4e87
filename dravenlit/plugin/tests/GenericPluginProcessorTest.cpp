/*
 * Feeds blocks of samples, parameter changes and MIDI events to a TestProcessor and compares what
 * comes out with tables of cases. The usual path is to queue changes or events, run a block
 * through process(), then read the output buffers and the lists in which the processor and its
 * adapter recorded chunks, notes, applied changes and messages. That order matters, because what
 * is queued shows its effect only once a later block, or reset(), has taken it up. Positions count
 * samples from a processor's first block, so table cases build a fresh processor to start again at
 * 0. The setup mode, the hook counters and the floating point control word outlive a single
 * processor, so tests restore them or compare differences.
 */
#include "dravenlit/plugin/GenericPluginProcessor.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/MidiDecoder.h"
#include "dravenlit/wave/Environment.h"

#include "TestProcessor.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using testproduct::HostBuffers;
using testproduct::midiEvent;
using testproduct::RecordingProcessorAdapter;
using testproduct::Settings;
using testproduct::Source;
using testproduct::TestProcessor;
using Chunk = TestProcessor::Chunk;

namespace {

// No test passes a longer block than this. The transport cases use it in full, so a longer block
// needs a larger capacity here.
constexpr std::int32_t kCapacity = 22050;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;

// Sets the inputs only. Tests that must prove an output was written, and not merely left at zero,
// fill the outputs themselves.
void fill(HostBuffers& buffers, float value) {
    for (auto& channel : buffers.in)
        std::fill(channel.begin(), channel.end(), value);
}

// Passes the channel counts of the buffers along, so a test chooses its host layout just by how it
// builds HostBuffers. The tests that need null pointers or false counts call the processor
// directly.
void process(TestProcessor& processor, HostBuffers& buffers, std::int32_t frames,
             std::int32_t* flags = nullptr) {
    processor.process(buffers.inputs(), buffers.inputCount(), buffers.outputs(), buffers.outputCount(),
                      frames, flags);
}

/** The setup mode is process-wide: every test that sets it gives it back. */
class SetupMode {
public:
    // The destructor sets 0 and not the mode found here, so two nested guards would not restore
    // the outer one.
    explicit SetupMode(std::int32_t mode) { GenericPluginProcessor::setSetupMode(mode); }
    ~SetupMode() { GenericPluginProcessor::setSetupMode(0); }
    // A copy would set the mode back to 0 when it dies, while the first guard still counts on its
    // own mode.
    SetupMode(const SetupMode&) = delete;
    SetupMode& operator=(const SetupMode&) = delete;
};

// A chunk is written as its start and its length. The entries of decodedAt are sample positions in
// the order of decoding, which for late or misplaced events differ from the offsets that were
// queued.
struct SplitCase {
    std::int32_t frames;
    std::vector<std::int32_t> eventOffsets;
    std::vector<Chunk> chunks;
    std::vector<std::int64_t> decodedAt;
    const char* catches;
};

} // namespace

TEST(GenericPluginProcessor, splitsEachBlockAtItsEventsAndIntoChunksOfAtMost256) {
    // In the first case the event at 100 ends a chunk of 100 frames. The 412 frames left are cut
    // from there and not at multiples of 256: 256 frames from 100, then 156 from 356. With offsets
    // 200 and 100 the first event moves the position to 200, so the second, already behind it, is
    // decoded at 200 as well and makes no chunk of its own.
    const SplitCase cases[] = {
        {512, {100}, {{0, 100}, {100, 256}, {356, 156}}, {100}, "an event inside a block splits it there"},
        {1000,
         {},
         {{0, 256}, {256, 256}, {512, 256}, {768, 232}},
         {},
         "a long block is cut into chunks of 256"},
        {300, {0}, {{0, 256}, {256, 44}}, {0}, "an event at the start is decoded before any chunk"},
        {300, {256}, {{0, 256}, {256, 44}}, {256}, "an event on a chunk boundary adds no chunk"},
        {300, {700}, {{0, 256}, {256, 44}}, {300}, "an event beyond the block is decoded at its end"},
        {300,
         {200, 100},
         {{0, 200}, {200, 100}},
         {200, 200},
         "an event behind the position is decoded at once"},
        {512, {-3}, {{0, 256}, {256, 256}}, {0}, "a negative offset is decoded at once"},
        {0, {5}, {}, {0}, "an empty block still decodes what is queued"},
    };
    // The trace names the failing case, as the expectations in the loop are the same lines for
    // each of them.
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        HostBuffers buffers(2, 2, kCapacity);
        for (std::size_t i = 0; i < c.eventOffsets.size(); ++i)
            ASSERT_TRUE(processor.queueMidiEvent(
                midiEvent(kNoteOn, static_cast<std::uint8_t>(60 + i), 100, c.eventOffsets[i])));
        process(processor, buffers, c.frames);

        // Compares the whole list, so a surplus or an empty chunk fails as surely as a wrong
        // length.
        EXPECT_EQ(processor.chunks.all(), c.chunks);
        std::vector<std::int64_t> decoded;
        for (const TestProcessor::Note& note : processor.notes.all())
            decoded.push_back(note.at);
        EXPECT_EQ(decoded, c.decodedAt);
    }
}

TEST(GenericPluginProcessor, neverRendersAChunkLongerThan256WhateverTheBlocksAndEvents) {
    TestProcessor processor;
    HostBuffers buffers(2, 2, kCapacity);
    // The fixed seed makes a failure repeatable with the same standard library. The distributions
    // may yield other numbers in another one, so the test relies on no particular sequence.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::int32_t> blockSize(0, 2048);
    std::uniform_int_distribution<std::int32_t> eventCount(0, 3);

    std::int64_t total = 0;
    for (int block = 0; block < 200; ++block) {
        const std::int32_t frames = blockSize(random);
        // Reaches ten samples past both ends of the block, so that early and late events are mixed
        // with those inside. For an empty block the range is still valid, -10 to 10.
        std::uniform_int_distribution<std::int32_t> offset(-10, frames + 10);
        for (std::int32_t e = eventCount(random); e > 0; --e)
            processor.queueMidiEvent(midiEvent(kNoteOn, 60, 1, offset(random)));
        process(processor, buffers, frames);
        total += frames;
    }

    // Starts run on across blocks. Blocks of 300 and 100 frames without events would give chunks
    // at 0, 256 and 300, and the sum of their lengths must be 400.
    std::int64_t expectedStart = 0;
    for (const Chunk& chunk : processor.chunks.all()) {
        // An empty block, or two events at the same offset, must not leave a chunk of no frames
        // behind.
        ASSERT_GE(chunk.frames, 1);
        ASSERT_LE(chunk.frames, GenericPluginProcessor::kMaximumChunk);
        ASSERT_EQ(chunk.start, expectedStart) << "chunks follow each other without gap or overlap";
        expectedStart += chunk.frames;
    }
    EXPECT_EQ(expectedStart, total);
}

TEST(GenericPluginProcessor, appliesAControllerMadeChangeAtTheSampleOfItsEvent) {
    TestProcessor processor;
    RecordingProcessorAdapter adapter;
    processor.setAdapter(&adapter);
    // From here on controller 7 writes the gain, so the value 0 sent below turns the signal off.
    processor.controllerMap()->set(7, processor.gain.index());
    HostBuffers buffers(2, 2, kCapacity);
    fill(buffers, 1.0f);

    processor.queueMidiEvent(midiEvent(kControlChange, 7, 0, 100));
    process(processor, buffers, 512);

    // With an input of 1.0 the output equals the gain itself. Samples 0 to 99 still have the old
    // gain, and sample 100 is the first with the new one, which shows that the block was split at
    // the event.
    for (std::int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(buffers.out[0][static_cast<std::size_t>(k)], k < 100 ? 1.0f : 0.0f) << "sample " << k;
    EXPECT_EQ(processor.gain.value(), 0.0f);
    EXPECT_EQ(adapter.changed.all(), std::vector<std::int32_t>{processor.gain.index()})
        << "a change the processor made itself goes to the host";
}

TEST(GenericPluginProcessor, appliesAHostChangeAtTheNextBlockWithoutReportingItBack) {
    TestProcessor processor;
    RecordingProcessorAdapter adapter;
    processor.setAdapter(&adapter);
    HostBuffers buffers(2, 2, kCapacity);
    fill(buffers, 1.0f);
    // A first block moves the position to 64, so that the time recorded for the change below
    // cannot be confused with a start at 0.
    process(processor, buffers, 64);

    processor.gain.setValue(0.5f, GenericPluginBase::kFromHost);
    process(processor, buffers, 64);

    EXPECT_EQ(buffers.out[1][0], 0.5f);
    EXPECT_EQ(processor.hooksCalled.load(), 1);
    // The change came in marked as the host's own, so the adapter must hear nothing of it. The
    // test before this one covers the opposite case, a change made by a controller.
    EXPECT_EQ(adapter.changed.count, 0u);
    ASSERT_EQ(processor.applied.count, 1u);
    // The change takes effect at the very start of the second block, which begins at sample 64.
    EXPECT_EQ(processor.applied.items[0].at, 64);
}

TEST(GenericPluginProcessor, holdsChangesBackWhileABatchIsOpen) {
    TestProcessor processor;
    HostBuffers buffers(2, 2, kCapacity);
    fill(buffers, 1.0f);

    processor.beginChange();
    processor.gain.setValue(0.25f, GenericPluginBase::kFromHost);
    process(processor, buffers, 32);
    EXPECT_EQ(buffers.out[0][0], 1.0f) << "half a batch never reaches the audio thread";

    processor.endChange();
    processor.endChange(); // unbalanced: refused, the depth does not go below 0
    process(processor, buffers, 32);
    EXPECT_EQ(buffers.out[0][0], 0.25f);

    processor.gain.setValue(0.5f, GenericPluginBase::kFromHost);
    process(processor, buffers, 32);
    EXPECT_EQ(buffers.out[0][0], 0.5f) << "an extra endChange must not hold later changes back";
}

TEST(GenericPluginProcessor, appliesEveryQueuedChangeInOneForwarderBatch) {
    // Counts calls of the forwarder. Three applied changes against one call show that the
    // forwarding is gathered over the block and not done per change.
    struct BatchCounter {
        void onBatch(void*) { ++batches; }
        int batches = 0;
    } counter;
    TestProcessor processor;
    processor.forwardOnApply = &processor.forwarders.add(counter, &BatchCounter::onBatch);
    HostBuffers buffers(2, 2, kCapacity);

    processor.gain.setValue(0.1f, GenericPluginBase::kFromHost);
    processor.gain.setValue(0.2f, GenericPluginBase::kFromHost);
    processor.bypassSwitch.setValue(1.0f, GenericPluginBase::kFromHost);
    process(processor, buffers, 16);

    // Both gain changes are applied, one after the other. The later one does not replace the
    // earlier in the queue.
    EXPECT_EQ(processor.applied.count, 3u);
    EXPECT_EQ(counter.batches, 1);
}

TEST(GenericPluginProcessor, dropsQueuedChangesOfUnknownParametersAndJumpsOnAChangeOfAll) {
    TestProcessor processor;
    HostBuffers buffers(2, 2, kCapacity);
    // Moves the position to 100, so that a reset time taken at the next block differs from the 0
    // of a new processor.
    process(processor, buffers, 100);

    // No parameter has the index 99 or -7. Both changes travel through the queue like others and
    // must be dropped when the block takes them out.
    processor.parameterChanged(99, 1.0f, GenericPluginBase::kFromHost);
    processor.parameterChanged(-7, 1.0f, GenericPluginBase::kFromHost);
    processor.allChanged();
    process(processor, buffers, 50);

    EXPECT_EQ(processor.applied.count, 0u);
    EXPECT_EQ(processor.environment().lastResetTime(), 100) << "the smoothed values jump from here on";
    EXPECT_EQ(processor.environment().lastFullResetTime(), 0) << "a change of all only moves the reset time";
}

namespace {

/** More gain changes than the parameter queue has room for (65534), with no block to drain them. */
void fillParameterQueue(TestProcessor& processor) {
    // The two values alternate so that each call changes the gain. The last one is 0.2, as 69999
    // is odd, so the 0.5 that a case sets afterwards can be told from either of them.
    for (int i = 0; i < 70000; ++i)
        processor.gain.setValue(i % 2 == 0 ? 0.1f : 0.2f, GenericPluginBase::kFromHost);
}

// Plain function pointers are enough here because the lambdas in the table capture nothing. They
// get the processor and buffers of their case as arguments instead.
struct OverflowCase {
    void (*change)(TestProcessor&);
    bool (*arrived)(TestProcessor&, const HostBuffers&);
    const char* catches;
};

} // namespace

TEST(GenericPluginProcessor, deliversAChangeItsFullQueueCouldNotTakeAtTheNextBlock) {
    // The first case looks at the first sample of one channel and the last of the other, so the
    // late value must hold for the whole block of 32 frames and on both channels.
    const OverflowCase cases[] = {
        {[](TestProcessor& p) { p.gain.setValue(0.5f, GenericPluginBase::kFromHost); },
         [](TestProcessor&, const HostBuffers& b) { return b.out[0][0] == 0.5f && b.out[1][31] == 0.5f; },
         "the graph's listeners hear the value the full queue dropped"},
        {[](TestProcessor& p) { p.bypassSwitch.setValue(1.0f, GenericPluginBase::kFromHost); },
         [](TestProcessor& p, const HostBuffers&) { return p.bypassStage()->isBypassed(); },
         "the processor's own reaction runs too: the bypass switch bypasses"},
        {[](TestProcessor& p) { p.allChanged(); },
         [](TestProcessor& p, const HostBuffers&) { return p.environment().lastResetTime() == 32; },
         "a change of all that found no room still makes the smoothed values jump"},
    };
    for (const OverflowCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        HostBuffers buffers(2, 2, kCapacity);
        fill(buffers, 1.0f);
        // Puts the position at 32, which is the reset time the third case expects. Without this
        // block it could not be told from the initial 0.
        process(processor, buffers, 32);

        // The queue has to be full before the change under test is made. The other way round the
        // change would find room and the case would prove nothing.
        fillParameterQueue(processor);
        c.change(processor);
        process(processor, buffers, 32);
        EXPECT_TRUE(c.arrived(processor, buffers));
    }
}

namespace {

// Keeps the last value a parameter passed to its listeners, to be compared with the value the
// parameter itself stores. Before the first call it is 0 or false.
template <class T> struct LastHeard : ValueAssignable<T> {
    void setValue(const T& heard, const void*) override { value = heard; }
    T value{};
};

// Builds a bare message without an offset, because the race test gives it straight to a decoder
// and not to the event queue of a block.
MidiMessage controllerMessage(std::uint8_t number, std::uint8_t value) {
    MidiMessage message;
    message.status = kControlChange;
    message.data1 = number;
    message.data2 = value;
    return message;
}

} // namespace

TEST(GenericPluginProcessor, endsEveryRaceOfHostAndMidiWritersWithTheStoredValueApplied) {
    // The host's parameter thread and a mapped MIDI controller write the same parameters at the same moment,
    // round after round; after each round the audio side must hold what the parameters store.
    constexpr int kRounds = 3000;
    constexpr std::uint8_t kGainController = 7;
    constexpr std::uint8_t kBypassController = 8;
    constexpr auto kLimit = std::chrono::seconds(60);
    TestProcessor processor;
    processor.controllerMap()->set(kGainController, processor.gain.index());
    processor.controllerMap()->set(kBypassController, processor.bypassSwitch.index());
    LastHeard<float> gainHeard;
    LastHeard<bool> bypassHeard;
    processor.gain.addListener(gainHeard);
    processor.bypassSwitch.addListener(bypassHeard);
    // Works on the processor's own event receiver, so the MIDI thread changes parameters at the
    // moment it calls receive() and not inside process(). That is what lets it collide with the
    // host thread.
    MidiDecoder decoder(processor.eventReceiver());
    HostBuffers buffers(2, 2, kCapacity);

    // The main thread raises round to r to release both writers, which wait for at least that
    // number. It starts at -1 so that neither of them runs before round 0. Each writer adds 1 to
    // written after its two writes, so round r is complete at 2 * (r + 1).
    std::atomic<int> round{-1};
    std::atomic<int> written{0};
    std::atomic<bool> gaveUp{false};
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // A spin rather than a wait, so that both writers leave it at nearly the same moment. It yields, so that
    // three spinning threads on two cores do not take turns by whole time slices (over half a minute in all).
    const auto spinUntil = [&](auto ready) {
        while (!ready()) {
            // The first thread to pass the deadline sets the flag, and the others leave their spin
            // when they see it. The time is looked at only while the condition is not met, so a
            // round that is ready is never cut short.
            if (gaveUp.load() || std::chrono::steady_clock::now() > deadline) {
                gaveUp.store(true);
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    };
    std::thread host([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (!spinUntil([&] { return round.load() >= r; })) return;
            // The host's gain repeats after 97 rounds and the controller's after 128. The two have
            // no common factor, so within 3000 rounds no pair of values comes twice.
            processor.gain.setValue(0.5f + 0.001f * static_cast<float>(r % 97), GenericPluginBase::kFromHost);
            // In even rounds the host writes 0 and the controller 127, in odd rounds 1 and 0. The
            // two disagree in each round, so a lost last write shows up as a wrong state.
            processor.bypassSwitch.setValue(static_cast<float>(r % 2), GenericPluginBase::kFromHost);
            // Must follow both writes, as the main thread takes this count as the sign that the
            // round's values are stored.
            written.fetch_add(1);
        }
    });
    std::thread midi([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (!spinUntil([&] { return round.load() >= r; })) return;
            decoder.receive(controllerMessage(kGainController, static_cast<std::uint8_t>(r % 128)));
            decoder.receive(controllerMessage(kBypassController, r % 2 == 0 ? 127 : 0));
            written.fetch_add(1);
        }
    });

    int gainApart = 0;
    int bypassApart = 0;
    int firstApart = -1;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r);
        // The block runs only when both writers are done, and they cannot go on before round is
        // raised again. What is compared below therefore stands still.
        if (!spinUntil([&] { return written.load() == 2 * (r + 1); })) break;
        process(processor, buffers, 16);
        // Exact equality is right here, since the listener should have got the very value that is
        // stored and not one computed again.
        const bool gainAgrees = gainHeard.value == processor.gain.value();
        const bool bypassAgrees = bypassHeard.value == processor.bypassSwitch.entry();
        gainApart += gainAgrees ? 0 : 1;
        bypassApart += bypassAgrees ? 0 : 1;
        // Remembers the first round that failed, while the counters tell how often it happened.
        if (firstApart == -1 && !(gainAgrees && bypassAgrees)) firstApart = r;
    }
    // If the loop was left early, a writer may still be spinning. The flag ends its wait, and both
    // threads must be joined before they are destroyed, or the program would terminate.
    gaveUp.store(true);
    host.join();
    midi.join();

    EXPECT_EQ(written.load(), 2 * kRounds) << "the rounds ran out of time";
    EXPECT_EQ(gainApart, 0) << "first round apart: " << firstApart;
    EXPECT_EQ(bypassApart, 0) << "first round apart: " << firstApart;
}

TEST(GenericPluginProcessor, runsEveryBlockWithItsControlWordAndGivesTheHostItsOwnBack) {
    // The control word belongs to the thread and would stay changed for the tests that follow.
    const std::uint32_t original = _mm_getcsr();
    struct WordCase {
        std::uint32_t host;
        const char* catches;
    };
    const WordCase cases[] = {
        {0x1F80, "the usual default"},
        {0x3F80, "rounding down must not leak into the block, nor 0x9FC0 out of it"},
        {0x5F80 | 0x0020, "rounding up with a sticky flag set"},
        {GenericPluginProcessor::kAudioControlWord, "already the audio word"},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        HostBuffers buffers(2, 2, kCapacity);
        _mm_setcsr(c.host);
        process(processor, buffers, 300);
        // Read directly after the block and before the old word is put back, so that nothing else
        // can alter it in between.
        const std::uint32_t after = _mm_getcsr();
        _mm_setcsr(original);

        // The whole word is compared, sticky flags included. Flags raised while the block runs
        // must not reach the host, and the one it had set must still be there.
        EXPECT_EQ(after, c.host);
        // The low six bits are the sticky exception flags, which the block's own arithmetic may
        // set. Only the remaining bits are settings.
        EXPECT_EQ(processor.controlWordSeen & ~0x3Fu, GenericPluginProcessor::kAudioControlWord);
    }
}

TEST(GenericPluginProcessor, tellsTheInterfaceTheLastControllerOfABlockWithEvents) {
    struct MessageCase {
        std::vector<GenericPluginProcessor::MidiEvent> events;
        std::vector<std::int32_t> messages;
        const char* catches;
    };
    // The expected list holds one entry per message. An empty list means that no message was sent
    // at all, which differs from a single message of -1.
    const MessageCase cases[] = {
        {{}, {}, "a block without events tells nothing"},
        {{midiEvent(kNoteOn, 60, 10, 0)}, {-1}, "events without a controller tell -1"},
        {{midiEvent(kControlChange, 7, 10, 5), midiEvent(kControlChange, 11, 10, 9)},
         {11},
         "the last controller"},
        {{midiEvent(kControlChange, 7, 10, 9000)}, {7}, "an event decoded at the block's end counts too"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        RecordingProcessorAdapter adapter;
        processor.setAdapter(&adapter);
        HostBuffers buffers(2, 2, kCapacity);
        for (const auto& event : c.events)
            processor.queueMidiEvent(event);
        process(processor, buffers, 256);
        EXPECT_EQ(adapter.messages.all(), c.messages);
    }
}

TEST(GenericPluginProcessor, handsProgramChangesWithTheirBankToTheAdapter) {
    TestProcessor processor;
    RecordingProcessorAdapter adapter;
    processor.setAdapter(&adapter);
    HostBuffers buffers(2, 2, kCapacity);

    // Controllers 0 and 32 carry the upper and lower seven bits of the bank, so 3 and 5 give 3 *
    // 128 + 5 = 389. Both come before the program change, which takes the bank as it stands at
    // that moment.
    processor.queueMidiEvent(midiEvent(0xB0, 0, 3, 0));
    processor.queueMidiEvent(midiEvent(0xB0, 32, 5, 0));
    processor.queueMidiEvent(midiEvent(0xC0, 7, 0, 10));
    process(processor, buffers, 64);

    ASSERT_EQ(adapter.programs.count, 1u);
    EXPECT_EQ(adapter.programs.items[0].bank, 389);
    EXPECT_EQ(adapter.programs.items[0].program, 7);
}

TEST(GenericPluginProcessor, refusesMidiWhileTheMidiStateIsOnAndCallsItsHookOnce) {
    TestProcessor processor;
    HostBuffers buffers(2, 2, kCapacity);

    processor.midiSwitch.setValue(1.0f, GenericPluginBase::kFromHost);
    // The switch is a queued change like others, so the state turns only with this block.
    process(processor, buffers, 32);
    EXPECT_EQ(processor.midiState(), 1);
    EXPECT_EQ(processor.midiStateHooks, 1);
    EXPECT_FALSE(processor.queueMidiEvent(midiEvent(kNoteOn, 60, 100, 0)));

    processor.midiSwitch.setValue(0.0f, GenericPluginBase::kFromHost);
    process(processor, buffers, 32);
    EXPECT_TRUE(processor.queueMidiEvent(midiEvent(kNoteOn, 60, 100, 0)));
    process(processor, buffers, 32);
    // Only the second note arrives. The refused one was not kept for later.
    EXPECT_EQ(processor.notes.count, 1u);
    // Still 1 after switching off, so the hook belongs to switching on.
    EXPECT_EQ(processor.midiStateHooks, 1);
}

TEST(GenericPluginProcessor, fillsTheOutputsInSetupModeWithoutRunningTheGraph) {
    struct ModeCase {
        std::int32_t mode;
        bool noise;
    };
    // Mode 1 asks for silence. The modes 2 and -5 both ask for noise, so a negative mode must not
    // be taken for off.
    for (const ModeCase c : {ModeCase{1, false}, ModeCase{2, true}, ModeCase{-5, true}}) {
        SCOPED_TRACE(c.mode);
        const SetupMode setup(c.mode);
        TestProcessor processor;
        HostBuffers buffers(2, 2, kCapacity);
        // An input of 0.7 lies far above the 0.1 allowed below, so a signal passed on from the
        // input would be noticed.
        fill(buffers, 0.7f);
        process(processor, buffers, 1000);

        EXPECT_EQ(processor.chunks.count, 0u);
        // Starts with the limits swapped, so that the first sample within range replaces both.
        float lowest = 1.0f;
        float highest = -1.0f;
        for (const auto& channel : buffers.out)
            for (std::int32_t k = 0; k < 1000; ++k) {
                lowest = std::min(lowest, channel[static_cast<std::size_t>(k)]);
                highest = std::max(highest, channel[static_cast<std::size_t>(k)]);
            }
        EXPECT_GE(lowest, 0.0f);
        EXPECT_LE(highest, 0.1f);
        if (c.noise)
            EXPECT_GT(highest, lowest);
        else
            EXPECT_EQ(highest, 0.0f);
    }
}

TEST(GenericPluginProcessor, extrapolatesAPositionThatStandsStillAndWrapsAt256Beats) {
    struct TransportCase {
        double tempo;
        std::int32_t frames;
        int blocks;
        double beats;
        const char* catches;
    };
    // At 120 beats a minute 22050 samples last half a second, which is one beat. At 120 * 257 each
    // block adds 257 beats, so two blocks make 514, and 514 - 2 * 256 leaves 2.
    const TransportCase cases[] = {
        {120.0, 22050, 3, 3.0, "120 beats a minute advance one beat per 22050 samples at 44100 Hz"},
        {120.0 * 256.0, 22050, 1, 0.0, "256 beats wrap to 0"},
        {120.0 * 257.0, 22050, 2, 2.0, "and on from there"},
    };
    for (const TransportCase& c : cases) {
        SCOPED_TRACE(c.catches);
        TestProcessor processor;
        HostBuffers buffers(2, 2, kCapacity);
        for (int b = 0; b < c.blocks; ++b) {
            process(processor, buffers, c.frames);
            // Reporting the position 0.0 after each block plays a host whose position does not
            // move. The processor then has to advance by the length of the block just run, which
            // is why process() comes first.
            processor.setTransport(c.tempo, 0.0f);
        }
        EXPECT_NEAR(processor.beatPosition(), c.beats, 1e-9);
    }

    TestProcessor processor;
    processor.setTransport(120.0, 17.5f);
    EXPECT_EQ(processor.beatPosition(), 17.5) << "a position that moves is taken as it is";
}

TEST(GenericPluginProcessor, routesTheSideChainOnlyWhenEnabledAndConnected) {
    struct RouteCase {
        Source source;
        std::int32_t flags;
        bool enabled;
        bool connected;
        float expected; // host channel c holds c + 1
        const char* catches;
    };
    // The connected source needs the flag, the switch and the connection together, and gives
    // silence when one is absent. The plain source never has a connection in this table, yet reads
    // 3.0 when flag and switch are set, and falls back to the main input otherwise.
    const RouteCase cases[] = {
        {Source::connectedSideChain, GenericPluginBase::kSideChainInput, true, true, 3.0f,
         "after the main channels"},
        {Source::connectedSideChain, GenericPluginBase::kSideChainInput, true, false, 0.0f, "not connected"},
        {Source::connectedSideChain, GenericPluginBase::kSideChainInput, false, true, 0.0f, "switched off"},
        {Source::connectedSideChain, 0, true, true, 0.0f, "a product without a side chain"},
        {Source::sideChain, GenericPluginBase::kSideChainInput, true, false, 3.0f,
         "the plain input reads it"},
        {Source::sideChain, GenericPluginBase::kSideChainInput, false, false, 1.0f,
         "switched off: the main input"},
        {Source::sideChain, 0, true, false, 1.0f, "none: the main input"},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Settings settings;
        settings.source = c.source;
        settings.flags = c.flags;
        TestProcessor processor(settings);
        processor.sideChainEnabled = c.enabled;
        processor.setSideChainConnected(c.connected);
        // Four inputs hold 1 to 4. The first two are the main channels, so 3.0 on the output means
        // the first side chain channel.
        HostBuffers buffers(4, 2, kCapacity);
        for (std::size_t channel = 0; channel < buffers.in.size(); ++channel)
            std::fill(buffers.in[channel].begin(), buffers.in[channel].end(),
                      static_cast<float>(channel + 1));
        process(processor, buffers, 300);
        EXPECT_EQ(buffers.out[0][0], c.expected);
        // Sample 299 lies in the second chunk, which starts at 256, so the routing has to hold
        // beyond the first one.
        EXPECT_EQ(buffers.out[0][299], c.expected);
    }
}

TEST(GenericPluginProcessor, refusesBadHostBuffersWithSilenceInsteadOfACrash) {
    TestProcessor processor;
    HostBuffers buffers(1, 4, kCapacity);
    fill(buffers, 1.0f);
    // The value 7.0 marks samples nobody wrote, so the zeros expected below must have been put
    // there by the processor.
    for (auto& channel : buffers.out)
        std::fill(channel.begin(), channel.end(), 7.0f);

    process(processor, buffers, 128);
    EXPECT_EQ(buffers.out[0][127], 1.0f);
    EXPECT_EQ(buffers.out[1][0], 0.0f) << "a channel the host does not deliver reads silence";
    EXPECT_EQ(buffers.out[2][0], 0.0f) << "outputs past the layout are silent";
    EXPECT_EQ(buffers.out[3][127], 0.0f);

    float* partial[2] = {buffers.out[0].data(), nullptr};
    processor.process(buffers.inputs(), 1, partial, 2, 128, nullptr);
    processor.process(nullptr, 3, nullptr, 2, 128, nullptr);
    processor.process(buffers.inputs(), -1, buffers.outputs(), -4, -128, nullptr);
    // The three blocks of 128 frames made chunks at 0, 128 and 256. Those with null buffers
    // therefore still ran and moved the position on, and only the negative one left no trace.
    EXPECT_EQ(processor.chunks.all().back(), (Chunk{256, 128})) << "a negative block is no block";

    Settings wrongLayout;
    wrongLayout.layout = 99;
    TestProcessor nothing(wrongLayout);
    buffers.out[0][0] = 7.0f;
    process(nothing, buffers, 64);
    EXPECT_EQ(buffers.out[0][0], 0.0f) << "a layout without channels has nothing to say";
}

TEST(GenericPluginProcessor, isSilentUntilInitialized) {
    // Derives from the processor directly and stops after the constructor, to reach the state that
    // TestProcessor has already left when a test gets it.
    struct Uninitialized : GenericPluginProcessor {
        Uninitialized() : GenericPluginProcessor(1) {}
    } processor;
    HostBuffers buffers(2, 2, 64);
    fill(buffers, 1.0f);
    for (auto& channel : buffers.out)
        std::fill(channel.begin(), channel.end(), 7.0f);
    processor.process(buffers.inputs(), 2, buffers.outputs(), 2, 64, nullptr);
    EXPECT_EQ(buffers.out[0][0], 0.0f);
    EXPECT_EQ(buffers.out[1][63], 0.0f);
}

TEST(GenericPluginProcessor, callsTheProcessHooksOfTheFirstAndTheLastProcessor) {
    // The counters run for the whole process and earlier tests have raised them, so only
    // differences from here are compared.
    const std::int32_t inits = testproduct::firstInstanceInits;
    const std::int32_t closes = testproduct::lastProcessorCloses;
    auto first = std::make_unique<TestProcessor>();
    auto second = std::make_unique<TestProcessor>();
    EXPECT_EQ(testproduct::firstInstanceInits - inits, 1);

    // One processor is still alive after this, so the closing hook must wait for the second.
    first.reset();
    EXPECT_EQ(testproduct::lastProcessorCloses - closes, 0);
    second.reset();
    EXPECT_EQ(testproduct::lastProcessorCloses - closes, 1);

    TestProcessor again;
    EXPECT_EQ(testproduct::firstInstanceInits - inits, 2)
        << "a process whose processors all went starts anew";
}

TEST(GenericPluginProcessor, tellsEveryChannelOfANewSampleRate) {
    TestProcessor processor;
    ASSERT_TRUE(processor.environment().setSampleRate(48000.0f));
    EXPECT_EQ(processor.rateChanges, 1);
    EXPECT_EQ(processor.testChannel(0).rateChanges, 1);
    EXPECT_EQ(processor.testChannel(1).rateChanges, 1);
    // Setting the current rate again succeeds as a call, but must not be passed on as a change.
    ASSERT_TRUE(processor.environment().setSampleRate(48000.0f));
    EXPECT_EQ(processor.rateChanges, 1) << "the same rate is no change";
}

TEST(GenericPluginProcessor, resetRestartsTheTransportAndAppliesWhatIsQueued) {
    TestProcessor processor;
    HostBuffers buffers(2, 2, kCapacity);
    fill(buffers, 1.0f);
    process(processor, buffers, 2205);
    // At 120 beats a minute a block of 2205 samples is a tenth of a beat, so the transport has
    // moved away from 0 before the reset.
    processor.setTransport(120.0, 0.0f);
    process(processor, buffers, 2205);

    processor.gain.setValue(0.5f, GenericPluginBase::kFromHost);
    processor.reset();
    EXPECT_EQ(processor.lastBlockSamples(), 0);
    // The same position again would be extrapolated by the last block. After the reset that block
    // counts 0 samples, so the result stays exactly 0.
    processor.setTransport(120.0, 0.0f);
    EXPECT_EQ(processor.beatPosition(), 0.0);
    // No block has run since the gain was set, so it was reset() that applied the change.
    EXPECT_EQ(processor.applied.count, 1u);
}

namespace {

/** Records lock and unlock, and whether it was read between them. */
struct Bracket {
    int locks = 0;
    int unlocks = 0;
    // Mutable because the sources are read through const methods, which still have to record the
    // access.
    mutable bool readUnlocked = false;
    // Equal counts mean that no lock is open at this moment. Once set, the flag stays, so a single
    // read outside the lock is not covered up by later ones.
    void read() const { readUnlocked = readUnlocked || locks == unlocks; }
};

class FakeAudio : public AudioSource {
public:
    void lock() override { ++bracket.locks; }
    void unlock() override { ++bracket.unlocks; }
    std::int32_t blockSize() const override { return 3; }
    const float* blockData(std::int32_t block, std::int32_t channel) const override {
        bracket.read();
        // Rows are ordered by block and then by channel. Block 1, channel 0 is row 2, with the
        // samples 7, 8 and 9.
        return samples[static_cast<std::size_t>(block * 2 + channel)].data();
    }
    std::int32_t blockCount() const override { return 2; }
    std::int32_t channelCount() const override { return 2; }

    Bracket bracket;
    std::array<std::array<float, 3>, 4> samples{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
};

class FakeSpectrum : public SpectrumSource {
public:
    void lock() override { ++bracket.locks; }
    void unlock() override { ++bracket.unlocks; }
    const float* spectrumData() const override {
        bracket.read();
        return values.data();
    }
    std::int32_t spectrumSize() const override { return 2; }
    std::int32_t spectrumTag() const override { return 0x5043; }

    Bracket bracket;
    std::array<float, 2> values{0.5f, 0.25f};
};

class FakeLevel : public LevelSource {
public:
    explicit FakeLevel(float base) : first(base) {}
    std::int32_t levelInfo() const override { return 1; }
    // Each index gives a different value, so levels written in the wrong order or left out are
    // noticed.
    float level(std::int32_t index) const override { return first + static_cast<float>(index); }
    void resetRequest() override { ++resets; }
    void secondRequest() override { ++seconds; }

    float first;
    int resets = 0;
    int seconds = 0;
};

} // namespace

TEST(GenericPluginProcessor, writesItsRealTimeDataWithEverySourceLockedWhileRead) {
    Settings settings;
    settings.flags = GenericPluginBase::kMidiOutput;
    TestProcessor processor(settings);
    FakeAudio audio;
    FakeSpectrum spectrum;
    FakeLevel level(10.0f);
    // The null entry is a place without a source, which still has to write its header.
    processor.audioSources = {&audio, nullptr};
    processor.levelSources = {&level};
    processor.spectra = {&spectrum};
    processor.queueMidiEvent(midiEvent(0x90, 64, 99, 0));

    std::ostringstream written;
    processor.writeRealTimeData(written);
    BinaryMemoryReader reader(written.str());

    // A braced list evaluates its elements from left to right, so the three reads happen in stream
    // order. Function arguments would not promise that.
    std::vector<std::int32_t> header = {reader.readInt32(), reader.readInt32(), reader.readInt32()};
    EXPECT_EQ(header, (std::vector<std::int32_t>{2, 2, 3}));
    for (float expected = 1.0f; expected <= 12.0f; expected += 1.0f)
        EXPECT_EQ(reader.readFloat(), expected) << "block by block, channel by channel";
    header = {reader.readInt32(), reader.readInt32(), reader.readInt32()};
    EXPECT_EQ(header, (std::vector<std::int32_t>{0, 0, 0})) << "an empty place keeps the reader in step";
    for (float expected = 10.0f; expected < 15.0f; expected += 1.0f)
        EXPECT_EQ(reader.readFloat(), expected);
    EXPECT_EQ(reader.readInt32(), 1);
    EXPECT_EQ(reader.readInt32(), 0x5043);
    EXPECT_EQ(reader.readInt32(), 2);
    EXPECT_EQ(reader.readFloat(), 0.5f);
    EXPECT_EQ(reader.readFloat(), 0.25f);
    ASSERT_TRUE(reader.good());

    const std::string bytes = written.str();
    // The MIDI part comes last, so it can be cut from the end: a mark of 1, the status 0x90, the
    // data bytes 64 and 99 as 0x40 and 0x63, and a final 0.
    const std::string midi = bytes.substr(bytes.size() - 5);
    EXPECT_EQ(midi, std::string("\x01\x90\x40\x63\x00", 5)) << "each queued message, then the end mark";

    for (const Bracket* b : {&audio.bracket, &spectrum.bracket}) {
        // One lock for each source covers all its reads. A second pair would mean that the data
        // could change between them.
        EXPECT_EQ(b->locks, 1);
        EXPECT_EQ(b->unlocks, 1);
        EXPECT_FALSE(b->readUnlocked);
    }
}

TEST(GenericPluginProcessor, passesTheInterfaceRequestsToItsLevelSources) {
    TestProcessor processor;
    FakeLevel a(0.0f);
    FakeLevel b(0.0f);
    FakeLevel c(0.0f);
    processor.levelSources = {&a, nullptr, &b, &c};

    // One byte per place, in order. The 1 resets the first source, the 3 falls on the empty place
    // and is used up there, the 2 reaches the third place, and the fourth finds no byte left. The
    // length is given so that exactly three bytes are sent.
    std::istringstream requests(std::string("\x01\x03\x02", 3));
    processor.readRealTimeRequest(requests);

    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(a.seconds, 0);
    EXPECT_EQ(b.resets, 0);
    EXPECT_EQ(b.seconds, 1);
    EXPECT_EQ(c.resets + c.seconds, 0) << "a short request leaves the remaining sources alone";
}
