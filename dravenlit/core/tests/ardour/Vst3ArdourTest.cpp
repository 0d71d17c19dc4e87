#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

constexpr const char* kBundle = DRAVENLIT_TESTPRODUCT_VST3_BUNDLE;
constexpr const char* kScriptFolder = DRAVENLIT_ARDOUR_SCRIPTS;
// Debian's Ardour 7, as the install script brings it.
const fs::path kArdourLibraries = "/usr/lib/ardour7";
const fs::path kScanner = kArdourLibraries / "ardour-vst3-scanner";
const fs::path kLuaSession = "/usr/bin/ardour7-lua";
// A host that runs longer than this has hung: the test fails instead of the CI.
constexpr std::chrono::seconds kHostTimeout{60};
// A session that the host's own fault ended is run this often in all.
constexpr int kSessionAttempts = 3;
constexpr int kFirstSignalExitCode = 128;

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

// What Vst3TestTone.lua plays: a 1 kHz sine of peak 0.1, so -20 dBFS, RMS 3 dB lower.
const double kToneRmsDb = 20.0 * std::log10(0.1 / std::sqrt(2.0));
constexpr int kSampleRate = 48000;
constexpr int kRenderSeconds = 3;
// The product's gain is exact and jumps at once, so only the 16-bit export rounds the levels.
constexpr double kToleranceDb = 0.1;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** A RIFF WAV file's integer PCM samples, interleaved, as -1..1. */
struct Wav {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::vector<double> samples;
};

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

