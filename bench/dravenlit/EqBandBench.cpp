// The EQ band beside a plain direct-form loop of the same coefficients, and a 16-band cascade of EQ bands
// beside a peer equaliser (LSP Parametric Equalizer x16 Stereo, VST 2) loaded as a host loads it; all in one
// run, stereo 512-sample blocks at 48 kHz, the ratios printed after the table.
#include "bench/common/ProcessorMain.h"
#include "bench/common/StereoSignal.h"
#include "bench/common/VstPeer.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Input.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using benchpeer::Band;
using benchpeer::PeerPlugin;
using namespace benchsignal;

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
constexpr float kBandQ = 1.0f;
constexpr float kToneHz = 1000.0f;
constexpr const char* kPeerPath = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";

// The single band of the first comparison.
constexpr float kSingleHz = 1000.0f;
constexpr float kSingleGainDb = 6.0f;

/** The same bands, all boosted. */
std::array<Band, kBands> boostedBands() {
    std::array<Band, kBands> bands = cascadeBands();
    for (Band& band : bands)
        band.gainDb = kBandGainDb;
    return bands;
}

/** Bell bands as the equaliser runs them: one EQFilter per band and channel, the two channels of a band a
    linked pair, the bands of a channel in series. A host block is cut into the graph's chunks. */
class EqCascade {
public:
    explicit EqCascade(std::span<const Band> bands) : left(env), right(env) {
        env.setSampleRate(kSampleRate);
        wave::Producer* previous[2] = {&left, &right};
        for (const Band& band : bands) {
            for (std::int32_t channel = 0; channel < 2; ++channel) {
                auto filter = std::make_unique<EQFilter>(env, EQFilter::kMaxSections, 1);
                filter->frequency.parameter().setTarget(std::log2(band.hz), 0.0f);
                filter->gain.parameter().setTarget(band.gainDb, 0.0f);
                filter->q.parameter().setTarget(kBandQ, 0.0f);
                filter->setInput(previous[channel]);
                // Each band is the only reader of the band before: the chain may go as one cascade.
                if (!filters[channel].empty()) filters[channel].back()->setChainNext(filter.get());
                previous[channel] = filter.get();
                filters[channel].push_back(std::move(filter));
            }
            EQFilter& first = *filters[0].back();
            EQFilter& second = *filters[1].back();
            first.setPartner(&second);
            second.setPartner(&first);
        }
    }

    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 std::int32_t frames) {
        const std::int32_t chunk = env.maxBlockSize();
        for (std::int32_t done = 0; done < frames; done += chunk) {
            const std::int32_t n = std::min(chunk, frames - done);
            left.setSource(inLeft + done, n);
            right.setSource(inRight + done, n);
            env.advanceTick();
            const wave::BasicBlock<float>& l = filters[0].back()->pull(n);
            const wave::BasicBlock<float>& r = filters[1].back()->pull(n);
            std::memcpy(outLeft + done, l.data(), static_cast<std::size_t>(n) * sizeof(float));
            std::memcpy(outRight + done, r.data(), static_cast<std::size_t>(n) * sizeof(float));
            env.advance(n, 0);
        }
    }

    bool isLinked() const {
        for (const auto& filter : filters[0])
            if (filter->processor().linkMode() == BiquadFilter::kUnlinked) return false;
        return true;
    }

private:
    wave::Environment env;
    wave::Input left;
    wave::Input right;
    std::vector<std::unique_ptr<EQFilter>> filters[2];
};

/** The baseline: direct form I, one section, double state over float samples. */
struct PlainDirectForm {
    PlainDirectForm() {
        AnalogFilterPrototype prototype;
        const float w0 = static_cast<float>(2.0 * std::numbers::pi * kSingleHz / kSampleRate);
        EQFilter::configurePrototype(AnalogFilterPrototype::Bell, EQFilter::Slope12, kSingleGainDb, kBandQ,
                                     w0, prototype, 0.0f);
        wave::BiquadCoefficients records[AnalogFilterPrototype::kMaxSections];
        wave::computeDigitalCoefficients(prototype, records, EQFilter::AnalogMatched, false);
        std::copy(std::begin(records[0].c), std::end(records[0].c), c);
    }

    void process(const float* in, float* out, std::int32_t count, double* state) const {
        double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
        for (std::int32_t i = 0; i < count; ++i) {
            const double x = in[i];
            const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[i] = static_cast<float>(y);
        }
        state[0] = x1, state[1] = x2, state[2] = y1, state[3] = y2;
    }

