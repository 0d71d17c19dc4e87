/*
 * Tests the presets of a core against real files: loading, saving, program changes, the scanned
 * lists and the folders they come from. The fixture points the data and documents variables into a
 * folder of the test's own before it creates the core, then attaches an adapter and an interface
 * that record what they are told. A file that a test writes itself gets into the preset list only
 * by a rescan, and the list is read under the plug-in lock. A successful load or save replaces the
 * current name and path and is announced, while a failed one must leave values, state and both
 * recorders untouched.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/SetupDocumentBundle.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/Presets.h"
#include "dravenlit/plugin/tests/TestFiles.h"
#include "dravenlit/plugin/tests/TestPlugin.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Call = RecordingAdapter::Call;
using Event = RecordingInterface::Event;
using platform::testing::ScopedEnvironment;

constexpr std::int32_t kPresetChanged = GenericPluginListener::kPresetChanged;
constexpr std::int32_t kParametersChanged = GenericPluginListener::kParametersChanged;

using testfiles::presetBytes;
using testfiles::readFile;
using testfiles::writeFile;

/** A product whose preset loader also moves an interface parameter, as a product's legacy loader may. */
class PresetPlugin : public TestPlugin {
public:
    using TestPlugin::TestPlugin;

    // Construction and initialize() are two steps; the tests get their core from here so that
    // neither is left out.
    static std::unique_ptr<PresetPlugin> make() {
        auto plugin = std::make_unique<PresetPlugin>(1, Options{});
        plugin->initialize(kProductName, ProductVersion{0, 2, 1, false, 0});
        return plugin;
    }
    bool loadPresetFile(const std::string& path) override {
        const bool loaded = TestPlugin::loadPresetFile(path);
        // Moves the panel only after a successful load, to a value no test sets itself. A test
        // that finds 0.25 there knows that the core did not put the interface value back.
        if (loaded) meterPanel.setValue(0.25f, 0);
        return loaded;
    }
    // Covers only the sound parameters; the meter panel is not among them, so tests check it
    // separately.
    std::vector<float> soundValues() const {
        std::vector<float> out;
        parameters.getValues(out);
        return out;
    }
};

/** A core whose data and document folders lie in a folder of the test's own, with a host adapter and an
    interface that record what they are told. */
