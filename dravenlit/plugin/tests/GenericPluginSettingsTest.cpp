/*
 * Checks how a plug-in loads, clamps, saves and applies its settings by working on both sides of
 * the settings store. A test usually puts raw values into the product or maker key with store(),
 * builds a plug-in with make(), which reads them while it starts, and then compares the typed
 * settings or the static getters of GenericPlugin. The other direction calls set() on a setting
 * and looks the number up with storedNumber(). Instance settings belong to one plug-in, while
 * shared settings live as long as some plug-in does, so values must be stored before make(), and a
 * row needing a fresh load must first destroy the previous plug-in.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/SettingSerializer.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/tests/TestPlugin.h"
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The test program gives every test an empty settings store of its own (TemporarySettingsRoot.cpp), and every
// test starts and ends without plug-in cores, so its first core is the first of the process.

namespace {

using Bytes = std::vector<std::uint8_t>;
using Stored = std::variant<std::uint32_t, std::string, Bytes>;

// Has to match the path the plug-in derives from the name and version that make() passes. If
// either changes there, the values stored here no longer reach the plug-in and storedNumber()
// finds nothing.
const std::string kProductKey = "Software\\Dravenlit\\Tessellate\\2.0"; // TestPlugin's name, major 2
// Parent of the product key. Its graphics mode and scale take precedence over the product's own.
const std::string kMakerKey = "Software\\Dravenlit";

// Creates the key when it is absent, so a test can store into an empty store. The type held by the
// variant decides the type of the stored value, which is how the wrong-type rows are made. A
// failing ASSERT leaves just this helper: the failure is recorded, but the calling test runs on.
void store(const std::string& keyPath, const std::string& name, const Stored& value) {
    std::optional<platform::SettingsKey> key = platform::SettingsKey::create(platform::Hive::user, keyPath);
    ASSERT_TRUE(key.has_value());
    struct Writer {
        platform::SettingsKey& key;
        const std::string& name;
        bool operator()(std::uint32_t number) const { return key.writeNumber(name, number); }
        bool operator()(const std::string& text) const { return key.writeText(name, text); }
        bool operator()(const Bytes& bytes) const { return key.writeBytes(name, bytes); }
    };
    // std::visit picks the overload for the type held, so a new alternative in Stored does not
    // compile until Writer can write it. Writer holds references and must not outlive this call.
    ASSERT_TRUE(std::visit(Writer{*key, name}, value));
}

// Opens the key instead of creating it, so cleaning up after a row that stored nothing leaves no
// new key behind. The result of the removal is ignored for the same reason.
void forget(const std::string& keyPath, const std::string& name) {
    if (auto key = platform::SettingsKey::open(platform::Hive::user, keyPath)) key->removeValue(name);
}

// Opens the key anew on each call and so sees the latest save. An empty result can mean a missing
// key as well as a missing value; a test that needs the difference has to open the key itself.
std::optional<std::uint32_t> storedNumber(const std::string& name) {
    const auto key = platform::SettingsKey::open(platform::Hive::user, kProductKey);
    return key ? key->readNumber(name) : std::nullopt;
}

/** Instance settings that count how often they are written. */
class CountingSettings : public GenericPlugin::Settings {
public:
    explicit CountingSettings(const GenericPlugin& owner) : Settings(owner) {}
    // Runs for loading as well as saving, hence the test of the direction. One pass covers the
    // whole object, so the count rises by one per save, however many values changed.
    void serialize(SettingSerializer& serializer) override {
        if (serializer.isWriting()) ++writes;
        Settings::serialize(serializer);
    }
    int writes = 0;
};

/** Shared settings that count how often they are written. */
class CountingSharedSettings : public GenericPlugin::SharedSettings {
public:
    // Built from whichever core comes first; later cores use the same object, so its count covers
    // the saves caused by all of them.
    explicit CountingSharedSettings(const GenericPlugin& firstCore) : SharedSettings(firstCore) {}
    void serialize(SettingSerializer& serializer) override {
        if (serializer.isWriting()) ++writes;
        SharedSettings::serialize(serializer);
    }
    int writes = 0;
};

