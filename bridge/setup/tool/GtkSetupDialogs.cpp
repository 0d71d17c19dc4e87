/*
 * Puts the wizard's questions on screen and turns the user's clicks into plain return values. A
 * question builds its dialog, blocks in gtk_dialog_run until a response arrives, and destroys the
 * dialog; drawPending then lets it vanish before the caller goes on working. Both folder choosers
 * first translate their start folder through fileSystemFolder. The progress window works
 * differently: opening it returns at once, it lives across calls in progressWindow and
 * progressLabel, and it gets redrawn when a method here drains GTK's events.
 */
#include "bridge/setup/tool/GtkSetupDialogs.h"

#include <gtk/gtk.h>

#include <array>
#include <utility>

namespace bridge::setup {

namespace {

// The dialogs' button ids, which are also their GTK responses.
constexpr int kFirstButton = 1000;
// GTK's predefined responses, such as cancel, yes and the closing of a window, are negative, so
// these positive ids can share a dialog with them without a clash.
constexpr int kSecondButton = 1001;
constexpr int kSelectFolderResponse = 1;

/** Lets GTK draw what the main thread changed before it goes back to work that blocks. */
void drawPending() {
    // Stops as soon as the queue is empty, so it does not wait for new events; signal handlers may
    // run inside it.
    while (gtk_events_pending())
        gtk_main_iteration();
}

// The dialog stays until gtk_widget_destroy is called on it. A caller either hands it to
// runDialog, which does that, or does it itself.
GtkWidget* newDialog(const std::string& title, bool isTopMost) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), isTopMost ? TRUE : FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 12);
    return dialog;
}

// The box belongs to the dialog and goes with it; callers add to it but don't destroy it.
GtkWidget* contentOf(GtkWidget* dialog) {
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_set_spacing(GTK_BOX(box), 8);
    return box;
}

GtkWidget* addLabel(GtkWidget* box, const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

/** A button inside the dialog's content that ends the dialog with its id. */
GtkWidget* addResponseButton(GtkWidget* dialog, GtkWidget* box, const char* text, int response) {
    GtkWidget* button = gtk_button_new_with_label(text);
    // The handler gets a single user pointer, which is taken by the dialog, so the id travels on
    // the button itself as an integer packed into a pointer.
    g_object_set_data(G_OBJECT(button), "corvalar-response", GINT_TO_POINTER(response));
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast;
    // this works only as long as it captures nothing.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* self, gpointer owner) {
                         gtk_dialog_response(GTK_DIALOG(owner), GPOINTER_TO_INT(g_object_get_data(
                                                                    G_OBJECT(self), "corvalar-response")));
                     }),
                     dialog);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    return button;
}

// Shows the dialog, waits for its response and destroys it. The controls are gone on return, so a
// caller that needs their state has to read it before the destroy and can't use this function.
int runDialog(GtkWidget* dialog) {
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    // Closing the window also ends the wait, with GTK_RESPONSE_DELETE_EVENT; callers treat it like
    // a cancel or a "no".
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    drawPending();
    return response;
}

// Takes over a string that GTK allocated: copies it, then frees it. Null, GTK's answer when there
// is no name, becomes the empty text.
std::string takeFileName(gchar* name) {
    if (name == nullptr) return {};
    std::string text = name;
    g_free(name);
    return text;
}

/** Without a start folder GTK's chooser shows its recent files, where no folder can be taken: the home
    folder stands in for "no selection". */
void startChooserAt(GtkWidget* chooser, const std::string& startFolder) {
    // "D:\VST" comes back empty and so opens the home folder, while "C:\VST" opens "/VST".
    std::string folder = fileSystemFolder(startFolder);
    if (folder.empty()) folder = g_get_home_dir();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
}

// One row of the options page. Exactly one of the two member pointers is set, saying whether the
// flag sits in WizardOptions itself or in its nested setup; button is filled in when the check box
// is made.
struct OptionBox {
    const char* text;
    bool WizardOptions::*wizardMember;
    bool SetupOptions::*setupMember;
    GtkWidget* button = nullptr;
};

// Answers a reference, so the same lookup serves to fill the check box and to store its state
// afterwards.
bool& valueOf(OptionBox& box, WizardOptions& options) {
    return box.wizardMember != nullptr ? options.*(box.wizardMember) : options.setup.*(box.setupMember);
}

} // namespace

// "C:\VST\Synths" loses its first two characters and becomes "/VST/Synths". An empty text fails
// the size test and is returned unchanged.
std::string fileSystemFolder(const std::string& startFolder) {
    if (startFolder.size() >= 2 && startFolder[1] == ':') {
        if (startFolder[0] != 'C' && startFolder[0] != 'c') return {};
        std::string path = startFolder.substr(2);
        for (char& c : path)
            if (c == '\\') c = '/';
        // "C:" alone leaves nothing and gives "/", and "C:VST" gives "/VST": a path from drive C
        // is always absolute.
        return path.starts_with('/') ? path : "/" + path;
    }
    return startFolder;
}

