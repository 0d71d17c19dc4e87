#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::settings {

// The values file of a key, one value a line:
//   "Proxy64"=text:"/opt/corvala/Melvane64.so"
//   "InterfaceWidth"=dword:0000038e
//   "State"=hex:01,02,ff
// Names and texts are in double quotes with \\, \", \n, \r, \t and \xHH escapes; every other byte is written
// as it is, so UTF-8 stays readable. A dword has exactly 8 hex digits; bytes are pairs of hex digits
// separated by commas (none for no bytes). Empty lines and lines starting with ';' or '#' are comments.
// Reading refuses each malformed line on its own and goes on with the next.

using Value = std::variant<std::string, std::uint32_t, std::vector<std::uint8_t>>;

struct Entry {
    std::string name;
    Value value;
};

/** Longest line read or written; a longer line is skipped whole. */
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

inline constexpr std::string_view kHeaderLine = "; winplatform settings key: one value a line";

/** Value names are any text without control characters. */
bool isValidValueName(std::string_view name);

/** One line, without its line break; nullopt when the line is malformed or a comment. */
std::optional<Entry> parseLine(std::string_view line);

/** The line for an entry, without its line break. */
std::string formatLine(const Entry& entry);

/** Every well-formed entry of the file open at fd, in file order; a name given twice keeps its first place
   and its last value. A last line without its line break is a truncated one and is refused. */
std::vector<Entry> readEntries(int fd);

} // namespace platform::settings
