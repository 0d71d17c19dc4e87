/*
 * Works the set-up tool's GTK dialogs as a user would, on a display of the test's own, and checks
 * what each one answers. A dialog call returns only when the dialog is answered, so a test first
 * queues a step and then makes the call; the step runs inside the dialog's loop, finds a button by
 * its label and presses it. The progress window does not wait for an answer and is looked at
 * directly between the calls. The last test needs no display and checks how drive paths become
 * folders.
 */
#include "bridge/setup/tool/GtkSetupDialogs.h"

#include "bridge/setup/tests/GtkOnXvfb.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

using namespace bridge::setup;
using bridge::setup::test::collectWidgets;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Corvalar tool v1.25( Corvala v1.74 )";

/** Every widget of every visible top-level window. */
std::vector<GtkWidget*> visibleWidgets() {
    // Collected afresh at each call, since the pointers hold only as long as the windows do.
    std::vector<GtkWidget*> widgets;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) collectWidgets(GTK_WIDGET(item->data), widgets);
    // The list belongs to the caller, the windows in it do not.
    g_list_free(windows);
    return widgets;
}

// Gives the first button with exactly this label, or null. Check boxes are GTK buttons too, so the
// options are found in the same way; buttons without a label are passed over.
GtkWidget* buttonLabelled(const std::string& text) {
    for (GtkWidget* widget : visibleWidgets())
        if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr &&
            text == gtk_button_get_label(GTK_BUTTON(widget)))
            return widget;
    return nullptr;
}

/** Runs step once the dialog under test is up (on the next idle turn of its loop). */
void whenShown(std::function<void()> step) {
    // The timer hands over a single pointer, so the step lives on the heap until the callback
    // takes it.
    auto* held = new std::function<void()>(std::move(step));
    // A timer fires only while a main loop runs. The tests start none themselves, so the step
    // waits for the loop of the dialog opened next.
    g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
            // Takes ownership, so the step is freed after its one run.
            std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
            (*owned)();
            // Ends the timer; a second turn would use the freed step.
            return G_SOURCE_REMOVE;
        },
        held);
}

void click(const std::string& text) {
    // The label is captured by value, as the step runs after click() has returned.
    whenShown([text] {
        GtkWidget* button = buttonLabelled(text);
        ASSERT_NE(button, nullptr) << text;
        gtk_button_clicked(GTK_BUTTON(button));
    });
}

class GtkSetupDialogsTest : public bridge::setup::test::GtkOnXvfbTest {
protected:
    GtkSetupDialogs dialogs;
};

TEST_F(GtkSetupDialogsTest, theFirstDialogAnswersTheHostWordSize) {
    struct Case {
        const char* button;
        std::optional<int> answer;
    };
    const Case cases[] = {{"I'll be using a x86 (32-bit) host.", 32},
                          {"I'll be using a x64 (64-bit) host.", 64},
                          {"Cancel", std::nullopt}};
    for (const Case& c : cases) {
        click(c.button);
        EXPECT_EQ(dialogs.chooseHostWordSize(kTitle), c.answer) << c.button;
    }
}

TEST_F(GtkSetupDialogsTest, theOptionsDialogKeepsTheBoxesAndAnswersTheMethod) {
    struct Case {
        const char* button;
        std::optional<BridgingMethod> method;
    };
    const Case cases[] = {{"Create bridging files inside a directory I'll specify -> HIGHLY recommended! <-",
                           BridgingMethod::destinationFolder},
                          {"Create bridging files inside each plugin's directory (Not recommended!)",
                           BridgingMethod::besidePlugin},
                          {"Cancel", std::nullopt}};
    for (const Case& c : cases) {
        // Fresh options for each case, so that the starting state checked in the step holds each
        // time.
        WizardOptions options;
        bool areWordSizeBoxesDisabled = false;
        const std::string button = c.button;
        whenShown([&areWordSizeBoxesDisabled, button] {
            GtkWidget* confirm = buttonLabelled("Confirm each file individually");
            GtkWidget* analysis =
                buttonLabelled("Thorough file analysis (Checks if dll's are really VST plugins)");
            GtkWidget* for32 = buttonLabelled("Create bridging files for 32 bit plugins");
            ASSERT_TRUE(confirm && analysis && for32);
            EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(analysis)));
            EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(confirm)));
            gtk_button_clicked(GTK_BUTTON(confirm));
            gtk_button_clicked(GTK_BUTTON(analysis));
            // Read after the analysis is switched off, which is what disables this box, and before
            // the next click closes the dialog.
            areWordSizeBoxesDisabled = !gtk_widget_get_sensitive(for32);
            gtk_button_clicked(GTK_BUTTON(buttonLabelled(button)));
        });
        EXPECT_EQ(dialogs.chooseOptionsAndMethod(kTitle, options), c.method) << c.button;
        EXPECT_TRUE(areWordSizeBoxesDisabled);
        // Holds for all three buttons: the boxes are written back to the options on Cancel as
        // well.
        EXPECT_TRUE(options.isConfirmEachOn);
        EXPECT_FALSE(options.setup.isAnalysisOn);
        // Disabled boxes keep their values.
        EXPECT_TRUE(options.setup.createFor32BitPlugins);
        EXPECT_TRUE(options.setup.createFor64BitPlugins);
        EXPECT_TRUE(options.setup.replicateSubFolders);
        EXPECT_FALSE(options.isResetBrowserFoldersOn);
    }
}

