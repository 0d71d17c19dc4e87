/*
 * Checks how a plug-in's bridging pair is made: a copy of the loader template and a text file with
 * the plug-in's path and what the analysis gave. Each test works in a folder tree of its own, with
 * its own settings root, where the fixture registers an install and lays out two marked templates.
 * A test calls the set-up functions directly and then compares three things: the returned value,
 * the files on disk and the captured message boxes. The boxes pile up over a whole test, so a test
 * with several failures counts from the number it saw before the call.
 */
#include "bridge/setup/BridgingFiles.h"

#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

using namespace bridge::setup;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string, so a
// missing file shows up as a failed comparison.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** An install folder registered as the tool reads it, with two loader templates that tell themselves
    apart, and an empty destination folder; every box is captured. */
class BridgingFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and the test's name keep test programs that run side by side out of each
        // other's folders.
        root = fs::temp_directory_path() / ("corvalar-files-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run leaves its folder behind, and process IDs come round again.
        fs::remove_all(root);
        install = root / "install";
        destination = root / "destination";
        plugins = root / "plugins";
        fs::create_directories(install);
        fs::create_directories(destination);
        fs::create_directories(plugins);
        // Has to come before registerInstall(), which writes through the settings root: the value
        // then lands in this test's folder and not in the real settings.
        platform::setSettingsRootForTesting((root / "registry").string());
        registerInstall();
        // The two contents differ so that a copy tells which template it came from. They stand in
        // the folder of the registered Melvane32.so, which itself is not created here.
        std::ofstream(install / "plugin_name.32.so") << "loader of 32";
        std::ofstream(install / "plugin_name.64.so") << "loader of 64";
    }
    void TearDown() override {
        // The override goes before the folder it points to, so nothing looks up settings in a
        // deleted root.
        platform::setSettingsRootForTesting(std::nullopt);
        fs::remove_all(root);
    }

    // Runs in SetUp() and again after each failure case, to undo forgetInstall(). ASSERT_TRUE
    // returns from this method only, so the caller carries on after a failure here.
    void registerInstall() const {
        auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
        ASSERT_TRUE(key && key->writeText("Proxy32", (install / "Melvane32.so").string()));
    }
    // Removes the value and leaves the key; a key that does not open counts as forgotten already.
    void forgetInstall() const {
        if (auto key = platform::SettingsKey::open(platform::Hive::machine, "Software\\Corvala"))
            key->removeValue("Proxy32");
    }
    // With the separator at its end, as the messages expected below join the file name straight
    // onto it.
    std::string destinationFolder() const { return destination.string() + "/"; }

    platform::CapturedMessages boxes;
    fs::path root;
    fs::path install, destination, plugins;
};

} // namespace

