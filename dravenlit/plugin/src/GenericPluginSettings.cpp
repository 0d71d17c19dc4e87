/*
 * Moves the plug-in's settings between the registry, the property objects and the process-wide
 * state. One serialize path serves both directions: loadSettings and saveSettings hand a reader or
 * a writer to serializeSettings, which runs it over the shared settings, the instance's own
 * settings and the preset folder. When an active property changes, SettingsBase takes the change
 * on, and its update writes the whole object to the product's key. Values from the maker key are
 * kept apart under the plug-in lock and win over the shared settings whenever the graphics mode
 * and display scale are applied. Program changes are mirrored in an atomic, so the audio thread
 * can ask without that lock.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/RegistryReader.h"
#include "dravenlit/core/RegistryWriter.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace {

// Read by loadSettings after the product's own key. Its graphics and display scale numbers end up
// in ProcessSettings, not in the shared settings, so saving a product does not copy an override
// into the product's key.
const std::string kMakerKey = "Software\\Dravenlit";

const std::string kLayoutValue = "InterfaceLayout";
const std::string kPanelsValue = "InterfacePanels";
const std::string kWidthValue = "InterfaceWidth";
const std::string kHeightValue = "InterfaceHeight";
const std::string kCorrectDigiProductIdsValue = "CorrectDigiProductIds";
const std::string kMidiProgramChangesValue = "EnableMIDIProgramChanges";
const std::string kGraphicsAccelerationValue = "GraphicsAcceleration";
const std::string kRetinaEnabledValue = "RetinaEnabled";
const std::string kSavePresetItemValue = "SavePresetItemEnabled";
const std::string kInteractiveHelpValue = "showInteractiveHelp";
const std::string kWelcomeHintValue = "showWelcomeHint";
const std::string kComponentDisplaysValue = "ShowComponentDisplays";
const std::string kNoSideChainValue = "VST2_DefaultToNoSideChain";
const std::string kPresetFolderValue = "PresetFolder";

/** The maker key's number for "no override". */
constexpr std::int32_t kAbsent = -1;

/** Settings values of the process beside the shared settings object; guarded by the plug-in lock. */
struct ProcessSettings {
    std::string presetFolder;
    // An empty optional means the maker key has no say. loadSettings turns kAbsent into empty, so
    // the -1 does not travel further.
    std::optional<GraphicsAccelerationMode> makerGraphicsAcceleration;
    std::optional<std::int32_t> makerRetinaEnabled;
};

// A function-local static is built at the first call, so it does not depend on the initialization
// order of other static objects. The reference outlives the caller's lock: use it only while the
// lock is held.
ProcessSettings& processSettings() {
    static ProcessSettings settings;
    return settings;
}

/** The graphics mode and display scale override from the shared settings, where the maker key does not
    override them; without shared settings only the overrides. */
void applyProcessWideValues(const GenericPlugin::SharedSettings* shared) {
    // The overrides are copied out under the lock and applied after it is released, so the setters
    // below run without this function holding the lock.
    std::optional<GraphicsAccelerationMode> mode;
    std::optional<std::int32_t> retinaEnabled;
    {
        ScopedLock guard(pluginLock());
        mode = processSettings().makerGraphicsAcceleration;
        retinaEnabled = processSettings().makerRetinaEnabled;
    }
    if (!mode && shared != nullptr) mode = shared->graphicsAcceleration.get();
    if (!retinaEnabled && shared != nullptr) retinaEnabled = shared->interfaceScale.get();
    // A value that neither source supplies is left as the process has it, rather than being reset
    // to a default.
    if (mode) setGraphicsAccelerationMode(*mode);
    if (retinaEnabled) setDisplayScaleOverride(displayScaleForSetting(*retinaEnabled));
}

bool isFolder(const std::string& path) {
    if (path.empty()) return false;
    // With an error code the query reports failure as false instead of throwing, so an unreachable
    // drive counts as no folder.
    std::error_code failed;
    return std::filesystem::is_directory(systemPathOf(path), failed);
}

// Narrows without wrapping: 3,000,000,000 becomes 2,147,483,647, where a plain cast would give a
// negative size.
std::int32_t clampedToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void GenericPlugin::SettingsBase::propertyChanged(AbstractProperty&) {
    // Construction and loading change values too; only the user's changes are saved.
    if (!active.get()) return;
    changed();
}

void GenericPlugin::SettingsBase::serialize(SettingSerializer&) {}

