/*
 * Lists the files, or the folders, of one directory whose names match a wildcard, ignoring case.
 * The directory is read once, at the first call of next, and later calls walk through that sorted
 * result.
 */
#include "dravenlit/core/FileEnumerator.h"
#include "dravenlit/core/src/PosixFileEnumerator.h"
#include "dravenlit/core/src/SystemPath.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

std::unique_ptr<FileEnumerator> FileEnumerator::create(const std::string& pattern, bool foldersOnly) {
    return std::make_unique<PosixFileEnumerator>(pattern, foldersOnly);
}

PosixFileEnumerator::PosixFileEnumerator(const std::string& searchPattern, bool listFolders)
    : pattern(searchPattern), foldersOnly(listFolders) {}

bool PosixFileEnumerator::next() {
    if (!searched) search();
    if (position >= entries.size()) return false;
    currentName = entries[position++];
    return true;
}

void PosixFileEnumerator::search() {
    searched = true;
    const std::string systemPattern = toSystemPath(pattern);
    const std::size_t slash = systemPattern.rfind('/');
    // The slash stays on the folder, so a pattern such as "/a*" searches the root and not an empty
    // path.
    const std::string folder = slash == std::string::npos ? "." : systemPattern.substr(0, slash + 1);
    const std::string wildcard = slash == std::string::npos ? systemPattern : systemPattern.substr(slash + 1);
    if (wildcard.empty()) return;

    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as one without matches.
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        // A leading '.' is matched like any character, as Windows file systems do.
        if (::fnmatch(wildcard.c_str(), entryName.c_str(), FNM_CASEFOLD) != 0) continue;
        // Links count as what they point at, as Windows file systems have none.
        struct stat info {};
        // Entries that cannot be examined, such as links whose target is gone, are left out.
        if (::stat((folder + "/" + entryName).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) == foldersOnly) entries.push_back(entryName);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the listing repeatable.
    std::sort(entries.begin(), entries.end());
}
