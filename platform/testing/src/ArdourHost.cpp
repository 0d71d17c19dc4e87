/*
 * Runs Ardour's scanners and its Lua session tool as child processes in a throwaway home, and
 * turns what they leave behind into text and samples that tests can check. SetUp() builds the
 * folders and the environment, which run() hands to the programs it starts, so it has to come
 * first. scan() and runScript() both go through run(); exportSession() repeats runScript() where
 * needed and ends in readWav(). The free functions hold no state and work on files, samples or XML
 * text alone.
 */
#include "platform/testing/ArdourHost.h"

#include "platform/testing/ChildProcess.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>

namespace platform::testing {

namespace fs = std::filesystem;

namespace {

// A host that runs longer than this has hung: the test fails instead of the CI.
constexpr std::chrono::seconds kHostTimeout{60};
// Exit codes from here up mean death by a signal: 134 is 128 + 6, an abort.
constexpr int kFirstSignalExitCode = 128;
// The session scripts' shared module, passed to each as its first argument.
const fs::path kScriptFolder = ARDOUR_TEST_SCRIPTS;
// Built from kScriptFolder, so it has to stay below it: constants of one file are initialised in
// the order they stand.
const fs::path kSessionModule = kScriptFolder / "ArdourSession.lua";
const fs::path kTestTone = kScriptFolder / "TestTone.lua";

// Goes from the highest byte down: 44 AC 00 00 becomes 0xAC, then 0xAC44, which is 44100. The
// caller makes sure that the bytes exist and that size is at most 4. Without the unsigned cast, a
// byte such as 0xAC could be sign-extended and spoil the upper bits.
std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the chunks after the 12-byte header, skipping unknown ones, and returns at the first data
// chunk that follows a usable format chunk. Without such a pair the answer is nullopt.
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
        // The loop condition keeps body within the file, so this subtraction cannot wrap, whereas
        // a sum with a huge size might on a 32-bit build.
        if (size > bytes.size() - body) return std::nullopt;
        // The last field read below ends at byte 16 of the chunk, hence the minimum.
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
            // For 16 bits this is 32768, so -32768 becomes -1 and 32767 just under 1.
            const double fullScale = std::ldexp(1.0, wav.bits - 1);
            for (std::size_t s = body; s + static_cast<std::size_t>(width) <= body + size; s += width) {
                // Moves the sample's sign bit up to bit 31 and shifts back as a signed number,
                // which fills the top with the sign: 24-bit FF FF FF becomes 0xFFFFFF00, then -1.
                const std::uint32_t raw = littleEndian(bytes, s, width) << (32 - wav.bits);
                wav.samples.push_back(static_cast<double>(static_cast<std::int32_t>(raw) >> (32 - wav.bits)) /
                                      fullScale);
            }
            return wav;
        }
        // RIFF pads chunks of odd size with one byte: a chunk of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// channel counts from 0. The range must lie within the samples and hold at least one frame, as
// neither is checked here.
double rmsDb(const Wav& wav, int channel, double fromSecond, double toSecond) {
    const auto channels = static_cast<std::size_t>(wav.channels);
    const auto first = static_cast<std::size_t>(fromSecond * wav.sampleRate);
    const auto last = static_cast<std::size_t>(toSecond * wav.sampleRate);
    double sum = 0.0;
    for (std::size_t frame = first; frame < last; ++frame) {
        // At 48000 Hz, 0.5 s is frame 24000; channel 1 of a stereo file then sits at index 48001.
        const double x = wav.samples[frame * channels + static_cast<std::size_t>(channel)];
        sum += x * x;
    }
    // Ten times the logarithm of the mean square equals twenty times that of the RMS. The tiny
    // addend gives silence -300 dB instead of minus infinity.
    return 10.0 * std::log10(sum / static_cast<double>(last - first) + 1e-30);
}

std::vector<std::string> xmlElements(const std::string& xml, const std::string& name) {
    std::vector<std::string> found;
    // The character after the name keeps a search for "A" from finding "AB". With attributes the
    // match is the opening tag alone; <A>x</A> matches as a whole. The name goes into the pattern
    // unescaped.
    const std::regex element("<" + name + "[ >/][^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

std::string xmlAttribute(const std::string& xml, const std::string& name) {
    std::smatch match;
    // The leading space makes the name match in full: "id" does not find "uid". Entities in the
    // value stay undecoded. To ask about one element, pass a result of xmlElements().
    if (!std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "(missing)";
    return match[1];
}

// Defined ahead of the scanner paths, which are built from it.
const fs::path ArdourHost::kLibraries = "/usr/lib/ardour7";
const fs::path ArdourHost::kVst2Scanner = kLibraries / "ardour-vst-scanner";
const fs::path ArdourHost::kVst3Scanner = kLibraries / "ardour-vst3-scanner";
const fs::path ArdourHost::kLuaSession = "/usr/bin/ardour7-lua";

ArdourHost::ArdourHost(std::string folderPrefix, fs::path scanner)
    : prefix(std::move(folderPrefix)), neededScanner(std::move(scanner)) {}

void ArdourHost::SetUp() {
#if defined(PROJECT_SANITIZER_ADDRESS) || defined(PROJECT_SANITIZER_THREAD)
    GTEST_SKIP() << "an instrumented plug-in needs the sanitizer's run-time in the host, and Ardour has none";
#endif
    for (const fs::path& needed : {neededScanner, kLuaSession})
        if (!fs::exists(needed)) GTEST_SKIP() << "Ardour 7 is not installed: " << needed << " is missing";

    // mkdtemp() replaces the X's in place, so it needs a writable string. root is set only once
    // that has worked.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    const fs::path scripts = root / "config" / "ardour7" / "scripts";
    for (const fs::path& folder :
         {root / "home", root / "cache", root / "data", scripts, vst2Folder(), vst3Folder()})
        fs::create_directories(folder);
    fs::copy_file(kTestTone, scripts / kTestTone.filename());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // host starts.
    std::ofstream(root / "config" / "ardour7" / "config")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
        << "    <Option name=\"plugin-path-lxvst\" value=\"" << vst2Folder().string() << "\"/>\n"
        << "    <Option name=\"plugin-path-vst3\" value=\"" << vst3Folder().string() << "\"/>\n"
        << "  </Config>\n</Ardour>\n";
    // These variables lead the host to the folders made above; the config paths there must agree
    // with them.
    environment = {{"HOME", (root / "home").string()},
                   {"XDG_CONFIG_HOME", (root / "config").string()},
                   {"XDG_CACHE_HOME", (root / "cache").string()},
                   {"XDG_DATA_HOME", (root / "data").string()}};
}

void ArdourHost::TearDown() {
    std::error_code ignored;
    // Also runs after a skipped SetUp(), when root is still empty and there is nothing to remove.
    if (!root.empty()) fs::remove_all(root, ignored);
}

fs::path ArdourHost::install(const fs::path& plugin, const fs::path& folder) {
    const fs::path copy = folder / plugin.filename();
    // Throws when a file of that name is already installed, so a plug-in goes into a folder once.
    fs::copy(plugin, copy, fs::copy_options::recursive);
    const auto dateBack = [](const fs::path& file) {
        // A copy dated 12:00:00 becomes 11:00:00, so a cache written within the same second still
        // counts as newer.
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    };
    if (fs::is_regular_file(copy))
        dateBack(copy);
    else
        for (const auto& entry : fs::recursive_directory_iterator(copy))
            if (entry.is_regular_file()) dateBack(entry.path());
    return copy;
}

std::optional<ArdourHost::HostRun> ArdourHost::run(const fs::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   std::map<std::string, std::string> extra) {
    // insert() leaves existing keys alone, so a caller's entry wins over the fixture's.
    extra.insert(environment.begin(), environment.end());
    ChildProcess child(program.string(), arguments, extra, ChildProcess::ErrorOutput::captured);
    if (!child.started()) {
        ADD_FAILURE() << program << " did not start";
        return std::nullopt;
    }
    const std::optional<int> exitCode = child.wait(kHostTimeout);
    // Read before the check below so that a hung program's output reaches the failure message too.
    // The child's destructor then kills it.
    std::string output = child.output() + child.errorOutput();
    if (!exitCode) {
        ADD_FAILURE() << program << " hung and was killed after " << kHostTimeout.count() << " s:\n"
                      << output;
        return std::nullopt;
    }
    return HostRun{*exitCode, std::move(output)};
}

std::string ArdourHost::scan(const fs::path& scanner, const std::vector<std::string>& arguments,
                             const std::string& cacheExtension, std::map<std::string, std::string> extra) {
    // Replaces any value the caller gave, so that the scanner looks for Ardour's own libraries.
    extra["LD_LIBRARY_PATH"] = kLibraries.string();
    const std::optional<HostRun> scanned = run(scanner, arguments, extra);
    if (!scanned) return {};
    scanLog = "exit code " + std::to_string(scanned->exitCode) + "\n" + scanned->output;
    const fs::path caches = root / "cache" / "ardour7" / "vst";
    if (!fs::is_directory(caches)) return {};
    // extension() includes the dot, so cacheExtension must as well. The order of entries is
    // unspecified, so tests should expect one matching cache.
    for (const auto& entry : fs::directory_iterator(caches))
        if (entry.path().extension() == cacheExtension) return readFile(entry.path());
    return {};
}

std::optional<ArdourHost::HostRun> ArdourHost::runScript(const fs::path& script,
                                                         const std::vector<std::string>& arguments,
                                                         const std::map<std::string, std::string>& extra) {
    std::vector<std::string> all = {script.string(), kSessionModule.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::optional<HostRun> session = run(kLuaSession, all, extra);
    // A run that failed to start or hung adds nothing here; run() has already reported it.
    if (session)
        renderLog += "--- " + script.filename().string() + ": exit code " +
                     std::to_string(session->exitCode) + "\n" + session->output;
    return session;
}

std::optional<Wav> ArdourHost::exportSession(const fs::path& script,
                                             const std::vector<std::string>& arguments, const fs::path& file,
                                             const fs::path& madeFolder) {
    for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
        std::error_code ignored;
        // Clears what an earlier attempt left, so that the file read at the end comes from the
        // last session.
        if (!madeFolder.empty()) fs::remove_all(madeFolder, ignored);
        fs::remove(file, ignored);
        renderLog += "--- " + file.filename().string() + ", attempt " + std::to_string(attempt) + "\n";
        const std::optional<HostRun> session = runScript(script, arguments);
        if (!session) return std::nullopt;
        // Exit code 134 without a line starting "exported " leads to another attempt. With that
        // line, or with exit code 1, the loop ends and the file decides.
        const bool diedBeforeExport = session->exitCode >= kFirstSignalExitCode &&
                                      session->output.find("\nexported ") == std::string::npos;
        if (!diedBeforeExport) break;
    }
    // Also reached when the last attempt died; a missing file reads as empty and gives nullopt.
    return readWav(file);
}

} // namespace platform::testing
