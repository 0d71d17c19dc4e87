#include "products/kel-m/KelMPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/ParameterCollection.h"
#include "dravenlit/core/SettingSerializer.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/plugin/Presets.h"
#include "products/kel-m/LegacyPresetLoader.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

namespace {

const ProductVersion kProductVersion{0, 3, 1, false, 0};

constexpr const char* kGainQInteractionKey = "GainQInteraction";
constexpr const char* kPianoRollKey = "PianoRoll";
constexpr const char* kShowOutputLevelMeterKey = "ShowOutputLevelMeter";
constexpr const char* kAutoAdjustDisplayRangeKey = "AutoAdjustDisplayRange";
constexpr const char* kShowMouseFrequencyKey = "ShowMouseFrequency";

/** Magnitudes at or below this read as the floor of the decibel scale. */
constexpr double kSilentMagnitude = 1e-10;
constexpr double kFloorDb = -180.0;
/** The analyser's "no external spectrum". */
constexpr std::int32_t kNoExternalSpectrum = -1;

std::vector<GenericPlugin::InterfaceLayout> interfaceSizes() {
    return {{720, 335}, {775, 465}, {900, 540}, {1040, 624}, {1200, 720}};
}

void serializeFlag(SettingSerializer& serializer, const char* key, Property<bool>& flag) {
    flag.set(serializer.boolean(key, flag.get(), flag.get()));
}

bool isActive(const EQParameterSet& band) {
    return band.used.entry() && (band.enabled.entry() || band.solo.entry());
}

/** The band's analog prototype at frequency, in the unit of frequency and pivot. */
void designBand(const EQParameterSet& band, float frequency, float pivot, AnalogFilterPrototype& prototype) {
    EQFilter::configurePrototype(band.shape.entry(), static_cast<std::int32_t>(band.slope.entry()),
                                 band.gain.value(), EQFilter::qFromNormalized(band.q.value()), frequency,
                                 prototype, pivot);
}

} // namespace

void KelMPlugin::KelMSettings::serialize(SettingSerializer& serializer) {
    Settings::serialize(serializer);
    serializeFlag(serializer, kGainQInteractionKey, gainQInteraction);
    serializeFlag(serializer, kPianoRollKey, pianoRoll);
    serializeFlag(serializer, kShowOutputLevelMeterKey, showOutputLevelMeter);
}

void KelMPlugin::KelMSharedSettings::serialize(SettingSerializer& serializer) {
    SharedSettings::serialize(serializer);
    serializeFlag(serializer, kAutoAdjustDisplayRangeKey, autoAdjustDisplayRange);
    serializeFlag(serializer, kShowMouseFrequencyKey, showMouseFrequency);
}

std::unique_ptr<KelMPlugin> KelMPlugin::create(std::int32_t channelLayout) {
    auto plugin = std::make_unique<KelMPlugin>(channelLayout);
    plugin->initialize(kProductName, kProductVersion);
    plugin->initializeParameters();
    // The analyser's settings belong to the window, not to the sound: presets keep them as they are.
    AnalyzerParameterSet& analyzerSet = plugin->analyzer;
    for (int i = 0; i < analyzerSet.parameterCount(); ++i)
        plugin->interfaceParameters().add(*analyzerSet.parameter(i));
    plugin->updateLatency();

    std::optional<PresetFile> defaultPreset;
    {
        // A copy: the tree may be rescanned while the preset loads.
        ScopedLock guard(pluginLock());
        if (const PresetManager* presets = plugin->presetManager(-1))
            if (const PresetFile* found = presets->findPreset(plugin->defaultPresetName(), true))
                defaultPreset = *found;
    }
    if (defaultPreset) {
        plugin->loadingDefaultPreset = true;
        plugin->loadPreset(*defaultPreset);
        plugin->loadingDefaultPreset = false;
    }

    // A new instance never starts on a stored external spectrum, whose file may be gone.
    if (plugin->analyzer.externalSpectrum.entry() >= 0) {
        plugin->analyzer.externalSpectrum.selectValue(kNoExternalSpectrum);
        PresetState& preset = plugin->presetState();
        if (preset.modified.get()) preset.modified.set(false);
    }
    return plugin;
}

KelMPlugin::KelMPlugin(std::int32_t channelLayout)
    : GenericPlugin(channelLayout), KelMParameters(static_cast<GenericPluginBase&>(*this)) {}

KelMPlugin::~KelMPlugin() {
    shutdown();
}

