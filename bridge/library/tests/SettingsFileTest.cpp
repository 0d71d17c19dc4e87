/*
 * Runs the settings reader on real files in a temporary folder tree and checks what each read
 * leaves behind: option fields in the shared block, the settings file written back, and message
 * boxes. The fixture points XDG_DOCUMENTS_DIR into that tree and fills a SettingsSource. A test
 * puts a defaults file, a plug-in file or neither in place, then builds a SettingsFile on the
 * block view and calls read(source), so its input files must exist before that call. Tests that
 * loop over cases reuse one block, so they also depend on each read setting its options afresh.
 */
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/SettingsFile.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace bridge;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the CR LF line ends for exact comparison. A file that does not exist gives an
// empty string, so the caller's expectation fails instead of an exception ending the test.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces the whole file if it exists. The temporary stream is closed at the end of its
// statement, so the text is on disk before the caller goes on to read it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/** A plug-in folder, a documents folder and a host program folder under one temporary root, and a block on
    the heap, so that each case reads and writes real files. */
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run side by side out of each
        // other's folders. A leftover folder of the same name is removed first, because a settings
        // file found in it would change the result.
        root = fs::temp_directory_path() / ("bridge-settings-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "plugins");
        fs::create_directories(root / "install");
        const char* old = std::getenv("XDG_DOCUMENTS_DIR");
        // The value is copied before setenv, which may invalidate the pointer from getenv. An
        // empty optional means the variable was not set at all, which differs from being set to an
        // empty text.
        savedDocuments = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DOCUMENTS_DIR", (root / "Documents").c_str(), 1);
        source.pluginPath = (root / "plugins" / "Some Plugin.so").string();
        // Both paths name the same plug-in in the usual case. The shell tests depend on the
        // difference between a filled and an empty absolutePath.
        source.absolutePath = source.pluginPath;
        source.wordSize = 64;
        source.hostFolder = (root / "install").string() + "/";
    }
    // The environment belongs to the whole process, so the variable must go back to its earlier
    // state, set or unset, before the next test runs.
    void TearDown() override {
        if (savedDocuments) setenv("XDG_DOCUMENTS_DIR", savedDocuments->c_str(), 1);
        else unsetenv("XDG_DOCUMENTS_DIR");
        fs::remove_all(root);
    }

    // The expected path is spelled out here and not taken from SettingsFile::path(), so that a
    // wrong path there shows. It holds for a word size of 64 only; the 32-bit test builds its own.
    fs::path userFile() const { return root / "Documents" / "Corvala" / "SettingsFilesFor64BitPlugins" / "Some Plugin.Corvala"; }
    void pluginFile(const std::string& lines) { writeFile(userFile(), lines); }
    void defaultsFile(const std::string& lines) { writeFile(root / "install" / SettingsFile::kDefaultsFileName, lines); }

    std::uint8_t byte(block::ByteField f) const { return view.get(f); }

    fs::path root;
    std::optional<std::string> savedDocuments;
    SettingsSource source;
    // Must stay declared before view, which takes its data pointer during construction, and must
    // not be resized afterwards. The bytes start as zero in each test.
    std::vector<std::byte> bytes = std::vector<std::byte>(block::kSize);
    SharedPluginBlock view{bytes.data()};
    platform::CapturedMessages boxes;
};

