#pragma once

#include "dravenlit/core/FileEnumerator.h"

#include <cstddef>
#include <string>
#include <vector>

/** The FileEnumerator of this platform: reads the folder on the first next(), in byte order of the names so
    that listings do not depend on the file system's order. */
class PosixFileEnumerator final : public FileEnumerator {
public:
    PosixFileEnumerator(const std::string& searchPattern, bool listFolders);
    bool next() override;
    std::string name() const override { return currentName; }

private:
    void search();

    std::string currentName;
    std::string pattern;
    bool foldersOnly;
    bool searched = false;
    std::vector<std::string> entries;
    std::size_t position = 0;
};
