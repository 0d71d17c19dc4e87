// Kel-M's processor beside a peer equaliser (LSP Parametric Equalizer x16 Stereo, VST 2) loaded as a host
// loads it; all in one run, 16 bell bands, stereo 512-frame blocks of noise at 48 kHz. Kel-M runs in each of
// its three modes, with static bands and with dynamics in every band; each of its rows carries its time per
// block over the peer's (vsLSP).
#include "dravenlit/wave/Environment.h"
#include "platform/vst2/AEffect.h"
#include "products/kel-m/KelMProcessor.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using K = KelMParameters;

constexpr float kSampleRate = 48000.0f;
constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kStereoLayout = 1;
constexpr std::int32_t kBands = 16;
constexpr float kLowestHz = 30.0f;
constexpr float kHighestHz = 16000.0f;
constexpr float kBandGainDb = 6.0f;
constexpr float kBandQ = 1.0f;
constexpr float kToneHz = 1000.0f;
constexpr const char* kPeerPath = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";

// The dynamic bands: a cut of up to 6 dB above -30 dB, well below the noise (about -15 dB RMS), so that
// every compander works all the time.
constexpr float kDynamicRangeDb = -6.0f;
constexpr float kThresholdDb = -30.0f;

// Denormals flushed as on the framework's audio thread (the peer runs on the same thread under the same
// word; Kel-M's processor sets it per block itself).
struct AudioControlWord {
    AudioControlWord() : saved(_mm_getcsr()) { _mm_setcsr(0x9FC0); }
    ~AudioControlWord() { _mm_setcsr(saved); }
    unsigned saved;
};

struct Band {
    float hz;
    float gainDb;
};

/** Geometrically spread over 30 Hz .. 16 kHz, gains alternating +6 and -6 dB. Frequencies are rounded to
    three significant digits, which the peer's parameter display shows exactly, so that both get the same. */
std::array<Band, kBands> cascadeBands() {
    std::array<Band, kBands> bands{};
    for (std::int32_t k = 0; k < kBands; ++k) {
        const double hz = kLowestHz * std::pow(double{kHighestHz} / kLowestHz, k / double{kBands - 1});
        const double scale = std::pow(10.0, std::floor(std::log10(hz)) - 2.0);
        bands[static_cast<std::size_t>(k)] = {static_cast<float>(std::round(hz / scale) * scale),
                                              k % 2 == 0 ? kBandGainDb : -kBandGainDb};
    }
    return bands;
}

/** A stereo signal of one block or more, channel by channel. */
struct StereoSignal {
    explicit StereoSignal(std::int32_t frames)
        : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {}
    std::int32_t frames() const { return static_cast<std::int32_t>(left.size()); }
    std::vector<float> left;
    std::vector<float> right;
};

StereoSignal whiteNoise(std::int32_t frames) {
    StereoSignal signal(frames);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
        signal.left[i] = uniform(random);
        signal.right[i] = uniform(random);
    }
    return signal;
}

StereoSignal tone(std::int32_t frames, float hz) {
    StereoSignal signal(frames);
    for (std::size_t i = 0; i < signal.left.size(); ++i)
        signal.left[i] = signal.right[i] =
            0.25f *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
    return signal;
}

double rms(const float* x, std::int32_t count) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += double{x[i]} * x[i];
    return std::sqrt(sum / std::max(count, 1));
}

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
    KelMRig(ProcessingMode mode, bool isDynamic) : processor(kStereoLayout) {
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
        const float* inputs[kChannels] = {inLeft, inRight};
        float* outputs[kChannels] = {outLeft, outRight};
        processor.process(inputs, kChannels, outputs, kChannels, kBlock, nullptr);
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

    KelMProcessor processor;

private:
    void set(int index, float value) { processor.parameter(index)->setValue(value, 0); }
    void setBand(int b, int offset, float value) { set(K::bandParameterIndex(b, offset), value); }
};

// The peer, a VST 2 library driven as a host drives it.