    double c[5];
};

/** Opens the peer, starts it as a host does and sets its 16 bands as bells of these bands, IIR, 12 dB/oct,
    checking each value through its display. Null with the reason in error. Prints what it set once. */
std::unique_ptr<PeerPlugin> preparePeer(const std::array<Band, kBands>& bands, std::string& error) {
    std::unique_ptr<PeerPlugin> peer = PeerPlugin::open(kPeerPath, kSampleRate, kBlock, error);
    static bool isPrinted = false;
    std::string report;
    if (peer == nullptr || !benchpeer::setBells(*peer, bands, kBandQ, error, &report)) return nullptr;
    if (!isPrinted) {
        std::printf("Peer %s, 48 kHz, block 512:%s", kPeerPath, report.c_str());
        isPrinted = true;
    }
    return peer;
}

/** Whether the peer really filters as configured: noise comes out changed, and tones at 1 kHz and at the
    centres of a boosted and a cut band change their level as they do through the cascade of EQ bands (within
    kToneToleranceDb: the two designs' bells differ a little in shape). Printed once; false (with error)
    otherwise. */
bool checkPeerFilters(std::string& error) {
    constexpr double kToneToleranceDb = 1.0;
    static bool isChecked = false;
    static std::string failure;
    if (isChecked) {
        error = failure;
        return failure.empty();
    }
    isChecked = true;
    std::unique_ptr<PeerPlugin> peer = preparePeer(cascadeBands(), failure);
    std::unique_ptr<PeerPlugin> boosted = peer != nullptr ? preparePeer(boostedBands(), failure) : nullptr;
    if (boosted == nullptr) {
        error = failure;
        return false;
    }
    const auto peerProcess = [&](float* il, float* ir, float* ol, float* or_) {
        peer->process(il, ir, ol, or_, kBlock);
    };
    const StereoSignal noise = whiteNoise(kBlock * 32);
    const StereoSignal out = runThrough(noise, kBlock, peerProcess);
    double difference = 0.0;
    for (std::size_t i = noise.left.size() / 2; i < noise.left.size(); ++i)
        difference = std::max(difference, double{std::fabs(out.left[i] - noise.left[i])});
    std::printf("Peer check: noise max |out - in| = %.4f\n", difference);
    if (difference <= 1e-3) failure = "the peer's bands do not filter";

    const std::array<Band, kBands> bands = cascadeBands();
    for (const float hz : {kToneHz, bands[10].hz, bands[11].hz}) {
        EqCascade cascade(bands);
        const double oursDb =
            toneGainDb(hz, kSampleRate, kBlock, [&](const float* il, const float* ir, float* ol, float* or_) {
                cascade.process(il, ir, ol, or_, kBlock);
            });
        const double peerDb = toneGainDb(hz, kSampleRate, kBlock, peerProcess);
        std::printf("Peer check: %.0f Hz tone %+.3f dB through the peer, %+.3f dB through the EQ bands\n", hz,
                    peerDb, oursDb);
        if (!(std::fabs(peerDb - oursDb) <= kToneToleranceDb))
            failure = "the peer's bands are not as configured";
    }
    // The gains multiply, so switching one band off lowers a tone at its centre by exactly that band's gain
    // there, which for a bell is its configured gain: each band must be on and give its +6 or -6 dB.
    constexpr double kBandGainToleranceDb = 0.1;
    std::printf("Peer check, gain of each band at its centre (tone level with the band on minus off, dB):");
    for (std::int32_t k = 0; k < kBands; ++k) {
        const Band& band = bands[static_cast<std::size_t>(k)];
        const VstInt32 type = peer->parameterNamed("ft_" + std::to_string(k));
        const float bell = peer->valueShowing(type, "Bell");
        const float off = peer->valueShowing(type, "Off");
        const bool isBell = peer->set(type, bell, "Bell");
        const double onDb = toneGainDb(band.hz, kSampleRate, kBlock, peerProcess);
        const bool isOff = peer->set(type, off, "Off");
        const double offDb = toneGainDb(band.hz, kSampleRate, kBlock, peerProcess);
        std::printf(" %+.2f", onDb - offDb);
        if (!isOff || !isBell || !(std::fabs(onDb - offDb - band.gainDb) <= kBandGainToleranceDb))
            failure = "the peer's band " + std::to_string(k) + " is not on as configured";
        peer->set(type, bell, "Bell");
    }
    // Every band boosted. The peer's bell is narrower than the band's at the same Q (its overlaps add up to
    // less), so this level is shown, not compared.
    EqCascade cascade(boostedBands());
    const double oursDb = toneGainDb(kToneHz, kSampleRate, kBlock,
                                     [&](const float* il, const float* ir, float* ol, float* or_) {
                                         cascade.process(il, ir, ol, or_, kBlock);
                                     });
    const double peerDb =
        toneGainDb(kToneHz, kSampleRate, kBlock, [&](float* il, float* ir, float* ol, float* or_) {
            boosted->process(il, ir, ol, or_, kBlock);
        });
    std::printf(
        "\nPeer check, all 16 bands at +6 dB: %.0f Hz tone %+.3f dB through the peer, %+.3f dB through "
        "the EQ bands\n",
        kToneHz, peerDb, oursDb);
    error = failure;
    return failure.empty();
}

