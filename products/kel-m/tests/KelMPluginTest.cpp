/*
 * Drives the plug-in core directly, with an adapter in the host's place that notes the stored
 * latency at each notice. The first tests check fixed identity and stored settings. The next
 * follow latency from a change of mode, resolution, rate or band placement to one notice,
 * including batches, a missing adapter and a change from another thread. The last fixture shapes
 * bands as bells and checks the magnitude, phase and matching frequencies that frequencyResponse
 * writes into the caller's buffer.
 */
#include "products/kel-m/KelMPlugin.h"

#include "dravenlit/dsp/BiquadDesign.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/plugin/Presets.h"
#include "products/kel-m/tests/KelMLayouts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using kelm_test::kStereo;

/** A host adapter that keeps the latency the core holds at each latency notice. */
class LatencyAdapter : public GenericPlugin::Adapter {
public:
    void controllerMapChanged() override {}
    void setupChanged() override {}
    // Reads the field during the notice, so the list shows that the new latency was already stored
    // when the notice came.
    void latencyChanged() override { reported.push_back(core->GenericPlugin::latency); }
    void midiToProcessor(const MidiMessage&) override {}
    void parameterChanged(std::int32_t, bool) override {}
    void presetNameChanged(std::int32_t) override {}
    void requestRealTimeData() override {}
    void automate(std::int32_t, float) override {}

    // Not owned. It has to be set before the adapter is handed to the plug-in, as latencyChanged
    // reads through it without a check.
    const GenericPlugin* core = nullptr;
    std::vector<std::int32_t> reported;
};

class KelMPluginTest : public testing::Test {
protected:
    // The order matters: the adapter learns its core before it is attached. Whatever creation
    // itself changes goes unreported, so each test starts with an empty list.
    void SetUp() override {
        plugin = KelMPlugin::create(kStereo);
        adapter.core = plugin.get();
        plugin->setAdapter(&adapter);
    }
    // Detaches first, so that nothing done during destruction reaches the adapter. The plug-in is
    // released here because the adapter, declared after it, would otherwise be destroyed before
    // it.
    void TearDown() override {
        plugin->setAdapter(nullptr);
        plugin.reset();
    }

    EQParameterSet& band(int b) {
        // Checked, so that the optimiser sees no path through a null set.
        EQParameterSet* set = plugin->bandSets.set(b);
        if (set == nullptr) throw std::out_of_range("no such band");
        return *set;
    }
    // Two separate changes, each of which can move the latency. The band is in use with its old
    // placement for a moment, by default Stereo, before the new one applies.
    void useBand(int b, StereoPlacement placement) {
        band(b).used.selectValue(true);
        band(b).stereoPlacement.selectValue(placement);
    }
    // The qualified name picks the field of the GenericPlugin base, the same one the adapter
    // records.
    std::int32_t storedLatency() const { return plugin->GenericPlugin::latency; }

    std::unique_ptr<KelMPlugin> plugin;
    LatencyAdapter adapter;
};

TEST_F(KelMPluginTest, IdentityAndProcessWideConstants) {
    EXPECT_EQ(plugin->category(), 5);
    EXPECT_EQ(plugin->pluginId(), "DK3p");
    EXPECT_EQ(plugin->defaultPresetName(), "Default Setting");
    EXPECT_EQ(GenericPlugin::presetVersion(), 4);
    const std::vector<GenericPlugin::InterfaceLayout>& sizes = GenericPlugin::interfaceLayouts();
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes.front().width, 720);
    EXPECT_EQ(sizes.back().height, 720);
    // An index into the five layouts, so the middle one.
    EXPECT_EQ(GenericPlugin::defaultInterfaceLayout(), 2);
    const PresetManager* spectra = plugin->presetManager(0);
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(spectra->extension, ".spectrum");
    // The interface's own parameters are as many as the analyser has.
    EXPECT_EQ(plugin->interfaceParameters().count(), plugin->analyzer.parameterCount());
}

TEST_F(KelMPluginTest, SettingsStartAtTheirDefaultsAndAreStored) {
    auto* settings = dynamic_cast<KelMPlugin::KelMSettings*>(plugin->settings());
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->gainQInteraction.get());
    EXPECT_FALSE(settings->pianoRoll.get());
    EXPECT_TRUE(settings->showOutputLevelMeter.get());
    auto* shared = dynamic_cast<KelMPlugin::KelMSharedSettings*>(GenericPlugin::sharedSettings());
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->autoAdjustDisplayRange.get());
    EXPECT_TRUE(shared->showMouseFrequency.get());

    // Both are set to the opposite of their default, so a second instance that merely started
    // afresh would fail the checks. The first instance still exists at that point, so the values
    // must have been stored by set itself and not when the plug-in is destroyed. The setting left
    // alone must still read false.
    settings->pianoRoll.set(true);
    settings->showOutputLevelMeter.set(false);
    const std::unique_ptr<KelMPlugin> next = KelMPlugin::create(kStereo);
    auto* read = dynamic_cast<KelMPlugin::KelMSettings*>(next->settings());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->pianoRoll.get());
    EXPECT_FALSE(read->showOutputLevelMeter.get());
    EXPECT_FALSE(read->gainQInteraction.get());
}

