// A 128-frame control block through the component audio, the DSP-core adapter and the reverb engine, steady
// and while a bypass fade runs, beside the engine alone through IDSPCore in the same run, at 44.1, 48 and
// 96 kHz; and the cross-fade kernel in SSE beside its scalar reference. The framework's share is the
// difference between the steady block and the engine alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/common/StereoSignal.h"
#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudio.h"
#include "kv70/framework/component/FadeKernels.h"
#include "products/kv70/Varn96.h"

namespace {

constexpr int kBlock = 128;

struct Block {
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    Block() {
        for (int ch = 0; ch < 2; ++ch) {
            data[ch].reset(static_cast<float*>(std::aligned_alloc(16, kBlock * sizeof(float))));
            pointers[ch] = data[ch].get();
        }
        refill(0);
    }
    void refill(int at) {
        for (int i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(at + i);
            data[0].get()[i] = 0.25f * std::sin(0.05f * t);
            data[1].get()[i] = 0.25f * std::cos(0.031f * t);
        }
    }
    std::unique_ptr<float, Free> data[2];
    float* pointers[2] = {};
};

class Audio : public Qaln::COMP::ComponentAudio<Zh::VARN96::DSP::Varn96> {
public:
    using ComponentAudio::ComponentAudio;
};

class Reverb : public Qaln::COMP::Component {
public:
    std::int32_t productCode() override { return 0; }
    Qaln::COMP::ComponentAudioBase* createAudio(Qaln::COMP::HostLink* link) override { return new Audio(link, this); }
    Qaln::COMP::ComponentForm* newMainForm() override { return nullptr; }
    Qaln::COMP::ComponentForm* newAlternativeForm() override { return nullptr; }
    Zh::VARN96::DSP::Varn96& front() { return *static_cast<Audio*>(audio())->dspFront(); }
};

void engineAlone(benchmark::State& state) {
    const benchsignal::AudioControlWord controlWord;
    Zh::VARN96::DSP::CMarlintEffectZhOrvel engine;
    Zh::FXPLUGIN::IDSPCore& core = engine;
    if (!core.init() || !core.setSampleRate(static_cast<float>(state.range(0)), kBlock)) {
        state.SkipWithError("the engine does not run at this rate");
        return;
    }
    Block block;
    for (auto _ : state) {
        core.process(block.pointers, block.pointers, kBlock, 2, 0);
        core.tick();
        benchmark::DoNotOptimize(block.data[0].get());
    }
    core.exit();
}

void componentAudio(benchmark::State& state, bool fading) {
    const benchsignal::AudioControlWord controlWord;
    Reverb reverb;
    if (!reverb.init({nullptr})) {
        state.SkipWithError("the component does not start");
        return;
    }
    reverb.setSampleRate(static_cast<float>(state.range(0)), kBlock);
    reverb.activate(false);
    Block block;
    auto& audio = *reverb.audio();
    auto& front = reverb.front();
    bool fadingIn = false;
    for (auto _ : state) {
        // Fades back and forth, so that every block is a fading one (a fade-out's end runs the engine's
        // suspend, as it does in a session).
        if (fading && !front.isFading()) {
            fadingIn ? reverb.activate(true) : reverb.deactivate(true);
            fadingIn = !fadingIn;
        }
        audio.process(kBlock, block.pointers);
        audio.tick();
        benchmark::DoNotOptimize(block.data[0].get());
    }
    reverb.exit();
}

void steady(benchmark::State& state) { componentAudio(state, false); }
void fading(benchmark::State& state) { componentAudio(state, true); }

template <void (*Kernel)(float*, float*, const float*, const float*, std::int32_t, float*, const float*)>
void crossFadeKernel(benchmark::State& state) {
    Block wet;
    Block dry;
    dry.refill(17);
    alignas(16) float gains[4] = {0.0f, 0.001f, 0.002f, 0.003f};
    alignas(16) const float increments[4] = {1e-9f, 1e-9f, 1e-9f, 1e-9f};
    for (auto _ : state) {
        Kernel(wet.pointers[0], wet.pointers[1], dry.pointers[0], dry.pointers[1], kBlock, gains, increments);
        benchmark::DoNotOptimize(wet.data[0].get());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(engineAlone)->Name("engine alone through IDSPCore")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(steady)->Name("component audio, steady")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(fading)->Name("component audio, fading")->Arg(44100)->Arg(48000)->Arg(96000);
BENCHMARK(crossFadeKernel<Zh::DSP::scalar::crossFade>)->Name("cross-fade 128 frames, scalar reference");
BENCHMARK(crossFadeKernel<Zh::DSP::sse::crossFade>)->Name("cross-fade 128 frames, SSE");

} // namespace

BENCHMARK_MAIN();