VstIntPtr peerHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) noexcept {
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(kSampleRate);
    case audioMasterGetBlockSize:
        return kBlock;
    default:
        return 0; // audioMasterGetTime included: no transport
    }
}

class PeerPlugin {
public:
    /** Null with the reason in error when the library, its entry or its effect is missing. */
    static std::unique_ptr<PeerPlugin> load(const char* path, std::string& error) {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* text = dlerror();
            error = text != nullptr ? text : "dlopen failed";
            return nullptr;
        }
        using Entry = AEffect* (*)(audioMasterCallback);
        void* entry = dlsym(library, "VSTPluginMain");
        if (entry == nullptr) entry = dlsym(library, "main");
        AEffect* effect = entry != nullptr ? reinterpret_cast<Entry>(entry)(&peerHostCallback) : nullptr;
        if (effect == nullptr || effect->magic != kEffectMagic || effect->numInputs < 2 ||
            effect->numOutputs < 2 || effect->processReplacing == nullptr) {
            error = entry == nullptr ? "no VSTPluginMain or main entry" : "the entry gave no stereo effect";
            dlclose(library);
            return nullptr;
        }
        return std::unique_ptr<PeerPlugin>(new PeerPlugin(library, effect));
    }

    ~PeerPlugin() {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose, 0, 0);
        dlclose(library);
    }
    PeerPlugin(const PeerPlugin&) = delete;
    PeerPlugin& operator=(const PeerPlugin&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    std::string text(VstInt32 opcode, VstInt32 index) {
        char buffer[256] = {}; // far beyond the 8 (or 64) characters a plug-in may write
        dispatch(opcode, index, 0, buffer);
        buffer[sizeof buffer - 1] = '\0';
        return buffer;
    }
    std::string display(VstInt32 index) { return text(effGetParamDisplay, index); }

    /** -1 when no parameter has that name. */
    VstInt32 parameterNamed(const std::string& name) {
        for (VstInt32 i = 0; i < effect->numParams; ++i)
            if (text(effGetParamName, i) == name) return i;
        return -1;
    }

    /** The middle of the normalised stretch whose display starts with label (an enumerated parameter); -1
        when no value shows it. */
    float valueShowing(VstInt32 index, const std::string& label) {
        constexpr int kSteps = 1000;
        int first = -1;
        int last = -1;
        for (int k = 0; k <= kSteps; ++k) {
            effect->setParameter(effect, index, static_cast<float>(k) / kSteps);
            if (display(index).rfind(label, 0) == 0) {
                if (first < 0) first = k;
                last = k;
            } else if (first >= 0) {
                break;
            }
        }
        return first < 0 ? -1.0f : 0.5f * static_cast<float>(first + last) / kSteps;
    }

    /** The normalised value whose display reads target, for a parameter whose shown number rises with it:
        the middle of the stretch that shows target, so that the rounding of the display does not bias it. */
    float valueOf(VstInt32 index, double target) {
        const auto lowestAbove = [&](auto isPast) {
            float low = 0.0f;
            float high = 1.0f;
            for (int i = 0; i < 40; ++i) {
                const float middle = 0.5f * (low + high);
                effect->setParameter(effect, index, middle);
                (isPast(std::strtod(display(index).c_str(), nullptr)) ? high : low) = middle;
            }
            return high;
        };
        // The target may come as a float: a relative millionth absorbs its rounding, far below the display's.
        const double tolerance = 1e-6 * std::max(1.0, std::fabs(target));
        const float from = lowestAbove([&](double shown) { return shown >= target - tolerance; });
        const float to = lowestAbove([&](double shown) { return shown > target + tolerance; });
        return 0.5f * (from + to);
    }

    /** Sets the parameter and answers whether its display then starts with expected. */
    bool set(VstInt32 index, float value, const std::string& expected) {
        effect->setParameter(effect, index, value);
        return display(index).rfind(expected, 0) == 0;
    }

    void process(float* inLeft, float* inRight, float* outLeft, float* outRight) {
        float* inputs[kChannels] = {inLeft, inRight};
        float* outputs[kChannels] = {outLeft, outRight};
        effect->processReplacing(effect, inputs, outputs, kBlock);
    }

    AEffect* effect;

private:
    PeerPlugin(void* lib, AEffect* fx) : effect(fx), library(lib) {}

    void* library;
};

