/*
 * Checks how preset files of the present format, versions 1 to 4, and of two older formats load
 * into the plug-in's parameters, and that unsuitable files are refused without changing anything.
 * A test fills a vector of floats in file order, and the two Generation structs name the places of
 * the older formats. The fixture's load() packs that vector with a tag and version into a file,
 * passes its path to the plug-in, and the test reads the parameters back. Loads within a test
 * share one plug-in, so tests often set parameters wrongly first, which exposes a load that skips
 * them.
 */
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/LegacyPresetLoader.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/plugin/Presets.h"
#include "dravenlit/plugin/tests/TestFiles.h"
#include "products/kel-m/tests/KelMLayouts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kelm_test::kStereo;
using P = KelMParameters;

using testfiles::le32;
using testfiles::presetBytes;
using testfiles::writeFile;

/** A "DK2p" preset at neutral values (no band in use, none soloed), with its places named. */
struct Generation2Preset {
    // The enumerators are offsets inside one band's block, in file order, and the last one counts
    // them: 7 values a band. Reordering them changes what the tests write.
    enum BandPlace { state, frequency, gain, q, shape, slope, placement, bandPlaces };
    // The global values follow the last band's block: 24 bands of 7 values take places 0 to 167,
    // so the globals begin at 168.
    static constexpr int kGlobals = P::kBandCount * bandPlaces;
    enum GlobalPlace {
        processingMode = kGlobals,
        processingResolution,
        outputPanMode,
        gainScale,
        outputLevel,
        outputPan,
        bypass,
        outputInvertPhase,
        autoGain,
        firstIgnored,
        // Jumps over the run of values that the loader reads past. Taking the length from the
        // loader keeps the later places in step with it.
        displayRange = firstIgnored + LegacyPresetLoader::kIgnoredGeneration2Values,
        receiveMidi,
        soloedBand,
        soloGain,
        count
    };

    // Anything not set below stays 0, such as the gains, the shapes and the output level.
    Generation2Preset() : values(count, 0.0f) {
        for (int b = 0; b < P::kBandCount; ++b) {
            // State 2 means a band that is not in use. Zero would not do here, since state 0 is a
            // band in use but switched off.
            band(b, state) = 2.0f;
            band(b, frequency) = 10.0f;
            band(b, q) = 0.5f;
            band(b, slope) = 1.0f;
            band(b, placement) = 2.0f;
        }
        values[processingResolution] = 1.0f;
        values[gainScale] = 1.0f;
        values[displayRange] = 2.0f;
        // Bands are numbered from 0, so 0 would solo the first band; -1 stands for none.
        values[soloedBand] = -1.0f;
    }
    // A band's block starts at b * 7, so the placement of band 6 is at 6 * 7 + 6 = 48. There is no
    // range check; b must be below kBandCount.
    float& band(int b, BandPlace place) { return values[static_cast<std::size_t>(b * bandPlaces + place)]; }
    float& operator[](GlobalPlace place) { return values[static_cast<std::size_t>(place)]; }

    std::vector<float> values;
};

/** A "DKMr" preset at neutral values, with its places named. */
struct Generation1Preset {
    // Unlike the second generation there is no state value: this block ends with an on/off value,
    // and whether a band is in use follows from the count at the front of the file.
    enum BandPlace { frequency, gain, q, shape, slope, placement, enabled, bandPlaces };
    // The leading 1 is the place of usedBandCount, which comes before the bands.
    static constexpr int kGlobals = 1 + P::kBandCount * bandPlaces;
    enum GlobalPlace {
        usedBandCount = 0,
        outputLevel = kGlobals,
        outputPan,
        displayRange,
        processingCode,
        outputPanMode,
        bypass,
        receiveMidi,
        firstIgnored,
        count = firstIgnored + LegacyPresetLoader::kIgnoredGeneration1Values
    };

    // With usedBandCount left at 0 no band is in use, although each one is marked as enabled.
    Generation1Preset() : values(count, 0.0f) {
        for (int b = 0; b < P::kBandCount; ++b) {
            band(b, frequency) = 10.0f;
            band(b, q) = 0.5f;
            band(b, slope) = 1.0f;
            band(b, placement) = 2.0f;
            band(b, enabled) = 1.0f;
        }
        // This format numbers the display ranges one lower than today, so 1 here corresponds to
        // the 2 in Generation2Preset.
        values[displayRange] = 1.0f;
    }
    float& band(int b, BandPlace place) {
        // The 1 steps over usedBandCount. The enabled value of band 1 is therefore at 1 + 7 + 6 =
        // 14.
        return values[static_cast<std::size_t>(1 + b * bandPlaces + place)];
    }
    float& operator[](GlobalPlace place) { return values[static_cast<std::size_t>(place)]; }