TEST_F(GtkSetupDialogsTest, theQuestionAnswersYesOrNo) {
    for (const auto& [button, answer] : {std::pair{"Yes", true}, std::pair{"No", false}}) {
        click(button);
        EXPECT_EQ(dialogs.askQuestion(kTitle, "Bridge /x/A.so?"), answer) << button;
    }
}

TEST_F(GtkSetupDialogsTest, theChoosersGiveTheFolderOrTheCancelMark) {
    const fs::path folder = fs::temp_directory_path() / ("corvalar-gtk-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The two choosers name their buttons differently: "Select" for the destination, "Select this
    // folder" for the origin. The exact match keeps them apart.
    click("Select");
    EXPECT_EQ(
        dialogs.browseDestination("Step4: Select destination directory for bridging files", folder.string()),
        folder.string());
    click("Select this folder");
    EXPECT_EQ(dialogs.browseOrigin("Step3", folder.string()), folder.string());
    click("Cancel");
    EXPECT_EQ(dialogs.browseOrigin("Step3", folder.string()), kCancelledPath);
    click("Cancel");
    // An empty start folder is accepted, and Cancel gives the same mark here.
    EXPECT_EQ(dialogs.browseDestination("Step4", ""), kCancelledPath);
    fs::remove_all(folder);
}

TEST_F(GtkSetupDialogsTest, theProgressWindowShowsEachUpdate) {
    dialogs.openProgress(kTitle);
    dialogs.showProgress("Analyzing ... ( 100% )\n /x/A.so");
    bool isShown = false;
    // No loop runs between the update and this search, so the label must hold the new text by the
    // time showProgress() returns.
    for (GtkWidget* widget : visibleWidgets())
        if (GTK_IS_LABEL(widget) &&
            std::string(gtk_label_get_text(GTK_LABEL(widget))) == "Analyzing ... ( 100% )\n /x/A.so")
            isShown = true;
    EXPECT_TRUE(isShown);
    dialogs.closeProgress();
    // Looks for the beginning of the text in the windows still visible, so a progress label left
    // on show with any count would be found.
    for (GtkWidget* widget : visibleWidgets())
        EXPECT_FALSE(GTK_IS_LABEL(widget) &&
                     std::string(gtk_label_get_text(GTK_LABEL(widget))).rfind("Analyzing", 0) == 0);
}

TEST(FileSystemFolderTest, drivePathsMapToTheRootOrToNothing) {
    struct Case {
        const char* startFolder;
        const char* folder;
    };
    // Drive C, in either letter case, stands for the root, and its backslashes become slashes:
    // "C:\\Program Files\\VST" gives "/Program Files/VST". "C:VST" counts from the root too.
    // Another drive has no folder here and gives an empty string, while a path without a drive
    // comes back unchanged.
    const Case cases[] = {{"C:\\", "/"},
                          {"C:\\Program Files\\VST", "/Program Files/VST"},
                          {"c:\\x", "/x"},
                          {"C:", "/"},
                          {"C:VST", "/VST"},
                          {"D:\\VST", ""},
                          {"/home/u/vst", "/home/u/vst"},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(fileSystemFolder(c.startFolder), c.folder) << c.startFolder;
}

} // namespace