// Saves every value of the object, not just the one that changed. Without product information
// there is no key to write to, but the base class's update still runs.
void GenericPlugin::SettingsBase::update() {
    if (const VersionInfo* product = VersionInfo::shared()) {
        RegistryWriter writer(product->registryKey());
        serialize(writer);
    }
    UpdatedObject::update();
}

// Ranges the properties need at construction. They are worked out once, before the member
// initializers run, and passed on by the delegating constructor.
struct GenericPlugin::Settings::Limits {
    std::int32_t lowestLayout;
    std::int32_t highestLayout;
    std::int32_t initialLayout;
    std::int32_t minimumWidth;
    std::int32_t minimumHeight;
    std::int32_t highestPanels;
};

GenericPlugin::Settings::Limits GenericPlugin::Settings::limitsFor(const GenericPlugin& product) {
    Limits limits{};
    // Layout -1 stands for a free size, which only a resizable product has; setInterfaceSize
    // selects it.
    limits.lowestLayout = product.isResizable() ? -1 : 0;
    const auto layoutCount = static_cast<std::int32_t>(interfaceLayouts().size());
    // Keeps the range from turning upside down: with no layouts and no resizing, the count gives
    // -1 while the lowest is 0, so the highest becomes 0 too.
    limits.highestLayout = std::max(layoutCount - 1, limits.lowestLayout);
    limits.initialLayout = defaultInterfaceLayout();
    // Both sizes go in as zero and come back as the product's minimum; setInterfaceSize sends a
    // wanted size through the same call.
    product.minimumInterfaceSize(limits.minimumWidth, limits.minimumHeight);
    limits.highestPanels = std::int32_t{1} << interfacePanels().size();
    return limits;
}

GenericPlugin::Settings::Settings(const GenericPlugin& owner) : Settings(owner, limitsFor(owner)) {}

// Each minimum is capped at the largest size allowed, so an oversized product minimum yields a
// range of one value instead of a lower bound above the upper one.
GenericPlugin::Settings::Settings(const GenericPlugin& owner, const Limits& limits)
    : SettingsBase(&owner),
      layout(this, limits.lowestLayout, limits.highestLayout, limits.initialLayout),
      height(this, std::min(limits.minimumHeight, kLargestHeight), kLargestHeight, 0),
      panels(this, 0, limits.highestPanels, 0),
      width(this, std::min(limits.minimumWidth, kLargestWidth), kLargestWidth, 0) {}

// The current value is passed both as the value to write and as the fallback, so a reader that
// finds no entry leaves the property as it was. Values the product offers no choice for are not
// serialized.
void GenericPlugin::Settings::serialize(SettingSerializer& serializer) {
    const bool isResizable = plugin->isResizable();
    if (interfaceLayouts().size() > 1 || isResizable)
        layout.set(serializer.integer(kLayoutValue, layout.get(), layout.get()));
    if (!interfacePanels().empty()) panels.set(serializer.integer(kPanelsValue, panels.get(), panels.get()));
    if (isResizable) {
        width.set(serializer.integer(kWidthValue, width.get(), width.get()));
        height.set(serializer.integer(kHeightValue, height.get(), height.get()));
    }
}

namespace {

// The processor asks on the audio thread whether program changes count: a copy it can read without the
// plug-in lock that guards the shared settings themselves.
std::atomic<bool> programChangesEnabled{false};

} // namespace

// There is no owning plug-in, because the object serves all instances. Whether state is stored as
// a chunk is taken from the first core alone and decides later if the product ID correction is
// serialized.
GenericPlugin::SharedSettings::SharedSettings(const GenericPlugin& firstCore)
    : SettingsBase(nullptr), storesStateAsChunk((firstCore.flags & kStateAsChunk) != 0) {
    // Publishes the initial value, so the audio thread sees the property's default even before
    // anything has been loaded.
    programChangesEnabled.store(enableMidiProgramChanges.get());
}

GenericPlugin::SharedSettings::~SharedSettings() {
    // Once the shared settings are gone, program changes read as disabled.
    programChangesEnabled.store(false);
}

bool GenericPlugin::midiProgramChangesEnabled() {
    // Relaxed order is enough: the flag stands alone and no other data is published through it.
    return programChangesEnabled.load(std::memory_order_relaxed);
}

