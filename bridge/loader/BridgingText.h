#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text file that the set-up tool writes beside a bridging file in a destination folder ("Foo.64.txt"
// beside "Foo.64.so"): its first line names the real plug-in between double quotation marks. The file comes
// from outside the DAW's process, so everything in it is checked before the path is used.
namespace bridge::loader {

/** The most bytes a text file may hold: its quoted path, ID and six flag lines fit in it many times over. */
inline constexpr std::size_t kTextFileLimit = 4096;
/** The most bytes of the path: what the set-up tool's analysis block carries. */
inline constexpr std::size_t kTextPathLimit = 1023;

/** The text file that belongs to a bridging file: its path with "txt" in place of the final "so"; nullopt
    for a path that does not end in ".so". */
std::optional<std::string> textFileOf(const std::string& bridgingFilePath);

/** The path on the first line of a text file's contents (a line ends at CR or LF): an absolute path of at
   most kTextPathLimit bytes between two double quotation marks, with neither a quotation mark nor a zero byte
    inside. nullopt with the reason in why otherwise. The file it names is not looked at. */
std::optional<std::string> quotedPathOfFirstLine(std::string_view text, std::string& why);

/** What the text file of a bridging file says about the real plug-in. */
struct TextFileAnswer {
    enum class Kind { absent, pluginPath, refused };
    Kind kind = Kind::absent;
    std::string pluginPath; // pluginPath: a path to an existing regular file
    std::string refusal;    // refused: the message for the user, naming the text file
};

/** Reads the text file at textPath (at most kTextFileLimit + 1 bytes of it): absent when nothing has that
    name; the plug-in's path when its first line names an existing regular file other than bridgingFilePath
    (the bridging file the text belongs to; empty: none); refused for anything else. Any thread. */
TextFileAnswer readTextFile(const std::string& textPath, const std::string& bridgingFilePath = {});

} // namespace bridge::loader