class GenericPluginPresets : public testing::Test {
protected:
    // Static because it runs while the members are being initialized. The process id and the test
    // name keep the folder apart from those of other runs and tests.
    static fs::path makeRoot() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        fs::path made = fs::temp_directory_path() /
                        ("dvl-core-presets-" + std::to_string(::getpid()) + "-" + test->name());
        std::error_code ignored;
        fs::remove_all(made, ignored);
        fs::create_directories(made);
        return made;
    }

    void SetUp() override {
        ASSERT_TRUE(GenericPlugin::instanceList().empty());
        // The variables were already set by the member initializers, so the core finds its folders
        // inside the test's root.
        plugin = PresetPlugin::make();
        presetRoot = fs::path(systemPathOf(GenericPlugin::presetFolder()));
        // rfind with position 0 matches only at the beginning, so this asks whether the path
        // starts with the root. Stopping here keeps the tests from writing into the user's own
        // documents.
        ASSERT_EQ(presetRoot.string().rfind(root.string(), 0), 0u)
            << "the preset folder must be the test's own";
        fs::create_directories(presetRoot);
        // Attached only now, so that nothing from the creation of the core stands in the recorded
        // calls.
        plugin->setAdapter(&adapter);
        plugin->setInterface(&ui);
    }
    void TearDown() override {
        // The core is null if SetUp stopped at its first check.
        if (plugin) plugin->setInterface(nullptr);
        // The last core writes into the data folder as it goes, so it has to go before the folder
        // is removed.
        plugin.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Gives the path in the form the core stores, with backslashes, and not the system's form used
    // for writing the file.
    std::string presetPath(const std::string& name) const {
        return frameworkPathOf((presetRoot / (name + ".dqp")).string());
    }
    // Writes the file behind the core's back: it can be loaded by path at once but is not in the
    // list until a rescan. Fewer values than the product has parameters are allowed.
    void writePreset(const std::string& name, const std::vector<float>& values, std::int32_t version = 1) {
        writeFile(presetRoot / (name + ".dqp"), presetBytes("Tst1", version, values));
    }
    void rescan() { GenericPlugin::rescanPresets(GenericPlugin::presetFolder()); }
    // Asks only whether the call was made, not how often or in what order; tests that care about
    // those compare the whole list.
    bool adapterWasTold(const Call& call) const {
        const std::vector<Call> calls = adapter.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    bool interfaceWasTold(const Event& event) const {
        const std::vector<Event> events = ui.events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // The order of these members matters: root comes first because the two variables are built
    // from it, and the plug-in comes last so that it is destroyed before the adapter and the
    // interface it points to.
    fs::path root = makeRoot();
    ScopedEnvironment data{"XDG_DATA_HOME", (root / "data").string()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", (root / "documents").string()};
    fs::path presetRoot;
    RecordingAdapter adapter;
    RecordingInterface ui;
    std::unique_ptr<PresetPlugin> plugin;
};

// One value for each of the six sound parameters, so that loading it replaces the whole sound.
const std::vector<float> kBright = {6.0f, 0.5f, 4.0f, 2.0f, 0.25f, 1.5f};

} // namespace

TEST_F(GenericPluginPresets, LoadPresetKeepsTheInterfaceAndTakesTheFileAsTheCurrentPreset) {
    writePreset("Bright", kBright);
    // The loader sets the panel to 0.25 on its way, so finding 0.75 afterwards shows that the core
    // restored it.
    plugin->meterPanel.setValue(0.75f, 0);
    // Set beforehand so that the check after loading proves that the mark was cleared.
    plugin->presetState().modified.set(true);

    ASSERT_TRUE(plugin->loadPreset(PresetFile(presetPath("Bright"), "Bright")));
    EXPECT_EQ(plugin->soundValues(), kBright);
    EXPECT_EQ(plugin->meterPanel.value(), 0.75f);
    EXPECT_EQ(plugin->presetState().name.get(), "Bright");
    EXPECT_EQ(plugin->presetState().path.get(), presetPath("Bright"));
    EXPECT_FALSE(plugin->presetState().modified.get());
    // One change of everything, then the preset.
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"parameterChanged", -1, true}, {"presetNameChanged", 0}}));
    EXPECT_EQ(ui.events(), (std::vector<Event>{{kParametersChanged, -1, {}}, {kPresetChanged, 0, {}}}));
}

TEST_F(GenericPluginPresets, RefusedPresetChangesNothing) {
    const std::string whole = presetBytes("Tst1", 1, kBright);
    // Empty bytes stand for a file that is not written at all.
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut in its values", whole.substr(0, whole.size() - 1)},
        {"newer version", presetBytes("Tst1", 2, kBright)},
        {"foreign tag", presetBytes("Othr", 1, kBright)},
        {"missing file", {}},
    };
    plugin->presetState().name.set("Before");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Clears the file of the case before, without which the last case would find one.
        fs::remove(presetRoot / "Bad.dqp", ignored);
        if (!c.bytes.empty()) writeFile(presetRoot / "Bad.dqp", c.bytes);
        const std::vector<float> before = plugin->soundValues();
        EXPECT_FALSE(plugin->loadPreset(PresetFile(presetPath("Bad"), "Bad")));
        EXPECT_EQ(plugin->soundValues(), before);
        EXPECT_EQ(plugin->presetState().name.get(), "Before");
        EXPECT_TRUE(plugin->presetState().path.get().empty());
        EXPECT_TRUE(adapter.calls().empty());
        EXPECT_TRUE(ui.events().empty());
    }
    // The refused loads left no "all changed" mark behind for the next batch.
    plugin->beginChange();
    // The batch is reported once, at its end, with -1 for no single parameter. The flag false,
    // where a full load gives true, shows that the refused loads left nothing pending.
    plugin->gain.setValue(3.0f, 0);
    plugin->endChange();
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"parameterChanged", -1, false}}));
}

