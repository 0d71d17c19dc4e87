/*
 * Walks a folder tree depth first and hands out one path per call of next, with files and folders
 * filtered by type. Each depth has its own level holding a sorted snapshot of one folder and a
 * read position, so a walk resumes where the last call stopped. The depth and the current folder's
 * text are shared by all steps and must change together: going down appends a name and a
 * backslash, coming back up cuts that part off again.
 */
#include "kv70/platform/DirectoryIterator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "kv70/platform/FileType.h"

namespace Zh::Zbl {

namespace {

const FileType* directoryType() {
    return FileTypeRegistry::global().getType(FileTypeRegistry::kDirectoryType);
}

// The extension only has to begin with ".lnk" after ASCII lowering, so "a.LNK" matches. A dot in
// first place starts a name, not an extension.
bool isShortcutName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension.rfind(".lnk", 0) == 0;
}

} // namespace

DirectoryIterator::DirectoryIterator(const FileType* typeFilter, const Path& folder, std::int32_t walkFlags)
    : flags(walkFlags), filter(FileType::orDefault(typeFilter)), currentFolder(folder.getDirectory(true)) {}

DirectoryIterator::~DirectoryIterator() {
    for (Level& level : levels)
        level = Level{};
    currentFolder.clear();
}

// Without a filter, or with the default type as filter, even a null type passes. That is why next
// can call this with null to ask whether folders are wanted alongside files.
bool DirectoryIterator::accepts(const FileType* type) const {
    const FileType* everything = FileTypeRegistry::global().getType(FileTypeRegistry::kDefaultType);
    if (!filter || filter == everything) return true;
    return type && type == filter;
}

void DirectoryIterator::startLevel(Level& level) {
    level.entries.clear();
    level.nextIndex = 0;
    level.fresh = false;
    const std::optional<std::string> system =
        systemPathFor(currentFolder.empty() ? String(u".") : currentFolder);
    if (!system) return; // a volume that maps nowhere has no entries
    DIR* directory = ::opendir(system->c_str());
    if (!directory) return;
    const std::string prefix = system->back() == '/' ? *system : *system + "/";
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // Hidden entries, and with them "." and "..", are never listed.
        if (name.empty() || name[0] == '.') continue;
        // A name that is not UTF-8 cannot be written as a path text: nothing could open it again.
        if (String::toUtf8(String::fromUtf8(name)) != name) continue;
        // Nor can a name holding the path text's own separators.
        if (name.find_first_of("\\<") != std::string::npos) continue;
        struct stat info {};
        // The first call looks at the link itself, the second replaces the result with its target.
        // A link to a folder therefore counts as a folder, and a link whose target is gone is left
        // out.
        if (::lstat((prefix + name).c_str(), &info) != 0) continue;
        const bool isLink = S_ISLNK(info.st_mode);
        if (isLink && ::stat((prefix + name).c_str(), &info) != 0) continue;
        level.entries.push_back(Entry{name, S_ISDIR(info.st_mode), isLink});
    }
    ::closedir(directory);
    // Directory order is arbitrary, so the names are sorted by byte value to make the walk
    // repeatable; "B" comes before "a".
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

bool DirectoryIterator::next(Path& out, std::int32_t* depthOut) {
    for (;;) {
        out.clear();
        Level& level = levels[static_cast<std::size_t>(depth)];
        if (level.fresh) startLevel(level);
        if (level.nextIndex >= level.entries.size()) {
            if (depth == 0) return false;
            level = Level{};
            --depth;
            // The trailing backslash goes first, so that the search finds the one before it:
            // "a\b\" becomes "a\b" and then "a\". With no backslash left the folder becomes empty,
            // which startLevel reads as ".".
            if (currentFolder.endsWith(u'\\')) currentFolder.pop_back();
            const std::size_t cut = currentFolder.rfind(u'\\');
            currentFolder.resize(cut == String::npos ? 0 : cut + 1);
            continue;
        }
        const Entry entry = level.entries[level.nextIndex++];
        const String name = String::fromUtf8(entry.name);
        if (depthOut) *depthOut = depth;
        if ((flags & kResolveShortcuts) && !entry.isFolder && isShortcutName(entry.name)) {
            if (!resolveShortcut(currentFolder + name, out, (flags & kNoUserInterface) != 0)) continue;
            if (out.kind() == Path::kFolder) {
                if (accepts(nullptr) || filter == directoryType()) return true;
            } else if (filter != directoryType()) {
                out.detectFileType();
                if (accepts(out.fileType())) return true;
            }
            continue;
        }
        if (entry.isFolder) {
            String folder = currentFolder + name + u"\\";
            // A tree deeper than the levels held is listed but not descended into; nor is a link to a folder,
            // which may lead back above itself and make the walk endless.
            if ((flags & kRecursive) && !entry.isLink && depth + 1 < kMaxLevels) {
                // The new level is only prepared here and read on the next call, so a folder is
                // returned before its contents. The reported depth was stored earlier and stays
                // that of the listing holding the folder. A filter that rejects the folder does
                // not stop the descent.
                ++depth;
                levels[static_cast<std::size_t>(depth)] = Level{};
                currentFolder = folder;
            }
            if (accepts(nullptr) || filter == directoryType()) {
                out.setDirectory(folder, true);
                return true;
            }
            continue;
        }
        if (filter == directoryType()) continue;
        out.setDirectory(currentFolder, true);
        out.setFileName(name, true);
        out.detectFileType();
        if (accepts(out.fileType())) return true;
    }
}

bool resolveShortcut(const String&, Path& out, bool) {
    out.clear();
    return false;
}

} // namespace Zh::Zbl
