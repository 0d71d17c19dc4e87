// The open, save and folder dialogs on the layer's own dialog window.
#include "kv70/window/FileDialog.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kv70/platform/FileType.h"
#include "kv70/window/Window.h"
#include "kv70/window/src/FileDialogX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/WindowTree.h"

namespace Zh::Rwo {

namespace x11 = platform::x11;
using Zbl::FileType;
using Zbl::FileTypeGroup;
using Zbl::String;

namespace {

// Any other answer of runModal counts as cancelled, and no answer at all as a failure.
constexpr int kDialogChosen = 1;

// Set by runDialog just for the length of its modal loop. It is per thread, and a nested dialog
// puts the outer one back when it ends.
thread_local const x11::FileDialogWindow* running = nullptr;

const FileTypeGroup* allFilesGroup() {
    return Zbl::FileTypeRegistry::global().getGroup(0);
}

bool hasWildcard(const String& extension) {
    return extension.find(u'*') != String::npos || extension.find(u'?') != String::npos;
}

/** The start folder, else its nearest readable ancestor, else the home folder, else the root. */
bool listStartFolder(x11::FileDialogWindow& window, const std::string& start) {
    std::error_code error;
    // An empty start means the current folder. With the error code, a failure gives an empty path
    // instead of an exception.
    std::filesystem::path folder =
        start.empty() ? std::filesystem::current_path(error) : std::filesystem::path(start);
    if (folder.is_relative()) folder = std::filesystem::absolute(folder, error);
    std::string text = folder.string();
    // Without this, the parent of "/a/b/" would be "/a/b", the same folder again. The size test
    // keeps a lone "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    folder = text;
    while (true) {
        if (window.listFolder(folder.string())) return true;
        const std::filesystem::path parent = folder.parent_path();
        // The parent of "/" is "/" itself, so the climb ends there.
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/' && window.listFolder(home))
        return true;
    return window.listFolder("/");
}

// Cuts the joined pattern of filterText at the semicolons and skips empty pieces: "*.wav;*.aif"
// gives "*.wav" and "*.aif", and an empty pattern gives an empty list.
std::vector<std::string> splitPatterns(const String& pattern) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(u';', start);
        if (end == String::npos) end = pattern.size();
        if (end > start) patterns.push_back(String::toUtf8(String(pattern.substr(start, end - start))));
        start = end + 1;
    }
    return patterns;
}

} // namespace

namespace DETAIL {
const x11::FileDialogWindow* runningFileDialog() {
    return running;
}
} // namespace DETAIL

FileDialog::FileDialog() = default;

void FileDialog::reset() {
    *this = FileDialog();
}

// A null or empty title makes runDialog use its own caption for the mode.
void FileDialog::setTitle(const char16_t* text) {
    title = text != nullptr ? String(text) : String();
}

// Just the pointer is kept, so the group must outlive its use here. Null is dropped because
// buildFilters reads through each entry.
void FileDialog::addFileType(const FileTypeGroup* group) {
    if (group != nullptr) groups.push_back(group);
}

// Fills filters and returns the index of the entry to preselect, or -1 for none. Opening lists one
// combined entry per non-empty group, then the single types of groups with several, then all
// files; saving lists just single types and all files. Groups {wav, aif} and {txt} give an open
// list of group, group, wav, aif. The last match wins: with wav as the chosen type, index 0 is
// noted first and then replaced by 2.
std::int32_t FileDialog::buildFilters(std::int32_t mode) {
    filters.clear();
    allFilesRequested = false;
    if (mode != kOpen && mode != kSave) return -1;
    const FileTypeGroup* all = allFilesGroup();
    std::int32_t preselected = -1;
    // Gives the newest entry's index, so it must be called after the push_back.
    const auto index = [&] { return static_cast<std::int32_t>(filters.size()) - 1; };
    if (mode == kOpen) {
        for (const FileTypeGroup* group : groups) {
            if (group == all) {
                allFilesRequested = true;
            } else if (!group->types().empty()) {
                filters.push_back({group, group->types().front(), false});
                if (group == defaultGroup || group->types().front() == chosenType) preselected = index();
            }
        }
    }
    for (const FileTypeGroup* group : groups) {
        if (group == all) {
            // All files is only noted here, so that it comes last, and once even if it was added
            // several times.
            allFilesRequested = true;
            continue;
        }
        for (const FileType* type : group->types()) {
            // The combined entry already covers a group of one type.
            if (mode == kOpen && group->types().size() == 1) continue;
            filters.push_back({nullptr, type, mode == kSave});
            if (type == chosenType) preselected = index();
        }
    }
    if (allFilesRequested && all != nullptr) {
        // This entry has no type, so a save under it leaves the result as setPath made it, without
        // a type or extension from the filter.
        filters.push_back({all, nullptr, false});
        if (defaultGroup == all) preselected = index();
    }
    return preselected;
}

