#pragma once

#include "platform/x11/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::x11 {
class Connection;
class FileDialogWindow;
} // namespace platform::x11

namespace gui {

class UserInterface;

/** How a dialog's last run ended. run() answers false for a cancel and for every failure alike; this tells
    them apart. */
enum class DialogOutcome {
    notRun,
    chosen,
    cancelled,
    noDisplay,        // no connection to the X server
    noWindow,         // the dialog's window could not be made, went away, or its owner was gone
    unreadableFolder, // the start folder could not be listed: nothing was shown
    displayLost,      // the server went away while the dialog waited
    error,            // nothing could be shown (out of memory)
};

/** What the layer's own file and folder dialogs share: a modal X11 dialog of ours on the window control's
    connection, transient for the plug-in window's top level, and the modal section around its loop: the
    window's lock left completely meanwhile (so that a render thread keeps drawing) and taken back after,
    also when the loop leaves by an exception, and no other window of the connection takes input meanwhile.
    No other program is started and no widget toolkit loaded. Paths have no length limit. Interface thread.
 */
class LinuxFileDialog {
public:
    virtual ~LinuxFileDialog();

    DialogOutcome outcome() const { return lastOutcome; }
    /** True when the last run failed rather than being cancelled or answered. */
    bool failed() const;

    // While run() waits, for tests and tools that drive the dialog; 0 or empty otherwise.
    /** The dialog's X11 window. */
    std::uintptr_t dialogWindow() const;
    /** The folder listed (a system path) and its rows as shown: "..", folders with a trailing "/", files. */
    std::string shownFolder() const;
    std::vector<std::string> shownRows() const;
    /** Screen pixels of a shown row, and of a button: 1 OK, 2 Cancel; 6 Yes and 7 No of an open overwrite
        question. */
    platform::x11::Rect rowScreenFrame(const std::string& row) const;
    platform::x11::Rect buttonScreenFrame(int buttonId) const;
    /** Screen pixels of a filter pair's name in the filter choice. */
    platform::x11::Rect filterScreenFrame(const std::string& name) const;
    /** The overwrite question's window while it is open. */
    std::uintptr_t questionWindow() const;

protected:
    /** connection null: no display (the window control has none). window: the window control's X11 window,
        whose top level owns the dialog. */
    LinuxFileDialog(UserInterface& owningInterface, std::shared_ptr<platform::x11::Connection> connection,
                    std::uintptr_t window);

    struct Request {
        int kind = 0; // platform::x11::FileDialogWindow::Kind
        std::string title;
        std::string prompt;
        /** Description and patterns; none: every file. */
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
        std::string defaultExtension;
        std::string startFolder; // the framework's form or the system's; empty: the current folder
    };
    /** Runs the dialog in the modal section; true with chosen (a system path) when the user chose. Sets the
        outcome. Never throws. */
    bool runDialog(const Request& request, std::string& chosen);

private:
    UserInterface& ui;
    /** The window control's connection, for as long as it lives (it closes with the thread's last window). */
    std::weak_ptr<platform::x11::Connection> x11;
    std::uintptr_t windowControl;
    DialogOutcome lastOutcome = DialogOutcome::notRun;
    platform::x11::FileDialogWindow* running = nullptr;
};

} // namespace gui
