/*
 * Tests the Varn96 engine behind a small plugin component built here and also on its own. The
 * component test sends a host parameter change through an adaptor and reads it back from the
 * engine. The other tests call the engine directly, with initialize and then prepare before they
 * set values or process audio. The fade test runs two engines on equal input and rebuilds the
 * blended output of one from the plain output of the other.
 */
#include "products/kv70/Varn96.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudio.h"
#include "kv70/framework/component/HostLink.h"

namespace Zh::VARN96::DSP {
namespace {

using Qaln::COMP::ComponentAudioBase;
using Qaln::COMP::EffectValueChangeAdaptor;
using Qaln::COMP::EffectValueChangeAdaptorIdx;
using Zh::DSP::EffectBase;
// Has to stay a multiple of 4: the fade test steps its gains after groups of four frames, and a
// channel's 512 bytes must divide by the 16-byte alignment.
constexpr std::int32_t kBlock = 128;

Zbl::String name(const char* text) { return Zbl::String::fromUtf8(text); }

template <std::int32_t Index>
void addIndexed(ComponentAudioBase& audio) {
    audio.createFloatParameter(new EffectValueChangeAdaptorIdx<Varn96, &Varn96::setParameter, Index>,
                               name(("P" + std::to_string(Index)).c_str()), name("p"), nullptr, true, true);
}

// The comma fold runs left to right, so P0 is created first and P14 last. The host index test
// depends on that order.
template <std::int32_t... Index>
void addAll(ComponentAudioBase& audio, std::integer_sequence<std::int32_t, Index...>) {
    (addIndexed<Index>(audio), ...);
}

class Audio : public Qaln::COMP::ComponentAudio<Varn96> {
public:
    using ComponentAudio::ComponentAudio;
    void buildParameters() override {
        addAll(*this, std::make_integer_sequence<std::int32_t, 15>{});
        // Created last, so it lands at position 15 of the parameter list. It is hidden from the
        // host, and the first test expects -1 as its host index.
        createIntParameter(new EffectValueChangeAdaptor<Varn96, std::int32_t, &Varn96::setDummy>(0.0f, 1.0f),
                           name("Dummy"), name("dummy"), nullptr, false, true)
            .clearFlags(Qaln::COMP::ParameterBase::kHostVisible);
    }
};

class Reverb : public Qaln::COMP::Component {
public:
    std::int32_t productCode() override { return 0; }
    ComponentAudioBase* createAudio(Qaln::COMP::HostLink* link) override { return new Audio(link, this); }
    Qaln::COMP::ComponentForm* newMainForm() override { return nullptr; }
    Qaln::COMP::ComponentForm* newAlternativeForm() override { return nullptr; }
    // The cast relies on audio() returning the object that createAudio made.
    Varn96& front() { return *static_cast<Audio*>(audio())->dspFront(); }
};

TEST(Varn96, theEngineParametersGetHostIndicesInCreationOrderAndReachTheEngine) {
    Reverb reverb;
    ASSERT_TRUE(reverb.init({nullptr}));
    reverb.setSampleRate(44100.0f, kBlock);
    const auto& all = reverb.audio()->parameters();
    ASSERT_EQ(all.size(), 16u);
    for (std::int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(all[static_cast<std::size_t>(i)]->hostIndex(), i);
    EXPECT_EQ(all[15]->hostIndex(), -1) << "created without 0x40";
    all[9]->setFloat(0.25f);
    EXPECT_FLOAT_EQ(reverb.front().getParameter(9), 0.25f);
    reverb.exit();
    // The engine is read once more after exit, so exit has to shut it down without destroying it.
    EXPECT_EQ(reverb.front().lifeState(), EffectBase::kShutDown);
}

TEST(Varn96, theSettersMapTheirChoicesToTheEngine) {
    struct Case {
        void (*set)(Varn96&);
        std::int32_t index;
        float expected;
        const char* catches;
    };
    // The expected value is the choice divided by the highest choice: type 1 of 0 to 2 gives 0.5,
    // modulation 2 of 0 to 3 gives 0.6667. Quantization goes on before off, so the final 0 has to
    // come from the setter.
    const Case kCases[] = {
        {[](Varn96& d) { d.setType(0); }, 0, 0.0f, "first type"},
        {[](Varn96& d) { d.setType(1); }, 0, 0.5f, "second type"},
        {[](Varn96& d) { d.setType(2); }, 0, 1.0f, "third type"},
        {[](Varn96& d) { d.setModulation(1); }, 8, 0.33333334f, "modulation thirds"},
        {[](Varn96& d) { d.setModulation(2); }, 8, 0.6666667f, "modulation thirds"},
        {[](Varn96& d) { d.setModulation(3); }, 8, 1.0f, "full modulation"},
        {[](Varn96& d) { d.setQuantization(true); }, 14, 1.0f, "quantization on"},
        {[](Varn96& d) { d.setQuantization(false); }, 14, 0.0f, "quantization off"},
    };
    auto dsp = std::make_unique<Varn96>();
    ASSERT_TRUE(dsp->initialize());
    dsp->prepare(48000.0f, kBlock, 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        c.set(*dsp);
        EXPECT_NEAR(dsp->getParameter(c.index), c.expected, 1e-3f) << "the engine keeps its values to 4 places";
    }
    dsp->shutdown();
}

struct Channels {
    // Memory from aligned_alloc must go back through free; the default deleter would use delete.
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    Channels() {
        for (auto& c : data)
            c.reset(static_cast<float*>(std::aligned_alloc(16, kBlock * sizeof(float))));
        pointers[0] = data[0].get();
        pointers[1] = data[1].get();
    }
    // The sample time runs on across blocks, so block 2 starts at t = 256. Equal block numbers
    // give equal samples, which is how both engines get the same input.
    void fill(int block) {
        for (int i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(block * kBlock + i);
            data[0].get()[i] = 0.5f * std::sin(0.031f * t) * (i % 37 == 0 ? 1.0f : 0.3f);
            data[1].get()[i] = 0.4f * std::cos(0.017f * t);
        }
    }
    std::unique_ptr<float, Free> data[2];
    float* pointers[2] = {};
};

float ulp(float x) {
    const float a = std::fabs(x);
    return std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
}

// The engine is deterministic: a second one running without a fade gives the wet signal of the first.
TEST(Varn96, aFadeMixesTheEnginesOutputWithTheDrySignalFrameByFrame) {
    auto fading = std::make_unique<Varn96>();
    auto plain = std::make_unique<Varn96>();
    for (Varn96* dsp : {fading.get(), plain.get()}) {
        ASSERT_TRUE(dsp->initialize());
        dsp->prepare(44100.0f, kBlock, 1);
        dsp->setParameter(10, 1.0f);
    }
    fading->activate(true);
    plain->activate(false);
    alignas(16) float gains[4];
    alignas(16) float increments[4];
    // Copied before the first block, because the test advances its own gains from here on.
    std::copy(fading->fadeGains(), fading->fadeGains() + 4, gains);
    std::copy(fading->fadeIncrements(), fading->fadeIncrements() + 4, increments);
    Channels a;
    Channels b;
    int mixed = 0;
    for (int block = 0; block < 7; ++block) {
        a.fill(block);
        b.fill(block);
        // The engines work in place, so the dry input must be saved before process overwrites it.
        std::vector<float> dry[2] = {{a.data[0].get(), a.data[0].get() + kBlock},
                                     {a.data[1].get(), a.data[1].get() + kBlock}};
        fading->process(a.pointers, a.pointers, kBlock);
        plain->process(b.pointers, b.pointers, kBlock);
        for (int frame = 0; frame < kBlock; ++frame) {
            for (int ch = 0; ch < 2; ++ch) {
                const float d = dry[ch][static_cast<std::size_t>(frame)];
                const float wet = b.data[ch].get()[frame];
                // With dry 0.2, wet 0.6 and a gain of 0.25 this gives 0.3.
                const float expected = d + gains[frame % 4] * (wet - d);
                ASSERT_LE(std::fabs(a.data[ch].get()[frame] - expected), ulp(expected))
                    << "block " << block << " frame " << frame;
                // Where wet equals dry, the blend is the same at any gain and proves nothing, so
                // samples that differ are counted.
                mixed += wet != d;
            }
            // The four lanes serve four neighbouring frames and then step together: frame 4 uses
            // lane 0 again, one increment further on.
            if (frame % 4 == 3)
                for (int lane = 0; lane < 4; ++lane)
                    gains[lane] += increments[lane];
        }
        fading->controlTick();
        plain->controlTick();
    }
    EXPECT_GT(mixed, 0) << "the engine changed the signal";
    // Seven blocks are 896 frames, about 20 ms at 44.1 kHz, and the fade has to be over by then.
    EXPECT_FALSE(fading->isFading());
}

} // namespace
} // namespace Zh::VARN96::DSP