// A combined entry has both a group and a type; the group wins. Extensions wav and wave give the
// pattern "*.wav;*.wave" and append " (*.wav;*.wave)" to the name. As a side effect the first
// extension without a wildcard becomes defaultExtension, and later calls keep it until runDialog
// clears it.
FileDialog::FilterText FileDialog::filterText(const Filter& filter) {
    FilterText text;
    if (filter.group != nullptr)
        text.description = filter.singular ? filter.group->singularName() : filter.group->pluralName();
    else if (filter.type != nullptr)
        text.description = filter.singular ? filter.type->singularName() : filter.type->pluralName();
    std::vector<const FileType*> types;
    if (filter.group != nullptr)
        types = filter.group->types();
    else if (filter.type != nullptr)
        types.push_back(filter.type);
    bool first = true;
    for (const FileType* type : types) {
        for (std::size_t n = 0; n < type->extensionCount(); ++n) {
            const String extension(type->getExtension(n));
            text.description += first ? u" (*." : u";*.";
            text.pattern += first ? u"*." : u";*.";
            first = false;
            text.description += extension;
            text.pattern += extension;
            if (defaultExtension.empty() && !hasWildcard(extension)) defaultExtension = extension;
        }
    }
    if (!first) text.description += u")";
    return text;
}

// filterNumber counts from 1, and 0 means that there is no filter. It matters for saving alone.
void FileDialog::takeAnswer(std::int32_t mode, const String& pathText, std::int32_t filterNumber) {
    chosenType = nullptr;
    result.clear();
    if (mode == kFolder) {
        result.setDirectory(pathText, true);
        result.setFileType(Zbl::FileTypeRegistry::global().getType(Zbl::FileTypeRegistry::kDirectoryType));
        return;
    }
    result.setPath(pathText);
    if (mode == kOpen) {
        // The type of an opened file is detected, not taken from the filter it was listed under.
        result.detectFileType();
        return;
    }
    if (filterNumber <= 0 || filterNumber > static_cast<std::int32_t>(filters.size())) return;
    const Filter& entry = filters[static_cast<std::size_t>(filterNumber - 1)];
    chosenType = entry.type;
    if (entry.type == nullptr) return;
    result.setFileType(entry.type);
    // A bare name gets the type's first extension; an extension already in the name stays.
    if (result.extension().empty() && entry.type->extensionCount() > 0)
        result.setExtension(String(entry.type->getExtension(0)));
}

String FileDialog::folderStart() const {
    String start = initialPath.getDirectory(true);
    if (start.size() > 1 && start.back() == u'\\') start.pop_back();
    return start;
}

// Turns an exception into a failed outcome and empties the result again, since takeAnswer may have
// filled part of it before throwing.
bool FileDialog::run(std::int32_t mode, WindowBase* parent) {
    result.clear();
    try {
        if (runDialog(mode, parent)) return true;
    } catch (...) {
        lastOutcome = Outcome::failed;
    }
    result.clear();
    return false;
}

