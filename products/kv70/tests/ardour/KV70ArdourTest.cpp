// KV70.so of the build tree in Ardour 7: the scanner lists it, and a headless session plays a tone burst, then
// silence, through it with its parameters set by the host.
#include "platform/testing/ArdourHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::testing::ArdourHost;
using platform::testing::rmsDb;
using platform::testing::Wav;
using platform::testing::xmlAttribute;

constexpr const char* kVst2File = KV70_PLUGIN_FILE;
constexpr const char* kScriptFolder = KV70_ARDOUR_SCRIPTS;
// 'Zh$>' packed first character highest, as the scanner writes it.
constexpr const char* kUniqueId = "1516774462";

constexpr int kSampleRate = 48000;
constexpr double kBurstSeconds = 1.0;
constexpr double kRenderSeconds = 2.5;
// The tail is measured from 2.0 to 2.25 seconds, one second after the burst ends and still inside
// the 2.5 second render.
constexpr double kTailFrom = kBurstSeconds + 1.0;
constexpr double kTailTo = kTailFrom + 0.25;
constexpr double kLongerTailDb = 20.0;
constexpr double kBurstFloorDb = -45.0;
// By shell convention a death by signal gives 128 plus the signal number, so a segmentation fault,
// signal 11, reads as 139.
constexpr int kFirstSignalExitCode = 128;

// The name goes to the script and is also the stem of the exported file, so names within one list
// must differ.
struct Render {
    const char* name;
    double decay; // "Bass" and "Mid", host values
};

class KV70Session : public ArdourHost {
protected:
    KV70Session() : ArdourHost("kv70-session", kVst2Scanner) {}

    // Passes the script four fixed arguments and then a name and decay pair per render. The list
    // must not be empty, since its last entry names the export to wait for. The result keeps the
    // order of the list, with an empty entry where no file could be read.
    std::vector<std::optional<Wav>> renderAll(const std::vector<Render>& renders) {
        std::vector<std::string> arguments = {root.string(), std::to_string(kRenderSeconds),
                                              std::to_string(kBurstSeconds), kUniqueId};
        for (const Render& render : renders) {
            arguments.push_back(render.name);
            arguments.push_back(std::to_string(render.decay));
        }
        const std::string lastReport = "exported " + (root / renders.back().name).string() + ".wav";
        for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
            std::error_code ignored;
            // The session and exports of an earlier attempt are removed, so that a leftover file
            // cannot pass for a new result.
            fs::remove_all(root / "tail-session", ignored);
            for (const Render& render : renders)
                fs::remove(root / (std::string(render.name) + ".wav"), ignored);
            renderLog += "--- attempt " + std::to_string(attempt) + "\n";
            const std::optional<HostRun> session = runScript(fs::path(kScriptFolder) / "KV70Tail.lua", arguments);
            // No run at all ends the attempts. Otherwise exit code 139 without the last export's
            // report leads to a retry, while 139 with it, or an ordinary failure such as 1, ends
            // the loop.
            if (!session) break;
            // Ardour 7 may crash while closing after good exports: only an earlier death counts.
            if (session->exitCode < kFirstSignalExitCode || session->output.find(lastReport) != std::string::npos)
                break;
        }
        std::vector<std::optional<Wav>> wavs;
        for (const Render& render : renders)
            wavs.push_back(platform::testing::readWav(root / (std::string(render.name) + ".wav")));
        return wavs;
    }
};

TEST_F(KV70Session, ScannerListsKV70) {
    const fs::path copy = install(kVst2File, vst2Folder());
    const std::string cache = scan(kVst2Scanner, {copy.string()}, ".v2i");
    ASSERT_FALSE(cache.empty()) << "the scanner wrote no cache entry:\n" << scanLog;
    // The four characters are 0x5A, 0x68, 0x24 and 0x3E, which pack to 0x5A68243E, or 1516774462
    // in decimal.
    EXPECT_EQ(xmlAttribute(cache, "id"), kUniqueId) << cache;
    EXPECT_EQ(xmlAttribute(cache, "name"), "KV 70") << cache;
    EXPECT_EQ(xmlAttribute(cache, "n_inputs"), "2");
    EXPECT_EQ(xmlAttribute(cache, "n_outputs"), "2");
}

TEST_F(KV70Session, TailOfABurstIsLouderWithLongerBassAndMidDecays) {
    const fs::path copy = install(kVst2File, vst2Folder());
    ASSERT_FALSE(scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) << "the scanner wrote no cache entry:\n"
                                                                      << scanLog;
    // The shorter decay first: what is left of its tail when the longer one's export starts cannot raise it.
    const std::vector<Render> renders = {{"short", 0.1}, {"long", 0.8}};
    const std::vector<std::optional<Wav>> wavs = renderAll(renders);
    // These checks are fatal because the measurements below dereference both files.
    for (std::size_t r = 0; r < renders.size(); ++r) {
        ASSERT_TRUE(wavs[r]) << "no export at " << renders[r].decay << ":\n" << renderLog;
        ASSERT_EQ(wavs[r]->channels, 2) << renderLog;
        ASSERT_EQ(wavs[r]->sampleRate, kSampleRate);
    }
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        // The second half of the burst must be audible in both renders; two silent files would
        // make the tail comparison meaningless.
        for (const auto& wav : wavs)
            EXPECT_GT(rmsDb(*wav, channel, kBurstSeconds / 2, kBurstSeconds), kBurstFloorDb) << renderLog;
        const double shortTailDb = rmsDb(*wavs[0], channel, kTailFrom, kTailTo);
        const double longTailDb = rmsDb(*wavs[1], channel, kTailFrom, kTailTo);
        // 20 dB is a factor of ten in amplitude: tails at -40 and -65 dB differ by 25 and pass.
        EXPECT_GE(longTailDb - shortTailDb, kLongerTailDb)
            << "tail " << longTailDb << " dB at 0.8, " << shortTailDb << " dB at 0.1\n" << renderLog;
    }
}

} // namespace
