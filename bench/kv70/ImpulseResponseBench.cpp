// A render of the impulse-response analyser (1, 8 and 16 s at 44.1 and 48 kHz host rates, the analysis at
// 44.1 kHz) beside the engine alone processing the same frames through its DSP front.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kv70/framework/analysis/ImpulseResponseAnalyzer.h"
#include "products/kv70/Varn96.h"

namespace {

using Front = Zh::VARN96::DSP::Varn96;
constexpr float kAnalysisRate = 44100.0f;

// Measures from the request for a new length until its result is ready, polling from this thread.
// The reported figure is the manual time set in each iteration.
void render(benchmark::State& state) {
    const auto seconds = static_cast<float>(state.range(0));
    const auto hostRate = static_cast<float>(state.range(1));
    Qaln::COMP::ImpulseResponseAnalyzer<Front> analyzer;
    // engineAlone gives its front the same values under 10 and 11; change both places together, or
    // the two timings no longer compare like with like.
    analyzer.setFixedValue(10, 1.0f);
    analyzer.setFixedValue(11, 1.0f);
    analyzer.prepare(hostRate, kAnalysisRate, 1.0f, 16.0f, false, 5.0f);
    std::vector<float> result(static_cast<std::size_t>(analyzer.maximumLength()));
    for (auto _ : state) {
        // Read before setLength, so that even a render that ends at once shows as a changed count.
        // Its parity picks the length: for 8 s, an even count asks for 8.0 and an odd one for
        // 7.999.
        const std::int32_t before = analyzer.renderCount();
        const auto started = std::chrono::steady_clock::now();
        // Alternating lengths, so each iteration asks for a render.
        analyzer.setLength(before % 2 == 0 ? seconds : seconds - 0.001f);
        // Waits for both a new count and an idle analyser. The nap can add 100 microseconds or a
        // little more to the measured time.
        while (analyzer.renderCount() == before || analyzer.isBusy())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // The clock is read before readResult, which keeps fetching the result out of the
        // measurement.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        analyzer.readResult(result.data());
    }
}

void engineAlone(benchmark::State& state) {
    // The host rate plays no part here: 8 s gives 44100 x 8 = 352,800 frames, passed in one
    // process call.
    const auto frames = static_cast<std::int32_t>(kAnalysisRate * static_cast<float>(state.range(0)));
    auto front = std::make_unique<Front>();
    front->initialize();
    front->prepare(kAnalysisRate, frames, 1);
    front->setParameter(10, 1.0f);
    front->setParameter(11, 1.0f);
    std::vector<float> inLeft(static_cast<std::size_t>(frames)), inRight(static_cast<std::size_t>(frames));
    std::vector<float> outLeft(static_cast<std::size_t>(frames)), outRight(static_cast<std::size_t>(frames));
    // A unit impulse in the first frame of both channels, silence after it.
    inLeft[0] = inRight[0] = 1.0f;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        front->reset();
        front->activate(false);
        front->controlTick();
        float* inputs[] = {inLeft.data(), inRight.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        front->process(inputs, outputs, frames);
        front->deactivate(false);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    front->shutdown();
}

BENCHMARK(render)->ArgsProduct({{1, 8, 16}, {44100, 48000}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(engineAlone)->Arg(1)->Arg(8)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
