#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/Path.h"

namespace Zh::Zbl {

class FileType;

/** Walks a folder, optionally with its sub-folders, handing out one Path per entry whose type passes the
    filter; "." and "..", and hidden entries (names beginning with '.'), are never returned. A folder is
    returned before its contents, and entries of one folder come in name order. At most kMaxLevels levels are
    held: a deeper folder is returned but not descended into. One thread. */
class DirectoryIterator {
public:
    static constexpr std::int32_t kMaxLevels = 100;
    enum Flags : std::int32_t { kRecursive = 1, kResolveShortcuts = 2, kNoUserInterface = 4 };

    /** A file path starts the walk in the file's folder; a null filter accepts everything. */
    DirectoryIterator(const FileType* filter, const Path& folder, std::int32_t flags);
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    /** False when the walk is over. depth, when given, receives the level the entry was found at (0 for the
        starting folder's entries). */
    bool next(Path& out, std::int32_t* depth = nullptr);

private:
    struct Entry {
        std::string name; // as the system gives it
        bool isFolder = false;
        bool isLink = false; // a symbolic link: listed as what it names, never descended into
    };
    struct Level {
        std::vector<Entry> entries;
        std::size_t nextIndex = 0;
        bool fresh = true;
    };

    bool accepts(const FileType* type) const;
    void startLevel(Level& level);

    std::int32_t flags;
    const FileType* filter;
    std::int32_t depth = 0;
    std::array<Level, kMaxLevels> levels;
    String currentFolder;
};

/** Windows shortcut files (".lnk") have no reader here: every one is reported as unresolved. */
bool resolveShortcut(const String& shortcutFile, Path& out, bool noUserInterface);

} // namespace Zh::Zbl
