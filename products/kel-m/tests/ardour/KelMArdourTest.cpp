#include "products/kel-m/KelMParameters.h"

#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::rmsDb;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

constexpr const char* kPluginPath = KELM_PLUGIN_PATH;
constexpr const char* kScriptFolder = KELM_ARDOUR_SCRIPTS;
constexpr const char* kVst3BundlePath = KELM_VST3_BUNDLE;

// What the shared test tone plays: a 1 kHz sine of peak 0.1, so -20 dBFS, RMS 3 dB lower.
constexpr double kToneHz = 1000.0;
const double kToneRmsDb = 20.0 * std::log10(0.1 / std::sqrt(2.0));
constexpr int kSampleRate = 48000;
constexpr int kRenderSeconds = 4;
constexpr double kToleranceDb = 0.5;

// The host's unit range of the parameters, from their value ranges (log2 of 10 Hz .. 30 kHz, +-30 dB).
const double kLowestFrequencyLog2 = std::log2(10.0);
const double kHighestFrequencyLog2 = std::log2(30000.0);
constexpr double kGainRangeDb = 30.0;

double frequencyUnit(double hz) {
    return (std::log2(hz) - kLowestFrequencyLog2) / (kHighestFrequencyLog2 - kLowestFrequencyLog2);
}

double gainUnit(double db) {
    return (db + kGainRangeDb) / (2.0 * kGainRangeDb);
}

std::string number(double value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

/** Ardour 7 hosting a copy of the plug-in file. */
class KelMHost : public ArdourHost {
protected:
    KelMHost() : ArdourHost("kelm-ardour", kVst2Scanner) {}

    void SetUp() override {
        ArdourHost::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pluginCopy = install(kPluginPath, vst2Folder());
    }

    /** The scanner's cache entry of the plug-in copy; empty when there is none. */
    std::string scan() { return ArdourHost::scan(kVst2Scanner, {pluginCopy.string()}, ".v2i"); }

    /** Exports the tone through Kel-M with band 1 a bell at the tone's frequency of the given gain; the file
        written, if any. The session tool's exit code is not judged: it may crash while closing after a good
        export. */
    std::optional<Wav> render(const std::string& name, double gainDb) {
        const auto index = [](int offset) {
            return std::to_string(KelMParameters::bandParameterIndex(0, offset));
        };
        const std::vector<std::string> arguments = {
            root.string(),
            name,
            std::to_string(kRenderSeconds),
            index(KelMParameters::kBandUsed),
            "1",
            index(KelMParameters::kBandFrequency),
            number(frequencyUnit(kToneHz)),
            index(KelMParameters::kBandGain),
            number(gainUnit(gainDb)),
            index(KelMParameters::kBandShape),
            "0", // Bell, the first of the shapes
        };
        renderLog.clear();
        runScript(fs::path(kScriptFolder) / "KelMRender.lua", arguments);
        return platform::testing::readWav(root / (name + ".wav"));
    }

    fs::path pluginCopy;
};

TEST_F(KelMHost, ScannerIdentifiesThePlugin) {
    const std::string cache = scan();
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(xmlAttribute(cache, "id"), "1145779056") << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "Dravenlit Kel-M 3");
    EXPECT_EQ(xmlAttribute(cache, "creator"), "Dravenlit");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "4");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "can_process_replace"), "1");
    EXPECT_EQ(xmlAttribute(cache, "has_editor"), "1") << "the plug-in file carries the equaliser's window";
}

TEST_F(KelMHost, ExportedToneRisesByTheBellGain) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache entry:\n" << scanLog;

    const std::optional<Wav> flat = render("flat", 0.0);
    ASSERT_TRUE(flat) << "no flat render:\n" << renderLog;
    const std::optional<Wav> raised = render("raised", 12.0);
    ASSERT_TRUE(raised) << "no raised render:\n" << renderLog;

    // The host shows each parameter by its whole name, not cut to the interface's 8 bytes ("Band 1 ").
    for (const char* name : {"'Band 1 Used'", "'Band 1 Frequency'", "'Band 1 Gain'", "'Band 1 Shape'"})
        EXPECT_NE(renderLog.find(name), std::string::npos) << name << " is not among the labels:\n"
                                                           << renderLog;

    for (const Wav* wav : {&*flat, &*raised}) {
        ASSERT_EQ(wav->channels, 2);
        ASSERT_EQ(wav->sampleRate, kSampleRate);
        ASSERT_EQ(wav->samples.size(), static_cast<std::size_t>(2 * kRenderSeconds * kSampleRate));
    }
    // The first and last second are left out: the plug-in's latency and its parameter smoothing settle there.
    for (int channel = 0; channel < 2; ++channel) {
        const double flatDb = rmsDb(*flat, channel, 1.0, kRenderSeconds - 1.0);
        const double raisedDb = rmsDb(*raised, channel, 1.0, kRenderSeconds - 1.0);
        EXPECT_NEAR(flatDb, kToneRmsDb, kToleranceDb) << "channel " << channel;
        EXPECT_NEAR(raisedDb - kToneRmsDb, 12.0, kToleranceDb) << "channel " << channel;
        EXPECT_NEAR(raisedDb - flatDb, 12.0, kToleranceDb) << "channel " << channel;
    }
}

} // namespace

TEST_F(KelMHost, Vst3ScannerIdentifiesTheBundle) {
    if (!fs::exists(kVst3Scanner)) GTEST_SKIP() << kVst3Scanner << " is missing";
    const fs::path bundle = install(kVst3BundlePath, vst3Folder());
    std::string cache = ArdourHost::scan(kVst3Scanner, {bundle.string()}, ".v3i");
    ASSERT_NE(cache.find("<VST3Info"), std::string::npos) << "the scanner wrote no cache entry:\n" << scanLog;
    cache = cache.substr(cache.find("<VST3Info")); // past the XML declaration's own version
    EXPECT_EQ(xmlAttribute(cache, "name"), "Dravenlit Kel-M 3") << cache;
    EXPECT_EQ(xmlAttribute(cache, "vendor"), "Dravenlit");
    EXPECT_EQ(xmlAttribute(cache, "category"), "Fx|EQ");
    EXPECT_EQ(xmlAttribute(cache, "version"), "3.1.0.0");
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_aux_inputs"), "2") << "the side chain";
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}
