// One animation frame of a 1200-point spectrum display: three presenters fed by analyser-sized spectra (FFT
// 8192 or 2048) and the collision plotter comparing two of them, through the display's updateSpectra as the
// animator calls it. "fourWide": the presenters' vector row steps; "scalar": the same frame with the plain
// loops of the same steps. Every frame brings a new measurement, so bin maxima, levels, ballistics,
// interpolation and smoothing all run. The counter lockHoldUs is the time the sources stay locked per frame.
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/CollisionSpectrumPlotter.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumKernels.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include "bench/interface/RotatingSpectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr float kWidth = 1200.0f;

using benchspectra::RotatingSpectrum;

struct Frame {
    Frame(std::int32_t fftSize, bool fourWide) : display(ui, nullptr) {
        display.setSize(kWidth, 300.0f);
        display.minimumLevel.set(-120.0f);
        for (std::uint32_t i = 0; i < 3; ++i) {
            sources.push_back(std::make_unique<RotatingSpectrum>(fftSize, 17u + i, true));
            plotters.push_back(std::make_unique<SpectrumPlotter>(display, sources.back().get()));
            if (!fourWide) plotters.back()->spectrumPresenter().setKernels(spectrum::scalarKernels());
            display.addPlotter(*plotters.back());
            plotters.back()->visible.set(true);
        }
        collision = std::make_unique<CollisionSpectrumPlotter>(display, *plotters[0], *plotters[1]);
        if (!fourWide) collision->spectrumPresenter().setKernels(spectrum::scalarKernels());
        display.addPlotter(*collision);
        collision->visible.set(true);
        // Settle the layout and the ballistics' hold factor before timing.
        for (int i = 0; i < 100; ++i) step();
    }
    ~Frame() {
        display.removePlotter(*collision);
        for (auto& plotter : plotters) display.removePlotter(*plotter);
    }
    bool step() {
        for (auto& source : sources) source->next();
        return display.updateSpectra(16.0f);
    }

    gui::testing::FakeInterface ui;
    FrequencySpectrumDisplay display;
    std::vector<std::unique_ptr<RotatingSpectrum>> sources;
    std::vector<std::unique_ptr<SpectrumPlotter>> plotters;
    std::unique_ptr<CollisionSpectrumPlotter> collision;
};

void runFrames(benchmark::State& state, bool fourWide) {
    Frame frame(static_cast<std::int32_t>(state.range(0)), fourWide);
    double heldNs = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.step());
        heldNs += static_cast<double>(frame.display.lastLockHoldNs());
    }
    state.counters["lockHoldUs"] =
        benchmark::Counter(heldNs / 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["points"] = static_cast<double>(frame.plotters[0]->spectrumPresenter().pointCount());
}

void BM_SpectrumFrame_fourWide(benchmark::State& state) { runFrames(state, true); }
void BM_SpectrumFrame_scalar(benchmark::State& state) { runFrames(state, false); }

} // namespace

BENCHMARK(BM_SpectrumFrame_fourWide)->Arg(8192)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumFrame_scalar)->Arg(8192)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
