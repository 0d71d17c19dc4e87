/*
 * Plays a user at the settings dialog on an X display and checks what each click does to the
 * shared block, the settings file and the captured message boxes. The test's thread is the host's
 * main thread and turns the modal loop, while a second thread finds the dialog and clicks;
 * runDialog joins the two. Because the click and its effect happen on different threads, results
 * are mostly polled for with waitFor. The HostSettingsPaths tests need no dialog: they check how
 * install and settings paths are derived, using a temporary settings store and documents folder.
 */
#include "bridge/host/HostDisplay.h"
#include "bridge/host/RkApp.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/HostSettingsPaths.h"
#include "bridge/host/tests/EditorSession.h"
#include "bridge/ipc/SettingsFileWriter.h"
#include "platform/settings/SettingsStore.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

using namespace bridge;
using namespace bridge::test;
using namespace std::chrono_literals;
namespace xt = platform::x11::testing;

namespace {

constexpr auto kStepWait = 5s;
constexpr const char* kDialogTitle = "Bridged plugin settings";

/** The dialog's controls in the order the dialog makes them (its template's order), by id; -1 for the
    group box and the help-page line. */
constexpr int kControlOrder[] = {-1,   1007, 1006, 1008, 1013, 1014, 1015, 1016, 1017, 1018,
                                 1019, 1020, 1021, 1023, 1024, -1,   1011, 1022, 1009};

/** Polls a condition of another thread's making; true when it holds within the time. */
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kStepWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tried before the clock is read, so one that already holds succeeds whatever
    // the timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/** The user at the settings dialog: finds it on the screen and clicks its controls, on a thread of its own
    while the host's main thread (the test's) turns the dialog's modal loop. */
class DialogUser {
public:
    explicit DialogUser(std::string displayName) : name(std::move(displayName)) {}

