#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "products/kel-m/KelMParameters.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class SettingSerializer;

/** The equaliser's plug-in core: the framework's core joined with the Kel-M parameter table. It names the
    product, sets up the process-wide product constants, reads the current and the two earlier preset formats,
    answers the hosts' frequency-response queries and reports the latency of the processing mode. Made by the
    host adapters through create, owned by them; used on the host's and interface's threads. */
class KelMPlugin : public GenericPlugin, public KelMParameters {
public:
    static constexpr const char* kProductName = "Kel-M";
    static constexpr const char* kPluginId = "DK3p";
    static constexpr std::int32_t kEqualiserCategory = 5;
    static constexpr std::int32_t kPresetFormatVersion = 4;
    /** The earlier product generations whose preset folders join the preset tree. */
    static constexpr std::int32_t kFirstGeneration = 1;
    static constexpr std::int32_t kSecondGeneration = 2;
    static constexpr std::int32_t kDefaultInterfaceLayout = 2;
    static constexpr const char* kSpectrumPresetKind = "Spectrum";
    static constexpr const char* kSpectrumPresetExtension = ".spectrum";
    /** The Flat Tilt pivot of the response queries, Hz. */
    static constexpr float kTiltPivotHz = 640.0f;
    /** Response queries: magnitude in dB, phase in radians, the three matching frequencies of a band. */
    static constexpr std::int32_t kMagnitudeResponse = 0;
    static constexpr std::int32_t kPhaseResponse = 1;
    static constexpr std::int32_t kMatchingFrequencies = 2;
    static constexpr std::int32_t kMatchingFrequencyCount = 3;

    /** The instance's interface options, stored with the framework's interface keys. Interface thread. */
    class KelMSettings : public Settings {
    public:
        explicit KelMSettings(const GenericPlugin& owner) : Settings(owner) {}
        /** The framework's keys, then "GainQInteraction", "PianoRoll", "ShowOutputLevelMeter". */
        void serialize(SettingSerializer& serializer) override;

        Property<bool> gainQInteraction{this, false};
        Property<bool> pianoRoll{this, false};
        Property<bool> showOutputLevelMeter{this, true};
    };

    /** The options shared by every instance of the process. */
    class KelMSharedSettings : public SharedSettings {
    public:
        explicit KelMSharedSettings(const GenericPlugin& firstCore) : SharedSettings(firstCore) {}
        /** The framework's shared keys, then "AutoAdjustDisplayRange" and "ShowMouseFrequency". */
        void serialize(SettingSerializer& serializer) override;

        Property<bool> autoAdjustDisplayRange{this, true};
        Property<bool> showMouseFrequency{this, true};
    };

    /** A ready instance: initialised, its analyser settings kept as interface parameters, its latency known
        and the default preset (when the preset folder has one) loaded. */
    static std::unique_ptr<KelMPlugin> create(std::int32_t channelLayout);

    /** Only the construction steps; create makes a usable instance. */
    explicit KelMPlugin(std::int32_t channelLayout);
    ~KelMPlugin() override;

    std::int32_t category() const override { return kEqualiserCategory; }
    /** The plug-in files carry the equaliser's window (a module without a window maker opens none). */
    bool hasEditor() const override { return true; }
    /** Sum of the active bands' analog responses (a band is active when used, and enabled or soloed). kind 0:
        dB and kind 1: radians at count frequencies (Hz) of input, true also with no band active; kind 2 with
        count 3: the matching frequencies (Hz) of the first active band's first section, false with none.
        false for any other kind or count. */
    bool frequencyResponse(std::int32_t kind, const float* input, float* output, std::int32_t count) override;
    std::string pluginId() const override { return kPluginId; }
    std::unique_ptr<Settings> createSettings() override;
    void initializeShared(const std::string& productName) override;
    std::unique_ptr<SharedSettings> createSharedSettings() override;
    /** The current format (older versions through the preset maps), else a "DK2p", else a "DKMr" preset.
        false, with nothing changed, when none of them takes the file. */
    bool loadPresetFile(const std::string& path) override;
    void parameterChangedHook(int index) override;
    void sampleRateChanged() override;
    void beginChange() override;
    void endChange() override;

    /** Computes the latency for the current sample rate and, when it differs from the one last reported,
        stores it and tells the host adapter (directly on the interface thread, else through the framework's
        queue). Any thread that changes parameters or the sample rate. */
    void updateLatency();

private:
    /** Whether a change of that parameter can move the latency. */
    bool affectsLatency(int index) const;

    // A batch of changes (a preset load) reports its latency once, at its end, not at every step between.
    std::atomic<std::int32_t> latencyHold{0};
    std::atomic<bool> latencyAfterBatch{false};
    std::mutex latencyMutex;
    std::atomic<bool> latencyRecheck{false};
};