void GenericPlugin::SharedSettings::serialize(SettingSerializer& serializer) {
    const auto flag = [&serializer](const std::string& name, Property<bool>& property) {
        property.set(serializer.boolean(name, property.get(), property.get()));
    };
    if (!storesStateAsChunk) flag(kCorrectDigiProductIdsValue, correctDigiProductIds);
    flag(kMidiProgramChangesValue, enableMidiProgramChanges);
    // Loading sets the property without necessarily passing through update, so the audio thread's
    // copy is refreshed here as well.
    programChangesEnabled.store(enableMidiProgramChanges.get());
    const auto mode = static_cast<std::int32_t>(graphicsAcceleration.get());
    graphicsAcceleration.set(GraphicsAccelerationMode{serializer.integer(kGraphicsAccelerationValue, mode, mode)});
    interfaceScale.set(serializer.integer(kRetinaEnabledValue, interfaceScale.get(), interfaceScale.get()));
    flag(kSavePresetItemValue, savePresetItemEnabled);
    flag(kInteractiveHelpValue, showInteractiveHelp);
    flag(kWelcomeHintValue, showWelcomeHint);
    flag(kComponentDisplaysValue, showComponentDisplays);
}

void GenericPlugin::SharedSettings::update() {
    // Stored before the registry work, and needed when there is no product information: then
    // serialize, which also refreshes the copy, is not called.
    programChangesEnabled.store(enableMidiProgramChanges.get());
    SettingsBase::update();
    // A maker override still wins here, so a user's new graphics mode is saved but does not take
    // effect while the override exists.
    applyProcessWideValues(this);
}

// Puts the process values back to their starting state, dropping overrides left from an earlier
// load. The preset folder is empty without product information.
void GenericPlugin::startProcessSettings() {
    const VersionInfo* product = VersionInfo::shared();
    ScopedLock guard(pluginLock());
    ProcessSettings& settings = processSettings();
    settings.presetFolder = product != nullptr ? product->defaultPresetFolder() : std::string{};
    settings.makerGraphicsAcceleration.reset();
    settings.makerRetinaEnabled.reset();
}

// Returns a copy made under the lock, so the caller's text stays valid when another thread changes
// the folder.
std::string GenericPlugin::presetFolder() {
    ScopedLock guard(pluginLock());
    return processSettings().presetFolder;
}

void GenericPlugin::serializeSettings(SettingSerializer& serializer) {
    SharedSettings* shared = sharedSettings();
    // While the settings are active, each value read in would save the whole object at once, writing back the
    // values not read yet over what another process stored: they are saved once, after the read.
    std::optional<UpdatedObject::Hold> sharedHold;
    // Both holds last until the function returns, so they also span the preset rescan at the end.
    // They are optional because either settings object may be absent.
    std::optional<UpdatedObject::Hold> instanceHold;
    if (shared != nullptr) sharedHold.emplace(*shared);
    if (instanceSettings) instanceHold.emplace(*instanceSettings);

    if (shared != nullptr) shared->serialize(serializer);
    if (instanceSettings) instanceSettings->serialize(serializer);
    applyProcessWideValues(shared);

    // Works one way: a nonzero stored number switches the default on, while zero or a missing
    // entry leaves it alone. It is skipped when writing.
    if (!serializer.isWriting() && serializer.integer(kNoSideChainValue, 0, 0) != 0) setDefaultToNoSideChain(true);

    const VersionInfo* product = VersionInfo::shared();
    const std::string defaultFolder = product != nullptr ? product->defaultPresetFolder() : std::string{};
    const std::string current = presetFolder();
    std::string chosen = serializer.text(kPresetFolderValue, current, defaultFolder);
    if (chosen != current) {
        // Only a folder that differs from the current one is checked. If the registry names a
        // folder that has since been deleted, the product's default is taken instead.
        if (!isFolder(chosen)) chosen = defaultFolder;
        ScopedLock guard(pluginLock());
        processSettings().presetFolder = chosen;
    }
    if (!serializer.isWriting()) {
        // The preset tree follows the folder the settings name; an unchanged root is not scanned again.
        bool moved;
        {
            ScopedLock guard(pluginLock());
            const PresetManager* presets = processWide().presetManager.get();
            // The tree's path is compared in its trailing-backslash form; without that, the same
            // folder spelled without the backslash would look moved and be scanned again.
            moved = presets != nullptr && presets->path != withTrailingBackslash(chosen);
        }
        // Called after the lock's scope has ended, so this function does not hold the lock during
        // a folder scan.
        if (moved) rescanPresets(chosen);
    }
}