    /** Waits for the dialog to show; false when it did not. */
    bool find() {
        // Shown (viewable) means made whole: the dialog is mapped only after all its controls exist.
        std::vector<platform::x11::WindowId> found;
        // Each try looks the window up afresh, since it may not exist yet. The dialog counts as
        // found once it can be captured and has as many children as kControlOrder has entries, 19;
        // any other number keeps the wait going until it fails.
        const bool isShown = waitFor([&] {
            dialog = xt::findWindowByTitle(name, kDialogTitle);
            if (dialog == 0 || !xt::capture(name, dialog)) return false;
            found = xt::children(name, dialog);
            return found.size() == std::size(kControlOrder);
        });
        if (!isShown) return false;
        // Windows are matched to ids by position alone: found[1] becomes 1007, found[18] becomes
        // 1009. A control added to the dialog or moved in its template needs the same change in
        // kControlOrder, or clicks land on the wrong control.
        for (std::size_t i = 0; i < found.size(); ++i)
            if (kControlOrder[i] != -1) controls[kControlOrder[i]] = found[i];
        return true;
    }
    // Needs a successful find() first, as at() throws for an id that was not stored. The click
    // goes to a point just inside the control's top left corner.
    void click(int controlId) { xt::sendClick(name, controls.at(controlId), {4, 4}); }
    // A hidden control is still a child window, so find() counts and stores it; it just cannot be
    // captured. That lets a test ask about an option that is not offered.
    bool isShown(int controlId) { return xt::capture(name, controls.at(controlId)).has_value(); }
    void close() { click(1009); }

private:
    std::string name;
    platform::x11::WindowId dialog = 0;
    std::map<int, platform::x11::WindowId> controls;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.isRunning()) GTEST_SKIP() << "no X server (Xvfb) can be started here";
        // Points the store at a temporary folder before any key is made, so that the keys below do
        // not end up in the real settings.
        platform::setSettingsRootForTesting(store.folder().string());
        // The install folder as the store names it for either host build, without a resampler in it.
        std::filesystem::create_directories(installFolder());
        auto corvala = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
        auto installDir = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala\\InstallDir");
        ASSERT_TRUE(corvala && installDir);
        // The two values differ in kind: Proxy64 names a file, from which the folder is cut, while
        // the InstallDir value is the folder itself. Both lead to the same place.
        ASSERT_TRUE(corvala->writeText("Proxy64", installFolder() + "/ProxyLib.so"));
        ASSERT_TRUE(installDir->writeText("Corvala", installFolder()));
    }
    std::string installFolder() const { return store.file("install"); }
    // The root is shared by the whole process and would otherwise still point at this test's
    // folder in the next one.
    void TearDown() override { platform::setSettingsRootForTesting(std::nullopt); }

    /** The fixture's editor opened in the panel. */
    void openEditor(std::vector<std::pair<std::string, std::string>> environment = {}) {
        editor = std::make_unique<EditorSession>(EditorSession::Options{true, std::move(environment)});
        ASSERT_TRUE(editor->started());
        editor->serve(effEditOpen);
        // runDialog looks up the panel's children under this window, so the editor has to be open
        // before a dialog can be run.
        ASSERT_NE(editor->session.editorWindowId(), 0u);
    }

    /** Clicks the panel's Settings button and lets script play the user until it closes the dialog; the
        test's thread turns the dialog's modal loop meanwhile. */
    void runDialog(const std::function<void(DialogUser&)>& script) {
        const auto strip = xt::children(display.name(), editor->session.editorWindowId());
        ASSERT_GE(strip.size(), 4u);
        const platform::x11::WindowId settingsButton = strip[3]; // picture, product word, version, button
        std::atomic<bool> isDone{false};
        // The user needs a thread of its own because the test's thread is about to be held in the
        // dialog's loop. It may start before the button is clicked, since find() polls for the
        // dialog.
        std::thread user([&] {
            DialogUser at(display.name());
            if (at.find()) {
                script(at);
                at.close();
            } else {
                ADD_FAILURE() << "the settings dialog did not show";
            }
            // Set on both paths, so that a dialog that was never found does not by itself keep the
            // pump waiting.
            isDone = true;
        });
        xt::sendClick(display.name(), settingsButton, {4, 4});
        // Both conditions are needed. The dialog is also not running before the click has opened
        // it, and isDone is already set when the click on Close has been sent but not yet handled.
        const bool hasEnded = editor->pumpUntil(
            [&] { return isDone.load() && !editor->session.isSettingsDialogRunning(); }, 60s);
        // After a timeout the dialog may still be open; it is ended here so that it does not reach
        // into the rest of the test.
        if (!hasEnded) editor->session.endSettingsDialog();
        // The thread uses isDone and script by reference, so it must be over before this function
        // returns.
        user.join();
        EXPECT_TRUE(hasEnded) << "the dialog's Close ends it";
    }

    std::string settingsFile() { return readFile(editor->session.settingsFilePath()); }
    // Built from the block as it stands at the moment of the call. A polled comparison with
    // settingsFile() therefore holds once the file has caught up with the block.
    std::string expectedFile() { return settingsFileText(editor->block(), makeSettingRecordTable()); }

    TestDisplay display;
    TemporaryFolder store;
    std::unique_ptr<EditorSession> editor;
};

} // namespace