TEST_F(GenericPluginPresets, DefaultPresetTakesTheInterfaceDefaults) {
    // The version is static and so shared by the cores of the process; files written from here on
    // have to carry it to be taken as current.
    GenericPlugin::setPresetVersion(3);
    plugin->meterPanel.setValue(0.5f, 0);
    ASSERT_TRUE(plugin->saveInterfaceDefaults());
    const std::unique_ptr<PresetFile> defaults = plugin->interfaceDefaultsPath();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->path,
              withTrailingBackslash(VersionInfo::shared()->dataFolder()) + "InterfaceDefaults.dqd");
    // The file holds the interface value alone, under the product's tag and the preset version.
    EXPECT_EQ(readFile(systemPathOf(defaults->path)), presetBytes("Tst1", 3, {0.5f}));

    writePreset("Default Setting", kBright, 3);
    // Three values are told apart here: 0.1 set by hand, 0.25 set by the loader and 0.5 from the
    // saved defaults. Only the last may remain after loading.
    plugin->meterPanel.setValue(0.1f, 0);
    plugin->loadingDefaultPreset = true;
    const std::unique_ptr<PresetFile> item = plugin->defaultPresetItem();
    EXPECT_EQ(item->path, presetPath("Default Setting"));
    EXPECT_EQ(item->name, "Default Setting");
    ASSERT_TRUE(plugin->loadPreset(*item));
    EXPECT_EQ(plugin->meterPanel.value(), 0.5f);
    EXPECT_EQ(plugin->soundValues(), kBright);

    // Interface defaults of another version are not taken: the interface keeps its values.
    GenericPlugin::setPresetVersion(4);
    // The preset is brought to version 4 while the interface defaults stay at 3, so only the
    // defaults are out of step.
    writePreset("Default Setting", kBright, 4);
    plugin->meterPanel.setValue(0.1f, 0);
    ASSERT_TRUE(plugin->loadPreset(*item));
    // Not 0.25 either: when the defaults are refused, the value from before the load is still put
    // back.
    EXPECT_EQ(plugin->meterPanel.value(), 0.1f);
}

TEST_F(GenericPluginPresets, SaveWritesTheProductsVersionRescansAndTakesTheFile) {
    GenericPlugin::setPresetVersion(4);
    plugin->gain.setValue(-3.0f, 0);
    ASSERT_TRUE(plugin->presetState().modified.get());
    // A start of -1 saves the whole sound; the range save below passes a first index and a count
    // instead.
    ASSERT_TRUE(plugin->savePresetFile(presetPath("Saved"), -1, 0));

    EXPECT_EQ(readFile(presetRoot / "Saved.dqp"), presetBytes("Tst1", 4, plugin->soundValues()));
    {
        // Pointers into the list are used only while the lock is held, since a rescan may replace
        // the entries. The block ends the lock before the test goes on.
        ScopedLock guard(pluginLock());
        // The test did not rescan, so the entry can come only from the save itself.
        const PresetFile* listed = plugin->presetManager(-1)->findPreset("Saved", true);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->path, presetPath("Saved"));
    }
    EXPECT_EQ(plugin->presetState().name.get(), "Saved");
    EXPECT_EQ(plugin->presetState().path.get(), presetPath("Saved"));
    EXPECT_FALSE(plugin->presetState().modified.get());
    EXPECT_TRUE(adapterWasTold({"presetNameChanged", 0}));
    EXPECT_TRUE(interfaceWasTold({kPresetChanged, 0, {}}));

    // A range save leaves the preset modified: the file may still differ outside the range.
    plugin->gain.setValue(5.0f, 0);
    plugin->mix.setValue(0.25f, 0);
    // Index 0 and count 1 write the new gain of 5 only. The mix at index 1 keeps the 1.0 of the
    // first save and not the current 0.25, which is why the expected values are changed at that
    // place.
    ASSERT_TRUE(plugin->savePresetFile(presetPath("Saved"), 0, 1));
    EXPECT_TRUE(plugin->presetState().modified.get());
    std::vector<float> expected = plugin->soundValues();
    expected[1] = 1.0f;
    EXPECT_EQ(readFile(presetRoot / "Saved.dqp"), presetBytes("Tst1", 4, expected));
}

TEST_F(GenericPluginPresets, FailedSaveChangesNothing) {
    writeFile(presetRoot / "Foreign.dqp", presetBytes("Othr", 1, kBright));
    plugin->presetState().name.set("Before");
    // A range save keeps the values outside the range from the existing file. A file with a
    // foreign tag cannot supply them, so it is refused and must stay as it was.
    EXPECT_FALSE(plugin->savePresetFile(presetPath("Foreign"), 0, 2));
    EXPECT_EQ(readFile(presetRoot / "Foreign.dqp"), presetBytes("Othr", 1, kBright));
    EXPECT_EQ(plugin->presetState().name.get(), "Before");
    EXPECT_TRUE(adapter.calls().empty());
    EXPECT_TRUE(ui.events().empty());
}

