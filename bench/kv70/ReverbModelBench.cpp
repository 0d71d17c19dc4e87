// The 44.1 kHz reverb model beside Debian's Dragonfly Room Reverb (VST 2), in the same run: CPU time per
// second of stereo audio at 44.1 kHz in host blocks of 512 frames, in 1-frame calls, and for a second of
// silence right after a second of full-scale noise (where denormals would slow a tail down).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "kv70/engine/CMarlintAmp_ZhOrveln44a.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kSecond = 44100;
constexpr int kHostBlock = 512;
constexpr const char* kPeerPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

struct Stereo {
    std::vector<float> left, right;
};

Stereo noise(float level, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-level, level);
    Stereo s{std::vector<float>(kSecond), std::vector<float>(kSecond)};
    for (int i = 0; i < kSecond; ++i) {
        s.left[static_cast<std::size_t>(i)] = value(random);
        s.right[static_cast<std::size_t>(i)] = value(random);
    }
    return s;
}

enum class Load { music, oneFrameCalls, silenceAfterFullScale };

/** Runs a second of audio per iteration through process(inL, inR, outL, outR, frames). */
template <class Process> void perSecond(benchmark::State& state, Load load, Process&& process) {
    const benchsignal::AudioControlWord controlWord;
    Stereo input = load == Load::silenceAfterFullScale ? Stereo{std::vector<float>(kSecond), std::vector<float>(kSecond)}
                                                       : noise(0.25f, 1);
    Stereo loud = noise(1.0f, 2);
    Stereo output{std::vector<float>(kSecond), std::vector<float>(kSecond)};
    const int call = load == Load::oneFrameCalls ? 1 : kHostBlock;
    const auto second = [&](Stereo& in) {
        for (int at = 0; at < kSecond; at += call) {
            const int frames = std::min(call, kSecond - at);
            process(in.left.data() + at, in.right.data() + at, output.left.data() + at, output.right.data() + at,
                    frames);
        }
    };
    for (auto _ : state) {
        if (load == Load::silenceAfterFullScale) {
            state.PauseTiming();
            second(loud);
            state.ResumeTiming();
        }
        second(input);
        benchmark::DoNotOptimize(output.left.data());
    }
    double energy = 0.0;
    for (float x : output.left) energy += double{x} * x;
    state.counters["out_rms"] = std::sqrt(energy / kSecond);
}

void model(benchmark::State& state, Load load) {
    Zh::VARN96::DSP::CMarlintAmp_ZhOrveln44a reverb;
    reverb.configure(2, 2);
    reverb.prepare();
    perSecond(state, load, [&](float* il, float* ir, float* ol, float* or_, int frames) {
        float* in[2] = {il, ir};
        float* out[2] = {ol, or_};
        reverb.processBlock(in, out, frames, 1.0f, nullptr, 0);
    });
}

void peer(benchmark::State& state, Load load) {
    std::string error;
    const std::unique_ptr<benchpeer::PeerPlugin> room =
        benchpeer::PeerPlugin::open(kPeerPath, kSampleRate, kHostBlock, error);
    if (room == nullptr) {
        state.SkipWithError(("Dragonfly Room Reverb: " + error).c_str());
        return;
    }
    perSecond(state, load, [&](float* il, float* ir, float* ol, float* or_, int frames) {
        room->process(il, ir, ol, or_, frames);
    });
}

} // namespace

BENCHMARK_CAPTURE(model, block512, Load::music)->Name("reverb/ZhOrveln44a/block512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, block512, Load::music)->Name("reverb/DragonflyRoom/block512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(model, frame1, Load::oneFrameCalls)->Name("reverb/ZhOrveln44a/frame1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, frame1, Load::oneFrameCalls)->Name("reverb/DragonflyRoom/frame1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(model, silence, Load::silenceAfterFullScale)
    ->Name("reverb/ZhOrveln44a/silenceAfterFullScale")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, silence, Load::silenceAfterFullScale)
    ->Name("reverb/DragonflyRoom/silenceAfterFullScale")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
