/*
 * Handles Windows-style path text on a POSIX system. A Path keeps the full text and the pieces
 * parse cuts from it; the setters rebuild the full text from those pieces and parse again, so the
 * two stay in step. The text can be stored as a file URL and read back, also from older records
 * made of separate strings. For disk access systemPathFor translates it: drive C is the system
 * root, and other drives and network roots are looked up in a volume map. The file functions at
 * the end build on that translation and report failure as false.
 */
#include "kv70/platform/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Registry.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Volume.h"
#include "platform/settings/SettingsStore.h"

namespace Zh::Zbl {

namespace {

constexpr std::size_t kPartLimit = 255;        // units of a directory, name or extension the split takes
constexpr std::size_t kUrlLimit = 2084;        // units of a URL the stored record makes, terminator included
constexpr std::size_t kPathLimit = 260;        // units of a path a URL gives back, terminator included
constexpr std::size_t kStoredTextLimit = 4095; // bytes of URL and sub-path a record keeps
// A file must have at least this many bytes for isDynamicLibrary to judge it, and its PE header
// must lie within them.
constexpr std::size_t kLibraryHeaderSize = 584;

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}
bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
// The check looks at the first two units alone, so "C:a.txt", which has no separator after the
// drive, passes too.
bool hasDrive(const String& text) {
    return text.size() >= 2 && isLetter(text[0]) && text[1] == u':';
}
bool isUncText(const String& text) {
    return text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]);
}

/** The end of a UNC root ("\\server\share"): the separator after the share name, or npos when the whole
    text is the root. */
std::size_t uncRootEnd(const String& text) {
    // Starts after the two leading separators, passes the server name, then the share name. For
    // "\\srv\share\dir" the result is 11, the separator before "dir".
    std::size_t i = 2;
    while (i < text.size() && !isSeparator(text[i]))
        ++i;
    if (i >= text.size()) return String::npos;
    ++i;
    while (i < text.size() && !isSeparator(text[i]))
        ++i;
    return i >= text.size() ? String::npos : i;
}

struct SplitParts {
    String drive, directory, name, extension;
};

/** The C runtime's path split: false, with every part empty, when a part exceeds its limit. */
bool splitPath(const String& text, bool allowDrive, SplitParts& parts) {
    parts = SplitParts{};
    std::size_t start = 0;
    if (allowDrive && text.size() >= 2 && text[1] == u':') {
        parts.drive = text.substr(0, 2);
        start = 2;
    }
    std::size_t lastSeparator = String::npos;
    for (std::size_t i = start; i < text.size(); ++i)
        if (isSeparator(text[i])) lastSeparator = i;
    const std::size_t nameStart = lastSeparator == String::npos ? start : lastSeparator + 1;
    String directory = text.substr(start, nameStart - start);
    String rest = text.substr(nameStart);
    // The search runs after the last separator, so a dot in a folder name is not taken for an
    // extension. "C:\a.b\c.tar.gz" gives directory "\a.b\", name "c.tar" and extension ".gz", dot
    // included.
    const std::size_t dot = rest.rfind(u'.');
    String name = dot == String::npos ? rest : rest.substr(0, dot);
    String extension = dot == String::npos ? String() : rest.substr(dot);
    if (directory.size() > kPartLimit || name.size() > kPartLimit || extension.size() > kPartLimit) {
        parts = SplitParts{};
        return false;
    }
    parts.directory = std::move(directory);
    parts.name = std::move(name);
    parts.extension = std::move(extension);
    return true;
}

/** Where a '<' begins the container sub-path of a text: at or after the unit that follows the last backslash.
 */
std::size_t subPathStart(const String& text) {
    // A '<' inside a folder name is skipped this way. In "C:\lib.zip<item>" the sub-path starts at
    // index 10.
    const std::size_t lastBackslash = text.rfind(u'\\');
    return text.find(u'<', lastBackslash == String::npos ? 0 : lastBackslash + 1);
}

const FileType* standardType(std::int32_t index) {
    return FileTypeRegistry::global().getType(index);
}

} // namespace

Path::Path() = default;

Path::Path(const String& text) : full(text) {
    parse(false);
}