struct LatencyCase {
    float sampleRate;
    ProcessingMode mode;
    ProcessingResolution resolution;
    std::int32_t expected;
};

TEST_F(KelMPluginTest, ReportsTheLatencyOfEachModeResolutionAndRateOnce) {
    using Mode = ProcessingMode;
    using Resolution = ProcessingResolution;
    // No band is in use, so there is a single pass, and each latency is the first partition plus
    // half the kernel. High at 88.2 kHz takes a multiple of 2: 2048 + 16384 = 18432. Low at 144
    // kHz takes 4: 4096 + 8192 = 12288. Natural Phase gives 320 whatever the rate or resolution.
    const LatencyCase cases[] = {
        {44100.0f, Mode::zeroLatency, Resolution::maximum, 0},
        {44100.0f, Mode::naturalPhase, Resolution::medium, 320},
        {96000.0f, Mode::naturalPhase, Resolution::maximum, 320},
        {44100.0f, Mode::linearPhase, Resolution::low, 3072},
        {44100.0f, Mode::linearPhase, Resolution::medium, 5120},
        {44100.0f, Mode::linearPhase, Resolution::high, 9216},
        {44100.0f, Mode::linearPhase, Resolution::veryHigh, 17408},
        // Maximum is four times Very High, not the next power of two.
        {44100.0f, Mode::linearPhase, Resolution::maximum, 66560},
        {48000.0f, Mode::linearPhase, Resolution::low, 3072},
        {22050.0f, Mode::linearPhase, Resolution::medium, 5120},
        {88200.0f, Mode::linearPhase, Resolution::high, 18432},
        {96000.0f, Mode::linearPhase, Resolution::medium, 10240},
        // 3 times 48 kHz takes the next power of two, 176.4 kHz rounds to 4.
        {144000.0f, Mode::linearPhase, Resolution::low, 12288},
        {176400.0f, Mode::linearPhase, Resolution::medium, 20480},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, mode " << static_cast<int>(c.mode)
                                        << ", resolution " << static_cast<int>(c.resolution));
        // Zero Latency comes first, so that the new rate and resolution leave the latency at 0.
        // After the list is cleared, the change of mode is the one step that can move it, and the
        // case must yield exactly one notice.
        plugin->processingMode.selectValue(ProcessingMode::zeroLatency);
        plugin->setSampleRate(c.sampleRate);
        plugin->processingResolution.selectValue(c.resolution);
        adapter.reported.clear();

        plugin->processingMode.selectValue(c.mode);
        EXPECT_EQ(storedLatency(), c.expected);
        // From Zero Latency to Zero Latency nothing changes, so no notice may come.
        if (c.expected == 0)
            EXPECT_TRUE(adapter.reported.empty());
        else
            EXPECT_EQ(adapter.reported, std::vector<std::int32_t>{c.expected});
    }
}

TEST_F(KelMPluginTest, ReportsOnlyRealChanges) {
    plugin->processingResolution.selectValue(ProcessingResolution::medium);
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    EXPECT_EQ(adapter.reported, std::vector<std::int32_t>{5120});

    // Band 1 in use makes every change a candidate, yet an unchanged latency is not reported.
    useBand(0, StereoPlacement::stereo);
    band(0).gain.setValue(6.0f, 0);
    EXPECT_EQ(adapter.reported, std::vector<std::int32_t>{5120});

    plugin->processingMode.selectValue(ProcessingMode::zeroLatency);
    EXPECT_EQ(adapter.reported, (std::vector<std::int32_t>{5120, 0}));
}

// Left alone needs one pass, 5120; Mid beside it a second one, 10240; moving that band to Stereo
// lets it join Left/Right and returns to 5120. In Natural Phase the same pattern gives 320 and,
// once a Side band is added, 640.
TEST_F(KelMPluginTest, LeftRightAndMidSideBandsTogetherDoubleTheLatency) {
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    useBand(0, StereoPlacement::left);
    useBand(1, StereoPlacement::mid);
    EXPECT_EQ(storedLatency(), 10240);
    useBand(1, StereoPlacement::stereo);
    EXPECT_EQ(storedLatency(), 5120);
    plugin->processingMode.selectValue(ProcessingMode::naturalPhase);
    useBand(2, StereoPlacement::side);
    EXPECT_EQ(adapter.reported, (std::vector<std::int32_t>{5120, 10240, 5120, 320, 640}));
}

