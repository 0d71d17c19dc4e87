/*
 * Tests the plug-in around the reverb: its identity and process-wide values, the embedded maps
 * that carry presets of versions 1 to 3 into today's layout, Lock Mix, and the Q range of the
 * decay bands. mapTable is the reference for both map tests: one compares the embedded bytes with
 * maps built from its rows, the other loads presets in the old order and reads the values back at
 * the rows' targets. The fixture gives a test its own plug-in and temporary folder, where load
 * writes a preset file before handing it to the plug-in.
 */
#include "products/kel-n/KelNPlugin.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/ParameterCollection.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/plugin/Presets.h"
#include "dravenlit/plugin/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using K = KelNParameters;
using testfiles::presetBytes;
using testfiles::writeFile;

/** One row of the layout table: the old count, the current indices the old values go to, and those the old
    layout lacks. */
struct MapRow {
    std::int32_t version;
    // Position k holds the current index that old value k moves to, so the length is also the
    // number of values an old preset stores. In the version 1 row old value 7 goes to index 8,
    // because index 7 did not exist yet.
    std::vector<std::int32_t> targets;
    // In the three rows, targets and missing together name indices 0 to 84 once each: 80 and 5 for
    // version 1, 81 and 4 for version 2, 82 and 3 for version 3.
    std::vector<std::int32_t> missing;
};

// Both ends are included, so span(77, 81) gives five indices; a last below first gives none.
std::vector<std::int32_t> span(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// The order of the parts sets the old positions, so swapping two parts would send old values to
// other parameters.
std::vector<std::int32_t> join(std::initializer_list<std::vector<std::int32_t>> parts) {
    std::vector<std::int32_t> v;
    for (const auto& part : parts)
        v.insert(v.end(), part.begin(), part.end());
    return v;
}

const std::vector<MapRow>& mapTable() {
    static const std::vector<MapRow> rows{
        {1, join({span(0, 6), span(8, 74), span(77, 81), {84}}), {7, 75, 76, 82, 83}},
        {2, join({span(0, 74), span(77, 81), {84}}), {75, 76, 82, 83}},
        {3, join({span(0, 74), span(77, 81), {83, 84}}), {75, 76, 82}},
    };
    return rows;
}

// A resource that is missing gives an empty string, so the comparison with the built map fails
// instead of reading through a null stream.
std::string embedded(const std::string& name) {
    const std::unique_ptr<std::istream> stream = loadResourceData(name);
    if (!stream) return {};
    return std::string(std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>());
}

class KelNPluginTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder =
            fs::temp_directory_path() / ("keln-presets-" + std::to_string(::getpid()) + "-" + test->name());
        std::error_code ignored;
        // Clears what an earlier run with the same process id may have left; a folder that does
        // not exist is no error here. Creating the folder, in contrast, throws when it fails,
        // which ends the test.
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        plugin = std::make_unique<KelNPlugin>(true);
    }
    void TearDown() override {
        // The plug-in goes before the folder its presets were loaded from.
        plugin.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Writes over the same file on each call, so only the latest preset exists. The result is the
    // plug-in's own answer, false for a refused file.
    bool load(std::int32_t version, const std::vector<float>& values) {
        const fs::path path = folder / "Preset.dqp";
        writeFile(path, presetBytes(KelNPlugin::kPluginId, version, values));
        return plugin->loadPresetFile(frameworkPathOf(path.string()));
    }
    float value(int index) const { return plugin->parameter(index)->value(); }
    /** A value inside the range of parameter i that is neither its default nor its current value. */
    float otherValue(int i) const {
        const AbstractPluginParameter& p = *plugin->parameter(i);
        float candidate = p.minimum() + (p.maximum() - p.minimum()) * 0.75f;
        // Indexed parameters take whole steps: with a range of 0 to 3, 2.25 becomes 2.
        if (p.kind() == AbstractPluginParameter::Kind::indexed) candidate = std::floor(candidate);
        const float choices[] = {candidate, p.minimum(), p.maximum()};
        for (const float v : choices)
            if (v != p.value() && v != p.defaultValue()) return v;
        // A two-step parameter can have its current value at one end and its default at the other.
        // Differing from the current value then matters more, as that is what shows a load took
        // place, so the default may be returned.
        for (const float v : choices)
            if (v != p.value()) return v;
        return candidate;
    }

    fs::path folder;
    std::unique_ptr<KelNPlugin> plugin;
};