bool presentMessageWithGtk(const std::string& text, const std::string& caption) {
    // The text goes in as an argument of "%s", so a percent sign in it is shown and not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    runDialog(box);
    return true;
}

// GTK keeps a top-level window until it is destroyed, so a progress window still open has to be
// closed here.
GtkSetupDialogs::~GtkSetupDialogs() {
    closeProgress();
}

std::optional<int> GtkSetupDialogs::chooseHostWordSize(const std::string& title) {
    GtkWidget* dialog = newDialog(title, true);
    GtkWidget* box = contentOf(dialog);
    addLabel(box, "Step1: Select your VST host's architecture");
    addResponseButton(dialog, box, "I'll be using a x86 (32-bit) host.", kFirstButton);
    addResponseButton(dialog, box, "I'll be using a x64 (64-bit) host.", kSecondButton);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    // Cancel and a closed window both land in the default case and give no word size.
    switch (runDialog(dialog)) {
    case kFirstButton:
        return 32;
    case kSecondButton:
        return 64;
    default:
        return std::nullopt;
    }
}

std::optional<BridgingMethod> GtkSetupDialogs::chooseOptionsAndMethod(const std::string& title,
                                                                      WizardOptions& options) {
    // The order is the order on screen, and the code below also picks rows 1, 4 and 5 by index:
    // the analysis and the two word-size boxes. Moving a row means changing those indexes.
    std::array<OptionBox, 7> boxes{{
        {"Confirm each file individually", &WizardOptions::isConfirmEachOn, nullptr},
        {"Thorough file analysis (Checks if dll's are really VST plugins)", nullptr,
         &SetupOptions::isAnalysisOn},
        {"Replicate sub-directory structure in destination folder(if applicable)", nullptr,
         &SetupOptions::replicateSubFolders},
        {"Don't add .32./.64. in file names in destination folder", nullptr,
         &SetupOptions::dontAddWordSizeToNames},
        {"Create bridging files for 32 bit plugins", nullptr, &SetupOptions::createFor32BitPlugins},
        {"Create bridging files for 64 bit plugins", nullptr, &SetupOptions::createFor64BitPlugins},
        {"Reset \"Browser Folder\" paths (resets last paths used by Corvalar)",
         &WizardOptions::isResetBrowserFoldersOn, nullptr},
    }};
    GtkWidget* dialog = newDialog(title, true);
    GtkWidget* box = contentOf(dialog);
    addLabel(box, "Step2: Select your options...");
    for (OptionBox& option : boxes) {
        option.button = gtk_check_button_new_with_label(option.text);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(option.button),
                                     valueOf(option, options) ? TRUE : FALSE);
        gtk_box_pack_start(GTK_BOX(box), option.button, FALSE, FALSE, 0);
    }
    // Without the analysis the word-size boxes mean nothing: they are disabled and keep their values.
    std::pair<GtkWidget*, GtkWidget*> wordSizeBoxes{boxes[4].button, boxes[5].button};
    const auto enableWordSizeBoxes = +[](GtkToggleButton* analysis, gpointer data) {
        auto* pair = static_cast<std::pair<GtkWidget*, GtkWidget*>*>(data);
        const gboolean isOn = gtk_toggle_button_get_active(analysis);
        gtk_widget_set_sensitive(pair->first, isOn);
        gtk_widget_set_sensitive(pair->second, isOn);
    };
    // The handler keeps a pointer to a local variable. That holds because the dialog is run and
    // destroyed before this function returns.
    g_signal_connect(boxes[1].button, "toggled", G_CALLBACK(enableWordSizeBoxes), &wordSizeBoxes);
    // The boxes got their state before the handler was connected, so this call sets the initial
    // sensitivity.
    enableWordSizeBoxes(GTK_TOGGLE_BUTTON(boxes[1].button), &wordSizeBoxes);

    addLabel(box, "...and choose a file creation method:");
    // The recommended method comes first on screen but carries kSecondButton; the mapping to
    // BridgingMethod at the end relies on these ids, not on the order.
    for (const auto& [text, response] :
         {std::pair{"Create bridging files inside a directory I'll specify -> HIGHLY "
                    "recommended! <-",
                    kSecondButton},
          std::pair{"Create bridging files inside each plugin's directory (Not "
                    "recommended!)",
                    kFirstButton}}) {
        GtkWidget* group = gtk_frame_new(nullptr);
        GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_set_border_width(GTK_CONTAINER(inner), 6);
        gtk_container_add(GTK_CONTAINER(group), inner);
        addResponseButton(dialog, inner, text, response);
        gtk_box_pack_start(GTK_BOX(box), group, FALSE, FALSE, 0);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);

    // Spelled out instead of calling runDialog, which would destroy the check boxes before they
    // are read.
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Runs for every response, so the caller's options change even when the user cancels.
    for (OptionBox& option : boxes)
        valueOf(option, options) = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(option.button)) != FALSE;
    gtk_widget_destroy(dialog);
    drawPending();
    if (response == kSecondButton) return BridgingMethod::destinationFolder;
    if (response == kFirstButton) return BridgingMethod::besidePlugin;
    return std::nullopt;
}