TEST_F(KelMPluginTest, SampleRateChangesReport) {
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    adapter.reported.clear();
    plugin->setSampleRate(96000.0f);
    // The same rate again must add nothing to the list.
    plugin->setSampleRate(96000.0f);
    plugin->setSampleRate(48000.0f);
    EXPECT_EQ(adapter.reported, (std::vector<std::int32_t>{10240, 5120}));
}

// Inside the bracket the latency would pass through 0 before it reaches 9216. A host must not see
// such steps, so nothing is reported until endChange, and then the final value alone.
TEST_F(KelMPluginTest, ABatchOfChangesReportsItsLatencyOnceAtTheEnd) {
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    adapter.reported.clear();
    plugin->beginChange();
    plugin->processingMode.selectValue(ProcessingMode::zeroLatency);
    plugin->processingResolution.selectValue(ProcessingResolution::high);
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    EXPECT_TRUE(adapter.reported.empty());
    plugin->endChange();
    EXPECT_EQ(adapter.reported, std::vector<std::int32_t>{9216});
}

TEST_F(KelMPluginTest, WithoutAnAdapterTheLatencyIsStoredButNotReported) {
    plugin->setAdapter(nullptr);
    plugin->processingMode.selectValue(ProcessingMode::linearPhase);
    EXPECT_EQ(storedLatency(), 5120);
    // Attaching does not make up for the missed notice. Medium is already selected, so the next
    // line changes nothing either, and the first report is the real change to 0.
    plugin->setAdapter(&adapter);
    plugin->processingResolution.selectValue(ProcessingResolution::medium);
    EXPECT_TRUE(adapter.reported.empty());
    plugin->processingMode.selectValue(ProcessingMode::zeroLatency);
    EXPECT_EQ(adapter.reported, std::vector<std::int32_t>{0});
}

TEST_F(KelMPluginTest, AChangeOnAnotherThreadWaitsForTheInterfaceThread) {
    // The join ends the other thread before anything is read, so the checks do not race with the
    // change. The new latency is stored at once, but the notice is left pending, and
    // takePendingLatency answers that there is one to fetch.
    std::thread([this] { plugin->processingMode.selectValue(ProcessingMode::linearPhase); }).join();
    EXPECT_EQ(storedLatency(), 5120);
    EXPECT_TRUE(adapter.reported.empty());
    EXPECT_TRUE(plugin->takePendingLatency());
}

class KelMFrequencyResponseTest : public KelMPluginTest {
protected:
    /** Band b as a +12 dB bell of Q 1 at 1 kHz. */
    void makeBell(int b) {
        // Shapes the band without putting it in use; the tests select used, enabled and solo
        // themselves. Frequency goes in as log2 of Hz and Q as its normalised value, the units the
        // parameters hold.
        band(b).shape.selectValue(AnalogFilterPrototype::Bell);
        band(b).frequency.setValue(std::log2(1000.0f), 0);
        band(b).gain.setValue(12.0f, 0);
        band(b).q.setValue(EQFilter::qToNormalized(1.0f), 0);
    }

    // NaN equals nothing, not even itself, so an entry the call left unwritten fails the
    // comparison.
    static constexpr float kUnwritten = std::numeric_limits<float>::quiet_NaN();
    // The bell's centre comes first, so a call with a count of 1 asks for the centre alone; the
    // other two lie far enough out for the bell to be almost flat.
    const float frequencies[3] = {1000.0f, 20.0f, 20000.0f};
};

// With no active band the answer is still a success, and the buffer is filled with zeros, which is
// a flat response.
TEST_F(KelMFrequencyResponseTest, NoActiveBandGivesZeros) {
    float out[3] = {kUnwritten, kUnwritten, kUnwritten};
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMagnitudeResponse, frequencies, out, 3));
    for (float value : out)
        EXPECT_EQ(value, 0.0f);
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kPhaseResponse, frequencies, out, 3));
    for (float value : out)
        EXPECT_EQ(value, 0.0f);
}

TEST_F(KelMFrequencyResponseTest, ABellShowsItsGainAtItsFrequency) {
    makeBell(3);
    band(3).used.selectValue(true);
    band(3).enabled.selectValue(true);
    float out[3] = {};
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMagnitudeResponse, frequencies, out, 3));
    EXPECT_NEAR(out[0], 12.0f, 0.05f);
    EXPECT_NEAR(out[1], 0.0f, 0.1f);
    EXPECT_NEAR(out[2], 0.0f, 0.1f);

    // Two bells add in dB.
    makeBell(7);
    band(7).used.selectValue(true);
    band(7).enabled.selectValue(true);
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMagnitudeResponse, frequencies, out, 1));
    EXPECT_NEAR(out[0], 24.0f, 0.1f);

    // A bell's phase passes 0 at its centre and turns away from it on either side.
    const float around[3] = {1000.0f, 700.0f, 1400.0f};
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kPhaseResponse, around, out, 3));
    EXPECT_NEAR(out[0], 0.0f, 1e-3f);
    // Rules out a phase that is flat at zero; the negative product then shows that the two sides
    // have opposite signs.
    EXPECT_GT(std::fabs(out[1]), 0.05f);
    EXPECT_LT(out[1] * out[2], 0.0f);
}

