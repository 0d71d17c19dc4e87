/*
 * Walks a folder tree depth first and fills a PluginCollection with the files whose names could be
 * plug-ins, leaving out names that end like bridging files marked with a word size.
 */
#include "bridge/setup/PluginCollection.h"

#include <filesystem>
#include <system_error>

namespace bridge::setup {

namespace {

constexpr std::string_view kBridgingEndings[] = {".64.so", ".32.so", ".64.SO", ".32.SO"};
constexpr std::size_t kBridgingEndingLength = 6;
constexpr std::string_view kCollectingText = "Collecting  ";

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

bool isCandidateFileName(std::string_view fileName) {
    // Each ending is taken only from a name longer than it, so a short name is never cut before its start.
    if (fileName.size() < 4) return false;
    const std::string_view last3 = fileName.substr(fileName.size() - 3);
    if (last3 != ".so" && last3 != ".SO") return false;
    if (fileName.size() < kBridgingEndingLength + 1) return true;
    // The dot before the digits decides: "Foo.64.so" gives ".64.so" and is refused, while
    // "Foo64.so" gives "o64.so" and is taken.
    const std::string_view last6 = fileName.substr(fileName.size() - kBridgingEndingLength);
    for (std::string_view ending : kBridgingEndings)
        if (last6 == ending) return false;
    return true;
}

void collectPlugins(PluginCollection& collection, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        // symlink_status does not follow links, so a linked folder is not entered and a link back
        // to a parent cannot make the recursion endless.
        if (it->symlink_status(statusError).type() == fs::file_type::directory) {
            collectPlugins(collection, joined(folder, name));
            // Folders at every depth add to the one count, even a folder that could not be opened
            // and gave no files.
            ++collection.subFolderCount;
            continue;
        }
        if (!isCandidateFileName(name)) continue;
        const std::string fullPath = joined(folder, name);
        // Both lists grow together: SetupRun pairs a name with its path by index.
        collection.fileNames.push_back(name);
        collection.fullPaths.push_back(fullPath);
        ++collection.fileCount;
        if (collection.progress) collection.progress(std::string(kCollectingText) + fullPath);
    }
}

} // namespace bridge::setup
