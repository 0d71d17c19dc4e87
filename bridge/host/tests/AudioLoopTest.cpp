/*
 * Drives the host's audio loop from the proxy's side and checks samples, MIDI queues, buffer names
 * and answers. Tests built on KestrunInstance talk to a separate host program through shared
 * memory, while SwitchedOnSession keeps the session in the test process, where the plug-in can be
 * asked directly what it received. An audio test follows one path: start, switch on with a block
 * size so that the buffers exist, then fill the inputs, run a cycle and compare the outputs.
 */
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/KestrunInstance.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

using namespace bridge;
using bridge::test::AudioExchange;
using bridge::test::KestrunInstance;
using bridge::test::kOwnWordSize;
using bridge::test::kPeerWordSize;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kFrames = 256;

/** A different recognisable sample for every channel, frame and block. */
float sampleOf(std::uint32_t channel, std::uint32_t frame, int blockNumber) {
    // Channel 1, frame 2 of block 3 gives (30000 + 1000 + 2) * 1e-5, about 0.31002. Values stay
    // distinct while a channel has fewer than 1000 frames, so a swapped channel, a shifted frame
    // or a stale block all show as a mismatch.
    return static_cast<float>(blockNumber * 10000 + static_cast<int>(channel * 1000 + frame)) * 1e-5f;
}