// The exact bytes expected when no input file sets an option, with line order, blank lines and CR
// LF ends included. Changing a start value, a comment or the order in the writer means changing
// this text too. OVERRIDE_PLUGIN_ID and IGNORE_EFFEDITKEY are absent because the writer leaves
// them out.
const char* const kFreshFile =
    "//EXPERTS ONLY - unless stated otherwise: 0 - disabled ; 1 - enabled ; all other values will be ignored\r\n"
    "-Reload the plugin for changes to take effect!!\r\n"
    "\r\n"
    "AUDIOMASTERGETTIME_HACK 1\r\n"
    "\r\n"
    "USE_IPC_THREAD_SAFETY 0\r\n"
    "\r\n"
    "FORCE_GUI_REFRESH 0\r\n"
    "\r\n"
    "SLUGGISH_GUI_FIX 0\r\n"
    "\r\n"
    "FORCE_CHILD_WINDOW_CLIPPING 0\r\n"
    "\r\n"
    "RUN_IN_EXISTING_KESTRUN 0\r\n"
    "\r\n"
    "CRASH_DETECTION 1\r\n"
    "\r\n"
    "//( not listed in the settings menu )By default, all the plugins who have the \"run in existing kestrun\" option "
    "enabled will be in group 0, if you wish to group specific plugins in different kestrun's, change this value "
    "somewhere between 1 and 64\r\n"
    "RUN_IN_SAME_KESTRUN_GROUP 0\r\n"
    "\r\n"
    "//( not listed in the settings menu )Set this option to 1 if your bridged plugin hangs when loading a project.\r\n"
    "EFFSETCHUNK_COMPATIBILITY_OPTION 0\r\n"
    "\r\n"
    "//kestrun priority(experts only!) - 0 is default ; 1( lowest ) to 7 (highest) ; all other values will be ignored\r\n"
    "KESTRUN_PRIORITY 0\r\n"
    "\r\n"
    "//set to 0 to disable \"forcing kestrun termination(...)\" message\r\n"
    "MAIN_HOST_ERROR_WARNING 0\r\n"
    "\r\n"
    "//uses v1.2 integrated mode implementation if 1 ( enabled by default for backward compatibility purposes ).May "
    "need to be set to 0 for automation to work in some hosts (i.e., Ableton Live)\r\n"
    "LEGACY_INTEGRATED_MODE 1\r\n"
    "\r\n"
    "//Plugin's GUI will be opened on a separated window if set to 1\r\n"
    "USE_SEPARATED_GUI 0\r\n"
    "\r\n"
    "//Auto-closes the plugin's GUI when the settings window is closed (Separated GUI mode only)\r\n"
    "GUI_AUTOCLOSE 1\r\n"
    "\r\n"
    "//Audio buffers will be processed asynchronously, can improve performance with some plugin/host combinations\r\n"
    "PERFORMANCE_MODE 0\r\n"
    "\r\n"
    "//Set to 1 if you're experiencing opcode 19 error messages\r\n"
    "OPCODE19_COMPATIBILITY_OPTION 0\r\n"
    "\r\n"
    "//Set to 1 if you're experiencing long delays and an opcode error message when closing/re-opening the plugin's GUI\r\n"
    "PREVENT_MAIN_HOST_WINDOW_CONTROL_ON_GUI_CLOSE 0\r\n"
    "\r\n"
    "//Set to 1 if you're experiencing crashes when unloading a bridged plugin\r\n"
    "DIRTY_CLOSE 0\r\n"
    "\r\n"
    "//( separated GUI mode ) keeps the plugin's GUI window always visible if 1\r\n"
    "GUI_WINDOW_ALWAYS_ON_TOP 1\r\n"
    "\r\n"
    "//( not listed in the settings menu )Experimental option, disables processing of deprecated opcodes if 0\r\n"
    "USE_DEPRECATED_OPCODES 1\r\n"
    "\r\n"
    "//Loads the plugin in GUIless mode ( for plugins that have no GUI, when used in a VST host that supports those ). \r\n"
    "//You will not be able to access Corvala's options if you change this to 1 without editing the settings file "
    "and changing it back to 0\r\n"
    "REPORT_NO_GUI 0\r\n";

} // namespace