// The link origin is owned, so it is copied in depth, along with any origin of its own. The file
// type is shared between copies, since only its pointer is copied.
Path::Path(const Path& other)
    : full(other.full), volumeText(other.volumeText), directoryText(other.directoryText),
      nameText(other.nameText), extensionText(other.extensionText), subPath(other.subPath), type(other.type),
      pathKind(other.pathKind), origin(other.origin ? std::make_unique<Path>(*other.origin) : nullptr),
      relative(other.relative) {}

Path& Path::operator=(const Path& other) {
    if (this == &other) return *this;
    full = other.full;
    type = other.type;
    pathKind = other.pathKind;
    volumeText = other.volumeText;
    directoryText = other.directoryText;
    nameText = other.nameText;
    extensionText = other.extensionText;
    subPath = other.subPath;
    relative = other.relative;
    // The origin has to come last: other may be this path's own origin, as when a link is replaced
    // by its shortcut, and the old origin is destroyed by this assignment.
    origin = other.origin ? std::make_unique<Path>(*other.origin) : nullptr;
    return *this;
}

Path::~Path() = default;

void Path::clear() {
    full.clear();
    volumeText.clear();
    directoryText.clear();
    nameText.clear();
    extensionText.clear();
    subPath.clear();
    type = nullptr;
    pathKind = kNone;
    relative = false;
    origin.reset();
}

// Any later parse drops the origin, so this has to follow the setter that gives the path its text.
void Path::setLinkOrigin(const Path& shortcut) {
    origin = std::make_unique<Path>(shortcut);
}

// Cuts the full text into pieces. The pathKind on entry is an input: kNone lets the text decide,
// while another kind, left by a setter, is kept and steers the split. The strict flag affects the
// result alone; the pieces are filled in either way, and without it the answer is always true.
bool Path::parse(bool strict) {
    origin.reset();
    if (full.empty()) {
        pathKind = kNone;
        volumeText.clear();
        directoryText.clear();
        nameText.clear();
        extensionText.clear();
        subPath.clear();
        relative = false;
        return true;
    }
    if (full.size() == 2 && isLetter(full[0]) && full[1] == u':') {
        pathKind = kVolume;
        volumeText = full;
        directoryText.clear();
        nameText.clear();
        extensionText.clear();
        subPath.clear();
        relative = false;
        type = standardType(FileTypeRegistry::kVolumeType);
        return true;
    }
    const std::size_t lessThan = subPathStart(full);
    // A text without '<' leaves subPath as it was. The read method relies on this: it sets the
    // sub-path first and then parses the bare path.
    if (lessThan != String::npos) {
        subPath = full.substr(lessThan);
        full.resize(lessThan);
    }
    if (pathKind != kVolume) {
        full.replaceAll(u'/', u'\\');
        // Without the closing backslash the last folder would be split off as a file name:
        // "C:\docs" has to become "C:\docs\" to give the directory "\docs\".
        if (pathKind == kFolder && !full.endsWith(u'\\')) full.push_back(u'\\');
    }
    SplitParts parts;
    bool split = false;
    if (isUncText(full)) {
        const std::size_t rootEnd = uncRootEnd(full);
        // A bare "\\srv\share" is a volume as a whole, with no directory or name left to split.
        if (rootEnd == String::npos) {
            split = true;
            parts.drive = full;
        } else {
            // No drive is looked for after the root, because the root already fills the volume's
            // place.
            split = splitPath(full.substr(rootEnd), false, parts);
            if (split) parts.drive = full.substr(0, rootEnd);
        }
    } else {
        split = splitPath(full, true, parts);
    }
    // After a failed split these four are empty, while the full text keeps what was given.
    volumeText = std::move(parts.drive);
    directoryText = std::move(parts.directory);
    nameText = std::move(parts.name);
    extensionText = std::move(parts.extension);
    relative = false;
    (void)split;
    // A name that starts with its one dot, such as ".profile", comes out of the split as an
    // extension without a name. The swap makes it the name.
    if (nameText.empty() && !extensionText.empty()) std::swap(nameText, extensionText);
    // The closing backslash decides between folder and file here: "C:\docs\" becomes a folder,
    // "C:\docs" a file named "docs".
    if (pathKind == kNone) {
        if (!nameText.empty())
            pathKind = kFile;
        else if (!directoryText.empty())
            pathKind = kFolder;
        else if (!volumeText.empty())
            pathKind = kVolume;
    }
    switch (pathKind) {
    case kFolder:
        subPath.clear();
        type = standardType(FileTypeRegistry::kDirectoryType);
        break;
    case kVolume:
        subPath.clear();
        type = standardType(FileTypeRegistry::kVolumeType);
        break;
    case kFile:
        // Both halves are needed for an absolute file path: "C:a.txt" lacks the directory and
        // "\a.txt" the volume, so each counts as relative.
        relative = volumeText.empty() || directoryText.empty();
        break;
    default:
        subPath.clear();
        break;
    }
    if (!strict) return true;
    // Strictly, a folder or file needs a directory: "a.txt" fails here while "C:\a.txt" passes.
    if (pathKind != kNone &&
        ((pathKind != kVolume && directoryText.empty()) || (pathKind == kFile && nameText.empty())))
        return false;
    return pathKind == kFile || extensionText.empty();
}

