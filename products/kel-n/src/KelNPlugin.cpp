/*
 * Sets up the plug-in core of the reverb: its window sizes, preset version, decay-shape handling
 * and preset loading. The constructor runs the framework's set-up, registers the interface
 * parameters and binds the shape forwarder, and only then loads the default preset, so that load
 * finds the forwarder in place. A locked mix is kept across preset loads except the default one,
 * which the loadingDefaultPreset flag marks for loadPresetFile.
 */
#include "products/kel-n/KelNPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/ParameterChangeForwarder.h"
#include "dravenlit/core/ParameterCollection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/Presets.h"

#include <optional>
#include <vector>

namespace {

constexpr ProductVersion kProductVersion{0, 1, 0, false, 0};

static_assert(PresetFolder::kScanBudgetMs == 2500, "the reverb scans its preset tree for up to 2.5 s");

std::vector<GenericPlugin::InterfaceLayout> interfaceSizes() {
    return {{850, 600}, {1000, 700}, {1160, 820}};
}

/** Today's loader, except that an older preset leaves the parameters its layout lacks as they are instead
    of resetting them. */
class KeepingPresetLoader final : public CustomPresetLoader {
public:
    using CustomPresetLoader::CustomPresetLoader;
    void beginLoad(std::int32_t) override {}
};

} // namespace

KelNPlugin::KelNPlugin(bool stereo)
    : GenericPlugin(stereo ? kStereoLayout : kMonoLayout),
      KelNParameters(static_cast<GenericPluginBase&>(*this)) {
    // The class is final: the framework's set-up reaches this class's overrides from here.
    initialize(kProductName, kProductVersion);
    initialise();
    interfaceParameters().add(lockMix);
    interfaceParameters().add(analyzerMode);

    ParameterChangeForwarder& shapes =
        ParameterChangeForwarder::make(forwarders, *this, &KelNPlugin::decayShapesChanged);
    for (int b = 0; b < decayBands.count(); ++b)
        shapes.addParameter(decayBands.set(b)->shape);

    loadDefaultPreset();
}

KelNPlugin::~KelNPlugin() {
    shutdown();
}

void KelNPlugin::initializeShared(const std::string& productName) {
    GenericPlugin::initializeShared(productName);
    // loadPresetFile passes presetVersion() to its loader, so the version has to be set before the
    // constructor loads the default preset.
    setPresetVersion(kPresetFormatVersion);
    setInterfaceLayouts(interfaceSizes(), kDefaultInterfaceSize);
}

bool KelNPlugin::loadPresetFile(const std::string& path) {
    // Both values are read before the load, which may overwrite them. With the lock on, a mix of
    // 0.3 is 0.3 again afterwards even if the preset stores 1.0.
    const float keptMix = mix.value();
    const bool locked = lockMix.entry();
    BinaryFileReader reader(path);
    KeepingPresetLoader loader(*this, pluginId(), presetVersion());
    const bool loaded = loader.load(reader, -1);
    if (loaded && locked && !loadingDefaultPreset) mix.setValue(keptMix, 0);
    return loaded;
}

void KelNPlugin::decayShapesChanged(void*) {
    // Every band is visited whichever shape changed: one forwarder serves them all and the sender
    // is ignored.
    for (int b = 0; b < decayBands.count(); ++b) {
        DecayEQParameterSet& band = *decayBands.set(b);
        band.setShelfQ(DecayEQParameterSet::isShelfShape(band.shape.entry()));
    }
}

void KelNPlugin::loadDefaultPreset() {
    std::optional<PresetFile> found;
    {
        // A copy: the tree may be rescanned while the preset loads.
        ScopedLock guard(pluginLock());
        if (const PresetManager* presets = presetManager(-1))
            if (const PresetFile* entry = presets->findPreset(defaultPresetName(), true)) found = *entry;
    }
    // Without a matching preset the parameters keep the values they already have.
    if (!found) return;
    loadingDefaultPreset = true;
    loadPreset(*found);
    loadingDefaultPreset = false;
}
