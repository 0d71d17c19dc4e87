// The reverb beside Debian's Dragonfly Room and Hall Reverb (VST 2, loaded as a host loads them), all in one
// run: CPU time per second of stereo noise. Kel-N runs through its processor class, as its host adapters
// drive it, and once through its build-tree VST 2 file as the peers run; at its defaults at 44.1, 48 and
// 96 kHz in host blocks of 512, in blocks of its largest chunk (256) and of 8192; with all twelve EQ bands on
// and Character at 100 %; with Space, Distance and a decay band's rate moved before every block; and in
// silence right after the noise and 35 s after it, where an unflushed tail would run on denormals. Each Kel-N
// row carries its time over Dragonfly Hall's in the same setting (vsHall).
#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "dravenlit/wave/Environment.h"
#include "products/kel-n/KelNProcessor.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

using K = KelNParameters;
using benchpeer::PeerPlugin;
using benchsignal::StereoSignal;

constexpr std::int32_t kChannels = 2;
constexpr const char* kRoomPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
constexpr const char* kHallPath = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";
#ifdef KELN_PLUGIN_PATH
constexpr const char* kKelNFile = KELN_PLUGIN_PATH;
#else
constexpr const char* kKelNFile = nullptr;
#endif

/** What each timed second holds: noise, or silence after a second of noise (right after it, or once this
    much silence has passed, untimed). */
enum class Load { noise, tail, deepTail };
constexpr int kDeepTailSeconds = 35;

enum class Setting { defaults, allBandsCharacter1, automated };

/** Processing-side CPU time of the calling thread. */
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/** Kel-N's processor in stereo, as its adapters drive it: rate set on the environment, parameters set
    through the table, host blocks handed to process. */
class KelNRig {
public:
    KelNRig(float rate, Setting setting) : processor(true), chosen(setting), sampleRate(rate) {
        processor.environment().setSampleRate(rate);
        if (setting == Setting::allBandsCharacter1) {
            set(K::kCharacter, 1.0f);
            // Spread over the audible range, each band doing something: decay rates away from 1, gains +-4
            // dB.
            for (int b = 1; b <= K::kBandCount; ++b) {
                const float log2Hz = std::log2(60.0f) + static_cast<float>(b - 1) * 1.6f;
                set(K::decayBandIndex(b, K::kBandState), 1.0f);
                set(K::decayBandIndex(b, K::kBandFrequency), log2Hz);
                set(K::decayBandIndex(b, K::kDecayBandRate), b % 2 == 0 ? 0.5f : -0.7f);
                set(K::postBandIndex(b, K::kBandState), 1.0f);
                set(K::postBandIndex(b, K::kBandFrequency), log2Hz + 0.5f);
                set(K::postBandIndex(b, K::kPostBandGain), b % 2 == 0 ? 4.0f : -4.0f);
            }
        } else if (setting == Setting::automated) {
            set(K::decayBandIndex(1, K::kBandState), 1.0f);
        }
    }

    void process(float* inLeft, float* inRight, float* outLeft, float* outRight, std::int32_t frames) {
        if (chosen == Setting::automated) {
            // A slow sweep, a new value at every block, as a host plays automation lanes.
            phase += 2.0 * std::numbers::pi * 0.25 * frames / sampleRate;
            const auto sweep = [&](double offset) { return static_cast<float>(std::sin(phase + offset)); };
            set(K::kSpace, 0.5f + 0.3f * sweep(0.0));
            set(K::kDistance, 0.5f + 0.4f * sweep(1.0));
            set(K::decayBandIndex(1, K::kDecayBandRate), -1.0f + 0.9f * sweep(2.0));
        }
        const float* inputs[kChannels] = {inLeft, inRight};
        float* outputs[kChannels] = {outLeft, outRight};
        processor.process(inputs, kChannels, outputs, kChannels, frames, nullptr);
    }

    KelNProcessor processor;

private:
    void set(int index, float value) { processor.parameter(index)->setValue(value, 0); }

    Setting chosen;
    float sampleRate;
    double phase = 0.0;
};

/** Hall's CPU seconds per second of audio by (rate, block, load), for the ratio of Kel-N's rows. */
std::map<std::tuple<int, int, Load>, double> hallSeconds;

/** Runs a second of audio at rate per iteration through process(inL, inR, outL, outR, frames) in host
    blocks of block frames and answers the CPU seconds per iteration. */
template <class Process>
double perSecond(benchmark::State& state, int rate, int block, Load load, Process&& process) {
    StereoSignal noise = benchsignal::whiteNoise(rate);
    StereoSignal input = load == Load::noise ? noise : StereoSignal(rate);
    StereoSignal output(rate);
    const auto run = [&](StereoSignal& in) {
        for (int at = 0; at < rate; at += block) {
            const int frames = std::min(block, rate - at);
            process(in.left.data() + at, in.right.data() + at, output.left.data() + at,
                    output.right.data() + at, frames);
        }
    };
    if (load != Load::noise) {
        run(noise);
        if (load == Load::deepTail)
            for (int s = 0; s < kDeepTailSeconds; ++s)
                run(input);
    } else {
        run(input); // every smoothed value and line past its start
    }
    double spent = 0.0;
    double outRms = 0.0;
    for (auto _ : state) {
        const double start = threadSeconds();
        run(input);
        spent += threadSeconds() - start;
        benchmark::DoNotOptimize(output.left.data());
        benchmark::DoNotOptimize(output.right.data());
        benchmark::ClobberMemory();
        if (load == Load::tail) {
            outRms = benchsignal::rms(output.left.data(), rate);
            // Every timed second is the first of silence after the noise.
            state.PauseTiming();
            run(noise);
            state.ResumeTiming();
        }
    }
    state.counters["out_rms"] = load == Load::tail ? outRms : benchsignal::rms(output.left.data(), rate);
    return spent / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void peer(benchmark::State& state, const char* path, Load load) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    std::string error;
    const std::unique_ptr<PeerPlugin> reverb = PeerPlugin::open(path, static_cast<float>(rate), block, error);
    if (reverb == nullptr) {
        state.SkipWithError((std::string(path) + ": " + error).c_str());
        return;
    }
    const double seconds =
        perSecond(state, rate, block, load, [&](float* il, float* ir, float* ol, float* or_, int n) {
            reverb->process(il, ir, ol, or_, n);
        });
    if (std::string(path) == kHallPath) hallSeconds[{rate, block, load}] = seconds;
}

