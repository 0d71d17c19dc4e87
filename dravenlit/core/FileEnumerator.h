#pragma once

#include <memory>
#include <string>

/** Lists the entries of one folder that match a wildcard pattern, one per next(). Made by create(), owned by
    the caller; one thread. */
class FileEnumerator {
public:
    /** pattern: a folder path followed by a wildcard pattern ("...\\Presets\\*.dqp"; '\\' or '/'), matched
        without regard to case as Windows file systems do. foldersOnly lists folders only ("." and
        ".." included: callers skip them), otherwise files only. */
    static std::unique_ptr<FileEnumerator> create(const std::string& pattern, bool foldersOnly);

    virtual ~FileEnumerator() = default;
    /** Moves to the next matching entry; false when there is none or the folder cannot be read. */
    virtual bool next() = 0;
    /** The current entry's name (no folder part). */
    virtual std::string name() const = 0;
};
