// Lum-Vale.so (loaded as a host loads it) beside Debian's DPF Ping Pong Pan and a plain reference of the same
// copies and multiply-adds, per second of stereo at 44.1 and 96 kHz in blocks of 64 and 512, steady and with a
// parameter change every 100 ms; and the recomputation of the path settings alone. All in the same run.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "bench/common/VstPeer.h"
#include "products/lum-vale/PanningGeometry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using benchpeer::Noise;
using benchpeer::PeerPlugin;

constexpr const char* kPingPongPan = "/usr/lib/vst/PingPongPan-vst.so";
constexpr float kRates[] = {44100.0f, 96000.0f};
constexpr std::int32_t kBlocks[] = {64, 512};

// Results shared between benchmarks: timeSeconds writes them and lumVale looks up the plain and
// pingpong ones, so those have to run first.
std::map<std::string, double> cpuPerSecond;

// Counts the calling thread alone, so work a plug-in did on another thread would not show.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// For example "plain/44100/64"; the cast keeps decimals out of the rate. Writer and reader must
// both build their keys here.
std::string key(const char* row, float rate, std::int32_t block) {
    return std::string(row) + "/" + std::to_string(static_cast<int>(rate)) + "/" + std::to_string(block);
}

/** Seconds of the thread's CPU time per second of stereo, as a counter, kept under `row` for the ratios. */
template <class PlayBlock>
double timeSeconds(benchmark::State& state, const char* row, float rate, Noise& noise, PlayBlock&& playBlock) {
    // Read outside the loop, so the figure covers all iterations together and the clock calls cost
    // next to nothing per block.
    const double start = threadSeconds();
    for (auto _ : state) {
        benchpeer::playSecond(rate, noise, playBlock);
        benchmark::DoNotOptimize(noise.outLeft.data());
    }
    // The lower bound of one keeps the division defined if no iteration ran.
    const double perSecond =
        (threadSeconds() - start) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cpuPerSecond"] = perSecond;
    // A later call for the same row overwrites the earlier one, so the ratios use the last run's
    // figure.
    cpuPerSecond[key(row, rate, noise.block())] = perSecond;
    return perSecond;
}

/** What the panner's steady block costs at least: four ring writes, four ring reads at whole-sample delays
    and two multiply-adds per output sample, with the same ring lengths. */
struct PlainReference {
    PlainReference(float rate, std::int32_t block) : blockSize(block) {
        // process writes a block before it reads, so the ring must hold the delay and a whole
        // block at once; otherwise the new samples would overwrite delayed ones not yet read.
        length = static_cast<std::int32_t>(lumvale::kRingHeadroomSeconds * rate) + 1 + block;
        for (auto& ring : rings)
            ring.assign(static_cast<std::size_t>(length), 0.0f);
        scratch[0].resize(static_cast<std::size_t>(block));
        scratch[1].resize(static_cast<std::size_t>(block));
    }
    // Copies in two pieces where the ring wraps: with length 100, position 90 and n 64, 10 samples
    // go to the end and 54 to the start. It leaves position alone, because the four rings share
    // it.
    void write(std::vector<float>& ring, const float* in, std::int32_t n) const {
        const std::int32_t first = std::min(n, length - position);
        std::copy_n(in, first, ring.data() + position);
        std::copy_n(in + first, n - first, ring.data());
    }
    void read(const std::vector<float>& ring, std::int32_t delay, float* out, std::int32_t n) const {
        std::int32_t start = position - delay;
        // One addition is enough while the delay is no longer than the ring: position 10 less 25
        // is -15, which becomes 85 in a ring of 100.
        if (start < 0)
            start += length;
        const std::int32_t first = std::min(n, length - start);
        std::copy_n(ring.data() + start, first, out);
        std::copy_n(ring.data(), n - first, out + first);
    }
    void process(const float* left, const float* right, float* outLeft, float* outRight, std::int32_t n) {
        const float* ins[2] = {left, right};
        float* outs[2] = {outLeft, outRight};
        // Rings 0 and 1 both take the left input, 2 and 3 the right, giving one ring for each pair
        // of input and output.
        for (int i = 0; i < 2; ++i) {
            write(rings[static_cast<std::size_t>(2 * i)], ins[i], n);
            write(rings[static_cast<std::size_t>(2 * i + 1)], ins[i], n);
        }
        for (int j = 0; j < 2; ++j) {
            // The delay of 25 is shorter than a block, so the first 25 samples come from the block
            // before and the rest from the one just written. Output j mixes ring j (left) with
            // ring 2 + j (right).
            read(rings[static_cast<std::size_t>(j)], 25, scratch[0].data(), n);
            read(rings[static_cast<std::size_t>(2 + j)], 25, scratch[1].data(), n);
            for (std::int32_t s = 0; s < n; ++s)
                outs[j][s] = scratch[0][static_cast<std::size_t>(s)] * 0.5f + scratch[1][static_cast<std::size_t>(s)] * 0.5f;
        }
        // Moved once, after all writes and reads, since both count from the start of the current
        // block.
        position = (position + n) % length;
    }
    std::int32_t blockSize, length = 0, position = 0;
    std::array<std::vector<float>, 4> rings;
    std::array<std::vector<float>, 2> scratch;
};