std::string formatNumber(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

/** Opens the peer, starts it as a host does and sets its 16 bands as bells of the cascade's bands, IIR,
    12 dB/oct, checking each value through its display. Null with the reason in error. */
std::unique_ptr<PeerPlugin> preparePeer(std::string& error) {
    std::unique_ptr<PeerPlugin> peer = PeerPlugin::load(kPeerPath, error);
    if (peer == nullptr) return nullptr;
    peer->dispatch(effOpen, 0, 0);
    peer->dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
    peer->dispatch(effSetBlockSize, 0, kBlock);
    peer->dispatch(effMainsChanged, 0, 1);

    const auto setByName = [&](const std::string& name, const auto& valueFor, const std::string& expected) {
        const VstInt32 index = peer->parameterNamed(name);
        const float value = index < 0 ? -1.0f : valueFor(index);
        if (value < 0.0f || !peer->set(index, value, expected)) {
            error = "peer parameter " + name + " does not take " + expected;
            return false;
        }
        return true;
    };
    const auto label = [&](const char* wanted) {
        return [&peer, wanted](VstInt32 index) { return peer->valueShowing(index, wanted); };
    };
    const auto number = [&](double wanted) {
        return [&peer, wanted](VstInt32 index) { return peer->valueOf(index, wanted); };
    };

    if (!setByName("mode", label("IIR"), "IIR")) return nullptr;
    const std::array<Band, kBands> bands = cascadeBands();
    for (std::int32_t k = 0; k < kBands; ++k) {
        const Band& band = bands[static_cast<std::size_t>(k)];
        const std::string n = std::to_string(k);
        const std::string hz =
            band.hz >= 1000.0f ? formatNumber(band.hz, 0) : formatNumber(band.hz, band.hz >= 100.0f ? 0 : 1);
        if (!setByName("ft_" + n, label("Bell"), "Bell") || !setByName("fm_" + n, label("RLC (BT"), "RLC") ||
            !setByName("s_" + n, label("x1"), "x1") || !setByName("f_" + n, number(band.hz), hz) ||
            !setByName("g_" + n, number(band.gainDb), formatNumber(band.gainDb, 2)) ||
            !setByName("q_" + n, number(kBandQ), formatNumber(kBandQ, 2)))
            return nullptr;
    }
    return peer;
}

/** Runs process block by block over a whole signal. */
template <class Process> StereoSignal runThrough(const StereoSignal& in, Process&& process) {
    StereoSignal copy = in;
    StereoSignal out(in.frames());
    for (std::int32_t done = 0; done + kBlock <= in.frames(); done += kBlock) {
        const auto at = static_cast<std::size_t>(done);
        process(&copy.left[at], &copy.right[at], &out.left[at], &out.right[at]);
    }
    return out;
}

/** The gain in dB that a tone takes through process, measured over the last half second of one. */
template <class Process> double toneGainDb(float hz, Process&& process) {
    const std::int32_t frames = static_cast<std::int32_t>(kSampleRate) / kBlock * kBlock;
    const StereoSignal in = tone(frames, hz);
    const StereoSignal out = runThrough(in, process);
    const std::int32_t half = frames / 2;
    return 20.0 * std::log10(rms(&out.left[static_cast<std::size_t>(half)], half) /
                             rms(&in.left[static_cast<std::size_t>(half)], half));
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
        const double peerDb = toneGainDb(
            hz, [&](float* il, float* ir, float* ol, float* or_) { peer->process(il, ir, ol, or_); });
        KelMRig ours(ProcessingMode::zeroLatency, false);
        const double oursDb = toneGainDb(
            hz, [&](float* il, float* ir, float* ol, float* or_) { ours.process(il, ir, ol, or_); });
        std::printf("Peer check: %.0f Hz tone %+.3f dB through the peer, %+.3f dB through Kel-M\n", hz,
                    peerDb, oursDb);
        if (!(std::fabs(peerDb - oursDb) <= kToneToleranceDb))
            failure = "the peer's bands do not filter as Kel-M's";
    }
    error = failure;
    return failure.empty();
}