void Path::setPath(const String& text) {
    // Forgetting the old kind lets the new text decide. Otherwise a path that was a folder would
    // turn "C:\a.txt" into a folder as well.
    pathKind = kNone;
    full = text;
    parse(false);
}

bool Path::setPathStrict(const String& text) {
    pathKind = kNone;
    full = text;
    return parse(true);
}

void Path::setVolume(const String& text) {
    // An empty path becomes a volume, but a folder or file keeps its kind and the rest of its
    // text, so this moves it to another volume.
    if (pathKind == kNone) pathKind = kVolume;
    full = text + directoryText + nameText + extensionText;
    parse(false);
}

// With whole set, the text brings its own volume; otherwise the current one is put in front. A
// path that is already a file keeps its name and extension: "C:\a\x.txt" given "\b" becomes
// "C:\b\x.txt".
bool Path::setDirectory(const String& text, bool whole) {
    if (pathKind == kNone || pathKind == kVolume) pathKind = kFolder;
    String folder = text;
    folder.replaceAll(u'/', u'\\');
    if (!folder.empty() && !folder.endsWith(u'\\')) folder.push_back(u'\\');
    if (!whole) folder = volumeText + folder;
    full = folder + nameText + extensionText;
    return parse(false);
}

void Path::setFileName(const String& text, bool whole) {
    full = volumeText + directoryText + text;
    // Unless the text is whole, the old extension is kept: "new" on "old.txt" gives "new.txt".
    if (!whole) full += extensionText;
    // A folder or volume type does not fit a file, and parse would not replace it, since it leaves
    // the type of files alone.
    if (pathKind == kFolder || pathKind == kVolume) type = nullptr;
    pathKind = kFile;
    parse(false);
}

void Path::setExtensionText(const String& text, bool hasDot) {
    full = volumeText + directoryText + nameText;
    if (!hasDot) full.push_back(u'.');
    full += text;
    parse(false);
}

// The old extension becomes part of the name: "a.txt" with "bak" gives "a.txt.bak", whose name is
// then "a.txt" and whose extension is ".bak".
void Path::appendToFileName(const String& text, bool noDot) {
    String fileName = nameText + extensionText;
    if (!noDot) fileName.push_back(u'.');
    setFileName(fileName + text, true);
}

bool Path::applyDefaultExtension() {
    // Without a type of its own the path borrows the default type's first extension, and "*"
    // stands in when there is none.
    const FileType* source = type ? type : standardType(FileTypeRegistry::kDefaultType);
    const char16_t* first = source ? source->getExtension(0) : nullptr;
    setExtension(first ? String(first) : String(u"*"));
    return true;
}

// The result tells whether the type changed, not whether it was accepted. It passes through
// detectFileType, so false there can also mean that the right type was already set.
bool Path::setFileType(const FileType* newType) {
    const bool changed = newType != type;
    type = newType;
    return changed;
}

bool Path::detectFileType() {
    if (pathKind != kFile || extensionText.empty()) return false;
    const FileType* found = FileTypeRegistry::global().findByExtension(getExtension());
    if (!found || found == standardType(FileTypeRegistry::kDefaultType)) return false;
    return setFileType(found);
}