    std::vector<float> values;
};

// Ties the named places to the full file lengths: 168 band values and 22 globals make 190, while 1
// count, 168 band values and 10 globals make 179. A change to the band count or to the loader's
// ignored runs stops the build here instead of shifting places unnoticed.
static_assert(Generation2Preset::count == 190 && Generation1Preset::count == 179);

/** A plug-in core and a folder of preset files of the test's own. */
class KelMPresetCompatibility : public testing::Test {
protected:
    // The process id and the test's name go into the folder name, so test processes running side
    // by side do not share files. Leftovers under the same name are cleared first; that error is
    // ignored, but a folder that cannot be created throws and fails the test.
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("kelm-presets-" + std::to_string(::getpid()) + "-" +
                                              test->test_suite_name() + "." + test->name());
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        plugin = KelMPlugin::create(kStereo);
    }
    void TearDown() override {
        // The plug-in goes before the folder, so no instance outlives the files it was given.
        plugin.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    /** Writes the bytes as a preset file; answers its path in the framework's form. */
    std::string write(const std::string& bytes, const std::string& name = "Preset.dqp") {
        // A second write under the same name replaces the first file, which is how tests with a
        // loop of cases reuse "Preset.dqp".
        const fs::path path = folder / name;
        writeFile(path, bytes);
        return frameworkPathOf(path.string());
    }
    // The loader gets a real file, so reading, checking and converting are all exercised. The list
    // may be shorter than a full preset; its own length is then what the file announces.
    bool load(const std::string& tag, std::int32_t version, const std::vector<float>& values) {
        return plugin->loadPresetFile(write(presetBytes(tag, version, values)));
    }
    // Reads the parameters in index order, which is also the order of a version 4 file. Tests use
    // the result both as a snapshot to compare with and as the starting content of a file.
    std::vector<float> values() const {
        std::vector<float> out;
        for (int i = 0; i < plugin->parameterCount(); ++i)
            out.push_back(plugin->parameter(i)->value());
        return out;
    }
    float value(int index) const { return plugin->parameter(index)->value(); }
    float defaultOf(int index) const { return plugin->parameter(index)->defaultValue(); }
    EQParameterSet& band(int b) {
        // Checked, so that the optimiser sees no path through a null set.
        EQParameterSet* set = plugin->bandSets.set(b);
        if (set == nullptr) throw std::out_of_range("no such band");
        return *set;
    }
    // The Q parameter holds a normalised number, so it has to be converted before it can be
    // compared with a real Q.
    float displayedQ(int b) { return EQFilter::qFromNormalized(band(b).q.value()); }
    /** Moves every sound parameter off its default, to the other end of its range. */
    void moveEverythingOffDefault() {
        for (int i = 0; i < plugin->parameterCount(); ++i) {
            AbstractPluginParameter& parameter = *plugin->parameter(i);
            // A default at the top of the range moves to the bottom; any other default, including
            // one in the middle, moves to the top. Either way the value differs from the default
            // as long as the range is not empty.
            const bool atTop = parameter.defaultValue() >= parameter.maximum();
            parameter.setValue(atTop ? parameter.minimum() : parameter.maximum(), 0);
        }
    }

    fs::path folder;
    // GoogleTest builds a new fixture for each test, so changes to this instance do not reach the
    // next test, but they do carry over between loads inside one test.
    std::unique_ptr<KelMPlugin> plugin;
};

// ---- Current format -------------------------------------------------------------------------------------

TEST_F(KelMPresetCompatibility, CurrentVersionGoesStraightIntoTheParameters) {
    // Starting from the plug-in's own values and changing one band value, one side chain and one
    // global value shows that all three areas arrive at their own index. The comparison is exact,
    // since version 4 needs no conversion.
    std::vector<float> stored = values();
    stored[P::bandParameterIndex(3, P::kBandGain)] = 6.0f;
    stored[P::externalSideChainIndex(5)] = 1.0f;
    stored[P::kSoloGain] = 3.0f;
    ASSERT_TRUE(load("DK3p", 4, stored));
    EXPECT_EQ(values(), stored);

    // A shorter list leaves the rest at their defaults.
    moveEverythingOffDefault();
    // Only indices 0 to 299 are in the file now. Because the parameters were moved off their
    // defaults just before, finding defaults from 300 on proves that the load resets what the file
    // lacks.
    stored.resize(300);
    ASSERT_TRUE(load("DK3p", 4, stored));
    EXPECT_EQ(value(P::bandParameterIndex(3, P::kBandGain)), 6.0f);
    for (int i = 300; i < P::kParameterCount; ++i)
        EXPECT_EQ(value(i), defaultOf(i)) << "index " << i;
}

