/*
 * Exercises InterfaceVST through the calls a VST 2 host makes, with a ScriptedHost answering its
 * callbacks and a RecordingInstrument noting what gets through. Parameter changes and MIDI lists
 * go in first, a run of the plug-in turns them into block events, and the test reads them from the
 * instrument, calling forgetEvents where only the next block counts. The host is built before the
 * plug-in because construction and init may already call it. Whether a change goes straight to the
 * instrument or waits for a block depends on suspend and resume.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "PlugInFixture.h"

using namespace Zh::Trel;
using trel_test::HostBuffers;
using trel_test::HostEventList;
using trel_test::kProcessedValue;
using trel_test::PlugIn;
using vst2::testing::ScriptedHost;

namespace {

/** Holds an interface's processing lock from a thread of its own while it lives. */
class HeldLock {
public:
    // Returns only once the other thread owns the lock, so the caller can rely on it being taken.
    // A separate thread is used so that the processing call meets a different owner, whatever the
    // lock does when its own owner enters again.
    explicit HeldLock(Zh::Zbl::CriticalSection& lock)
        : holder([this, &lock] {
              lock.lock();
              std::unique_lock guard(mutex);
              isHeld = true;
              changed.notify_all();
              // Waiting gives up the mutex but keeps the processing lock. The condition is tested
              // on a flag, so neither a spurious wake-up nor a release that came before the wait
              // can go wrong.
              changed.wait(guard, [this] { return isReleased; });
              lock.unlock();
          }) {
        std::unique_lock guard(mutex);
        changed.wait(guard, [this] { return isHeld; });
    }
    ~HeldLock() {
        {
            // The mutex must be free again before the join: the holder needs it to return from its
            // wait, and joining with it held would never end. The join in turn ensures that the
            // lock is released when the destructor returns.
            std::lock_guard guard(mutex);
            isReleased = true;
        }
        changed.notify_all();
        holder.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isHeld = false;
    bool isReleased = false;
    // Has to stay the last member. Members are initialised in the order of declaration, and the
    // thread uses the mutex, the condition variable and both flags as soon as it starts.
    std::thread holder;
};

// Keeps the events of one type in the order in which they were recorded, so positions in the
// result can be compared with the order of delivery.
std::vector<InstrumentEvent> ofType(const std::vector<InstrumentEvent>& events, std::uint32_t type) {
    std::vector<InstrumentEvent> kept;
    for (const InstrumentEvent& e : events)
        if (e.type == type) kept.emplace_back().copyBody(e);
    return kept;
}

TEST(InterfaceVST, takesParameterChangesAtOnceBeforeProcessingAndAtTheNextBlockAfter) {
    ScriptedHost host;
    PlugIn plugIn;
    ASSERT_TRUE(plugIn.started);
    // While suspended no block will come to deliver a change, so setParameter has to reach the
    // instrument directly, here with mode 0.
    plugIn.effect->suspend();
    plugIn.effect->setParameter(3, 0.5f);
    ASSERT_EQ(plugIn.instrument->parameterCalls.size(), 1u);
    EXPECT_EQ(plugIn.instrument->parameterCalls[0].index, 3);
    EXPECT_EQ(plugIn.instrument->parameterCalls[0].value, 0.5f);
    EXPECT_EQ(plugIn.instrument->parameterCalls[0].mode, 0);

    plugIn.effect->resume();
    plugIn.effect->setParameter(4, 0.75f);
    EXPECT_EQ(plugIn.instrument->parameterCalls.size(), 1u) << "after resume the change waits for a block";
    // Filled with 9 so that the zeros checked below must have been written by the busy block and
    // cannot be left over.
    HostBuffers buffers(2, 2, 256, 9.0f);
    {
        // The braces end the hold before the next run, which needs the lock to process.
        HeldLock held(plugIn.effect->processingLock());
        plugIn.run(buffers, 256);
    }
    EXPECT_EQ(plugIn.instrument->processCalls.load(), 0) << "a block that finds the lock held waits for nothing";
    for (const auto& channel : buffers.out)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f) << "and is silence";
    plugIn.run(buffers, 256);
    VstPinProperties pin{};
    EXPECT_TRUE(plugIn.effect->getOutputProperties(1, &pin));
    EXPECT_STREQ(pin.label, "Out 1 R") << "a processed block keeps its layout";
    const std::vector<InstrumentEvent> changes = ofType(plugIn.instrument->recordedEvents(), InstrumentEvent::kParameter);
    ASSERT_EQ(changes.size(), 1u) << "the busy block consumed nothing";
    EXPECT_EQ(changes[0].frame, 0u);
    EXPECT_EQ(changes[0].index, 4);
    EXPECT_EQ(changes[0].value(), 0.75f);
    EXPECT_EQ(buffers.out[1][255], kProcessedValue);