String Path::getDirectory(bool withVolume) const {
    return withVolume ? volumeText + directoryText : directoryText;
}

String Path::getFileName(bool withExtension) const {
    return withExtension ? nameText + extensionText : nameText;
}

String Path::getExtension() const {
    return extensionText.startsWith(u'.') ? String(extensionText.substr(1)) : extensionText;
}

// Kind, file type and link origin take no part in the comparison.
bool Path::isSameAs(const Path& other) const {
    return subPath == other.subPath && full == other.full;
}

// The record is a version, a style byte, a kind byte, then the URL with any sub-path as UTF-8 text
// ending in a zero byte. For a path with a drive or network root, the URL writes '<' as %3C, which
// keeps the path's own '<' from being taken for the start of the sub-path.
void Path::write(Stream& stream) const {
    stream.writeInt32(kStoredVersion);
    stream.writeInt8(1); // written on Windows
    stream.writeInt8(static_cast<std::int8_t>(pathKind & 0xFF));
    if (const std::optional<String> url = urlFromPathText(full)) {
        const std::string bytes = String::toUtf8(*url);
        stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (pathKind == kFile && !subPath.empty()) {
            const std::string sub = String::toUtf8(subPath);
            stream.write(sub.data(), static_cast<std::uint32_t>(sub.size()));
        }
    }
    // Written even when the URL was too long and left out, so that a reader still finds the end of
    // the record.
    stream.writeInt8(0);
}

// Reads both record forms. The path is cleared first, so a stream that fails early leaves it
// empty. In the newer form the kind byte matters only for being zero or not, since parse works out
// the kind from the text.
void Path::read(Stream& stream) {
    clear();
    const std::int32_t version = stream.readInt32();
    const std::int32_t style = static_cast<std::uint8_t>(stream.readInt8());
    const std::int32_t kindByte = static_cast<std::uint8_t>(stream.readInt8());
    if (!stream.isGood()) return;
    if (version >= kStoredVersion) {
        // The whole record is consumed through its zero even when its text is longer than what is kept, so
        // that the fields after it are read from their place.
        std::string bytes;
        while (stream.isGood()) {
            char byte = 0;
            if (stream.read(&byte, 1) != 1 || byte == 0) break;
            if (bytes.size() < kStoredTextLimit) bytes.push_back(byte);
        }
        // Tested after the text has been consumed, so that the stream already stands behind the
        // record.
        if (kindByte == 0) return;
        String text = String::fromUtf8(bytes);
        const std::size_t lessThan = subPathStart(text);
        if (lessThan != String::npos) {
            subPath = text.substr(lessThan);
            text.resize(lessThan);
        }
        // The writer keeps a relative or rooted name as it is: it comes back as it is, not as an empty path.
        if (!isFileUrl(text))
            full = text;
        else if (const std::optional<String> pathText = pathTextFromUrl(text))
            full = *pathText;
        parse(true);
        return;
    }
    if (kindByte == 0) return;
    // Up to version 1, style 3 is handled like style 2: its text is decoded with
    // kMacintoshCodePage and ':' separates its folders.
    const std::int32_t effectiveStyle = (version <= 1 && style == 3) ? 2 : style;
    const std::int32_t encoding = effectiveStyle == 2 ? kMacintoshCodePage : kAnsiCodePage;
    // The strings come in a fixed order: volume, directory, name, extension. A folder stores the
    // first two and a volume just one.
    const std::int32_t textCount = kindByte == kFile     ? 4
                                   : kindByte == kFolder ? 2
                                   : kindByte == kVolume ? 1
                                                         : 0;
    String texts[4];
    for (std::int32_t i = 0; i < textCount; ++i) {
        const std::string narrow = stream.readString();
        // The strings are gathered before the path is touched, so a failure halfway leaves it
        // empty rather than half filled.
        if (!stream.isGood()) return;
        texts[i] = String::fromMultiByte(narrow, encoding);
    }
    String& storedVolume = texts[0];
    String& storedDirectory = texts[1];
    // A record of another system names its own volume: its paths live on the system drive here.
    if (effectiveStyle != 1) storedVolume = u"C:";
    if (effectiveStyle == 2) storedDirectory.replaceAll(u':', u'\\');
    if (effectiveStyle == 3) storedDirectory.replaceAll(u'/', u'\\');
    pathKind = kVolume;
    full = storedVolume;
    // Set directly because setDirectory, called without whole, puts volumeText in front of the
    // folder.
    volumeText = storedVolume;
    if (!storedDirectory.empty()) setDirectory(storedDirectory, false);
    if (!texts[2].empty()) {
        if (!texts[3].empty()) {
            setFileName(texts[2] + texts[3], true);
        } else {
            // A name stored without an extension gets a closing dot: "README" becomes "README.",
            // with "." as its extension.
            setFileName(texts[2], false);
            appendToFileName(u".", true);
        }
    }
    // A record that names nothing is the empty path, as it is written back, not a volume without a name.
    if (full.empty()) clear();
}

