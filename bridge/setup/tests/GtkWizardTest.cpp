// The whole wizard as a user meets it: the program's GTK dialogs on an Xvfb of the test's own, answered
// through GTK the way clicks would answer them, with the real auxiliary host analysing the plug-ins.
#include "bridge/setup/SetupRun.h"
#include "bridge/setup/tests/DawPlayback.h"
#include "bridge/setup/tests/GtkOnXvfb.h"
#include "bridge/setup/tool/GtkSetupDialogs.h"
#include "bridge/testing/BridgeInstall.h"
#include "platform/system/MessageBox.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace bridge::setup;
using bridge::setup::test::collectWidgets;
namespace fs = std::filesystem;

namespace {

// gtk_window_list_toplevels() hands over the list but not the windows in it, so only the list is
// freed. The returned pointers are borrowed and hold no reference: use them before anything can
// destroy a dialog.
std::vector<GtkWindow*> visibleWindows() {
    std::vector<GtkWindow*> windows;
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item != nullptr; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) windows.push_back(GTK_WINDOW(item->data));
    g_list_free(list);
    return windows;
}

// The label is compared exactly, and a button that is still insensitive counts as absent. A null
// result therefore also means "not ready yet", which the steps answer with false to be tried again
// on a later turn.
GtkButton* buttonIn(GtkWindow* window, const std::string& label) {
    std::vector<GtkWidget*> widgets;
    collectWidgets(GTK_WIDGET(window), widgets);
    for (GtkWidget* widget : widgets)
        if (GTK_IS_BUTTON(widget) && gtk_widget_is_sensitive(widget) &&
            gtk_button_get_label(GTK_BUTTON(widget)) != nullptr &&
            label == gtk_button_get_label(GTK_BUTTON(widget)))
            return GTK_BUTTON(widget);
    return nullptr;
}

// Only a GtkMessageDialog has the "text" property, so callers check the type first. g_object_get()
// returns a copy of the string, which has to be freed here.
std::string textOfMessageBox(GtkWindow* box) {
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

/** One expected window: the step waits until a visible window whose title starts with titleStart is up,
    then acts on it. An action that answers false is tried again on the next turn (a chooser still
    loading its folder). */
struct Step {
    std::string titleStart;
    std::function<bool(GtkWindow*)> act;
};

/** Plays the steps from the dialogs' own loops. A window that never comes is a failure, and every open
    dialog is cancelled so that the run ends. */
class WizardDriver {
public:
    // The timeout runs in the default main context, so it fires inside the loops the dialogs run
    // while SetupRun::run() blocks. GLib keeps the bare this pointer: the driver has to be created
    // before the run and stay in place until the source is gone.
    explicit WizardDriver(std::vector<Step> stepsToPlay) : steps(std::move(stepsToPlay)) {
        source = g_timeout_add(50, &WizardDriver::turn, this);
    }
    ~WizardDriver() {
        // A driver destroyed before its last turn must take its timeout along, or GLib would call
        // into a dead object. An id of 0 means that play() has already ended the source.
        if (source != 0) g_source_remove(source);
    }
    // Also true after play() has given up, because that moves next to the end. Such a run fails
    // through the ADD_FAILURE there and not through this answer.
    bool isDone() const { return next == steps.size(); }

private:
    static gboolean turn(gpointer self) { return static_cast<WizardDriver*>(self)->play(); }

    // One turn, every 50 ms: it finds the first window that fits the current step and lets the
    // step act on it. next moves on only when the action answers true, so the steps are played
    // strictly in order.
    gboolean play() {
        if (isDone()) {
            // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared first. Otherwise
            // the destructor would remove an id that no longer exists.
            source = 0;
            return G_SOURCE_REMOVE;
        }
        for (GtkWindow* window : visibleWindows()) {
            const char* title = gtk_window_get_title(window);
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            // The null check comes first because a std::string cannot be built from a null title.
            if (title == nullptr || std::string(title).rfind(steps[next].titleStart, 0) != 0) continue;
            if (steps[next].act(window)) {
                ++next;
                // The clock restarts with each finished step, so the 60 seconds below are allowed
                // per step and not for the whole wizard.
                lastStep = std::chrono::steady_clock::now();
            }
            // The turn ends after one matching window, whatever the action answered. The action
            // may have closed dialogs, so the remaining pointers of the list are not touched
            // again, and the next turn collects them anew.
            return G_SOURCE_CONTINUE;
        }
        // Reached only on a turn in which no visible window matched the step.
        if (std::chrono::steady_clock::now() - lastStep > std::chrono::seconds{60}) {
            ADD_FAILURE() << "no window for step " << next << " (\"" << steps[next].titleStart << "\")";
            // The message above still needs the old index, so next is moved afterwards. With next
            // at the end, the following turn finds isDone() true and removes the timeout.
            next = steps.size();
            for (GtkWindow* window : visibleWindows())
                if (GTK_IS_DIALOG(window)) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        }
        return G_SOURCE_CONTINUE;
    }

    std::vector<Step> steps;
    std::size_t next = 0;
    guint source = 0;
    std::chrono::steady_clock::time_point lastStep = std::chrono::steady_clock::now();
};

Step click(const std::string& titleStart, const std::string& label) {
    // The label is captured by value because the action runs long after click() has returned. A
    // button that is missing or insensitive leaves the step unfinished for another turn.
    return {titleStart, [label](GtkWindow* window) {
                GtkButton* button = buttonIn(window, label);
                if (button == nullptr) return false;
                gtk_button_clicked(button);
                return true;
            }};
}

/** The folder a chooser shows; nullopt while it is still loading one (for at most five seconds of turns). */
std::optional<std::string> shownFolder(GtkWindow* window, int& turns) {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window));
    // Only turns without a folder are counted. At 50 ms a turn, the first 99 of them give nullopt
    // and the 100th, after about five seconds, gives an empty string, so that the step can go on
    // without a folder.
    if (current == nullptr && ++turns < 100) return std::nullopt;
    std::string shown = current != nullptr ? current : "";
    g_free(current);
    return shown;
}