// Benchmarks.

void setThroughput(benchmark::State& state, std::int32_t frames = kBlock) {
    // Samples of both channels.
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames * 2, benchmark::Counter::kIsRate);
}

/** Runs process a second of audio so that every smoothing, fade and filter state is settled. */
template <class Process> void settle(StereoSignal& in, StereoSignal& out, Process&& process) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kSampleRate) / kBlock + 1; ++i)
        process(in.left.data(), in.right.data(), out.left.data(), out.right.data());
}

/** The timed loop: one stereo block per iteration, with the throughput of both channels. */
template <class Process>
void timeBlocks(benchmark::State& state, StereoSignal& in, StereoSignal& out, Process&& process,
                std::int32_t frames = kBlock) {
    for (auto _ : state) {
        process(in.left.data(), in.right.data(), out.left.data(), out.right.data());
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(out.right.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state, frames);
}

/** The baseline must filter as the node does: after the start (the node starts from its first input sample,
    the loop from zero) both give the same samples. Printed once. */
void checkBaselineMatches() {
    static bool isChecked = false;
    if (isChecked) return;
    isChecked = true;
    const Band band[] = {{kSingleHz, kSingleGainDb}};
    EqCascade node(band);
    const PlainDirectForm loop;
    double states[2][4] = {};
    const StereoSignal noise = whiteNoise(kBlock * 8);
    const StereoSignal a =
        runThrough(noise, kBlock, [&](const float* il, const float* ir, float* ol, float* or_) {
            node.process(il, ir, ol, or_, kBlock);
        });
    const StereoSignal b =
        runThrough(noise, kBlock, [&](const float* il, const float* ir, float* ol, float* or_) {
            loop.process(il, ol, kBlock, states[0]);
            loop.process(ir, or_, kBlock, states[1]);
        });
    double difference = 0.0;
    for (std::size_t i = a.left.size() - kBlock; i < a.left.size(); ++i)
        difference = std::max({difference, double{std::fabs(a.left[i] - b.left[i])},
                               double{std::fabs(a.right[i] - b.right[i])}});
    std::printf("Baseline check: last block max |node - plain loop| = %.3g (b0 %.9f b1 %.9f b2 %.9f a1 %.9f "
                "a2 %.9f)\n",
                difference, loop.c[0], loop.c[1], loop.c[2], loop.c[3], loop.c[4]);
}

void bandEqFilterPair(benchmark::State& state) {
    checkBaselineMatches();
    const Band band[] = {{kSingleHz, kSingleGainDb}};
    EqCascade node(band);
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](const float* il, const float* ir, float* ol, float* or_) {
        node.process(il, ir, ol, or_, kBlock);
    };
    settle(in, out, process);
    if (!node.isLinked()) state.SkipWithError("the two channels' bands did not link");
    timeBlocks(state, in, out, process);
}

void bandPlainDirectForm(benchmark::State& state) {
    const PlainDirectForm filter;
    double states[2][4] = {};
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](const float* il, const float* ir, float* ol, float* or_) {
        filter.process(il, ol, kBlock, states[0]);
        filter.process(ir, or_, kBlock, states[1]);
    };
    settle(in, out, process);
    timeBlocks(state, in, out, process);
}

void cascadeEqFilters(benchmark::State& state) {
    EqCascade cascade(cascadeBands());
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](const float* il, const float* ir, float* ol, float* or_) {
        cascade.process(il, ir, ol, or_, kBlock);
    };
    settle(in, out, process);
    if (!cascade.isLinked()) state.SkipWithError("the two channels' bands did not link");
    timeBlocks(state, in, out, process);
}

