/*
 * Tests the text file functions directly, then the built loader library by loading it as a DAW
 * would. The BridgingText tests feed in strings and temporary files and compare the path or the
 * refusal. The Loader tests share a fixture that sets up an install with a test plug-in and a
 * bridging file beside it; they check the effect record, the shared memory block and the auxiliary
 * host's process. Refusals are observed from outside, as a line on stderr or as a box on a test X
 * server.
 */
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/loader/BridgingText.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

using namespace bridge;
namespace fs = std::filesystem;

namespace {

// Follows the word size of the test process, so that a 64-bit run names its bridging file
// "TestPlugin.64.so" and a 32-bit run "TestPlugin.32.so".
const char* wordSizeDigits() {
    return sizeof(void*) == 8 ? "64" : "32";
}

// Only the file name is compared, since the folder of the executable depends on the install.
std::string executableOf(int pid) {
    return fs::path(platform::executableOf(pid)).filename().string();
}

/** What the process writes to its standard error while it lives (the loader's refusals go there). */
class CapturedStderr {
public:
    // Flushing before the switch sends text that was buffered earlier to the real stderr, so it
    // does not turn up in the capture.
    CapturedStderr() : file(std::tmpfile()) {
        std::fflush(stderr);
        // This duplicate is the only way back to the original stderr once dup2 has replaced the
        // descriptor.
        saved = ::dup(STDERR_FILENO);
        if (file != nullptr) ::dup2(::fileno(file), STDERR_FILENO);
    }
    // The descriptor goes back before the file is closed; otherwise stderr would go on writing
    // into the temporary file.
    ~CapturedStderr() {
        restore();
        if (file != nullptr) std::fclose(file);
    }
    // A copy would restore the same saved descriptor and close the same file a second time.
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture before reading: whatever is written to stderr afterwards goes to the real
    // one. A second call gives the same text again, because restore does nothing then and the file
    // is rewound.
    std::string text() {
        restore();
        if (file == nullptr) return {};
        std::rewind(file);
        std::string written;
        // The character is kept as an int so that EOF stays distinct from the byte 0xFF.
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            written += static_cast<char>(c);
        return written;
    }

private:
    void restore() {
        // A negative value means that stderr is already back or that dup failed, so text and the
        // destructor can both call this.
        if (saved < 0) return;
        // Buffered text must go out while the descriptor still leads to the temporary file, or the
        // capture would lose it.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    // Null when no temporary file could be made; stderr is then left as it was and text gives an
    // empty string.
    std::FILE* file;
    // The original stderr, owned from the constructor until restore closes it; -1 when there is
    // nothing to put back.
    int saved = -1;
};

} // namespace

TEST(BridgingText, takesTheAbsolutePathBetweenQuotesOnTheFirstLine) {
    struct LineCase {
        std::string text;
        const char* path; // nullptr: refused
        const char* catches;
    };
    // One slash and 1022 letters make exactly 1023 bytes, the greatest length accepted; the
    // refused case adds one more letter for 1024.
    const std::string longest = "/" + std::string(loader::kTextPathLimit - 1, 'p');
    // The zero byte case gives its length because a plain literal would end at the zero: 1 quote,
    // 9 bytes of "/p/Foo.so", the zero, 5 bytes of "/x.so", 1 quote and 2 for the line end make
    // 19.
    const LineCase cases[] = {
        {"\"/p/Foo.so\"\r\nID: 5\r\nflags: effFlagsHasEditor\r\n", "/p/Foo.so", "the set-up tool's own text"},
        {"\"/p/Foo.so\"", "/p/Foo.so", "a text without a line end"},
        {"\"/p/Foo.so\"\nID: 5\n", "/p/Foo.so", "lines ended by LF alone"},
        {"\"/p/Foo.so\"\rID: 5\r", "/p/Foo.so", "lines ended by CR alone"},
        {"\"/p/My Plug-in é.so\"\r\n", "/p/My Plug-in é.so", "blanks and bytes beyond ASCII are kept"},
        {"\"" + longest + "\"\r\n", longest.c_str(), "a path of the greatest length"},
        {"\"" + longest + "p\"\r\n", nullptr, "a path one byte too long is refused, never cut"},
        {"", nullptr, "an empty text"},
        {"\r\n\"/p/Foo.so\"\r\n", nullptr, "the path on a later line"},
        {"/p/Foo.so\r\n", nullptr, "a path without quotes"},
        {"\"/p/Foo.so\r\n", nullptr, "the closing quote missing"},
        {"/p/Foo.so\"\r\n", nullptr, "the opening quote missing"},
        {"\"\r\n", nullptr, "a lone quote is no pair"},
        {"\"\"\r\n", nullptr, "an empty path"},
        {" \"/p/Foo.so\"\r\n", nullptr, "anything before the opening quote"},
        {"\"/p/Foo.so\" \r\n", nullptr, "anything after the closing quote"},
        {"\"/p/a\"b.so\"\r\n", nullptr, "a quote inside the path"},
        {"\"p/Foo.so\"\r\n", nullptr, "a relative path"},
        {std::string("\"/p/Foo.so\0/x.so\"\r\n", 19), nullptr, "a zero byte inside the path"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.catches);
        std::string why;
        const std::optional<std::string> path = loader::quotedPathOfFirstLine(c.text, why);
        if (c.path == nullptr) {
            // The path is dereferenced only when the expectation fails, which is just when there
            // is one.
            EXPECT_FALSE(path) << *path;
            EXPECT_FALSE(why.empty()) << "a refusal says why";
        } else {
            // An assertion rather than an expectation, because the next line dereferences the
            // path.
            ASSERT_TRUE(path) << why;
            EXPECT_EQ(*path, c.path);
        }
    }
}

// Only the final "so" is replaced, so the word size stays in the text's name. A bare ".so" is
// refused although it has the ending, because nothing stands before it.
TEST(BridgingText, belongsToABridgingFileByItsName) {
    EXPECT_EQ(loader::textFileOf("/d/Foo.64.so"), "/d/Foo.64.txt");
    EXPECT_EQ(loader::textFileOf("/d/Foo.so"), "/d/Foo.txt");
    EXPECT_EQ(loader::textFileOf("/d/Foo.dll"), std::nullopt);
    EXPECT_EQ(loader::textFileOf(".so"), std::nullopt);
}

// Runs readTextFile on real files, one per case, in a folder that carries the process ID so that
// test processes running side by side do not share it.
TEST(BridgingText, namesOnlyAnExistingPluginFileAndRefusesWhatItCannotUse) {
    const fs::path root = fs::temp_directory_path() / ("corvala-text-" + std::to_string(getpid()));
    fs::remove_all(root);
    // Creates a folder whose name ends in ".so", to show that the file's type counts and not its
    // name.
    fs::create_directories(root / "plugins" / "Folder.so");
    std::ofstream(root / "plugins" / "Foo.so") << "plug-in";
    const std::string plugin = (root / "plugins" / "Foo.so").string();
    fs::create_symlink(plugin, root / "plugins" / "Link.so");

    struct FileCase {
        const char* name;
        std::optional<std::string> text; // nullopt: no such file
        loader::TextFileAnswer::Kind kind;
        std::string path;
        const char* refusal; // a part of the message
        bool namesText;      // the message names the text file
        const char* catches;
    };
    using Kind = loader::TextFileAnswer::Kind;
    // In the largest text the two quotes and the line end take 4 bytes, so the filler of 4096 -
    // path - 4 brings the file to exactly 4096. The oversized one has 4096 bytes of filler alone,
    // and its quoted line takes it over the limit.
    const FileCase cases[] = {
        {"absent.txt", std::nullopt, Kind::absent, "", "", false,
         "no text: the bridging file's own name counts"},
        {"good.txt", "\"" + plugin + "\"\r\nID: 7\r\n", Kind::pluginPath, plugin, "", false,
         "the plug-in it names"},
        {"link.txt", "\"" + (root / "plugins" / "Link.so").string() + "\"\r\n", Kind::pluginPath,
         (root / "plugins" / "Link.so").string(), "", false, "a link to a plug-in file is that file"},
        {"largest.txt",
         "\"" + plugin + "\"\r\n" + std::string(loader::kTextFileLimit - plugin.size() - 4, 'x'),
         Kind::pluginPath, plugin, "", false, "a text of the greatest size"},
        {"oversized.txt", "\"" + plugin + "\"\r\n" + std::string(loader::kTextFileLimit, 'x'), Kind::refused,
         "", "is larger than 4096 bytes", true, "an oversized text"},
        {"empty.txt", "", Kind::refused, "", "has no path on its first line", true, "an empty text"},
        {"unquoted.txt", plugin + "\r\n", Kind::refused, "", "double quotation marks", true,
         "a path without quotes"},
        {"missing.txt", "\"" + (root / "plugins" / "Gone.so").string() + "\"\r\n", Kind::refused, "",
         "File not found, is ", false, "a plug-in that is not there"},
        {"folder.txt", "\"" + (root / "plugins" / "Folder.so").string() + "\"\r\n", Kind::refused, "",
         "File not found, is ", false, "a folder is no plug-in file"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const fs::path textPath = root / c.name;
        // The temporary stream is closed at the end of this statement, so the contents are on disk
        // before readTextFile opens the file.
        if (c.text) std::ofstream(textPath, std::ios::binary) << *c.text;
        // With no bridging file given, the check for a text that names its own bridging file is
        // skipped.
        const loader::TextFileAnswer answer = loader::readTextFile(textPath.string());
        EXPECT_EQ(answer.kind, c.kind) << answer.refusal;
        EXPECT_EQ(answer.pluginPath, c.path);
        // An accepted or absent text has an empty expected part, which find reports at position 0,
        // so the check passes for it.
        EXPECT_NE(answer.refusal.find(c.refusal), std::string::npos) << answer.refusal;
        // The "File not found" messages name the plug-in's path and not the text, hence the flag.
        if (c.namesText) {
            EXPECT_NE(answer.refusal.find(textPath.string()), std::string::npos)
                << "the refusal names the text";
        }
    }
    // A text that is itself a folder is not read.
    fs::create_directories(root / "Dir.txt");
    EXPECT_EQ(loader::readTextFile((root / "Dir.txt").string()).kind, Kind::refused);

    // A text that names its own bridging file (here through a link) is refused: no host would load it.
    std::ofstream(root / "self.txt", std::ios::binary)
        << "\"" << (root / "plugins" / "Link.so").string() << "\"\r\n";
    // The plug-in stands in for the bridging file here. The text names Link.so, a different path
    // to the same file, so comparing the strings would not catch it.
    const loader::TextFileAnswer self = loader::readTextFile((root / "self.txt").string(), plugin);
    EXPECT_EQ(self.kind, Kind::refused);
    EXPECT_NE(self.refusal.find((root / "self.txt").string() + " names its own bridging file"),
              std::string::npos)
        << self.refusal;
    // The same text is accepted for another bridging file. That path does not exist, so the
    // comparison reports no match and the plug-in's path stands.
    EXPECT_EQ(loader::readTextFile((root / "self.txt").string(), plugin + ".other").kind, Kind::pluginPath);
    fs::remove_all(root);
}

// Opening a pipe for reading waits for a writer: a DAW that loaded the bridging file would hang in it.
TEST(BridgingText, refusesAPipeNamedAsItsTextAtOnce) {
    using namespace std::chrono_literals;
    const fs::path root = fs::temp_directory_path() / ("corvala-pipe-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path pipe = root / "Foo.64.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The read runs on its own thread so that a blocked open can be timed instead of stopping the
    // whole test run.
    auto answer = std::async(std::launch::async, [&pipe] { return loader::readTextFile(pipe.string()); });
    const bool isPrompt = answer.wait_for(5s) == std::future_status::ready;
    // Without this, get below would wait for ever on a reader stuck in the open call.
    if (!isPrompt) {
        // A writer that comes and goes lets the blocked reader see the pipe's end, so that the test ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(isPrompt) << "the pipe was opened and read";
    const loader::TextFileAnswer refused = answer.get();
    EXPECT_EQ(refused.kind, loader::TextFileAnswer::Kind::refused);
    EXPECT_NE(refused.refusal.find(pipe.string() + " is not a readable file"), std::string::npos)
        << refused.refusal;
    fs::remove_all(root);
}

// Each test starts from a fresh install with TestPlugin.so and the loader beside it under the
// bridging name. No text file is written here, so the loader goes by its own name unless a test
// adds one.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is passed on to tell the installs of different tests apart.
        install = std::make_unique<test::BridgeInstall>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        install->addPlugin(VST2_TESTPLUGIN_PATH, "TestPlugin.so");
        // Keeps the path of the bridging file, which the tests load and from which they derive the
        // text file's name.
        bridgingFile = install->addPlugin(test::builtFiles().loader,
                                          std::string("TestPlugin.") + wordSizeDigits() + ".so");
    }
    std::unique_ptr<test::BridgeInstall> install;
    std::string bridgingFile;
    vst2::testing::ScriptedHost host;
};

// Follows one load from end to end: the record must carry the test plug-in's values, and the
// shared block must lead to a live host process.
TEST_F(Loader, givesTheDawTheBridgedPluginsEffectRecord) {
    vst2::testing::LoadedPlugin plugin(bridgingFile);
    AEffect* effect = plugin.effect();
    ASSERT_NE(effect, nullptr) << plugin.error();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->flags, 0x31);

    // The real plug-in runs in an auxiliary host of its own, not in this process.
    RkSharedMemory memory;
    // The block's name is built from this process's ID and the effect's object pointer, so it
    // belongs to this one instance.
    ASSERT_TRUE(memory.open(blockName(getpid(), effect->object), block::kSize));
    const SharedPluginBlock view(memory.data());
    // The path is that of the real plug-in; the bridging file's own path here would mean that the
    // name had not been translated.
    EXPECT_EQ(view.text(block::kPluginPath), (install->pluginFolder() / "TestPlugin.so").string());
    const int hostPid = view.get(block::kHostProcessId);
    // Checked before the process is looked up, because zero or less is not the ID of a single
    // process.
    ASSERT_GT(hostPid, 0);
    EXPECT_NE(hostPid, getpid());
    EXPECT_EQ(executableOf(hostPid), sizeof(void*) == 8 ? "kestrun64" : "kestrun");
    EXPECT_TRUE(platform::isAlive(hostPid));
}

// The plug-in is found, but the bridge library is not, so bridgeEntry gives null and the DAW gets
// no effect.
TEST_F(Loader, answersNothingWhenTheBridgeIsNotInstalled) {
    install->forgetBridgeLibrary();
    vst2::testing::LoadedPlugin plugin(bridgingFile);
    EXPECT_EQ(plugin.effect(), nullptr);
}

// "Missing.64.so" has no text beside it, so its name is what counts, and no plug-in was added
// under the name it leads to.
TEST_F(Loader, answersNothingForANameThatPointsToNoPlugin) {
    const std::string stray =
        install->addPlugin(test::builtFiles().loader, std::string("Missing.") + wordSizeDigits() + ".so");
    vst2::testing::LoadedPlugin plugin(stray);
    EXPECT_EQ(plugin.effect(), nullptr) << "an unusable proxy has no 'VstP' magic";
}

// A DAW may create instances of one bridging file on several threads at once.
TEST_F(Loader, givesEachOfTwoInstancesCreatedAtOnceItsOwnBridgedPlugin) {
    std::string error;
    // Opened directly rather than through LoadedPlugin, so that both threads call the entry of one
    // loaded library and meet at its lock and its shared bridge library.
    auto loader = platform::Library::open(bridgingFile, error);
    ASSERT_TRUE(loader) << error;
    auto* entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(loader->symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    // Each thread writes its own slot and both are joined before the slots are read, so no lock is
    // needed.
    std::array<AEffect*, 2> made{};
    std::array<std::thread, 2> threads;
    // The index is captured by value, since the loop changes it while the threads run; the array
    // is captured by reference to receive the results.
    for (std::size_t i = 0; i < threads.size(); ++i)
        threads[i] =
            std::thread([&made, entry, i] { made[i] = entry(&vst2::testing::ScriptedHost::callback); });
    for (std::thread& thread : threads)
        thread.join();
    for (AEffect* effect : made) {
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    }
    // Two different records show that the instances share the bridge library but not a proxy.
    EXPECT_NE(made[0], made[1]);
    // The instances are closed while the loader is still open; it was declared earlier in this
    // scope and goes only at the end.
    for (AEffect* effect : made)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

/** The destination-folder method: the bridging file and its text stand in a folder of their own, away from
    the plug-in, and the text names it. */
TEST_F(Loader, loadsThePluginThatItsTextNamesFromAFolderOfItsOwn) {
    struct NameCase {
        std::string bridgingFile, textFile;
        const char* catches;
    };
    const std::string digits = wordSizeDigits();
    // Both names must lead to their text by the same replacement, so neither depends on the word
    // size being there.
    const NameCase cases[] = {
        {"TestPlugin." + digits + ".so", "TestPlugin." + digits + ".txt", "a name with the word size"},
        {"TestPlugin.so", "TestPlugin.txt", "a plain name"},
    };
    // The destination holds no plug-in, so the bridging file's own name would lead nowhere and a
    // successful load must come from the text.
    const fs::path destination = install->root / "destination";
    fs::create_directories(destination);
    const std::string realPlugin = (install->pluginFolder() / "TestPlugin.so").string();
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // copy_file fails if the target exists, so each case needs a bridging file name of its
        // own.
        fs::copy_file(test::builtFiles().loader, destination / c.bridgingFile);
        // The ID line only makes the text look complete; the loader takes nothing from beyond the
        // first line.
        std::ofstream(destination / c.textFile, std::ios::binary)
            << "\"" << realPlugin << "\"\r\nID: 1416844337\r\n";
        vst2::testing::LoadedPlugin plugin((destination / c.bridgingFile).string());
        AEffect* effect = plugin.effect();
        ASSERT_NE(effect, nullptr) << plugin.error();
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
        RkSharedMemory memory;
        ASSERT_TRUE(memory.open(blockName(getpid(), effect->object), block::kSize));
        // The path in the block must equal the one in the text, which shows that it reached the
        // bridge unchanged.
        EXPECT_EQ(SharedPluginBlock(memory.data()).text(block::kPluginPath), realPlugin);
    }
}

TEST_F(Loader, refusesWithAMessageWhenItsTextCannotBeUsed) {
    struct TextCase {
        std::string text;
        const char* message;
        const char* catches;
    };
    // The oversized text has no quotes either, yet the size is what gets reported, because it is
    // checked before the first line is parsed.
    const TextCase cases[] = {
        {"TestPlugin.so\r\n", "does not hold a path between double quotation marks", "a malformed text"},
        {"\"" + (install->pluginFolder() / "Gone.so").string() + "\"\r\n", "File not found, is ",
         "a plug-in that is not there"},
        {std::string(loader::kTextFileLimit + 1, 'x'), "is larger than", "an oversized text"},
        {"\"" + bridgingFile + "\"\r\n", "names its own bridging file", "the bridging file itself"},
    };
    // The bridging file's own name would point to a real plug-in: only the text decides.
    const std::string textFile = bridgingFile.substr(0, bridgingFile.size() - 2) + "txt";
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each case replaces the text of the one before; truncating keeps a shorter text from
        // ending in the remains of a longer one.
        std::ofstream(textFile, std::ios::binary | std::ios::trunc) << c.text;
        // The capture starts before the load, because the refusal is written while the entry
        // function runs.
        CapturedStderr errors;
        {
            vst2::testing::LoadedPlugin plugin(bridgingFile);
            EXPECT_EQ(plugin.effect(), nullptr);
        }
        const std::string written = errors.text();
        // The caption in front shows that the line came from the loader and not from another part
        // of the process.
        EXPECT_NE(written.find("Corvala loader: "), std::string::npos) << written;
        EXPECT_NE(written.find(c.message), std::string::npos) << written;
    }
}

// A DAW user meets the loader's refusals where the bridge's other messages are: in a box on the DAW's
// display.
TEST_F(Loader, showsItsRefusalsInABoxWhereTheDawHasADisplay) {
    using namespace std::chrono_literals;
    const platform::x11::testing::XServer server;
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not be started";
    const platform::testing::ScopedEnvironment display("DISPLAY", server.displayName());
    const platform::testing::ScopedEnvironment boxes("WINPLATFORM_MESSAGES", std::nullopt);
    struct RefusalCase {
        std::optional<std::string> text; // nullopt: no text, and the bridge is not installed
        const char* catches;
    };
    // The case without a text comes last because it removes the bridge library from the install
    // and nothing in the loop puts it back. The others are refused before the library is needed.
    const RefusalCase cases[] = {
        {"TestPlugin.so\r\n", "a malformed text"},
        {std::string(loader::kTextFileLimit + 1, 'x'), "an oversized text"},
        {"\"" + (install->pluginFolder() / "Gone.so").string() + "\"\r\n", "a plug-in that is not there"},
        {"\"" + bridgingFile + "\"\r\n", "the bridging file itself"},
        {std::nullopt, "a bridge library that cannot be opened"},
    };
    const std::string textFile = bridgingFile.substr(0, bridgingFile.size() - 2) + "txt";
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.catches);
        if (c.text) {
            std::ofstream(textFile, std::ios::binary | std::ios::trunc) << *c.text;
        } else {
            // With the text gone the loader goes by its own name, finds the plug-in's path and
            // gets as far as opening the bridge library.
            fs::remove(textFile);
            install->forgetBridgeLibrary();
        }
        CapturedStderr errors;
        // The load waits inside the box until OK is pressed, so it runs on another thread while
        // this one plays the user.
        auto loaded = std::async(std::launch::async, [this] {
            vst2::testing::LoadedPlugin plugin(bridgingFile);
            return plugin.effect() == nullptr;
        });
        platform::x11::WindowId box = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Ends when the box appears, after ten seconds, or when the load finishes without a box;
        // waiting 10 ms on the load also paces the search.
        while (box == 0 && std::chrono::steady_clock::now() < deadline &&
               loaded.wait_for(10ms) != std::future_status::ready)
            box = platform::x11::testing::findWindowByTitle(server.displayName(), "Corvala loader");
        ASSERT_NE(box, 0u) << "no box: " << errors.text();
        // The box is drawn whole before its OK button is pressed; it is pressed whatever is found, so that a
        // failing case does not leave the load waiting.
        std::optional<platform::x11::Image> shown;
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            // The last capture is kept even when the box never reaches the wanted number of
            // pixels, so the image can still be saved. More than 200 matching pixels count as
            // drawn text.
            shown = platform::x11::testing::capture(server.displayName(), box);
            if (shown && platform::x11::testing::countPixels(*shown, {0, 0, shown->width, shown->height},
                                                             0x000000, 64) > 200)
                break;
        }
        // The box's child windows are clicked one by one, so the test need not know which of them
        // is the button.
        for (const platform::x11::WindowId button :
             platform::x11::testing::children(server.displayName(), box))
            platform::x11::testing::sendClick(server.displayName(), button, {10, 10});
        // Checked only after the click: leaving the test earlier would destroy the future, which
        // waits for a load still held by the open box.
        ASSERT_TRUE(shown);
        // The case's position in the array, 0 to 4, keeps the saved images apart; it works because
        // c refers to the array element itself.
        platform::x11::testing::saveCapture(*shown, "corvala-loader-refusal-" + std::to_string(&c - cases));
        ASSERT_EQ(loaded.wait_for(10s), std::future_status::ready) << "the box did not close on OK";
        EXPECT_TRUE(loaded.get()) << "a refused bridging file gives the DAW no effect";
        // Reading the text also puts stderr back before the next case starts a capture of its own.
        EXPECT_EQ(errors.text().find("Corvala loader"), std::string::npos) << "shown, not written";
    }

    // Where no display opens, the refusal is the line.
    const platform::testing::ScopedEnvironment noDisplay("DISPLAY", ":4093");
    // A malformed text is refused before the bridge library is looked for, so it does not matter
    // that the last case took the library away.
    std::ofstream(textFile, std::ios::binary | std::ios::trunc) << "TestPlugin.so\r\n";
    CapturedStderr errors;
    {
        const vst2::testing::LoadedPlugin plugin(bridgingFile);
        EXPECT_EQ(plugin.effect(), nullptr);
    }
    EXPECT_NE(errors.text().find("Corvala loader: The bridging file's text "), std::string::npos)
        << errors.text();
}
