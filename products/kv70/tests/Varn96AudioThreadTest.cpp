// The component audio with the reverb on a probed audio thread: blocks of 128 frames and shorter, control
// ticks, host automation taken up between blocks and bypass fades both ways; no allocation, lock or system
// call.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "RealTimeProbe.h"
#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudio.h"
#include "products/kv70/Varn96.h"

namespace Zh::VARN96::DSP {
namespace {

constexpr std::int32_t kBlock = 128;

class Audio : public Qaln::COMP::ComponentAudio<Varn96> {
public:
    using ComponentAudio::ComponentAudio;
    // The order of creation matters, since the test reaches the parameters by position: 0 is the
    // decay, 1 the type.
    void buildParameters() override {
        createFloatParameter(new Qaln::COMP::EffectValueChangeAdaptorIdx<Varn96, &Varn96::setParameter, 3>,
                             Zbl::String::fromUtf8("Decay"), Zbl::String::fromUtf8("decay"), nullptr, true, true);
        createIntParameter(new Qaln::COMP::EffectValueChangeAdaptor<Varn96, std::int32_t, &Varn96::setType>(0.0f, 2.0f),
                           Zbl::String::fromUtf8("Type"), Zbl::String::fromUtf8("type"), nullptr, true, true);
    }
};

class Reverb : public Qaln::COMP::Component {
public:
    std::int32_t productCode() override { return 0; }
    Qaln::COMP::ComponentAudioBase* createAudio(Qaln::COMP::HostLink* link) override { return new Audio(link, this); }
    Qaln::COMP::ComponentForm* newMainForm() override { return nullptr; }
    Qaln::COMP::ComponentForm* newAlternativeForm() override { return nullptr; }
};

TEST(Varn96AudioThread, processingTicksAutomationAndFadesNeitherAllocateNorLock) {
    Reverb reverb;
    ASSERT_TRUE(reverb.init({nullptr}));
    reverb.setSampleRate(44100.0f, kBlock);
    reverb.activate(false);
    // Static buffers are there before the probe starts, so the probed blocks need no memory for
    // them.
    alignas(16) static float left[kBlock];
    alignas(16) static float right[kBlock];
    float* channels[2] = {left, right};
    auto& audio = *reverb.audio();
    // Setting up the component is done before this call, so the report covers just the work of the
    // running audio thread.
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            for (int block = 0; block < 400; ++block) {
                for (int i = 0; i < kBlock; ++i)
                    left[i] = right[i] = 0.2f * std::sin(0.05f * static_cast<float>(block * kBlock + i));
                // The decay steps from 0 to 0.9 and the type through 0, 0.5 and 1, so both change
                // from each block to the next.
                audio.parameters()[0]->setNormalizedValue(static_cast<float>(block % 10) * 0.1f);
                audio.parameters()[1]->setNormalizedValue(static_cast<float>(block % 3) * 0.5f);
                // Blocks 0, 80 and 160 start a fade out and blocks 40, 120 and 200 a fade in,
                // which leaves 40 blocks for each to run.
                if (block % 40 == 0)
                    block % 80 == 0 ? reverb.deactivate(true) : reverb.activate(true);
                // Every seventh block has 6 frames in place of 128, so the processing also meets
                // blocks shorter than the announced size.
                audio.process(block % 7 == 0 ? 6 : kBlock, channels);
                audio.tick();
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    reverb.exit();
}

} // namespace
} // namespace Zh::VARN96::DSP
