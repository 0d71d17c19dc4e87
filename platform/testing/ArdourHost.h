#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

/** A RIFF WAV file's integer PCM samples, interleaved, as -1..1. */
struct Wav {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::vector<double> samples;
};

/** nullopt when the file is no PCM WAV file of 16, 24 or 32 bits, or is cut short. */
std::optional<Wav> readWav(const std::filesystem::path& path);

/** RMS level in dB of one channel over [fromSecond, toSecond). */
double rmsDb(const Wav& wav, int channel, double fromSecond, double toSecond);

/** A whole file as bytes; empty when it cannot be read. */
std::string readFile(const std::filesystem::path& path);

/** The XML elements of one name in a host's cache, each as its text. */
std::vector<std::string> xmlElements(const std::string& xml, const std::string& name);

/** The first value of an attribute in XML text, "(missing)" when there is none. */
std::string xmlAttribute(const std::string& xml, const std::string& name);

/** Ardour 7 hosting copies of plug-ins from a fresh temporary home: its own configuration (plug-in paths, the
    shared test tone script), plug-in cache and data folders, so that the user's are never read or touched.
    Removed with the fixture. Skips where Ardour is missing or the build is instrumented. */
class ArdourHost : public ::testing::Test {
public:
    // Debian's Ardour 7, as the install script brings it.
    static const std::filesystem::path kLibraries;
    static const std::filesystem::path kVst2Scanner;
    static const std::filesystem::path kVst3Scanner;
    static const std::filesystem::path kLuaSession;
    // A session that the host's own fault ended is run this often in all.
    static constexpr int kSessionAttempts = 3;

protected:
    /** folderPrefix names the temporary home; scanner is the one the tests need besides the session tool. */
    ArdourHost(std::string folderPrefix, std::filesystem::path scanner);

    void SetUp() override;
    void TearDown() override;

    /** Where Ardour looks for VST 2 files and VST 3 bundles. */
    std::filesystem::path vst2Folder() const { return root / "vst"; }
    std::filesystem::path vst3Folder() const { return root / "vst3"; }

    /** Copies a plug-in file or bundle into folder, dated back: Ardour trusts a cache only when it is newer
       than the module file, to the second. The copy's path. */
    std::filesystem::path install(const std::filesystem::path& plugin, const std::filesystem::path& folder);

    /** What a host program left when it ended. */
    struct HostRun {
        int exitCode = 0;   // 128 + the signal for a program that died by one
        std::string output; // standard output, then standard error
    };

    /** Runs a host program to its end; nullopt when it did not start or hung, which fails the test. */
    std::optional<HostRun> run(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               std::map<std::string, std::string> extra = {});

    /** Runs a scanner on a plug-in copy and answers the cache it wrote with the given extension, empty when
       it wrote none; its output is kept in scanLog. extra reaches the plug-in through the scanner's
       environment. */
    std::string scan(const std::filesystem::path& scanner, const std::vector<std::string>& arguments,
                     const std::string& cacheExtension, std::map<std::string, std::string> extra = {});

    /** Runs a session script with the shared session module; its output is added to renderLog. */
    std::optional<HostRun> runScript(const std::filesystem::path& script,
                                     const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& extra = {});

    /** Runs a session script that exports to file; the file written, if any. The session tool's exit code is
        not judged: it may crash while closing after a good export. Ardour 7's export itself now and then
        frees its format twice as it ends, and the process dies before the file is complete: only a session
        that died by a signal before its script reported the export runs again, madeFolder removed first. */
    std::optional<Wav> exportSession(const std::filesystem::path& script,
                                     const std::vector<std::string>& arguments,
                                     const std::filesystem::path& file,
                                     const std::filesystem::path& madeFolder);

    std::filesystem::path root;
    std::map<std::string, std::string> environment;
    std::string scanLog;
    // Every session's output in turn, so that a failure shows all that led to it.
    std::string renderLog;

private:
    std::string prefix;
    std::filesystem::path neededScanner;
};

} // namespace platform::testing