void plain(benchmark::State& state, float rate, std::int32_t block) {
    PlainReference reference(rate, block);
    Noise noise(block);
    timeSeconds(state, "plain", rate, noise, [&] {
        reference.process(noise.left.data(), noise.right.data(), noise.outLeft.data(), noise.outRight.data(), block);
    });
    state.SetLabel("plain copies and multiply-adds");
}

void lumVale(benchmark::State& state, float rate, std::int32_t block, bool changing) {
    auto plugin = benchpeer::openOrSkip(state, LUMVALE_PLUGIN_PATH, rate, block);
    if (!plugin)
        return;
    Noise noise(block);
    AEffect* e = plugin->effect;
    // Whole blocks, rounded down: 4410 / 64 gives 68 blocks, about 98.7 ms, and 9600 / 512 gives
    // 18, which is 96 ms.
    const auto every = static_cast<int>(rate / 10.0f) / block; // blocks per 100 ms
    int count = 0;
    bool side = false;
    const double seconds = timeSeconds(state, changing ? "changing" : "steady", rate, noise, [&] {
        // The count lives outside the timed second, so the spacing of the changes runs on from one
        // iteration to the next.
        if (changing && ++count >= every) {
            count = 0;
            // Alternating between two values makes each call a real change, never a repeat of the
            // value already set.
            side = !side;
            e->setParameter(e, 1, side ? 0.3f : 0.7f);
        }
        benchpeer::playBlock(*plugin, noise);
    });
    // The reference is missing when a filter left it out; the ratio is then not reported. Above 1
    // the plug-in costs more than the reference.
    const auto reference = cpuPerSecond.find(key("plain", rate, block));
    if (reference != cpuPerSecond.end())
        state.counters["vsPlain"] = seconds / reference->second;
    // Also missing when the peer was skipped because it did not open.
    const auto peer = cpuPerSecond.find(key("pingpong", rate, block));
    if (peer != cpuPerSecond.end())
        state.counters["vsPingPongPan"] = seconds / peer->second;
    state.SetLabel(changing ? "a change every 100 ms (cross-fading throughout)" : "steady");
}

void pingPongPan(benchmark::State& state, float rate, std::int32_t block) {
    auto plugin = benchpeer::openOrSkip(state, kPingPongPan, rate, block);
    if (!plugin)
        return;
    Noise noise(block);
    timeSeconds(state, "pingpong", rate, noise, [&] { benchpeer::playBlock(*plugin, noise); });
    state.SetLabel("DPF Ping Pong Pan");
}

void recomputation(benchmark::State& state) {
    std::array<float, lumvale::kParameterCount> u{0.3f, 0.2f, 0.4f, 0.6f, 0.7f, 0.5f, 0.9f, 0.35f, 0.65f, 1.0f};
    float angle = 0.0f;
    for (auto _ : state) {
        // The angle moves by 0.01 and returns to 0 after about a hundred steps, so successive
        // calls get different input and the result cannot be computed once and reused. It replaces
        // the 0.2 that u[1] starts with.
        angle = angle > 0.99f ? 0.0f : angle + 0.01f;
        u[1] = angle;
        benchmark::DoNotOptimize(lumvale::computePathSettings(u, 44100.0));
    }
    state.SetLabel("the target path settings from one snapshot");
}

// Order matters: for each rate and block size the plain and Ping Pong Pan rows come before the two
// LumVale rows, which divide by their results.
void registerAll() {
    for (float rate : kRates)
        for (std::int32_t block : kBlocks) {
            const std::string suffix = "/" + std::to_string(static_cast<int>(rate)) + "/" + std::to_string(block);
            benchmark::RegisterBenchmark(("PlainReference" + suffix).c_str(), plain, rate, block);
            benchmark::RegisterBenchmark(("PingPongPan" + suffix).c_str(), pingPongPan, rate, block);
            benchmark::RegisterBenchmark(("LumVale/steady" + suffix).c_str(), lumVale, rate, block, false);
            benchmark::RegisterBenchmark(("LumVale/changing" + suffix).c_str(), lumVale, rate, block, true);
        }
    // Registered once, outside the loops: it processes no blocks and uses a fixed rate of 44100.
    benchmark::RegisterBenchmark("LumVale/recomputation", recomputation);
}

} // namespace

int main(int argc, char** argv) {
    // These benchmarks are registered at run time, so this has to come before the run starts.
    registerAll();
    return benchmain::run(argc, argv);
}