/** A product whose settings classes are its own, as a real product's are. */
class CountingPlugin : public TestPlugin {
public:
    using TestPlugin::TestPlugin;
    // Called through the base class, which then owns the result. Returning another type here would
    // break the unchecked cast in counted().
    std::unique_ptr<Settings> createSettings() override { return std::make_unique<CountingSettings>(*this); }
    std::unique_ptr<SharedSettings> createSharedSettings() override {
        return std::make_unique<CountingSharedSettings>(*this);
    }
    // The cast is unchecked and rests on createSettings() above. The settings must already exist,
    // so call it on a plug-in that came from make().
    CountingSettings& counted() { return static_cast<CountingSettings&>(*settings()); }
    // Valid only if the core that created the shared settings was a CountingPlugin. With a plain
    // TestPlugin as the first core the object would have another type and the cast would be
    // undefined behaviour.
    static CountingSharedSettings& sharedCounted() {
        return static_cast<CountingSharedSettings&>(*GenericPlugin::sharedSettings());
    }
};

// The plug-in type comes first so that make() gives a TestPlugin and make<CountingPlugin>() the
// counting one, both with the same name and version and therefore the same product key.
template <class Plugin = TestPlugin>
std::unique_ptr<Plugin> make(const TestPlugin::Options& options = TestPlugin::Options{}) {
    auto plugin = std::make_unique<Plugin>(1, options);
    // A separate step after construction: virtual calls made from here reach the overrides of
    // Plugin, which calls from a base constructor would not.
    plugin->initialize(TestPlugin::kProductName, ProductVersion{0, 2, 1, false, 0});
    return plugin;
}

/** Resizable, with one panel shown by bit 0 of the panel mask, 100 pixels wide: every instance value is
    stored. Smallest size 720 × 335. */
TestPlugin::Options resizableWithPanel() {
    TestPlugin::Options options;
    options.resizable = true;
    options.panels = {{-1, 100, 0}};
    return options;
}

// Dereferences without a check, so a plug-in must be alive. Do not keep the reference beyond the
// last plug-in, because the shared settings go with it.
GenericPlugin::SharedSettings& shared() {
    return *GenericPlugin::sharedSettings();
}

class GenericPluginSettings : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With a core left over, the test's own
    // core would not be the first and would meet shared settings that already exist.
    void SetUp() override { ASSERT_TRUE(GenericPlugin::instanceList().empty()); }
    // The locals of the test body are destroyed before this runs, so plug-ins held in a unique_ptr
    // there need no explicit reset.
    void TearDown() override { EXPECT_TRUE(GenericPlugin::instanceList().empty()); }
};

// The defaults stated here are what later tests rely on when they expect a refused value to leave
// a setting alone, for example layout 2 and graphics mode 1.
TEST_F(GenericPluginSettings, keepTheirConstructorValuesWhenTheProductKeyHoldsNothing) {
    auto plugin = make(resizableWithPanel());
    const GenericPlugin::Settings& settings = *plugin->settings();
    EXPECT_EQ(settings.layout.get(), 2) << "the product's default layout";
    EXPECT_EQ(settings.panels.get(), 0);
    EXPECT_EQ(settings.width.get(), 720) << "0, raised to the smallest width";
    EXPECT_EQ(settings.height.get(), 335);

    EXPECT_TRUE(shared().correctDigiProductIds.get());
    EXPECT_FALSE(shared().enableMidiProgramChanges.get());
    EXPECT_EQ(shared().graphicsAcceleration.get(), GraphicsAccelerationMode{1});
    EXPECT_EQ(shared().interfaceScale.get(), 1);
    EXPECT_FALSE(shared().savePresetItemEnabled.get());
    EXPECT_TRUE(shared().showComponentDisplays.get());
    EXPECT_TRUE(shared().showInteractiveHelp.get());
    EXPECT_FALSE(shared().showWelcomeHint.get());

    EXPECT_EQ(GenericPlugin::presetFolder(), VersionInfo::shared()->defaultPresetFolder());
    EXPECT_EQ(graphicsAccelerationMode(), GraphicsAccelerationMode{1});
    EXPECT_EQ(displayScaleOverride(), 0.0f) << "\"RetinaEnabled\" 1: the system's scaling";
    EXPECT_FALSE(GenericPlugin::defaultsToNoSideChain());
    // Opening does not create the key, so the check cannot cause what it looks for. The key would
    // exist if any step of the start had saved.
    EXPECT_FALSE(platform::SettingsKey::open(platform::Hive::user, kProductKey).has_value())
        << "loading and activating the settings save nothing";
}

