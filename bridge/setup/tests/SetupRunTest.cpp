/*
 * Runs the whole setup wizard without a screen and checks what it asks, writes and reports. The
 * fixture builds install, plug-in and destination folders, redirects the settings into the same
 * temporary folder and replaces the analysis and the ending of processes with recording functions.
 * A test scripts the answers in ScriptedDialogs and calls runWizard, which builds a SetupRun on
 * those dialogs and services. It then examines the dialogs' log, the captured message boxes, the
 * settings and the files. The last two tests call the text functions directly.
 */
#include "bridge/setup/SetupRun.h"

#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace bridge::setup;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOriginTitle =
    "Step3: Select VST plugin(s) to be scanned ( a directory or a single file )";
constexpr const char* kInvalidOriginTitle = "Invalid file specified. Select a directory or a *.dll file";
constexpr const char* kDestinationTitle = "Step4: Select destination directory for bridging files";
// Compared with titleText() and with the title passed to the first dialog, so a change to the
// tool's title has to be made here too.
constexpr const char* kTitle = "Corvalar tool v1.25( Corvala v1.74 )";

/** Answers each dialog from its script and records every call in order. A dialog asked for with an empty
    script cancels, so that a run that asks more than expected ends instead of hanging. */
class ScriptedDialogs : public SetupDialogs {
public:
    // The defaults describe a 64-bit host with files going to a destination folder, so a test sets
    // just what differs from that.
    std::optional<int> wordSize = 64;
    std::optional<BridgingMethod> method = BridgingMethod::destinationFolder;
    std::function<void(WizardOptions&)> setOptions;
    // Answers are used from the front, one for each request, so a second request after a refusal
    // gets the second entry.
    std::deque<std::string> origins, destinations;
    std::deque<bool> questions;
    bool endHostsAnswer = false;

    // Progress texts and responsive turns are left out of this log, so its size counts dialogs as
    // long as no progress dialog opens.
    std::vector<std::string> log;
    std::vector<std::string> originTitles, originStarts, destinationStarts, progressTexts, questionTexts;
    std::vector<std::string> yesNoTexts;
    int openProgressCount = 0, closeProgressCount = 0, turnsWhileOpen = 0;
    bool isProgressOpen = false;

    std::optional<int> chooseHostWordSize(const std::string& title) override {
        log.push_back("129 " + title);
        return wordSize;
    }
    std::optional<BridgingMethod> chooseOptionsAndMethod(const std::string& title,
                                                         WizardOptions& options) override {
        log.push_back("130 " + title);
        // The options are changed in place before the method is returned, and this happens even
        // when the script cancels the dialog.
        if (setOptions) setOptions(options);
        return method;
    }
    std::string browseOrigin(const std::string& title, const std::string& startFolder) override {
        log.push_back("origin");
        originTitles.push_back(title);
        originStarts.push_back(startFolder);
        return take(origins);
    }
    std::string browseDestination(const std::string& title, const std::string& startFolder) override {
        log.push_back("destination " + title);
        destinationStarts.push_back(startFolder);
        return take(destinations);
    }
    void openProgress(const std::string& title) override {
        log.push_back("open progress " + title);
        EXPECT_FALSE(isProgressOpen) << "the progress dialog opens twice";
        isProgressOpen = true;
        ++openProgressCount;
    }
    void showProgress(const std::string& text) override {
        EXPECT_TRUE(isProgressOpen) << "progress shown without its dialog: " << text;
        progressTexts.push_back(text);
    }
    void closeProgress() override {
        log.push_back("close progress");
        isProgressOpen = false;
        ++closeProgressCount;
    }
    // Turns taken while the progress dialog is closed are ignored, so the count tells whether
    // waiting happened behind an open dialog.
    void keepResponsive() override {
        if (isProgressOpen) ++turnsWhileOpen;
    }
    bool askQuestion(const std::string& title, const std::string& question) override {
        log.push_back("132 " + title);
        questionTexts.push_back(question);
        // An exhausted script means no, so an unexpected question leads to less bridging, not to
        // more.
        if (questions.empty()) return false;
        const bool answer = questions.front();
        questions.pop_front();
        return answer;
    }
    bool askYesNo(const std::string& text, const std::string& caption) override {
        log.push_back("yes-no " + caption);
        yesNoTexts.push_back(text);
        return endHostsAnswer;
    }

private:
    static std::string take(std::deque<std::string>& script) {
        if (script.empty()) return kCancelledPath;
        std::string next = script.front();
        script.pop_front();
        return next;
    }
};

