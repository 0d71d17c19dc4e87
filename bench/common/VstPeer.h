// A peer VST 2 plug-in (Debian's LSP Parametric Equalizer x16 Stereo) loaded and driven as a host drives it,
// for the benchmarks that set it beside ours.
#pragma once

#include "platform/vst2/AEffect.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace benchpeer {

/** A bell band: centre in Hz and gain in dB. */
struct Band {
    float hz;
    float gainDb;
};

/** A VST 2 library, opened and started at one sample rate and block size; stopped and closed with it. Used on
    one thread. */
class PeerPlugin {
public:
    /** Loads the library at path and opens and starts its effect at sampleRate (Hz) and blockSize (frames),
        which its host callback also answers. Null with the reason in error when the library, its entry or
        its effect of at least `channels` inputs and outputs is missing. */
    static std::unique_ptr<PeerPlugin> open(const char* path, float sampleRate, std::int32_t blockSize,
                                            std::string& error, int channels = 2) {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* text = dlerror();
            error = text != nullptr ? text : "dlopen failed";
            return nullptr;
        }
        using Entry = AEffect* (*)(audioMasterCallback);
        void* entry = dlsym(library, "VSTPluginMain");
        if (entry == nullptr) entry = dlsym(library, "main");
        // The entry may already ask the host for its rate and block, before the effect can carry the peer.
        const HostSettings settings{sampleRate, blockSize};
        loadingSettings() = &settings;
        AEffect* effect = entry != nullptr ? reinterpret_cast<Entry>(entry)(&hostCallback) : nullptr;
        loadingSettings() = nullptr;
        if (effect == nullptr || effect->magic != kEffectMagic || effect->numInputs < channels ||
            effect->numOutputs < channels || effect->processReplacing == nullptr) {
            error = entry == nullptr ? "no VSTPluginMain or main entry" : "the entry gave no effect of enough channels";
            dlclose(library);
            return nullptr;
        }
        std::unique_ptr<PeerPlugin> peer(new PeerPlugin(library, effect, settings));
        effect->resvd1 = reinterpret_cast<VstIntPtr>(&peer->settings);
        peer->dispatch(effOpen, 0, 0);
        peer->dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        peer->dispatch(effSetBlockSize, 0, blockSize);
        peer->dispatch(effMainsChanged, 0, 1);
        return peer;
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

    /** frames at most the block size it was opened with. */
    void process(float* inLeft, float* inRight, float* outLeft, float* outRight, std::int32_t frames) {
        float* inputs[2] = {inLeft, inRight};
        float* outputs[2] = {outLeft, outRight};
        effect->processReplacing(effect, inputs, outputs, frames);
    }

    AEffect* effect;

private:
    struct HostSettings {
        float sampleRate;
        std::int32_t blockSize;
    };

    PeerPlugin(void* lib, AEffect* fx, HostSettings hostSettings)
        : effect(fx), library(lib), settings(hostSettings) {}

    static const HostSettings*& loadingSettings() {
        thread_local const HostSettings* loading = nullptr;
        return loading;
    }

    static VstIntPtr hostCallback(AEffect* fx, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) noexcept {
        const HostSettings* host = fx != nullptr && fx->resvd1 != 0
                                       ? reinterpret_cast<const HostSettings*>(fx->resvd1)
                                       : loadingSettings();
        switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetSampleRate:
            return host != nullptr ? static_cast<VstIntPtr>(host->sampleRate) : 0;
        case audioMasterGetBlockSize:
            return host != nullptr ? host->blockSize : 0;
        default:
            return 0; // audioMasterGetTime included: no transport
        }
    }

    void* library;
    HostSettings settings;
};

inline std::string formatNumber(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

/** Sets the peer's first bands.size() bands as bells of these bands at q, IIR, 12 dB/oct, checking each value
    through its display. False with the reason in error. When report is given, what was set is added to it, a
    line for the mode and one a band. */
inline bool setBells(PeerPlugin& peer, std::span<const Band> bands, float q, std::string& error,
                     std::string* report = nullptr) {
    const auto setByName = [&](const std::string& name, const auto& valueFor, const std::string& expected) {
        const VstInt32 index = peer.parameterNamed(name);
        const float value = index < 0 ? -1.0f : valueFor(index);
        if (value < 0.0f || !peer.set(index, value, expected)) {
            error = "peer parameter " + name + " does not take " + expected;
            return false;
        }
        if (report != nullptr)
            *report += " " + name + "[" + std::to_string(index) + "]=" + peer.display(index) +
                       peer.text(effGetParamLabel, index) + "(" + formatNumber(value, 6) + ")";
        return true;
    };
    const auto label = [&](const char* wanted) {
        return [&peer, wanted](VstInt32 index) { return peer.valueShowing(index, wanted); };
    };
    const auto number = [&](double wanted) {
        return [&peer, wanted](VstInt32 index) { return peer.valueOf(index, wanted); };
    };
    const auto addToReport = [&](const std::string& text) {
        if (report != nullptr) *report += text;
    };

    if (!setByName("mode", label("IIR"), "IIR")) return false;
    addToReport("\n");
    for (std::size_t k = 0; k < bands.size(); ++k) {
        const Band& band = bands[k];
        const std::string n = std::to_string(k);
        const std::string hz =
            band.hz >= 1000.0f ? formatNumber(band.hz, 0) : formatNumber(band.hz, band.hz >= 100.0f ? 0 : 1);
        addToReport("  band " + n + ":");
        if (!setByName("ft_" + n, label("Bell"), "Bell") || !setByName("fm_" + n, label("RLC (BT"), "RLC") ||
            !setByName("s_" + n, label("x1"), "x1") || !setByName("f_" + n, number(band.hz), hz) ||
            !setByName("g_" + n, number(band.gainDb), formatNumber(band.gainDb, 2)) ||
            !setByName("q_" + n, number(q), formatNumber(q, 2)))
            return false;
        addToReport("\n");
    }
    return true;
}

} // namespace benchpeer