// The rule behind the expected column: active means used, and besides that enabled or soloed.
struct ActivityCase {
    bool used;
    bool enabled;
    bool solo;
    bool active;
};

TEST_F(KelMFrequencyResponseTest, ABandCountsWhenUsedAndEnabledOrSoloed) {
    // Solo makes up for a disabled band but not for an unused one: used and soloed counts, enabled
    // and soloed without used does not.
    const ActivityCase cases[] = {
        {true, true, false, true},   {true, false, true, true},  {true, true, true, true},
        {true, false, false, false}, {false, true, true, false}, {false, false, false, false},
    };
    makeBell(0);
    for (const ActivityCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "used " << c.used << ", enabled " << c.enabled << ", solo " << c.solo);
        band(0).used.selectValue(c.used);
        band(0).enabled.selectValue(c.enabled);
        band(0).solo.selectValue(c.solo);
        float out = kUnwritten;
        ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMagnitudeResponse, frequencies, &out, 1));
        EXPECT_NEAR(out, c.active ? 12.0f : 0.0f, 0.05f);
        float matched[3] = {};
        // The matching frequencies, unlike the magnitude, are refused when no band is active, so
        // the return value itself shows the activity.
        EXPECT_EQ(plugin->frequencyResponse(KelMPlugin::kMatchingFrequencies, nullptr, matched, 3), c.active);
    }
}

TEST_F(KelMFrequencyResponseTest, MatchingFrequenciesOfTheFirstActiveBand) {
    makeBell(2);
    band(2).used.selectValue(true);
    band(2).enabled.selectValue(true);
    float matched[3] = {kUnwritten, kUnwritten, kUnwritten};
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMatchingFrequencies, nullptr, matched, 3));
    // The same bell designed here in radians per sample: the answers are its match frequencies in Hz.
    const double fs = plugin->sampleRate();
    // The design works in radians per sample: at 44100 Hz a frequency of 1000 Hz would be 1000 * 2
    // * pi / 44100 = 0.1425. Dividing by the same factor brings the results back to Hz.
    const double radiansPerHz = 2.0 * std::numbers::pi / fs;
    AnalogFilterPrototype bell;
    EQFilter::configurePrototype(
        AnalogFilterPrototype::Bell, static_cast<std::int32_t>(band(2).slope.entry()), 12.0f, 1.0f,
        static_cast<float>(1000.0 * radiansPerHz), bell, static_cast<float>(640.0 * radiansPerHz));
    double expected[3] = {};
    // Filled by the call but not compared, since frequencyResponse answers with three frequencies.
    double nyquistMatch = 0.0;
    wave::matchFrequencies(bell, 0, expected[0], expected[1], expected[2], nyquistMatch);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The tolerance is a thousandth of the expected value, so it fits low and high frequencies
        // alike.
        EXPECT_NEAR(matched[i], expected[i] / radiansPerHz, 1e-3 * expected[i] / radiansPerHz);
        EXPECT_GT(matched[i], 0.0f);
        EXPECT_LE(matched[i], fs / 2.0);
    }

    // A later active band does not move them.
    makeBell(9);
    band(9).frequency.setValue(std::log2(5000.0f), 0);
    band(9).used.selectValue(true);
    band(9).enabled.selectValue(true);
    float again[3] = {};
    ASSERT_TRUE(plugin->frequencyResponse(KelMPlugin::kMatchingFrequencies, nullptr, again, 3));
    // An exact comparison: the band at 5 kHz comes later, so the same computation on the first
    // band must give the same floats.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(again[i], matched[i]);
}

TEST_F(KelMFrequencyResponseTest, RefusedKindsAndCounts) {
    makeBell(0);
    // The band is made active on purpose. Without one the matching kind answers false anyway, and
    // the refusals of 2 and 4 entries would not show that exactly 3 are required.
    band(0).used.selectValue(true);
    band(0).enabled.selectValue(true);
    float out[3] = {};
    EXPECT_FALSE(plugin->frequencyResponse(KelMPlugin::kMatchingFrequencies, nullptr, out, 2));
    EXPECT_FALSE(plugin->frequencyResponse(KelMPlugin::kMatchingFrequencies, nullptr, out, 4));
    EXPECT_FALSE(plugin->frequencyResponse(-1, frequencies, out, 3));
    EXPECT_FALSE(plugin->frequencyResponse(3, frequencies, out, 3));
}

} // namespace