// SetUp creates no Documents folder, so the read has to create the whole folder chain as well as
// the file.
TEST_F(SettingsFileTest, writesTheFullDefaultFileForAFreshPlugin) {
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(settings.path(), userFile().string());
    EXPECT_EQ(readFile(userFile()), kFreshFile);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(SettingsFileTest, startsFromTheDesignsValues) {
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(byte(block::kGetTimeHack), 1);
    EXPECT_EQ(byte(block::kCrashDetection), 1);
    EXPECT_EQ(byte(block::kIgnoreEditKey), 1);
    EXPECT_EQ(byte(block::kIntegratedMode), 1);
    EXPECT_EQ(byte(block::kIntegratedModeCopy), 1);
    EXPECT_EQ(byte(block::kSettingsRead), 1);
    EXPECT_EQ(view.get(block::kOverridePluginId), -1);
    // The block's byte and the user's choice differ here: the byte is 1 while sluggishGuiFix()
    // gives the configured 0, which is also what the file holds.
    EXPECT_EQ(byte(block::kSluggishGuiFix), 1) << "held on until the real plug-in has opened";
    EXPECT_EQ(settings.sluggishGuiFix(), 0);
}

struct LineCase {
    const char* line;
    const char* writtenBack;   // the line the file then holds, or null when the key is never written
    const char* catches;
};

TEST_F(SettingsFileTest, rewritesEachLineByTheReadersRules) {
    // Two ways of reading a value meet in this table. Keys of the first pass take the last
    // character, so "KESTRUN_PRIORITY 12" gives 2. Keys of the record pass take the number and
    // turn it into 0 or 1, so "PERFORMANCE_MODE 2" gives 1. The group is read as a number with a
    // range: 64 stays, while 65 and -1 fall back to 0.
    const LineCase cases[] = {
        {"KESTRUN_PRIORITY 12", "KESTRUN_PRIORITY 2", "the last character is the value, not the number"},
        {"RUN_IN_SAME_KESTRUN_GROUP 65", "RUN_IN_SAME_KESTRUN_GROUP 0", "a group above 64 is ignored"},
        {"RUN_IN_SAME_KESTRUN_GROUP 64", "RUN_IN_SAME_KESTRUN_GROUP 64", "64 is the highest user group"},
        {"RUN_IN_SAME_KESTRUN_GROUP -1", "RUN_IN_SAME_KESTRUN_GROUP 0", "a negative group is ignored"},
        {"CRASH_DETECTION 0", "CRASH_DETECTION 0", "the key with its blank"},
        {"CRASH_DETECTION_X 0", "CRASH_DETECTION 1", "a longer key is another key"},
        {"AUDIOMASTERGETTIME_HACK 10", "AUDIOMASTERGETTIME_HACK 0", "10 reads as 0 in the first pass"},
        {"USE_IPC_THREAD_SAFETY x", "USE_IPC_THREAD_SAFETY 0", "a non-digit reads as 0"},
        {"RUN_IN_EXISTING_KESTRUN 1", "RUN_IN_EXISTING_KESTRUN 1", "the configured shared-host choice"},
        {"PERFORMANCE_MODE 1", "PERFORMANCE_MODE 1", "the record pass with a blank"},
        {"PERFORMANCE_MODE=1", "PERFORMANCE_MODE 1", "the record pass with '='"},
        {"PERFORMANCE_MODE 2", "PERFORMANCE_MODE 1", "any non-zero number is on in the record pass"},
        {"GUI_AUTOCLOSE abc", "GUI_AUTOCLOSE 0", "a text that is no number is off"},
        {"DIRTY_CLOSE 1\r", "DIRTY_CLOSE 1", "a line ending in CR LF"},
        {"SLUGGISH_GUI_FIX 1", "SLUGGISH_GUI_FIX 1", "written back before it is held on"},
        {"OVERRIDE_PLUGIN_ID 1234", nullptr, "read, but never written back"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The added line feed turns the row that ends in a carriage return into a CR LF line.
        pluginFile(std::string(c.line) + "\n");
        SettingsFile settings(view);
        settings.read(source);
        const std::string text = readFile(userFile());
        // The line ends on both sides make this a match of the whole line: an expected group of 6
        // would not be found in a line that holds 64. It works for each key because the file opens
        // with comment lines, so no key stands on the first line.
        if (c.writtenBack) EXPECT_NE(text.find(std::string("\r\n") + c.writtenBack + "\r\n"), std::string::npos) << text;
        else EXPECT_EQ(text.find("OVERRIDE_PLUGIN_ID"), std::string::npos);
    }
}

TEST_F(SettingsFileTest, readsNumbersAfterTheirKeys) {
    // Several blanks before the number are skipped and its sign is kept. The group has two digits,
    // so taking only the last character would give 2 instead of 12.
    pluginFile("OVERRIDE_PLUGIN_ID   -77\nRUN_IN_SAME_KESTRUN_GROUP 12\nKESTRUN_PRIORITY 7\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(view.get(block::kOverridePluginId), -77);
    EXPECT_EQ(view.get(block::kGroup), 12);
    EXPECT_EQ(view.get(block::kKestrunPriority), 7);
}

TEST_F(SettingsFileTest, takesTheDefaultsFileBeforeThePluginsOwn) {
    // The values differ from the start values, so a default that was not read shows. GUI_AUTOCLOSE
    // stands in both files: 0 from here is replaced by 1 from the plug-in's file. PERFORMANCE_MODE
    // stands only here and keeps its 1.
    defaultsFile("PERFORMANCE_MODE 1\r\nGUI_AUTOCLOSE 0\r\nIGNORE_EFFEDITKEY 0\r\nUSE_SEPARATED_GUI 1\r\n");
    pluginFile("GUI_AUTOCLOSE 1\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(byte(block::kPerformanceMode), 1);
    EXPECT_EQ(byte(block::kGuiAutoClose), 1) << "the plug-in's own file wins";
    EXPECT_EQ(byte(block::kIgnoreEditKey), 0);
    EXPECT_EQ(byte(block::kIntegratedMode), 1) << "the separated window is the plug-in file's choice only";
}

TEST_F(SettingsFileTest, putsEachKeyOfTheDefaultsFileIntoItsOwnField) {
    // Options are single bits, so no two keys can hold distinct values in one file: each row turns one key
    // away from its start value, and every one of the seven fields must then hold its own expected value.
    struct Option {
        const char* key;
        block::ByteField field;
        // The value the field holds after a read in which no file names the key.
        std::uint8_t start;
    };
    const Option options[] = {
        {"PERFORMANCE_MODE", block::kPerformanceMode, 0},
        {"AUDIOMASTERGETTIME_HACK", block::kGetTimeHack, 1},
        {"GUI_AUTOCLOSE", block::kGuiAutoClose, 1},
        {"GUI_WINDOW_ALWAYS_ON_TOP", block::kGuiAlwaysOnTop, 1},
        {"USE_IPC_THREAD_SAFETY", block::kIpcThreadSafety, 0},
        {"USE_SEPARATED_GUI", block::kUseSeparatedGui, 0},
        {"IGNORE_EFFEDITKEY", block::kIgnoreEditKey, 1},
    };
    struct Row {
        const char* line;
        const char* changedKey;   // the option that ends away from its start value; null: none
        const char* catches;
    };
    const Row rows[] = {
        {"PERFORMANCE_MODE 1", "PERFORMANCE_MODE", "performance mode lands in its own byte"},
        {"AUDIOMASTERGETTIME_HACK 0", "AUDIOMASTERGETTIME_HACK", "the time hack lands in its own byte"},
        {"GUI_AUTOCLOSE 0", "GUI_AUTOCLOSE", "auto-close lands in its own byte"},
        {"GUI_WINDOW_ALWAYS_ON_TOP 0", "GUI_WINDOW_ALWAYS_ON_TOP", "always-on-top lands in its own byte"},
        {"USE_IPC_THREAD_SAFETY 1", "USE_IPC_THREAD_SAFETY", "thread safety lands in its own byte"},
        {"USE_SEPARATED_GUI 1", nullptr,
         "the separated window sets only the integrated-mode byte, which the plug-in's own choice then sets"},
        {"IGNORE_EFFEDITKEY 0", "IGNORE_EFFEDITKEY", "the edit-key option lands in its own byte"},
    };
    // Each row checks all seven fields, so a value that lands in a neighbour's byte fails twice:
    // once for the field that did not change and once for the one that did.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.catches);
        fs::remove(userFile());   // the last row's file, written back, would speak for the plug-in
        defaultsFile(std::string(row.line) + "\r\n");
        SettingsFile settings(view);
        settings.read(source);
        for (const Option& option : options) {
            SCOPED_TRACE(option.key);
            // The null check must come first, because a std::string cannot be built from a null
            // pointer.
            const bool isChanged = row.changedKey != nullptr && std::string(row.changedKey) == option.key;
            // Options are 0 or 1, so 1 - start is the other value: a start of 1 becomes 0 and a
            // start of 0 becomes 1.
            EXPECT_EQ(byte(option.field), isChanged ? 1 - option.start : option.start);
        }
        EXPECT_EQ(byte(block::kIntegratedMode), 1);
    }
}

// The same line in the plug-in's own file turns the option on, as the table of rewritten lines
// shows. The two files are read by different rules here.
TEST_F(SettingsFileTest, readsTwoAsOffInTheDefaultsFile) {
    defaultsFile("PERFORMANCE_MODE 2\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(byte(block::kPerformanceMode), 0);
}

TEST_F(SettingsFileTest, skipsLinesLongerThanItsBuffers) {
    // Cutting these lines short instead of skipping them would show: the first would give a
    // non-zero number and the second a priority of 3. The remainder of a long line must not be
    // taken for a line of its own either.
    pluginFile("PERFORMANCE_MODE " + std::string(5000, '1') + "\nKESTRUN_PRIORITY " + std::string(3000, '3') +
               "\nDIRTY_CLOSE 1\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(byte(block::kPerformanceMode), 0);
    EXPECT_EQ(view.get(block::kKestrunPriority), 0);
    EXPECT_EQ(byte(block::kDirtyClose), 1) << "reading goes on after a skipped line";
}

TEST_F(SettingsFileTest, readsALineOfExactlyTheBufferAndSkipsOneLonger) {
    // The first pass holds 1023 characters; a CR LF line end is not counted.
    const auto padded = [](std::size_t length) {
        const std::string key = "KESTRUN_PRIORITY";
        // The key has 16 characters, so a length of 1023 gives 16 + 1006 blanks + the digit 3. The
        // digit comes last, so a line cut at the buffer's end would lose its value.
        return key + std::string(length - key.size() - 1, ' ') + "3\r\n";
    };
    struct Case {
        std::size_t length;
        std::int32_t expected;
    };
    // The accepted length goes first and leaves 3 in the block. The 0 expected next therefore also
    // shows that a read puts the field back to its start value.
    for (const Case& c : {Case{1023, 3}, Case{1024, 0}}) {
        SCOPED_TRACE(c.length);
        pluginFile(padded(c.length));
        SettingsFile settings(view);
        settings.read(source);
        EXPECT_EQ(view.get(block::kKestrunPriority), c.expected);
    }
}

TEST_F(SettingsFileTest, readsNothingFromAPipeInPlaceOfTheDefaultsFile) {
    // Opening a FIFO for reading would wait for a writer and hang the DAW's thread.
    ASSERT_EQ(mkfifo((root / "install" / SettingsFile::kDefaultsFileName).c_str(), 0600), 0);
    SettingsFile settings(view);
    settings.read(source);
    // The pipe's mode lets its owner read it, so missing permission is not what keeps it out. The
    // options keep their start values and the plug-in's file is still written in full.
    EXPECT_EQ(readFile(userFile()), kFreshFile);
}

TEST_F(SettingsFileTest, survivesABinaryFile) {
    std::string junk(4096, '\0');
    // 131 is odd, so each run of 256 bytes holds every byte value once, with zero bytes and both
    // line-end characters among them. The content is the same in each run of the test.
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131) % 256);
    pluginFile(junk);
    SettingsFile settings(view);
    settings.read(source);
    // The file is written anew from the options, so nothing of the junk stays in it.
    EXPECT_EQ(readFile(userFile()), kFreshFile);
}

// Without a user file, the file beside the plug-in is moved and then read. DIRTY_CLOSE starts as
// 0, so the 1 can only come from the moved file.
TEST_F(SettingsFileTest, movesTheOldFileFromBesideThePlugin) {
    writeFile(root / "plugins" / "Some Plugin.Corvala", "DIRTY_CLOSE 1\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_FALSE(fs::exists(root / "plugins" / "Some Plugin.Corvala"));
    EXPECT_EQ(byte(block::kDirtyClose), 1);
}

// With both files present the old one is neither moved nor removed. The two hold different values,
// so a 1 in the block would mean the old file had been used.
TEST_F(SettingsFileTest, keepsAnExistingUserFileOverTheOldOne) {
    writeFile(root / "plugins" / "Some Plugin.Corvala", "DIRTY_CLOSE 1\n");
    pluginFile("DIRTY_CLOSE 0\n");
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_TRUE(fs::exists(root / "plugins" / "Some Plugin.Corvala"));
    EXPECT_EQ(byte(block::kDirtyClose), 0);
}

TEST_F(SettingsFileTest, keepsThe32BitPluginsApart) {
    source.wordSize = 32;
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_TRUE(fs::exists(root / "Documents" / "Corvala" / "SettingsFilesFor32BitPlugins" / "Some Plugin.Corvala"));
}

struct ShellCase {
    const char* fileName;
    // The expected groups 65 to 68 lie above 64, the highest group a settings line can choose, so
    // a user's group cannot meet a shell's. 0 means the file name was not taken for a shell.
    std::int32_t group;
    const char* catches;
};

TEST_F(SettingsFileTest, givesWavesShellsASharedHostOfTheirKind) {
    // Versions 7, 8 and 9 give 65, 66 and 67, and another version such as 10.0 gives 68. Case does
    // not matter and text after the version is allowed.
    const ShellCase cases[] = {
        {"WaveShell-VST 9.3_x64.so", 67, "version 9, any case"},
        {"WAVESHELL-VST 8.0.so", 66, "version 8"},
        {"waveshell-vst 7.1.so", 65, "version 7"},
        {"WaveShell-VST 10.0.so", 68, "any other version"},
        {"WaveShellVST.so", 0, "not a shell name"},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // No plug-in file of that name is ever created, so the name alone decides. Both paths are
        // set because an empty absolutePath switches this rule off, as the next test checks.
        source.pluginPath = source.absolutePath = (root / "plugins" / c.fileName).string();
        SettingsFile settings(view);
        settings.read(source);
        EXPECT_EQ(view.get(block::kGroup), c.group);
        // The last row expects 0 after rows that set these bytes to 1, so the read has to clear
        // them again.
        EXPECT_EQ(byte(block::kRunInExistingHost), c.group != 0 ? 1 : 0);
        EXPECT_EQ(byte(block::kRunInExistingHostConfigured), c.group != 0 ? 1 : 0);
    }
}

TEST_F(SettingsFileTest, leavesAShellBridgedThroughBeer2Alone) {
    source.pluginPath = (root / "plugins" / "WaveShell-VST 9.3.so").string();
    // The name would give group 67 if this path were filled, as in the table above. Clearing it is
    // what keeps the group at 0.
    source.absolutePath.clear();
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(view.get(block::kGroup), 0);
    EXPECT_EQ(byte(block::kRunInExistingHost), 0);
}

TEST_F(SettingsFileTest, followsTheHostAndFileNameSpecialCases) {
    // The host's product name is read from the block, so it must be there before read is called.
    view.setText(block::kHostProduct, "Juce VST Host");
    source.pluginPath = source.absolutePath = (root / "plugins" / "ChineeLiuqin Pro.so").string();
    SettingsFile settings(view);
    settings.read(source);
    EXPECT_EQ(byte(block::kLegacyIntegratedMode), 0);
    EXPECT_EQ(byte(block::kOleOnMainThread), 1);
    EXPECT_EQ(byte(block::kNamesWithoutPrefix), 0);

    // Only the host's name changes before this second read on the same object, so the changed byte
    // follows from the name and not from the plug-in's file name.
    view.setText(block::kHostProduct, "Drem2 Studio");
    settings.read(source);
    EXPECT_EQ(byte(block::kNamesWithoutPrefix), 1);
}

TEST_F(SettingsFileTest, fallsBackBesideThePluginWithoutADocumentsFolder) {
    unsetenv("XDG_DOCUMENTS_DIR");
    const char* home = std::getenv("HOME");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string savedHome = home ? home : "";
    unsetenv("HOME");
    writeFile(root / "plugins" / "Some Plugin.Corvala", "PERFORMANCE_MODE 1\n");
    SettingsFile settings(view);
    settings.read(source);
    // HOME goes back before the first ASSERT, which leaves the test at once when it fails.
    // TearDown restores only the documents variable.
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    ASSERT_FALSE(boxes.messages().empty());
    EXPECT_EQ(boxes.messages()[0].text, "Failed to obtain path for saving settings files!");
    EXPECT_EQ(boxes.messages()[0].caption, "Corvala");
    // The file beside the plug-in is used where it lies, so its path is the one reported and its
    // option takes effect.
    EXPECT_EQ(settings.path(), (root / "plugins" / "Some Plugin.Corvala").string());
    EXPECT_EQ(byte(block::kPerformanceMode), 1);
}

TEST_F(SettingsFileTest, reportsAFileItCannotWrite) {
    // PERFORMANCE_MODE starts as 0, so the 1 checked at the end shows that options read from the
    // defaults file outlast the failed write.
    defaultsFile("PERFORMANCE_MODE 1\n");
    fs::create_directories(userFile());   // a folder in the file's place: no one can write it
    SettingsFile settings(view);
    settings.read(source);
    // Exactly one box: a failed write is reported once. An ASSERT is needed because the lines
    // below index the first message.
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "Corvala");
    EXPECT_EQ(boxes.messages()[0].text, "Error saving settings file (" + userFile().string() +
                                            ") - please make sure you have write permissions in the folder");
    EXPECT_EQ(byte(block::kPerformanceMode), 1) << "the options stay as read";
}

// Only a dot after the last slash starts an ending. "Foo.bar.so" loses just ".so", and in
// "/a.d/Foo" the dot belongs to the folder, so the new ending is appended to the name.
TEST(SettingsFilePaths, replacesOnlyTheFileNamesEnding) {
    EXPECT_EQ(pluginSideSettingsPath("/a/b/Foo.so"), "/a/b/Foo.Corvala");
    EXPECT_EQ(pluginSideSettingsPath("/a/b/Foo.bar.so"), "/a/b/Foo.bar.Corvala");
    EXPECT_EQ(pluginSideSettingsPath("/a.d/Foo"), "/a.d/Foo.Corvala");
}