    // Both ways in are tried with the bit cleared: the queued one while running and the direct one
    // after suspend. The single direct call counted at the end is the one from the start of the
    // test.
    plugIn.effect->setAcceptFlags(plugIn.effect->acceptFlags() & ~InterfaceBase::kAcceptParameters);
    plugIn.instrument->forgetEvents();
    plugIn.effect->setParameter(5, 0.1f);
    plugIn.run(buffers, 256);
    plugIn.effect->suspend();
    plugIn.effect->setParameter(5, 0.1f);
    EXPECT_TRUE(ofType(plugIn.instrument->recordedEvents(), InstrumentEvent::kParameter).empty());
    EXPECT_EQ(plugIn.instrument->parameterCalls.size(), 1u) << "with accept bit 1 clear nothing arrives";
}

TEST(InterfaceVST, passesChannelMessagesWithTheirDetuneAndNothingElse) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->resume();
    HostEventList events(7);
    events.set(0, 0x90, 60, 100, 63, 10);
    events.set(1, 0x81, 60, 0, -64, 20);
    events.set(2, 0x92, 62, 90, 0, 30);
    events.set(3, 0xB0, 7, 64, 12, 40); // detune means nothing to a control change
    // The refused events have frames 5, 6 and 7, ahead of all the others. If one got through it
    // would come first and shift every row of the comparison.
    events.set(4, 0xF8, 0, 0, 0, 5);
    events.set(5, 0xF0, 1, 2, 0, 6);
    // set() leaves the type alone, so the order of these two calls does not matter. The bytes form
    // a valid note on, and only the type keeps the event out.
    events[6].type = kVstSysExType;
    events.set(6, 0x90, 1, 1, 0, 7);
    plugIn.effect->processEvents(events.list());
    HostBuffers buffers(2, 2, 64);
    plugIn.run(buffers, 64);
    const std::vector<InstrumentEvent> midi = ofType(plugIn.instrument->recordedEvents(), InstrumentEvent::kMidi);
    struct Expected {
        std::uint32_t frame;
        std::uint8_t status;
        float detail;
    };
    // Detune 63 becomes 127/128 = 0.9921875, which fits (63 + 64) / 128, and -64 gives 0 by the
    // same sum. Detune 0 is expected to give 0, not the 0.5 of that sum. The values are exact in
    // binary, so they can be compared for equality.
    const Expected kExpected[] = {{10, 0x90, 0.9921875f}, {20, 0x81, 0.0f}, {30, 0x92, 0.0f}, {40, 0xB0, 0.0f}};
    ASSERT_EQ(midi.size(), std::size(kExpected)) << "system messages and system exclusive never arrive";
    for (std::size_t i = 0; i < midi.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(midi[i].frame, kExpected[i].frame);
        EXPECT_EQ(midi[i].midiByte(0), kExpected[i].status);
        EXPECT_EQ(midi[i].detailFloat(), kExpected[i].detail);
        EXPECT_EQ(midi[i].index, -1) << "the interface's MIDI port";
    }
    EXPECT_EQ(midi[0].midiByte(1), 60);
    EXPECT_EQ(midi[0].midiByte(2), 100);

    plugIn.instrument->forgetEvents();
    // No processEvents comes before this run, so a list kept from the previous block would show up
    // as repeated notes.
    plugIn.run(buffers, 64);
    EXPECT_TRUE(plugIn.instrument->recordedEvents().empty()) << "the host's list is forgotten after its block";
    plugIn.effect->setAcceptFlags(plugIn.effect->acceptFlags() & ~InterfaceBase::kAcceptMidi);
    plugIn.effect->processEvents(events.list());
    plugIn.run(buffers, 64);
    EXPECT_TRUE(plugIn.instrument->recordedEvents().empty()) << "accept bit 0 clear: no MIDI";
}

