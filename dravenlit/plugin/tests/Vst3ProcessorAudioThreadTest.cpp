#include "RealTimeProbe.h"
#include "Vst3Host.h"
#include "Vst3TestProduct.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/Vst3PluginProcessor.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst3/HostObjects.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

using namespace Steinberg;

namespace {

constexpr int32 kFrames = 512;

/** Output changes with room made in advance, as a host's are: taking a queue or a point never allocates. */
class PreparedChanges : public Vst::IParameterChanges {
public:
    static constexpr std::size_t kQueues = 16;
    static constexpr std::size_t kPoints = 8;

    class Queue : public Vst::IParamValueQueue {
    public:
        tresult PLUGIN_API queryInterface(const TUID, void** object) override {
            *object = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return count; }
        tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& value) override {
            if (index < 0 || index >= count) return kResultFalse;
            offset = offsets[static_cast<std::size_t>(index)];
            value = values[static_cast<std::size_t>(index)];
            return kResultOk;
        }
        tresult PLUGIN_API addPoint(int32 offset, Vst::ParamValue value, int32& index) override {
            if (count == static_cast<int32>(kPoints)) return kResultFalse;
            offsets[static_cast<std::size_t>(count)] = offset;
            values[static_cast<std::size_t>(count)] = value;
            index = count++;
            return kResultOk;
        }

        Vst::ParamID id = 0;
        int32 count = 0;
        std::array<int32, kPoints> offsets{};
        std::array<Vst::ParamValue, kPoints> values{};
    };

    tresult PLUGIN_API queryInterface(const TUID, void** object) override {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < used ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override {
        for (int32 i = 0; i < used; ++i)
            if (queues[static_cast<std::size_t>(i)].id == id) {
                index = i;
                return &queues[static_cast<std::size_t>(i)];
            }
        if (used == static_cast<int32>(kQueues)) return nullptr;
        Queue& taken = queues[static_cast<std::size_t>(used)];
        taken.id = id;
        taken.count = 0;
        index = used++;
        return &taken;
    }
    void clear() { used = 0; }

    std::array<Queue, kQueues> queues{};
    int32 used = 0;
};

/** The probed calls allocated, locked and (where the probe traps them) made system calls not once. */
void expectRealTime(const realtime::Report& report) {
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first system call " << report.firstSystemCall;
    }
}

} // namespace

// Parameter points that split the block, reserved ids (bypass, MIDI controllers, pitch bend), note events
// that make the processor notify the interface, and the output changes all of that gives back: the host's
// audio thread sees no allocation, lock or system call.
TEST(Vst3ProcessorAudioThread, aBlockWithPointsEventsAndOutputChangesStaysRealTime) {
    TemporarySettingsRoot settings;
    const platform::testing::ScopedEnvironment gainReduction("DRAVENLIT_TESTPRODUCT_GAIN_REDUCTION", "-3");
    vst3test::Vst3Host host;
    ASSERT_NE(host.processor(), nullptr);
    ASSERT_EQ(host.startProcessing(48000.0, kFrames), kResultOk);

    vst3test::ProcessBlock block(kFrames, {2, 2}, {2});
    block.fillInputs(0.25f);
    block.addPoint(kGain, 0, 0.25);
    block.addPoint(kGain, 64, 0.5);
    block.addPoint(kGain, 300, 0.125);
    block.addPoint(vst3protocol::kBypassId, 128, 1.0);
    block.addPoint(vst3protocol::kBypassId, 400, 0.0);
    block.addPoint(vst3protocol::kFirstControllerId + 7, 200, 0.5);
    block.addPoint(vst3protocol::kPitchBendId, 250, 0.75);
    block.addEvent(vst3test::noteEvent(true, 10, 60, 0.8f));
    block.addEvent(vst3test::noteEvent(false, 500, 60, 0.2f));
    block.setTempo(128.0);
    // A first call on this thread builds the call's data; the probed ones reuse it.
    ASSERT_EQ(block.run(*host.audioProcessor()), kResultOk);

    PreparedChanges output;
    Vst::ProcessData data = block.data();
    data.outputParameterChanges = &output;
    Vst::IAudioProcessor* processor = host.audioProcessor();
    tresult answers[4] = {};
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            for (tresult& answer : answers) {
                output.clear();
                answer = processor->process(data);
            }
        },
        std::chrono::seconds(20));

    for (const tresult answer : answers)
        EXPECT_EQ(answer, kResultOk);
    expectRealTime(report);
    bool notified = false;
    for (int32 i = 0; i < output.used; ++i)
        notified = notified || output.queues[static_cast<std::size_t>(i)].id == vst3protocol::kNoticeId;
    EXPECT_TRUE(notified) << "the probed calls did give the interface its notices";
}

// Hosts may switch processing off and on again from the audio thread: the processor's reset then waits for
// the next block, which clears the graph, completes the bypass ramp and restarts the transport without
// allocating or locking.
TEST(Vst3ProcessorAudioThread, switchingProcessingOnFromTheAudioThreadResetsAtTheNextBlock) {
    TemporarySettingsRoot settings;
    vst3test::Vst3Host host;
    ASSERT_NE(host.processor(), nullptr);
    ASSERT_EQ(host.startProcessing(48000.0, kFrames), kResultOk);
    GenericPluginProcessor& product = *host.processor()->productProcessor();

    // The first block does the reset that starting the processing asked for; the second starts a ramp.
    vst3test::ProcessBlock first(kFrames, {2, 2}, {2});
    first.setTempo(120.0);
    ASSERT_EQ(first.run(*host.audioProcessor()), kResultOk);
    vst3test::ProcessBlock block(kFrames, {2, 2}, {2});
    block.setTempo(120.0);
    block.addPoint(vst3protocol::kBypassId, 0, 1.0);
    ASSERT_EQ(block.run(*host.audioProcessor()), kResultOk);
    ASSERT_TRUE(product.bypassStage()->amount().isRamping()) << "a 50 ms ramp outlasts a block";
    ASSERT_GT(product.beatPosition(), 0.0);

    PreparedChanges output;
    Vst::ProcessData data = block.data();
    data.outputParameterChanges = &output;
    Vst::IAudioProcessor* processor = host.audioProcessor();
    tresult answers[3] = {};
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            answers[0] = processor->setProcessing(false);
            answers[1] = processor->setProcessing(true);
            answers[2] = processor->process(data);
        },
        std::chrono::seconds(20));

    for (const tresult answer : answers)
        EXPECT_EQ(answer, kResultOk);
    expectRealTime(report);
    EXPECT_FALSE(product.bypassStage()->amount().isRamping()) << "the reset completed the ramp";
    EXPECT_EQ(product.bypassStage()->amount().target(), 1.0f);
    EXPECT_EQ(product.beatPosition(), 0.0) << "the transport restarted";
}
