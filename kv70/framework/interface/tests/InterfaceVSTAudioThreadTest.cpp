// The binding's processing call on a probed audio thread: no allocation, no blocking lock (the processing lock
// is only tried) and no system call, with parameter changes and MIDI in every block. The host answers from
// fixed records, as a real host's audio thread does.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "PlugInFixture.h"
#include "RealTimeProbe.h"

using namespace Zh::Trel;

namespace {

// At namespace scope because the host callback is a plain function that returns its address. The
// tests share it, so each one sets the flags it needs before it processes.
VstTimeInfo timeInfo{};

// Answers from constants and one static record, so that nothing the probe counts can come from the
// host's side. Opcodes without a case get 0, and the filter passed with audioMasterGetTime is
// ignored.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
    case audioMasterVersion: return 2400;
    default: return 0;
    }
}

/** Reads every event of its block and writes its outputs, allocating nothing. */
class QuietInstrument : public IInstrument {
public:
    using IInstrument::IInstrument;
    // Walks the block's list through after(), as the events are linked and not indexed, then fills
    // the channels with a ramp from 0 to 3 (0.5 times 0 to 6), which is finite throughout.
    void process() override {
        EventList& list = owningInterface()->blockEvents();
        for (const InstrumentEvent* e = list.first(); e != nullptr; e = list.after(*e))
            ++events;
        for (std::uint32_t b = 0; b < outputBuses().count(); ++b) {
            AudioBlock& block = outputBuses().block(b);
            for (std::uint32_t c = 0; c < block.channelCount(); ++c)
                for (std::uint32_t i = 0; i < block.frameCount(); ++i)
                    block.channel(c)[i] = 0.5f * static_cast<float>(i % 7);
        }
    }
    void setSampleRate(std::uint32_t) override {}
    void suspend() override {}
    std::size_t events = 0;
};

TEST(InterfaceVSTAudioThread, processesWithoutAllocatingLockingOrCallingTheSystem) {
    timeInfo.ppqPos = 0.0;
    timeInfo.tempo = 120.0;
    timeInfo.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
    // The 15 matches the instrument's 15 parameters and the p % 15 used for indexes below.
    InterfaceVST effect(&quietHost, 1, 15, 2, 2);
    auto* instrument = new QuietInstrument(&effect, 15);
    effect.setInstrument(instrument);
    ASSERT_TRUE(effect.init());
    effect.setSampleRate(48000.0f);
    effect.setBlockSize(512);
    effect.setAcceptFlags(0xF);
    effect.resume();
    trel_test::HostEventList midi(8);
    // Eight notes at frames 0, 50 and so on up to 350, all inside the 512 frames of a block.
    for (std::size_t i = 0; i < 8; ++i)
        midi.set(i, 0x90, 60 + static_cast<int>(i), 100, 5, static_cast<VstInt32>(i * 50));
    trel_test::HostBuffers buffers(2, 2, 512);
    constexpr int kBlocks = 200;
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            for (int block = 0; block < kBlocks; ++block) {
                // Sixteen changes over 15 parameters: p = 15 comes back to index 0, so one
                // parameter changes twice in the same block and both changes must arrive.
                for (int p = 0; p < 16; ++p)
                    effect.setParameter(p % 15, static_cast<float>(block % 10) * 0.1f);
                // Advances the transport by exactly one block: 512 frames at 48000 Hz and 120
                // beats a minute are about 0.0213 quarter notes. The position therefore runs on
                // without jumps.
                timeInfo.ppqPos = block * 512.0 * 120.0 / (48000.0 * 60.0);
                effect.processEvents(midi.list());
                effect.processReplacing(buffers.inputPointers.data(), buffers.outputPointers.data(), 512);
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, std::size_t{kBlocks}) << "one try of the processing lock per block, nothing else";
    // The system call count is meaningful only where the probe could trap such calls.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    // 16 changes and 8 notes make 24 events a block, 4800 in all. It is a lower bound because
    // tempo and clock events are accepted too and are counted with them.
    EXPECT_GE(instrument->events, std::size_t{kBlocks} * 24) << "every change and note arrived";
    EXPECT_TRUE(std::isfinite(buffers.out[0][511]));
}

TEST(InterfaceVSTAudioThread, dropsAndCountsChangesThatFindThePoolEmptyOnTheAudioThreadButGrowsItElsewhere) {
    // The record still holds the values of whichever test ran before. With no flag set, neither
    // transport nor tempo is valid, so no clock events take places in the pool and the exact count
    // below holds.
    timeInfo.flags = 0;
    InterfaceVST effect(&quietHost, 1, 15, 2, 2);
    auto* instrument = new QuietInstrument(&effect, 15);
    effect.setInstrument(instrument);
    ASSERT_TRUE(effect.init());
    effect.setSampleRate(48000.0f);
    effect.setBlockSize(64);
    effect.setAcceptFlags(0xF);
    effect.resume();
    trel_test::HostBuffers buffers(2, 2, 64);
    const std::uint32_t capacity = effect.eventPool().capacity();
    // The first changes, as many as the capacity, empty the pool; the 200 after them find nothing
    // left and are dropped.
    const std::uint32_t beyond = capacity + 200;
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            effect.processReplacing(buffers.inputPointers.data(), buffers.outputPointers.data(), 64);
            // A host automating from its audio thread between two blocks, more changes than the pool holds.
            for (std::uint32_t p = 0; p < beyond; ++p)
                effect.setParameter(static_cast<VstInt32>(p % 15), 0.5f);
            effect.processReplacing(buffers.inputPointers.data(), buffers.outputPointers.data(), 64);
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    // One try for each of the two processReplacing calls; the flood of changes between them takes
    // no lock at all.
    EXPECT_EQ(report.locks, 2u) << "only the processing lock's tries, no growth lock";
    EXPECT_EQ(effect.eventPool().capacity(), capacity);
    EXPECT_EQ(instrument->events, std::size_t{capacity});
    EXPECT_EQ(effect.reportDroppedEvents(), beyond - capacity) << "counted, reported off the audio thread";

    // The same flood from another thread grows the pool and loses nothing.
    for (std::uint32_t p = 0; p < beyond; ++p)
        effect.setParameter(static_cast<VstInt32>(p % 15), 0.25f);
    EXPECT_GT(effect.eventPool().capacity(), capacity);
    // The 200 reported above are not reported again: the result covers only drops since the
    // previous report.
    EXPECT_EQ(effect.reportDroppedEvents(), 0u);
}

} // namespace