void ratioToHall(benchmark::State& state, int rate, int block, Load load, double seconds) {
    const auto hall = hallSeconds.find({rate, block, load});
    if (hall != hallSeconds.end() && hall->second > 0.0) state.counters["vsHall"] = seconds / hall->second;
}

void keln(benchmark::State& state, Setting setting, Load load) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    KelNRig rig(static_cast<float>(rate), setting);
    state.SetLabel("chunk " + std::to_string(rig.processor.maximumChunkSize()));
    const double seconds =
        perSecond(state, rate, block, load, [&](float* il, float* ir, float* ol, float* or_, int n) {
            rig.process(il, ir, ol, or_, n);
        });
    ratioToHall(state, rate, block, load, seconds);
}

/** Kel-N's own VST 2 file at its defaults, loaded and driven as the peers are. */
void kelnFile(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    std::string error;
    const std::unique_ptr<PeerPlugin> reverb =
        kKelNFile != nullptr ? PeerPlugin::open(kKelNFile, static_cast<float>(rate), block, error) : nullptr;
    if (reverb == nullptr) {
        state.SkipWithError(("Kel-N's VST 2 file: " + (kKelNFile != nullptr ? error : "not built")).c_str());
        return;
    }
    const double seconds =
        perSecond(state, rate, block, Load::noise, [&](float* il, float* ir, float* ol, float* or_, int n) {
            reverb->process(il, ir, ol, or_, n);
        });
    ratioToHall(state, rate, block, Load::noise, seconds);
}

/** The rows' (rate, block) pairs: 48 kHz in 512-frame blocks first. */
void rates(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "block"});
    for (int rate : {48000, 44100, 96000})
        b->Args({rate, 512});
}
void blocks(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "block"});
    for (int block : {256, 8192})
        b->Args({48000, block});
}
void at48k(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "block"});
    b->Args({48000, 512});
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
}

} // namespace

// The peers first in each group, so that Kel-N's rows find Hall's time.
BENCHMARK_CAPTURE(peer, room, kRoomPath, Load::noise)
    ->Name("noise/DragonflyRoom")
    ->Apply(rates)
    ->Apply(configure);
BENCHMARK_CAPTURE(peer, hall, kHallPath, Load::noise)
    ->Name("noise/DragonflyHall")
    ->Apply(rates)
    ->Apply(configure);
BENCHMARK_CAPTURE(keln, defaults, Setting::defaults, Load::noise)
    ->Name("noise/KelN_defaults")
    ->Apply(rates)
    ->Apply(configure);
BENCHMARK(kelnFile)->Name("noise/KelN_vst2File_defaults")->Apply(at48k)->Apply(configure);
BENCHMARK_CAPTURE(keln, bands, Setting::allBandsCharacter1, Load::noise)
    ->Name("noise/KelN_12bands_character1")
    ->Apply(at48k)
    ->Apply(configure);
BENCHMARK_CAPTURE(keln, automated, Setting::automated, Load::noise)
    ->Name("noise/KelN_spaceDistanceDecayBandEveryBlock")
    ->Apply(at48k)
    ->Apply(configure);

BENCHMARK_CAPTURE(peer, hall, kHallPath, Load::noise)
    ->Name("blocks/DragonflyHall")
    ->Apply(blocks)
    ->Apply(configure);
BENCHMARK_CAPTURE(keln, defaults, Setting::defaults, Load::noise)
    ->Name("blocks/KelN_defaults")
    ->Apply(blocks)
    ->Apply(configure);

BENCHMARK_CAPTURE(peer, room, kRoomPath, Load::tail)
    ->Name("tail/DragonflyRoom")
    ->Apply(at48k)
    ->Apply(configure);
BENCHMARK_CAPTURE(peer, hall, kHallPath, Load::tail)
    ->Name("tail/DragonflyHall")
    ->Apply(at48k)
    ->Apply(configure);
BENCHMARK_CAPTURE(keln, defaults, Setting::defaults, Load::tail)
    ->Name("tail/KelN_defaults")
    ->Apply(at48k)
    ->Apply(configure);
BENCHMARK_CAPTURE(peer, hall, kHallPath, Load::deepTail)
    ->Name("deepTail/DragonflyHall")
    ->Apply(at48k)
    ->Apply(configure);
BENCHMARK_CAPTURE(keln, defaults, Setting::defaults, Load::deepTail)
    ->Name("deepTail/KelN_defaults")
    ->Apply(at48k)
    ->Apply(configure);

int main(int argc, char** argv) {
    // The framework's control word, for the peers; Kel-N's processor sets it per block itself.
    const benchsignal::AudioControlWord controlWord;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
