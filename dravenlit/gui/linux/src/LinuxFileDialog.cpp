#include "dravenlit/gui/linux/LinuxFileDialog.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/LinuxWindowControl.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/WindowTree.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace gui {

namespace x11 = platform::x11;

namespace {

constexpr int kDialogChosen = 1;

/** The modal section around a dialog's loop: the window's lock left at every depth and taken back after,
    and input for the connection's other windows (the plug-in window among them) dropped meanwhile. Undone
    by the destructor, so that an exception out of the loop undoes it too. */
class ModalSection {
public:
    ModalSection(UserInterface& ui, x11::Connection& connection, x11::WindowId dialog) : x11(connection) {
        // The input goes to the dialog now: a press on the plug-in window would never hear its release.
        if (auto* window = dynamic_cast<LinuxWindowControl*>(ui.rootControl())) window->pressCancelled();
        // Taken once more first: the depth a render thread sees is read and let go inside the lock.
        if (RootControl* root = ui.rootControl()) {
            lock.emplace(*root);
            lock->release();
        }
        before = x11.setModalWindow(dialog);
    }
    ~ModalSection() {
        x11.setModalWindow(before);
        if (lock) lock->reacquire();
    }
    ModalSection(const ModalSection&) = delete;
    ModalSection& operator=(const ModalSection&) = delete;

private:
    x11::Connection& x11;
    x11::WindowId before = 0;
    std::optional<RootControl::Lock> lock;
};

/** Where a dialog opens: the given folder in the system's form, absolute, without a trailing "/". */
std::string startFolderOf(const std::string& given) {
    std::error_code error;
    std::filesystem::path path =
        given.empty() ? std::filesystem::current_path(error) : std::filesystem::path(systemPathOf(given));
    if (path.is_relative()) path = std::filesystem::absolute(path, error);
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

/** Lists the start folder, else (a stale or deleted folder of the settings) the nearest ancestor that can be
    read, else the home folder, else the root: the user can always browse on. False when none can be read. */
bool listStartFolder(x11::FileDialogWindow& window, const std::string& start) {
    std::filesystem::path folder(start);
    while (true) {
        if (window.listFolder(folder.string())) return true;
        const std::filesystem::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/' && window.listFolder(home))
        return true;
    return window.listFolder("/");
}

} // namespace

LinuxFileDialog::LinuxFileDialog(UserInterface& owningInterface, std::shared_ptr<x11::Connection> connection,
                                 std::uintptr_t window)
    : ui(owningInterface), x11(std::move(connection)), windowControl(window) {}

LinuxFileDialog::~LinuxFileDialog() = default;

bool LinuxFileDialog::failed() const {
    switch (lastOutcome) {
    case DialogOutcome::notRun:
    case DialogOutcome::chosen:
    case DialogOutcome::cancelled:
        return false;
    default:
        return true;
    }
}

bool LinuxFileDialog::runDialog(const Request& request, std::string& chosen) {
    if (running != nullptr) {
        // Already open: the running one answers; this run is refused, not cancelled.
        lastOutcome = DialogOutcome::error;
        return false;
    }
    struct Running {
        x11::FileDialogWindow*& slot;
        ~Running() { slot = nullptr; }
    };
    try {
        const std::shared_ptr<x11::Connection> x = x11.lock();
        if (x == nullptr || x->isLost()) {
            lastOutcome = DialogOutcome::noDisplay;
            return false;
        }
        // Owned by the plug-in window's top level; a plug-in window already gone has none.
        x11::WindowId owner = 0;
        if (windowControl != 0) {
            owner = x11::topLevelAncestor(*x, windowControl);
            if (owner == 0) {
                lastOutcome = DialogOutcome::noWindow;
                return false;
            }
        }
        x11::FileDialogWindow::Settings settings;
        settings.kind = static_cast<x11::FileDialogWindow::Kind>(request.kind);
        settings.title = request.title;
        settings.prompt = request.prompt;
        for (const auto& [name, patterns] : request.filters)
            settings.filters.push_back({name, patterns});
        settings.defaultExtension = request.defaultExtension;
        settings.scale = ui.backing().scaleFactor > 0.0f ? ui.backing().scaleFactor : 1.0f;

        x11::FileDialogWindow window(*x, owner, settings);
        if (!window.exists()) {
            lastOutcome = DialogOutcome::noWindow;
            return false;
        }
        if (!listStartFolder(window, startFolderOf(request.startFolder))) {
            lastOutcome = DialogOutcome::unreadableFolder;
            return false;
        }
        std::optional<int> result;
        {
            const ModalSection section(ui, *x, window.id());
            running = &window;
            const Running clear{running};
            result = window.runModal();
        }
        if (!result) {
            lastOutcome = x->isLost() ? DialogOutcome::displayLost : DialogOutcome::noWindow;
            return false;
        }
        if (*result != kDialogChosen) {
            lastOutcome = DialogOutcome::cancelled;
            return false;
        }
        chosen = window.chosenPath();
        lastOutcome = DialogOutcome::chosen;
        return true;
    } catch (...) {
        lastOutcome = DialogOutcome::error;
        return false;
    }
}

std::uintptr_t LinuxFileDialog::dialogWindow() const {
    return running != nullptr ? running->id() : 0;
}

std::string LinuxFileDialog::shownFolder() const {
    return running != nullptr ? running->currentFolder() : std::string{};
}

std::vector<std::string> LinuxFileDialog::shownRows() const {
    return running != nullptr ? running->rows() : std::vector<std::string>{};
}

x11::Rect LinuxFileDialog::rowScreenFrame(const std::string& row) const {
    return running != nullptr ? running->rowScreenFrame(row) : x11::Rect{};
}

x11::Rect LinuxFileDialog::buttonScreenFrame(int buttonId) const {
    return running != nullptr ? running->buttonScreenFrame(buttonId) : x11::Rect{};
}

x11::Rect LinuxFileDialog::filterScreenFrame(const std::string& name) const {
    return running != nullptr ? running->filterScreenFrame(name) : x11::Rect{};
}

std::uintptr_t LinuxFileDialog::questionWindow() const {
    return running != nullptr ? running->questionWindow() : 0;
}

} // namespace gui
