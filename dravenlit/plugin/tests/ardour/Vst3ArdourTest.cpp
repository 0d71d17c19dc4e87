#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::readFile;
using platform::testing::rmsDb;
using platform::testing::Wav;
using platform::testing::xmlAttribute;
using platform::testing::xmlElements;

constexpr const char* kBundle = DRAVENLIT_TESTPRODUCT_VST3_BUNDLE;
constexpr const char* kScriptFolder = DRAVENLIT_ARDOUR_SCRIPTS;

// The test product as a host lists it: its full name with the major version of 2.3.4; its processor class id
// in the host's writing, which is how the session finds it whatever the name.
constexpr const char* kPluginName = "Dravenlit TestProduct 2";
constexpr const char* kProcessorClassId = "72C4DB717A4D459AB97E51745D84B39D";
constexpr const char* kGainName = "Gain";
constexpr const char* kBypassName = "Host Bypass";
constexpr const char* kWidthName = "Weite Öffnung";
// The gain's id, which the host writes as the port of its own record of the value.
constexpr int kGainId = 0;
constexpr double kDefaultGain = 1.0;
// Twice the default, the middle of the parameter's 0 to 4.
constexpr double kRaisedGain = 2.0;
const double kRaisedByDb = 20.0 * std::log10(kRaisedGain / kDefaultGain);

// What the shared test tone plays: a 1 kHz sine of peak 0.1, so -20 dBFS, RMS 3 dB lower.
const double kToneRmsDb = 20.0 * std::log10(0.1 / std::sqrt(2.0));
constexpr int kSampleRate = 48000;
constexpr int kRenderSeconds = 3;
// The product's gain is exact and jumps at once, so only the 16-bit export rounds the levels.
constexpr double kToleranceDb = 0.1;

/** Whether an export holds the whole range at the session's rate in stereo, so that levels can be measured.
 */
::testing::AssertionResult isWholeExport(const Wav& wav) {
    const auto frames = static_cast<std::size_t>(kRenderSeconds * kSampleRate);
    if (wav.channels == 2 && wav.sampleRate == kSampleRate && wav.samples.size() == 2 * frames)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the export has " << wav.channels << " channels at " << wav.sampleRate << " Hz and "
           << wav.samples.size() << " samples, not 2 at " << kSampleRate << " Hz and " << 2 * frames;
}

/** A parameter by the name the host shows, and a value in the host's range of it. */
struct HostValue {
    std::string parameter;
    double value;
};

/** A session script's arguments, then each value as its parameter's name and the value. */
std::vector<std::string> withValues(std::vector<std::string> arguments,
                                    const std::vector<HostValue>& values) {
    for (const HostValue& value : values) {
        arguments.push_back(value.parameter);
        arguments.push_back(std::to_string(value.value));
    }
    return arguments;
}

/** Ardour 7 hosting a copy of the test product's bundle. */
class ArdourVst3 : public ArdourHost {
protected:
    ArdourVst3() : ArdourHost("dravenlit-vst3-ardour", kVst3Scanner) {}

    void SetUp() override {
        ArdourHost::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        bundleCopy = install(kBundle, vst3Folder());
    }

    /** The scanner's cache of the bundle copy, rewritten even where an earlier scan left one; empty when it
        wrote none. The product's environment switches reach the plug-in through the scanner's environment. */
    std::string scan(const std::map<std::string, std::string>& switches = {}) {
        return ArdourHost::scan(kVst3Scanner, {"--force", bundleCopy.string()}, ".v3i", switches);
    }

    /** Exports the tone through the plug-in with the given parameters set through the host's parameters (the
        others left at what the plug-in gave the host), having saved the session; the file written, if any. */
    std::optional<Wav> render(const std::string& name, const std::vector<HostValue>& values) {
        const std::vector<std::string> arguments =
            withValues({root.string(), name, std::to_string(kRenderSeconds), kProcessorClassId}, values);
        return exportSession(fs::path(kScriptFolder) / "Vst3Render.lua", arguments, root / (name + ".wav"),
                             root / (name + "-session"));
    }

    /** Opens the session that render() saved as name, which fails unless the host shows the expected values
        again, and exports it as exportName; the file written, if any. */
    std::optional<Wav> reopen(const std::string& name, const std::string& exportName,
                              const std::vector<HostValue>& expected) {
        const std::vector<std::string> arguments =
            withValues({root.string(), name, std::to_string(kRenderSeconds), exportName}, expected);
        return exportSession(fs::path(kScriptFolder) / "Vst3Reopen.lua", arguments,
                             root / (exportName + ".wav"), {});
    }

