/*
 * Drives InterfaceBase on its own, with no plug-in format around it, through a TestInterface and a
 * RecordingInstrument that notes what it is given. The usual path is setInstrument, init,
 * processBlock and exit. The interface takes over the instrument made with new, and exit deletes
 * it, so recorded data has to be read before that call. Events travel from the pool into the
 * pending queue, from there into the block's list, and back to the pool once the block is
 * processed.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <vector>

#include "RecordingInstrument.h"
#include "TestInterface.h"
#include "kv70/framework/interface/InterfaceBase.h"

using namespace Zh::Trel;
using trel_test::RecordingInstrument;
using trel_test::TestInterface;

namespace {

// One row: the channel counts given to the interface, the output layouts the instrument asks for,
// and the channel count expected of each output block that results.
struct BlockCase {
    std::uint32_t inputs;
    std::uint32_t outputs;
    std::vector<std::int32_t> outputLayouts;
    std::vector<std::uint32_t> outputBlockChannels;
    const char* catches;
};

TEST(InterfaceBase, createsOneBlockPerBusFromTheBusLayouts) {
    // Blocks are added until their channels cover the outputs. With 3 outputs and two stereo
    // buses, the first bus leaves 1 channel uncovered, so a second block is made and 4 channels
    // exist. With layout 7, a single block of 6 covers all 6 outputs.
    const BlockCase kCases[] = {
        {0, 2, {}, {2}, "0 input channels create no input block"},
        {2, 2, {2}, {2}, "a stereo first bus serves a stereo output alone"},
        {2, 2, {1, 1}, {1, 1}, "a mono first bus needs a second block"},
        {2, 1, {}, {1}, "one output channel makes a mono bus"},
        {2, 6, {7}, {6}, "a surround layout serves six channels at once"},
        {2, 3, {2, 2}, {2, 2}, "buses cover at least the channels"},
        {2, 2, {0}, {}, "a bus without channels ends the list instead of looping"},
    };
    for (const BlockCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        TestInterface base(c.inputs, c.outputs);
        auto* instrument = new RecordingInstrument(&base, {}, c.outputLayouts);
        base.setInstrument(instrument);
        ASSERT_TRUE(base.init());
        EXPECT_EQ(instrument->inputBuses().count(), c.inputs == 0 ? 0u : 1u);
        // Asserted, not just expected, because the loop below indexes the blocks by this count.
        ASSERT_EQ(instrument->outputBuses().count(), c.outputBlockChannels.size());
        for (std::size_t b = 0; b < c.outputBlockChannels.size(); ++b) {
            AudioBlock& block = instrument->outputBuses().block(static_cast<std::uint32_t>(b));
            EXPECT_EQ(channelCountForLayout(block.layoutCode()), c.outputBlockChannels[b]);
            EXPECT_FALSE(block.isAllSilent());
            for (std::uint32_t ch = 0; ch < c.outputBlockChannels[b]; ++ch)
                EXPECT_FALSE(block.isSilent(ch)) << "its own channels are not masked";
            EXPECT_TRUE(block.isSilent(c.outputBlockChannels[b])) << "channels past its count are";
        }
        EXPECT_EQ(base.outputList(), &instrument->outputBuses()) << "host buffers go straight to the instrument";
        EXPECT_TRUE(base.isActive());
        base.exit();
    }
}

TEST(InterfaceBase, startsTheInstrumentAndRefusesWithoutOne) {
    TestInterface empty(2, 2);
    EXPECT_FALSE(empty.init()) << "no instrument";

    class Refusing : public RecordingInstrument {
    public:
        using RecordingInstrument::RecordingInstrument;
        bool init() override { return false; }
    };
    TestInterface refused(2, 2);
    auto* refusing = new Refusing(&refused);
    refused.setInstrument(refusing);
    EXPECT_FALSE(refused.init());
    EXPECT_EQ(refusing->outputBuses().count(), 0u) << "nothing is created";
    EXPECT_FALSE(refused.isActive());

    TestInterface base(2, 2);
    auto* instrument = new RecordingInstrument(&base);
    base.setInstrument(instrument);
    base.setSampleRate(48000);
    EXPECT_FALSE(base.isActive()) << "not active before init";
    ASSERT_TRUE(base.init());
    // A single setSampleRate before init leaves two records, so an instrument has to accept the
    // same rate again while it starts.
    EXPECT_EQ(instrument->sampleRates, (std::vector<std::uint32_t>{48000, 48000}));
    base.setSampleRate(0);
    EXPECT_FALSE(base.isActive()) << "a rate of 0 leaves the interface inactive";
    // A nonzero rate alone makes the interface active again; no second init is needed.
    base.setSampleRate(96000);
    EXPECT_TRUE(base.isActive());
    EXPECT_EQ(base.internalSampleRate(), 96000u);
    EXPECT_EQ(instrument->sampleRates.back(), 96000u);
    base.exit();
    EXPECT_EQ(base.instrument(), nullptr) << "exit deletes the instrument";
    EXPECT_FALSE(base.isInitialised());
}

TEST(InterfaceBase, handsPendingEventsToTheBlockInArrivalOrder) {
    TestInterface base(2, 2);
    auto* instrument = new RecordingInstrument(&base);
    base.setInstrument(instrument);
    ASSERT_TRUE(base.init());
    // The index of each event records its arrival. Sorted by frame with ties kept in arrival
    // order, index 3 (frame 0) comes first, then 1, 2 and 4 (all frame 2), then 0 (frame 5).
    const std::uint32_t frames[] = {5, 2, 2, 0, 2};
    for (std::int32_t i = 0; i < 5; ++i) {
        InstrumentEvent* event = base.eventPool().allocate(InstrumentEvent::kParameter, true);
        event->frame = frames[i];
        event->index = i;
        base.queueEvent(*event);
    }
    base.collectPendingEvents();
    base.processBlock();
    const std::vector<InstrumentEvent> seen = instrument->recordedEvents();
    std::vector<std::int32_t> order;
    for (const InstrumentEvent& e : seen)
        order.push_back(e.index);
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 1, 2, 4, 0}));
    EXPECT_EQ(base.blockEvents().count(), 0u) << "the block's events go back to the pool";
    base.exit();
}

TEST(InterfaceBase, runsTheInstrumentUnderItsOwnControlWordAndRestoresTheHosts) {
    TestInterface base(2, 2);
    auto* instrument = new RecordingInstrument(&base);
    base.setInstrument(instrument);
    ASSERT_TRUE(base.init());
    const unsigned host = _mm_getcsr();
    // Replaces control bits 6 to 15 and keeps the sticky exception flags in the low six. The
    // resulting control bits, 0x5F80, differ from the 0x9F80 expected inside the instrument, so a
    // missing switch and a missing restore both show.
    const unsigned odd = (host & ~0xFFC0u) | 0x1F80u | 0x4000u; // round down, exceptions masked
    _mm_setcsr(odd);
    base.processBlock();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(host);
    // 0x9F80 is flush to zero (0x8000) with all six exceptions masked (0x1F80) and rounding to
    // nearest. The mask 0xFFC0 leaves out the flags that arithmetic raises as it runs.
    EXPECT_EQ(instrument->controlWordInside & 0xFFC0u, 0x9F80u);
    EXPECT_EQ(after, odd) << "the host's value is back";

    // Both start values differ from the expected answers, so the checks prove that the query wrote
    // them.
    std::int32_t value = -1;
    bool flag = true;
    EXPECT_TRUE(base.queryVendorValue(5, value, flag));
    EXPECT_EQ(value, 272);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(base.queryVendorValue(11, value, flag)) << "the base knows codes 0, 1 and 5 only";
    base.exit();
}

} // namespace
