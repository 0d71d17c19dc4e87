/*
 * Finds the text file that belongs to a bridging file and turns its contents into a plug-in path
 * or a refusal worded for the user. readTextFile drives the work: it checks the file's type, reads
 * a bounded number of bytes, has quotedPathOfFirstLine judge the first line, and only then looks
 * on disk for the file named there. Parsing touches no file, and no state is kept between calls.
 */
#include "bridge/loader/BridgingText.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace bridge::loader {

namespace {

constexpr std::string_view kBridgingFileEnding = ".so";

TextFileAnswer refused(const std::string& textPath, const std::string& why) {
    return {TextFileAnswer::Kind::refused,
            {},
            "The bridging file's text " + textPath + " " + why +
                ".\n\nRe-create the bridging file with Corvalar, or delete it."};
}

} // namespace

std::optional<std::string> textFileOf(const std::string& bridgingFilePath) {
    if (bridgingFilePath.size() <= kBridgingFileEnding.size() ||
        bridgingFilePath.compare(bridgingFilePath.size() - kBridgingFileEnding.size(),
                                 kBridgingFileEnding.size(), kBridgingFileEnding) != 0)
        return std::nullopt;
    // Drops only "so" and keeps the dot: "/d/Foo.64.so" becomes "/d/Foo.64." and then
    // "/d/Foo.64.txt".
    return bridgingFilePath.substr(0, bridgingFilePath.size() - 2) + "txt";
}

std::optional<std::string> quotedPathOfFirstLine(std::string_view text, std::string& why) {
    // Without a line end the search gives npos, and substr then takes the whole text.
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    if (line.empty()) {
        why = "has no path on its first line";
        return std::nullopt;
    }
    // The length test must come first: a lone quotation mark is both front and back, and size() -
    // 2 would wrap around.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"' ||
        line.substr(1, line.size() - 2).find('"') != std::string_view::npos) {
        why = "does not hold a path between double quotation marks on its first line";
        return std::nullopt;
    }
    const std::string_view path = line.substr(1, line.size() - 2);
    if (path.empty()) {
        why = "holds an empty path";
        return std::nullopt;
    }
    // A path that does not fit is refused, never cut: a shorter one would name another file.
    if (path.size() > kTextPathLimit) {
        why = "holds a path longer than " + std::to_string(kTextPathLimit) + " bytes";
        return std::nullopt;
    }
    if (path.find('\0') != std::string_view::npos) {
        why = "holds a zero byte in its path";
        return std::nullopt;
    }
    // A relative path would be found from whatever folder the DAW is in.
    if (path.front() != '/') {
        why = "holds a path that is not absolute";
        return std::nullopt;
    }
    return std::string(path);
}

TextFileAnswer readTextFile(const std::string& textPath, const std::string& bridgingFilePath) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The link itself is examined, so a link to nothing is not absent: it fails the next check and
    // is refused.
    const fs::file_status link = fs::symlink_status(textPath, error);
    if (link.type() == fs::file_type::not_found) return {};
    // Only a regular file is opened: a pipe or a device could keep the DAW waiting.
    if (error || !fs::is_regular_file(fs::status(textPath, error)) || error)
        return refused(textPath, "is not a readable file");
    std::ifstream in(textPath, std::ios::binary);
    // One byte beyond the limit tells sizes apart: a file of 4096 bytes ends early and passes, a
    // longer one fills all 4097.
    std::string text(kTextFileLimit + 1, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eof and fail together, which is the normal case; a
    // failed open sets fail without eof.
    if (!in && (in.bad() || !in.eof())) return refused(textPath, "cannot be read");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kTextFileLimit)
        return refused(textPath, "is larger than " + std::to_string(kTextFileLimit) + " bytes");

    std::string why;
    const std::optional<std::string> path = quotedPathOfFirstLine(text, why);
    if (!path) return refused(textPath, why);
    // Links are followed here, and the error argument turns a failed lookup into false instead of
    // an exception.
    if (!fs::is_regular_file(*path, error))
        return {TextFileAnswer::Kind::refused,
                {},
                "File not found, is " + *path +
                    " the correct path?\n\nIf you moved or deleted the original plugin you will need to "
                    "re-create or delete its bridging file."};
    // The auxiliary host would refuse to load a bridging file, and the proxy shows nothing for that.
    if (!bridgingFilePath.empty() && fs::equivalent(*path, bridgingFilePath, error))
        return refused(textPath, "names its own bridging file, not a plug-in");
    // The path is returned as the text spells it, with links unresolved.
    return {TextFileAnswer::Kind::pluginPath, *path, {}};
}

} // namespace bridge::loader