TEST_F(KelMPresetCompatibility, Version3MovesTheLastValuesPastShowCollisions) {
    plugin->analyzer.showCollisions.selectValue(false);
    // Version 3 has no external side chains. They are switched on first, so finding them off
    // afterwards shows that the load reset them.
    for (int b = 0; b < P::kBandCount; ++b)
        plugin->extensionSets.set(b)->externalSideChain.selectValue(true);

    std::vector<float> stored = values();
    // The snapshot is in today's order. The band values keep their places in version 3, which is
    // why today's band index can be used below, but the tail from 329 differs and is written by
    // hand.
    stored.resize(333);
    stored[P::bandParameterIndex(2, P::kBandGain)] = 5.0f;
    stored[329] = 0.0f; // Spectrum Grab
    stored[330] = 1.0f; // Display Range
    stored[331] = 1.0f; // Receive Midi
    stored[332] = 4.5f; // Solo Gain
    ASSERT_TRUE(load("DK3p", 3, stored));

    EXPECT_EQ(value(P::bandParameterIndex(2, P::kBandGain)), 5.0f);
    EXPECT_EQ(value(P::kAnalyzerShowCollisions), defaultOf(P::kAnalyzerShowCollisions));
    EXPECT_EQ(value(P::kSpectrumGrab), 0.0f);
    EXPECT_EQ(value(P::kDisplayRange), 1.0f);
    EXPECT_EQ(value(P::kReceiveMidi), 1.0f);
    EXPECT_EQ(value(P::kSoloGain), 4.5f);
    for (int b = 0; b < P::kBandCount; ++b)
        EXPECT_FALSE(plugin->extensionSets.set(b)->externalSideChain.entry()) << "band " << b;
}

TEST_F(KelMPresetCompatibility, Version2HasNoOutputPanMode) {
    // Set to the mode that must not survive: with no such value in the file, the load has to bring
    // back LeftRight.
    plugin->outputPanMode.selectValue(StereoPanParameter::Mode::MidSide);
    std::vector<float> stored = values();
    // Without the pan mode, Bypass directly follows Output Pan, and Solo Gain ends the file at
    // 331. The global places not written here still hold numbers from today's order, and the test
    // checks nothing about them.
    stored.resize(332);
    stored[316] = 0.5f;  // Output Pan
    stored[317] = 1.0f;  // Bypass
    stored[331] = -2.0f; // Solo Gain
    ASSERT_TRUE(load("DK3p", 2, stored));
    EXPECT_EQ(value(P::kOutputPan), 0.5f);
    EXPECT_EQ(plugin->outputPanMode.entry(), StereoPanParameter::Mode::LeftRight);
    EXPECT_TRUE(plugin->bypass.entry());
    EXPECT_EQ(value(P::kSoloGain), -2.0f);
    EXPECT_EQ(value(P::kAnalyzerShowCollisions), defaultOf(P::kAnalyzerShowCollisions));
}