class SetupRunTest : public ::testing::Test {
protected:
    // Order matters: old remains go first, then the folders are made, and the settings are
    // redirected before the first key is created, or that key would land in the real settings.
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvalar-run-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        install = root / "install";
        plugins = root / "plugins";
        destination = root / "destination";
        fs::create_directories(install);
        fs::create_directories(plugins);
        fs::create_directories(destination);
        platform::setSettingsRootForTesting((root / "registry").string());
        // The run finds the loader templates through the folder of this path. The file named here
        // is not created; only the two templates beside it are.
        auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
        ASSERT_TRUE(key && key->writeText("Proxy32", (install / "Melvane32.so").string()));
        std::ofstream(install / "plugin_name.32.so") << "loader of 32";
        std::ofstream(install / "plugin_name.64.so") << "loader of 64";
        // The analysis passes a plug-in unless analysisAnswers names it. A positive number becomes
        // its unique ID, while a negative one reports a host that did not answer and fails the
        // plug-in.
        services.analyse = [this](const std::string& fullPath, const SetupOptions&, AnalysisResults& results,
                                  const std::function<void()>& whileWaiting) {
            analysed.push_back(fullPath);
            // Called once for each analysis, which lets a test compare turnsWhileOpen with the
            // number of plug-ins.
            if (whileWaiting) whileWaiting();
            const auto answer = analysisAnswers.find(fs::path(fullPath).filename().string());
            if (answer == analysisAnswers.end()) return true;
            // The sign is the switch and the rest is the process number: -42 reports the
            // unanswered host 42.
            if (answer->second < 0) {
                results.unansweredHosts.push_back({-answer->second, 7});
                return false;
            }
            results.uniqueId = answer->second;
            results.flags = 0x1;
            return true;
        };
        // Records the process numbers and ends nothing, so a test may use invented numbers such as
        // 41.
        services.endProcesses = [this](const std::vector<platform::ProcessId>& processes) {
            for (const platform::ProcessId& process : processes)
                endedHosts.push_back(process.pid);
        };
    }
    // The redirection is lifted before the folder goes, so no later test is left with settings
    // inside a removed folder.
    void TearDown() override {
        platform::setSettingsRootForTesting(std::nullopt);
        fs::remove_all(root);
    }

    void touch(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "plug-in";
    }
    // A missing key and a missing value both give nullopt, so a false result means that nothing
    // was written under that name.
    static std::optional<std::string> setting(const char* keyPath, const char* name) {
        const auto key = platform::SettingsKey::open(platform::Hive::machine, keyPath);
        return key ? key->readText(name) : std::nullopt;
    }
    // Binary mode keeps the \r\n of the written text files as it is on disk.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Each call builds a new SetupRun, but the dialogs, the captured boxes and the analysed list
    // carry over. A test with several cases has to reset them or allow for what they already hold.
    // The results are copied out because the run ends with this function.
    int runWizard() {
        SetupRun run(dialogs, services);
        const int code = run.run();
        bridged = run.bridgedCount();
        origin = run.originFolder();
        return code;
    }
    // Boxes pile up over all runs of one test, so tests that loop look at the last box or count
    // from an earlier size.
    std::vector<platform::CapturedMessages::Message> boxes() const { return captured.messages(); }

    platform::CapturedMessages captured;
    ScriptedDialogs dialogs;
    SetupServices services;
    /** By file name: a unique ID the analysis answers with, or -1 for a time-out; others pass without one. */
    std::map<std::string, int> analysisAnswers;
    std::vector<std::string> analysed;
    std::vector<int> endedHosts;
    int bridged = -1;
    std::string origin;
    fs::path root, install, plugins, destination;
};

