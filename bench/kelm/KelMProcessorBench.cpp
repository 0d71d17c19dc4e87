// Kel-M's processor beside a peer equaliser (LSP Parametric Equalizer x16 Stereo or Mono, VST 2) loaded as a
// host loads it; all in one run, 16 bell bands, blocks of noise at 48 kHz, stereo and mono, of 512 and of 64
// frames. Kel-M runs in each of its three modes with static bands, and at stereo 512 with dynamics in every
// band; each of its rows carries its time per block over the peer's of the same layout and block, in wall time
// (vsLSP) and in the process's CPU time (vsLSPcpu, which a core shared with other work does not inflate), and
// the chunks per block whose band cascade repeated on the kept chain (keptChunks).
#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/wave/Environment.h"
#include "products/kel-m/KelMProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using K = KelMParameters;
using benchpeer::Band;
using benchpeer::PeerPlugin;
using namespace benchsignal;

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kStereoLayout = 1;
constexpr std::int32_t kMonoLayout = 0;
constexpr float kBandQ = 1.0f;
constexpr float kToneHz = 1000.0f;
constexpr const char* kPeerPath = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
constexpr const char* kMonoPeerPath = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-mono.so";

/** The channels and the frames of a host block. */
struct Setup {
    std::int32_t channels;
    std::int32_t frames;
    std::string name() const {
        return std::string(channels == 1 ? "mono" : "stereo") + "/" + std::to_string(frames);
    }
};

// The dynamic bands: a cut of up to 6 dB above -30 dB, well below the noise (about -15 dB RMS), so that
// every compander works all the time.
constexpr float kDynamicRangeDb = -6.0f;
constexpr float kThresholdDb = -30.0f;

const char* modeName(ProcessingMode mode) {
    switch (mode) {
    case ProcessingMode::zeroLatency:
        return "Zero Latency";
    case ProcessingMode::naturalPhase:
        return "Natural Phase";
    case ProcessingMode::linearPhase:
        return "Linear Phase";
    }
    return "?";
}

/** Kel-M's processor as the host adapter drives it: stereo layout, 48 kHz, parameters set through the
    table, host blocks handed to process. */
class KelMRig {
public:
    KelMRig(ProcessingMode mode, bool isDynamic, Setup setup = {2, kBlock})
        : processor(setup.channels == 1 ? kMonoLayout : kStereoLayout), channels(setup.channels),
          frames(setup.frames) {
        processor.environment().setSampleRate(kSampleRate);
        set(K::kProcessingMode, static_cast<float>(mode));
        const std::array<Band, kBands> bands = cascadeBands();
        for (std::int32_t b = 0; b < kBands; ++b) {
            const Band& band = bands[static_cast<std::size_t>(b)];
            setBand(b, K::kBandUsed, 1.0f);
            setBand(b, K::kBandShape, 0.0f); // Bell
            setBand(b, K::kBandSlope, static_cast<float>(EQFilter::Slope12));
            setBand(b, K::kBandFrequency, std::log2(band.hz));
            setBand(b, K::kBandGain, band.gainDb);
            setBand(b, K::kBandQ, EQFilter::qToNormalized(kBandQ));
            // Dynamics default to on: a static band must switch them off.
            setBand(b, K::kBandDynamicsEnabled, isDynamic ? 1.0f : 0.0f);
            if (isDynamic) {
                setBand(b, K::kBandDynamicRange, kDynamicRangeDb);
                setBand(b, K::kBandThreshold, piecewiseUnwarp((kThresholdDb + 90.0f) / 90.0f));
            }
        }
    }

    void process(float* inLeft, float* inRight, float* outLeft, float* outRight) {
        const float* inputs[2] = {inLeft, inRight};
        float* outputs[2] = {outLeft, outRight};
        processor.process(inputs, channels, outputs, channels, frames, nullptr);
    }

    /** Empty when every band is on and dynamic as asked; otherwise what is not. */
    std::string bandsProblem(bool isDynamic) {
        for (std::int32_t b = 0; b < kBands; ++b) {
            if (!processor.isBandActive(b)) return "Kel-M band " + std::to_string(b) + " is not active";
            if (processor.band(b).isDynamic() != isDynamic)
                return "Kel-M band " + std::to_string(b) + (isDynamic ? " is not dynamic" : " is dynamic");
        }
        return {};
    }