    /** The plug-in's latency in samples as the host has it, once the given parameters were set through the
       host and the host made its next calls; nullopt when the session reported none. The product's
       environment switches reach the plug-in through the session tool's environment. */
    std::optional<int> hostLatency(int expected, const std::vector<HostValue>& values,
                                   const std::map<std::string, std::string>& switches) {
        const std::vector<std::string> arguments =
            withValues({root.string(), kProcessorClassId, std::to_string(expected)}, values);
        std::error_code ignored;
        fs::remove_all(root / "latency-session", ignored);
        const std::optional<HostRun> session =
            runScript(fs::path(kScriptFolder) / "Vst3Latency.lua", arguments, switches);
        if (!session) return std::nullopt;
        std::optional<int> latency;
        const std::regex line("(^|\n)latency ([0-9]+)");
        for (auto it = std::sregex_iterator(session->output.begin(), session->output.end(), line);
             it != std::sregex_iterator(); ++it)
            latency = std::stoi((*it)[2]);
        return latency;
    }

    /** The saved session file of render()'s session name. */
    fs::path sessionFile(const std::string& name) const {
        return root / (name + "-session") / (name + ".ardour");
    }

    fs::path bundleCopy;
};

/** A build of the test product by its environment switches, and what a host must see of it. */
struct ScanCase {
    const char* what;
    std::map<std::string, std::string> switches;
    const char* name;
    const char* category;
    const char* audioInputs;
    const char* sideChainInputs;
};

TEST_F(ArdourVst3, ScannerIdentifiesTheBundle) {
    const ScanCase cases[] = {
        {"the effect as built", {}, kPluginName, "Fx", "2", "2"},
        {"an equaliser", {{"DRAVENLIT_TESTPRODUCT_CATEGORY", "5"}}, kPluginName, "Fx|EQ", "2", "2"},
        {"an unknown category", {{"DRAVENLIT_TESTPRODUCT_CATEGORY", "42"}}, kPluginName, "Fx", "2", "2"},
        // Mono, surround and chunk state, but no side chain: no auxiliary bus.
        {"no side chain", {{"DRAVENLIT_TESTPRODUCT_FLAGS", "0x86"}}, kPluginName, "Fx", "2", "0"},
        {"an instrument with its side chain",
         {{"DRAVENLIT_TESTPRODUCT_INSTRUMENT", "1"}},
         kPluginName,
         "Instrument|Synth|Fx",
         "0",
         "2"},
        {"an instrument without side chain",
         {{"DRAVENLIT_TESTPRODUCT_INSTRUMENT", "1"}, {"DRAVENLIT_TESTPRODUCT_FLAGS", "0x86"}},
         kPluginName,
         "Instrument|Synth",
         "0",
         "0"},
        {"a renamed product",
         {{"DRAVENLIT_TESTPRODUCT_NAME", "Other Name"}},
         "Dravenlit Other Name 2",
         "Fx",
         "2",
         "2"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cache = scan(c.switches);
        ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache:\n" << scanLog;
        // The controller class is the processor's partner, never a plug-in of its own.
        const std::vector<std::string> plugins = xmlElements(cache, "VST3Info");
        ASSERT_EQ(plugins.size(), 1u) << cache << "\n" << scanLog;
        const std::string& info = plugins.front();
        EXPECT_EQ(xmlAttribute(info, "uid"), kProcessorClassId) << info;
        EXPECT_EQ(xmlAttribute(info, "name"), c.name);
        EXPECT_EQ(xmlAttribute(info, "vendor"), "Dravenlit");
        EXPECT_EQ(xmlAttribute(info, "category"), c.category);
        EXPECT_EQ(xmlAttribute(info, "version"), "2.3.4.0");
        EXPECT_EQ(xmlAttribute(info, "sdk-version"), "VST 3.6.9");
        EXPECT_EQ(xmlAttribute(info, "n_inputs"), c.audioInputs);
        EXPECT_EQ(xmlAttribute(info, "n_aux_inputs"), c.sideChainInputs);
        EXPECT_EQ(xmlAttribute(info, "n_outputs"), "2");
        EXPECT_EQ(xmlAttribute(info, "n_aux_outputs"), "0");
        EXPECT_EQ(xmlAttribute(info, "n_midi_inputs"), "1");
        EXPECT_EQ(xmlAttribute(info, "n_midi_outputs"), "0");
    }
}

TEST_F(ArdourVst3, ExportedToneFollowsTheGainParameter) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache:\n" << scanLog;

    const std::optional<Wav> plain = render("plain", {});
    ASSERT_TRUE(plain) << "no export at the default gain:\n" << renderLog;
    const std::optional<Wav> raised = render("raised", {{kGainName, kRaisedGain}});
    ASSERT_TRUE(raised) << "no export at the raised gain:\n" << renderLog;

    ASSERT_TRUE(isWholeExport(*plain)) << renderLog;
    ASSERT_TRUE(isWholeExport(*raised)) << renderLog;
    // The first second is left out: the tone starts there, and a host may still settle its buffers.
    for (int channel = 0; channel < 2; ++channel) {
        const double plainDb = rmsDb(*plain, channel, 1.0, kRenderSeconds);
        const double raisedDb = rmsDb(*raised, channel, 1.0, kRenderSeconds);
        // At the default gain the tone passes unchanged: the default reached the processor, no side chain is
        // added and nothing is lost.
        EXPECT_NEAR(plainDb, kToneRmsDb, kToleranceDb) << "channel " << channel;
        EXPECT_NEAR(raisedDb - plainDb, kRaisedByDb, kToleranceDb) << "channel " << channel;
    }
}