void fillInputs(AudioExchange& audio, int blockNumber, std::uint32_t frames = kFrames) {
    for (std::uint32_t c = 0; c < kChannels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            audio.input(c)[i] = sampleOf(c, i, blockNumber);
}

/** True when the outputs hold the inputs of the given block (unity gain) over frames; -1: silence. */
::testing::AssertionResult outputsHold(AudioExchange& audio, int blockNumber,
                                       std::uint32_t frames = kFrames) {
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float expected = blockNumber < 0 ? 0.0f : sampleOf(c, i, blockNumber);
            // An exact comparison is possible because the expected value comes from the same
            // expression as the input, and unity gain hands it on unchanged.
            if (audio.output(c)[i] != expected)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << audio.output(c)[i] << " instead of " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

/** Keeps the test process's folder: a host started in-process moves to the plug-in's. */
class FolderGuard {
public:
    FolderGuard() : folder(std::filesystem::current_path()) {}
    ~FolderGuard() {
        // The overload with an error code is used because a destructor must not throw when the
        // folder cannot be restored.
        std::error_code ignored;
        std::filesystem::current_path(folder, ignored);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    std::filesystem::path folder;
};

/** A session of the plug-in at pluginPath, opened and switched on through the dispatcher as the main thread
    would, with the test playing the proxy. */
struct SwitchedOnSession {
    // The order of the members matters, as they are destroyed in reverse: the session goes while
    // the proxy's block still exists, then the folder is restored, and message boxes stay captured
    // throughout.
    platform::CapturedMessages boxes;
    FolderGuard folder;
    test::ProxySide proxy;
    HostSession session;

    explicit SwitchedOnSession(const char* pluginPath) : proxy(pluginPath) {
        session.setCommandLine(proxy.blockName());
        if (!session.openBlock() || !session.start()) {
            // A fatal assertion cannot be used in a constructor, so the failure is recorded and
            // the set-up stops here; the test body still runs on.
            ADD_FAILURE() << "the session did not start";
            return;
        }
        serve(effOpen, 0);
        // The block size has to be in the block before the switch-on, because that request makes
        // the audio buffers from it.
        proxy.block().set(block::kMaxBlockSize, static_cast<std::int32_t>(kFrames));
        serve(effMainsChanged, 1);
    }
    void serve(std::int32_t opcode, std::int32_t value) {
        proxy.block().set(block::kDispatcherOpcode, opcode);
        proxy.block().set(block::kDispatcherValue, value);
        // Called directly on the test's thread, so no request semaphore takes part and the answer
        // is in the block when dispatch() returns.
        session.dispatch();
    }
    /** One block of kFrames, posted and answered as the proxy's audio thread does it. */
    void cycle() {
        SharedPluginBlock& b = proxy.block();
        // The lock is taken here and not released by the test, so a second cycle can start only
        // once the host has given it back. The assertions leave only this function, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(proxy.waitFor(kAudioLock, 5s));
        b.set(block::kBlockFrames, static_cast<std::int32_t>(kFrames));
        b.set(block::kProcessCode, std::int16_t{65});
        // Frames and process code must be written before this release, which sets the audio loop
        // going on them.
        ASSERT_EQ(proxy.semaphore(kAudioPosted).release(), NamedSemaphore::kTaken);
        ASSERT_TRUE(proxy.waitFor(kAudioDone, 5s));
    }
};

} // namespace

// Follows the number at the end of the buffer names: 256 frames give 0, 1024 give 1, the two
// absurd counts together use up 2 without leaving a buffer, and 2048 give 3. Proxy and host count
// separately, so a number skipped on one side only would have them open different buffers.
TEST(AudioLoop, buffersAreMadeOnSwitchOnAndNamedAnewOnlyWhenASizeChanges) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABIF", 0)));
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABOF", 0)));
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABID", 0))) << "the test plug-in has no double precision";
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABOD", 0)));

    // Switching off and on again with an unchanged size must keep number 0 in use.
    ASSERT_TRUE(host.proxy().request(effMainsChanged, 0, 0).isAnswered);
    ASSERT_TRUE(host.proxy().request(effMainsChanged, 0, 1).isAnswered);
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABIF", 1))) << "the same sizes make no new buffers";

    host.block().set(block::kMaxBlockSize, 1024);
    ASSERT_TRUE(host.proxy().request(effMainsChanged, 0, 1).isAnswered);
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABIF", 1)));
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABOF", 1)));
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABIF", 0))) << "the replaced buffer is gone";

    // An absurd frame count maps nothing, but spends its names as the proxy does: the next size change
    // lands on the same name on both sides.
    for (const std::int32_t absurd : {10'000'000, -256}) {
        SCOPED_TRACE(absurd);
        host.block().set(block::kMaxBlockSize, absurd);
        ASSERT_TRUE(host.proxy().request(effMainsChanged, 0, 1).isAnswered);
        EXPECT_TRUE(host.isRunning());
    }
    EXPECT_FALSE(host.bufferExists(host.bufferName("ABIF", 2)));
    host.block().set(block::kMaxBlockSize, 2048);
    // A changed size is picked up by effStartProcess too, not only by switching on.
    ASSERT_TRUE(host.proxy().request(effStartProcess).isAnswered);
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABIF", 3)));
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABOF", 3)));
}

TEST(AudioLoop, aPluginWithDoublePrecisionGetsDoubleBuffersToo) {
    KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    for (const char* prefix : {"ABIF", "ABOF", "ABID", "ABOD"}) {
        SCOPED_TRACE(prefix);
        EXPECT_TRUE(host.bufferExists(host.bufferName(prefix, 0)));
    }
    // One mapping holds all channels: 2 channels * 256 frames * 8 bytes = 4096 bytes. A missing
    // buffer counts as 0 and fails the comparison.
    EXPECT_EQ(platform::SharedMemory::sizeOf(host.bufferName("ABID", 0)).value_or(0),
              kChannels * kFrames * 8);
}

TEST(AudioLoop, aCycleProcessesTheSharedBuffersAtThePluginsGain) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.isMapped());
    // Each round brings new values, so outputs left over from the round before cannot pass.
    for (int blockNumber = 1; blockNumber <= 3; ++blockNumber) {
        SCOPED_TRACE(blockNumber);
        fillInputs(audio, blockNumber);
        ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
        EXPECT_TRUE(outputsHold(audio, blockNumber)) << "parameter 0 at 0.5 is unity gain";
    }
}

TEST(AudioLoop, aBlockIsNeverProcessedBeyondTheBuffersAndEveryCycleIsAnswered) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.isMapped());
    struct Case {
        std::int32_t frames;
        std::int16_t code;
        int expectedBlock; // whose inputs the outputs hold; 0: untouched marks
        const char* catches;
    };
    // The expected block is the case's own position, counted from 1, when something is processed:
    // the first case expects block 1 and the fourth block 4. In the first, 1,000,000 frames still
    // have to fill all 256 mapped ones.
    const Case cases[] = {
        {1'000'000, 65, 1, "more frames than mapped: clamped to the buffers"},
        {64, 99, 0, "an unknown process code processes nothing"},
        {-3, 65, 0, "a negative frame count processes nothing"},
        {static_cast<std::int32_t>(kFrames), 67, 4, "the accumulating code on zeroed outputs"},
    };
    int blockNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        fillInputs(audio, ++blockNumber);
        // The marks tell untouched outputs from processed ones. They also test the accumulating
        // case: block 4 starts with 0.4, and the output would be 7.4 if the host did not zero the
        // buffer before the plug-in adds to it.
        for (std::uint32_t ch = 0; ch < kChannels; ++ch)
            std::fill_n(audio.output(ch), kFrames, 7.0f);
        ASSERT_TRUE(audio.cycle(c.frames, c.code)) << "semaphores 6 and 8 come back in every case";
        if (c.expectedBlock == 0) {
            // The first sample of the first channel and the last sample of the last one stand for
            // the two ends of the output area.
            EXPECT_EQ(audio.output(0)[0], 7.0f);
            EXPECT_EQ(audio.output(1)[kFrames - 1], 7.0f);
        } else {
            EXPECT_TRUE(outputsHold(audio, c.expectedBlock));
        }
    }
    EXPECT_TRUE(host.isRunning());
}