/** In a file chooser: notes the folder it opened in, goes to folder and takes it with the button. */
Step chooseFolder(const std::string& titleStart, const fs::path& folder, const std::string& label,
                  std::string& openedIn) {
    // The action is called once per turn and has to remember how far it got. std::function copies
    // its lambda, and the lambda's own captures are const, so the state lives behind shared
    // pointers that all copies use.
    auto hasMoved = std::make_shared<bool>(false);
    auto turns = std::make_shared<int>(0);
    // openedIn is captured by reference and written during the run, so the caller's string must
    // outlive the driver. Everything else is copied.
    return {titleStart, [=, &openedIn](GtkWindow* window) {
                const std::optional<std::string> shown = shownFolder(window, *turns);
                if (!shown) return false;
                if (!*hasMoved) {
                    // Noted before the chooser is moved, and only once: on later turns the chooser
                    // shows the requested folder and would overwrite the one it opened in.
                    openedIn = *shown;
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(window), folder.c_str());
                    *hasMoved = true;
                    *turns = 0;
                    // The chooser changes folder asynchronously, so the button is left for a later
                    // turn, even when the chooser already stood in the right folder.
                    return false;
                }
                // Pressing the button before the new folder is shown could take the old one. The
                // comparison is by text, so folder must be spelled the way GTK reports it, without
                // a trailing slash.
                if (*shown != folder.string()) return false;
                GtkButton* button = buttonIn(window, label);
                if (button == nullptr) return false;
                gtk_button_clicked(button);
                return true;
            }};
}

/** In a folder chooser: types path into its location entry, as a user who starts typing a path does, and
    presses the button, or Return in the entry when label is empty. */
Step typePath(const std::string& titleStart, const fs::path& path, const std::string& label) {
    auto turns = std::make_shared<int>(0);
    return {titleStart, [=](GtkWindow* window) {
                // The folder itself does not matter here. The call only holds the typing back
                // until the chooser has finished loading.
                if (!shownFolder(window, *turns)) return false;
                // A typed '/' opens the entry through this signal of the chooser's own key bindings.
                std::vector<GtkWidget*> widgets;
                // The signal belongs to the GtkFileChooserWidget inside the dialog and not to the
                // dialog window, so the widget is looked up in the whole tree.
                collectWidgets(GTK_WIDGET(window), widgets);
                GtkWidget* chooser = nullptr;
                for (GtkWidget* widget : widgets)
                    if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) chooser = widget;
                if (chooser == nullptr) return false;
                g_signal_emit_by_name(chooser, "location-popup", path.c_str());
                if (label.empty()) {
                    // Opening the location entry gives it the focus, which is how it is found. If
                    // the focus is elsewhere, the step answers false, and the next turn emits the
                    // signal again with the same path.
                    GtkWidget* entry = gtk_window_get_focus(window);
                    if (entry == nullptr || !GTK_IS_ENTRY(entry)) return false;
                    // Activating an entry does what Return does in it, so this takes the path
                    // without any button.
                    gtk_widget_activate(entry);
                    return true;
                }
                GtkButton* button = buttonIn(window, label);
                if (button == nullptr) return false;
                gtk_button_clicked(button);
                return true;
            }};
}