    /** The settled cascades that the channels' band chains repeated without asking their bands, so far. */
    std::int64_t keptRepeats() {
        std::int64_t sum = 0;
        for (std::int32_t c = 0; c < processor.channelCount(); ++c)
            for (std::int32_t b = 0; b < kBands; ++b)
                sum += processor.kelmChannel(c).bandFilter(b).steadyRepeats();
        return sum;
    }

    KelMProcessor processor;
    std::int32_t channels;
    std::int32_t frames;

private:
    void set(int index, float value) { processor.parameter(index)->setValue(value, 0); }
    void setBand(int b, int offset, float value) { set(K::bandParameterIndex(b, offset), value); }
};

/** Opens the peer, starts it as a host does and sets its 16 bands as bells of the cascade's bands, IIR,
    12 dB/oct, checking each value through its display. Null with the reason in error. */
std::unique_ptr<PeerPlugin> preparePeer(std::string& error, Setup setup = {2, kBlock}) {
    std::unique_ptr<PeerPlugin> peer = PeerPlugin::open(setup.channels == 1 ? kMonoPeerPath : kPeerPath,
                                                        kSampleRate, setup.frames, error, setup.channels);
    if (peer == nullptr || !benchpeer::setBells(*peer, cascadeBands(), kBandQ, error)) return nullptr;
    return peer;
}

/** Whether the peer filters as Kel-M does with the same bands: tones at 1 kHz and at the centres of a
    boosted and a cut band change their level alike through both (within 1 dB: the two designs' bells differ a
    little in shape). Printed once; false (with error) otherwise. */
bool checkPeerMatches(std::string& error) {
    constexpr double kToneToleranceDb = 1.0;
    static bool isChecked = false;
    static std::string failure;
    if (isChecked) {
        error = failure;
        return failure.empty();
    }
    isChecked = true;
    std::unique_ptr<PeerPlugin> peer = preparePeer(failure);
    if (peer == nullptr) {
        error = failure;
        return false;
    }
    const std::array<Band, kBands> bands = cascadeBands();
    for (const float hz : {kToneHz, bands[10].hz, bands[11].hz}) {
        const double peerDb =
            toneGainDb(hz, kSampleRate, kBlock, [&](float* il, float* ir, float* ol, float* or_) {
                peer->process(il, ir, ol, or_, kBlock);
            });
        KelMRig ours(ProcessingMode::zeroLatency, false);
        const double oursDb =
            toneGainDb(hz, kSampleRate, kBlock,
                       [&](float* il, float* ir, float* ol, float* or_) { ours.process(il, ir, ol, or_); });
        std::printf("Peer check: %.0f Hz tone %+.3f dB through the peer, %+.3f dB through Kel-M\n", hz,
                    peerDb, oursDb);
        if (!(std::fabs(peerDb - oursDb) <= kToneToleranceDb))
            failure = "the peer's bands do not filter as Kel-M's";
    }
    error = failure;
    return failure.empty();
}

// Benchmarks.

/** Wall and CPU seconds per block. */
struct BlockSeconds {
    double wall = 0.0;
    double cpu = 0.0;
};

/** The peer's times per block in its repetitions, by setup, for the ratios of Kel-M's rows. */
std::map<std::string, std::vector<BlockSeconds>> peerBlockSeconds;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/** A second of silence, so that every kernel is built, then a second of the noise, so that every compander
    has reached its gain. */
template <class Process> void settle(StereoSignal& noise, StereoSignal& out, Process&& process) {
    const std::int32_t frames = noise.frames();
    StereoSignal silence(frames);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kSampleRate) / frames + 1; ++i)
        process(silence.left.data(), silence.right.data(), out.left.data(), out.right.data());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kSampleRate) / frames + 1; ++i)
        process(noise.left.data(), noise.right.data(), out.left.data(), out.right.data());
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double medianOf(const std::vector<BlockSeconds>& runs, double BlockSeconds::*field) {
    std::vector<double> values;
    for (const BlockSeconds& run : runs)
        values.push_back(run.*field);
    return median(std::move(values));
}

