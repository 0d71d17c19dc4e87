#pragma once

#include "dravenlit/gui/SelectFolderDialog.h"
#include "dravenlit/gui/linux/LinuxFileDialog.h"

#include <memory>
#include <string>

namespace gui {

/** The folder dialog of a plug-in window on Linux, made by the user interface's createSelectFolderDialog:
    drawn by the layer (LinuxFileDialog), with the title as its prompt, the current folder's path and its
    folders. It opens at folder (a trailing '\\' or '/' dropped); OK takes the selected folder, or the
    current one when none is. The folder comes back in the framework's form with a trailing '\\', of any
    length. run() answers false for a cancel and a failure alike: outcome() tells which. Owned by its caller;
    interface thread. */
class LinuxSelectFolderDialog : public SelectFolderDialog, public LinuxFileDialog {
public:
    LinuxSelectFolderDialog(UserInterface& owningInterface, std::shared_ptr<platform::x11::Connection> connection,
                            std::uintptr_t window);
    bool run() override;

    /** The title with ":" appended when it is not empty and does not already end with one. */
    static std::string promptOf(const std::string& title);
};

} // namespace gui
