/*
 * Asks the user for a file to open or save and hands the path back in the caller's VstFileSelect.
 * A request passes through run, which sees to the return buffer and then takes the answer from the
 * installed hook or, without one, from runDialog's modal X11 dialog. Cancel, failure and a thrown
 * exception all end in 0, so returnPath holds an answer only after a 1. A buffer allocated here
 * belongs to the selector: the VstFileSelect must outlive it, and the path must be copied before
 * it is destroyed.
 */
#include "platform/vstgui/CFileSelector.h"

#include "platform/vst2/AudioEffect.h"
#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CFrame.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/WindowTree.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Counts the terminator, so the longest path that fits is 1023 bytes.
constexpr VstInt32 kDefaultPathRoom = 1024;
constexpr int kDialogChosen = 1;

// Built on first use, so a hook can be set even while other static objects are still being
// constructed. One hook serves every selector.
CFileSelector::DialogHook& dialogHook() {
    static CFileSelector::DialogHook hook;
    return hook;
}

// The innermost dialog running on this thread. runDialog keeps the outer one in a local and puts
// it back, so nested dialogs unwind in order.
thread_local platform::x11::FileDialogWindow* openDialog = nullptr;

/** A fixed SDK text field from a text that may be null, cut to the field with its terminator kept. */
template <std::size_t N> void copyField(char (&field)[N], const char* text) {
    // The zero fill supplies the terminator: strncpy writes none when the text has N - 1 or more
    // characters.
    std::memset(field, 0, N);
    if (text != nullptr) std::strncpy(field, text, N - 1);
}

// Bounded by the room, because a caller may fill a field to its last byte and leave no terminator.
std::string fieldText(const char* field, std::size_t room) {
    return std::string(field, ::strnlen(field, room));
}

/** The start folder, else its nearest readable ancestor, else the home folder, else the root. */
bool listStartFolder(platform::x11::FileDialogWindow& window, const std::string& start) {
    std::error_code error;
    std::filesystem::path folder =
        start.empty() ? std::filesystem::current_path(error) : std::filesystem::path(start);
    // Made absolute so that the climb below ends at the root; a relative "a/b" would run out at an
    // empty parent after "a".
    if (folder.is_relative()) folder = std::filesystem::absolute(folder, error);
    std::string text = folder.string();
    // The parent of "/a/b/" is "/a/b", so a trailing slash would cost a second try at the same
    // folder. The size test keeps "/" itself.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    folder = text;
    while (true) {
        if (window.listFolder(folder.string())) return true;
        const std::filesystem::path parent = folder.parent_path();
        // The root is its own parent, which is what ends the climb.
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/' && window.listFolder(home))
        return true;
    return window.listFolder("/");
}

/** Runs the layer's dialog on the frame's connection, or on one of its own without a frame. */
std::optional<std::string> runDialog(void* effect, const VstFileSelect& select) {
    CFrame* frame = nullptr;
    if (auto* owner = static_cast<AudioEffect*>(effect))
        if (auto* editor = dynamic_cast<AEffGUIEditor*>(owner->getEditor())) frame = editor->getFrame();
    // Declared before the dialog window, so the window is destroyed first and its connection after
    // it.
    std::unique_ptr<platform::x11::Connection> own;
    platform::x11::Connection* connection = frame != nullptr ? frame->getConnection() : nullptr;
    if (connection == nullptr) {
        own = platform::x11::Connection::open();
        connection = own.get();
    }
    if (connection == nullptr || connection->isLost()) return std::nullopt;
    const platform::x11::WindowId frameWindow = frame != nullptr ? frame->getWindowId() : 0;
    const platform::x11::WindowId owner =
        frameWindow != 0 ? platform::x11::topLevelAncestor(*connection, frameWindow) : 0;

    platform::x11::FileDialogWindow::Settings settings;
    settings.kind = select.command == kVstFileSave ? platform::x11::FileDialogWindow::Kind::save
                                                   : platform::x11::FileDialogWindow::Kind::open;
    settings.title = fieldText(select.title, sizeof select.title);
    // A type named "Bank" with dosType "fxb" becomes the filter "Bank (*.fxb)" with the pattern
    // "*.fxb"; unixType stands in when dosType is empty. A type with neither gets no pattern, and
    // the first extension found becomes the default one.
    for (VstInt32 i = 0; select.fileTypes != nullptr && i < select.nbFileTypes; ++i) {
        const VstFileType& type = select.fileTypes[i];
        std::string extension = fieldText(type.dosType, sizeof type.dosType);
        if (extension.empty()) extension = fieldText(type.unixType, sizeof type.unixType);
        const std::string name = fieldText(type.name, sizeof type.name);
        if (extension.empty()) {
            settings.filters.push_back({name, {}});
            continue;
        }
        settings.filters.push_back({name + " (*." + extension + ")", {"*." + extension}});
        if (settings.defaultExtension.empty()) settings.defaultExtension = extension;
    }

    platform::x11::FileDialogWindow window(*connection, owner, settings);
    if (!window.exists()) return std::nullopt;
    if (!listStartFolder(window,
                         select.initialPath != nullptr ? std::string(select.initialPath) : std::string{}))
        return std::nullopt;
    // The editor takes no input while its dialog is open.
    const platform::x11::WindowId inputBefore = connection->setModalWindow(window.id());
    platform::x11::FileDialogWindow* outer = openDialog;
    openDialog = &window;
    const std::optional<int> result = window.runModal();
    openDialog = outer;
    connection->setModalWindow(inputBefore);
    if (!result || *result != kDialogChosen) return std::nullopt;
    return window.chosenPath();
}

} // namespace