// The first component is ready at once, because the constructor already calls next.
PathTokenizer::PathTokenizer(const String& text, bool back) : source(text), fromBack(back) {
    next();
}

// In both directions position counts the units used up, from the start or from the end. Going back
// through "C:\a\b" yields "b" with position 1, then "a" with 3, then "C:". Runs of backslashes
// count as one separator, and once the text is used up the component is empty.
PathTokenizer& PathTokenizer::next() {
    current.clear();
    const auto size = static_cast<std::int32_t>(source.size());
    if (!fromBack) {
        while (position < size && source[static_cast<std::size_t>(position)] == u'\\')
            ++position;
        const std::int32_t start = position;
        while (position < size && source[static_cast<std::size_t>(position)] != u'\\')
            ++position;
        current = source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(position - start));
    } else {
        std::int32_t end = size - position; // one past the component's last unit
        while (end > 0 && source[static_cast<std::size_t>(end - 1)] == u'\\')
            --end;
        std::int32_t start = end;
        while (start > 0 && source[static_cast<std::size_t>(start - 1)] != u'\\')
            --start;
        current = source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        position = size - start;
    }
    return *this;
}

PathTokenizer tokenizePath(const String& text) {
    return PathTokenizer(text, false);
}
PathTokenizer tokenizePathFromEnd(const String& text) {
    return PathTokenizer(text, true);
}