TEST(InterfaceVST, dropsAndCountsMidiBeyondThePoolOnTheAudioThread) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->resume();
    // 1200 notes on one frame against a pool of 1000: the first 1000 reach the instrument and 200
    // are dropped, the number the report has to name.
    HostEventList events(1200);
    for (std::size_t i = 0; i < 1200; ++i)
        events.set(i, 0x90, 60, 100, 0, 0);
    plugIn.effect->processEvents(events.list());
    HostBuffers buffers(2, 2, 64);
    plugIn.run(buffers, 64);
    EXPECT_EQ(plugIn.instrument->recordedEvents().size(), InterfaceBase::kEventPoolSize);
    EXPECT_EQ(plugIn.effect->eventPool().capacity(), InterfaceBase::kEventPoolSize) << "no growth there";
    // Capturing starts after the block has run, so the text found can only come from suspend,
    // which writes the report to the standard error stream.
    testing::internal::CaptureStderr();
    plugIn.effect->suspend();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("200 events"), std::string::npos) << "reported off the audio thread: " << report;
}

TEST(InterfaceVST, dropsAParameterChangeWhenThePoolCannotGrowInsteadOfThrowing) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->resume();
    const std::uint32_t most = EventPool::kMaximumChunks * InterfaceBase::kEventPoolSize;
    // Runs one time more than the largest capacity. Off the audio thread the pool grows until it
    // has all its chunks, and only the last change finds no room and is counted as dropped.
    for (std::uint32_t i = 0; i <= most; ++i)
        plugIn.effect->setParameter(1, 0.5f);
    EXPECT_EQ(plugIn.effect->eventPool().capacity(), most);
    EXPECT_EQ(plugIn.effect->eventPool().droppedCount(), 1u);
    HostBuffers buffers(2, 2, 64);
    plugIn.run(buffers, 64);
    EXPECT_EQ(plugIn.instrument->recordedEvents().size(), std::size_t{most});
}

TEST(InterfaceVST, accumulatesThroughItsScratchBuffersInPiecesOfTheirLength) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->setBlockSize(256);
    EXPECT_EQ(plugIn.effect->scratchFrameCount(), 512) << "a smaller size keeps the buffers";
    plugIn.effect->resume();
    HostBuffers buffers(2, 2, 300, 1.0f);
    // The tail beyond the 256 frames gets a different value, so that adding too many samples shows
    // even if what is added is the same throughout.
    for (auto& c : buffers.out)
        std::fill(c.begin() + 256, c.end(), 7.0f);
    plugIn.effect->process(buffers.inputPointers.data(), buffers.outputPointers.data(), 256);
    for (const auto& c : buffers.out) {
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_EQ(c[i], 1.0f + kProcessedValue) << i;
        for (std::size_t i = 256; i < c.size(); ++i)
            ASSERT_EQ(c[i], 7.0f) << "exactly 256 samples are added";
    }
    // Longer than the largest size announced.
    HostBuffers longer(2, 2, 1300, 1.0f);
    const int before = plugIn.instrument->processCalls.load();
    // process adds to the output where processReplacing overwrites it, so it renders into scratch
    // buffers of 512 frames first. 1300 frames need 512 + 512 + 276, and checking each sample
    // shows that the pieces meet without gap or overlap.
    plugIn.effect->process(longer.inputPointers.data(), longer.outputPointers.data(), 1300);
    EXPECT_EQ(plugIn.instrument->processCalls.load() - before, 3) << "pieces of 512, 512 and 276";
    for (const auto& c : longer.out)
        for (std::size_t i = 0; i < c.size(); ++i)
            ASSERT_EQ(c[i], 1.0f + kProcessedValue) << i;
}

TEST(InterfaceVST, labelsItsPinsByBusAndSpeaker) {
    ScriptedHost host;
    PlugIn plugIn;
    struct Pin {
        bool isInput;
        VstInt32 index;
        const char* label;
        VstInt32 flags;
    };
    // The two directions differ on the first pin of a stereo bus: an output carries the bus name
    // alone, an input adds its speaker. The second pin has the speaker on both sides.
    const Pin kPins[] = {
        {false, 0, "Out 1", kVstPinIsActive | kVstPinIsStereo},
        {false, 1, "Out 1 R", kVstPinIsActive | kVstPinIsStereo},
        {true, 0, "In 1 L", kVstPinIsActive | kVstPinIsStereo},
        {true, 1, "In 1 R", kVstPinIsActive | kVstPinIsStereo},
    };
    for (const Pin& p : kPins) {
        SCOPED_TRACE(p.label);
        VstPinProperties properties{};
        EXPECT_TRUE(p.isInput ? plugIn.effect->getInputProperties(p.index, &properties)
                              : plugIn.effect->getOutputProperties(p.index, &properties));
        EXPECT_STREQ(properties.label, p.label);
        EXPECT_EQ(properties.flags, p.flags);
    }
    VstPinProperties properties{};
    // Valid indexes run from 0 to the channel count less one, so 2 is the first refused with two
    // outputs.
    EXPECT_FALSE(plugIn.effect->getOutputProperties(2, &properties)) << "outside the channels";
    EXPECT_FALSE(plugIn.effect->getInputProperties(-1, &properties));

    // With five inputs in a layout other than mono or stereo, the pin sets the speaker flag and an
    // arrangement type in place of the stereo flag. Index 3 is the fourth channel of the bus.
    PlugIn surround(5, 2, {6});
    EXPECT_TRUE(surround.effect->getInputProperties(3, &properties));
    EXPECT_STREQ(properties.label, "In 1 Ls");
    EXPECT_EQ(properties.flags, kVstPinIsActive | kVstPinUseSpeaker);
    EXPECT_EQ(properties.arrangementType, 14);
    PlugIn mono(1, 1);
    EXPECT_TRUE(mono.effect->getInputProperties(0, &properties));
    EXPECT_STREQ(properties.label, "In 1") << "a mono bus is its name alone";
    EXPECT_EQ(properties.flags, kVstPinIsActive);
}

