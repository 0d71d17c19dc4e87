// The file dialogs under the tests' own X server, driven with XTest as a user would: a double click on a file
// opens it, a name that names no file keeps the open dialog up, a save under a path past 260 characters
// returns it whole with the filter's extension, a save over an existing file asks first, and Cancel is told
// from a choice; the dialog is transient for the parent's window.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Path.h"
#include "kv70/window/FileDialog.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/src/FileDialogX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "kv70/window/src/WindowImplX11.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/StepScript.h"
#include "platform/x11/testing/XServer.h"

namespace file_dialog_window_test {

namespace fs = std::filesystem;
namespace xt = platform::x11::testing;
using Zh::Rwo::FileDialog;
using Zh::Zbl::String;

constexpr int kFolderLine = 11; // the dialog's control id of the folder line

// Null while no dialog is running. The steps ask for it anew each time instead of keeping the
// pointer, because the dialog's window exists only during a run.
const platform::x11::FileDialogWindow* shown() {
    return Zh::Rwo::DETAIL::runningFileDialog();
}

// Clicks aim at the middle, so they stay clear of borders and neighbouring controls.
platform::x11::Point middleOf(const platform::x11::Rect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// FileDialog::run blocks until the dialog closes, so the tests hand over their actions beforehand
// as a list of steps. A script on the layer's own connection calls them from a timer while the
// dialog's loop turns: a step that returns false is called again, and one that returns true lets
// the next one follow. Mouse and keys go through a second connection, so they reach the dialog by
// way of the server like real input.
class FileDialogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One server serves all tests of the suite; each test opens and closes its own connections
        // to it.
        server = std::make_unique<xt::XServer>(platform::x11::Size{800, 600});
        // The name is known only once the server exists, and it has to be in place before the
        // layer opens its connection.
        display = std::make_unique<platform::testing::ScopedEnvironment>("DISPLAY", server->displayName());
    }
    static void TearDownTestSuite() {
        // The environment is put back while the server still exists, in the reverse order of the
        // setup.
        display.reset();
        server.reset();
    }
    void SetUp() override {
        // After a skip the test body does not run but TearDown does, which is why TearDown checks
        // the input connection for null.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        Zh::Zbl::FileTypeRegistry::global().registerStandardTypes();
        // The process id keeps test programs that run side by side apart. The folder is emptied
        // first, so leftovers of an earlier run cannot change the listed rows.
        root = fs::temp_directory_path() / ("kv70-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "sub");
        // Two audio files and one text file: the text file shows whether the audio filter is
        // really applied to the list.
        for (const char* name : {"take.wav", "loop.aif", "notes.txt"})
            std::ofstream(root / name) << "x";
        input = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(input, nullptr);
        parent = std::make_unique<Zh::Rwo::Window>();
        auto* native = new Zh::Rwo::DETAIL::WindowImplX11(parent.get());
        parent->setImpl(native);
        Zh::Rwo::WindowParams params;
        params.flags = Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kHasPosition;
        params.rect = {20, 20, 420, 320};
        ASSERT_TRUE(native->create(params, Zh::Rwo::DETAIL::kNormalKind));
        platform::x11::WindowStyle style;
        // The script needs a window for its timers. It is tiny and sits near the lower right
        // corner of the 800 by 600 screen, away from the parent.
        style.frame = platform::x11::Rect::at(700, 550, 10, 10);
        // Built after the parent was created, because the layer's connection is dereferenced here
        // and has to be open.
        script = std::make_unique<platform::x11::testing::StepScript>(*Zh::Rwo::DETAIL::layerConnection(), style);
    }
    void TearDown() override {
        // The script and the parent stand on the layer's connection, so both go before Exit_Rwo.
        script.reset();
        parent.reset();
        if (input != nullptr) XCloseDisplay(input);
        Zh::Rwo::Exit_Rwo();
        std::error_code error;
        // This overload reports through the error code, so a folder that cannot be removed throws
        // nothing out of TearDown.
        fs::remove_all(root, error);
    }

    // Sends a press and a release without any modifier, so it suits only symbols that need no
    // Shift. XSync waits until the server has taken the requests, not until the dialog has handled
    // them.
    void key(unsigned sym) {
        const KeyCode code = XKeysymToKeycode(input, sym);
        XTestFakeKeyEvent(input, code, True, 0);
        XTestFakeKeyEvent(input, code, False, 0);
        XSync(input, False);
    }
    void click(platform::x11::Point at) {
        // The -1 means the screen the pointer is on. The pointer has to move first, because the
        // button events carry no position of their own.
        XTestFakeMotionEvent(input, -1, at.x, at.y, 0);
        XTestFakeButtonEvent(input, 1, True, 0);
        XTestFakeButtonEvent(input, 1, False, 0);
        XSync(input, False);
    }
    // A running dialog is not enough: its window must also be capturable, so that the following
    // steps find something on the screen to click.
    std::function<bool()> whenShown() {
        return [this] {
            return shown() != nullptr && xt::capture(server->displayName(), shown()->id()).has_value();
        };
    }
    // Until the list shows the row its frame is empty, and the step asks to be called again. The
    // two clicks follow each other without a pause, so they count as a double click. It relies on
    // a step before it having waited for the dialog, since shown() is not checked here.
    std::function<bool()> doubleClickRow(const std::string& row) {
        return [this, row] {
            const platform::x11::Rect r = shown()->rowScreenFrame(row);
            if (r.isEmpty()) return false;
            click(middleOf(r));
            click(middleOf(r));
            return true;
        };
    }
    // Works for the dialog's buttons and for those of its question, as both are looked up by id.
    // In these tests 1 confirms and 2 cancels.
    std::function<bool()> clickButton(int id) {
        return [this, id] {
            const platform::x11::Rect r = shown()->buttonScreenFrame(id);
            if (r.isEmpty()) return false;
            click(middleOf(r));
            return true;
        };
    }
    // Runs the dialog with the given steps and returns whether something was chosen. The script
    // and both timers must be ready before run, because nothing after that call executes until the
    // dialog has closed.
    bool runWith(FileDialog& dialog, std::int32_t mode, std::vector<std::function<bool()>> steps) {
        script->steps = std::move(steps);
        // One test may run several dialogs with the same script, so each run starts again at the
        // first step.
        script->next = 0;
        // If a step never succeeds, run would block the test program forever. The watchdog records
        // the failure and sends Escape so that the dialog can close.
        script->watchdog = [this] {
            ADD_FAILURE() << "the dialog was still open after the watchdog's time";
            key(XK_Escape);
        };
        // The steps come about every 15 ms, so a step that waits for ten polls gives the dialog
        // roughly 150 ms.
        script->setTimer(platform::x11::testing::StepScript::kStepTimer, std::chrono::milliseconds{15});
        script->setTimer(platform::x11::testing::StepScript::kWatchdogTimer, std::chrono::seconds{5});
        const bool chosen = dialog.run(mode, parent.get());
        // The timers end with the run, so no step or watchdog fires outside a dialog.
        script->killTimer(platform::x11::testing::StepScript::kStepTimer);
        script->killTimer(platform::x11::testing::StepScript::kWatchdogTimer);
        return chosen;
    }
    // Converts a system path to the platform library's form, the form in which the dialog takes
    // and returns paths.
    static String shownText(const fs::path& path) { return Zh::Zbl::pathTextFromSystem(path.string()); }

    static inline std::unique_ptr<xt::XServer> server;
    static inline std::unique_ptr<platform::testing::ScopedEnvironment> display;
    fs::path root;
    Display* input = nullptr;
    std::unique_ptr<Zh::Rwo::Window> parent;
    std::unique_ptr<platform::x11::testing::StepScript> script;
};

TEST_F(FileDialogWindowTest, aDoubleClickOnAFileOpensItOverTheParentsWindow) {
    FileDialog dialog;
    // The audio group comes first and nothing is preselected, so its combined entry filters the
    // list when the dialog opens.
    dialog.addFileType(Zh::Zbl::FileTypeRegistry::global().getGroup(1)); // audio
    dialog.addFileType(Zh::Zbl::FileTypeRegistry::global().getGroup(0)); // all files
    Zh::Zbl::Path start;
    start.setDirectory(shownText(root), true);
    dialog.setInitialPath(start);
    std::vector<std::string> rows;
    std::string capturePath;
    std::string folderLine;
    platform::x11::Rect filterFrame;
    Window transientFor = 0;
    const bool chosen = runWith(dialog, FileDialog::kOpen,
                                {whenShown(),
                                 [&] {
                                     // Everything about the window is copied into locals during
                                     // the run, since shown() no longer has a dialog to ask after
                                     // it.
                                     rows = shown()->rows();
                                     folderLine = shown()->control(kFolderLine) != nullptr
                                                      ? shown()->control(kFolderLine)->text()
                                                      : "";
                                     filterFrame =
                                         shown()->filterScreenFrame("Audio Files (*.wav;*.aif;*.aiff)");
                                     // Window ids are valid across the whole server, so the test's
                                     // own connection can read the hint that the layer set.
                                     XGetTransientForHint(input, shown()->id(), &transientFor);
                                     const auto image = xt::capture(server->displayName(), shown()->id());
                                     EXPECT_TRUE(image.has_value());
                                     if (image) capturePath = xt::saveCapture(*image, "kv70-open-dialog");
                                     return true;
                                 },
                                 doubleClickRow("take.wav")});
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(capturePath.empty());
    EXPECT_EQ(dialog.outcome(), FileDialog::Outcome::chosen);
    // Folders come before files, each sorted by name, and notes.txt is missing because it does not
    // match the audio entry.
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "sub/", "loop.aif", "take.wav"}))
        << "the audio entry first";
    EXPECT_EQ(folderLine, String::toUtf8(shownText(root))) << "the folder in the platform library's form";
    EXPECT_FALSE(filterFrame.isEmpty()) << "the combined entry is shown in the filter list";
    EXPECT_EQ(transientFor, static_cast<Window>(parent->getHandle()));
    EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()), String::toUtf8(shownText(root / "take.wav")));
    // No type was chosen by hand; type 3 is WAV, found from the name take.wav.
    EXPECT_EQ(dialog.getResult().fileType(), Zh::Zbl::FileTypeRegistry::global().getType(3));
}