/** A message box of the tool: its text is kept and OK pressed. */
Step acceptMessage(const std::string& caption, std::string& text) {
    return {caption, [&text](GtkWindow* window) {
                // Another window may have a title that starts with the same caption. It has no
                // "text" property, so it is left alone and the step waits.
                if (!GTK_IS_MESSAGE_DIALOG(window)) return false;
                // The text is read before the response, because the response ends the dialog's
                // loop and its owner may then destroy it.
                text = textOfMessageBox(window);
                gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
                return true;
            }};
}

Step acceptSummary(std::string& summary) {
    // Handled like acceptMessage(), with the caption of the closing summary fixed.
    return {"Corvalar", [&summary](GtkWindow* window) {
                if (!GTK_IS_MESSAGE_DIALOG(window)) return false;
                summary = textOfMessageBox(window);
                gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
                return true;
            }};
}

// Reads the bytes unchanged, so that libraries can be compared and "\r\n" is still there to check.
// A file that cannot be opened gives an empty string.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GtkWizardTest : public bridge::setup::test::GtkOnXvfbTest {
protected:
    void SetUp() override {
        GtkOnXvfbTest::SetUp();
        // GTEST_SKIP in the base SetUp() returns only from that function, so the skip has to be
        // checked here before anything else is set up.
        if (IsSkipped()) return;
        // Message boxes become GTK dialogs this way. The driver can then find them among the
        // visible windows and answer them like the wizard's own dialogs.
        platform::setMessagePresenter(presentMessageWithGtk);
    }
    void TearDown() override { platform::setMessagePresenter(nullptr); }
};