TEST_F(KelMPresetCompatibility, Version1GivesEachBandItsOwnSoloAndResetsEverySideChain) {
    for (int b = 0; b < P::kBandCount; ++b) {
        band(b).dynamicsEnabled.selectValue(false);
        // The even bands start soloed and the odd ones not. The file solos bands 5 and 23, both
        // odd, so the load must switch solo on as well as off.
        band(b).solo.selectValue(b % 2 == 0);
        plugin->extensionSets.set(b)->externalSideChain.selectValue(true);
    }
    // Twelve values a band: Used .. Dynamic Range, Threshold .. Speakers, Solo; then the global values.
    std::vector<float> stored(308, 0.0f);
    for (int b = 0; b < P::kBandCount; ++b) {
        // Bands lie 12 apart: band 5 starts at 60 and has its solo at 71, and band 23 starts at
        // 276. The globals follow at 12 * 24 = 288.
        float* first = &stored[static_cast<std::size_t>(12 * b)];
        first[0] = 1.0f;                                // Used
        // A different frequency for each band, from 8.0 to 10.3, reveals values that land in the
        // wrong band.
        first[2] = 8.0f + 0.1f * static_cast<float>(b); // Frequency
        first[5] = 0.25f;                               // Threshold
        first[7] = 4.0f;                                // Shape
        first[10] = 3.0f;                               // Speakers
        first[11] = (b == 5 || b == 23) ? 1.0f : 0.0f;  // Solo
    }
    stored[288] = 2.0f; // Processing Mode
    stored[293] = 1.0f; // Bypass
    stored[304] = 0.0f; // Spectrum Grab
    stored[307] = 7.0f; // Solo Gain
    ASSERT_TRUE(load("DK3p", 1, stored));

    for (int b = 0; b < P::kBandCount; ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        EXPECT_TRUE(band(b).used.entry());
        EXPECT_FLOAT_EQ(band(b).frequency.value(), 8.0f + 0.1f * static_cast<float>(b));
        EXPECT_EQ(band(b).threshold.value(), 0.25f);
        EXPECT_EQ(band(b).shape.value(), 4.0f);
        EXPECT_EQ(band(b).speakers.value(), 3.0f);
        EXPECT_EQ(band(b).solo.entry(), b == 5 || b == 23);
        // Version 1 does not hold this value, and it was switched off before the load, so the load
        // itself must switch it on.
        EXPECT_TRUE(band(b).dynamicsEnabled.entry());
        EXPECT_FALSE(plugin->extensionSets.set(b)->externalSideChain.entry());
    }
    EXPECT_EQ(plugin->processingMode.entry(), ProcessingMode::linearPhase);
    EXPECT_TRUE(plugin->bypass.entry());
    EXPECT_FALSE(plugin->analyzer.spectrumGrab.entry());
    EXPECT_EQ(value(P::kSoloGain), 7.0f);
    EXPECT_EQ(value(P::kOutputPanMode), defaultOf(P::kOutputPanMode));
    EXPECT_EQ(value(P::kAnalyzerShowCollisions), defaultOf(P::kAnalyzerShowCollisions));
}

TEST_F(KelMPresetCompatibility, AVersionWithoutAUsableMapIsRefused) {
    // A map that does not balance to today's parameter count stands in for the embedded one.
    const std::string name = PresetMap::resourceName("DK3p", 2);
    // Overrides the map of version 2 only. The override lasts beyond a single load, so it has to
    // be taken away again below.
    setEmbeddedFile(name, "PMap" + le32(1) + le32(358) + le32(1) + le32(0));
    plugin->bandSets.set(0)->gain.setValue(3.0f, 0);
    const std::vector<float> before = values();
    std::vector<float> stored = before;
    stored.resize(332);
    stored[P::bandParameterIndex(0, P::kBandGain)] = -9.0f;
    // A refusal has to come before the first parameter is touched: the gain must still be 3, not
    // the -9 from the file. EXPECT, unlike ASSERT, lets the test go on to remove the override even
    // if this fails.
    EXPECT_FALSE(load("DK3p", 2, stored));
    EXPECT_EQ(values(), before);
    removeEmbeddedFile(name);
    // The same bytes now load, which shows that the map alone caused the refusal and that a failed
    // attempt is not held against later ones.
    EXPECT_TRUE(load("DK3p", 2, stored));
    EXPECT_EQ(value(P::bandParameterIndex(0, P::kBandGain)), -9.0f);
}

// ---- Second generation ----------------------------------------------------------------------------------

struct BandStateCase {
    // One stored number from the file decides both switches below.
    float state;
    bool used;
    bool enabled;
};

TEST_F(KelMPresetCompatibility, SecondGenerationBandStates) {
    const BandStateCase cases[] = {{0.0f, true, false}, {1.0f, true, true}, {2.0f, false, false}};
    for (const BandStateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        // Both switches start at the opposite of the expected result, so a load that leaves either
        // alone fails.
        band(4).used.selectValue(!c.used);
        band(4).enabled.selectValue(!c.enabled);
        Generation2Preset preset;
        preset.band(4, Generation2Preset::state) = c.state;
        preset.band(4, Generation2Preset::gain) = -4.0f;
        ASSERT_TRUE(load("DK2p", 2, preset.values));
        EXPECT_EQ(band(4).used.entry(), c.used);
        EXPECT_EQ(band(4).enabled.entry(), c.enabled);
        EXPECT_EQ(band(4).gain.value(), -4.0f);
        // Band 5 keeps the neutral state 2, so a state written to the neighbouring band would show
        // here.
        EXPECT_FALSE(band(5).used.entry());
    }
}