// The mode is set through the constructor's hook, so it is in the block before the plug-in is
// switched on. The plug-in's result is then handed over one cycle late: cycle 2 returns block 1,
// cycle 4 returns block 3, and cycle 1 has nothing earlier to return.
TEST(AudioLoop, performanceModeAnswersEachBlockWithThePreviousOne) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH, kOwnWordSize, {},
                         [](SharedPluginBlock& b) { b.set(block::kPerformanceMode, 1); });
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.isMapped());
    fillInputs(audio, 1);
    ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
    EXPECT_TRUE(outputsHold(audio, -1)) << "the first block is silent";
    for (int blockNumber = 2; blockNumber <= 4; ++blockNumber) {
        SCOPED_TRACE(blockNumber);
        fillInputs(audio, blockNumber);
        ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
        EXPECT_TRUE(outputsHold(audio, blockNumber - 1)) << "one block behind";
    }
}

TEST(AudioLoop, midiInputReachesAll512EventsAndTheWholeQueueIsEmptied) {
    SwitchedOnSession on(VST2_TESTPLUGIN_PATH);
    test::ProxySide& proxy = on.proxy;
    SharedPluginBlock& b = proxy.block();

    // Fills every entry of the queue. Note and frame wrap at different lengths: entry 300 carries
    // note 300 % 128 = 44 at frame 300 % 256 = 44, entry 200 note 72 at frame 200.
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k) {
        b.setElement(block::kMidiInByte0, k, 0x90);
        b.setElement(block::kMidiInByte1, k, static_cast<std::int32_t>(k % 128));
        b.setElement(block::kMidiInByte2, k, 100);
        b.setElement(block::kMidiInDelta, k, static_cast<std::int32_t>(k % kFrames));
    }
    b.set(block::kMidiInCount, 512);
    ASSERT_NO_FATAL_FAILURE(on.cycle());

    AEffect* effect = on.session.effect();
    // The plug-in answers this private request with the number of events it has received, so a
    // loss anywhere on the way gives less than 512.
    ASSERT_NE(effect, nullptr);
    // The dispatcher service does not pass effVendorSpecific on: the plug-in is asked in this process.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, fourCharId('T', 's', 'E', 'v'), 0, nullptr, 0.0f),
              512);
    // An entry is free when its delta holds the empty mark, so resetting the count alone would not
    // empty the queue.
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k)
        ASSERT_EQ(b.element(block::kMidiInDelta, k), block::kEmptyEntry) << k;
    EXPECT_EQ(b.get(block::kMidiInCount), 0);
    // A timeout of zero does not wait: the lock must already be free when the cycle has been
    // answered.
    EXPECT_TRUE(proxy.waitFor(kMidiInLock, 0ms)) << "the queue's lock was given back";
}

