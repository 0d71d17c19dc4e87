#pragma once

#include "bridge/setup/SetupOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace bridge::setup {

/** The names that the destination-folder method gives a plug-in's files, without a folder. */
struct BridgingFileNames {
    std::string bridgingFile; // "Foo.64.so", or "Foo.so" with the plain-names option
    std::string textFile;     // "Foo.64.txt", or "Foo.txt"
};

/** nullopt for a file name that does not end in "so" (any case) after at least one character and a dot. */
std::optional<BridgingFileNames> bridgingFileNames(const std::string& fileName, const SetupOptions& options);

/** The loader template of the host word size in installFolder: "plugin_name.32.so" or "plugin_name.64.so". */
std::string loaderTemplatePath(const std::string& installFolder, const SetupOptions& options);

/** The text file's lines (without their line ends): the quoted path, "ID: n" when the unique ID is 0 or
    more, and one "flags: ..." line per known set bit when the flags are 0 or more. */
std::vector<std::string> textFileLines(const std::string& fullPath, const AnalysisResults& results);

/** The destination-folder method: writes the text file (lines end in CR LF, each byte as it is) and then a
    copy of the loader template into destinationFolder (which ends with '/'). A failure shows a box (caption
    "Corvalar") naming the file that could not be written, where, and why in words. A text that cannot be
    written leaves no bridging file of that name (nor a half-written text) and nothing is copied. The
    analysis results are set back to -1 afterwards. True only when both files were written; false also for a
    file name refused by bridgingFileNames(), which writes nothing. Main thread. */
bool writeBridgingFiles(const std::string& destinationFolder, const std::string& fileName,
                        const std::string& fullPath, const SetupOptions& options, AnalysisResults& results);

/** The beside-the-plug-in method: copies the loader template to the plug-in's path less its "so" followed
    by "32.so" or "64.so". A failed copy is not reported; false then, or for a path not ending in "so". */
bool copyLoaderBeside(const std::string& fullPath, const SetupOptions& options);

/** The folder the destination-folder method writes a plug-in's files into: with replication on, the
    plug-in's folder below scannedFolder rebuilt under destinationFolder one level at a time (existing
    levels are fine, other failures ignored); else, or for a plug-in not below scannedFolder, the destination
    folder itself. Always ends with '/'. */
std::string targetFolder(const std::string& destinationFolder, const std::string& scannedFolder,
                         const std::string& fullPath, const SetupOptions& options);

} // namespace bridge::setup