bool FileDialog::runDialog(std::int32_t mode, WindowBase* parent) {
    // Each early return below thus reports a failure; only an answer from the window changes this.
    lastOutcome = Outcome::failed;
    if (mode != kOpen && mode != kSave && mode != kFolder) return false;
    x11::Connection* connection = DETAIL::layerConnection();
    if (connection == nullptr || connection->isLost()) return false;
    x11::WindowId owner = 0;
    // The handle may be a child window's, so its top-level ancestor becomes the owner; 0 means no
    // owner.
    if (parent != nullptr && parent->getHandle() != 0)
        owner = x11::topLevelAncestor(*connection, static_cast<x11::WindowId>(parent->getHandle()));

    x11::FileDialogWindow::Settings settings;
    settings.kind = mode == kOpen   ? x11::FileDialogWindow::Kind::open
                    : mode == kSave ? x11::FileDialogWindow::Kind::save
                                    : x11::FileDialogWindow::Kind::folder;
    settings.title = String::toUtf8(title);
    if (settings.title.empty())
        settings.title = mode == kOpen ? "Open" : mode == kSave ? "Save As" : "Browse for Folder";
    std::string start;
    if (mode == kFolder) {
        if (const auto system = Zbl::systemPathFor(folderStart())) start = *system;
        settings.hasNewFolderButton = allowNewFolder;
    } else {
        // filterText sets this only while it is empty, so the last run's value must go first.
        defaultExtension.clear();
        // Reads the previous chosenType to preselect an entry, so it has to come before that is
        // cleared below.
        const std::int32_t preselected = buildFilters(mode);
        for (const Filter& filter : filters) {
            const FilterText text = filterText(filter);
            settings.filters.push_back({String::toUtf8(text.description), splitPatterns(text.pattern)});
            // Saving under an entry of one type gives a bare name that type's extension, and asks before
            // replacing a file of that full name.
            std::string extension;
            if (mode == kSave && filter.type != nullptr && filter.type->extensionCount() > 0)
                extension = String::toUtf8(String(filter.type->getExtension(0)));
            // An empty string is pushed too, so that both lists keep the same index per filter.
            settings.filterExtensions.push_back(std::move(extension));
        }
        settings.firstFilter = preselected >= 0 ? static_cast<std::size_t>(preselected) : 0;
        settings.fileMustExist = mode == kOpen;
        if (!initialPath.isEmpty()) {
            if (const auto system = Zbl::systemPathFor(initialPath.getDirectory(true))) start = *system;
            if (initialPath.kind() == Zbl::Path::kFile)
                settings.fileName = String::toUtf8(initialPath.getFileName(true));
        }
    }
    settings.folderText = [](const std::string& system) {
        return String::toUtf8(Zbl::pathTextFromSystem(system));
    };
    chosenType = nullptr;

    x11::FileDialogWindow window(*connection, owner, settings);
    if (!window.exists() || !listStartFolder(window, start)) return false;
    // The editor takes no input while its dialog is open, also when the loop throws.
    struct ModalSection {
        x11::Connection& connection;
        x11::WindowId before;
        const x11::FileDialogWindow* outer;
        // The section is declared after the window, so this runs while the window still exists.
        // The two saved values date from before this dialog, which lets dialogs nest.
        ~ModalSection() {
            connection.setModalWindow(before);
            running = outer;
        }
    } section{*connection, connection->setModalWindow(window.id()), running};
    running = &window;
    const std::optional<int> answer = window.runModal();
    if (!answer) return false;
    if (*answer != kDialogChosen) {
        lastOutcome = Outcome::cancelled;
        return false;
    }
    // From the window's zero-based index to the number takeAnswer expects; folder mode ignores it.
    const std::int32_t number = filters.empty() ? 0 : static_cast<std::int32_t>(window.chosenFilter()) + 1;
    takeAnswer(mode, Zbl::pathTextFromSystem(window.chosenPath()), number);
    lastOutcome = Outcome::chosen;
    return true;
}

} // namespace Zh::Rwo