TEST(AudioLoop, handsEachMidiByteAndFrameToThePluginAndQueuesWhatItSendsByteForByte) {
    SwitchedOnSession on(VST2_MIDITESTPLUGIN_PATH);
    SharedPluginBlock& b = on.proxy.block();

    struct Event {
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        std::int32_t frame;
        const char* catches;
    };
    // No two fields of one event hold the same value, and each field differs from event to event.
    const Event events[] = {
        {0x90, 60, 100, 0, "a note on at the block's first frame"},
        {0x80, 61, 64, 17, "a note off: its velocity is the third byte, not the second"},
        {0xB3, 7, 127, 100, "a controller on channel 4: the status byte crosses whole, high bit and channel"},
        {0xE5, 0, 126, 200, "a pitch bend with its data bytes at opposite ends"},
        {0xC9, 5, 0, static_cast<std::int32_t>(kFrames) - 1, "a program change at the block's last frame"},
    };
    const auto count = static_cast<std::int32_t>(std::size(events));
    for (std::uint32_t k = 0; k < std::size(events); ++k) {
        b.setElement(block::kMidiInByte0, k, events[k].status);
        b.setElement(block::kMidiInByte1, k, events[k].data1);
        b.setElement(block::kMidiInByte2, k, events[k].data2);
        b.setElement(block::kMidiInDelta, k, events[k].frame);
    }
    b.set(block::kMidiInCount, count);
    ASSERT_NO_FATAL_FAILURE(on.cycle());

    AEffect* effect = on.session.effect();
    ASSERT_NE(effect, nullptr);
    // The dispatcher service does not pass effVendorSpecific on: the plug-in is asked in this process.
    const auto received = [&](std::uint32_t k, VstMidiEvent& event) {
        return effect->dispatcher(effect, effVendorSpecific, fourCharId('T', 's', 'E', 'l'),
                                  static_cast<VstIntPtr>(k), &event, 0.0f);
    };
    for (std::uint32_t k = 0; k < std::size(events); ++k) {
        SCOPED_TRACE(events[k].catches);
        VstMidiEvent got{};
        std::memset(&got, 0x5a, sizeof got);   // every field the host leaves out shows
        ASSERT_EQ(received(k, got), count) << "one list with every queued event";
        EXPECT_EQ(got.type, kVstMidiType);
        EXPECT_EQ(got.byteSize, 24) << "the byte size the hand-over gives, not the record's 32";
        EXPECT_EQ(got.deltaFrames, events[k].frame);
        // The record stores its bytes as char, which may be signed: without the cast 0x90 would
        // compare as -112 instead of 144.
        EXPECT_EQ(static_cast<std::uint8_t>(got.midiData[0]), events[k].status);
        EXPECT_EQ(static_cast<std::uint8_t>(got.midiData[1]), events[k].data1);
        EXPECT_EQ(static_cast<std::uint8_t>(got.midiData[2]), events[k].data2);
        EXPECT_EQ(got.midiData[3], 0);
        EXPECT_EQ(got.flags, 0);
        EXPECT_EQ(got.noteLength, 0);
        EXPECT_EQ(got.noteOffset, 0);
        EXPECT_EQ(got.detune, 0);
        EXPECT_EQ(got.noteOffVelocity, 0);
    }

    // The plug-in sends each event back, an octave up, in the next processing call.
    ASSERT_NO_FATAL_FAILURE(on.cycle());
    ASSERT_EQ(b.get(block::kMidiOutCount), count);
    for (std::uint32_t k = 0; k < std::size(events); ++k) {
        SCOPED_TRACE(events[k].catches);
        // The queue has to hold the status as an unsigned byte; a sign-extended one would read as
        // -112 instead of 144 for the note on.
        EXPECT_EQ(b.element(block::kMidiOutByte0, k), events[k].status);
        // An octave is 12 notes, so the first event's 60 comes back as 72. The plug-in adds it to
        // the second byte of every event, whatever its status, hence the same sum for the
        // controller and the pitch bend.
        EXPECT_EQ(b.element(block::kMidiOutByte1, k), events[k].data1 + 12);
        EXPECT_EQ(b.element(block::kMidiOutByte2, k), events[k].data2);
        EXPECT_EQ(b.element(block::kMidiOutDelta, k), events[k].frame);
    }
    EXPECT_EQ(b.element(block::kMidiOutDelta, count), block::kEmptyEntry) << "nothing past the last event";
}

// Calls queueMidiOut() on a session that has only its block and semaphores open. No plug-in is
// loaded, so the path given to the proxy is never used, and the count in shared memory is the
// single thing that varies.
TEST(AudioLoop, aCorruptMidiOutputCountIsNeverUsedAsAnIndex) {
    platform::CapturedMessages boxes;
    test::ProxySide proxy("/plugins/Unused.so");
    HostSession session;
    session.setCommandLine(proxy.blockName());
    ASSERT_TRUE(session.openBlock());
    session.openSemaphores();
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = static_cast<char>(0x90);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    std::uint64_t dropped = 0;
    // The values lie below the queue, directly behind its last index 511, and far outside. 512 is
    // also the regular count of a full queue, which has to be turned away in the same manner.
    for (const std::int32_t corrupt : {-7, 512, 1'000'000}) {
        SCOPED_TRACE(corrupt);
        proxy.block().set(block::kMidiOutCount, corrupt);
        session.queueMidiOut(&events);
        EXPECT_EQ(proxy.block().get(block::kMidiOutCount), corrupt);
        for (std::uint32_t k = 0; k < block::kQueueLength; ++k)
            ASSERT_EQ(proxy.block().element(block::kMidiOutDelta, k), block::kEmptyEntry) << k;
        // The session lives through all three rounds, so its counter is expected to run 1, 2, 3.
        // The count in the block stays as it was found, and no entry is written.
        EXPECT_EQ(session.droppedMidiOutEvents(), ++dropped) << "the event is counted as dropped";
    }
}