TEST_F(GenericPluginPresets, ProgramChangeLoadsThePresetOfBankAndProgram) {
    // A bank has 128 programs, so 130 presets fill bank 0 and leave programs 0 and 1 in bank 1.
    for (int i = 0; i < 130; ++i) {
        char name[16];
        // Three digits with leading zeros make the order by name the same as the order by number.
        std::snprintf(name, sizeof name, "p%03d", i);
        // Gives gains from -20 to 19 that repeat after 40 presets, so the gain alone does not
        // identify a preset and the tests check the name too.
        writePreset(name, {static_cast<float>(i % 40) - 20.0f});
    }
    rescan();
    {
        ScopedLock guard(pluginLock());
        ASSERT_EQ(plugin->presetManager(-1)->presetList().size(), 130u);
    }

    // Bank 1, program 0 is preset 1 * 128 + 0 = 128, whose gain is 128 % 40 - 20 = -12.
    plugin->programChange(1, 0);
    EXPECT_EQ(plugin->presetState().name.get(), "p128");
    EXPECT_EQ(plugin->gain.value(), static_cast<float>(128 % 40) - 20.0f);

    plugin->programChange(0, 5);
    EXPECT_EQ(plugin->presetState().name.get(), "p005");
    EXPECT_EQ(plugin->gain.value(), -15.0f);

    const std::size_t calls = adapter.calls().size();
    // 1 * 128 + 2 = 130 is just past the last preset, 129, and the negative bank below lies before
    // the first. Neither is moved to the nearest preset: the current one stays and nothing is
    // announced.
    plugin->programChange(1, 2);
    plugin->programChange(-1, 0);
    EXPECT_EQ(plugin->presetState().name.get(), "p005");
    EXPECT_EQ(adapter.calls().size(), calls);
}

TEST_F(GenericPluginPresets, SetPresetNameFindsThePathOfThatName) {
    writePreset("Bright", kBright);
    rescan();
    struct Case {
        const char* name;
        // How many leading bytes decide whether the name is new; -1 compares the whole names.
        std::int32_t compareLength;
        const char* expectedName;
        bool hasPath;
    };
    // "Brightest" is the same as "Bright" in its first six bytes: no change.
    const Case cases[] = {
        {"Bright", -1, "Bright", true}, {"Brightest", 6, "Bright", true}, {"Unknown", -1, "Unknown", false},
        {"Bright", 3, "Bright", true},  {"Bright", 0, "Bright", true},
    };
    // The cases run in order on one core, so each starts from the name the previous one left.
    // After "Unknown", the name "Bright" with length 3 differs in "Bri" against "Unk" and is
    // taken; with length 0 there is nothing to compare, and the name stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->setPresetName(c.name, c.compareLength);
        EXPECT_EQ(plugin->presetState().name.get(), c.expectedName);
        // An unknown name must clear the path, or the old file would stand under the new name.
        EXPECT_EQ(plugin->presetState().path.get(), c.hasPath ? presetPath("Bright") : std::string{});
    }
}

TEST_F(GenericPluginPresets, PresetManagersByIndex) {
    EXPECT_NE(plugin->presetManager(-1), nullptr);
    EXPECT_EQ(plugin->presetManager(0), nullptr);
    EXPECT_EQ(plugin->presetManager(-2), nullptr);

    const std::string folder =
        withTrailingBackslash(VersionInfo::shared()->dataFolder()) + "Component Presets\\Bands";
    // Written before the folder is set up, so that the scan made by that call can find it.
    writeFile(fs::path(systemPathOf(folder)) / "Wide.dqb", presetBytes("Tst1", 1, {}));
    // The order of these calls gives the index: "Bands" becomes manager 0 and "Filters" manager 1.
    plugin->initComponentPresetFolders("Bands", ".dqb");
    plugin->initComponentPresetFolders("Filters", ".dqf");
    ScopedLock guard(pluginLock());
    PresetManager* bands = plugin->presetManager(0);
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands->path, folder + "\\");
    ASSERT_EQ(bands->presetList().size(), 1u);
    EXPECT_EQ(bands->presetList()[0]->name, "Wide");
    ASSERT_NE(plugin->presetManager(1), nullptr);
    // Nothing was written for "Filters", so its folder exists only because setting it up made it.
    EXPECT_TRUE(fs::is_directory(systemPathOf(plugin->presetManager(1)->path)));
    EXPECT_EQ(plugin->presetManager(2), nullptr);
}