TEST_F(SettingsDialogTest, eachCheckBoxSetsItsBlockByteAndRewritesTheSettingsFile) {
    openEditor();
    struct Case {
        int controlId;
        block::ByteField field;
        const char* line;
    };
    // Performance mode (1007) and the resampler (1023) are left out because they behave
    // differently: the first also reports a changed latency, and the second has no line in the
    // file. They have tests of their own.
    const Case cases[] = {
        {1006, block::kGetTimeHack, "AUDIOMASTERGETTIME_HACK "},
        {1008, block::kIpcThreadSafety, "USE_IPC_THREAD_SAFETY "},
        {1013, block::kForceGuiRefresh, "FORCE_GUI_REFRESH "},
        {1014, block::kDirtyClose, "DIRTY_CLOSE "},
        {1015, block::kPreventMainWindowControl, "PREVENT_MAIN_HOST_WINDOW_CONTROL_ON_GUI_CLOSE "},
        {1016, block::kSluggishGuiFix, "SLUGGISH_GUI_FIX "},
        {1017, block::kForceChildClipping, "FORCE_CHILD_WINDOW_CLIPPING "},
        {1018, block::kUseSeparatedGui, "USE_SEPARATED_GUI "},
        {1019, block::kRunInExistingHostConfigured, "RUN_IN_EXISTING_KESTRUN "},
        {1020, block::kOpcode19Compatibility, "OPCODE19_COMPATIBILITY_OPTION "},
        {1021, block::kLegacyIntegratedMode, "LEGACY_INTEGRATED_MODE "},
    };
    // All bytes start at 0 before the dialog opens, so the first click on each box must set it and
    // the second must clear it.
    for (const Case& c : cases)
        editor->block().set(c.field, 0);
    runDialog([&](DialogUser& user) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            EXPECT_TRUE(user.isShown(c.controlId)) << "shown when the dialog opens";
            user.click(c.controlId);
            EXPECT_TRUE(waitFor([&] { return editor->block().get(c.field) == 1; }));
            EXPECT_TRUE(waitFor([&] { return settingsFile() == expectedFile(); })) << "the whole file is rewritten";
            // No wait is needed here, as the file has just been seen to match the block. For the
            // first case the text looked for is "AUDIOMASTERGETTIME_HACK 1" followed by a carriage
            // return and a line feed.
            EXPECT_NE(settingsFile().find(std::string(c.line) + "1\r\n"), std::string::npos);
            user.click(c.controlId);
            EXPECT_TRUE(waitFor([&] { return editor->block().get(c.field) == 0; })) << "a second click clears it";
        }
        // The last click cleared a byte, and the file has to follow that change too before the
        // dialog closes.
        EXPECT_TRUE(waitFor([&] { return settingsFile() == expectedFile(); }));
    });
    EXPECT_EQ(editor->block().get(block::kIoChanged), 0) << "only Performance mode reports a changed latency";
    EXPECT_TRUE(editor->messages().empty());
}

TEST_F(SettingsDialogTest, performanceModeOnAndOffLeavesTheLineAt0AndReportsTheLatencyEachTime) {
    openEditor();
    runDialog([&](DialogUser& user) {
        user.click(1007);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kPerformanceMode) == 1; }));
        // Read without polling: the report must already be there when the mode byte is seen to
        // change.
        EXPECT_EQ(editor->block().get(block::kIoChanged), 1);
        EXPECT_TRUE(waitFor([&] { return settingsFile().find("PERFORMANCE_MODE 1\r\n") != std::string::npos; }));
        // Without this reset the 1 left by the first click would satisfy the check after the
        // second.
        editor->block().set(block::kIoChanged, 0); // the proxy took the report
        user.click(1007);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kPerformanceMode) == 0; }));
        EXPECT_EQ(editor->block().get(block::kIoChanged), 1) << "unchecking reports it too";
        EXPECT_TRUE(waitFor([&] { return settingsFile().find("PERFORMANCE_MODE 0\r\n") != std::string::npos; }));
    });
    EXPECT_TRUE(editor->messages().empty()) << "a plug-in that sends no MIDI gets no warning";
}

TEST_F(SettingsDialogTest, aPluginThatSendsMidiIsWarnedOfAndStillSwitchedToPerformanceMode) {
    // The variable makes the fixture plug-in claim that it sends MIDI, which is what brings up the
    // warning.
    openEditor({{"EDITOR_FIXTURE_SENDS_MIDI", "1"}});
    runDialog([&](DialogUser& user) {
        user.click(1007);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kPerformanceMode) == 1; }));
    });
    const auto shown = editor->messages();
    // One click gives one box. The warning only informs: the byte was set and the latency is
    // reported all the same.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Corvala");
    EXPECT_EQ(shown[0].text,
              "Warning: \nThis plugin reports being capable of sending MIDI events to the host. \nIf you're using it "
              "for MIDI processing, DON'T enable Performance mode, or you may experience dropped data. "
              "\n\nOtherwise, it's safe to enable this option.");
    EXPECT_EQ(editor->block().get(block::kIoChanged), 1);
}

