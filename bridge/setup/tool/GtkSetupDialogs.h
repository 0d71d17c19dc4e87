#pragma once

#include "bridge/setup/SetupRun.h"

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace bridge::setup {

/** The set-up tool's dialogs as GTK 3 dialogs with the controls, texts and order of the tool's dialog
    resources, and GTK's file chooser for the two folder choosers. The progress dialog is a window of the
    main thread that shows each update before the pass goes on and is kept drawn while an analysis waits.
    Main thread only, after gtk_init. */
class GtkSetupDialogs : public SetupDialogs {
public:
    GtkSetupDialogs() = default;
    ~GtkSetupDialogs() override;
    GtkSetupDialogs(const GtkSetupDialogs&) = delete;
    GtkSetupDialogs& operator=(const GtkSetupDialogs&) = delete;

    std::optional<int> chooseHostWordSize(const std::string& title) override;
    std::optional<BridgingMethod> chooseOptionsAndMethod(const std::string& title,
                                                         WizardOptions& options) override;
    std::string browseOrigin(const std::string& title, const std::string& startFolder) override;
    std::string browseDestination(const std::string& title, const std::string& startFolder) override;
    void openProgress(const std::string& title) override;
    void showProgress(const std::string& text) override;
    void closeProgress() override;
    void keepResponsive() override;
    bool askQuestion(const std::string& title, const std::string& question) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;

private:
    GtkWidget* progressWindow = nullptr;
    GtkWidget* progressLabel = nullptr;
};

/** Shows a message box (OK button) with GTK; the tool installs it as the message presenter. */
bool presentMessageWithGtk(const std::string& text, const std::string& caption);

/** A chooser's start folder in the file system: a path under "C:" (the root) with its '\' turned into '/';
    other drive letters have no folder here and give the empty text; other paths as they are. */
std::string fileSystemFolder(const std::string& startFolder);

} // namespace bridge::setup