// One row describes both older formats, since they share the rule that the output pan mode changes
// what a stored placement means.
struct PlacementCase {
    StereoPanParameter::Mode panMode;
    StereoPlacement stored;
    StereoPlacement expected;
};

TEST_F(KelMPresetCompatibility, MidSidePanModeTurnsLeftAndRightIntoMidAndSide) {
    using Mode = StereoPanParameter::Mode;
    // With a mid/side pan mode, left becomes mid and right becomes side, while stereo stays. The
    // last row shows that right is kept when the pan mode is LeftRight.
    const PlacementCase cases[] = {
        {Mode::MidSide, StereoPlacement::right, StereoPlacement::side},
        {Mode::MidSide, StereoPlacement::left, StereoPlacement::mid},
        {Mode::MidSide, StereoPlacement::stereo, StereoPlacement::stereo},
        {Mode::LeftRight, StereoPlacement::right, StereoPlacement::right},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan mode " << static_cast<int>(c.panMode) << ", placement "
                                        << static_cast<int>(c.stored));
        Generation2Preset second;
        second[Generation2Preset::outputPanMode] = static_cast<float>(c.panMode);
        // The file receives the enumerator's own number, so renumbering StereoPlacement or the pan
        // modes would change what these files say.
        second.band(6, Generation2Preset::placement) = static_cast<float>(c.stored);
        ASSERT_TRUE(load("DK2p", 2, second.values));
        EXPECT_EQ(band(6).stereoPlacement.entry(), c.expected);

        Generation1Preset first;
        first[Generation1Preset::outputPanMode] = static_cast<float>(c.panMode);
        first.band(6, Generation1Preset::placement) = static_cast<float>(c.stored);
        ASSERT_TRUE(load("DKMr", 2, first.values));
        EXPECT_EQ(band(6).stereoPlacement.entry(), c.expected);
    }
}

TEST_F(KelMPresetCompatibility, SecondGenerationSolosTheStoredBand) {
    band(0).solo.selectValue(true);
    Generation2Preset preset;
    // One band number replaces a solo switch for each band. The load must set band 6 and also
    // clear band 0, which was soloed beforehand. Band 6 is soloed even though its neutral state
    // leaves it unused.
    preset[Generation2Preset::soloedBand] = 6.0f;
    preset[Generation2Preset::soloGain] = -3.0f;
    preset[Generation2Preset::processingMode] = 2.0f;
    preset[Generation2Preset::processingResolution] = 3.0f;
    ASSERT_TRUE(load("DK2p", 2, preset.values));
    for (int b = 0; b < P::kBandCount; ++b)
        EXPECT_EQ(band(b).solo.entry(), b == 6) << "band " << b;
    EXPECT_EQ(value(P::kSoloGain), -3.0f);
    EXPECT_EQ(plugin->processingMode.entry(), ProcessingMode::linearPhase);
    EXPECT_EQ(plugin->processingResolution.entry(), ProcessingResolution::veryHigh);
}

TEST_F(KelMPresetCompatibility, AShortSecondGenerationFileLeavesTheMissingBandsUnused) {
    for (int b = 0; b < P::kBandCount; ++b) {
        band(b).used.selectValue(true);
        band(b).solo.selectValue(true);
    }
    Generation2Preset preset;
    preset.band(0, Generation2Preset::state) = 1.0f;
    preset.band(0, Generation2Preset::gain) = 2.5f;
    // Keeps 7 + 1 = 8 values: the whole first band and the state of the second.
    preset.values.resize(Generation2Preset::bandPlaces + 1);
    preset.values.back() = 1.0f; // the second band's state
    ASSERT_TRUE(load("DK2p", 2, preset.values));
    EXPECT_TRUE(band(0).used.entry());
    EXPECT_EQ(band(0).gain.value(), 2.5f);
    for (int b = 0; b < P::kBandCount; ++b) {
        // Absent values must not be read as 0: state 0 would put the missing bands in use, and a
        // soloed band of 0 would solo the first one.
        EXPECT_EQ(band(b).used.entry(), b < 2) << "band " << b;
        EXPECT_FALSE(band(b).solo.entry()) << "band " << b;
    }
}

// ---- First generation -----------------------------------------------------------------------------------