/** nullopt when the file is no PCM WAV file of 16, 24 or 32 bits, or is cut short. */
std::optional<Wav> readWav(const fs::path& path) {
    const std::string bytes = readFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    Wav wav;
    bool hasFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            // 0xFFFE (extensible) carries PCM in its sub-format; its bits and rate sit where PCM's do.
            const std::uint32_t tag = littleEndian(bytes, body, 2);
            if (tag != 1 && tag != 0xFFFE) return std::nullopt;
            wav.channels = static_cast<int>(littleEndian(bytes, body + 2, 2));
            wav.sampleRate = static_cast<int>(littleEndian(bytes, body + 4, 4));
            wav.bits = static_cast<int>(littleEndian(bytes, body + 14, 2));
            if (wav.bits != 16 && wav.bits != 24 && wav.bits != 32) return std::nullopt;
            hasFormat = true;
        } else if (id == "data" && hasFormat) {
            const int width = wav.bits / 8;
            const double fullScale = std::ldexp(1.0, wav.bits - 1);
            for (std::size_t s = body; s + static_cast<std::size_t>(width) <= body + size; s += width) {
                const std::uint32_t raw = littleEndian(bytes, s, width) << (32 - wav.bits);
                wav.samples.push_back(static_cast<double>(static_cast<std::int32_t>(raw) >> (32 - wav.bits)) /
                                      fullScale);
            }
            return wav;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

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

/** RMS level in dB of one channel over [fromSecond, toSecond). */
double rmsDb(const Wav& wav, int channel, double fromSecond, double toSecond) {
    const auto channels = static_cast<std::size_t>(wav.channels);
    const auto first = static_cast<std::size_t>(fromSecond * wav.sampleRate);
    const auto last = static_cast<std::size_t>(toSecond * wav.sampleRate);
    double sum = 0.0;
    for (std::size_t frame = first; frame < last; ++frame) {
        const double x = wav.samples[frame * channels + static_cast<std::size_t>(channel)];
        sum += x * x;
    }
    return 10.0 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

/** The XML elements of one name in a scanner cache, each as its text. */
std::vector<std::string> elements(const std::string& xml, const std::string& name) {
    std::vector<std::string> found;
    const std::regex element("<" + name + "[ >/][^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

/** A parameter by the name the host shows, and a value in the host's range of it. */
struct HostValue {
    std::string parameter;
    double value;
};

std::string attribute(const std::string& element, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(element, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "(missing)";
    return match[1];
}

/** Ardour 7 hosting a copy of the test product's bundle from a fresh temporary home: its own configuration
    (VST 3 path, the test tone script), plug-in cache and data folders, so that the user's are never read or
    touched. Removed with the fixture. */
class ArdourVst3 : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(PROJECT_SANITIZER_ADDRESS) || defined(PROJECT_SANITIZER_THREAD)
        GTEST_SKIP()
            << "an instrumented plug-in needs the sanitizer's run-time in the host, and Ardour has none";
#endif
        for (const fs::path& needed : {kScanner, kLuaSession})
            if (!fs::exists(needed)) GTEST_SKIP() << "Ardour 7 is not installed: " << needed << " is missing";

        std::string pattern = (fs::temp_directory_path() / "dravenlit-vst3-ardour-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "home");
        fs::create_directories(root / "cache");
        fs::create_directories(root / "data");
        fs::create_directories(root / "config" / "ardour7" / "scripts");
        fs::create_directories(root / "vst3");
        bundleCopy = root / "vst3" / fs::path(kBundle).filename();
        fs::copy(kBundle, bundleCopy, fs::copy_options::recursive);
        // Ardour trusts a cache only when it is newer than the module file, to the second.
        for (const auto& entry : fs::recursive_directory_iterator(bundleCopy))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(1));
        fs::copy_file(fs::path(kScriptFolder) / "Vst3TestTone.lua",
                      root / "config" / "ardour7" / "scripts" / "Vst3TestTone.lua");
        std::ofstream(root / "config" / "ardour7" / "config")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
            << "    <Option name=\"plugin-path-vst3\" value=\"" << (root / "vst3").string() << "\"/>\n"
            << "  </Config>\n</Ardour>\n";
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_CACHE_HOME", (root / "cache").string()},
                       {"XDG_DATA_HOME", (root / "data").string()}};
    }

    void TearDown() override {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    /** What a host program left when it ended. */
    struct HostRun {
        int exitCode = 0;   // 128 + the signal for a program that died by one
        std::string output; // standard output, then standard error
    };

    /** Runs a host program to its end; nullopt when it did not start or hung, which fails the test. */
    std::optional<HostRun> run(const fs::path& program, const std::vector<std::string>& arguments,
                               std::map<std::string, std::string> extra = {}) {
        extra.insert(environment.begin(), environment.end());
        ChildProcess child(program.string(), arguments, extra, ChildProcess::ErrorOutput::captured);
        if (!child.started()) {
            ADD_FAILURE() << program << " did not start";
            return std::nullopt;
        }
        const std::optional<int> exitCode = child.wait(kHostTimeout);
        std::string output = child.output() + child.errorOutput();
        if (!exitCode) {
            ADD_FAILURE() << program << " hung and was killed after " << kHostTimeout.count() << " s:\n"
                          << output;
            return std::nullopt;
        }
        return HostRun{*exitCode, std::move(output)};
    }

    /** The scanner's cache of the bundle copy, rewritten even where an earlier scan left one; empty when it
        wrote none. The product's environment switches reach the plug-in through the scanner's environment. */
    std::string scan(const std::map<std::string, std::string>& switches = {}) {
        std::map<std::string, std::string> extra = switches;
        extra["LD_LIBRARY_PATH"] = kArdourLibraries.string();
        const std::optional<HostRun> scanner = run(kScanner, {"--force", bundleCopy.string()}, extra);
        if (!scanner) return {};
        scanLog = scanner->output;
        const fs::path caches = root / "cache" / "ardour7" / "vst";
        if (!fs::is_directory(caches)) return {};
        for (const auto& entry : fs::directory_iterator(caches))
            if (entry.path().extension() == ".v3i") return readFile(entry.path());
        return {};
    }

    /** Runs a session script that exports to file; the file written, if any. The session tool's exit code is
        not judged: it may crash while closing after a good export. Ardour 7's export itself now and then
        frees its format twice as it ends, and the process dies before the file is complete: only a session
        that died by a signal before its script reported the export runs again, its folder made anew. */
    std::optional<Wav> runSession(const std::vector<std::string>& arguments, const fs::path& file,
                                  const fs::path& madeFolder) {
        for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
            std::error_code ignored;
            if (!madeFolder.empty()) fs::remove_all(madeFolder, ignored);
            fs::remove(file, ignored);
            const std::optional<HostRun> session = run(kLuaSession, arguments);
            if (!session) return std::nullopt;
            renderLog += "--- " + file.filename().string() + ", attempt " + std::to_string(attempt) +
                         ": exit code " + std::to_string(session->exitCode) + "\n" + session->output;
            const bool diedBeforeExport = session->exitCode >= kFirstSignalExitCode &&
                                          session->output.find("\nexported ") == std::string::npos;
            if (!diedBeforeExport) break;
        }
        return readWav(file);
    }

    /** Exports the tone through the plug-in with the given parameters set through the host's parameters (the
        others left at what the plug-in gave the host), having saved the session; the file written, if any. */
    std::optional<Wav> render(const std::string& name, const std::vector<HostValue>& values) {
        std::vector<std::string> arguments = {
            (fs::path(kScriptFolder) / "Vst3Render.lua").string(),
            root.string(),
            name,
            std::to_string(kRenderSeconds),
            kProcessorClassId,
        };
        for (const HostValue& value : values) {
            arguments.push_back(value.parameter);
            arguments.push_back(std::to_string(value.value));
        }
        return runSession(arguments, root / (name + ".wav"), root / (name + "-session"));
    }

    /** Opens the session that render() saved as name, which fails unless the host shows the expected values
        again, and exports it as exportName; the file written, if any. */
    std::optional<Wav> reopen(const std::string& name, const std::string& exportName,
                              const std::vector<HostValue>& expected) {
        std::vector<std::string> arguments = {
            (fs::path(kScriptFolder) / "Vst3Reopen.lua").string(),
            root.string(),
            name,
            std::to_string(kRenderSeconds),
            exportName,
        };
        for (const HostValue& value : expected) {
            arguments.push_back(value.parameter);
            arguments.push_back(std::to_string(value.value));
        }
        return runSession(arguments, root / (exportName + ".wav"), {});
    }

    /** The plug-in's latency in samples as the host has it, once the given parameters were set through the
       host and the host made its next calls; nullopt when the session reported none. The product's
       environment switches reach the plug-in through the session tool's environment. */
    std::optional<int> hostLatency(int expected, const std::vector<HostValue>& values,
                                   const std::map<std::string, std::string>& switches) {
        std::vector<std::string> arguments = {
            (fs::path(kScriptFolder) / "Vst3Latency.lua").string(),
            root.string(),
            kProcessorClassId,
            std::to_string(expected),
        };
        for (const HostValue& value : values) {
            arguments.push_back(value.parameter);
            arguments.push_back(std::to_string(value.value));
        }
        std::error_code ignored;
        fs::remove_all(root / "latency-session", ignored);
        const std::optional<HostRun> session = run(kLuaSession, arguments, switches);
        if (!session) return std::nullopt;
        renderLog += "--- latency: exit code " + std::to_string(session->exitCode) + "\n" + session->output;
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

    fs::path root;
    fs::path bundleCopy;
    std::map<std::string, std::string> environment;
    std::string scanLog;
    // Every session's output in turn, so that a failure shows all that led to it.
    std::string renderLog;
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
        const std::vector<std::string> plugins = elements(cache, "VST3Info");
        ASSERT_EQ(plugins.size(), 1u) << cache << "\n" << scanLog;
        const std::string& info = plugins.front();
        EXPECT_EQ(attribute(info, "uid"), kProcessorClassId) << info;
        EXPECT_EQ(attribute(info, "name"), c.name);
        EXPECT_EQ(attribute(info, "vendor"), "Dravenlit");
        EXPECT_EQ(attribute(info, "category"), c.category);
        EXPECT_EQ(attribute(info, "version"), "2.3.4.0");
        EXPECT_EQ(attribute(info, "sdk-version"), "VST 3.6.9");
        EXPECT_EQ(attribute(info, "n_inputs"), c.audioInputs);
        EXPECT_EQ(attribute(info, "n_aux_inputs"), c.sideChainInputs);
        EXPECT_EQ(attribute(info, "n_outputs"), "2");
        EXPECT_EQ(attribute(info, "n_aux_outputs"), "0");
        EXPECT_EQ(attribute(info, "n_midi_inputs"), "1");
        EXPECT_EQ(attribute(info, "n_midi_outputs"), "0");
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