// Benchmarks.

/** The peer's time per block in its repetitions, for the ratio of Kel-M's rows. */
std::vector<double> peerBlockSeconds;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/** A second of silence, so that every kernel is built, then a second of the noise, so that every compander
    has reached its gain. */
template <class Process> void settle(StereoSignal& noise, StereoSignal& out, Process&& process) {
    StereoSignal silence(kBlock);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kSampleRate) / kBlock + 1; ++i)
        process(silence.left.data(), silence.right.data(), out.left.data(), out.right.data());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kSampleRate) / kBlock + 1; ++i)
        process(noise.left.data(), noise.right.data(), out.left.data(), out.right.data());
}

/** The timed loop: one stereo block per iteration, with the samples of both channels as items. Answers the
    wall time per block. */
template <class Process>
double timeBlocks(benchmark::State& state, StereoSignal& in, StereoSignal& out, Process&& process) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        process(in.left.data(), in.right.data(), out.left.data(), out.right.data());
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(out.right.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock * kChannels);
    return elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void peerBells(benchmark::State& state) {
    std::string error;
    if (!checkPeerMatches(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::unique_ptr<PeerPlugin> peer = preparePeer(error);
    if (peer == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](float* il, float* ir, float* ol, float* or_) { peer->process(il, ir, ol, or_); };
    settle(in, out, process);
    peerBlockSeconds.push_back(timeBlocks(state, in, out, process));
}

void kelmBells(benchmark::State& state, ProcessingMode mode, bool isDynamic) {
    KelMRig rig(mode, isDynamic);
    StereoSignal in = whiteNoise(kBlock);
    StereoSignal out(kBlock);
    const auto process = [&](float* il, float* ir, float* ol, float* or_) { rig.process(il, ir, ol, or_); };
    settle(in, out, process);
    const std::string problem = rig.bandsProblem(isDynamic);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    state.SetLabel(std::string(modeName(mode)) + ", latency " +
                   std::to_string(rig.processor.GenericPluginProcessor::latency()));
    const double seconds = timeBlocks(state, in, out, process);
    if (!peerBlockSeconds.empty()) state.counters["vsLSP"] = seconds / median(peerBlockSeconds);
}

BENCHMARK(peerBells)->Name("bells16/LSP_ParaEqualizerX16Stereo");
BENCHMARK_CAPTURE(kelmBells, zeroLatency, ProcessingMode::zeroLatency, false)
    ->Name("bells16/KelM_zeroLatency");
BENCHMARK_CAPTURE(kelmBells, naturalPhase, ProcessingMode::naturalPhase, false)
    ->Name("bells16/KelM_naturalPhase");
BENCHMARK_CAPTURE(kelmBells, linearPhase, ProcessingMode::linearPhase, false)
    ->Name("bells16/KelM_linearPhase");
BENCHMARK_CAPTURE(kelmBells, zeroLatencyDynamic, ProcessingMode::zeroLatency, true)
    ->Name("dynamicBells16/KelM_zeroLatency");
BENCHMARK_CAPTURE(kelmBells, naturalPhaseDynamic, ProcessingMode::naturalPhase, true)
    ->Name("dynamicBells16/KelM_naturalPhase");
BENCHMARK_CAPTURE(kelmBells, linearPhaseDynamic, ProcessingMode::linearPhase, true)
    ->Name("dynamicBells16/KelM_linearPhase");

} // namespace

int main(int argc, char** argv) {
    const AudioControlWord controlWord;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