TEST_F(KelMPresetCompatibility, FirstGenerationUsesTheFirstBands) {
    for (int b = 0; b < P::kBandCount; ++b)
        band(b).used.selectValue(b % 2 == 1);
    Generation1Preset preset;
    // A count of 3 puts bands 0 to 2 in use and takes the others out, whatever they were before.
    // Band 1 is disabled as well, to show that it still counts as used.
    preset[Generation1Preset::usedBandCount] = 3.0f;
    preset.band(1, Generation1Preset::enabled) = 0.0f;
    ASSERT_TRUE(load("DKMr", 2, preset.values));
    for (int b = 0; b < P::kBandCount; ++b) {
        EXPECT_EQ(band(b).used.entry(), b < 3) << "band " << b;
        EXPECT_FALSE(band(b).solo.entry()) << "band " << b;
    }
    EXPECT_FALSE(band(1).enabled.entry());
    EXPECT_TRUE(band(2).enabled.entry());
}

// The Qs here are real ones; the test converts them to and from the normalised form used in files
// and parameters.
struct SlopeCase {
    AnalogFilterPrototype::Shape shape;
    EQFilter::Slope stored;
    float storedQ;
    EQFilter::Slope expected;
    float expectedQ;
};

TEST_F(KelMPresetCompatibility, FirstGenerationSlopesAndCutQs) {
    using S = AnalogFilterPrototype::Shape;
    // For cuts, a stored 24 dB/oct becomes 48 and 18 becomes 24, and the Q is adjusted to go with
    // the new slope: 0.6 turns into 0.422 and 1.35 into 1.325. The lowest and highest Q stay at
    // their ends.
    const SlopeCase cases[] = {
        {S::LowPass, EQFilter::Slope24, 0.6f, EQFilter::Slope48, 0.422f},
        {S::HighPass, EQFilter::Slope18, 1.1f, EQFilter::Slope24, 0.92f},
        {S::LowPass, EQFilter::Slope24, EQFilter::kMinQ, EQFilter::Slope48, EQFilter::kMinQ},
        {S::HighPass, EQFilter::Slope24, 1.35f, EQFilter::Slope48, 1.325f},
        {S::HighPass, EQFilter::Slope24, EQFilter::kMaxQ, EQFilter::Slope48, EQFilter::kMaxQ},
        // A 12 dB/oct cut keeps its Q.
        {S::LowPass, EQFilter::Slope12, 0.6f, EQFilter::Slope12, 0.6f},
        // Other shapes had no slope choice: whatever was stored becomes 12 dB/oct, Q untouched.
        {S::Bell, EQFilter::Slope24, 0.6f, EQFilter::Slope12, 0.6f},
        {S::HighShelfCentred, EQFilter::Slope6, 2.0f, EQFilter::Slope12, 2.0f},
    };
    for (const SlopeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "shape " << c.shape << ", slope " << c.stored << ", Q " << c.storedQ);
        Generation1Preset preset;
        // The shape is stored as its position in the parameter's list of choices, whereas the
        // slope on the next line is stored as the enumerator's number.
        preset.band(8, Generation1Preset::shape) = static_cast<float>(band(8).shape.indexOfValue(c.shape));
        preset.band(8, Generation1Preset::slope) = static_cast<float>(c.stored);
        preset.band(8, Generation1Preset::q) = EQFilter::qToNormalized(c.storedQ);
        ASSERT_TRUE(load("DKMr", 2, preset.values));
        EXPECT_EQ(band(8).shape.entry(), c.shape);
        EXPECT_EQ(band(8).slope.entry(), c.expected);
        // The tolerance is a thousandth of the expected Q, about 0.0004 at 0.422, which leaves
        // room for rounding in the conversions.
        EXPECT_NEAR(displayedQ(8), c.expectedQ, c.expectedQ * 1e-3f);
    }
}

// The first generation packs mode and resolution into one code; before is the resolution in place
// ahead of the load and differs from the expected one.
struct ProcessingCase {
    float code;
    ProcessingResolution before;
    ProcessingMode mode;
    ProcessingResolution resolution;
};

