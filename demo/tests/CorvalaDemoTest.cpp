// The main demonstration run as a user runs it: its program in a folder of its own over an install laid out
// as scripts/demo.sh lays one out (the product plug-ins under lib/vst), each printed line's figures read
// back.
#include "bridge/testing/BridgeInstall.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

// 32-bit hosts may run under user-mode emulation, several times slower.
constexpr auto kDemoTimeout = std::chrono::seconds{240};
constexpr const char* kLsp64 = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";

/** The first line of the output that holds `marker`, else nothing. */
std::optional<std::string> lineWith(const std::string& output, const std::string& marker) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(marker) != std::string::npos) return line;
    return std::nullopt;
}

/** The numbers that `pattern`'s groups catch in `line`, else nothing. */
std::optional<std::vector<double>> figures(const std::string& line, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(pattern))) return std::nullopt;
    std::vector<double> numbers;
    for (std::size_t i = 1; i < match.size(); ++i)
        numbers.push_back(std::stod(match[i].str()));
    return numbers;
}

/** The working folder for the life of the guard: the demo places its bridging files below its own. */
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous;
};

struct BridgedLine {
    std::string marker;
    std::string host;
    const char* catches;
};

} // namespace

TEST(CorvalaDemo, playsEachProductAndBridgesTestAndDebianPluginsPrintingWhatItMeasured) {
    bridge::test::BridgeInstall install("CorvalaDemo");
    const fs::path products = install.installFolder() / "lib" / "vst";
    fs::create_directories(products);
    fs::create_symlink(KELM_PLUGIN_PATH, products / "Kel-M.so");
    fs::create_symlink(KELN_PLUGIN_PATH, products / "Kel-N.so");
    fs::create_symlink(GULLMOTH_PLUGIN_PATH, products / "GullmothReverb.so");
    fs::create_symlink(TESSA4_PLUGIN_PATH, products / "Tessa-4.so");
    fs::create_symlink(DUSKHALL_PLUGIN_PATH, products / "Duskhall.so");
    fs::create_symlink(PELM_EQ_PLUGIN_PATH, products / "PelmV90SeriesEQ.so");
    fs::create_symlink(SORVAN_PLUGIN_PATH, products / "SorvanMaximizer.so");
    fs::create_symlink(KV70_PLUGIN_PATH, products / "KV70.so");
    fs::create_symlink(LUMVALE_PLUGIN_PATH, products / "Lum-Vale.so");
    const bool bridges32 = *BRIDGE_PEER_KESTRUN_PATH && fs::exists(BRIDGE_PEER_KESTRUN_PATH) &&
                           *VST2_PEER_TESTPLUGIN_PATH && fs::exists(VST2_PEER_TESTPLUGIN_PATH);
    std::vector<std::string> arguments{"--lsp32", LSP_I386_FOLDER, install.installFolder().string(),
                                       VST2_TESTPLUGIN_PATH};
    if (bridges32) arguments.push_back(install.addPlugin(VST2_PEER_TESTPLUGIN_PATH, "TestPlugin32.so"));

    const fs::path home = install.root / "home";
    fs::create_directories(home);
    std::optional<int> status;
    std::string output;
    {
        const WorkingFolder demoFolder(install.root / "demo");
        // JUCE asks the desktop's gsettings for its theme, whose dconf keeps a cache in the home: the
        // desktop's own, kept in memory here so that the home shows what the products write. The demonstration
        // has no screen, and JUCE would take ":0" for a missing DISPLAY, where another test's server may run.
        ChildProcess demo(DEMO_PROGRAM_PATH, arguments,
                          {{"XDG_DATA_HOME", (install.root / "data").string()}, {"HOME", home.string()},
                           {"GSETTINGS_BACKEND", "memory"}, {"DISPLAY", "unix:65000"}},
                          ChildProcess::ErrorOutput::captured);
        ASSERT_TRUE(demo.started());
        status = demo.wait(kDemoTimeout);
        output = demo.output() + demo.errorOutput();
    }
    ASSERT_TRUE(status) << "still running after " << kDemoTimeout.count() << " s:\n" << output;
    EXPECT_EQ(*status, 0) << output;

    // The bridged test plug-ins, each in a host of its word size, at the gain the demo sets.
    std::vector<BridgedLine> bridged{{"TestPlugin.so (64-bit)", "kestrun64", "the 64-bit test plug-in"}};
    if (bridges32) bridged.push_back({"TestPlugin32.so (32-bit)", "kestrun", "the 32-bit test plug-in"});
    for (const BridgedLine& b : bridged) {
        SCOPED_TRACE(b.catches);
        const auto block = output.find(b.marker);
        ASSERT_NE(block, std::string::npos) << output;
        const std::string rest = output.substr(block);
        EXPECT_TRUE(lineWith(rest, "runs in process").value_or("").ends_with("/" + b.host)) << output;
        EXPECT_EQ(figures(lineWith(rest, "processed").value_or(""), R"(gain (-?[0-9.]+) dB)"),
                  std::vector<double>{-6.02})
            << output;
    }
    EXPECT_TRUE(lineWith(output, "all plug-ins bridged")) << output;

    const auto kelM = lineWith(output, "Kel-M:");
    ASSERT_TRUE(kelM) << output;
    const auto bell = figures(*kelM, R"(measured at ([-+][0-9.]+) dB)");
    ASSERT_TRUE(bell) << *kelM;
    EXPECT_NEAR(bell->at(0), 12.0, 0.05) << *kelM;

    const auto kelN = lineWith(output, "Kel-N:");
    ASSERT_TRUE(kelN) << output;
    const auto tails = figures(*kelN, R"(Space 40% \(.+\): (-?[0-9.]+) dB 1 s after a 10 ms burst; )"
                                      R"(Space 80% \(.+\): (-?[0-9.]+) dB$)");
    ASSERT_TRUE(tails) << *kelN;
    EXPECT_GT(tails->at(1), tails->at(0)) << "the larger space rings longer: " << *kelN;

    const auto gullmoth = lineWith(output, "Gullmoth Reverb:");
    ASSERT_TRUE(gullmoth) << output;
    const auto echoes = figures(*gullmoth, R"(echo measured at ([0-9.]+) ms left, ([0-9.]+) ms right$)");
    ASSERT_TRUE(echoes) << *gullmoth;
    EXPECT_NEAR(echoes->at(0), 100.0, 1.0) << *gullmoth;
    EXPECT_NEAR(echoes->at(1) - echoes->at(0), 3.0, 0.5) << "the right channel's offset: " << *gullmoth;

    const auto duskhall = lineWith(output, "Duskhall:");
    ASSERT_TRUE(duskhall) << output;
    const auto crowd = figures(*duskhall, R"(correlated at (-?[0-9.]+), ([0-9]+)% of the energy more than 5 Hz)");
    ASSERT_TRUE(crowd) << *duskhall;
    EXPECT_LT(crowd->at(0), 0.9) << "the crowd spreads a mono tone over both sides: " << *duskhall;
    EXPECT_GE(crowd->at(1), 20.0) << "its shifts move the tone: " << *duskhall;
    EXPECT_NE(duskhall->find("\"1 Many Monks\""), std::string::npos) << *duskhall;

    const auto pelm = lineWith(output, "Pelm V90 series EQ:");
    ASSERT_TRUE(pelm) << output;
    const auto lift = figures(*pelm, R"(lifts a 1 kHz tone by ([-+][0-9.]+) dB; )"
                                     R"(bypassed, the tone comes out at ([-+][0-9.]+) dB)");
    ASSERT_TRUE(lift) << *pelm;
    EXPECT_NEAR(lift->at(0), 12.0, 0.05) << *pelm;
    EXPECT_NEAR(lift->at(1), 0.0, 0.005) << "bypass passes the tone as it is: " << *pelm;

    const auto sorvan = lineWith(output, "Sorvan Maximizer:");
    ASSERT_TRUE(sorvan) << output;
    const auto limited = figures(*sorvan, R"(peaks at (-?[0-9.]+) dBFS, ([0-9]+) samples of latency)");
    ASSERT_TRUE(limited) << *sorvan;
    EXPECT_NEAR(limited->at(0), -10.0, 0.2) << "20 dB of drive held at full scale, then the ceiling: " << *sorvan;
    EXPECT_EQ(limited->at(1), 238.0) << "the default 1 ms window at 48 kHz: " << *sorvan;

    const auto tessa = lineWith(output, "Tessa-4:");
    ASSERT_TRUE(tessa) << output;
    const auto band = figures(*tessa, R"(band 3 at \+12 dB and 1 kHz measured at ([-+][0-9.]+) dB)");
    ASSERT_TRUE(band) << *tessa;
    EXPECT_NEAR(band->at(0), 12.0, 0.05) << *tessa;

    const auto lumVale = lineWith(output, "Lum Vale:");
    ASSERT_TRUE(lumVale) << output;
    const auto below = figures(*lumVale, R"(the right output (-?[0-9.]+) dB below the left)");
    ASSERT_TRUE(below) << *lumVale;
    EXPECT_NEAR(below->at(0), 33.9, 0.5) << "a source at -90 degrees: 0.075 m against 0.275 m: " << *lumVale;

    // KV 70 fully wet: a tail that rings on audibly yet has decayed, and rings on longer with longer decays.
    const auto kv70 = lineWith(output, "KV 70:");
    ASSERT_TRUE(kv70) << output;
    const auto reverb = figures(*kv70, R"(leaves a tail of (-?[0-9.]+) dB 1 s later with Bass and Mid at 0\.1 and )"
                                       R"((-?[0-9.]+) dB at 0\.8$)");
    ASSERT_TRUE(reverb) << *kv70;
    EXPECT_LT(reverb->at(0), -10.0) << "the tail decays: " << *kv70;
    EXPECT_GT(reverb->at(1), -100.0) << "the tail is louder than silence: " << *kv70;
    EXPECT_GE(reverb->at(1) - reverb->at(0), 20.0) << "longer decays ring on: " << *kv70;

    // LSP's limiter at a -12 dB threshold, fed a sine peaking at -6 dBFS, where it can be bridged; else the
    // line says why not.
    struct DebianLine {
        const char* marker;
        bool installed;
        const char* host;
    };
    const DebianLine debian[] = {
        {"lsp-plugins-vst, 64-bit)", fs::exists(kLsp64), "kestrun64"},
        {"lsp-plugins-vst, 32-bit)", bridges32 && fs::exists(fs::path(LSP_I386_FOLDER) / "limiter-stereo.so"),
         "kestrun"},
    };
    for (const DebianLine& d : debian) {
        SCOPED_TRACE(d.marker);
        const auto line = lineWith(output, d.marker);
        ASSERT_TRUE(line) << output;
        if (line->find("skipped: ") != std::string::npos) {
            // Installed and bridgeable, it is skipped only where emulation keeps the i386 build from its
            // core.
            EXPECT_TRUE(!d.installed || line->find("emulation") != std::string::npos) << *line;
            continue;
        }
        EXPECT_NE(line->find(std::string("bridged into ") + d.host + ":"), std::string::npos) << *line;
        const auto levels = figures(*line, R"(peaking at (-?[0-9.]+) dBFS in, at (-?[0-9.]+) dBFS out)");
        ASSERT_TRUE(levels) << *line;
        EXPECT_NEAR(levels->at(0), -6.0, 0.1) << *line;
        EXPECT_NEAR(levels->at(1), -12.0, 0.5) << *line;
    }

    // Settings, documents and data went where they were pointed; nothing into the user's home.
    EXPECT_TRUE(fs::is_empty(home)) << fs::begin(fs::directory_iterator(home))->path();
    EXPECT_TRUE(fs::exists(install.root / "data")) << "the products keep their data where XDG_DATA_HOME says";
}