TEST_F(SetupRunTest, aCancelInTheFirstTwoDialogsEndsAtOnceAndWritesNothing) {
    struct Case {
        std::optional<int> wordSize;
        std::optional<BridgingMethod> method;
        std::size_t dialogsShown;
    };
    // Cancelling the word size leaves one dialog in the log; cancelling the options leaves two.
    // The origin is scripted in both cases but must not be asked for.
    const Case cases[] = {{std::nullopt, BridgingMethod::destinationFolder, 1}, {32, std::nullopt, 2}};
    for (const Case& c : cases) {
        // The fixture holds one dialogs object for the whole loop, so assigning a fresh one clears
        // the script, the log and the counters of the preceding case.
        ScriptedDialogs fresh;
        dialogs = fresh;
        dialogs.wordSize = c.wordSize;
        dialogs.method = c.method;
        dialogs.origins = {plugins.string()};
        EXPECT_EQ(runWizard(), 0);
        EXPECT_EQ(dialogs.log.size(), c.dialogsShown);
        EXPECT_EQ(dialogs.log.front(), std::string("129 ") + kTitle);
        EXPECT_TRUE(boxes().empty());
        EXPECT_FALSE(setting("Software\\Corvala", "CorvalarOriginDir"));
        EXPECT_TRUE(fs::is_empty(destination));
    }
}

