// The reverb engine through its DSP-core interface beside Debian's Dragonfly Room Reverb (VST 2), in the same
// run, at each of the engine's eight sample rates: CPU time per second of stereo audio in host blocks of 512
// frames; in 1-frame and 256-frame calls (the per-sample cost of tiny calls); for a second of silence right
// after a second of full-scale noise (where denormals would slow a tail down); and the first setSampleRate
// of each rate, which builds its room.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "kv70/engine/CMarlintEffectZh.h"

namespace {

// Plays seconds of audio through a reverb and times them. The benchmark functions each prepare one
// processor for the rate in state.range(0) and the largest block, then hand perSecond a lambda
// that hides how that processor is called, so engine and peer run the same loop on the same
// signals. The Load value picks the signal and the call size. roomBuild stands apart and times the
// preparation itself.
constexpr int kHostBlock = 512;
constexpr const char* kPeerPath = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
// Each value becomes a benchmark argument through eachRate. roomBuild treats 44100 as a special
// case, so that entry must keep matching its test.
constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

struct Stereo {
    std::vector<float> left, right;
};

// A fixed seed repeats the same signal on every run, so engine and peer get identical input. The
// two channels take alternate draws from one generator and therefore differ.
Stereo noise(int frames, float level, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-level, level);
    Stereo s{std::vector<float>(static_cast<std::size_t>(frames)), std::vector<float>(static_cast<std::size_t>(frames))};
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        s.left[i] = value(random);
        s.right[i] = value(random);
    }
    return s;
}

// music and silenceAfterFullScale both use calls of kHostBlock frames; the other two change only
// the call size and keep the quarter-level noise.
enum class Load { music, oneFrameCalls, controlBlockCalls, silenceAfterFullScale };

/** Runs a second of audio at rate per iteration through process(inL, inR, outL, outR, frames). */
template <class Process> void perSecond(benchmark::State& state, int rate, Load load, Process&& process) {
    // Lives until the function returns, so it spans every pass, timed or not.
    const benchsignal::AudioControlWord controlWord;
    // One second holds as many frames as the rate, so the time per iteration is the cost of one
    // second of audio.
    const int second = rate;
    Stereo input = load == Load::silenceAfterFullScale
                       ? Stereo{std::vector<float>(static_cast<std::size_t>(second)),
                                std::vector<float>(static_cast<std::size_t>(second))}
                       : noise(second, 0.25f, 1);
    Stereo loud = noise(second, 1.0f, 2);
    Stereo output{std::vector<float>(static_cast<std::size_t>(second)), std::vector<float>(static_cast<std::size_t>(second))};
    const int call = load == Load::oneFrameCalls ? 1 : load == Load::controlBlockCalls ? 256 : kHostBlock;
    // The last call takes what is left: 44100 frames in blocks of 512 are 86 full calls and one of
    // 68. No call exceeds kHostBlock, the size both processors were prepared for.
    const auto run = [&](Stereo& in) {
        for (int at = 0; at < second; at += call) {
            const int frames = std::min(call, second - at);
            process(in.left.data() + at, in.right.data() + at, output.left.data() + at, output.right.data() + at,
                    frames);
        }
    };
    for (auto _ : state) {
        // The loud second goes through the same processor just before the silence, with the timer
        // stopped, so that only its decaying tail is measured. It is repeated on each pass because
        // the silence lets the tail fade.
        if (load == Load::silenceAfterFullScale) {
            state.PauseTiming();
            run(loud);
            state.ResumeTiming();
        }
        run(input);
        benchmark::DoNotOptimize(output.left.data());
    }
    // Taken from the left channel of the last pass only. It shows whether the processor really
    // produced sound: a value of zero would mean the time was spent on silent output.
    double energy = 0.0;
    for (float x : output.left) energy += double{x} * x;
    state.counters["out_rms"] = std::sqrt(energy / second);
}

void engine(benchmark::State& state, Load load) {
    const int rate = static_cast<int>(state.range(0));
    Zh::VARN96::DSP::CMarlintEffectZhOrvel reverb;
    // init comes before setSampleRate, and both finish before perSecond starts, so no room
    // building enters the timed loop.
    if (!reverb.init() || !reverb.setSampleRate(static_cast<float>(rate), kHostBlock)) {
        state.SkipWithError("the engine does not run at this rate");
        return;
    }
    // The engine wants arrays of channel pointers, so each call wraps the four plain pointers in
    // two small local arrays, a cost that counts in the one-frame load.
    perSecond(state, rate, load, [&](float* il, float* ir, float* ol, float* or_, int frames) {
        float* in[2] = {il, ir};
        float* out[2] = {ol, or_};
        reverb.process(in, out, frames, 2, 0);
    });
    reverb.exit();
}

void peer(benchmark::State& state, Load load) {
    const int rate = static_cast<int>(state.range(0));
    std::string error;
    const std::unique_ptr<benchpeer::PeerPlugin> room =
        benchpeer::PeerPlugin::open(kPeerPath, static_cast<float>(rate), kHostBlock, error);
    // A plug-in that cannot be opened skips this benchmark with the loader's message and leaves
    // the others running.
    if (room == nullptr) {
        state.SkipWithError(("Dragonfly Room Reverb: " + error).c_str());
        return;
    }
    perSecond(state, rate, load, [&](float* il, float* ir, float* ol, float* or_, int frames) {
        room->process(il, ir, ol, or_, frames);
    });
}

/** The first setSampleRate of a rate (at 44100 Hz init, which builds that room). */
void roomBuild(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new object on each pass keeps the call a first one; a reused object would already have
        // been set to the rate.
        Zh::VARN96::DSP::CMarlintEffectZhOrvel reverb;
        if (rate != 44100) {
            // init builds the 44100 Hz room, so at other rates it runs off the clock and only the
            // requested rate's room is timed.
            state.PauseTiming();
            reverb.init();
            state.ResumeTiming();
            benchmark::DoNotOptimize(reverb.setSampleRate(static_cast<float>(rate), kHostBlock));
        } else {
            benchmark::DoNotOptimize(reverb.init());
        }
        state.PauseTiming();
        reverb.exit();
        state.ResumeTiming();
    }
}

void eachRate(benchmark::internal::Benchmark* b) {
    for (int rate : kRates) b->Arg(rate);
}

} // namespace

// In milliseconds per second of audio, 10 ms means one percent of one core in real time.
BENCHMARK_CAPTURE(engine, block512, Load::music)->Name("reverb/engine/block512")->Apply(eachRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, block512, Load::music)->Name("reverb/DragonflyRoom/block512")->Apply(eachRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine, frame256, Load::controlBlockCalls)
    ->Name("reverb/engine/frame256")->Apply(eachRate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine, frame1, Load::oneFrameCalls)
    ->Name("reverb/engine/frame1")->Apply(eachRate)->Unit(benchmark::kMillisecond);
// Registered at 44100 only, so it compares with that one row of the engine's frame1 runs.
BENCHMARK_CAPTURE(peer, frame1, Load::oneFrameCalls)->Name("reverb/DragonflyRoom/frame1")->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(engine, silence, Load::silenceAfterFullScale)
    ->Name("reverb/engine/silenceAfterFullScale")->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peer, silence, Load::silenceAfterFullScale)
    ->Name("reverb/DragonflyRoom/silenceAfterFullScale")->Arg(44100)->Unit(benchmark::kMillisecond);
BENCHMARK(roomBuild)->Name("reverb/engine/firstSetSampleRate")->Apply(eachRate)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
