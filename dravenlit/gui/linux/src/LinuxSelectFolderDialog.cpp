/*
 * Asks for a folder, starting from the present value of folder and writing the choice back there
 * only if the inherited runDialog succeeds.
 */
#include "dravenlit/gui/linux/LinuxSelectFolderDialog.h"

#include "dravenlit/core/Folders.h"
#include "platform/x11/FileDialogWindow.h"

namespace gui {

LinuxSelectFolderDialog::LinuxSelectFolderDialog(UserInterface& owningInterface,
                                                 std::shared_ptr<platform::x11::Connection> connection,
                                                 std::uintptr_t window)
    : LinuxFileDialog(owningInterface, std::move(connection), window) {}

// Adds the colon a prompt ends with, but never a second one: "Target" becomes "Target:", while
// "Target:" and an empty title stay as they are.
std::string LinuxSelectFolderDialog::promptOf(const std::string& title) {
    if (title.empty() || title.back() == ':') return title;
    return title + ":";
}

bool LinuxSelectFolderDialog::run() {
    Request request;
    request.kind = static_cast<int>(platform::x11::FileDialogWindow::Kind::folder);
    request.title = "Browse For Folder";
    request.prompt = promptOf(title.get());
    request.startFolder = folder.get();
    std::string chosen;
    if (!runDialog(request, chosen)) return false;
    // The path is put in the framework's form first, then given its closing separator.
    folder.set(withTrailingBackslash(frameworkPathOf(chosen)));
    return true;
}

} // namespace gui