// No origin is scripted, so take() answers with kCancelledPath. Unlike a cancel in the first two
// dialogs, this one is announced by a warning.
TEST_F(SetupRunTest, aCancelledOriginEndsWithTheWarningAndWritesNothing) {
    EXPECT_EQ(runWizard(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Warning");
    EXPECT_EQ(boxes()[0].text, "Invalid path selected, program will now exit");
    EXPECT_FALSE(setting("Software\\Corvala", "CorvalarOriginDir"));
    EXPECT_EQ(dialogs.openProgressCount, 0);
}

// The single-file rule is not the one that isCandidateFileName applies: that function refuses
// e.64.SO, while Foo.64.SO is taken here.
TEST_F(SetupRunTest, aSingleChosenFileIsTakenOnlyWithAPluginEndingThatNoBridgingFileHas) {
    struct Case {
        const char* name;
        bool isTaken;
        int bridged;
        const char* catches;
    };
    // None of these files is created, so the name alone decides. The bridged count is 1 in each
    // row because a refused name is followed by Second.so, which is accepted.
    const Case cases[] = {
        {"Foo.so", true, 1, "a plug-in"},
        {"Foo.SO", true, 1, "the upper-case ending"},
        {"Foo.64.so", false, 1, "a 64-bit bridging file"},
        {"Foo.32.so", false, 1, "a 32-bit bridging file"},
        {"Foo.64.SO", true, 1, "the capital form of a bridging file is not refused for a single file"},
        {"Foo.So", false, 1, "mixed case"},
        {"Foo.dll", false, 1, "another ending"},
        {"Fooso", false, 1, "an ending without its dot"},
        {".so", false, 1, "an ending without a name"},
        {"missing-folder/", false, 1, "a path that is neither a folder nor a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const fs::path chosen = plugins / c.name;
        ScriptedDialogs fresh;
        dialogs = fresh;
        dialogs.setOptions = [](WizardOptions& options) { options.setup.isAnalysisOn = false; };
        dialogs.origins = {chosen.string(), (plugins / "Second.so").string()};
        dialogs.destinations = {destination.string()};
        runWizard();
        ASSERT_GE(dialogs.originTitles.size(), 1u);
        EXPECT_EQ(dialogs.originTitles[0], kOriginTitle);
        // A taken file leaves Second.so unused in the script. A refused one brings the chooser
        // back under the title that names the error.
        if (c.isTaken) {
            EXPECT_EQ(dialogs.originTitles.size(), 1u);
            // For a single file the origin folder is the one that holds it.
            EXPECT_EQ(origin, plugins.string());
        } else {
            ASSERT_EQ(dialogs.originTitles.size(), 2u);
            EXPECT_EQ(dialogs.originTitles[1], kInvalidOriginTitle);
        }
        EXPECT_EQ(bridged, c.bridged);
        // A single file is not remembered as the origin folder, and no collection runs for it.
        EXPECT_FALSE(setting("Software\\Corvala", "CorvalarOriginDir"));
        // A run over a folder opens the progress dialog twice, first for collecting and then for
        // the plug-ins. Here the second opening is the only one.
        EXPECT_EQ(dialogs.openProgressCount, 1);
    }
}

// The text file has the wrong ending and Old.64.so counts as a bridging file, so the collection
// stays empty. The origin is saved before that is known, and the destination is not asked for.
TEST_F(SetupRunTest, aFolderWithoutCandidatesEndsWithNoValidFilesAfterRememberingIt) {
    touch(plugins / "readme.txt");
    touch(plugins / "Old.64.so");
    dialogs.origins = {plugins.string()};
    EXPECT_EQ(runWizard(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Corvalar");
    EXPECT_EQ(boxes()[0].text, "No valid files found.");
    EXPECT_EQ(setting("Software\\Corvala", "CorvalarOriginDir"), plugins.string());
    EXPECT_TRUE(dialogs.destinationStarts.empty());
    // This early end must still close the progress dialog that the collection opened.
    EXPECT_EQ(dialogs.openProgressCount, dialogs.closeProgressCount);
}

TEST_F(SetupRunTest, theOriginFolderAsDestinationWarnsAndAsksAgain) {
    touch(plugins / "A.so");
    dialogs.origins = {plugins.string()};
    dialogs.destinations = {plugins.string(), destination.string()};
    runWizard();
    // The summary box follows the warning, so at least one box is required and the first one is
    // examined.
    ASSERT_GE(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Warning");
    EXPECT_EQ(boxes()[0].text,
              "The destination directory can't be the same than the origin directory - please "
              "select another directory.");
    EXPECT_EQ(dialogs.destinationStarts.size(), 2u);
    // The accepted second answer is what gets remembered, not the refused one.
    EXPECT_EQ(setting("Software\\Corvala", "CorvalarDestinationDir"), destination.string());
    EXPECT_TRUE(fs::exists(destination / "A.64.so"));
    EXPECT_EQ(bridged, 1);
}

TEST_F(SetupRunTest, aDestinationThatIsNoFolderIsRefusedAndAskedForAgain) {
    touch(plugins / "A.so");
    std::ofstream(root / "a-file") << "x";
    // Two refusals: a path that does not exist and one that exists but is a plain file.
    for (const fs::path& refused : {root / "missing", root / "a-file"}) {
        SCOPED_TRACE(refused.string());
        ScriptedDialogs fresh;
        dialogs = fresh;
        // Boxes of the first pass are still in the capture, so the second pass has to count from
        // here.
        const std::size_t earlier = boxes().size();
        dialogs.setOptions = [](WizardOptions& options) { options.setup.isAnalysisOn = false; };
        dialogs.origins = {plugins.string()};
        dialogs.destinations = {refused.string(), destination.string()};
        runWizard();
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), earlier + 2) << "the refusal, then the summary";
        EXPECT_EQ(shown[earlier].caption, "Warning");
        EXPECT_EQ(shown[earlier].text,
                  "The destination directory does not exist - please select an existing directory.");
        EXPECT_EQ(dialogs.destinationStarts.size(), 2u);
        EXPECT_FALSE(fs::exists(root / "missing")) << "nothing is made in its place";
        EXPECT_EQ(setting("Software\\Corvala", "CorvalarDestinationDir"), destination.string());
        EXPECT_TRUE(fs::exists(destination / "A.64.so"));
        EXPECT_EQ(bridged, 1);
    }
}

// Bridging one plug-in writes a loader (.so) and a text file (.txt). If either cannot be written,
// the plug-in is left out of the count, while the other plug-in still counts.
TEST_F(SetupRunTest, theSummaryCountsOnlyPluginsWhoseFilesWereWritten) {
    struct Case {
        BridgingMethod method;
        fs::path blocked; // a folder stands where B's file would go
        const char* summary;
    };
    // A folder with the file's name makes the write fail. In the first two rows it lies in the
    // destination, which is outside the scanned origin, so no sub-folder is counted.
    const Case cases[] = {
        {BridgingMethod::destinationFolder, destination / "B.64.txt",
         "\n1 file(s) bridged for using in your 64-bit VST host (0 sub-directories scanned).\n"
         "Point your VST host to the directory where the files were placed\n"
         "(It's recommended not to include in its scan the directory where the real plugins are)."},
        {BridgingMethod::destinationFolder, destination / "B.64.so",
         "\n1 file(s) bridged for using in your 64-bit VST host (0 sub-directories scanned).\n"
         "Point your VST host to the directory where the files were placed\n"
         "(It's recommended not to include in its scan the directory where the real plugins are)."},
        // The folder in the way is scanned as a sub-folder too.
        {BridgingMethod::besidePlugin, plugins / "B.64.so",
         "\n1 file(s) bridged for using in your 64-bit VST host(1 sub-directories scanned)."},
    };
    touch(plugins / "A.so");
    touch(plugins / "B.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked.string());
        // Cleared before the blocking folder is made, because the first two rows place that folder
        // inside the destination. The next lines rebuild both; the last row blocks elsewhere and
        // needs the destination made separately.
        fs::remove_all(destination);
        fs::create_directories(c.blocked);
        fs::create_directories(destination);
        ScriptedDialogs fresh;
        dialogs = fresh;
        dialogs.method = c.method;
        dialogs.origins = {plugins.string()};
        dialogs.destinations = {destination.string()};
        runWizard();
        EXPECT_EQ(bridged, 1);
        ASSERT_FALSE(boxes().empty());
        EXPECT_EQ(boxes().back().text, c.summary);
        // Removed again so that the obstacle affects just its own row.
        fs::remove_all(c.blocked);
    }
}

// The destination is settled before any analysis starts, so a cancel here costs no scan. By then
// the origin has been saved, and it stays saved.
TEST_F(SetupRunTest, aCancelledDestinationEndsWithoutAMessageAndWithoutBridging) {
    touch(plugins / "A.so");
    dialogs.origins = {plugins.string()};
    runWizard();
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(analysed.empty());
    EXPECT_EQ(dialogs.log.back(), std::string("destination ") + kDestinationTitle);
    EXPECT_EQ(setting("Software\\Corvala", "CorvalarOriginDir"), plugins.string());
    EXPECT_FALSE(setting("Software\\Corvala", "CorvalarDestinationDir"));
}

// For the origin, a remembered folder comes before VSTPluginsPath. The destination does not fall
// back on that path and starts empty instead. A reset overrides all of these with the system
// drive.
TEST_F(SetupRunTest, theChoosersStartAtTheRememberedFoldersOrTheSystemDrive) {
    struct Case {
        const char* rememberedOrigin;
        const char* rememberedDestination;
        const char* vstPluginsPath;
        bool isResetOn;
        const char* systemDrive;
        const char* originStart;
        const char* destinationStart;
    };
    // In the fourth row the remembered values exist but are empty. They count as not remembered,
    // so the origin starts at /vst and the destination at the empty string. The last row resets
    // without the variable and still gets C:\.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false, nullptr, "", ""},
        {nullptr, nullptr, "/vst", false, nullptr, "/vst", ""},
        {"/last", "/out", "/vst", false, nullptr, "/last", "/out"},
        {"", "", "/vst", false, nullptr, "/vst", ""},
        {"/last", "/out", "/vst", true, "C:", "C:\\", "C:\\"},
        {"/last", "/out", "/vst", true, nullptr, "C:\\", "C:\\"},
    };
    touch(plugins / "A.so");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("origin start ") + c.originStart);
        // Rows with the same origin start share a settings folder, in which an earlier run has
        // already saved its origin. The later row of such a pair writes both remembered values
        // again, so that leftover does not reach its result.
        platform::setSettingsRootForTesting((root / ("registry-" + std::string(c.originStart))).string());
        auto corvala = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
        ASSERT_TRUE(corvala);
        ASSERT_TRUE(corvala->writeText("Proxy32", (install / "Melvane32.so").string()));
        if (c.rememberedOrigin) corvala->writeText("CorvalarOriginDir", c.rememberedOrigin);
        if (c.rememberedDestination) corvala->writeText("CorvalarDestinationDir", c.rememberedDestination);
        if (c.vstPluginsPath)
            platform::SettingsKey::create(platform::Hive::machine, "Software\\VST")
                ->writeText("VSTPluginsPath", c.vstPluginsPath);
        // The variable belongs to the whole process, so it is also removed for rows without one;
        // otherwise a value from outside or from an earlier row would take part.
        if (c.systemDrive)
            ::setenv("SystemDrive", c.systemDrive, 1);
        else
            ::unsetenv("SystemDrive");
        ScriptedDialogs fresh;
        dialogs = fresh;
        dialogs.setOptions = [&c](WizardOptions& options) { options.isResetBrowserFoldersOn = c.isResetOn; };
        // No destination is scripted: the chooser records its start folder and cancels, which is
        // all this test needs.
        dialogs.origins = {plugins.string()};
        runWizard();
        ::unsetenv("SystemDrive");
        ASSERT_EQ(dialogs.originStarts.size(), 1u);
        EXPECT_EQ(dialogs.originStarts[0], c.originStart);
        ASSERT_EQ(dialogs.destinationStarts.size(), 1u);
        EXPECT_EQ(dialogs.destinationStarts[0], c.destinationStart);
    }
}

// Values that are too long are cut, not refused: 1500 characters come back as the first 1023, and
// the 300 of VSTPluginsPath as the first 259. A missing value reads as the empty string.
TEST_F(SetupRunTest, rememberedFoldersReadBackAtMostTheirLimit) {
    auto corvala = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
    corvala->writeText("CorvalarOriginDir", std::string(1500, 'o'));
    platform::SettingsKey::create(platform::Hive::machine, "Software\\VST")
        ->writeText("VSTPluginsPath", std::string(300, 'v'));
    EXPECT_EQ(readToolSetting("CorvalarOriginDir"), std::string(1023, 'o'));
    EXPECT_EQ(readToolSetting("CorvalarDestinationDir"), "");
    dialogs.origins = {};
    // Emptied so that the chooser falls back on VSTPluginsPath, whose limit is tested next. The
    // run then ends at the cancelled origin.
    corvala->writeText("CorvalarOriginDir", "");
    runWizard();
    ASSERT_EQ(dialogs.originStarts.size(), 1u);
    EXPECT_EQ(dialogs.originStarts[0], std::string(259, 'v'));
}

TEST_F(SetupRunTest, aSettingThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    touch(plugins / "A.so");
    // The machine hive's folder cannot be made below a plain file.
    std::ofstream(root / "blocked") << "x";
    platform::setSettingsRootForTesting((root / "blocked").string());
    dialogs.setOptions = [](WizardOptions& options) { options.setup.isAnalysisOn = false; };
    // Bridging beside the plug-in asks for no destination, so one scripted origin carries the run
    // through to the summary.
    dialogs.method = BridgingMethod::besidePlugin;
    dialogs.origins = {plugins.string()};
    runWizard();
    ASSERT_GE(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Corvalar");
    EXPECT_EQ(boxes()[0].text, "Could not create the registry key - please run this program as admin).");
    // Nor is the install found there: with no loader template to copy, nothing counts as bridged.
    EXPECT_FALSE(fs::exists(plugins / "A.64.so"));
    EXPECT_EQ(bridged, 0);
    // Finding the text at position 0 is a test for how it begins; the rest of the summary is left
    // open and printed on failure.
    EXPECT_EQ(boxes().back().text.rfind("\nNo 64-bit bridging files created", 0), 0u) << boxes().back().text;
}

// Without an analysis nothing is known about a plug-in but its path, so turning off 64-bit
// plug-ins keeps neither file out.
TEST_F(SetupRunTest, withoutAnalysisEveryCandidateIsBridgedWithOnlyItsPath) {
    touch(plugins / "A.so");
    touch(plugins / "sub" / "B.SO");
    dialogs.setOptions = [](WizardOptions& options) {
        options.setup.isAnalysisOn = false;
        options.setup.createFor64BitPlugins = false;
    };
    dialogs.origins = {plugins.string()};
    dialogs.destinations = {destination.string()};
    runWizard();
    EXPECT_TRUE(analysed.empty());
    EXPECT_EQ(bridged, 2);
    // The text file holds the plug-in's full path in quotes, ended by \r\n.
    EXPECT_EQ(contents(destination / "A.64.txt"), "\"" + (plugins / "A.so").string() + "\"\r\n");
    // Sub-folders are repeated below the destination: plugins/sub/B.SO gives sub/B.64.txt and
    // sub/B.64.so, with a lower-case ending even though the plug-in's is in capitals.
    EXPECT_EQ(contents(destination / "sub" / "B.64.txt"),
              "\"" + (plugins / "sub" / "B.SO").string() + "\"\r\n");
    EXPECT_EQ(contents(destination / "sub" / "B.64.so"), "loader of 64");
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().text,
              "\n2 file(s) bridged for using in your 64-bit VST host (1 sub-directories scanned).\n"
              "Point your VST host to the directory where the files were placed\n"
              "(It's recommended not to include in its scan the directory where the real plugins are).");
}

TEST_F(SetupRunTest, theAnalysisDecidesWhichPluginsAreBridged) {
    touch(plugins / "A.so");
    touch(plugins / "B.so");
    // A.so gets a unique ID and passes. B.so reports an unanswered host and fails, yet both are
    // analysed, so one failure does not stop the run.
    analysisAnswers = {{"A.so", 1234}, {"B.so", -1}};
    dialogs.method = BridgingMethod::besidePlugin;
    dialogs.wordSize = 32;
    dialogs.origins = {plugins.string()};
    runWizard();
    EXPECT_EQ(analysed.size(), 2u);
    EXPECT_EQ(dialogs.turnsWhileOpen, 2) << "each analysis keeps the progress dialog drawn while it waits";
    EXPECT_EQ(bridged, 1);
    // The host's word size picks both the template and the ending: 32 gives the content of
    // plugin_name.32.so under the name A.32.so.
    EXPECT_EQ(contents(plugins / "A.32.so"), "loader of 32");
    EXPECT_FALSE(fs::exists(plugins / "B.32.so"));
    EXPECT_EQ(boxes().back().text,
              "\n1 file(s) bridged for using in your 32-bit VST host(0 sub-directories scanned).");
}

// The confirmation comes before the analysis, so a plug-in that is declined is not even loaded for
// a scan.
TEST_F(SetupRunTest, answeringNoToEveryConfirmationBridgesNothing) {
    touch(plugins / "A.so");
    touch(plugins / "B.so");
    dialogs.wordSize = 32;
    dialogs.setOptions = [](WizardOptions& options) { options.isConfirmEachOn = true; };
    dialogs.origins = {plugins.string()};
    dialogs.destinations = {destination.string()};
    dialogs.questions = {false, false};
    runWizard();
    ASSERT_EQ(dialogs.questionTexts.size(), 2u);
    // The listing order is unspecified, so only the folder at the start and the question mark at
    // the end are compared.
    EXPECT_EQ(dialogs.questionTexts[0].rfind("Bridge " + plugins.string() + "/", 0), 0u);
    EXPECT_EQ(dialogs.questionTexts[0].back(), '?');
    EXPECT_TRUE(analysed.empty());
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_EQ(boxes().back().caption, "Corvalar");
    EXPECT_EQ(boxes().back().text,
              "\nNo 32-bit bridging files created (0 sub-directories scanned, looking for "
              "32-bit and 64-bit plugins).");
}

TEST_F(SetupRunTest, aTimedOutAnalysisEndsWithTheQuestionAboutTheAuxiliaryHosts) {
    struct Case {
        bool answer;
        std::vector<int> ended;
    };
    // Each hanging plug-in's host, as its analysis identified it (a negative answer names its pid).
    const Case cases[] = {{false, {}}, {true, {41, 42}}};
    touch(plugins / "Hangs.so");
    touch(plugins / "Hangs too.so");
    for (const Case& c : cases) {
        ScriptedDialogs fresh;
        dialogs = fresh;
        endedHosts.clear();
        // The negative answers make both analyses fail and name hosts 41 and 42. The map must be
        // set for the analysis, but its order says nothing about the order of the run.
        analysisAnswers = {{"Hangs too.so", -41}, {"Hangs.so", -42}};
        dialogs.origins = {plugins.string()};
        dialogs.destinations = {destination.string()};
        dialogs.endHostsAnswer = c.answer;
        runWizard();
        // Two plug-ins hang, yet the question is asked once for the whole run.
        ASSERT_EQ(dialogs.yesNoTexts.size(), 1u);
        EXPECT_EQ(
            dialogs.yesNoTexts[0],
            "Some kestrun processes may still be running ( this can happen if a plugin has crashed during "
            "the scan ), should I force them to terminate? \n(don't choose \"Yes\" if you're currently "
            "running a host with bridged plugins)");
        // The summary is a message box and does not appear in this log. That the question is the
        // last entry also means the progress dialog was closed before it.
        EXPECT_EQ(dialogs.log.back(), "yes-no Corvalar");
        std::sort(endedHosts.begin(), endedHosts.end()); // in the folder's order
        EXPECT_EQ(endedHosts, c.ended) << "only the hosts that the run's analyses started";
        // The summary follows the question.
        EXPECT_EQ(boxes().back().text.rfind("\nNo 64-bit bridging files created", 0), 0u);
    }
}

// With no entry in analysisAnswers the analysis passes the plug-in and reports no host, so there
// is nothing to ask about or to end.
TEST_F(SetupRunTest, noQuestionAboutTheHostsWhenEveryAnalysisAnswered) {
    touch(plugins / "A.so");
    dialogs.origins = {plugins.string()};
    dialogs.destinations = {destination.string()};
    runWizard();
    EXPECT_TRUE(dialogs.yesNoTexts.empty());
    EXPECT_TRUE(endedHosts.empty());
}

TEST_F(SetupRunTest, theProgressCountsUpToAHundredPercentForTheLastPlugin) {
    for (const int count : {1, 3, 7}) {
        // Each count has its own sub-folder as origin, so files from earlier counts are not
        // collected again.
        const fs::path folder = plugins / std::to_string(count);
        for (int i = 0; i < count; ++i)
            touch(folder / ("P" + std::to_string(i) + ".so"));
        ScriptedDialogs fresh;
        dialogs = fresh;
        dialogs.method = BridgingMethod::besidePlugin;
        dialogs.origins = {folder.string()};
        runWizard();
        // The progress texts also contain those of the collection, so the ones about the analysis
        // are picked out by their beginning.
        std::vector<std::string> analysing;
        for (const std::string& text : dialogs.progressTexts)
            if (text.rfind("Analyzing ", 0) == 0) analysing.push_back(text);
        ASSERT_EQ(analysing.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(analysing.back().rfind("Analyzing ... ( 100% )\n " + folder.string() + "/", 0), 0u);
        // The percentage includes the plug-in being started and drops the fraction: the first of
        // three shows 33, and the last shows 100 before its analysis has finished.
        if (count == 3) {
            EXPECT_EQ(analysing[0].rfind("Analyzing ... ( 33% )\n ", 0), 0u);
        }
        // Once for the collection and once for the analyses; each opening must have its closing.
        EXPECT_EQ(dialogs.openProgressCount, 2);
        EXPECT_EQ(dialogs.closeProgressCount, 2);
        EXPECT_FALSE(dialogs.isProgressOpen);
    }
}

TEST(SetupTextTest, summariesSayWhatWasBridgedOrLookedFor) {
    struct Case {
        int bridged;
        BridgingMethod method;
        int hostWordSize;
        bool for32, for64;
        const char* text;
    };
    // The plug-in word sizes are named only when nothing was bridged, to show what was looked for.
    // The 5 is the sub-folder count passed in below, and the host's word size appears in either
    // form of the text.
    const Case cases[] = {
        {3, BridgingMethod::besidePlugin, 64, true, true,
         "\n3 file(s) bridged for using in your 64-bit VST host(5 sub-directories scanned)."},
        {0, BridgingMethod::besidePlugin, 64, true, false,
         "\nNo 64-bit bridging files created (5 sub-directories scanned, looking for 32-bit plugins only)."},
        {0, BridgingMethod::destinationFolder, 32, false, true,
         "\nNo 32-bit bridging files created (5 sub-directories scanned, looking for 64-bit plugins only)."},
        {0, BridgingMethod::destinationFolder, 32, false, false,
         "\nNo 32-bit bridging files created (5 sub-directories scanned, looking for neither 32-bit nor "
         "64-bit "
         "plugins)."},
    };
    for (const Case& c : cases) {
        SetupOptions options;
        options.hostWordSize = c.hostWordSize;
        options.createFor32BitPlugins = c.for32;
        options.createFor64BitPlugins = c.for64;
        EXPECT_EQ(summaryText(c.bridged, 5, c.method, options), c.text);
    }
}

TEST(SetupTextTest, theSystemDriveEndsWithABackslashAndIsTheRootWithoutItsVariable) {
    struct Case {
        const char* variable;
        const char* drive;
    };
    const Case cases[] = {{nullptr, "C:\\"}, {"C:", "C:\\"}, {"C:/", "C:\\"}, {"D:\\", "D:\\"}, {"", ""}};
    for (const Case& c : cases) {
        if (c.variable)
            ::setenv("SystemDrive", c.variable, 1);
        else
            ::unsetenv("SystemDrive");
        EXPECT_EQ(systemDrive(), c.drive) << (c.variable ? c.variable : "(missing)");
    }
    ::unsetenv("SystemDrive");
    EXPECT_EQ(titleText(), kTitle);
}

} // namespace
