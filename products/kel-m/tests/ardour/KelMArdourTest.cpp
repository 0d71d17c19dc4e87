#include "products/kel-m/KelMParameters.h"

#include "dravenlit/core/tests/TestFiles.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

constexpr const char* kPluginPath = KELM_PLUGIN_PATH;
constexpr const char* kScriptFolder = KELM_ARDOUR_SCRIPTS;
constexpr const char* kVst3BundlePath = KELM_VST3_BUNDLE;
// Debian's Ardour 7, as the install script brings it.
const fs::path kArdourLibraries = "/usr/lib/ardour7";
const fs::path kScanner = kArdourLibraries / "ardour-vst-scanner";
const fs::path kVst3Scanner = kArdourLibraries / "ardour-vst3-scanner";
const fs::path kLuaSession = "/usr/bin/ardour7-lua";
// A host that runs longer than this has hung: the test fails instead of the CI.
constexpr std::chrono::seconds kHostTimeout{60};

// What KelMTestTone.lua plays: a 1 kHz sine of peak 0.1, so -20 dBFS, RMS 3 dB lower.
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
    const std::string bytes = testfiles::readFile(path);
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

std::string attribute(const std::string& xml, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "(missing)";
    return match[1];
}

std::string number(double value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

/** Ardour 7 hosting a copy of the plug-in file from a fresh temporary home: its own configuration (plug-in
    path, the test tone script), plug-in cache and data folders, so that the user's are never read or
    touched. Removed with the fixture. */
class ArdourHost : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(PROJECT_SANITIZER_ADDRESS) || defined(PROJECT_SANITIZER_THREAD)
        GTEST_SKIP() << "an instrumented plug-in needs the sanitizer's run-time in the host, and Ardour has none";
#endif
        for (const fs::path& needed : {kScanner, kLuaSession})
            if (!fs::exists(needed)) GTEST_SKIP() << "Ardour 7 is not installed: " << needed << " is missing";

        std::string pattern = (fs::temp_directory_path() / "kelm-ardour-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "home");
        fs::create_directories(root / "cache");
        fs::create_directories(root / "data");
        fs::create_directories(root / "config" / "ardour7" / "scripts");
        fs::create_directories(root / "vst");
        pluginCopy = root / "vst" / fs::path(kPluginPath).filename();
        fs::copy_file(kPluginPath, pluginCopy);
        // Ardour trusts a cache only when it is newer than the plug-in file, to the second.
        fs::last_write_time(pluginCopy, fs::last_write_time(pluginCopy) - std::chrono::hours(1));
        fs::copy_file(fs::path(kScriptFolder) / "KelMTestTone.lua",
                      root / "config" / "ardour7" / "scripts" / "KelMTestTone.lua");
        std::ofstream(root / "config" / "ardour7" / "config")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
            << "    <Option name=\"plugin-path-lxvst\" value=\"" << (root / "vst").string() << "\"/>\n"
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

    /** Runs a host program to its end; its output when it ended within the time-out, nullopt otherwise. */
    std::optional<std::string> run(const fs::path& program, const std::vector<std::string>& arguments,
                                   std::map<std::string, std::string> extra = {}) {
        extra.insert(environment.begin(), environment.end());
        ChildProcess child(program.string(), arguments, extra, ChildProcess::ErrorOutput::captured);
        if (!child.started()) return std::nullopt;
        const std::optional<int> exitCode = child.wait(kHostTimeout);
        std::string output = child.output() + child.errorOutput();
        if (!exitCode) {
            ADD_FAILURE() << program << " hung and was killed after " << kHostTimeout.count() << " s:\n"
                          << output;
            return std::nullopt;
        }
        return "exit code " + std::to_string(*exitCode) + "\n" + output;
    }

    /** The scanner's cache entry of the plug-in copy; empty when there is none. */
    std::string scan() {
        const std::optional<std::string> log =
            run(kScanner, {pluginCopy.string()}, {{"LD_LIBRARY_PATH", kArdourLibraries.string()}});
        if (!log) return {};
        scanLog = *log;
        const fs::path caches = root / "cache" / "ardour7" / "vst";
        if (!fs::is_directory(caches)) return {};
        for (const auto& entry : fs::directory_iterator(caches))
            if (entry.path().extension() == ".v2i") return testfiles::readFile(entry.path());
        return {};
    }

    /** Exports the tone through Kel-M with band 1 a bell at the tone's frequency of the given gain; the file
        written, if any. The session tool's exit code is not judged: it may crash while closing after a good
        export. */
    std::optional<Wav> render(const std::string& name, double gainDb) {
        const auto index = [](int offset) {
            return std::to_string(KelMParameters::bandParameterIndex(0, offset));
        };
        const std::vector<std::string> arguments = {
            (fs::path(kScriptFolder) / "KelMRender.lua").string(),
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
        const std::optional<std::string> log = run(kLuaSession, arguments);
        renderLog = log.value_or("");
        return readWav(root / (name + ".wav"));
    }

    fs::path root;
    fs::path pluginCopy;
    std::map<std::string, std::string> environment;
    std::string scanLog;
    std::string renderLog;
};

TEST_F(ArdourHost, ScannerIdentifiesThePlugin) {
    const std::string cache = scan();
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    EXPECT_EQ(attribute(cache, "id"), "1145779056") << cache;
    EXPECT_EQ(attribute(cache, "name"), "Dravenlit Kel-M 3");
    EXPECT_EQ(attribute(cache, "creator"), "Dravenlit");
    EXPECT_EQ(attribute(cache, "n_inputs"), "4");
    EXPECT_EQ(attribute(cache, "n_outputs"), "2");
    EXPECT_EQ(attribute(cache, "can_process_replace"), "1");
    EXPECT_EQ(attribute(cache, "has_editor"), "0");
}

TEST_F(ArdourHost, ExportedToneRisesByTheBellGain) {
    ASSERT_FALSE(scan().empty()) << "the scanner wrote no cache entry:\n" << scanLog;

    const std::optional<Wav> flat = render("flat", 0.0);
    ASSERT_TRUE(flat) << "no flat render:\n" << renderLog;
    const std::optional<Wav> raised = render("raised", 12.0);
    ASSERT_TRUE(raised) << "no raised render:\n" << renderLog;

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

TEST_F(ArdourHost, Vst3ScannerIdentifiesTheBundle) {
    if (!fs::exists(kVst3Scanner)) GTEST_SKIP() << kVst3Scanner << " is missing";
    const fs::path bundle = root / "vst3" / fs::path(kVst3BundlePath).filename();
    fs::create_directories(bundle.parent_path());
    fs::copy(kVst3BundlePath, bundle, fs::copy_options::recursive);
    const std::optional<std::string> log =
        run(kVst3Scanner, {bundle.string()}, {{"LD_LIBRARY_PATH", kArdourLibraries.string()}});
    ASSERT_TRUE(log.has_value());
    std::string cache;
    const fs::path caches = root / "cache" / "ardour7" / "vst";
    if (fs::is_directory(caches))
        for (const auto& entry : fs::directory_iterator(caches))
            if (entry.path().extension() == ".v3i") cache = testfiles::readFile(entry.path());
    ASSERT_NE(cache.find("<VST3Info"), std::string::npos) << "the scanner wrote no cache entry:\n" << *log;
    cache = cache.substr(cache.find("<VST3Info")); // past the XML declaration's own version
    EXPECT_EQ(attribute(cache, "name"), "Dravenlit Kel-M 3") << cache;
    EXPECT_EQ(attribute(cache, "vendor"), "Dravenlit");
    EXPECT_EQ(attribute(cache, "category"), "Fx|EQ");
    EXPECT_EQ(attribute(cache, "version"), "3.1.0.0");
    EXPECT_EQ(attribute(cache, "n_inputs"), "2");
    EXPECT_EQ(attribute(cache, "n_aux_inputs"), "2") << "the side chain";
    EXPECT_EQ(attribute(cache, "n_outputs"), "2");
}