std::string GtkSetupDialogs::browseOrigin(const std::string& title, const std::string& startFolder) {
    // GTK's chooser picks either files or folders: "Open" takes a file, the extra button the folder shown (or
    // the folder selected in it).
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "Cancel", GTK_RESPONSE_CANCEL,
        "Select this folder", kSelectFolderResponse, "Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), FALSE);
    // Restricts the choice to local files, which have a path that gtk_file_chooser_get_filename
    // can give.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    startChooserAt(chooser, startFolder);
    gtk_widget_show_all(chooser);
    const int response = gtk_dialog_run(GTK_DIALOG(chooser));
    std::string chosen = kCancelledPath;
    if (response == GTK_RESPONSE_ACCEPT) {
        chosen = takeFileName(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    } else if (response == kSelectFolderResponse) {
        chosen = takeFileName(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        // With a file selected, say "/vst/a.so", the name is no folder, so the folder shown,
        // "/vst", is taken instead.
        if (chosen.empty() || !g_file_test(chosen.c_str(), G_FILE_TEST_IS_DIR))
            chosen = takeFileName(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
    }
    // The names have to be fetched before this point, as the chooser goes away here.
    gtk_widget_destroy(chooser);
    drawPending();
    return chosen;
}

std::string GtkSetupDialogs::browseDestination(const std::string& title, const std::string& startFolder) {
    // GTK's chooser creates a typed folder that is not there when its accept response is pressed: "Select"
    // answers a response of the tool's own, so that the path comes back as typed and the tool refuses it.
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel",
                                    GTK_RESPONSE_CANCEL, "Select", kSelectFolderResponse, nullptr);
    // Makes Select the dialog's default, so that activating the default gives the same response as
    // clicking it.
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), kSelectFolderResponse);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    startChooserAt(chooser, startFolder);
    gtk_widget_show_all(chooser);
    std::string chosen = kCancelledPath;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == kSelectFolderResponse) {
        chosen = takeFileName(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
        // Nothing selected or typed: the folder shown is the one chosen.
        if (chosen.empty())
            chosen = takeFileName(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
    }
    gtk_widget_destroy(chooser);
    drawPending();
    return chosen;
}

// A second call while the window is open changes nothing, not even the title.
void GtkSetupDialogs::openProgress(const std::string& title) {
    if (progressWindow != nullptr) return;
    // A plain window, not a dialog that is run: the caller gets control back and goes on with its
    // work.
    progressWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(progressWindow), title.c_str());
    gtk_window_set_position(GTK_WINDOW(progressWindow), GTK_WIN_POS_CENTER);
    gtk_window_set_deletable(GTK_WINDOW(progressWindow), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(progressWindow), 480, 160);
    gtk_container_set_border_width(GTK_CONTAINER(progressWindow), 12);
    // The window has no close button; a close from the window manager is refused while the pass runs.
    g_signal_connect(progressWindow, "delete-event", G_CALLBACK(gtk_true), nullptr);
    progressLabel = gtk_label_new("Please wait... Analysing files...");
    gtk_label_set_justify(GTK_LABEL(progressLabel), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(progressLabel), TRUE);
    gtk_container_add(GTK_CONTAINER(progressWindow), progressLabel);
    gtk_widget_show_all(progressWindow);
    drawPending();
}

// Without an open window the text is dropped. Draining the events right away puts it on screen
// before the caller's next step.
void GtkSetupDialogs::showProgress(const std::string& text) {
    if (progressLabel == nullptr) return;
    gtk_label_set_text(GTK_LABEL(progressLabel), text.c_str());
    drawPending();
}

// The label is a child of the window and is destroyed with it, so both pointers are cleared
// together; openProgress and showProgress test them for null. Calling this again does nothing.
void GtkSetupDialogs::closeProgress() {
    if (progressWindow == nullptr) return;
    gtk_widget_destroy(progressWindow);
    progressWindow = nullptr;
    progressLabel = nullptr;
    drawPending();
}

void GtkSetupDialogs::keepResponsive() {
    drawPending();
}

// Any response other than Yes counts as no, including one that comes from neither button.
bool GtkSetupDialogs::askQuestion(const std::string& title, const std::string& question) {
    GtkWidget* dialog = newDialog(title, true);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    addLabel(contentOf(dialog), question);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Yes", kFirstButton);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "No", kSecondButton);
    return runDialog(dialog) == kFirstButton;
}

bool GtkSetupDialogs::askYesNo(const std::string& text, const std::string& caption) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_YES_NO, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    // GTK_BUTTONS_YES_NO brings GTK's own responses, hence this comparison and not one with
    // kFirstButton.
    return runDialog(box) == GTK_RESPONSE_YES;
}

} // namespace bridge::setup
