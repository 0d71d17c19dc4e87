// The sample-rate converter's time per output sample for each kind and quality, mono and stereo, beside
// zita-resampler (half length 32) at the same ratios, in the same run: 44.1 to 48, 48 to 44.1, 44.1 to 88.2
// and 96 to 48 kHz.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <zita-resampler/resampler.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kv70/framework/interface/SampleRateConverter.h"

namespace {

// Times the production of a fixed number of output frames from a repeated sine, once through the
// converter and once through the zita resampler. Both benchmarks read the same three arguments,
// ratio index, quality and channel count, and size their input with inputFrames. They set up and
// allocate before the loop, and setCounter turns the measured time into a figure that can be
// compared across ratios.
constexpr std::int32_t kOutputs = 1024;
constexpr unsigned kZitaHalfLength = 32;

struct Ratio {
    std::int32_t from;
    std::int32_t to;
};
// The registrations below pick entries by index, so reordering this table changes what they
// measure; new ratios belong at the end.
constexpr Ratio kRatios[] = {{44100, 48000}, {48000, 44100}, {44100, 88200}, {96000, 48000},
                             {44100, 132300}, {132300, 44100}, {44100, 44100}};

// Rounds the input needed up and adds two spare frames. For 44100 to 48000, 1024 outputs need
// 940.8 inputs, giving 941 + 2 = 943; for 96000 to 48000 the result is 2050.
std::int32_t inputFrames(const Ratio& r) {
    return static_cast<std::int32_t>(std::ceil(static_cast<double>(kOutputs) * r.from / r.to)) + 2;
}

// The rate is 1024e-9 times the iterations over the seconds, and inverting it gives nanoseconds
// per output frame: a pass of 10240 ns reads as 10. A stereo frame counts once, so stereo figures
// cover both channels.
void setCounter(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(kOutputs) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void converter(benchmark::State& state) {
    const Ratio& r = kRatios[state.range(0)];
    const auto quality = static_cast<std::int32_t>(state.range(1));
    const auto channels = static_cast<std::uint32_t>(state.range(2));
    Zh::Trel::SampleRateConverter c;
    c.init(static_cast<float>(r.from), static_cast<float>(r.to), channels, quality);
    const std::int32_t frames = inputFrames(r);
    std::vector<std::vector<float>> in(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<std::vector<float>> out(channels, std::vector<float>(kOutputs));
    for (auto& channel : in)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = std::sin(0.01f * static_cast<float>(i));
    // The pointer lists stay valid because the channel vectors are not resized after this.
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        inputs.push_back(in[ch].data());
        outputs.push_back(out[ch].data());
    }
    for (auto _ : state) {
        c.process(inputs.data(), frames, outputs.data(), kOutputs, channels);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(r.from) + "->" + std::to_string(r.to) + " kind " + std::to_string(c.kind()) +
                   " q" + std::to_string(quality) + (channels == 1 ? " mono" : " stereo"));
    setCounter(state);
}

void zita(benchmark::State& state) {
    const Ratio& r = kRatios[state.range(0)];
    const auto channels = static_cast<unsigned>(state.range(2));
    Resampler resampler;
    // A nonzero result means setup failed, so the run is skipped before any buffer is used.
    if (resampler.setup(static_cast<unsigned>(r.from), static_cast<unsigned>(r.to), channels, kZitaHalfLength) != 0) {
        state.SkipWithError("zita-resampler refuses the ratio");
        return;
    }
    // The 64 further frames, twice the half length, are slack for the filter's span.
    const std::int32_t frames = inputFrames(r) + 64;
    // zita takes interleaved frames, so one buffer holds all channels, unlike the converter's
    // separate ones.
    std::vector<float> in(static_cast<std::size_t>(frames) * channels);
    std::vector<float> out(static_cast<std::size_t>(kOutputs) * channels);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.01f * static_cast<float>(i));
    for (auto _ : state) {
        // process() advances the pointers and counts down the counts, so all four must be set
        // again on each pass or the next one would find nothing to do.
        resampler.inp_count = static_cast<unsigned>(frames);
        resampler.inp_data = in.data();
        resampler.out_count = kOutputs;
        resampler.out_data = out.data();
        resampler.process();
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(r.from) + "->" + std::to_string(r.to) + " zita hlen 32" +
                   (channels == 1 ? " mono" : " stereo"));
    setCounter(state);
}

// The fastest of repeated runs, next to the mean: other work on a shared machine only ever slows a run down.
double fastest(const std::vector<double>& times) {
    // Needs at least one time, since the minimum of an empty list cannot be dereferenced.
    return *std::min_element(times.begin(), times.end());
}

// Ratio index, quality, channels.
BENCHMARK(converter)->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 2}})->ComputeStatistics("min", fastest);
// The remaining ratios run at quality 2 only, which keeps this to 5 x 1 x 2 = 10 runs.
BENCHMARK(converter)->ArgsProduct({{2, 3, 4, 5, 6}, {2}, {1, 2}})->ComputeStatistics("min", fastest);
// zita() ignores the quality, but the 2 must stay so that the channel count remains the third
// argument.
BENCHMARK(zita)->ArgsProduct({{0, 1, 2, 3}, {2}, {1, 2}})->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