TEST_F(SettingsDialogTest, theResamplerIsOfferedOnlyWithItsLibraryAndItsChoiceChangesNoLine) {
    openEditor();
    runDialog([&](DialogUser& user) { EXPECT_FALSE(user.isShown(1023)) << "no library, no option"; });
    EXPECT_TRUE(editor->messages().empty()) << "the folder itself was found";

    // An ordinary file at the library's path is enough for the option to be offered. The temporary
    // stream closes at the end of the statement, so the file is complete before the dialog opens
    // again.
    std::ofstream(host::resamplerLibraryPath(installFolder())) << "library";
    // Taken before the click, so that the comparison at the end shows the text is the same with
    // the resampler's byte at 0 and at 1.
    const std::string before = expectedFile();
    runDialog([&](DialogUser& user) {
        EXPECT_TRUE(user.isShown(1023));
        EXPECT_TRUE(user.isShown(1024));
        user.click(1023);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kResampler) == 1; }));
    });
    EXPECT_EQ(settingsFile(), before) << "no key holds the resampler's byte";
}

TEST_F(SettingsDialogTest, reopeningShowsTheBoxesAsTheBlockHoldsThem) {
    openEditor();
    // The two boxes start in opposite states, so a dialog that opened every box checked, or every
    // box unchecked, would fail on one of them.
    editor->block().set(block::kDirtyClose, 1);
    editor->block().set(block::kForceGuiRefresh, 0);
    runDialog([&](DialogUser& user) {
        // A box shown checked clears its byte when clicked; an unchecked one sets it.
        user.click(1014);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kDirtyClose) == 0; }));
        user.click(1013);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kForceGuiRefresh) == 1; }));
    });
    // A new dialog has to take its state from the block the first one left: 1014 now goes from 0
    // to 1 and 1013 from 1 to 0, the reverse of the first round.
    runDialog([&](DialogUser& user) {
        user.click(1014);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kDirtyClose) == 1; }))
            << "unchecked by the user, it opens unchecked";
        user.click(1013);
        EXPECT_TRUE(waitFor([&] { return editor->block().get(block::kForceGuiRefresh) == 0; }))
            << "checked by the user, it opens checked";
    });
}

TEST_F(SettingsDialogTest, helpShowsTheOptionsExplained) {
    openEditor();
    runDialog([&](DialogUser& user) {
        user.click(1011);
        EXPECT_TRUE(waitFor([&] { return !editor->messages().empty(); }));
    });
    const auto shown = editor->messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Help");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with these words. The checks below sample its middle and its end.
    EXPECT_EQ(shown[0].text.rfind("Performance mode: \n - Processes the audio asynchronously", 0), 0u);
    EXPECT_NE(shown[0].text.find("\n\nUse legacy integrate mode: \n - Uses the method"), std::string::npos);
    const std::string end = "in your plugin's folder. \n You may edit it manually if needed. )";
    EXPECT_EQ(shown[0].text.substr(shown[0].text.size() - end.size()), end);
}