TEST_F(FileDialogWindowTest, aNameThatNamesNoFileKeepsTheOpenDialogUpAndCancelAnswersFalse) {
    FileDialog dialog;
    Zh::Zbl::Path start;
    start.setDirectory(shownText(root), true);
    dialog.setInitialPath(start);
    bool stillOpen = false;
    const bool chosen = runWith(dialog, FileDialog::kOpen,
                                {whenShown(),
                                 [&] {
                                     // Types "none" and confirms it with Return. The test folder
                                     // has no such file, and the letters need no Shift.
                                     for (const unsigned sym : {XK_n, XK_o, XK_n, XK_e, XK_Return})
                                         key(sym);
                                     return true;
                                 },
                                 [&, polls = 0]() mutable {
                                     // A few turns of the loop for the keys to arrive.
                                     if (++polls < 10) return false;
                                     // Had Return closed the dialog, run would have returned and
                                     // this step would not have been reached, which leaves the
                                     // flag false.
                                     stillOpen = shown() != nullptr;
                                     return true;
                                 },
                                 clickButton(2)});
    EXPECT_TRUE(stillOpen) << "open takes only an existing file";
    EXPECT_FALSE(chosen);
    // False from run could also mean a failure, so the outcome is checked as well.
    EXPECT_EQ(dialog.outcome(), FileDialog::Outcome::cancelled);
    EXPECT_TRUE(dialog.getResult().isEmpty());
}