TEST_F(GenericPluginSettings, saveEveryChangeUnderTheirValueNamesForTheNextProcessToReadBack) {
    {
        // The inner block ends the life of the only plug-in and with it the shared settings.
        // Without it, the second plug-in would find the changed object still in memory and the
        // read-back would prove nothing.
        auto plugin = make(resizableWithPanel());
        // Each value set in this block differs from its default. An equal one would count as no
        // change, and reading it back could not be told from never having stored it.
        shared().correctDigiProductIds.set(false);
        shared().enableMidiProgramChanges.set(true);
        shared().graphicsAcceleration.set(GraphicsAccelerationMode{0x13});
        shared().interfaceScale.set(150);
        shared().savePresetItemEnabled.set(true);
        shared().showComponentDisplays.set(false);
        shared().showInteractiveHelp.set(false);
        shared().showWelcomeHint.set(true);
        GenericPlugin::Settings& settings = *plugin->settings();
        settings.layout.set(-1);
        settings.panels.set(1);
        settings.width.set(1000);
        settings.height.set(500);
    }

    // Raw numbers as they stand in the store: booleans become 0 or 1, and signed values keep their
    // bits, so layout -1 is stored as 0xFFFFFFFF.
    const struct {
        const char* name;
        std::uint32_t number;
    } stored[] = {
        {"CorrectDigiProductIds", 0},  {"EnableMIDIProgramChanges", 1}, {"GraphicsAcceleration", 0x13},
        {"RetinaEnabled", 150},        {"SavePresetItemEnabled", 1},    {"ShowComponentDisplays", 0},
        {"showInteractiveHelp", 0},    {"showWelcomeHint", 1},          {"InterfaceLayout", 0xFFFFFFFFu},
        {"InterfacePanels", 1},        {"InterfaceWidth", 1000},        {"InterfaceHeight", 500},
    };
    for (const auto& value : stored)
        EXPECT_EQ(storedNumber(value.name), value.number) << value.name;

    // The first core again, so both kinds of settings are loaded from the store.
    auto next = make(resizableWithPanel());
    EXPECT_FALSE(shared().correctDigiProductIds.get());
    EXPECT_TRUE(shared().enableMidiProgramChanges.get());
    EXPECT_EQ(shared().graphicsAcceleration.get(), GraphicsAccelerationMode{0x13});
    EXPECT_EQ(shared().interfaceScale.get(), 150);
    EXPECT_TRUE(shared().savePresetItemEnabled.get());
    EXPECT_FALSE(shared().showComponentDisplays.get());
    EXPECT_FALSE(shared().showInteractiveHelp.get());
    EXPECT_TRUE(shared().showWelcomeHint.get());
    const GenericPlugin::Settings& settings = *next->settings();
    EXPECT_EQ(settings.layout.get(), -1);
    EXPECT_EQ(settings.panels.get(), 1);
    EXPECT_EQ(settings.width.get(), 1000);
    EXPECT_EQ(settings.height.get(), 500);
}

// This reader and those below share one signature so that a table row can name the setting it
// checks by function pointer. All give std::int32_t, which lets one column hold every expected
// value.
std::int32_t layoutOf(const GenericPlugin& plugin) {
    return plugin.settings()->layout.get();
}
std::int32_t panelsOf(const GenericPlugin& plugin) {
    return plugin.settings()->panels.get();
}
std::int32_t widthOf(const GenericPlugin& plugin) {
    return plugin.settings()->width.get();
}
std::int32_t heightOf(const GenericPlugin& plugin) {
    return plugin.settings()->height.get();
}
// The plug-in is not used, since the value belongs to all instances; the parameter just fits the
// signature. A plug-in must still be alive for shared().
std::int32_t interfaceScaleOf(const GenericPlugin&) {
    return shared().interfaceScale.get();
}
std::int32_t graphicsOf(const GenericPlugin&) {
    return static_cast<std::int32_t>(shared().graphicsAcceleration.get());
}
std::int32_t midiProgramChangesOf(const GenericPlugin&) {
    return shared().enableMidiProgramChanges.get() ? 1 : 0;
}
std::int32_t correctDigiProductIdsOf(const GenericPlugin&) {
    return shared().correctDigiProductIds.get() ? 1 : 0;
}