TEST_F(BridgingFilesTest, namesTheFilesAfterThePluginAndTheHostWordSize) {
    struct Case {
        int hostWordSize;
        bool dontAdd;
        const char* plugin;
        const char* bridgingFile;
        const char* textFile;
        const char* loader;
        const char* catches;
    };
    // BAR.SO for a 32-bit host loses its ending, takes .32 and gets .so back in lower case:
    // BAR.32.so, with BAR.32.txt beside it. Leaving the word size out changes the names only; the
    // template still follows the host, as the 64-bit BAR.so with "loader of 64" shows.
    const Case cases[] = {
        {32, false, "Foo.so", "Foo.32.so", "Foo.32.txt", "loader of 32",
         "a 32-bit host's names and template"},
        {64, false, "Foo.so", "Foo.64.so", "Foo.64.txt", "loader of 64",
         "a 64-bit host's names and template"},
        {32, true, "Foo.so", "Foo.so", "Foo.txt", "loader of 32", "the plain names"},
        {32, false, "BAR.SO", "BAR.32.so", "BAR.32.txt", "loader of 32", "the suffix is always lower case"},
        {64, true, "BAR.SO", "BAR.so", "BAR.txt", "loader of 64", "plain names end in lower case too"},
        {64, false, "x.so", "x.64.so", "x.64.txt", "loader of 64", "the shortest name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        fs::remove_all(destination);
        fs::create_directories(destination);
        SetupOptions options;
        options.hostWordSize = c.hostWordSize;
        options.dontAddWordSizeToNames = c.dontAdd;
        AnalysisResults results;
        // The plug-in file does not exist here: its path is only text to be written, and the call
        // succeeds without it.
        ASSERT_TRUE(writeBridgingFiles(destinationFolder(), c.plugin, (plugins / c.plugin).string(), options,
                                       results));
        EXPECT_EQ(contentsOf(destination / c.bridgingFile), c.loader);
        EXPECT_TRUE(fs::exists(destination / c.textFile));
        // Two entries in a folder emptied for this case: the pair and nothing more.
        EXPECT_EQ(std::distance(fs::directory_iterator(destination), fs::directory_iterator()), 2);
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(BridgingFilesTest, writesThePathAndWhatTheAnalysisGaveInCrLfLines) {
    struct Case {
        std::int32_t uniqueId, flags;
        const char* lines;
        const char* catches;
    };
    // 0x31 is 0x01 + 0x10 + 0x20 and gives the three flag lines of its case. The lines follow a
    // fixed order, not the order of the bits. 0x80000001 turns negative as a 32-bit integer: as an
    // ID it gives no line, and as flags it gives none either, although its lowest bit alone would
    // give effFlagsHasEditor.
    const Case cases[] = {
        {-1, -1, "", "no analysis: the path alone"},
        {1234, 0x31,
         "ID: 1234\r\nflags: effFlagsHasEditor\r\nflags: effFlagsCanReplacing\r\n"
         "flags: effFlagsProgramChunks\r\n",
         "the flags in the fixed order"},
        {0, 0, "ID: 0\r\n", "an ID of 0 is written; no flag is set"},
        {static_cast<std::int32_t>(0x80000001u), 0x1311 | 0x220,
         "flags: effFlagsHasEditor\r\nflags: effFlagsIsSynth\r\nflags: effFlagsCanReplacing\r\n"
         "flags: effFlagsCanDoubleReplacing\r\nflags: effFlagsNoSoundInStop\r\nflags: "
         "effFlagsProgramChunks\r\n",
         "a negative ID is not written; every known flag in order"},
        {7, 0x2 | 0x4 | 0x8 | 0x40 | 0x80, "ID: 7\r\n", "other flag bits are not written"},
        {7, static_cast<std::int32_t>(0x80000001u), "ID: 7\r\n", "negative flags are none"},
    };
    // The space and the accented letter check that the path is quoted and its bytes come through
    // unchanged.
    const std::string path = (plugins / "Foo é.so").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        AnalysisResults results{c.uniqueId, c.flags, {}};
        SetupOptions options;
        ASSERT_TRUE(writeBridgingFiles(destinationFolder(), "Foo é.so", path, options, results));
        // The folder is not emptied between cases, so a short text after a long one also shows
        // that the old file is replaced whole.
        EXPECT_EQ(contentsOf(destination / "Foo é.64.txt"), "\"" + path + "\"\r\n" + c.lines);
        EXPECT_EQ(results.uniqueId, -1) << "reset after the text file";
        EXPECT_EQ(results.flags, -1);
    }
}

TEST_F(BridgingFilesTest, aPluginBridgedAfterAnAnalysedOneGetsOnlyItsPath) {
    SetupOptions options;
    // One results object serves both calls. The first uses up the 42 and the flag and sets them
    // back to -1; without that, B's text would carry A's ID.
    AnalysisResults results{42, 0x1, {}};
    writeBridgingFiles(destinationFolder(), "A.so", (plugins / "A.so").string(), options, results);
    writeBridgingFiles(destinationFolder(), "B.so", (plugins / "B.so").string(), options, results);
    EXPECT_EQ(contentsOf(destination / "B.64.txt"), "\"" + (plugins / "B.so").string() + "\"\r\n");
}

TEST_F(BridgingFilesTest, reportsWhatCouldNotBeWrittenWhereAndWhyAndLeavesNoHalfPair) {
    struct Case {
        const char* blockedName; // a folder of this name stands where a file would go
        bool hadBridgingFile;    // an earlier run's bridging file is there
        bool forgetsInstall;
        const char* message; // after the destination folder
        bool keepsText;
        const char* catches;
    };
    const std::string loader = (install / "plugin_name.64.so").string();
    // A text file that fails leaves no bridging file, not even one of an earlier run. A copy that
    // fails leaves the text file where it is. So a bridging file never stays without a text of the
    // same run.
    const Case cases[] = {
        {"Foo.64.txt", false, false, "Foo.64.txt: Is a directory.\n\nFoo.so was not bridged.", false,
         "the text cannot be made: no copy is made beside nothing"},
        {"Foo.64.txt", true, false, "Foo.64.txt: Is a directory.\n\nFoo.so was not bridged.", false,
         "nor does an earlier copy stay beside a text of another run"},
        {"Foo.64.so", false, false,
         "Foo.64.so: a folder of that name is in the way.\n\nFoo.so was not bridged.", true,
         "the loader's place is taken: the reason in words, not 'Invalid argument'"},
        {nullptr, false, true,
         "Foo.64.so: no install of the bridge is registered.\n\nFoo.so was not bridged.", true, "no install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        fs::remove_all(destination);
        fs::create_directories(destination);
        // A folder in the file's place blocks the write even for root, whom file permissions would
        // not stop.
        if (c.blockedName) fs::create_directories(destination / c.blockedName);
        if (c.hadBridgingFile) std::ofstream(destination / "Foo.64.so") << "an earlier copy";
        if (c.forgetsInstall) forgetInstall();
        const std::size_t before = boxes.messages().size();
        AnalysisResults results{5, 1, {}};
        EXPECT_FALSE(writeBridgingFiles(destinationFolder(), "Foo.so", "/p/Foo.so", SetupOptions{}, results));
        EXPECT_EQ(results.uniqueId, -1) << "reset even when the text file could not be made";
        const auto messages = boxes.messages();
        // Without an install the lookup shows a box of its own first; the one about this plug-in
        // comes last, which is why back() is read.
        ASSERT_EQ(messages.size(), before + (c.forgetsInstall ? 2u : 1u));
        EXPECT_EQ(messages.back().caption, "Corvalar");
        // With no install there is no folder to put before the template, so the message has its
        // bare name.
        const std::string copied = c.forgetsInstall ? "plugin_name.64.so" : loader;
        const std::string what = c.blockedName != nullptr && std::string(c.blockedName).ends_with(".txt")
                                     ? "Unable to write the text file "
                                     : "Unable to copy " + copied + " to ";
        EXPECT_EQ(messages.back().text, what + destinationFolder() + c.message);
        // Asks for a regular file, since the blocking folder of the same name still exists after
        // the call.
        EXPECT_EQ(fs::is_regular_file(destination / "Foo.64.txt"), c.keepsText);
        EXPECT_FALSE(fs::is_regular_file(destination / "Foo.64.so")) << "half a bridging pair";
        // The next case needs the install back; where it was not forgotten, this writes the same
        // value again.
        registerInstall();
    }
    // A text that fails half way (a full disk) does not stay either.
    fs::remove_all(destination);
    fs::create_directories(destination);
    std::ofstream(destination / "Foo.64.so") << "an earlier copy";
    // /dev/full can be opened but refuses the data with "no space left", so the error comes after
    // the file was opened. The link puts that behind the text file's own name.
    fs::create_symlink("/dev/full", destination / "Foo.64.txt");
    AnalysisResults results;
    EXPECT_FALSE(writeBridgingFiles(destinationFolder(), "Foo.so", "/p/Foo.so", SetupOptions{}, results));
    EXPECT_EQ(boxes.messages().back().text,
              "Unable to write the text file " + destinationFolder() +
                  "Foo.64.txt: No space left on device.\n\nFoo.so was not bridged.");
    // Both the link and the earlier copy have to be gone.
    EXPECT_TRUE(fs::is_empty(destination));

    // Nor does the tool wait for a reader of a pipe of that name.
    ASSERT_EQ(::mkfifo((destination / "Foo.64.txt").c_str(), 0600), 0);
    // Opening a pipe for writing normally blocks until a reader opens it. The call runs on a
    // thread of its own so that the test can put a limit on the wait.
    auto written = std::async(std::launch::async, [this] {
        AnalysisResults none;
        return writeBridgingFiles(destinationFolder(), "Foo.so", "/p/Foo.so", SetupOptions{}, none);
    });
    // Five seconds is only the upper limit; the wait ends as soon as the call returns.
    if (written.wait_for(std::chrono::seconds{5}) != std::future_status::ready) {
        ADD_FAILURE() << "the tool waits on the pipe";
        // A reader that takes everything lets the writing end, so that the test ends.
        std::ifstream reader(destination / "Foo.64.txt", std::ios::binary);
        // Reads until the writing end is closed. Without a reader, get() below would wait for ever
        // on a blocked call.
        const std::string drained{std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()};
    }
    EXPECT_FALSE(written.get());
    EXPECT_FALSE(fs::exists(destination / "Foo.64.so"));
    fs::remove(destination / "Foo.64.txt");

    // A destination that is not there takes neither file, and the one box says so.
    const std::size_t before = boxes.messages().size();
    const std::string missing = (root / "missing").string() + "/";
    EXPECT_FALSE(writeBridgingFiles(missing, "Foo.so", "/p/Foo.so", SetupOptions{}, results));
    const auto messages = boxes.messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, "Unable to write the text file " + missing +
                                        "Foo.64.txt: No such file or directory.\n\nFoo.so was not bridged.");
    // The destination must exist beforehand: the call reports its absence and does not create it.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(BridgingFilesTest, aPluginIsBridgedOnlyWhenItsTextAndItsCopyAreBothWritten) {
    struct Case {
        const char* blockedName; // a folder of this name stands where a file would go
        bool isBridged;
        const char* catches;
    };
    const Case cases[] = {
        {nullptr, true, "both written"},
        {"Foo.64.txt", false, "the text file cannot be made"},
        {"Foo.64.so", false, "the loader cannot be copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The pair of the first case has to go: a regular Foo.64.txt would keep the blocking
        // folder of that name from being made.
        fs::remove_all(destination);
        fs::create_directories(destination);
        if (c.blockedName) fs::create_directories(destination / c.blockedName);
        AnalysisResults results;
        EXPECT_EQ(writeBridgingFiles(destinationFolder(), "Foo.so", "/p/Foo.so", SetupOptions{}, results),
                  c.isBridged);
    }
}

TEST_F(BridgingFilesTest, withoutAnInstallTheCopyFailsAndReports) {
    forgetInstall();
    SetupOptions options;
    AnalysisResults results;
    EXPECT_FALSE(writeBridgingFiles(destinationFolder(), "Foo.so", "/p/Foo.so", options, results))
        << "a text without its bridging file loads nothing: not bridged";
    const auto messages = boxes.messages();
    // The order is part of the check: first the lookup that found no install, then the file that
    // was not copied because of it.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Unable to locate proxy DLL");
    EXPECT_EQ(messages[1].text,
              "Unable to copy plugin_name.64.so to " + destinationFolder() +
                  "Foo.64.so: no install of the bridge is registered.\n\nFoo.so was not bridged.");
    EXPECT_TRUE(fs::exists(destination / "Foo.64.txt")) << "the text file is still written";
    EXPECT_FALSE(fs::exists(destination / "Foo.64.so"));
}

TEST_F(BridgingFilesTest, refusesANameWithoutThePluginEnding) {
    SetupOptions options;
    // The ending needs a dot and something before it: ".so" has no stem and "Fooso" no dot.
    // "sub/Foo.so" ends well but brings a folder along, and the name must be a bare one.
    for (const char* name : {"", "so", ".so", "Foo", "Foo.dll", "Fooso", "sub/Foo.so"}) {
        SCOPED_TRACE(name);
        AnalysisResults results;
        EXPECT_FALSE(writeBridgingFiles(destinationFolder(), name, "/p/Foo.so", options, results));
        EXPECT_FALSE(copyLoaderBeside(name, options));
    }
    EXPECT_TRUE(fs::is_empty(destination));
    // A refused name gives false without a box, unlike a file that could not be written.
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(BridgingFilesTest, copiesTheLoaderBesideThePluginWithoutATextFile) {
    struct Case {
        int hostWordSize;
        const char* plugin;
        const char* bridgingFile;
        const char* loader;
    };
    const Case cases[] = {{64, "Foo.so", "Foo.64.so", "loader of 64"},
                          {32, "BAR.SO", "BAR.32.so", "loader of 32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        std::ofstream(plugins / c.plugin) << "plug-in";
        SetupOptions options;
        options.hostWordSize = c.hostWordSize;
        // A plain name here would be Foo.so, the plug-in itself. The word size therefore stays in
        // the copy's name, and the plug-in's content is checked afterwards.
        options.dontAddWordSizeToNames = true; // applies to the destination folder only
        EXPECT_TRUE(copyLoaderBeside((plugins / c.plugin).string(), options));
        EXPECT_EQ(contentsOf(plugins / c.bridgingFile), c.loader);
        EXPECT_EQ(contentsOf(plugins / c.plugin), "plug-in");
    }
    // Two plug-ins and two copies make four.
    EXPECT_EQ(std::distance(fs::directory_iterator(plugins), fs::directory_iterator()), 4) << "no text file";
    forgetInstall();
    // Foo.64.so is still there from the first case, so only the returned value can show the
    // failure.
    EXPECT_FALSE(copyLoaderBeside((plugins / "Foo.so").string(), SetupOptions{}));
}

TEST_F(BridgingFilesTest, rebuildsThePluginsFolderBelowTheScannedOne) {
    struct Case {
        bool replicate;
        const char* scanned;
        const char* plugin;
        const char* target;
        const char* catches;
    };
    // Between scan and Foo.so, scan/a/b/Foo.so has a/b/, which goes after the destination. Levels
    // are taken from the left up to the first "..", so a/../../escape gives a/ alone. The scanned
    // folder is matched by whole levels: scan-other is not below scan.
    const Case cases[] = {
        {true, "scan", "scan/a/b/Foo.so", "a/b/", "each level rebuilt"},
        {true, "scan/", "scan/a/Foo.so", "a/", "a scanned folder with its separator"},
        {true, "scan", "scan/Foo.so", "", "a plug-in of the scanned folder itself"},
        {false, "scan", "scan/a/b/Foo.so", "", "replication off"},
        {true, "scan", "scan-other/a/Foo.so", "", "a sibling whose name begins like the scanned folder's"},
        {true, "scan/a", "scan/a/Foo.so", "", "a single chosen file: the origin is its folder"},
        {true, "scan", "scan/../escape/Foo.so", "", "a '..' level never leads out of the destination"},
        {true, "scan", "scan/a/../../escape/Foo.so", "a/", "nor does one below a rebuilt level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SetupOptions options;
        options.replicateSubFolders = c.replicate;
        // Neither the scanned folder nor the plug-in exists on disk, so the target has to come
        // from the text of the paths.
        const std::string target = targetFolder(destinationFolder(), (root / c.scanned).string(),
                                                (root / c.plugin).string(), options);
        EXPECT_EQ(target, destinationFolder() + c.target);
        // The call also creates the folder it names, ready for the files.
        EXPECT_TRUE(fs::is_directory(target));
    }
    // A ".." level taken over from the path would lead from the destination to this folder.
    EXPECT_FALSE(fs::exists(root / "escape")) << "no folder is made beside the destination";
    // Levels that exist already are fine.
    SetupOptions options;
    // Here the destination comes without its separator, and the result has one all the same.
    EXPECT_EQ(targetFolder(destination.string(), (root / "scan").string(),
                           (root / "scan/a/b/Bar.so").string(), options),
              destinationFolder() + "a/b/");
}