TEST(AudioLoop, aFullBlockOfMidiGoesInAndEveryEchoComesBackIntoTheOutputQueue) {
    KestrunInstance host(KESTRUN_PATH, VST2_MIDITESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    SharedPluginBlock& b = host.block();
    // The proxy's processEvents with 512 notes, under the input queue's lock.
    ASSERT_TRUE(host.proxy().waitFor(kMidiInLock, 5s));
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k) {
        b.setElement(block::kMidiInByte0, k, 0x90);
        b.setElement(block::kMidiInByte1, k, static_cast<std::int32_t>(k % 100));
        // The note wraps at 100 rather than 128 because the plug-in echoes it 12 higher: the
        // largest, 99, becomes 111 and is still a valid data byte.
        b.setElement(block::kMidiInByte2, k, 100);
        b.setElement(block::kMidiInDelta, k, static_cast<std::int32_t>(k % kFrames));
    }
    b.set(block::kMidiInCount, static_cast<std::int32_t>(block::kQueueLength));
    // Given back before the cycle, because the audio loop needs this lock to take the events out
    // of the queue.
    host.proxy().semaphore(kMidiInLock).release();

    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
    EXPECT_EQ(b.get(block::kMidiOutputSent), 1);
    // One cycle covers both directions: the events reach the plug-in and its echoes are in the
    // output queue before the cycle is answered.
    ASSERT_EQ(b.get(block::kMidiOutCount), 512) << "all 512 reached the plug-in and came back";
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(b.element(block::kMidiInDelta, k), block::kEmptyEntry);
        ASSERT_EQ(b.element(block::kMidiOutDelta, k), static_cast<std::int32_t>(k % kFrames));
        ASSERT_EQ(b.element(block::kMidiOutByte1, k), static_cast<std::int32_t>(k % 100 + 12))
            << "one octave up, as the plug-in echoes it";
    }
}

TEST(AudioLoop, aPluginSendingMoreThanTheQueueHoldsFillsItAndTheRestIsReported) {
    KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH, kOwnWordSize,
                         {{"FIXTUREPLUGIN_MIDI_OUT", "600"}});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
    SharedPluginBlock& b = host.block();
    EXPECT_EQ(b.get(block::kMidiOutCount), 512);
    // Event k carries frame k here, so the check shows that the first 512 were kept in the order
    // sent and that the later ones overwrote nothing.
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k)
        ASSERT_EQ(b.element(block::kMidiOutDelta, k), static_cast<std::int32_t>(k)) << k;

    ASSERT_TRUE(host.end());
    bool isReported = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The host may print other lines first, and a read may run out after 500 ms with no line; both
    // only lead to the next try until the deadline. The expected number is 600 sent - 512 queued =
    // 88.
    while (!isReported && std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> line = host.process().readLine(500ms);
        isReported = line && line->find("88 MIDI events of " + host.proxy().blockName() +
                                        " did not fit the MIDI output queue") != std::string::npos;
    }
    EXPECT_TRUE(isReported) << "the instance's end reports what the queue could not hold";
}

