// The reverb's build-tree VST 2 file playing in Ardour 7: a tone burst, then silence, in a headless session.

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

constexpr const char* kVst2File = KELN_PLUGIN_PATH;
constexpr const char* kScriptFolder = KELN_ARDOUR_SCRIPTS;
// The reverb's VST 2 id, as the host writes it.
constexpr const char* kReverbId = "1146769010";

constexpr int kSampleRate = 48000;
// Short renders: the burst, then just past the moment the tail is measured.
constexpr double kBurstSeconds = 1.0;
constexpr double kRenderSeconds = 2.5;
constexpr double kTailFrom = kBurstSeconds + 1.0;
constexpr double kTailTo = kTailFrom + 0.25;
constexpr double kLongerTailDb = 20.0;
// The shared test tone is -23 dBFS RMS; the wet sound of its burst comes out well above this.
constexpr double kBurstFloorDb = -45.0;

// Host values: the host's 0 to 1 spans each parameter's range, so Mix (0 to 100 %) is 100 % at 1, and Space
// (0 to 1) is itself.
constexpr double kFullyWet = 1.0;
// What a session tool that died by a signal exits with, at least.
constexpr int kFirstSignalExitCode = 128;

/** A render of the session: the export's name and the Space it is made at. */
struct Render {
    const char* name;
    double space;
};

class KelNSession : public ArdourHost {
protected:
    KelNSession() : ArdourHost("keln-session", kVst2Scanner) {}

    /** Runs the one session that exports every render in turn; each export read back, nullopt where it is
        missing. A session that its host's own fault ended before the last export is run again. */
    std::vector<std::optional<Wav>> renderAll(const std::vector<Render>& renders) {
        std::vector<std::string> arguments = {root.string(), std::to_string(kRenderSeconds),
                                              std::to_string(kBurstSeconds), kReverbId,
                                              std::to_string(kFullyWet)};
        for (const Render& render : renders) {
            arguments.push_back(render.name);
            arguments.push_back(std::to_string(render.space));
        }
        const std::string lastReport = "exported " + (root / renders.back().name).string() + ".wav";
        for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
            std::error_code ignored;
            fs::remove_all(root / "tail-session", ignored);
            for (const Render& render : renders)
                fs::remove(root / (std::string(render.name) + ".wav"), ignored);
            renderLog += "--- attempt " + std::to_string(attempt) + "\n";
            const std::optional<HostRun> session =
                runScript(fs::path(kScriptFolder) / "KelNTail.lua", arguments);
            if (!session) break;
            // Ardour 7 may crash while closing after good exports: only an earlier death counts.
            if (session->exitCode < kFirstSignalExitCode ||
                session->output.find(lastReport) != std::string::npos)
                break;
        }
        std::vector<std::optional<Wav>> wavs;
        for (const Render& render : renders)
            wavs.push_back(platform::testing::readWav(root / (std::string(render.name) + ".wav")));
        return wavs;
    }
};

TEST_F(KelNSession, TailOfABurstLastsLongerInALargerSpace) {
    const fs::path copy = install(kVst2File, vst2Folder());
    ASSERT_FALSE(scan(kVst2Scanner, {copy.string()}, ".v2i").empty()) << "the scanner wrote no cache entry:\n"
                                                                      << scanLog;

    // The smaller space first: what little of its tail is left when the larger one's export starts cannot
    // raise the larger one's.
    const std::vector<Render> renders = {{"small", 0.2}, {"large", 0.8}};
    const std::vector<std::optional<Wav>> wavs = renderAll(renders);
    for (std::size_t r = 0; r < renders.size(); ++r) {
        ASSERT_TRUE(wavs[r]) << "no export at Space " << renders[r].space << ":\n" << renderLog;
        ASSERT_EQ(wavs[r]->channels, 2) << renderLog;
        ASSERT_EQ(wavs[r]->sampleRate, kSampleRate);
        ASSERT_EQ(wavs[r]->samples.size(), static_cast<std::size_t>(2 * kRenderSeconds * kSampleRate));
    }
    const Wav& small = *wavs[0];
    const Wav& large = *wavs[1];
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        // The region played through the plug-in at all: else two silent tails would tell nothing.
        for (const Wav* wav : {&small, &large})
            EXPECT_GT(rmsDb(*wav, channel, kBurstSeconds / 2, kBurstSeconds), kBurstFloorDb) << renderLog;
        const double smallTailDb = rmsDb(small, channel, kTailFrom, kTailTo);
        const double largeTailDb = rmsDb(large, channel, kTailFrom, kTailTo);
        EXPECT_GE(largeTailDb - smallTailDb, kLongerTailDb)
            << "tail " << largeTailDb << " dB at Space " << renders[1].space << ", " << smallTailDb
            << " dB at Space " << renders[0].space << "\n"
            << renderLog;
    }
}

} // namespace