void cascadePeer(benchmark::State& state) {
    std::string error;
    if (!checkPeerFilters(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::unique_ptr<PeerPlugin> peer = preparePeer(cascadeBands(), error);
    if (peer == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](float* il, float* ir, float* ol, float* or_) {
        peer->process(il, ir, ol, or_, kBlock);
    };
    settle(in, out, process);
    timeBlocks(state, in, out, process);
}

/** The staggered cascade kernel alone over the same 16 bells and both channels, one after the other or as a
    pair in one pass, in blocks of 512 frames and of 64: the chain's bound. */
void cascadeKernel(benchmark::State& state, bool isPair, std::int32_t frames) {
    std::vector<std::array<double, 5>> records;
    for (const Band& band : cascadeBands()) {
        AnalogFilterPrototype prototype;
        const float w0 = static_cast<float>(2.0 * std::numbers::pi * band.hz / kSampleRate);
        EQFilter::configurePrototype(AnalogFilterPrototype::Bell, EQFilter::Slope12, band.gainDb, kBandQ, w0,
                                     prototype, 0.0f);
        wave::BiquadCoefficients sections[AnalogFilterPrototype::kMaxSections];
        wave::computeDigitalCoefficients(prototype, sections, EQFilter::AnalogMatched, false);
        records.push_back(
            {sections[0].c[0], sections[0].c[1], sections[0].c[2], sections[0].c[3], sections[0].c[4]});
    }
    double states[2][kBands][4] = {};
    const double* recordList[kBands];
    double* stateLists[2][kBands];
    for (std::int32_t k = 0; k < kBands; ++k) {
        recordList[k] = records[static_cast<std::size_t>(k)].data();
        stateLists[0][k] = states[0][k];
        stateLists[1][k] = states[1][k];
    }
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](const float* il, const float* ir, float* ol, float* or_) {
        if (isPair) {
            const float* const ins[2] = {il, ir};
            float* const outs[2] = {ol, or_};
            double* const* const pairStates[2] = {stateLists[0], stateLists[1]};
            wave::processBiquadCascadePair(ins, outs, frames, kBands, recordList, pairStates);
            return;
        }
        wave::processBiquadCascade(il, ol, frames, kBands, recordList, stateLists[0]);
        wave::processBiquadCascade(ir, or_, frames, kBands, recordList, stateLists[1]);
    };
    settle(in, out, process);
    timeBlocks(state, in, out, process, frames);
}

BENCHMARK(bandEqFilterPair)->Name("band/EQFilter_linkedPair");
BENCHMARK(bandPlainDirectForm)->Name("band/plainDirectFormI");
BENCHMARK(cascadeEqFilters)->Name("cascade16/EQFilter");
BENCHMARK(cascadePeer)->Name("cascade16/LSP_ParaEqualizerX16Stereo");
BENCHMARK_CAPTURE(cascadeKernel, channels, false, kBlock)->Name("cascade16/staggeredKernel");
BENCHMARK_CAPTURE(cascadeKernel, pair, true, kBlock)->Name("cascade16/staggeredKernelPair");
BENCHMARK_CAPTURE(cascadeKernel, channels64, false, 64)->Name("cascade16/staggeredKernel/64");
BENCHMARK_CAPTURE(cascadeKernel, pair64, true, 64)->Name("cascade16/staggeredKernelPair/64");

/** The console table, and the time of every run kept for the ratios printed after it. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the table usually ends up in a log.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const std::string& ours, const std::string& baseline, const char* target) const {
        const auto a = realTimes.find(ours);
        const auto b = realTimes.find(baseline);
        if (a == realTimes.end() || b == realTimes.end() || b->second <= 0.0) {
            std::printf("ratio %s / %s: not measured\n", ours.c_str(), baseline.c_str());
            return;
        }
        std::printf("ratio %s / %s (time per block): %.3f (target %s)\n", ours.c_str(), baseline.c_str(),
                    a->second / b->second, target);
    }

private:
    std::map<std::string, double> realTimes;
};

} // namespace

int main(int argc, char** argv) {
    const AudioControlWord controlWord;
    // The form of the biquad kernels too: DRAVENLIT_KERNELS may force a narrower one than the processor's.
    benchmark::AddCustomContext("processor", benchmain::processorName());
    benchmark::AddCustomContext("biquad kernels", wave::kernelFormName(wave::activeKernelForm()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("band/EQFilter_linkedPair", "band/plainDirectFormI", "<= 1.2");
    reporter.printRatio("cascade16/EQFilter", "cascade16/LSP_ParaEqualizerX16Stereo", "<= 1");
    benchmark::Shutdown();
    return 0;
}