TEST_F(FileDialogWindowTest, aSaveUnderAPathPastTwoHundredSixtyCharactersReturnsItWhole) {
    // Past 260 in all, the folder and the name each within the path's own limit of 255.
    fs::path deep = root;
    // Each round adds a separator and 20 letters while the result stays under 240. A root of 23
    // characters takes ten rounds and ends at 23 + 210 = 233. The separator, the name of 70 and
    // ".wav" then add 75, which gives 308.
    while (deep.string().size() + 21 < 240)
        deep /= std::string(20, 'd');
    fs::create_directories(deep);
    const std::string name(70, 'n');
    FileDialog dialog;
    dialog.addFileType(Zh::Zbl::FileTypeRegistry::global().getGroup(1));
    Zh::Zbl::Path start;
    // The start path includes the file name, so the dialog opens with the name filled in and one
    // click on the confirming button is enough.
    start.setPath(shownText(deep / name));
    dialog.setInitialPath(start);
    const bool chosen = runWith(dialog, FileDialog::kSave, {whenShown(), clickButton(1)});
    ASSERT_TRUE(chosen);
    const String expected = shownText(deep / (name + ".wav"));
    // Guards the test itself: with a shorter path the checks after it would prove nothing about
    // long ones.
    ASSERT_GT(expected.size(), 300u);
    EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()), String::toUtf8(expected));
    // The name had no extension, so the type comes from the first filter of the audio group in
    // save mode, which is WAV.
    EXPECT_EQ(dialog.getChosenType(), Zh::Zbl::FileTypeRegistry::global().getType(3));
}