TEST(InterfaceVST, answersTheHostsCapabilityQueries) {
    ScriptedHost host;
    PlugIn plugIn;
    struct Case {
        const char* text;
        VstInt32 answer;
    };
    // In VST 2 a 1 means yes, -1 a definite no and 0 that the plug-in does not know, so the last
    // two rows differ from the refusals of offline work.
    const Case kCases[] = {{"sendVstEvents", 1},    {"sendVstMidiEvent", 1},      {"sendVstTimeInfo", 1},
                           {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1},   {"receiveVstTimeInfo", 1},
                           {"offline", -1},         {"noRealTime", -1},           {"conformsToWindowRules", 1},
                           {"plugAsSend", 0},       {"bypass", 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // The dispatcher takes its text through a pointer to writable memory, so the literal is
        // copied first.
        std::string text = c.text;
        EXPECT_EQ(plugIn.effect->dispatcher(effCanDo, 0, 0, text.data(), 0.0f), c.answer);
    }
}

TEST(InterfaceVST, tellsTheHostOfEditsOnlyAtOnce) {
    ScriptedHost host;
    PlugIn plugIn;
    // Discards the calls made while the plug-in was built and started, leaving only those of the
    // edits.
    host.clearCalls();
    // The last argument chooses the way: 0 for beginEdit and endEdit and 2 for automate send
    // nothing, while 1 reaches the host during the call.
    plugIn.effect->beginEdit(3, 0);
    plugIn.effect->automate(3, 0.5f, 2);
    plugIn.effect->endEdit(3, 0);
    EXPECT_TRUE(host.calls().empty()) << "the deferred queue is not built: nothing is sent";
    plugIn.effect->beginEdit(3, 1);
    plugIn.effect->automate(3, 0.5f, 1);
    plugIn.effect->endEdit(3, 1);
    ASSERT_EQ(host.callsOf(audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterBeginEdit)[0].index, 3);
    EXPECT_EQ(host.automations(), (std::vector<ScriptedHost::Automation>{{3, 0.5f}}));
    EXPECT_EQ(host.callsOf(audioMasterEndEdit).size(), 1u);
}

TEST(InterfaceVST, callsTheVendorOnlyAfterTheHostSaidYesAskingOnce) {
    {
        // The scope ends this host and its plug-in before the next pair is made, because both
        // hosts are reached through the same static callback.
        ScriptedHost host;
        PlugIn plugIn;
        host.clearCalls();
        EXPECT_FALSE(plugIn.effect->vendorCall(7, nullptr, 3));
        // The second call must reuse the stored refusal; a no is remembered as well as a yes.
        EXPECT_FALSE(plugIn.effect->vendorCall(7, nullptr, 3));
        EXPECT_EQ(host.callsOf(audioMasterCanDo).size(), 1u) << "asked once";
        EXPECT_EQ(host.callsOf(audioMasterCanDo)[0].text, InterfaceVST::kVendorCallbacksQuery);
        EXPECT_TRUE(host.callsOf(audioMasterVendorSpecific).empty());
    }
    ScriptedHost host;
    // Set before any vendor call, since the question is put to the host only once.
    host.setCanDo(InterfaceVST::kVendorCallbacksQuery, 1);
    host.setHandler([](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return opcode == audioMasterVendorSpecific ? 1 : 0;
    });
    PlugIn plugIn;
    int word = 0;
    EXPECT_TRUE(plugIn.effect->vendorCall(7, &word, 3));
    const std::vector<ScriptedHost::Call> calls = host.callsOf(audioMasterVendorSpecific);
    ASSERT_EQ(calls.size(), 1u);
    // The code is sent with a fixed upper half: 7 goes out as 0x44490007. The third argument of
    // vendorCall arrives as the value.
    EXPECT_EQ(calls[0].index, 7 | 0x44490000);
    EXPECT_EQ(calls[0].value, 3);
}

TEST(InterfaceVST, followsTheHostsProcessLevelIntoOfflineAndBack) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->resume();
    HostBuffers buffers(2, 2, 64);
    // The level is read anew with the blocks, but the instrument hears only of a change: two
    // offline blocks and two realtime ones give one true and one false.
    host.setProcessLevel(kVstProcessLevelOffline);
    plugIn.run(buffers, 64);
    plugIn.run(buffers, 64);
    host.setProcessLevel(kVstProcessLevelRealtime);
    plugIn.run(buffers, 64);
    plugIn.run(buffers, 64);
    EXPECT_EQ(plugIn.instrument->offlineCalls, (std::vector<bool>{true, false})) << "on once and back once";
}