TEST_F(GtkWizardTest, bridgesAChosenFolderAndRemembersTheFoldersForTheNextRun) {
    bridge::test::BridgeInstall install("GtkWizardTest");
    auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
    ASSERT_TRUE(key && key->writeText("Proxy32", (install.installFolder() / "Melvane32.so").string()));
    // Three candidates, of which one may be bridged: Plugin.so is a real plug-in, Fake.so has the
    // right ending but no image, and Other.64.so is a real plug-in whose name already carries the
    // ending of a bridging file.
    install.addPlugin(VST2_TESTPLUGIN_PATH, "Plugin.so");
    std::ofstream(install.pluginFolder() / "Fake.so") << "a text file, no library";
    install.addPlugin(VST2_TESTPLUGIN_PATH, "Other.64.so");
    const fs::path destination = install.root / "bridged";
    fs::create_directories(destination);
    const std::string title = titleText();
    const std::string step3 = "Step3: Select VST plugin(s)";
    const std::string step4 = "Step4: Select destination directory";

    // Declared outside the block because the steps write to them by reference, and the checks read
    // them after the dialogs are gone.
    std::string originOpenedIn, destinationOpenedIn, summary;
    {
        GtkSetupDialogs dialogs;
        SetupRun run(dialogs, SetupServices::real());
        WizardDriver driver({
            click(title, "I'll be using a x64 (64-bit) host."),
            click(title, "Create bridging files inside a directory I'll specify -> HIGHLY recommended! <-"),
            chooseFolder(step3, install.pluginFolder(), "Select this folder", originOpenedIn),
            chooseFolder(step4, destination, "Select", destinationOpenedIn),
            acceptSummary(summary),
        });
        // Blocks until the wizard ends. All the steps are played from the dialogs' loops inside
        // this call.
        EXPECT_EQ(run.run(), 0);
        EXPECT_TRUE(driver.isDone());
    }
    EXPECT_EQ(summary,
              "\n1 file(s) bridged for using in your 64-bit VST host (0 sub-directories scanned).\n"
              "Point your VST host to the directory where the files were placed\n"
              "(It's recommended not to include in its scan the directory where the real plugins are).");
    // The bridging file is a plain copy of the installed template under the plug-in's name:
    // Plugin.so gives Plugin.64.so, with Plugin.64.txt beside it.
    EXPECT_EQ(contentsOf(destination / "Plugin.64.so"),
              contentsOf(install.installFolder() / "plugin_name.64.so"));
    const std::string text = contentsOf(destination / "Plugin.64.txt");
    // The bridge is the same for all plug-ins, so the text file has to say which one is meant: its
    // first line is the quoted full path, ended by "\r\n".
    EXPECT_EQ(text.rfind("\"" + (install.pluginFolder() / "Plugin.so").string() + "\"\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("ID: "), std::string::npos) << "the real host's answer: " << text;
    EXPECT_FALSE(fs::exists(destination / "Fake.64.so")) << "the analysis turned the text file away";
    EXPECT_FALSE(fs::exists(destination / "Other.64.64.so"));
    // A DAW pointed at the destination folder plays through the real plug-in.
    {
        vst2::testing::ScriptedHost host;
        test::expectPlaysThroughTheTestPlugin((destination / "Plugin.64.so").string());
    }

    EXPECT_EQ(readToolSetting(kOriginDirValueName), install.pluginFolder().string());
    EXPECT_EQ(readToolSetting(kDestinationDirValueName), destination.string());

    // The next run opens both choosers where this one ended; cancelling the second ends it quietly.
    {
        GtkSetupDialogs dialogs;
        SetupRun run(dialogs, SetupServices::real());
        WizardDriver driver({
            click(title, "I'll be using a x64 (64-bit) host."),
            click(title, "Create bridging files inside a directory I'll specify -> HIGHLY recommended! <-"),
            chooseFolder(step3, install.pluginFolder(), "Select this folder", originOpenedIn),
            {step4,
             [&destinationOpenedIn, turns = 0](GtkWindow* window) mutable {
                 const std::optional<std::string> shown = shownFolder(window, turns);
                 if (!shown) return false;
                 destinationOpenedIn = *shown;
                 gtk_button_clicked(buttonIn(window, "Cancel"));
                 return true;
             }},
        });
        // Cancelling is no error: the run returns 0, as a finished one does.
        EXPECT_EQ(run.run(), 0);
        EXPECT_TRUE(driver.isDone());
    }
    // The second run has overwritten both strings, so these checks speak of where its choosers
    // opened.
    EXPECT_EQ(originOpenedIn, install.pluginFolder().string());
    EXPECT_EQ(destinationOpenedIn, destination.string());
    EXPECT_EQ(visibleWindows().size(), 0u) << "every dialog closed";
}

// GTK's chooser would create a typed folder that is not there: the tool refuses it and asks again instead.
TEST_F(GtkWizardTest, refusesATypedDestinationThatIsNotThereAndAsksAgain) {
    const std::string title = titleText();
    const std::string step3 = "Step3: Select VST plugin(s)";
    const std::string step4 = "Step4: Select destination directory";
    // The chooser can take a typed path in two ways, by the button and by Return, and both must
    // end in the same refusal. The empty string makes typePath() use Return.
    for (const char* press : {"Select", ""}) {
        SCOPED_TRACE(*press ? "the Select button" : "Return in the entry");
        bridge::test::BridgeInstall install("GtkWizardTestTyped");
        auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Corvala");
        ASSERT_TRUE(key && key->writeText("Proxy32", (install.installFolder() / "Melvane32.so").string()));
        install.addPlugin(VST2_TESTPLUGIN_PATH, "Plugin.so");
        const fs::path destination = install.root / "bridged";
        fs::create_directories(destination);
        // Never created by the test, so if it exists afterwards, the wizard or its chooser made
        // it.
        const fs::path mistyped = install.root / "bridgd";

        std::string originOpenedIn, destinationOpenedIn, warning, summary;
        {
            GtkSetupDialogs dialogs;
            SetupRun run(dialogs, SetupServices::real());
            // The order of the steps is the check that the tool asks again: after the warning the
            // same step4 title has to come up a second time, or the driver gives up on it.
            WizardDriver driver({
                click(title, "I'll be using a x64 (64-bit) host."),
                click(title,
                      "Create bridging files inside a directory I'll specify -> HIGHLY recommended! <-"),
                chooseFolder(step3, install.pluginFolder(), "Select this folder", originOpenedIn),
                typePath(step4, mistyped, press),
                acceptMessage("Warning", warning),
                chooseFolder(step4, destination, "Select", destinationOpenedIn),
                acceptSummary(summary),
            });
            EXPECT_EQ(run.run(), 0);
            EXPECT_TRUE(driver.isDone());
        }
        EXPECT_EQ(warning, "The destination directory does not exist - please select an existing directory.");
        EXPECT_FALSE(fs::exists(mistyped)) << "the chooser made the folder that was typed";
        EXPECT_NE(summary.find("1 file(s) bridged"), std::string::npos) << summary;
        EXPECT_TRUE(fs::exists(destination / "Plugin.64.so"));
        // The folder remembered for the next run is the accepted one, not the path that was
        // refused before it.
        EXPECT_EQ(readToolSetting(kDestinationDirValueName), destination.string());
        EXPECT_EQ(visibleWindows().size(), 0u) << "every dialog closed";
    }
}

} // namespace
