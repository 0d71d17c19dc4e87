// The open, save and folder dialogs in real X11 windows under the tests' own server, driven with XTest as a
// user would: listing, navigating, choosing, typing a long path, the default extension, the overwrite
// question, cancel against failure, and the modal section (lock released, the plug-in window deaf).
#include "dravenlit/gui/linux/LinuxOpenSaveDialog.h"
#include "dravenlit/gui/linux/LinuxSelectFolderDialog.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/linux/tests/X11TestParent.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <unistd.h>

namespace gui::test {
namespace {

namespace fs = std::filesystem;
using platform::x11::Point;
using platform::x11::Rect;

Point middleOf(const Rect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Pure rules first: no server needed.

struct FilterCase {
    const char* filter;
    // The expected pairs in the order of the filter text; the comparison below is sensitive to the
    // order of the pairs and of the patterns inside a pair.
    std::vector<std::pair<std::string, std::vector<std::string>>> pairs;
    const char* catches;
};

TEST(LinuxOpenSaveDialog, splitsTheFilterIntoNameAndPatternPairs) {
    const std::vector<FilterCase> cases{
        {"Presets|*.dqp", {{"Presets", {"*.dqp"}}}, "one pair"},
        {"Name|*.ext|Other|*.a;*.b", {{"Name", {"*.ext"}}, {"Other", {"*.a", "*.b"}}}, "several patterns"},
        {"Sounds|*.wav; *.aif",
         {{"Sounds", {"*.wav", "*.aif"}}},
         "spaces around a pattern are not part of it"},
        {"No pattern", {}, "a filter without any '|' gives no pair (every file is listed)"},
        {"A|*.a|Dangling", {{"A", {"*.a"}}}, "a last name without its pattern is left out"},
        {"", {}, "empty"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The dialog's own pairs are copied into standard ones, so that a single EXPECT_EQ
        // compares names and patterns together and prints both sides when they differ.
        std::vector<std::pair<std::string, std::vector<std::string>>> got;
        for (const auto& pair : LinuxOpenSaveDialog::filterPairs(c.filter))
            got.emplace_back(pair.name, pair.patterns);
        EXPECT_EQ(got, c.pairs);
    }
}

// A colon is added only where the title has text and does not already end in one: "Folder:" is not
// doubled, and an empty title stays empty rather than becoming a lone colon.
TEST(LinuxSelectFolderDialog, promptIsTheTitleWithOneColon) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Choose the folder", "Choose the folder:"}, {"Folder:", "Folder:"}, {"", ""}, {":", ":"}};
    for (const auto& [title, prompt] : cases)
        EXPECT_EQ(LinuxSelectFolderDialog::promptOf(title), prompt) << title;
}

// Gives a test its own folder tree and a way to drive a modal dialog. Since run() does not return
// while the dialog is open, the user's actions are handed over beforehand as a list of steps; a
// step that answers false is not finished and is tried again later, one that answers true lets the
// next one begin. What the steps observe is kept in the test's locals and mostly checked after
// run() has returned.
class FileDialogFixture : public X11ParentFixture {
protected:
    void SetUp() override {
        X11ParentFixture::SetUp();
        // A skip or a fatal failure inside the base's SetUp leaves only that function, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // The process id and the test's name keep test processes running side by side out of each
        // other's files; remove_all then clears what an earlier process with the same id may have
        // left.
        root = fs::temp_directory_path() / ("dialogs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // The folders come before the files because std::ofstream creates no folders:
        // b_folder/deep.dqp needs b_folder to be there. The names are chosen for the listing's
        // rules: a capital in A_folder and a.DQP, a file of another type, and a hidden file that
        // would match the *.dqp pattern.
        fs::create_directories(root / "b_folder" / "inner");
        fs::create_directories(root / "A_folder");
        for (const char* name : {"z.dqp", "a.DQP", "notes.txt", ".hidden.dqp", "b_folder/deep.dqp"})
            std::ofstream(root / name) << "x";
    }
    void TearDown() override {
        // The error_code form does not throw for a file system error, so the base's TearDown still
        // runs. GoogleTest calls TearDown after a skipped SetUp too, when root may still be an
        // empty path.
        std::error_code error;
        fs::remove_all(root, error);
        X11ParentFixture::TearDown();
    }

    /** Types text key by key: letters, digits and "/._-". */
    void type(const std::string& text) {
        for (const char c : text) {
            // The character functions of <cctype> are undefined for negative values, which a plain
            // char can hold, hence the unsigned copy.
            const auto u = static_cast<unsigned char>(c);
            if (std::isupper(u)) {
                // A capital is sent as its small letter with Shift held: 'A' becomes the key 'a'
                // (0x61) plus XK_Shift_L.
                key(static_cast<unsigned>(std::tolower(u)), {XK_Shift_L});
            } else if (c == '_') {
                key(XK_underscore, {XK_Shift_L});
            } else if (c == '/') {
                key(XK_slash);
            } else if (c == '.') {
                key(XK_period);
            } else if (c == '-') {
                key(XK_minus);
            } else {
                // Small letters and digits need no table, as their X11 keysyms equal their ASCII
                // codes. A further character that needs Shift would need a branch of its own
                // above.
                key(u);
            }
        }
    }
    // The first step of a script: it holds the others back until the dialog has a window and the
    // server can deliver its picture. The dialog is captured by reference and has to outlive the
    // script.
    std::function<bool()> whenShown(const LinuxFileDialog& dialog) {
        return [this, &dialog] {
            return dialog.dialogWindow() != 0 && xt::capture(display(), dialog.dialogWindow()).has_value();
        };
    }
    // Both clicks are sent within one step, so that no wait between steps can pull them apart. An
    // empty frame means the row is not on show yet, and the step is tried again. The row's name is
    // copied because callers pass a temporary.
    std::function<bool()> doubleClickRow(const LinuxFileDialog& dialog, const std::string& row) {
        return [this, &dialog, row] {
            const Rect r = dialog.rowScreenFrame(row);
            if (r.isEmpty()) return false;
            click(middleOf(r));
            click(middleOf(r));
            return true;
        };
    }
    std::function<bool()> press(unsigned sym) {
        return [this, sym] {
            key(sym);
            return true;
        };
    }
    /** Runs the dialog with the steps; the watchdog cancels it (Escape answers a question, then the dialog).
     */
    bool runWith(OpenSaveDialog& dialog, std::vector<std::function<bool()>> steps) {
        // The script has to be armed before run(), which returns only when the dialog has ended;
        // steps started afterwards could never act on it. stop() follows at once, before the
        // caller looks at the result.
        start(std::move(steps));
        const bool chosen = dialog.run();
        stop();
        return chosen;
    }
    bool runWith(SelectFolderDialog& dialog, std::vector<std::function<bool()>> steps) {
        start(std::move(steps));
        const bool chosen = dialog.run();
        stop();
        return chosen;
    }
    // Hands the steps to runScript together with what to do when time runs out. That handler
    // records a failure without leaving the test and sends Escape twice: with the overwrite
    // question open, the first closes the question and the second the dialog, so that run()
    // returns.
    void start(std::vector<std::function<bool()>> steps) {
        runScript(std::move(steps), [this] {
            ADD_FAILURE() << "the dialog was still open after the watchdog's time";
            key(XK_Escape);
            key(XK_Escape);
        });
        // Typing a long path key by key takes its time under emulation.
        parent->setTimer(TestParent::kWatchdogTimer, std::chrono::seconds{60});
    }
    // Both timers are ended so that neither a leftover step nor the watchdog's Escape can reach a
    // later dialog. The check catches a dialog that closed early, where the remaining steps and
    // the expectations inside them would otherwise be passed over silently.
    void stop() {
        parent->killTimer(TestParent::kScriptTimer);
        parent->killTimer(TestParent::kWatchdogTimer);
        EXPECT_TRUE(isScriptDone()) << "the dialog ended before its steps";
    }
    std::unique_ptr<LinuxOpenSaveDialog> makeDialog(int mode) {
        return std::make_unique<LinuxOpenSaveDialog>(ui, connection, parentId(), mode);
    }

    // The test's own folder, as a native path. Expected results go through frameworkPathOf, while
    // shownFolder() is compared with the native form directly.
    fs::path root;
};

TEST_F(FileDialogFixture, openListsFoldersThenMatchingFilesNavigatesAndChooses) {
    auto dialog = makeDialog(LinuxOpenSaveDialog::kOpen);
    dialog->filter.set("Presets|*.dqp|Everything|*.*");
    // Given here in the form frameworkPathOf makes, while other tests pass the native path; the
    // dialog has to open at the same folder for both.
    dialog->initialFolder.set(frameworkPathOf(root.string()));
    std::vector<std::string> atStart;
    std::vector<std::string> inFolder;
    std::string folderInside;
    // Answers true even when the capture fails, so the script moves on instead of repeating the
    // step until the watchdog fires. The checks are EXPECT_ ones because the ASSERT_ macros return
    // no value and cannot stand in a function that answers a bool.
    const auto shot = [&] {
        settle();
        const auto image = xt::capture(display(), dialog->dialogWindow());
        const auto frame = xt::rootFrame(display(), dialog->dialogWindow());
        EXPECT_TRUE(image && frame);
        if (!image || !frame) return true;
        EXPECT_FALSE(xt::saveCapture(*image, "linux-open-dialog").empty());
        // Looked at: the path line, the rows (folders with "/", then files, "a.DQP" selected), the name
        // field, the filter list with both names, Open and Cancel; nothing clipped. Pinned: every row and
        // both buttons show dark text inside their own frames.
        for (const std::string& row : atStart) {
            const Rect r = dialog->rowScreenFrame(row);
            // Row frames are in screen coordinates, the captured picture starts at the window's
            // own corner. With the window at left 100, a row from 140 to 300 lies in columns 40 to
            // 200 of the picture.
            const Rect local{r.left - frame->left, r.top - frame->top, r.right - frame->left,
                             r.bottom - frame->top};
            const int ink =
                xt::countPixels(*image, local, 0x000000, 90) + xt::countPixels(*image, local, 0xFFFFFF, 30);
            EXPECT_GT(ink, 10) << row;
        }
        for (int button : {1, 2}) {
            const Rect r = dialog->buttonScreenFrame(button);
            const Rect local{r.left - frame->left, r.top - frame->top, r.right - frame->left,
                             r.bottom - frame->top};
            EXPECT_GT(xt::countPixels(*image, local, 0x000000, 60), 10) << button;
        }
        return true;
    };
    // Selects a file, takes the picture, enters b_folder and comes back through "..". The step
    // that compares shownFolder() with root waits for the return before z.dqp is looked for. The
    // click on z.dqp replaces the earlier choice of a.DQP, so Return has to answer z.dqp.
    const bool chosen = runWith(*dialog, {whenShown(*dialog),
                                          [&] {
                                              atStart = dialog->shownRows();
                                              click(middleOf(dialog->rowScreenFrame("a.DQP")));
                                              return true;
                                          },
                                          shot, doubleClickRow(*dialog, "b_folder/"),
                                          [&] {
                                              inFolder = dialog->shownRows();
                                              folderInside = dialog->shownFolder();
                                              return true;
                                          },
                                          doubleClickRow(*dialog, ".."),
                                          [&] { return dialog->shownFolder() == root.string(); },
                                          [&] {
                                              click(middleOf(dialog->rowScreenFrame("z.dqp")));
                                              return true;
                                          },
                                          press(XK_Return)});
    // Hidden names stay out; the pattern matches without regard to case; names sorted without it too.
    EXPECT_EQ(atStart, (std::vector<std::string>{"..", "A_folder/", "b_folder/", "a.DQP", "z.dqp"}));
    // Folders stand before files whatever their names: "inner/" precedes "deep.dqp" although d
    // sorts before i.
    EXPECT_EQ(inFolder, (std::vector<std::string>{"..", "inner/", "deep.dqp"}));
    EXPECT_EQ(folderInside, (root / "b_folder").string());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(dialog->outcome(), DialogOutcome::chosen);
    EXPECT_EQ(dialog->fileName.get(), frameworkPathOf((root / "z.dqp").string()));
}

TEST_F(FileDialogFixture, theOtherFilterPairListsEveryFile) {
    auto dialog = makeDialog(LinuxOpenSaveDialog::kOpen);
    dialog->filter.set("Presets|*.dqp|Everything|*.*");
    dialog->initialFolder.set(root.string());
    std::vector<std::string> rows;
    runWith(*dialog, {whenShown(*dialog),
                      [&] {
                          // An empty frame means the filter entry cannot be clicked yet, so the
                          // step waits for it.
                          const Rect everything = dialog->filterScreenFrame("Everything");
                          if (everything.isEmpty()) return false;
                          click(middleOf(everything));
                          // Six rows are "..", two folders and three files; the first filter shows
                          // five, without notes.txt. The count therefore tells that the list was
                          // filled anew, and the hidden file must stay out even under "*.*".
                          return true;
                      },
                      [&] { return dialog->shownRows().size() == 6; },
                      [&] {
                          rows = dialog->shownRows();
                          // Escape ends the dialog once the rows are copied. The result of runWith
                          // is not looked at, since a cancelled dialog is expected here.
                          key(XK_Escape);
                          return true;
                      }});
    EXPECT_EQ(rows,
              (std::vector<std::string>{"..", "A_folder/", "b_folder/", "a.DQP", "notes.txt", "z.dqp"}));
}

TEST_F(FileDialogFixture, saveReturnsATypedPathOf300CharactersWhole) {
    // Folders deep enough that the typed path, with the default extension, is 300 characters.
    fs::path deep = root;
    const std::string segment(50, 'd');
    // A folder adds 51 characters, its 50 and a separator, and is appended while the path stays
    // below 291. From a root of 60 characters the path grows to 111, 162, 213 and 264. The length
    // is spread over folders because Linux file systems commonly limit a single name to 255 bytes.
    while (deep.string().size() + 51 < 300 - 9)
        deep /= segment;
    fs::create_directories(deep);
    // Takes off the separator and the four characters of ".dqp". With folders of 264 characters
    // the name gets 31, so 264 + 1 + 31 is 296 typed and 300 with the extension.
    const std::size_t nameLength = 300 - deep.string().size() - 1 - 4;
    ASSERT_GE(nameLength, 1u);
    const std::string name(nameLength, 'n');
    const std::string typed = (deep / name).string();
    auto dialog = makeDialog(LinuxOpenSaveDialog::kSave);
    dialog->defaultExtension.set("dqp");
    // The dialog starts in root, not in the deep folder, so the typed absolute path has to win
    // over the folder on show.
    dialog->initialFolder.set(root.string());
    const bool chosen = runWith(*dialog, {whenShown(*dialog),
                                          [&] {
                                              type(typed);
                                              return true;
                                          },
                                          press(XK_Return)});
    ASSERT_TRUE(chosen);
    const std::string expected = frameworkPathOf(typed + ".dqp");
    // Holds only if frameworkPathOf keeps the length of a path, which the count of 300 relies on.
    EXPECT_EQ(expected.size(), 300u);
    EXPECT_EQ(dialog->fileName.get(), expected);
}

TEST_F(FileDialogFixture, saveAddsTheDefaultExtensionOnlyToANameWithoutOne) {
    // None of the expected files exists in the tree, so no overwrite question comes between Return
    // and the end of the dialog. The last case is a relative path with folders, taken from the
    // folder the dialog started in.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"take", "take.dqp"}, {"take.txt", "take.txt"}, {"b_folder/inner/x", "b_folder/inner/x.dqp"}};
    for (const auto& [typed, file] : cases) {
        SCOPED_TRACE(typed);
        auto dialog = makeDialog(LinuxOpenSaveDialog::kSave);
        // Written with its dot here and without it in the other save tests; both forms must give a
        // single dot in the name.
        dialog->defaultExtension.set(".dqp");
        dialog->initialFolder.set(root.string());
        ASSERT_TRUE(runWith(*dialog, {whenShown(*dialog),
                                      [&, text = typed] {
                                          type(text);
                                          return true;
                                      },
                                      press(XK_Return)}));
        EXPECT_EQ(dialog->fileName.get(), frameworkPathOf((root / file).string()));
    }
}

TEST_F(FileDialogFixture, savingOverAnExistingFileAsksFirst) {
    auto dialog = makeDialog(LinuxOpenSaveDialog::kSave);
    dialog->defaultExtension.set("dqp");
    dialog->initialFolder.set(root.string());
    int questions = 0;
    bool stayedAfterNo = false;
    // A key typed before its window takes the keyboard goes nowhere.
    const auto hasKeyboard = [&](std::uintptr_t window) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(input, &focus, &revert);
        return window != 0 && focus == static_cast<::Window>(window);
    };
    // Waits until the question exists, can be captured and holds the keyboard, as the "n" sent
    // next would otherwise be lost. The count goes up only when all three hold, so repeated tries
    // do not inflate it.
    const auto whenAsked = [&] {
        const std::uintptr_t question = dialog->questionWindow();
        if (question == 0 || !xt::capture(display(), question) || !hasKeyboard(question)) return false;
        ++questions;
        return true;
    };
    const bool chosen =
        runWith(*dialog, {whenShown(*dialog),
                          [&] {
                              // "z" with the default extension is z.dqp, which SetUp created, so
                              // Return leads to the question instead of closing the dialog.
                              type("z");
                              key(XK_Return);
                              return true;
                          },
                          whenAsked, press(XK_n),
                          [&] {
                              // The No is taken some turns of the loop later, later still on a slow machine.
                              if (dialog->questionWindow() != 0 || !hasKeyboard(dialog->dialogWindow()))
                                  return false;
                              // Reached only when the question is gone and the dialog has the
                              // keyboard back. Return is sent without typing again, so the second
                              // question also shows that the name survived the No.
                              stayedAfterNo = true;
                              key(XK_Return);
                              return true;
                          },
                          whenAsked,
                          [&] {
                              const auto image = xt::capture(display(), dialog->questionWindow());
                              if (image) xt::saveCapture(*image, "linux-save-question");
                              // Button 6 belongs to the question and agrees to overwrite; the
                              // dialog then ends as chosen.
                              click(middleOf(dialog->buttonScreenFrame(6)));
                              return true;
                          }});
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(stayedAfterNo) << "No keeps the dialog open for another name";
    ASSERT_TRUE(chosen);
    EXPECT_EQ(dialog->fileName.get(), frameworkPathOf((root / "z.dqp").string()));
}

TEST_F(FileDialogFixture, cancelIsToldFromFailure) {
    // The dialog is made by a function so that it comes into being when its case runs, not while
    // the table is built. A case without steps is one where run() has to return by itself.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<LinuxOpenSaveDialog>()> make;
        std::vector<std::function<bool()>> steps;
        DialogOutcome outcome;
    };
    // Declared before the table because the steps capture this pointer by reference: they act on
    // whichever dialog the loop has put there. For the same reason shownNow stands in for
    // whenShown, which needs a dialog that already exists.
    std::unique_ptr<LinuxOpenSaveDialog> dialog;
    std::uintptr_t gone = 0;
    {
        platform::x11::WindowStyle style;
        style.frame = Rect::at(0, 0, 10, 10);
        TestParent closed(*connection, style);
        // Keeps the id of a window that is destroyed at the end of this block. The sync after it
        // lets the server deal with that before the id is used as an owner.
        gone = closed.id();
    }
    connection->sync();
    const auto shownNow = [&] {
        return dialog != nullptr && dialog->dialogWindow() != 0 &&
               xt::capture(display(), dialog->dialogWindow()).has_value();
    };
    const std::vector<Case> cases{
        {"Escape",
         [&] { return makeDialog(LinuxOpenSaveDialog::kOpen); },
         {shownNow, press(XK_Escape)},
         DialogOutcome::cancelled},
        {"the Cancel button",
         [&] { return makeDialog(LinuxOpenSaveDialog::kSave); },
         {shownNow,
          [&] {
              click(middleOf(dialog->buttonScreenFrame(2)));
              return true;
          }},
         DialogOutcome::cancelled},
        {"no display",
         [&] { return std::make_unique<LinuxOpenSaveDialog>(ui, nullptr, 0, LinuxOpenSaveDialog::kOpen); },
         {},
         DialogOutcome::noDisplay},
        {"an owner window already gone",
         [&] { return std::make_unique<LinuxOpenSaveDialog>(ui, connection, gone, 0); },
         {},
         DialogOutcome::noWindow},
        {"a start folder that is gone opens at its nearest folder that is there",
         [&] {
             auto made = makeDialog(LinuxOpenSaveDialog::kOpen);
             made->initialFolder.set((root / "missing" / "deeper").string());
             return made;
         },
         {shownNow,
          [&] {
              // Neither "missing" nor "deeper" exists, so the search goes up two levels and ends
              // at root.
              EXPECT_EQ(dialog->shownFolder(), root.string());
              return true;
          },
          press(XK_Escape)},
         DialogOutcome::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = c.make();
        // Fills in a start folder only where the case set none, so that the missing one above is
        // not overwritten.
        if (dialog->initialFolder.get().empty()) dialog->initialFolder.set(root.string());
        // A marker that has to survive: neither a cancel nor a failure may touch the caller's file
        // name.
        dialog->fileName.set("before");
        EXPECT_FALSE(runWith(*dialog, c.steps));
        EXPECT_EQ(dialog->outcome(), c.outcome);
        // Separates a user's cancel from a dialog that could not open: failed() is false for
        // cancelled and true for noDisplay and noWindow.
        EXPECT_EQ(dialog->failed(), c.outcome != DialogOutcome::cancelled);
        EXPECT_EQ(dialog->fileName.get(), "before");
    }
}

TEST_F(FileDialogFixture, folderDialogReturnsTheFolderWithATrailingSeparator) {
    struct Case {
        const char* name;
        // The two cases start with different trailing separators, a backslash and a slash; either
        // way the dialog must show the folder without one.
        std::string start;
        bool picksAFolder;
        fs::path expected;
    };
    const std::vector<Case> cases{
        {"the selected folder, started at a folder given with its trailing backslash",
         frameworkPathOf(root.string()) + "\\", true, root / "A_folder"},
        {"the current folder when none is selected", root.string() + "/", false, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxSelectFolderDialog dialog(ui, connection, parentId());
        dialog.title.set("Choose the preset folder");
        // The same property carries the start folder in and the chosen folder out.
        dialog.folder.set(c.start);
        std::string openedAt;
        std::vector<std::string> rows;
        std::vector<std::function<bool()>> steps{whenShown(dialog), [&] {
                                                     openedAt = dialog.shownFolder();
                                                     rows = dialog.shownRows();
                                                     return true;
                                                 }};
        // Without this step no row is selected, and accepting the dialog must answer the folder it
        // is showing.
        if (c.picksAFolder)
            steps.push_back([&] {
                click(middleOf(dialog.rowScreenFrame("A_folder/")));
                return true;
            });
        steps.push_back([&] {
            click(middleOf(dialog.buttonScreenFrame(1)));
            return true;
        });
        ASSERT_TRUE(runWith(dialog, steps));
        EXPECT_EQ(openedAt, root.string());
        EXPECT_EQ(rows, (std::vector<std::string>{"..", "A_folder/", "b_folder/"})) << "folders only";
        EXPECT_EQ(dialog.folder.get(), frameworkPathOf(c.expected.string()) + "\\");
    }
}

TEST_F(FileDialogFixture, releasesTheWindowLockAndKeepsInputFromThePluginWindow) {
    auto* rootControl = new RootControl(ui); // deleted by the interface's teardown
    rootControl->setFrame(0, 0, 100, 100);
    RootControl::Lock held(*rootControl);
    // A second lock on the same thread, so the dialog has to give up both levels while it is open;
    // releasing one would still shut other threads out.
    RootControl::Lock nested(*rootControl);
    auto dialog = makeDialog(LinuxOpenSaveDialog::kOpen);
    dialog->initialFolder.set(root.string());
    bool wasFree = false;
    runWith(*dialog, {whenShown(*dialog), [&, rootControl] {
                          // The attempt needs another thread: this one can take the lock again
                          // while holding it, as the nested lock shows, so its own success would
                          // prove nothing.
                          auto other = std::async(std::launch::async, [rootControl] {
                              ScopedLock lock(rootControl->criticalSection());
                          });
                          wasFree = other.wait_for(std::chrono::seconds{5}) == std::future_status::ready;
                          click({kParentAt.x + 5, kParentAt.y + 5});
                          // Lets the click be handled while the dialog is still open, so that a
                          // press wrongly passed to the plug-in window would be counted before
                          // Escape ends the dialog.
                          settle();
                          key(XK_Escape);
                          return true;
                      }});
    EXPECT_TRUE(wasFree);
    EXPECT_EQ(parent->presses, 0) << "the plug-in window took a click under its modal dialog";
    // Both levels must be taken back before run() returns, as held and nested each still release
    // one at the end of the test.
    EXPECT_EQ(rootControl->lockDepth(), 2);
    // After the dialog the window takes input again.
    click({kParentAt.x + 5, kParentAt.y + 5});
    // The same point now counts exactly one press. This shows that the zero above came from the
    // dialog and not from a click that missed, and that the earlier click was not merely delayed.
    EXPECT_TRUE(pumpUntil([&] { return parent->presses == 1; }));
}

} // namespace
} // namespace gui::test