TEST_F(KelNPluginTest, namesTheProductAndSetsUpTheProcessWideValues) {
    EXPECT_EQ(plugin->pluginId(), "DZNr");
    EXPECT_EQ(plugin->category(), 8);
    EXPECT_EQ(GenericPlugin::presetVersion(), 4);
    const auto& sizes = GenericPlugin::interfaceLayouts();
    // Stops the test here on a wrong count, as the loop below indexes three entries.
    ASSERT_EQ(sizes.size(), 3u);
    const std::int32_t expected[3][2] = {{850, 600}, {1000, 700}, {1160, 820}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sizes[i].width, expected[i][0]);
        EXPECT_EQ(sizes[i].height, expected[i][1]);
    }
    EXPECT_EQ(GenericPlugin::defaultInterfaceLayout(), 0);
    EXPECT_EQ(plugin->parameterCount(), K::kParameterCount);
    ParameterCollection& interface = plugin->interfaceParameters();
    ASSERT_EQ(interface.count(), 2);
    EXPECT_EQ(interface.at(0), &plugin->lockMix);
    EXPECT_EQ(interface.at(1), &plugin->analyzerMode);
}

TEST_F(KelNPluginTest, embedsTheMapsTheLayoutTableGives) {
    for (const MapRow& row : mapTable()) {
        SCOPED_TRACE(row.version);
        // Rebuilds the map from the table row, so a change of the layout has to be made in both
        // the table and the embedded resource for this to pass.
        const std::string built = testfiles::presetMapBytes(K::kParameterCount, row.targets, row.missing);
        ASSERT_EQ(built.size(), 356u);
        EXPECT_EQ(embedded(PresetMap::resourceName("DZNr", row.version)), built);
        EXPECT_TRUE(resourceExists("PRESETMAP_DZNR_" + std::to_string(row.version)));
    }
}

TEST_F(KelNPluginTest, loadsEachVersionAsItsMapSaysAndKeepsWhatTheOldLayoutLacks) {
    for (const MapRow& row : mapTable()) {
        SCOPED_TRACE(row.version);
        // The current values of what the old layout lacks, off their defaults.
        std::vector<float> before(K::kParameterCount);
        for (int i = 0; i < K::kParameterCount; ++i)
            plugin->parameter(i)->setValue(otherValue(i), 0);
        // Unlocked, so that the preset's mix is taken.
        plugin->lockMix.setValue(0.0f, 0);
        // Read only after Lock Mix is switched off, so that the snapshot holds the values as they
        // stand right before the load.
        for (int i = 0; i < K::kParameterCount; ++i)
            before[static_cast<std::size_t>(i)] = value(i);
        std::vector<float> stored;
        // The values are stored in the old order, and differ from the current ones wherever the
        // parameter's range allows it, so a value that was not loaded shows up below.
        for (const std::int32_t target : row.targets)
            stored.push_back(otherValue(target));
        ASSERT_TRUE(load(row.version, stored));
        for (std::size_t k = 0; k < row.targets.size(); ++k)
            EXPECT_EQ(value(row.targets[k]), stored[k]) << "old value " << k << " to " << row.targets[k];
        for (const std::int32_t kept : row.missing)
            EXPECT_EQ(value(kept), before[static_cast<std::size_t>(kept)]) << "index " << kept << " kept";
    }
    // Today's version goes straight in; a version beyond it is refused with nothing changed.
    std::vector<float> current(K::kParameterCount);
    for (int i = 0; i < K::kParameterCount; ++i)
        current[static_cast<std::size_t>(i)] = otherValue(i);
    plugin->lockMix.setValue(0.0f, 0);
    // otherValue was asked before Lock Mix was switched off, so its entry is set here to agree
    // with the unlocked state.
    current[K::kLockMix] = 0.0f;
    ASSERT_TRUE(load(4, current));
    for (int i = 0; i < K::kParameterCount; ++i)
        EXPECT_EQ(value(i), current[static_cast<std::size_t>(i)]) << i;
    // The refused preset is all zeros, and Space is read as the sample that shows nothing was
    // taken from it.
    EXPECT_FALSE(load(5, std::vector<float>(K::kParameterCount, 0.0f)));
    EXPECT_EQ(value(K::kSpace), current[K::kSpace]);
}

