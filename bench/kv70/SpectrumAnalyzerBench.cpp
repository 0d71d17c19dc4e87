// The real-time spectrum analyser's two costs: the audio thread's feed of a stereo block beside a plain copy
// of the same frames into a ring of the same size, and one hop's spectrum (N frames: copy, FFT, magnitudes)
// beside the FFT library's execute of the same plan alone.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"

namespace {

constexpr std::int32_t kBlockSize = 4096; // the ring holds 20 blocks of it
constexpr std::int32_t kRingFrames = Qaln::COMP::RealtimeAudioSpectrumAnalyzer::kRingBlocks * kBlockSize;

std::vector<float> tone(std::int32_t frames) {
    std::vector<float> signal(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = std::sin(0.013f * static_cast<float>(i));
    return signal;
}

void feed(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    Qaln::COMP::RealtimeAudioSpectrumAnalyzer analyzer;
    analyzer.prepare(2, 512, kBlockSize, 8, false);
    // A hop longer than the ring: the worker is never woken, so only the audio thread's part is timed.
    analyzer.setHop(2 * kRingFrames);
    const std::vector<float> left = tone(frames), right = tone(frames);
    const float* channels[] = {left.data(), right.data()};
    for (auto _ : state) {
        analyzer.feed(channels, frames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void plainCopy(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    std::vector<float> ring[2] = {std::vector<float>(kRingFrames), std::vector<float>(kRingFrames)};
    const std::vector<float> left = tone(frames), right = tone(frames);
    const float* channels[] = {left.data(), right.data()};
    std::int32_t position = 0;
    for (auto _ : state) {
        const std::int32_t first = std::min(frames, kRingFrames - position);
        for (int c = 0; c < 2; ++c) {
            std::memcpy(ring[c].data() + position, channels[c], sizeof(float) * static_cast<std::size_t>(first));
            std::memcpy(ring[c].data(), channels[c] + first, sizeof(float) * static_cast<std::size_t>(frames - first));
        }
        position = (position + frames) % kRingFrames;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void spectrumPerHop(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Qaln::COMP::SpectrumAnalyzer analyzer;
    analyzer.setup(n / 2, 1, false);
    const std::vector<float> input = tone(n);
    std::vector<float> result(static_cast<std::size_t>(n / 2));
    float* outputs[] = {result.data()};
    for (auto _ : state) {
        analyzer.analyze(input.data(), outputs, n, false);
        benchmark::ClobberMemory();
    }
}

void fftExecuteAlone(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    auto* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    auto* re = fftwf_alloc_real(static_cast<std::size_t>(n));
    auto* im = fftwf_alloc_real(static_cast<std::size_t>(n));
    const std::vector<float> input = tone(n);
    std::memcpy(in, input.data(), sizeof(float) * static_cast<std::size_t>(n));
    fftwf_iodim dimension{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, in, re, im, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftwf_execute_split_dft_r2c(plan, in, re, im);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(re);
    fftwf_free(im);
}

BENCHMARK(feed)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(plainCopy)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(spectrumPerHop)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(fftExecuteAlone)->Arg(1024)->Arg(2048)->Arg(4096);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