TEST(AudioLoop, performanceModeInDoublePrecisionAnswersEachBlockWithThePreviousOne) {
    KestrunInstance host(KESTRUN_PATH, FIXTURE_PLUGIN_PATH, kOwnWordSize, {},
                         [](SharedPluginBlock& b) { b.set(block::kPerformanceMode, 1); });
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    const auto bytes = static_cast<std::uint32_t>(kChannels * kFrames * sizeof(double));
    ASSERT_TRUE(host.bufferExists(host.bufferName("ABID", 0)));
    SharedDataBuffer inputs(host.bufferName("ABID", 0), nullptr, bytes);
    SharedDataBuffer outputs(host.bufferName("ABOD", 0), nullptr, bytes);
    ASSERT_NE(inputs.data(), nullptr);
    ASSERT_NE(outputs.data(), nullptr);
    auto* in = reinterpret_cast<double*>(inputs.data());
    auto* out = reinterpret_cast<const double*>(outputs.data());
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    for (int blockNumber = 1; blockNumber <= 3; ++blockNumber) {
        SCOPED_TRACE(blockNumber);
        // Both channels are filled as one run of 512 doubles. In block 2 sample 5 is 2005, and the
        // output must then show 1005, the same sample of block 1. Whole numbers of this size are
        // exact in a double, so equality can be asked for.
        for (std::uint32_t i = 0; i < kChannels * kFrames; ++i)
            in[i] = blockNumber * 1000.0 + i;
        // Process code 66 selects the double-precision buffers, where 65 in the other tests uses
        // the float ones.
        ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames), 66));
        for (std::uint32_t i = 0; i < kChannels * kFrames; ++i)
            ASSERT_EQ(out[i], blockNumber == 1 ? 0.0 : (blockNumber - 1) * 1000.0 + i) << i;
    }
}

TEST(CrossWordSizeService, thePeerHostCarriesAChunkAndAnAudioBlock) {
    // Both paths are empty strings when no build of the other word size is configured; the test is
    // then skipped rather than failed.
    if (std::string(PEER_KESTRUN_PATH).empty() || std::string(VST2_PEER_TESTPLUGIN_PATH).empty())
        GTEST_SKIP() << "no peer build (PEER_BUILD_DIR)";
    KestrunInstance host(PEER_KESTRUN_PATH, VST2_PEER_TESTPLUGIN_PATH, kPeerWordSize);
    ASSERT_TRUE(host.started());
    SharedPluginBlock& b = host.block();

    std::vector<std::uint8_t> chunk(64 * 1024);
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(77);
    for (std::uint8_t& byte : chunk)
        byte = static_cast<std::uint8_t>(random());
    const auto size = static_cast<std::uint32_t>(chunk.size());
    {
        // The buffer for setting a chunk is made by the proxy's side and must exist, with its
        // length in the block, before the request. It ends with this scope, so the plug-in needs
        // its own copy by the time the chunk is asked for.
        RkSharedMemory setBuffer;
        ASSERT_TRUE(setBuffer.create("SCB" + host.proxy().blockName(), size));
        std::memcpy(setBuffer.data(), chunk.data(), chunk.size());
        b.set(block::kSetChunkLength, static_cast<std::int32_t>(size));
        ASSERT_TRUE(host.proxy().request(effSetChunk).isAnswered);
        EXPECT_EQ(b.get(block::kDispatcherValue), 1);
    }
    ASSERT_TRUE(host.proxy().request(effGetChunk).isAnswered);
    ASSERT_EQ(b.get(block::kGetChunkLength), static_cast<std::int32_t>(size));
    RkSharedMemory getBuffer;
    // For reading a chunk the roles are reversed: the host makes the buffer while serving the
    // request, so it can be opened only after the answer, with the length the host reported.
    ASSERT_TRUE(getBuffer.open("GCB" + host.proxy().blockName(), size));
    EXPECT_EQ(std::memcmp(getBuffer.data(), chunk.data(), chunk.size()), 0);

    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.isMapped());
    fillInputs(audio, 5);
    ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));
    EXPECT_TRUE(outputsHold(audio, 5));
}

TEST(AudioLoop, closingThePluginEndsItsAudioAndLaterRequestsReachNothing) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(static_cast<std::int32_t>(kFrames)));
    AudioExchange audio(host, 0, 0, kChannels, kFrames);
    ASSERT_TRUE(audio.isMapped());
    fillInputs(audio, 1);
    ASSERT_TRUE(audio.cycle(static_cast<std::int32_t>(kFrames)));

    ASSERT_TRUE(host.proxy().request(effClose).isAnswered);
    // The wait is expected to run out, so it is kept to 300 ms. The successful cycle before the
    // close shows that the loop had been running until then.
    EXPECT_FALSE(audio.cycle(static_cast<std::int32_t>(kFrames), 65, 300ms))
        << "no audio loop runs in a closed plug-in";
    // A plug-in asked for its version would have its answer written over this mark, so finding -1
    // afterwards shows that the request was answered without one.
    host.block().set(block::kDispatcherResult, -1);
    ASSERT_TRUE(host.proxy().request(effGetVstVersion).isAnswered) << "a request after the close is answered";
    EXPECT_EQ(host.block().get(block::kDispatcherResult), -1) << "and reaches no plug-in";
    EXPECT_TRUE(host.isRunning());
}