TEST(InterfaceVST, runsTheInstrumentAtTheProcessingControlWord) {
    ScriptedHost host;
    PlugIn plugIn;
    HostBuffers buffers(2, 2, 64);
    const unsigned saved = _mm_getcsr();
    // 0x7F80 is 0x6000, rounding toward zero, plus 0x1F80, all exceptions masked. It differs from
    // the word expected inside in both rounding and flushing.
    const unsigned hostWord = 0x7F80; // round toward zero, no flush
    _mm_setcsr(hostWord);
    plugIn.run(buffers, 64);
    const unsigned after = _mm_getcsr() & 0xFFC0u;
    // Put back before the checks, so that the test framework does not run with the altered
    // rounding.
    _mm_setcsr(saved);
    EXPECT_EQ(plugIn.instrument->controlWordInside & 0xFFC0u, 0x9F80u);
    EXPECT_EQ(after, hostWord);
}

TEST(InterfaceVST, takesTheHostsTransportIntoClockEvents) {
    ScriptedHost host;
    VstTimeInfo info{};
    info.sampleRate = 48000;
    info.ppqPos = 2.0;
    info.tempo = 120.0;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 4;
    info.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    host.setTimeInfo(info);
    PlugIn plugIn;
    plugIn.effect->setAcceptFlags(0xF);
    // The block length is exactly one clock step: at 120 beats a minute a quarter note is 24000
    // frames and holds 24 clocks, 1000 frames each. Position 2.0 falls on a clock, so one comes at
    // the start and the next would be at frame 1000, just outside.
    HostBuffers buffers(2, 2, 1000);
    plugIn.run(buffers, 1000);
    const std::vector<InstrumentEvent> events = plugIn.instrument->recordedEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, InstrumentEvent::kTempo) << "the time signature changed";
    // The signature 3/4 is packed with the denominator in the third byte and the numerator in the
    // second: 0x04, 0x03, 0x00.
    EXPECT_EQ(events[0].payload, 0x040300u);
    EXPECT_EQ(events[1].midiByte(0), 0xF2);
    // A song position counts sixteenth notes, so 2.0 quarter notes are 8.
    EXPECT_EQ(events[1].midiByte(1), 8);
    EXPECT_EQ(events[2].midiByte(0), 0xF8);
    const std::vector<ScriptedHost::Call> asked = host.callsOf(audioMasterGetTime);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().value, InterfaceVST::kTimeInfoFilter);
}

TEST(InterfaceVST, staysSilentWhileInactive) {
    ScriptedHost host;
    PlugIn plugIn;
    plugIn.effect->setSampleRate(0.0f);
    // The fill of 3 shows that an inactive interface still clears the host's outputs, although the
    // instrument is not called.
    HostBuffers buffers(2, 2, 64, 3.0f);
    plugIn.run(buffers, 64);
    EXPECT_EQ(plugIn.instrument->processCalls.load(), 0);
    EXPECT_EQ(buffers.out[0][63], 0.0f);
    // A usable rate is enough to start processing again, without another init.
    plugIn.effect->setSampleRate(44100.0f);
    plugIn.run(buffers, 64);
    EXPECT_EQ(plugIn.instrument->processCalls.load(), 1);
}

} // namespace