/** The timed loop: one stereo block per iteration, with the samples of both channels as items. Answers the
    wall and CPU time per block. */
template <class Process>
BlockSeconds timeBlocks(benchmark::State& state, StereoSignal& in, StereoSignal& out, std::int32_t channels,
                        Process&& process) {
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        process(in.left.data(), in.right.data(), out.left.data(), out.right.data());
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(out.right.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpu = processCpuSeconds() - cpuStart;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * in.frames() * channels);
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    return {elapsed.count() / iterations, cpu / iterations};
}

void peerBells(benchmark::State& state, Setup setup) {
    std::string error;
    if (!checkPeerMatches(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::unique_ptr<PeerPlugin> peer = preparePeer(error, setup);
    if (peer == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    StereoSignal in = whiteNoise(setup.frames);
    StereoSignal out(setup.frames);
    const auto process = [&](float* il, float* ir, float* ol, float* or_) {
        peer->process(il, ir, ol, or_, setup.frames);
    };
    settle(in, out, process);
    peerBlockSeconds[setup.name()].push_back(timeBlocks(state, in, out, setup.channels, process));
}

void kelmBells(benchmark::State& state, ProcessingMode mode, bool isDynamic, Setup setup) {
    KelMRig rig(mode, isDynamic, setup);
    StereoSignal in = whiteNoise(setup.frames);
    StereoSignal out(setup.frames);
    const auto process = [&](float* il, float* ir, float* ol, float* or_) { rig.process(il, ir, ol, or_); };
    settle(in, out, process);
    const std::string problem = rig.bandsProblem(isDynamic);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    state.SetLabel(std::string(modeName(mode)) + ", latency " +
                   std::to_string(rig.processor.GenericPluginProcessor::latency()));
    const std::int64_t keptBefore = rig.keptRepeats();
    const BlockSeconds seconds = timeBlocks(state, in, out, setup.channels, process);
    // Chunks per block whose band cascade went on the kept chain: 0 where the bands are asked every chunk.
    state.counters["keptChunks"] =
        static_cast<double>(rig.keptRepeats() - keptBefore) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto peer = peerBlockSeconds.find(setup.name());
    if (peer != peerBlockSeconds.end()) {
        state.counters["vsLSP"] = seconds.wall / medianOf(peer->second, &BlockSeconds::wall);
        state.counters["vsLSPcpu"] = seconds.cpu / medianOf(peer->second, &BlockSeconds::cpu);
    }
}

/** Each setup's peer, then Kel-M's modes beside it; the dynamic bands at stereo 512. */
void registerBenchmarks() {
    constexpr Setup kSetups[] = {{2, 512}, {2, 64}, {1, 512}, {1, 64}};
    constexpr std::pair<ProcessingMode, const char*> kModes[] = {
        {ProcessingMode::zeroLatency, "zeroLatency"},
        {ProcessingMode::naturalPhase, "naturalPhase"},
        {ProcessingMode::linearPhase, "linearPhase"}};
    for (const Setup& setup : kSetups) {
        const std::string prefix = "bells16/" + setup.name() + "/";
        benchmark::RegisterBenchmark(
            (prefix + (setup.channels == 1 ? "LSP_ParaEqualizerX16Mono" : "LSP_ParaEqualizerX16Stereo"))
                .c_str(),
            peerBells, setup);
        for (const auto& [mode, name] : kModes)
            benchmark::RegisterBenchmark((prefix + "KelM_" + name).c_str(), kelmBells, mode, false, setup);
    }
    for (const auto& [mode, name] : kModes)
        benchmark::RegisterBenchmark((std::string("dynamicBells16/stereo/512/KelM_") + name).c_str(),
                                     kelmBells, mode, true, Setup{2, kBlock});
}

} // namespace

int main(int argc, char** argv) {
    // The framework's word, for the peer; Kel-M's processor sets it per block itself.
    const AudioControlWord controlWord;
    // The form of the biquad kernels too: DRAVENLIT_KERNELS may force a narrower one than the processor's.
    benchmark::AddCustomContext("processor", benchmain::processorName());
    benchmark::AddCustomContext("biquad kernels", wave::kernelFormName(wave::activeKernelForm()));
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