TEST_F(GenericPluginPresets, LegacyPresetFolderJoinsAsAnExtraFolder) {
    const fs::path legacy = root / "legacy";
    writeFile(legacy / "Old.dqp", presetBytes("Tst1", 1, {}));
    {
        // The folder of an older version is read from that version's settings. The key lives in a
        // block of its own, so it is closed before the core looks there.
        auto key =
            platform::SettingsKey::create(platform::Hive::user, registryKeyPath(TestPlugin::kProductName, 1));
        ASSERT_TRUE(key.has_value());
        ASSERT_TRUE(key->writeText("PresetFolder", frameworkPathOf(legacy.string())));
    }
    writePreset("Current", {});
    rescan();
    plugin->addLegacyPresetFolder(1);
    plugin->addLegacyPresetFolder(7); // no such version: nothing added

    {
        ScopedLock guard(pluginLock());
        PresetManager* presets = plugin->presetManager(-1);
        // One folder after two calls: version 7 has no settings entry and added nothing.
        ASSERT_EQ(presets->extraFolders.size(), 1u);
        EXPECT_EQ(presets->extraFolders[0]->name, "V1 Preset Folder");
        ASSERT_EQ(presets->presetList().size(), 2u);
        // Presets of the main folder come first and only they are counted here, so "Old" from the
        // extra folder is at index 1.
        EXPECT_EQ(presets->mainCount(), 1);
        EXPECT_EQ(presets->presetList()[1]->name, "Old");
        // With true as the second argument the search passes over presets of extra folders,
        // although the list contains them.
        EXPECT_EQ(presets->findPreset("Old", true), nullptr);
    }

    // A rescan of the root keeps the extra folder.
    rescan();
    ScopedLock guard(pluginLock());
    EXPECT_EQ(plugin->presetManager(-1)->presetList().size(), 2u);
}

TEST_F(GenericPluginPresets, RestoringTheSetUpDocumentsRescansTheTree) {
    writePreset("Fresh", {});
    // Takes the lock for each question and returns only a bool, so no pointer into the list
    // outlives the lock.
    const auto isListed = [this] {
        ScopedLock guard(pluginLock());
        return plugin->presetManager(-1)->findPreset("Fresh", true) != nullptr;
    };
    EXPECT_FALSE(isListed());
    // The test calls no rescan itself, so the preset can appear in the list only through the
    // restoring.
    restoreSetupDocuments(false, GenericPlugin::presetFolder());
    EXPECT_TRUE(isListed());
}

TEST_F(GenericPluginPresets, SlashedPathsAreTakenInTheTreesForm) {
    // A path with the system's slashes, where the list and the preset state use backslashes. Kept
    // as given, it would not match the entry of the same file.
    const std::string slashed = (presetRoot / "Slashed.dqp").string();
    ASSERT_TRUE(plugin->savePresetFile(slashed, -1, 0));
    EXPECT_EQ(plugin->presetState().name.get(), "Slashed");
    EXPECT_EQ(plugin->presetState().path.get(), presetPath("Slashed"));
    {
        ScopedLock guard(pluginLock());
        const PresetManager* presets = plugin->presetManager(-1);
        const PresetFile* listed = presets->findPreset("Slashed", true);
        ASSERT_NE(listed, nullptr);
        const PresetFile current(plugin->presetState().path.get(), "Slashed");
        // Looks up the stored path in the list; finding the very same entry shows that state and
        // list write the path alike.
        EXPECT_EQ(presets->neighbourPreset(current, PresetManager::same), listed);
    }

    // Uses the version now in force instead of the helper's default of 1, so that the load depends
    // on the path alone.
    writePreset("Bright", kBright, GenericPlugin::presetVersion());
    ASSERT_TRUE(plugin->loadPreset(PresetFile((presetRoot / "Bright.dqp").string(), "Bright")));
    EXPECT_EQ(plugin->soundValues(), kBright);
    EXPECT_EQ(plugin->presetState().path.get(), presetPath("Bright"));
}