TEST_F(SettingsDialogTest, editSettingsFileStartsAnEditorWithoutAShellOrSaysItCannot) {
    // Stand-ins for the desktop's opener and the user's editor: each writes what it was given.
    TemporaryFolder programs;
    const std::string opened = programs.file("opened");
    // Each program appends its own name and first argument as one line, for example "xdg-open:"
    // and the settings path. Appending matters: a second start would add a second line and fail
    // the comparison.
    const auto makeProgram = [&](const std::string& name) {
        const std::string path = programs.file(name);
        std::ofstream(path) << "#!/bin/sh\nprintf '%s:%s\\n' \"" << name << "\" \"$1\" >> '" << opened << "'\n";
        ::chmod(path.c_str(), 0755);
    };
    makeProgram("fake-editor");
    openEditor();
    const std::string settings = editor->session.settingsFilePath();
    struct Case {
        bool hasOpener;
        const char* visual;
        std::string expected;
        const char* catches;
    };
    // The order counts: once made, xdg-open stays in the folder, so the case that has it must come
    // after those that need it missing. An empty expectation stands for no program started and a
    // message box instead.
    const Case cases[] = {
        {false, "fake-editor", "fake-editor:" + settings, "no xdg-open: $VISUAL, one program found in PATH"},
        {false, "fake-editor --wait", "", "a variable is one program name, never a command line"},
        {true, "fake-editor", "xdg-open:" + settings, "xdg-open first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The log of the case before would otherwise pass for this one's.
        std::filesystem::remove(opened);
        if (c.hasOpener) makeProgram("xdg-open");
        platform::testing::ScopedEnvironment path("PATH", programs.folder().string());
        platform::testing::ScopedEnvironment visual("VISUAL", c.visual);
        platform::testing::ScopedEnvironment noEditor("EDITOR", "");
        // Captured boxes add up over the cases, so each case counts from what was there before it.
        const std::size_t boxesBefore = editor->messages().size();
        runDialog([&](DialogUser& user) { user.click(1022); });
        if (c.expected.empty()) {
            const auto shown = editor->messages();
            ASSERT_EQ(shown.size(), boxesBefore + 1);
            EXPECT_EQ(shown.back().caption, "Corvala");
            EXPECT_EQ(shown.back().text, "Unable to open the settings file (" + settings + ") in a text editor");
        } else {
            // The program runs as a process of its own and may write its line after the dialog has
            // closed.
            EXPECT_TRUE(waitFor([&] { return readLines(opened) == std::vector<std::string>{c.expected}; }))
                << readFile(opened);
        }
    }
}

TEST(HostSettingsPaths, theInstallFolderIsTheProxyValueUpToItsLastSeparator) {
    struct Case {
        std::string value;
        std::string folder;
        const char* catches;
    };
    // The value with a zero byte is given its length, 18 + 1 + 4 = 23, because a plain literal
    // would end at the zero and never test the cut. The long value has 1 + 1100 + 11 = 1112 bytes,
    // above the limit of 1024, and gives no folder rather than a shortened one.
    const Case cases[] = {
        {"/opt/corvala/Melvane64.so", "/opt/corvala/", "the file name goes, the separator stays"},
        {"/opt/corvala//Melvane64.so", "/opt/corvala//", "a trailing separator before the name is kept"},
        {"/opt/corvala/ProxyLib.so", "/opt/corvala/", "a file name of any length"},
        {"Melvane64.so", "", "a value without a separator names no folder"},
        {"short", "", "a short value is no folder, never a cut before its start"},
        {"", "", "an empty value"},
        {std::string("/opt/x/ProxyLib.so\0junk", 23), "/opt/x/", "a zero byte ends the value"},
        {"/" + std::string(1100, 'a') + "ProxyLib.so", "", "a value that does not fit 1024 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(host::folderOfProxyValue(c.value), c.folder);
    }
    // A separator is put in whether or not the folder ends with one. The doubled one in the first
    // result means the same path to the system.
    EXPECT_EQ(host::resamplerLibraryPath("/opt/corvala/", 64), "/opt/corvala//Resampler64.so");
    EXPECT_EQ(host::resamplerLibraryPath("/opt/corvala", 32), "/opt/corvala/Resampler32.so");
}

TEST(HostSettingsPaths, readsTheInstallFolderOfItsWordSizeFromTheMachineStore) {
    TemporaryFolder store;
    platform::setSettingsRootForTesting(store.folder().string());
    platform::CapturedMessages boxes;
    // With an empty store either word size gives an empty folder, and each failed read shows its
    // own box, hence two.
    EXPECT_EQ(host::readInstallFolder(64), "");
    EXPECT_EQ(host::readInstallFolder(32), "");
    ASSERT_EQ(boxes.messages().size(), 2u);
    EXPECT_EQ(boxes.messages()[0].caption, "Corvala loader");
    EXPECT_EQ(boxes.messages()[0].text, "Failed to obtain Corvala path!");

    auto corvala = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
    auto installDir = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala\\InstallDir");
    ASSERT_TRUE(corvala && installDir);
    ASSERT_TRUE(corvala->writeText("Proxy64", "/opt/c64/ProxyLib.so"));
    ASSERT_TRUE(installDir->writeText("Corvala", "/opt/c32"));
    // The 64-bit value is cut after its last separator, which stays in the result; the 32-bit
    // value comes back as it was written.
    EXPECT_EQ(host::readInstallFolder(64), "/opt/c64/");
    EXPECT_EQ(host::readInstallFolder(32), "/opt/c32") << "the 32-bit host's value is the folder itself";
    // A value without a separator names no folder, so it counts as a failed read and brings the
    // third box.
    ASSERT_TRUE(corvala->writeText("Proxy64", "tooShort"));
    EXPECT_EQ(host::readInstallFolder(64), "");
    EXPECT_EQ(boxes.messages().size(), 3u);
    // These tests have no fixture whose TearDown would put the root back.
    platform::setSettingsRootForTesting(std::nullopt);
}

TEST(HostSettingsPaths, theUserSettingsPathFollowsTheWordSizeAndNamesTheProxysFile) {
    TemporaryFolder folder;
    // Moves the documents folder into the temporary one, so that the folders made on the way do
    // not appear in the user's own documents.
    platform::testing::ScopedEnvironment documents("XDG_DOCUMENTS_DIR", folder.file("Documents"));
    const std::string base = folder.file("Documents") + "/Corvala/";
    // The plug-in's extension is replaced, not added to: Foo.so gives Foo.Corvala, in a folder
    // chosen by word size.
    EXPECT_EQ(host::userSettingsPath("/plugins/Foo.so", 64), base + "SettingsFilesFor64BitPlugins/Foo.Corvala");
    EXPECT_EQ(host::userSettingsPath("/plugins/Foo.so", 32), base + "SettingsFilesFor32BitPlugins/Foo.Corvala");
    EXPECT_TRUE(std::filesystem::is_directory(base + "SettingsFilesFor32BitPlugins")) << "the folders are made";
    EXPECT_EQ(host::userSettingsPath("/plugins/Foo.so", 16), "") << "only 32 and 64 are word sizes";
    EXPECT_EQ(host::userSettingsPath("/plugins/" + std::string(1100, 'x') + ".so", 64), "")
        << "a path that does not fit 1024 bytes";
}

namespace {

/** The host's application as far as the modal loop needs it: it counts the messages it handles. */
class CountingApp : public RkApp {
public:
    void handleMessage(std::int32_t id, void* /*pointer*/) override {
        // Other messages may pass through the same loop, and counting them would spoil the exact
        // comparison in the test.
        if (id == kMessage) ++handled;
    }
    static constexpr std::int32_t kMessage = 0x7001;
    // Written on the main thread and read on the user's thread while the dialog is open.
    std::atomic<int> handled{0};
};

} // namespace

TEST_F(SettingsDialogTest, theModalLoopStillServesTheApplicationsMessages) {
    // As a local it would be destroyed before the fixture's members, the editor among them, which
    // is why the test lets the editor and the display go by hand at its end.
    CountingApp app; // made before the display opens, so that the display joins its loop
    openEditor();
    runDialog([&](DialogUser& /*user*/) {
        // A worker's send() returns only once the main thread has handled the message: under the dialog.
        auto sent = std::async(std::launch::async, [&] { return app.send(CountingApp::kMessage, &app); });
        // If the modal loop did not drain the application's queue, the sender would still be
        // waiting when the time is up.
        EXPECT_EQ(sent.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(app.handled.load(), 1);
    });
    // The instance and then the display go before the application whose loop the display joined.
    editor.reset();
    HostDisplay::shutDown();
}