TEST_F(ArdourVst3, HostBypassPassesTheToneUnchanged) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache:\n" << scanLog;

    const std::optional<Wav> bypassed = render("bypassed", {{kGainName, kRaisedGain}, {kBypassName, 1.0}});
    ASSERT_TRUE(bypassed) << "no export with the plug-in bypassed:\n" << renderLog;
    ASSERT_TRUE(isWholeExport(*bypassed)) << renderLog;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(rmsDb(*bypassed, channel, 1.0, kRenderSeconds), kToneRmsDb, kToleranceDb)
            << "channel " << channel;
}

TEST_F(ArdourVst3, ReopenedSessionTakesTheGainFromThePluginsState) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache:\n" << scanLog;
    const std::optional<Wav> saved = render("saved", {{kGainName, kRaisedGain}});
    ASSERT_TRUE(saved) << "no export before the session was saved:\n" << renderLog;

    // The host keeps its own record of every value beside the plug-in's state and would set the gain from it:
    // without that record, only the plug-in's state brings the gain back.
    const fs::path session = sessionFile("saved");
    std::string text = readFile(session);
    ASSERT_FALSE(text.empty()) << "the session was not saved:\n" << renderLog;
    for (const std::string& record : {"<Port id=\"" + std::to_string(kGainId) + "\" value=\"[^\"]*\"/>\\s*",
                                      std::string("<Controllable name=\"") + kGainName + "\"[^>]*/>\\s*"}) {
        const std::regex pattern(record);
        ASSERT_EQ(
            std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()), 1)
            << "the session file has no single " << record << ":\n"
            << text;
        text = std::regex_replace(text, pattern, "");
    }
    std::ofstream(session, std::ios::binary | std::ios::trunc) << text;

    const std::optional<Wav> reopened = reopen("saved", "reopened", {{kGainName, kRaisedGain}});
    ASSERT_TRUE(reopened) << "no export of the reopened session:\n" << renderLog;
    ASSERT_TRUE(isWholeExport(*reopened)) << renderLog;
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(rmsDb(*reopened, channel, 1.0, kRenderSeconds), kToneRmsDb + kRaisedByDb, kToleranceDb)
            << "channel " << channel;
}

/** A latency the test product starts with or its core changes to, and what the host must then have. */
struct LatencyCase {
    const char* what;
    std::map<std::string, std::string> switches;
    std::vector<HostValue> values;
    int expected;
};

TEST_F(ArdourVst3, HostHasTheLatencyThePluginReports) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache:\n" << scanLog;
    // With the width switch, the core asks for 100 samples per unit of width whenever the width changes.
    const LatencyCase cases[] = {
        {"a latency from the start", {{"DRAVENLIT_TESTPRODUCT_LATENCY", "64"}}, {}, 64},
        {"a latency the core raises",
         {{"DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH", "1"}},
         {{kWidthName, 1.5}},
         150},
        {"a latency the core drops to none",
         {{"DRAVENLIT_TESTPRODUCT_LATENCY", "64"}, {"DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH", "1"}},
         {{kWidthName, 0.0}},
         0},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hostLatency(c.expected, c.values, c.switches), c.expected) << renderLog;
        renderLog.clear();
    }
}

} // namespace