TEST_F(KelNPluginTest, lockMixKeepsMixOnPresetLoadsButNotOnTheDefaultPreset) {
    struct Case {
        bool locked;
        float expectedMix;
        const char* catches;
    };
    for (const Case& c :
         {Case{true, 80.0f, "locked: mix stays"}, Case{false, 10.0f, "unlocked: the preset's mix"}}) {
        SCOPED_TRACE(c.catches);
        plugin->lockMix.setValue(c.locked ? 1.0f : 0.0f, 0);
        plugin->mix.setValue(80.0f, 0);
        std::vector<float> preset;
        plugin->parameters.getValues(preset);
        preset[K::kMix] = 10.0f;
        // Space is changed in both cases, which shows that a locked load still takes the rest of
        // the preset and holds back the mix alone.
        preset[K::kSpace] = 0.9f;
        // The preset carries the current lock state, so loading it does not flip the lock under
        // test.
        preset[K::kLockMix] = plugin->lockMix.value();
        ASSERT_TRUE(load(4, preset));
        EXPECT_EQ(plugin->mix.value(), c.expectedMix);
        EXPECT_EQ(plugin->space.value(), 0.9f);
    }

    // The default preset of the preset folder sets the mix even with Lock Mix on (the default).
    std::vector<float> preset;
    plugin->parameters.getValues(preset);
    preset[K::kMix] = 55.0f;
    preset[K::kLockMix] = 1.0f;
    const fs::path presetFolder = systemPathOf(GenericPlugin::presetFolder());
    writeFile(presetFolder / (plugin->defaultPresetName() + plugin->presetExtension()),
              presetBytes(KelNPlugin::kPluginId, 4, preset));
    // The rescan has to come after the file is written and before the second plug-in is built,
    // since that one takes its default preset while it is constructed.
    GenericPlugin::rescanPresets(GenericPlugin::presetFolder());
    const auto second = std::make_unique<KelNPlugin>(true);
    EXPECT_TRUE(second->lockMix.entry());
    EXPECT_EQ(second->mix.value(), 55.0f);
    EXPECT_EQ(second->presetState().name.get(), plugin->defaultPresetName());
    std::error_code ignored;
    // This folder is not the fixture's, so TearDown does not clear it. The checks above are
    // EXPECTs, so a failing one still lets this line run.
    fs::remove(presetFolder / (plugin->defaultPresetName() + plugin->presetExtension()), ignored);
}

TEST_F(KelNPluginTest, aDecayBandsShapeChoosesItsQMapping) {
    // The band sets count from 0 and decayBandIndex counts from 1, so set(2) is the band that
    // decayBandIndex(3, ...) addresses.
    DecayEQParameterSet& band = *plugin->decayBands.set(2);
    band.q.setValue(0.9f, 0);
    struct Case {
        float shapeIndex;
        float highestQ;
        const char* catches;
    };
    // A shelf and a full-range shape alternate on the same band, so the Q limit must both tighten
    // to 1 and open up to 20 again.
    for (const Case& c :
         {Case{1.0f, 1.0f, "Low Shelf: Q at most 1"}, Case{0.0f, 20.0f, "Bell: the full range"},
          Case{2.0f, 1.0f, "High Shelf"}, Case{3.0f, 20.0f, "Notch"}}) {
        SCOPED_TRACE(c.catches);
        plugin->parameter(K::decayBandIndex(3, K::kBandShape))->setValue(c.shapeIndex, 0);
        EXPECT_NEAR(band.q.valueToPlain(band.q.maximum()), c.highestQ, 1e-4f);
        EXPECT_EQ(band.q.value(), 0.9f) << "the plain Q stays";
        EXPECT_FALSE(plugin->decayBands.set(1)->hasShelfQ()) << "other bands keep theirs";
    }
}

} // namespace
