// A second of stereo noise through a VST 2 file per benchmark iteration, for the benchmarks that time our
// file beside a peer's the way a host drives both.
#pragma once

#include "bench/common/VstPeer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace benchpeer {

/** Stereo noise, one block of it repeated, and the outputs it is played into. */
struct Noise {
    explicit Noise(std::int32_t block)
        : left(static_cast<std::size_t>(block)), right(left.size()), outLeft(left.size()), outRight(left.size()) {
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            right[i] = -left[i];
        }
    }
    std::int32_t block() const { return static_cast<std::int32_t>(left.size()); }
    std::vector<float> left, right, outLeft, outRight;
};

/** The file at path opened at rate and block; null, with the benchmark skipped for the reason, when it cannot
    be. */
inline std::unique_ptr<PeerPlugin> openOrSkip(benchmark::State& state, const char* path, float rate,
                                              std::int32_t block, int channels = 2) {
    std::string error;
    std::unique_ptr<PeerPlugin> plugin = PeerPlugin::open(path, rate, block, error, channels);
    if (!plugin) state.SkipWithError(error.c_str());
    return plugin;
}

/** One block of the noise through plugin. */
inline void playBlock(PeerPlugin& plugin, Noise& noise) {
    plugin.process(noise.left.data(), noise.right.data(), noise.outLeft.data(), noise.outRight.data(),
                   noise.block());
}

/** playBlock called as often as a second at rate takes in the noise's blocks. */
template <class PlayBlock>
void playSecond(float rate, const Noise& noise, PlayBlock&& playBlock) {
    const auto blocksPerSecond = static_cast<int>(rate) / noise.block();
    for (int b = 0; b < blocksPerSecond; ++b)
        playBlock();
}

/** A second of blocks per iteration, labelled as such. */
template <class PlayBlock>
void timeSeconds(benchmark::State& state, float rate, Noise& noise, PlayBlock&& playBlock,
                 const char* label = "per second of stereo") {
    for (auto _ : state) {
        playSecond(rate, noise, playBlock);
        benchmark::DoNotOptimize(noise.outLeft.data());
    }
    state.SetLabel(label);
}

} // namespace benchpeer