bool KelMPlugin::frequencyResponse(std::int32_t kind, const float* input, float* output, std::int32_t count) {
    if (kind == kMatchingFrequencies) {
        if (count != kMatchingFrequencyCount || output == nullptr) return false;
        const double radiansPerHz = 2.0 * std::numbers::pi / sampleRate();
        for (int b = 0; b < kBandCount; ++b) {
            const EQParameterSet& band = *bandSets.set(b);
            if (!isActive(band)) continue;
            AnalogFilterPrototype prototype;
            designBand(band, static_cast<float>(std::exp2(band.frequency.value()) * radiansPerHz),
                       static_cast<float>(kTiltPivotHz * radiansPerHz), prototype);
            double matched[kMatchingFrequencyCount] = {};
            double nyquistMatch = 0.0;
            wave::matchFrequencies(prototype, 0, matched[0], matched[1], matched[2], nyquistMatch);
            for (int i = 0; i < kMatchingFrequencyCount; ++i)
                output[i] = static_cast<float>(matched[i] / radiansPerHz);
            return true;
        }
        return false;
    }
    if (kind != kMagnitudeResponse && kind != kPhaseResponse) return false;
    if (count < 0 || (count > 0 && (input == nullptr || output == nullptr))) return false;

    std::fill_n(output, count, 0.0f);
    for (int b = 0; b < kBandCount; ++b) {
        const EQParameterSet& band = *bandSets.set(b);
        if (!isActive(band)) continue;
        AnalogFilterPrototype prototype;
        designBand(band, std::exp2(band.frequency.value()), kTiltPivotHz, prototype);
        for (std::int32_t i = 0; i < count; ++i) {
            const double frequency = input[i];
            if (kind == kMagnitudeResponse) {
                const double magnitude = std::sqrt(std::max(prototype.magnitudeSquared(frequency), 0.0));
                const double db = magnitude <= kSilentMagnitude
                                      ? kFloorDb
                                      : std::max(20.0 * std::log10(magnitude), kFloorDb);
                output[i] += static_cast<float>(db);
            } else {
                const std::complex<double> response = prototype.response(frequency);
                output[i] += static_cast<float>(std::atan2(response.imag(), response.real()));
            }
        }
    }
    return true;
}

std::unique_ptr<GenericPlugin::Settings> KelMPlugin::createSettings() {
    return std::make_unique<KelMSettings>(*this);
}

void KelMPlugin::initializeShared(const std::string& productName) {
    GenericPlugin::initializeShared(productName);
    setPresetVersion(kPresetFormatVersion);
    addLegacyPresetFolder(kFirstGeneration);
    addLegacyPresetFolder(kSecondGeneration);
    setInterfaceLayouts(interfaceSizes(), kDefaultInterfaceLayout);
    initComponentPresetFolders(kSpectrumPresetKind, kSpectrumPresetExtension);
}

std::unique_ptr<GenericPlugin::SharedSettings> KelMPlugin::createSharedSettings() {
    return std::make_unique<KelMSharedSettings>(*this);
}

bool KelMPlugin::loadPresetFile(const std::string& path) {
    // Every loader reads its whole record before it sets anything: a loader that says no has changed
    // nothing, so the next one starts from the state the caller had.
    {
        BinaryFileReader reader(path);
        CustomPresetLoader current(*this, pluginId(), presetVersion());
        if (current.load(reader, -1)) return true;
    }
    for (const std::int32_t generation :
         {LegacyPresetLoader::kGeneration2, LegacyPresetLoader::kGeneration1}) {
        BinaryFileReader reader(path);
        LegacyPresetLoader legacy(*this, generation);
        if (legacy.load(reader, LegacyPresetLoader::kFileVersion)) return true;
    }
    return false;
}

bool KelMPlugin::affectsLatency(int index) const {
    if (index == -1 || index == kProcessingMode || index == kProcessingResolution) return true;
    if (index >= 0 && index < kBandCount * kBandParameterCount) {
        const int offset = index % kBandParameterCount;
        if (offset == kBandStereoPlacement || offset == kBandUsed) return true;
    }
    // With bands in use any change may alter the placement groups, and so the number of passes.
    for (int b = 0; b < kBandCount; ++b)
        if (bandSets.set(b)->used.entry()) return true;
    return false;
}

void KelMPlugin::parameterChangedHook(int index) {
    if (!affectsLatency(index)) return;
    if (latencyHold.load() > 0) {
        latencyAfterBatch.store(true);
        // A batch that ended on another thread between the test and the mark did not see it: unless a batch
        // is open again, the mark is taken back and the latency checked here.
        if (latencyHold.load() > 0 || !latencyAfterBatch.exchange(false)) return;
    }
    updateLatency();
}

void KelMPlugin::sampleRateChanged() {
    updateLatency();
}

void KelMPlugin::beginChange() {
    latencyHold.fetch_add(1);
    GenericPlugin::beginChange();
}

void KelMPlugin::endChange() {
    std::int32_t depth = latencyHold.load();
    bool outermost = false;
    while (depth > 0) {
        if (latencyHold.compare_exchange_weak(depth, depth - 1)) {
            outermost = depth == 1;
            break;
        }
    }
    GenericPlugin::endChange();
    if (outermost && latencyAfterBatch.exchange(false)) updateLatency();
}

void KelMPlugin::updateLatency() {
    // One thread at a time computes and stores, so that one that read the settings before another thread's
    // change cannot store its older value last. A host may call this on its audio thread: nobody waits. A
    // thread that finds the computation taken leaves a mark, and the one computing goes round once more.
    bool changed = false;
    latencyRecheck.store(true);
    while (latencyRecheck.load()) {
        const std::unique_lock<std::mutex> guard(latencyMutex, std::try_to_lock);
        if (!guard.owns_lock()) break;
        latencyRecheck.store(false);
        const std::int32_t computed = KelMParameters::latency(sampleRate());
        if (GenericPlugin::latency.exchange(computed) != computed) changed = true;
    }
    if (changed) notifyLatencyChanged();
}