TEST_F(KelMPresetCompatibility, FirstGenerationProcessingCode) {
    using Mode = ProcessingMode;
    using Resolution = ProcessingResolution;
    // Code 0 is zero latency and must also set the resolution, to medium. From 1 up the mode is
    // linear phase and the code picks the resolution: 1 is low, and 4 is very high, which the
    // second generation stores as 3. A code as large as 9 ends at maximum.
    const ProcessingCase cases[] = {
        {4.0f, Resolution::low, Mode::linearPhase, Resolution::veryHigh},
        {1.0f, Resolution::high, Mode::linearPhase, Resolution::low},
        {0.0f, Resolution::high, Mode::zeroLatency, Resolution::medium},
        {9.0f, Resolution::low, Mode::linearPhase, Resolution::maximum},
    };
    for (const ProcessingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // None of the cases expects natural phase, so a mode left untouched is noticed.
        plugin->processingMode.selectValue(Mode::naturalPhase);
        plugin->processingResolution.selectValue(c.before);
        Generation1Preset preset;
        preset[Generation1Preset::processingCode] = c.code;
        ASSERT_TRUE(load("DKMr", 2, preset.values));
        EXPECT_EQ(plugin->processingMode.entry(), c.mode);
        EXPECT_EQ(plugin->processingResolution.entry(), c.resolution);
    }
}

TEST_F(KelMPresetCompatibility, FirstGenerationDisplayRangeTurnsByOne) {
    // The old order puts 3 dB last, so a stored 3 has to wrap round to it, while 0 becomes 6 dB
    // and 2 becomes 30 dB.
    const std::pair<float, DisplayRange> cases[] = {
        {3.0f, DisplayRange::range3Db}, {0.0f, DisplayRange::range6Db}, {2.0f, DisplayRange::range30Db}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << stored);
        Generation1Preset preset;
        preset[Generation1Preset::displayRange] = stored;
        ASSERT_TRUE(load("DKMr", 2, preset.values));
        EXPECT_EQ(plugin->displayRange.entry(), expected);
    }
}

// ---- Both generations -----------------------------------------------------------------------------------

struct NoInheritanceCase {
    const char* tag;
    std::vector<float> values;
    /** Global parameters that the file cannot hold. */
    std::vector<int> notInFile;
};

TEST_F(KelMPresetCompatibility, AnOldPresetNeverKeepsThePreviousSound) {
    // The second generation has a place for each of the five globals listed for the first, so its
    // own list is empty.
    const NoInheritanceCase cases[] = {
        {"DK2p", Generation2Preset().values, {}},
        {"DKMr",
         Generation1Preset().values,
         {P::kProcessingResolution, P::kGainScale, P::kOutputInvertPhase, P::kAutoGain, P::kSoloGain}},
    };
    for (const NoInheritanceCase& c : cases) {
        SCOPED_TRACE(c.tag);
        moveEverythingOffDefault();
        // Taken after the move off the defaults, so the later comparison fails if the load resets
        // these settings as well as if it overwrites them.
        const std::vector<float> analyser = [this] {
            std::vector<float> kept;
            plugin->interfaceParameters().getValues(kept);
            return kept;
        }();
        ASSERT_TRUE(load(c.tag, 2, c.values));

        for (int b = 0; b < P::kBandCount; ++b) {
            SCOPED_TRACE(testing::Message() << "band " << b);
            for (const int offset :
                 {P::kBandDynamicRange, P::kBandDynamicsEnabled, P::kBandThreshold, P::kBandSpeakers}) {
                const int index = P::bandParameterIndex(b, offset);
                EXPECT_EQ(value(index), defaultOf(index)) << "offset " << offset;
            }
            // The external side chains are unknown to both formats too, and must not stay switched
            // on from the previous sound.
            EXPECT_EQ(value(P::externalSideChainIndex(b)), defaultOf(P::externalSideChainIndex(b)));
        }
        for (const int index : c.notInFile)
            EXPECT_EQ(value(index), defaultOf(index)) << "index " << index;
        // The analyser's settings are the window's, not the preset's.
        std::vector<float> after;
        plugin->interfaceParameters().getValues(after);
        EXPECT_EQ(after, analyser);
    }
}

// The bytes are a complete file image, so a case can also be too short to hold a count or even a
// tag.
struct RefusedCase {
    const char* what;
    std::string bytes;
};