namespace {

bool isEscapedInUrl(char16_t c) {
    // Units above 0x7F pass unescaped, so the two hex digits written by escapeForUrl are enough
    // for each unit that is escaped.
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
    // The percent sign has to be escaped itself, or a file called "a%20b" would come back as "a
    // b".
    case u'%':
    case u'#':
    case u'"':
    case u'<':
    case u'>':
    case u'^':
    case u'`':
    case u'{':
    case u'}':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Turns "C:\my docs" into "C:/my%20docs".
String escapeForUrl(const String& text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    String out;
    for (char16_t c : text) {
        if (c == u'\\') {
            out.push_back(u'/');
        } else if (isEscapedInUrl(c)) {
            out.push_back(u'%');
            out.push_back(kHex[(c >> 4) & 0xF]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

String unescapeUrl(const String& text) {
    // Decoding works on UTF-8 bytes, because one character may be spread over several escapes:
    // %C3%A9 is a single letter.
    const std::string bytes = String::toUtf8(text);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A percent sign without two hex digits after it is kept as it is, so "100%" survives.
        if (bytes[i] == '%' && i + 2 < bytes.size() + 0 && hexValue(bytes[i + 1]) >= 0 &&
            hexValue(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(bytes[i + 1]) * 16 + hexValue(bytes[i + 2])));
            // Skipping both digits means a decoded percent sign is not decoded again: "%2541"
            // gives "%41", not "A".
            i += 2;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return String::fromUtf8(out);
}

bool startsWithNoCase(const String& text, const char* ascii) {
    const std::size_t n = std::strlen(ascii);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (toUpperUnit(text[i]) != toUpperUnit(static_cast<char16_t>(ascii[i]))) return false;
    return true;
}

} // namespace

std::optional<String> urlFromPathText(const String& text) {
    String url;
    if (hasDrive(text))
        url = u"file:///" + escapeForUrl(text);
    else if (isUncText(text))
        url = u"file://" + escapeForUrl(text.substr(2));
    else
        url = text;
    // The limit counts a terminator, so 2083 units is the longest URL that passes.
    if (url.size() >= kUrlLimit) return std::nullopt;
    return url;
}

bool isFileUrl(const String& text) {
    return startsWithNoCase(text, "file:");
}

std::optional<String> pathTextFromUrl(const String& url) {
    if (!isFileUrl(url)) return std::nullopt;
    String rest = url.substr(5);
    String result;
    // Exactly two slashes introduce a host; with three the host is empty and the path follows.
    if (startsWithNoCase(rest, "//") && !startsWithNoCase(rest, "///")) {
        const std::size_t hostEnd = rest.find(u'/', 2);
        const String host = rest.substr(2, hostEnd == String::npos ? String::npos : hostEnd - 2);
        rest = hostEnd == String::npos ? String() : rest.substr(hostEnd);
        if (!host.empty() && !startsWithNoCase(host, "localhost")) {
            result = u"\\\\" + host + rest;
            result = unescapeUrl(result);
            result.replaceAll(u'/', u'\\');
            if (result.empty() || result.size() >= kPathLimit) return std::nullopt;
            return result;
        }
    }
    std::size_t skip = 0;
    while (skip < rest.size() && rest[skip] == u'/')
        ++skip;
    result = unescapeUrl(rest.substr(skip));
    if (!hasDrive(result)) {
        if (skip == 0) return std::nullopt;
        result = u"/" + result; // a rooted path without a drive
    }
    result.replaceAll(u'/', u'\\');
    if (result.empty() || result.size() >= kPathLimit) return std::nullopt;
    return result;
}

namespace {

bool equalsNoCase(const String& a, const String& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toUpperUnit(a[i]) != toUpperUnit(b[i])) return false;
    return true;
}

// Finds the system folder a volume name maps to. The user's settings come before the machine's,
// and an empty entry counts as missing, so the search goes on to the next place.
std::optional<std::string> mappedFolder(const String& volume) {
    const std::string name = String::toUtf8(volume);
    for (const platform::Hive hive : {platform::Hive::user, platform::Hive::machine}) {
        const std::optional<platform::SettingsKey> key = openRegistryKey(hive, kVolumeMapKey);
        if (!key) continue;
        std::optional<std::string> folder = key->readText(name);
        // Volume names ignore case, as the system they come from does; the store's names do not.
        if (!folder || folder->empty())
            for (const std::string& stored : key->valueNames())
                if (equalsNoCase(String::fromUtf8(stored), volume)) {
                    folder = key->readText(stored);
                    if (folder && !folder->empty()) break;
                }
        if (folder && !folder->empty()) {
            // The closing slashes go because joinSystemPath adds its own. A folder that is just
            // "/" stays.
            while (folder->size() > 1 && folder->back() == '/')
                folder->pop_back();
            return folder;
        }
    }
    return std::nullopt;
}

std::string joinSystemPath(const std::string& prefix, String rest) {
    rest.replaceAll(u'\\', u'/');
    const std::string text = String::toUtf8(rest);
    // "." and ".." are resolved before joining and stop at the volume's root, as at a drive's root, so no
    // path leaves the folder its volume maps to.
    std::vector<std::string> parts;
    // Running up to and including the text's size lets an empty text or a closing slash end in an
    // empty part, which is skipped.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part == "..") {
            // At the root ".." has nothing to remove and is ignored: "\x\..\..\y" under "/mnt/d"
            // gives "/mnt/d/y".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string tail;
    for (const std::string& part : parts)
        tail += "/" + part;
    // A closing separator is carried over, so callers that cannot use one must strip it
    // themselves. Having a part proves the text is not empty, which back requires.
    if (!parts.empty() && text.back() == '/') tail += '/';
    if (tail.empty()) return prefix.empty() ? std::string("/") : prefix;
    // Joining "/" with a tail that already starts with a slash would give two in a row.
    if (prefix == "/") return tail;
    return prefix + tail;
}

} // namespace

std::optional<std::string> systemPathFor(const String& text) {
    // A zero unit would end the C string early, and the system would be asked about a different
    // path.
    if (text.empty() || text.find(u'\0') != String::npos) return std::nullopt;
    if (isUncText(text)) {
        const std::size_t rootEnd = uncRootEnd(text);
        String root = rootEnd == String::npos ? text : String(text.substr(0, rootEnd));
        // The map is searched by the root's text, so "//srv/share" has to be spelled "\\srv\share"
        // first.
        root.replaceAll(u'/', u'\\');
        const std::optional<std::string> folder = mappedFolder(root);
        if (!folder) return std::nullopt;
        return joinSystemPath(*folder, rootEnd == String::npos ? String() : text.substr(rootEnd));
    }
    if (hasDrive(text)) {
        const char16_t drive = toUpperUnit(text[0]);
        // Drive C needs no entry in the map: "C:\a" is "/a". So is "C:a", since the join puts a
        // slash before each part.
        if (drive == u'C') return joinSystemPath("", text.substr(2));
        const std::optional<std::string> folder = mappedFolder(String{drive, u':'});
        if (!folder) return std::nullopt;
        return joinSystemPath(*folder, text.substr(2));
    }
    // Text without a volume has its separators changed and nothing more: ".." is left for the
    // system to resolve, and a relative name depends on the working directory.
    String relativeText = text;
    relativeText.replaceAll(u'\\', u'/');
    return String::toUtf8(relativeText);
}

// An absolute system path lands on drive C: "/home/x" becomes "C:\home\x". The volume map is not
// searched backwards, so a file reached through another drive comes back under C as well.
String pathTextFromSystem(const std::string& systemPath) {
    String text = String::fromUtf8(systemPath);
    text.replaceAll(u'/', u'\\');
    if (text.startsWith(u'\\')) text = u"C:" + text;
    return text;
}

namespace {

// POSIX takes a closing slash as a demand for a directory, so stat would refuse a plain file named
// that way. The root "/" is kept.
std::optional<std::string> systemPathWithoutTrailingSeparator(const String& text) {
    std::optional<std::string> system = systemPathFor(text);
    if (system)
        while (system->size() > 1 && system->back() == '/')
            system->pop_back();
    return system;
}

} // namespace

// A missing drive, or one whose media is gone, is refused without asking the system. The volume list is
// consulted only while the library is started: a tool that never starts it sees every mapped volume.
bool fileExists(const Path& path) {
    if (!passesVolumeGate(path)) return false;
    const std::optional<std::string> system = systemPathWithoutTrailingSeparator(path.fullPath());
    struct stat info {};
    if (!system || ::stat(system->c_str(), &info) != 0) return false;
    // A path into a container file exists when its sub-path resolves to an item of that container.
    if (path.kind() == Path::kFile && !path.containerSubPath().empty())
        return containerSubPathExists(path.fullPath(), path.containerSubPath());
    return true;
}

// Tests the directory piece, not the whole path. For "C:\docs\a.txt" that is "C:\docs", but
// "C:\docs" without a closing backslash parses as a file, and the test falls on "C:". A name
// without any directory gives false.
bool isDirectory(const Path& path) {
    if (path.fullPath().empty()) return false;
    if (!passesVolumeGate(path)) return false;
    String folder = path.getDirectory(true);
    if (folder.endsWith(u'\\')) folder.pop_back();
    if (folder.empty()) return false;
    const std::optional<std::string> system = systemPathWithoutTrailingSeparator(folder);
    struct stat info {};
    return system && ::stat(system->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory that already exists counts as success. The parent must exist, since mkdir makes a
// single level, and the process's umask narrows the 0777.
bool createSingleDirectory(const Path& path) {
    if (isDirectory(path)) return true;
    String folder = path.getDirectory(true);
    if (folder.empty()) return false;
    if (folder.endsWith(u'\\')) folder.pop_back();
    const std::optional<std::string> system = systemPathWithoutTrailingSeparator(folder);
    return system && ::mkdir(system->c_str(), 0777) == 0;
}

bool createDirectory(const Path& path, bool recursive) {
    if (!recursive) return createSingleDirectory(path);
    String grown;
    String toSplit = path.getDirectory(true);
    if (isUncText(path.volume())) {
        // A network root is one volume, not two folders.
        grown = path.volume() + u"\\";
        toSplit = path.directory();
    }
    // Each round adds one level and creates it if needed: "C:\a\b\" goes through "C:\", "C:\a\"
    // and "C:\a\b\". The first failure ends the walk, and levels made before it remain.
    for (PathTokenizer tokens = tokenizePath(toSplit); !tokens.atEnd(); tokens.next()) {
        grown += tokens.component();
        grown.push_back(u'\\');
        Path level;
        level.setDirectory(grown, true);
        if (!createSingleDirectory(level)) return false;
    }
    return true;
}

bool deleteFile(const Path& path) {
    const std::optional<std::string> system = systemPathFor(path.fullPath());
    return system && ::unlink(system->c_str()) == 0;
}

namespace {

std::uint64_t littleEndian(const unsigned char* bytes, int count) {
    // Starts at the highest byte, so the bytes 34 12 give 0x1234.
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

/** Whether a little-endian ELF file's program headers name an interpreter, as a program's do. */
bool namesInterpreter(std::FILE* file, const unsigned char* header) {
    constexpr std::uint32_t kInterpreter = 3;
    constexpr std::uint64_t kMostHeaders = 4096; // far more than any linker writes
    // The fifth byte of an ELF header tells 64-bit files from 32-bit ones, and the table's offset,
    // entry size and entry count sit at different places in the two.
    const bool wide = header[4] == 2;
    const std::uint64_t offset = wide ? littleEndian(header + 32, 8) : littleEndian(header + 28, 4);
    const std::uint64_t entrySize = littleEndian(header + (wide ? 54 : 42), 2);
    const std::uint64_t count = littleEndian(header + (wide ? 56 : 44), 2);
    // An entry must at least hold the four-byte type read below.
    if (count == 0 || count > kMostHeaders || entrySize < 4) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + i * entrySize;
        // The position goes to fseek as a long, so a larger one has to be refused before the cast.
        if (at > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
        unsigned char type[4];
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || std::fread(type, 1, 4, file) != 4)
            return false;
        if (littleEndian(type, 4) == kInterpreter) return true;
    }
    return false;
}

} // namespace

// Judges the file by its content, not by its extension, and accepts both ELF shared objects and
// Windows DLLs. A file that cannot be opened or is shorter than the header buffer gives false.
bool isDynamicLibrary(const Path& path) {
    const std::optional<std::string> system = systemPathFor(path.fullPath());
    if (!system) return false;
    std::FILE* file = std::fopen(system->c_str(), "rb");
    if (!file) return false;
    unsigned char header[kLibraryHeaderSize];
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    if (got != sizeof header) {
        std::fclose(file);
        return false;
    }
    if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
        // A little-endian shared object; a position-independent program is one that names an interpreter.
        const bool library =
            header[5] == 1 && header[16] == 3 && header[17] == 0 && !namesInterpreter(file, header);
        // Closed after the test, because namesInterpreter still reads the program headers from the
        // file.
        std::fclose(file);
        return library;
    }
    std::fclose(file);
    if (header[0] != 'M' || header[1] != 'Z') return false;
    // The four bytes at offset 60 of an MZ file give the position of its PE header, lowest byte
    // first. They are widened before shifting, as a high byte shifted by 24 would not fit a signed
    // int.
    const std::uint32_t signature =
        static_cast<std::uint32_t>(header[60]) | static_cast<std::uint32_t>(header[61]) << 8 |
        static_cast<std::uint32_t>(header[62]) << 16 | static_cast<std::uint32_t>(header[63]) << 24;
    // The last byte read below is signature + 23, so a signature of up to 560 keeps it within the
    // 584-byte buffer.
    if (signature > kLibraryHeaderSize - 24) return false;
    if (header[signature] != 'P' || header[signature + 1] != 'E' || header[signature + 2] != 0 ||
        header[signature + 3] != 0)
        return false;
    return (header[signature + 23] & 0x20) != 0; // characteristics 0x2000, high byte
}

} // namespace Zh::Zbl