VstFileType::VstFileType(const char* typeName, const char* typeMac, const char* typeDos, const char* typeUnix,
                         const char* typeMime1, const char* typeMime2) {
    copyField(name, typeName);
    copyField(macType, typeMac);
    copyField(dosType, typeDos);
    copyField(unixType, typeUnix);
    copyField(mimeType1, typeMime1);
    copyField(mimeType2, typeMime2);
}

CFileSelector::CFileSelector(void* owner) : effect(owner) {}

// Frees only a buffer that run allocated, never the caller's own. The cleared pointer lets the
// same struct be passed to another selector, which then allocates afresh.
CFileSelector::~CFileSelector() {
    if (allocatedFor != nullptr) {
        delete[] allocatedFor->returnPath;
        allocatedFor->returnPath = nullptr;
        allocatedFor->reserved = 0;
    }
}

// An empty hook brings the X11 dialog back, since run tests the hook before calling it.
void CFileSelector::setDialogHook(DialogHook hook) {
    dialogHook() = std::move(hook);
}

platform::x11::FileDialogWindow* CFileSelector::getOpenDialog() {
    return openDialog;
}

long CFileSelector::run(VstFileSelect* select) {
    if (select == nullptr) return 0;
    if (select->command != kVstFileLoad && select->command != kVstFileSave) return 0;
    if (select->returnPath == nullptr) {
        // Only one allocation is tracked, so the buffer given to an earlier struct is released
        // before a new one is made. A second run with the same struct finds returnPath set and
        // reuses it.
        if (allocatedFor != nullptr) {
            delete[] allocatedFor->returnPath;
            allocatedFor->returnPath = nullptr;
        }
        select->returnPath = new char[kDefaultPathRoom]();
        select->sizeReturnPath = kDefaultPathRoom;
        select->reserved = 1;
        allocatedFor = select;
    }
    const VstInt32 room = select->sizeReturnPath > 0 ? select->sizeReturnPath : kDefaultPathRoom;
    std::optional<std::string> chosen;
    try {
        // Both calls sit inside the try, so that nothing thrown by the hook or the dialog reaches
        // the caller.
        chosen = dialogHook() ? dialogHook()(*select) : runDialog(effect, *select);
    } catch (...) {
        return 0;
    }
    // A path that does not fit the caller's room is refused, never cut.
    if (!chosen || chosen->empty() || chosen->size() + 1 > static_cast<std::size_t>(room)) return 0;
    std::memcpy(select->returnPath, chosen->c_str(), chosen->size() + 1);
    return 1;
}