TEST_F(FileDialogWindowTest, aSaveOverAnExistingFileAsksFirstAndNoKeepsTheDialogUp) {
    FileDialog dialog;
    dialog.addFileType(Zh::Zbl::FileTypeRegistry::global().getGroup(1)); // audio: a bare name takes .wav
    Zh::Zbl::Path start;
    // The start name is "take", not "take.wav". The question therefore appears only if the dialog
    // adds the extension before it looks for an existing file.
    start.setPath(shownText(root / "take"));
    dialog.setInitialPath(start);
    using platform::x11::FileDialogWindow;
    int questions = 0;
    bool stayedAfterNo = false;
    std::string capturePath;
    // Waits until the question has a window that can be captured. While there is none its id is 0,
    // and the step is repeated without counting.
    const auto whenAsked = [&] {
        if (shown() == nullptr || shown()->questionWindow() == 0 ||
            !xt::capture(server->displayName(), shown()->questionWindow()))
            return false;
        // Reached once per use of the step, because returning true moves the script on. Two uses
        // make the expected two questions.
        ++questions;
        return true;
    };
    const bool chosen = runWith(dialog, FileDialog::kSave,
                                {whenShown(), clickButton(1), whenAsked, clickButton(FileDialogWindow::kIdNo),
                                 [&, polls = 0]() mutable {
                                     if (++polls < 10) return false;
                                     // After No the question must be gone while the dialog is
                                     // still up, so both are checked together.
                                     stayedAfterNo = shown() != nullptr && shown()->questionWindow() == 0;
                                     return true;
                                 },
                                 clickButton(1), whenAsked,
                                 [&] {
                                     // The picture is taken before Yes is clicked, as the question
                                     // window closes with the answer.
                                     const auto image =
                                         xt::capture(server->displayName(), shown()->questionWindow());
                                     if (image) capturePath = xt::saveCapture(*image, "kv70-save-question");
                                     return true;
                                 },
                                 clickButton(FileDialogWindow::kIdYes)});
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(stayedAfterNo) << "No keeps the dialog open for another name";
    EXPECT_FALSE(capturePath.empty());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()), String::toUtf8(shownText(root / "take.wav")));
}

// Checks that the new folder is created on disk, listed and selected at once, since confirming
// without another click returns it. The second half checks that the button is missing when new
// folders are not allowed.
TEST_F(FileDialogWindowTest, theFolderDialogMakesANewFolderAndReturnsItAsADirectoryUnlessToldNot) {
    Zh::Zbl::Path start;
    start.setDirectory(shownText(root) + u"\\", true);
    FileDialog dialog;
    dialog.setInitialPath(start);
    std::vector<std::string> rows;
    std::string capturePath;
    const bool chosen = runWith(dialog, FileDialog::kFolder,
                                {whenShown(), clickButton(platform::x11::FileDialogWindow::kIdNewFolder),
                                 [&] {
                                     // Read before the dialog is confirmed, so the list shows the
                                     // new folder in its sorted place.
                                     rows = shown()->rows();
                                     const auto image = xt::capture(server->displayName(), shown()->id());
                                     if (image) capturePath = xt::saveCapture(*image, "kv70-folder-dialog");
                                     return true;
                                 },
                                 clickButton(1)});
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(capturePath.empty());
    // The files of the test folder do not appear, because the folder dialog lists only folders.
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "New Folder/", "sub/"}));
    EXPECT_TRUE(fs::is_directory(root / "New Folder"));
    // A directory path ends with a backslash, which shownText does not add for a path without a
    // trailing separator.
    EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()),
              String::toUtf8(shownText(root / "New Folder")) + "\\");
    EXPECT_EQ(dialog.getResult().fileType(), Zh::Zbl::FileTypeRegistry::global().getType(1));

    FileDialog without;
    without.setInitialPath(start);
    without.setAllowNewFolder(false);
    // Starts as true, so the final check passes only if the step has run and found no button.
    bool hasButton = true;
    EXPECT_FALSE(runWith(
        without, FileDialog::kFolder,
        {whenShown(),
         [&] {
             // An empty frame stands for a button that the dialog does not show.
             hasButton = !shown()->buttonScreenFrame(platform::x11::FileDialogWindow::kIdNewFolder).isEmpty();
             return true;
         },
         clickButton(2)}));
    EXPECT_FALSE(hasButton);
}

} // namespace file_dialog_window_test
