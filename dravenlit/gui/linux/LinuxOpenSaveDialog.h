#pragma once

#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/linux/LinuxFileDialog.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

/** The open or save dialog of a plug-in window on Linux, made by the user interface's createOpenDialog and
    createSaveDialog: drawn by the layer (LinuxFileDialog), with the current folder's path, its folders and
    then its files that match the chosen filter pair, a name field, the filter choice when the filter has
    several pairs, OK and Cancel. A name without an extension gets defaultExtension; saving over an existing
    file asks first. fileName comes back in the framework's form ('\\' between folders), of any length.
    run() answers false for a cancel and a failure alike: outcome() tells which (no display, no window, an
    unreadable start folder). Owned by its caller; interface thread. */
class LinuxOpenSaveDialog : public OpenSaveDialog, public LinuxFileDialog {
public:
    static constexpr int kOpen = 0;
    static constexpr int kSave = 1;
    struct FilterPair {
        std::string name;
        std::vector<std::string> patterns; // split at ';'
    };

    LinuxOpenSaveDialog(UserInterface& owningInterface, std::shared_ptr<platform::x11::Connection> connection,
                        std::uintptr_t window, int mode);
    bool run() override;
    int mode() const { return dialogMode; }

    /** "Name|*.ext|Other|*.a;*.b" as its pairs; a last name without a pattern is left out. */
    static std::vector<FilterPair> filterPairs(const std::string& filter);

private:
    int dialogMode;
};

} // namespace gui
