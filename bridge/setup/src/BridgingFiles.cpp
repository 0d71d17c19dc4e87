#include "bridge/setup/BridgingFiles.h"

#include "bridge/setup/PluginAnalysis.h"
#include "platform/system/MessageBox.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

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

/** The system's text for an error number, in words. */
std::string reasonOf(int errorNumber) {
    return std::strerror(errorNumber);
}

/** Removes a file (or a link) that stands at path; a folder or anything else stays. */
void removeFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || (status.type() != std::filesystem::file_type::regular &&
                  status.type() != std::filesystem::file_type::symlink))
        return;
    std::filesystem::remove(path, error);
}

/** Writes the text file's lines with CR LF ends, each byte as it is (a path is bytes here, and the reader
    opens it by them). nullopt once written; else why not, and a file left half written is removed. */
std::optional<std::string> writeText(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    // A pipe of that name would keep the tool waiting for a reader: without one it is refused at once.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (file < 0) return reasonOf(errno);
    std::size_t written = 0;
    int failure = 0;
    while (written < text.size() && failure == 0) {
        const ssize_t got = ::write(file, text.data() + written, text.size() - written);
        if (got > 0)
            written += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR)
            failure = errno;
        else if (got == 0)
            failure = EIO;
    }
    if (::close(file) != 0 && failure == 0 && errno != EINTR) failure = errno;
    if (failure == 0) return std::nullopt;
    removeFile(path);
    return reasonOf(failure);
}

/** Copies the loader template over the bridging file. nullopt once copied; else why not in words: the
    library's answer for a folder at either end is only "Invalid argument". */
std::optional<std::string> copyTemplate(const std::string& installFolder, const std::string& templatePath,
                                        const std::string& bridgingPath) {
    namespace fs = std::filesystem;
    // Without an install folder the template's name alone would be looked for in the current folder.
    if (installFolder.empty()) return "no install of the bridge is registered";
    std::error_code error;
    const fs::file_status source = fs::status(templatePath, error);
    if (source.type() == fs::file_type::not_found) return "the loader template is missing";
    if (!error && source.type() != fs::file_type::regular) return "the loader template is not a file";
    const fs::file_status target = fs::status(bridgingPath, error);
    if (target.type() == fs::file_type::directory) return "a folder of that name is in the way";
    if (!error && target.type() != fs::file_type::regular && target.type() != fs::file_type::not_found)
        return "something that is not a file is in the way";
    fs::copy_file(templatePath, bridgingPath, fs::copy_options::overwrite_existing, error);
    if (!error) return std::nullopt;
    return reasonOf(error.value());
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
    const std::string notBridged = "\n\n" + fileName + " was not bridged.";

    const std::optional<std::string> textFailure = writeText(textPath, textFileLines(fullPath, results));
    resetResults(results);
    if (textFailure) {
        // A bridging file beside no text of this run would load another plug-in, or none: it does not stay.
        removeFile(bridgingPath);
        platform::showMessage("Unable to write the text file " + textPath + ": " + *textFailure + "." +
                                  notBridged,
                              kToolCaption);
        return false;
    }

    const std::string templatePath = loaderTemplatePath(folder, options);
    if (const std::optional<std::string> copyFailure = copyTemplate(folder, templatePath, bridgingPath)) {
        platform::showMessage("Unable to copy " + templatePath + " to " + bridgingPath + ": " + *copyFailure +
                                  "." + notBridged,
                              kToolCaption);
        return false;
    }
    return true;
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
