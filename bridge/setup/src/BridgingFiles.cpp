#include "bridge/setup/BridgingFiles.h"

#include "bridge/setup/PluginAnalysis.h"
#include "platform/system/MessageBox.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace bridge::setup {

namespace {

/** The plug-in file's ending whose letters make the stem when cut ("Foo.so" → "Foo."). */
constexpr std::size_t kEndingLetters = 2;

struct FlagLine {
    std::int32_t bit;
    const char* line;
};
constexpr FlagLine kFlagLines[] = {
    {0x0001, "flags: effFlagsHasEditor"},     {0x0100, "flags: effFlagsIsSynth"},
    {0x0010, "flags: effFlagsCanReplacing"},  {0x1000, "flags: effFlagsCanDoubleReplacing"},
    {0x0200, "flags: effFlagsNoSoundInStop"}, {0x0020, "flags: effFlagsProgramChunks"},
};

std::string wordSizeText(const SetupOptions& options) {
    return options.hostWordSize == 32 ? "32" : "64";
}

/** The name less its "so", or nullopt when it does not end in a dot and "so" (any case) after a character. */
std::optional<std::string> stemOf(const std::string& name) {
    if (name.size() < kEndingLetters + 2) return std::nullopt;
    const std::string ending = name.substr(name.size() - kEndingLetters - 1);
    if (ending[0] != '.' || (ending[1] != 's' && ending[1] != 'S') || (ending[2] != 'o' && ending[2] != 'O'))
        return std::nullopt;
    return name.substr(0, name.size() - kEndingLetters);
}

void resetResults(AnalysisResults& results) {
    results.uniqueId = -1;
    results.flags = -1;
}

} // namespace

std::optional<BridgingFileNames> bridgingFileNames(const std::string& fileName, const SetupOptions& options) {
    if (fileName.find('/') != std::string::npos) return std::nullopt;
    const auto stem = stemOf(fileName);
    if (!stem) return std::nullopt;
    const std::string suffix = options.dontAddWordSizeToNames ? "" : wordSizeText(options) + ".";
    return BridgingFileNames{*stem + suffix + "so", *stem + suffix + "txt"};
}

std::string loaderTemplatePath(const std::string& installFolder, const SetupOptions& options) {
    return installFolder + "plugin_name." + wordSizeText(options) + ".so";
}

std::vector<std::string> textFileLines(const std::string& fullPath, const AnalysisResults& results) {
    std::vector<std::string> lines{"\"" + fullPath + "\""};
    if (results.uniqueId >= 0) lines.push_back("ID: " + std::to_string(results.uniqueId));
    if (results.flags >= 0)
        for (const FlagLine& flag : kFlagLines)
            if ((results.flags & flag.bit) != 0) lines.emplace_back(flag.line);
    return lines;
}

bool writeBridgingFiles(const std::string& destinationFolder, const std::string& fileName,
                        const std::string& fullPath, const SetupOptions& options, AnalysisResults& results) {
    const auto names = bridgingFileNames(fileName, options);
    if (!names) return false;
    const std::string folder = installFolder();
    const std::string textPath = destinationFolder + names->textFile;
    const std::string bridgingPath = destinationFolder + names->bridgingFile;

    bool isTextWritten = false;
    {
        // Each byte of the path is written as it is: a path is bytes here, and the reader opens it by them.
        std::ofstream text(textPath, std::ios::binary | std::ios::trunc);
        if (text) {
            for (const std::string& line : textFileLines(fullPath, results))
                text << line << "\r\n";
            text.close();
            isTextWritten = !text.fail();
        }
        if (!isTextWritten) platform::showMessage("Unable to create file " + textPath, kToolCaption);
    }
    resetResults(results);

    const std::string templatePath = loaderTemplatePath(folder, options);
    std::error_code error;
    // Without an install folder the template's name alone would be looked for in the current folder.
    if (folder.empty())
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        std::filesystem::copy_file(templatePath, bridgingPath,
                                   std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        // The system's text has no line end to drop here: it is shown whole.
        platform::showMessage("Unable to copy " + templatePath + " to " + bridgingPath + ".\n\nError " +
                                  std::to_string(error.value()) + ": " + std::strerror(error.value()),
                              kToolCaption);
    }
    // Only a plug-in whose text and copy are both written is bridged: the loader needs the two.
    return isTextWritten && !error;
}

bool copyLoaderBeside(const std::string& fullPath, const SetupOptions& options) {
    const auto stem = stemOf(fullPath);
    if (!stem) return false;
    const std::string folder = installFolder();
    if (folder.empty()) return false;
    const std::string templatePath = loaderTemplatePath(folder, options);
    std::error_code error;
    return std::filesystem::copy_file(templatePath, *stem + wordSizeText(options) + ".so",
                                      std::filesystem::copy_options::overwrite_existing, error);
}

std::string targetFolder(const std::string& destinationFolder, const std::string& scannedFolder,
                         const std::string& fullPath, const SetupOptions& options) {
    std::string folder = destinationFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (!options.replicateSubFolders) return folder;
    std::string scanned = scannedFolder;
    if (scanned.empty() || scanned.back() != '/') scanned += '/';
    const auto fileStart = fullPath.find_last_of('/');
    // Only a plug-in below the scanned folder has levels to rebuild; a single chosen file has none.
    if (fileStart == std::string::npos || fullPath.compare(0, scanned.size(), scanned) != 0 ||
        fileStart + 1 <= scanned.size())
        return folder;
    const std::string levels = fullPath.substr(scanned.size(), fileStart + 1 - scanned.size());
    std::size_t start = 0;
    while (start < levels.size()) {
        const std::size_t end = levels.find('/', start);
        const std::string level = levels.substr(start, end - start);
        start = end + 1;
        if (level.empty() || level == ".") continue;
        if (level == "..") return folder;
        folder += level + "/";
        std::error_code ignored;
        std::filesystem::create_directory(folder, ignored);
    }
    return folder;
}

} // namespace bridge::setup