TEST_F(GenericPluginSettings, readStoredValuesRefusingOtherTypesAndClampingNumbersIntoTheirLimits) {
    // With this flag a stored CorrectDigiProductIds of 0 is passed over, so the setting stays at
    // its default of true and the reader gives 1.
    constexpr std::int32_t kChunk = GenericPluginBase::kStateAsChunk;
    // Numbers are stored unsigned but clamped as signed: 0xFFFFFFF0 is -16, which rises to the
    // lowest layout value -1, and 0xFFFFFFFF is -1, which rises to scale 0. The refused texts
    // spell numbers that would have been accepted, such as "21" for 0x15, so the type alone
    // explains why the default stays.
    const struct {
        const char* name;
        Stored stored;
        std::int32_t flags;
        std::int32_t (*read)(const GenericPlugin&);
        std::int32_t expected;
        const char* catches;
    } cases[] = {
        {"InterfaceLayout", 1u, 0, layoutOf, 1, "a stored layout is read"},
        {"InterfaceLayout", std::string("1"), 0, layoutOf, 2, "a text is the wrong type: the default stays"},
        {"InterfaceLayout", 99u, 0, layoutOf, 4, "above the layout count - 1: the last layout"},
        {"InterfaceLayout", 0xFFFFFFF0u, 0, layoutOf, -1, "below the free size: the free size"},
        {"InterfacePanels", 1u, 0, panelsOf, 1, "a stored panel mask is read"},
        {"InterfacePanels", Bytes{1, 0, 0, 0}, 0, panelsOf, 0, "bytes are the wrong type"},
        {"InterfacePanels", 5u, 0, panelsOf, 2, "above 2 to the panel count: clamped"},
        {"InterfaceWidth", 1000u, 0, widthOf, 1000, "a stored width is read"},
        {"InterfaceWidth", std::string("1000"), 0, widthOf, 720, "a text is the wrong type"},
        {"InterfaceHeight", 1u, 0, heightOf, 335, "below the smallest height: raised to it"},
        {"RetinaEnabled", 400u, 0, interfaceScaleOf, 300, "above 300: clamped to 300"},
        {"RetinaEnabled", 0xFFFFFFFFu, 0, interfaceScaleOf, 0, "a negative number: clamped to 0"},
        {"GraphicsAcceleration", 0x15u, 0, graphicsOf, 0x15, "the graphics mode is read as it is"},
        {"GraphicsAcceleration", std::string("21"), 0, graphicsOf, 1, "a text is the wrong type"},
        {"EnableMIDIProgramChanges", 7u, 0, midiProgramChangesOf, 1, "any non-zero number is true"},
        {"EnableMIDIProgramChanges", std::string("1"), 0, midiProgramChangesOf, 0, "a text is the wrong type"},
        {"CorrectDigiProductIds", 0u, 0, correctDigiProductIdsOf, 0, "read for a product without a chunk"},
        {"CorrectDigiProductIds", 0u, kChunk, correctDigiProductIdsOf, 1, "not for one keeping its state as one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // Before make(), because the value is read while the plug-in starts.
        store(kProductKey, c.name, c.stored);
        TestPlugin::Options options = resizableWithPanel();
        options.flags = c.flags;
        auto plugin = make(options);
        EXPECT_EQ(c.read(*plugin), c.expected);
        plugin.reset();
        // Leaves the next row with nothing but its own value in the key.
        forget(kProductKey, c.name);
    }
}

TEST_F(GenericPluginSettings, storeNoCorrectDigiProductIdsForAProductKeepingItsStateAsAChunk) {
    TestPlugin::Options options;
    options.flags = GenericPluginBase::kStateAsChunk;
    auto plugin = make(options);
    // Any change to a shared setting saves the whole object, which gives CorrectDigiProductIds its
    // chance to be written.
    shared().showWelcomeHint.set(true);
    // Proves that the save took place. Without it, the missing value below could simply mean that
    // nothing was written.
    EXPECT_EQ(storedNumber("showWelcomeHint"), 1u);
    EXPECT_FALSE(storedNumber("CorrectDigiProductIds").has_value());
}

TEST_F(GenericPluginSettings, setTheDisplayScaleOverrideFromTheInterfaceScale) {
    // The scale is first clamped to 0 to 300 and then translated: 400 becomes 300 and gives 3.0,
    // and 150 gives 1.5. Below 100 the result is scale 1, except for 1, which gives 0.0 and leaves
    // the scaling to the system.
    const struct {
        std::uint32_t retinaEnabled;
        float scale;
        const char* catches;
    } cases[] = {
        {150, 1.5f, "from 100 on, hundredths"},
        {100, 1.0f, "100 is 1"},
        {300, 3.0f, "the largest"},
        {400, 3.0f, "clamped to 300 first"},
        {1, 0.0f, "1: the system's scaling"},
        {0, 1.0f, "0: scale 1"},
        {2, 1.0f, "2: scale 1"},
        {99, 1.0f, "below 100: scale 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each row overwrites the same value, so nothing needs removing. The plug-in dies at the
        // end of the row, which makes the next one load afresh.
        store(kProductKey, "RetinaEnabled", c.retinaEnabled);
        auto plugin = make();
        EXPECT_FLOAT_EQ(displayScaleOverride(), c.scale);
    }

    // The store still holds the last row's 99, which loads as scale 1, so the 2.0 below can come
    // from the change alone.
    auto plugin = make();
    shared().interfaceScale.set(200);
    EXPECT_FLOAT_EQ(displayScaleOverride(), 2.0f) << "a change takes effect when it is saved";
}

TEST_F(GenericPluginSettings, takeTheMakerWideGraphicsModeAndScaleOverTheProductsOwn) {
    using Number = std::optional<Stored>;
    // An empty column stores nothing in the maker key. The two values override independently, and
    // the maker's scale skips the clamp: 400 gives 4.0 here, where the product's own 400 would
    // give 3.0. The texts spell usable numbers, "19" being 0x13, so they are refused for their
    // type.
    const struct {
        Number graphicsAcceleration;
        Number retinaEnabled;
        std::int32_t mode;
        float scale;
        const char* catches;
    } cases[] = {
        {std::nullopt, std::nullopt, 2, 1.5f, "without maker values the product's own"},
        {0x13u, std::nullopt, 0x13, 1.5f, "the graphics mode overridden on its own"},
        {std::nullopt, 200u, 2, 2.0f, "the scale overridden on its own"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 2, 1.5f, "-1 overrides nothing"},
        {std::nullopt, 1u, 2, 0.0f, "1 overrides with the system's scaling"},
        {std::nullopt, 400u, 2, 4.0f, "the maker's scale is not held to the shared setting's range"},
        {std::string("19"), std::string("200"), 2, 1.5f, "texts are the wrong type"},
    };
    // Both differ from the defaults, which are 1 and 1, so a fallback to the product's values is
    // distinguishable from a fallback to the defaults.
    store(kProductKey, "GraphicsAcceleration", 2u);
    store(kProductKey, "RetinaEnabled", 150u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        if (c.graphicsAcceleration) store(kMakerKey, "GraphicsAcceleration", *c.graphicsAcceleration);
        if (c.retinaEnabled) store(kMakerKey, "RetinaEnabled", *c.retinaEnabled);
        auto plugin = make();
        EXPECT_EQ(graphicsAccelerationMode(), GraphicsAccelerationMode{c.mode});
        EXPECT_FLOAT_EQ(displayScaleOverride(), c.scale);
        // The override changes the mode in effect and not the setting, so a later save writes the
        // product's 2 and not the maker's number.
        EXPECT_EQ(shared().graphicsAcceleration.get(), GraphicsAccelerationMode{2}) << "the setting keeps its own";
        EXPECT_EQ(shared().interfaceScale.get(), 150);
        plugin.reset();
        // Both are removed whatever the row stored, so no override reaches the next row.
        forget(kMakerKey, "GraphicsAcceleration");
        forget(kMakerKey, "RetinaEnabled");
    }
}

TEST_F(GenericPluginSettings, keepTheMakerWideOverridesWhenTheSharedSettingsSave) {
    store(kMakerKey, "GraphicsAcceleration", 0x13u);
    store(kMakerKey, "RetinaEnabled", 200u);
    auto plugin = make();
    // Saving also applies the scale, and without the maker's value this would switch it to 1.5.
    // The override has to win again at each save, not just at loading.
    shared().interfaceScale.set(150);
    shared().graphicsAcceleration.set(GraphicsAccelerationMode{4});
    EXPECT_EQ(storedNumber("RetinaEnabled"), 150u);
    EXPECT_EQ(graphicsAccelerationMode(), GraphicsAccelerationMode{0x13});
    EXPECT_FLOAT_EQ(displayScaleOverride(), 2.0f);
    // The explicit save of everything is a second route to the same result, besides the save that
    // follows a change.
    plugin->saveSettings();
    EXPECT_EQ(graphicsAccelerationMode(), GraphicsAccelerationMode{0x13});
    EXPECT_FLOAT_EQ(displayScaleOverride(), 2.0f);
    // Compares the complete list of names, so a value written here by mistake fails the test even
    // if the overrides keep working. The key surely exists, since store() created it above.
    EXPECT_EQ(platform::SettingsKey::open(platform::Hive::user, kMakerKey)->valueNames(),
              (std::vector<std::string>{"GraphicsAcceleration", "RetinaEnabled"}))
        << "the maker key is only read";
}

TEST_F(GenericPluginSettings, startVst2BuildsWithoutASideChainWhileTheProductKeySaysSo) {
    const struct {
        std::optional<Stored> stored;
        bool isOn;
        const char* catches;
    } cases[] = {
        {std::nullopt, false, "absent: off"},
        {0u, false, "0: off"},
        {3u, true, "any other number: on"},
        {std::string("1"), false, "a text is the wrong type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        if (c.stored) store(kProductKey, "VST2_DefaultToNoSideChain", *c.stored);
        auto plugin = make();
        EXPECT_EQ(GenericPlugin::defaultsToNoSideChain(), c.isOn);
        // The row storing 3 turns the option on and the next row expects it off, so the state must
        // not carry over from one row's plug-in to the next.
        plugin.reset();
        forget(kProductKey, "VST2_DefaultToNoSideChain");
    }

    store(kProductKey, "VST2_DefaultToNoSideChain", 1u);
    // Finds 1 and turns the option on. It stays alive while the second plug-in finds 0, so the two
    // reads meet in the same shared state.
    auto first = make();
    store(kProductKey, "VST2_DefaultToNoSideChain", 0u);
    auto second = make();
    EXPECT_TRUE(GenericPlugin::defaultsToNoSideChain()) << "reading never clears it";
    // The option is on in memory and 0 in the store. If the save included it, the 0 would become
    // 1.
    first->saveSettings();
    EXPECT_EQ(storedNumber("VST2_DefaultToNoSideChain"), 0u) << "and it is never written";
}

TEST_F(GenericPluginSettings, tellTheAudioThreadWhetherProgramChangesCountWithoutTheirLock) {
    store(kProductKey, "EnableMIDIProgramChanges", 1u);
    auto plugin = make();
    EXPECT_TRUE(GenericPlugin::midiProgramChangesEnabled()) << "the stored value is seen once read";
    shared().enableMidiProgramChanges.set(false);
    EXPECT_FALSE(GenericPlugin::midiProgramChangesEnabled()) << "a change on the interface is seen at once";
    // Switched on again first, so that the false after the reset cannot be left over from the
    // earlier change.
    shared().enableMidiProgramChanges.set(true);
    plugin.reset();
    EXPECT_FALSE(GenericPlugin::midiProgramChangesEnabled()) << "with the last instance the setting is gone";
}

TEST_F(GenericPluginSettings, takeAStoredPresetFolderOnlyWhenItExists) {
    // The standard library reports an error unless the temporary folder exists, so this is a
    // folder the plug-in can find. The converted form is both stored and expected back, which
    // means presetFolder() has to return the stored text unchanged.
    const std::string existing = frameworkPathOf(std::filesystem::temp_directory_path().string());
    const struct {
        std::optional<Stored> stored;
        bool isExisting;
        const char* catches;
    } cases[] = {
        {std::nullopt, false, "absent: the default preset folder"},
        {existing, true, "an existing folder is the preset root"},
        {std::string("\\no\\such\\folder"), false, "a folder that does not exist: the default"},
        {std::string(""), false, "an empty text: the default"},
        {1u, false, "a number is the wrong type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        if (c.stored) store(kProductKey, "PresetFolder", *c.stored);
        auto plugin = make();
        EXPECT_EQ(GenericPlugin::presetFolder(), c.isExisting ? existing : VersionInfo::shared()->defaultPresetFolder());
        plugin.reset();
        forget(kProductKey, "PresetFolder");
    }
}

TEST_F(GenericPluginSettings, saveAllSettingsWithThePresetFolder) {
    const std::string existing = frameworkPathOf(std::filesystem::temp_directory_path().string());
    store(kProductKey, "PresetFolder", existing);
    auto plugin = make(resizableWithPanel());
    // Removed after it was read, so the text found below must have been written by saveSettings()
    // from what the plug-in holds in memory.
    forget(kProductKey, "PresetFolder");
    plugin->saveSettings();
    const auto key = platform::SettingsKey::open(platform::Hive::user, kProductKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->readText("PresetFolder"), existing);
    // Layout 2 and help 1 are untouched defaults, one from the instance settings and one from the
    // shared ones: the explicit save writes both objects without waiting for a change.
    EXPECT_EQ(key->readNumber("InterfaceLayout"), 2u);
    EXPECT_EQ(key->readNumber("showInteractiveHelp"), 1u);
}

TEST_F(GenericPluginSettings, saveTheWholeObjectOnceForEveryChangeOrBatchOfChanges) {
    auto plugin = make<CountingPlugin>(resizableWithPanel());
    CountingSettings& settings = plugin->counted();
    CountingSharedSettings& sharedSettings = CountingPlugin::sharedCounted();
    EXPECT_EQ(settings.writes, 0) << "loading and activation save nothing";
    EXPECT_EQ(sharedSettings.writes, 0);

    // Has to differ from the default layout 2, or there would be no change to save.
    settings.layout.set(1);
    EXPECT_EQ(settings.writes, 1);
    EXPECT_EQ(storedNumber("InterfaceLayout"), 1u);
    EXPECT_EQ(storedNumber("InterfaceWidth"), 720u) << "the whole object, not only the changed value";
    EXPECT_FALSE(storedNumber("showWelcomeHint").has_value()) << "the shared settings save on their own";
    settings.layout.set(1);
    EXPECT_EQ(settings.writes, 1) << "setting the current value changes nothing";

    {
        // The holds nest. Releasing the inner one with two changes pending saves nothing, the
        // height is then changed under the outer one, and its release writes all three together,
        // taking the count from 1 to 2.
        UpdatedObject::Hold outer(settings);
        {
            UpdatedObject::Hold inner(settings);
            settings.layout.set(-1);
            settings.width.set(1000);
        }
        settings.height.set(500);
        EXPECT_EQ(settings.writes, 1) << "nothing is saved while a lock is held";
    }
    EXPECT_EQ(settings.writes, 2) << "once, at the release of the outermost lock";
    EXPECT_EQ(storedNumber("InterfaceWidth"), 1000u);
    EXPECT_EQ(storedNumber("InterfaceHeight"), 500u);

    sharedSettings.showWelcomeHint.set(true);
    EXPECT_EQ(sharedSettings.writes, 1);
    EXPECT_EQ(storedNumber("showWelcomeHint"), 1u);
    // The instance count stays where it was, so a shared change does not save the instance
    // settings along with it.
    EXPECT_EQ(settings.writes, 2);
}

TEST_F(GenericPluginSettings, aLaterInstanceReadsTheSharedSettingsWithoutOverwritingWhatItHasNotReadYet) {
    // Stays alive throughout, so the second plug-in reads into the shared object that already
    // exists, with both options still off in memory.
    auto first = make<CountingPlugin>();
    CountingSharedSettings& sharedSettings = CountingPlugin::sharedCounted();
    // Another process of the product changes two options; "showWelcomeHint" comes later in the read.
    store(kProductKey, "EnableMIDIProgramChanges", 1u);
    // The value at risk. Reading EnableMIDIProgramChanges changes the object; a save at that
    // moment would write the hint as still off and replace this 1 with 0. Saving has to wait until
    // the read is complete.
    store(kProductKey, "showWelcomeHint", 1u);

    auto second = make<CountingPlugin>();
    EXPECT_TRUE(sharedSettings.enableMidiProgramChanges.get());
    EXPECT_TRUE(sharedSettings.showWelcomeHint.get());
    EXPECT_EQ(storedNumber("showWelcomeHint"), 1u);
    EXPECT_EQ(sharedSettings.writes, 1) << "what was read in is saved once, after the read";
}

// The usable height is the monitor's less 165: 885 leaves 720, just enough for layout 4, while 884
// leaves 719 and gives layout 3. The width counts in full. The free size is fitted even while a
// layout is chosen, first cut and then raised: on 640 × 480, 1000 × 500 is cut to 640 × 315 and
// raised to 720 × 335.
TEST_F(GenericPluginSettings, fitTheLayoutAndTheFreeSizeToTheLargestMonitor) {
    // Layouts 720 × 335, 775 × 465, 900 × 540, 1040 × 624, 1200 × 720; smallest free size 720 × 335.
    const struct {
        ScreenSize monitor;
        std::int32_t layout;
        std::int32_t width;
        std::int32_t height;
        std::int32_t fittedLayout;
        std::int32_t fittedWidth;
        std::int32_t fittedHeight;
        const char* catches;
    } cases[] = {
        {{1920, 1080}, 4, 1000, 500, 4, 1000, 500, "what fits stays"},
        {{1920, 885}, 4, 1000, 500, 4, 1000, 500, "the monitor's height less 165 is usable, all of it"},
        {{1920, 884}, 4, 1000, 500, 3, 1000, 500, "one pixel less and the layout goes down"},
        {{1024, 1080}, 4, 1000, 500, 2, 1000, 500, "too wide goes down too"},
        {{1920, 700}, 4, 1000, 500, 1, 1000, 500, "down until a layout fits"},
        {{640, 480}, 3, 1000, 500, 0, 720, 335, "layout 0 is taken whatever its size"},
        {{1920, 100}, 3, 1000, 500, 0, 1000, 335, "a monitor lower than 165 leaves no height"},
        {{0, 0}, 2, 1000, 500, 0, 720, 335, "no monitors"},
        {{1920, 1080}, -1, 1000, 500, -1, 1000, 500, "a free size is no layout to lower"},
        {{1100, 700}, -1, 1500, 800, -1, 1100, 535, "the free size is cut to the monitor"},
        {{600, 400}, -1, 1500, 800, -1, 720, 335, "but not below its smallest"},
    };
    auto plugin = make(resizableWithPanel());
    GenericPlugin::Settings& settings = *plugin->settings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // All three are set again for each row because one plug-in serves the whole table and
        // fitting has overwritten them.
        settings.layout.set(c.layout);
        settings.width.set(c.width);
        settings.height.set(c.height);
        plugin->fitSettingsToMonitors(c.monitor);
        EXPECT_EQ(settings.layout.get(), c.fittedLayout);
        EXPECT_EQ(settings.width.get(), c.fittedWidth);
        EXPECT_EQ(settings.height.get(), c.fittedHeight);
    }
}

TEST_F(GenericPluginSettings, takeTheSizeOfAResizedWindowAsTheFreeSizeLessTheVisiblePanels) {
    TestPlugin::Options options;
    options.resizable = true;
    options.panels = {
        {-1, 100, 0},  // bit 0: 100 pixels wide
        {-1, 0, -200}, // bit 1: while hidden the height is 200
    };
    // In the first row 1300 less the visible panel's 100 gives 1200. In the third, panel 1 is
    // hidden and fixes the height, so the free height stays at the 540 set beforehand and does not
    // become 700. In the last, 100 less the panel would leave 0, but the result is held at 720 ×
    // 335.
    const struct {
        std::int32_t panels;
        std::int32_t width;
        std::int32_t height;
        std::int32_t freeWidth;
        std::int32_t freeHeight;
        const char* catches;
    } cases[] = {
        {0b11, 1300, 700, 1200, 700, "the visible panel's width is not part of the free size"},
        {0b10, 1300, 700, 1300, 700, "a hidden panel takes nothing"},
        {0b01, 1300, 700, 1200, 540, "an axis a hidden panel fixes keeps its value"},
        {0b11, 100, 100, 720, 335, "a size below the smallest is raised first"},
    };
    auto plugin = make<CountingPlugin>(options);
    CountingSettings& settings = plugin->counted();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // Starts from a real layout, so the -1 expected below shows that the resize itself
        // switched to the free size.
        settings.layout.set(2);
        settings.panels.set(c.panels);
        settings.width.set(900);
        settings.height.set(540);
        // Taken after the preparing changes, each of which may have saved. The resize alters the
        // layout and up to two sizes, yet must add a single save.
        const int writes = settings.writes;
        plugin->setInterfaceSize(c.width, c.height);
        EXPECT_EQ(settings.layout.get(), -1);
        EXPECT_EQ(settings.width.get(), c.freeWidth);
        EXPECT_EQ(settings.height.get(), c.freeHeight);
        EXPECT_EQ(settings.writes, writes + 1) << "saved once";
    }

    const int writes = settings.writes;
    plugin->setInterfaceSize(plugin->interfaceWidth(), plugin->interfaceHeight());
    EXPECT_EQ(settings.writes, writes) << "the size it has changes nothing";

    // Default options make this one not resizable. It has instance settings and a count of its
    // own, so the earlier plug-in's saves do not show in the 0 expected below.
    auto fixed = make<CountingPlugin>();
    const std::int32_t layout = fixed->settings()->layout.get();
    fixed->setInterfaceSize(1300, 700);
    EXPECT_EQ(fixed->settings()->layout.get(), layout) << "an interface that is not resizable keeps its layout";
    EXPECT_EQ(fixed->counted().writes, 0);
}

} // namespace
