/*
 * Builds the paths of user and product folders, takes file names apart and converts text between
 * UTF-8 and UTF-16. Paths are handled with backslashes throughout and turned into system form just
 * before the file system is asked. Folders reported by the platform go the other way, through
 * frameworkPathOf. Both text conversions are strict: one malformed character makes the whole
 * result empty.
 */
#include "dravenlit/core/Folders.h"

#include "dravenlit/core/src/SystemPath.h"
#include "platform/system/KnownFolders.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// Where the system cannot give a user folder (no home), the machine's shared data folder stands in for the
// fixed Windows folder names.
std::string fallbackFolder() {
    return frameworkPathOf(platform::commonDataFolder());
}

bool isFolder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(systemPathOf(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string myDocumentsFolder() {
    if (auto folder = platform::documentsFolder()) return frameworkPathOf(*folder);
    return fallbackFolder();
}

std::string appDataFolder(const std::string& name) {
    const auto folder = platform::applicationDataFolder();
    const std::string base = folder ? frameworkPathOf(*folder) : fallbackFolder();
    // Ends in a backslash, so a file name can be appended directly. The folder is only named here,
    // not created.
    return withTrailingBackslash(base) + "Dravenlit\\" + name + "\\";
}

std::string registryKeyPath(const std::string& productName, int majorVersion) {
    // For "Reverb" and 2 the result is "Software\Dravenlit\Reverb\2.0", without a leading
    // backslash.
    return "Software\\Dravenlit\\" + productName + "\\" + std::to_string(majorVersion) + ".0";
}

bool createFolderPath(const std::string& path) {
    // Ends the recursion at the nearest ancestor that exists; missing folders are then made from
    // there downwards.
    if (isFolder(path)) return true;
    std::string folder = path;
    // With the trailing backslash left on, the cut below would yield the folder itself instead of
    // its parent.
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const auto cut = folder.rfind('\\');
    // A bare name that is not already a folder is refused, as it has no parent to start from.
    if (cut == std::string::npos) return false;
    // The root itself ("\") has an empty parent that needs no making.
    if (cut > 0 && !createFolderPath(folder.substr(0, cut))) return false;
    return platform::createFolder(systemPathOf(folder));
}

std::string fileNameOfPath(const std::string& path) {
    // A path ending in a backslash gives an empty name.
    const auto cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string withTrailingBackslash(const std::string& path) {
    // An empty path stays empty, since a lone backslash would name the root.
    if (path.empty() || path.back() == '\\') return path;
    return path + '\\';
}

std::string removeExtension(const std::string& name) {
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". Pass a name rather than a path,
    // because a dot in a folder name would count too.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string doubleScaleFileName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_2x";
    // "knob.png" becomes "knob_2x.png".
    return name.substr(0, dot) + "_2x" + name.substr(dot);
}

std::string frameworkPathOf(const std::string& systemPath) {
    std::string converted = systemPath;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    return converted;
}

std::string systemPathOf(const std::string& frameworkPath) {
    return toSystemPath(frameworkPath);
}

// An empty result means either empty text or malformed input; callers that care must check the
// input.
std::u16string utf8ToWide(const std::string& text) {
    std::u16string wide;
    // Enough for the whole result, as no character needs more UTF-16 units than it has UTF-8
    // bytes.
    wide.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int trailing = 0;
        char32_t code = 0;
        // The lowest code that needs this many bytes; anything below it was written in an overlong
        // form.
        char32_t smallest = 0;
        if (lead < 0x80) { code = lead; }
        else if ((lead & 0xE0) == 0xC0) { code = lead & 0x1Fu; trailing = 1; smallest = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { code = lead & 0x0Fu; trailing = 2; smallest = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { code = lead & 0x07u; trailing = 3; smallest = 0x10000; }
        else return {};
        if (text.size() - i <= static_cast<std::size_t>(trailing)) return {};   // cut inside a character
        for (int k = 1; k <= trailing; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return {};
            // Each following byte adds six bits: E2 82 AC builds 0x2, 0x82 and then 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past Unicode are not text.
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
        if (code >= 0x10000) {
            // Codes beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(trailing) + 1;
    }
    return wide;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string narrow;
    // Just a starting size: one unit can need three bytes, and the string grows as required.
    narrow.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate must be followed by a low one; the length is tested first so that
            // text[i + 1] exists.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            // The low half is used up here, so the loop does not meet it as a stray surrogate.
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return {};
        }
        // The shortest form is chosen for each code, which utf8ToWide requires when reading it
        // back.
        if (code < 0x80) {
            narrow.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return narrow;
}