TEST_F(KelMPresetCompatibility, ARefusedFileChangesNothing) {
    const std::vector<float> current(P::kParameterCount, 0.0f);
    const std::vector<float> second = Generation2Preset().values;
    const std::vector<float> first = Generation1Preset().values;
    const std::vector<float> half(second.begin(), second.begin() + 100);
    // The cut files announce more values than they contain, for example 190 with only 100 present.
    // That sets them apart from the short files accepted above, whose announced count matches
    // their content.
    const RefusedCase cases[] = {
        {"a later version of today's format", presetBytes("DK3p", 5, current)},
        {"version 0 of today's format", presetBytes("DK3p", 0, current)},
        {"today's format cut inside its values", presetBytes("DK3p", 4, half, P::kParameterCount)},
        {"a second generation file of version 1", presetBytes("DK2p", 1, second)},
        {"a first generation file of version 3", presetBytes("DKMr", 3, first)},
        {"a second generation file cut inside its values", presetBytes("DK2p", 2, half, 190)},
        {"a foreign tag", presetBytes("XYZw", 2, second)},
        {"a header only", std::string("DK2p") + le32(2)},
        {"an empty file", std::string()},
    };
    // Off their defaults, the parameters also reveal a load that resets them before it notices
    // that the file is bad.
    moveEverythingOffDefault();
    plugin->setPresetName("Mine", -1);
    const std::vector<float> before = values();
    const std::string name = plugin->presetState().name.get();
    const std::string path = plugin->presetState().path.get();
    const bool modified = plugin->presetState().modified.get();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write(c.bytes, "Refused.dqp");
        EXPECT_FALSE(plugin->loadPresetFile(file));
        // Both ways of loading, by path and by PresetFile, have to refuse the file and leave the
        // values, name, path and modified mark as they were.
        EXPECT_FALSE(plugin->loadPreset(PresetFile(file, "Refused")));
        EXPECT_EQ(values(), before);
        EXPECT_EQ(plugin->presetState().name.get(), name);
        EXPECT_EQ(plugin->presetState().path.get(), path);
        EXPECT_EQ(plugin->presetState().modified.get(), modified);
    }
    EXPECT_FALSE(plugin->loadPresetFile(frameworkPathOf((folder / "Missing.dqp").string())));
    EXPECT_EQ(values(), before);
}

// ---- The default preset ---------------------------------------------------------------------------------

TEST(KelMDefaultPreset, IsLoadedAtCreationWithTheInterfaceDefaults) {
    // This test does without the fixture, because creation itself is under test. It needs a preset
    // folder that has no default preset yet.
    const std::unique_ptr<KelMPlugin> first = KelMPlugin::create(kStereo);
    // Without a default preset the instance starts from the table's defaults.
    EXPECT_EQ(first->presetState().name.get(), "");
    EXPECT_EQ(first->bandSets.set(0)->gain.value(), 0.0f);

    std::vector<float> preset;
    first->parameters.getValues(preset);
    preset[P::bandParameterIndex(0, P::kBandGain)] = 7.0f;
    // The preset and the interface defaults deliberately disagree on these two values, 0 against 2
    // and 7 against 5, to show which of them counts.
    preset[P::kAnalyzerRange] = 0.0f;
    preset[P::kAnalyzerExternalSpectrum] = 7.0f;
    const fs::path presetFolder = systemPathOf(GenericPlugin::presetFolder());
    writeFile(presetFolder / "Default Setting.dqp", presetBytes("DK3p", 4, preset));
    std::vector<float> interfaceDefaults;
    first->interfaceParameters().getValues(interfaceDefaults);
    // This list starts at kAnalyzerShowPreProcessing, so that index is subtracted to get from a
    // parameter's overall index to its place here.
    interfaceDefaults[P::kAnalyzerRange - P::kAnalyzerShowPreProcessing] = 2.0f;
    interfaceDefaults[P::kAnalyzerExternalSpectrum - P::kAnalyzerShowPreProcessing] = 5.0f;
    writeFile(systemPathOf(first->interfaceDefaultsPath()->path), presetBytes("DK3p", 4, interfaceDefaults));
    // Both files must be written and the folder scanned again before the second instance is
    // created, since it picks up the default preset at creation.
    GenericPlugin::rescanPresets(GenericPlugin::presetFolder());

    const std::unique_ptr<KelMPlugin> second = KelMPlugin::create(kStereo);
    // The sound comes from the preset, with a gain of 7, but the analyser range comes from the
    // interface defaults: their 2 gives 120 dB and overrides the preset's 0.
    EXPECT_EQ(second->bandSets.set(0)->gain.value(), 7.0f);
    EXPECT_EQ(second->analyzer.range.entry(), AnalyzerRange::range120Db);
    // A stored external spectrum is never selected at start, and dropping it leaves the preset unmodified.
    EXPECT_EQ(second->analyzer.externalSpectrum.entry(), -1);
    EXPECT_EQ(second->presetState().name.get(), "Default Setting");
    EXPECT_FALSE(second->presetState().modified.get());
}

} // namespace