void GenericPlugin::loadSettings() {
    const VersionInfo* product = VersionInfo::shared();
    if (product == nullptr) return;
    RegistryReader reader(product->registryKey());
    serializeSettings(reader);

    RegistryReader maker(kMakerKey);
    // The fallback equals kAbsent, so a missing entry and a stored -1 both mean no override.
    const std::int32_t mode = maker.integer(kGraphicsAccelerationValue, kAbsent, kAbsent);
    const std::int32_t retinaEnabled = maker.integer(kRetinaEnabledValue, kAbsent, kAbsent);
    {
        ScopedLock guard(pluginLock());
        ProcessSettings& settings = processSettings();
        // Cleared first, so an override deleted from the key since the last load does not linger.
        settings.makerGraphicsAcceleration.reset();
        if (mode != kAbsent) settings.makerGraphicsAcceleration = GraphicsAccelerationMode{mode};
        settings.makerRetinaEnabled.reset();
        if (retinaEnabled != kAbsent) settings.makerRetinaEnabled = retinaEnabled;
    }
    // Applied a second time: the call inside serializeSettings ran before this load's overrides
    // were known.
    applyProcessWideValues(sharedSettings());

    // Without a display (a headless host) nothing can be listed: fitting to 0 × 0 would shrink and save the
    // user's stored size, so it is left as stored.
    const ScreenSize largest = largestMonitorSize();
    if (largest.width > 0 && largest.height > 0) fitSettingsToMonitors(largest);
}

void GenericPlugin::saveSettings() {
    const VersionInfo* product = VersionInfo::shared();
    if (product == nullptr) return;
    RegistryWriter writer(product->registryKey());
    serializeSettings(writer);
}

// Lowers stored sizes to what the largest monitor can show. Products with a single layout and no
// resizing have nothing to choose and are left alone.
void GenericPlugin::fitSettingsToMonitors(ScreenSize largest) {
    if (!instanceSettings) return;
    const std::vector<InterfaceLayout>& layouts = interfaceLayouts();
    if (layouts.size() <= 1 && !isResizable()) return;
    Settings& settings = *instanceSettings;
    const std::int32_t usableWidth = std::max(largest.width, 0);
    const std::int32_t usableHeight = std::max(largest.height - kMonitorHeightReserve, 0);

    // A free size (-1) skips the loop and stays. Otherwise the layout steps down until one fits
    // both ways: with widths 800, 1200 and 1600 and a usable width of 1280, layout 2 becomes 1 if
    // the height fits as well.
    std::int32_t chosen = settings.layout.get();
    // Layout 0 is the product's smallest and is taken whatever the monitors are.
    while (chosen > 0 && chosen < static_cast<std::int32_t>(layouts.size())) {
        const InterfaceLayout& size = layouts[static_cast<std::size_t>(chosen)];
        if (size.width <= usableWidth && size.height <= usableHeight) break;
        --chosen;
    }
    settings.layout.set(chosen);
    settings.width.set(std::min(settings.width.get(), usableWidth));
    settings.height.set(std::min(settings.height.get(), usableHeight));
}

void GenericPlugin::setInterfaceSize(std::int32_t width, std::int32_t height) {
    minimumInterfaceSize(width, height);
    if (!isResizable() || !instanceSettings) return;
    // Compared after the minimum has been applied, so asking for a size below the minimum while
    // already at it changes and saves nothing.
    if (width == interfaceWidth() && height == interfaceHeight()) return;
    Settings& settings = *instanceSettings;
    // Groups the layout, width and height changes into one save instead of up to three.
    UpdatedObject::Hold hold(settings);
    settings.layout.set(settings.layout.lowest() < 0 ? -1 : settings.layout.lowest());
    bool fixed = false;
    const std::int32_t panelWidth = axisSize(0, kWidthAxis, fixed);
    // The stored width excludes the panels: a wanted 1000 with panels taking 200 stores 800. The
    // subtraction is done in 64 bits and then clamped, so extreme sizes cannot overflow. A fixed
    // axis keeps its stored value.
    if (!fixed) settings.width.set(clampedToInt32(std::int64_t{width} - panelWidth));
    const std::int32_t panelHeight = axisSize(0, kHeightAxis, fixed);
    if (!fixed) settings.height.set(clampedToInt32(std::int64_t{height} - panelHeight));
}
