#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge::setup {

/** True for a plug-in file the set-up tool collects from a folder: the name ends in exactly ".so" or ".SO"
    (other mixtures of case are not plug-ins) and is no bridging file the tool made earlier (".64.so",
    ".32.so", ".64.SO", ".32.SO"). A name too short to hold an ending is tested only for what it holds. */
bool isCandidateFileName(std::string_view fileName);

/** The collection lists of one run, in collection order: index i of both lists is the same file. Filled
    on the tool's main thread. */
struct PluginCollection {
    std::vector<std::string> fullPaths;
    std::vector<std::string> fileNames;
    int subFolderCount = 0; // sub-folders entered, for the final message
    int fileCount = 0;
    /** Told "Collecting  " followed by the full path of each file collected, when set (the progress text). */
    std::function<void(const std::string&)> progress;
};

/** Adds every candidate under folder and its sub-folders to the collection, depth first in listing order:
    a sub-folder is entered as soon as it is listed. Folders that cannot be listed add nothing, silently.
    Symbolic links to folders are not entered, so a link loop cannot hold the run. */
void collectPlugins(PluginCollection& collection, const std::string& folder);

} // namespace bridge::setup
