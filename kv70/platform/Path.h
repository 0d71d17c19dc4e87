#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

class FileType;
class Stream;

/** A file-system path in the Windows text form that every KV 70 library shows and stores: volume ("C:" or a
    "\\server\share" root), directory with backslashes, name, extension, and for a file an optional sub-path
    into a container file ("<Library<Kit.wav"). Every change re-parses the whole text, so parts and text
   agree. The text is converted to the system's form only at a system call (systemPathFor). A value; one
   thread at a time. */
class Path {
public:
    enum Kind : std::int32_t { kNone = 0, kFile = 1, kFolder = 2, kVolume = 3 };
    static constexpr std::int32_t kStoredVersion = 3;

    Path();
    explicit Path(const String& text); // parsed, not strict
    Path(const Path& other);
    Path& operator=(const Path& other);
    ~Path();

    void clear();
    void reset() { clear(); }

    void setPath(const String& text);
    bool setPathStrict(const String& text); // false for an inconsistent path; the parts are kept
    void setVolume(const String& text);
    bool setDirectory(const String& text, bool whole);
    void setFileName(const String& text, bool whole);
    void setName(const String& text) { setFileName(text, false); }
    void setExtensionText(const String& text, bool hasDot);
    void setExtension(const String& text) { setExtensionText(text, false); }
    void appendToFileName(const String& text, bool noDot);
    bool applyDefaultExtension();
    bool setFileType(const FileType* type); // true when it changed
    bool detectFileType();
    bool parse(bool strict);

    bool isEmpty() const { return pathKind == kNone; }
    const String& fullPath() const { return full; }
    const String& volume() const { return volumeText; }
    const String& directory() const { return directoryText; }
    const String& name() const { return nameText; }
    const String& extension() const { return extensionText; } // with its dot
    const String& containerSubPath() const { return subPath; }
    const FileType* fileType() const { return type; }
    std::int32_t kind() const { return pathKind; }
    bool isRelative() const { return relative; }
    const Path* linkOrigin() const { return origin.get(); }
    void setLinkOrigin(const Path& shortcut);

    String getDirectory(bool withVolume) const;
    String getFileName(bool withExtension) const;
    String getExtension() const; // without its dot
    bool isSameAs(const Path& other) const;

    /** The stored record (version 3). */
    void write(Stream& stream) const;
    /** Reads a record of any version; a bad or truncated record gives an empty or partial path, never more
        than the record. */
    void read(Stream& stream);

private:
    String full;
    String volumeText;
    String directoryText;
    String nameText;
    String extensionText;
    String subPath;
    const FileType* type = nullptr;
    std::int32_t pathKind = kNone;
    std::unique_ptr<Path> origin;
    bool relative = false;
};

/** Reads the components of a path text separated by backslashes, from the front or from the back; runs of
    separators count as one, and leading or trailing ones give no empty component. */
class PathTokenizer {
public:
    PathTokenizer(const String& text, bool fromBack);
    PathTokenizer& next();
    bool atEnd() const { return current.empty(); }
    const String& component() const { return current; }

private:
    String current;
    String source;
    std::int32_t position = 0;
    bool fromBack;
};

PathTokenizer tokenizePath(const String& text);
PathTokenizer tokenizePathFromEnd(const String& text);

// Texts of the stored record: "file:" URLs as the shell makes and reads them.
/** "C:\a b\x.wav" gives "file:///C:/a%20b/x.wav", "\\server\share\x" gives "file://server/share/x"; a
   relative text comes back as it is; nullopt when the URL would not fit 2084 units. */
std::optional<String> urlFromPathText(const String& text);
bool isFileUrl(const String& text);
/** nullopt when the URL names no path or the path would not fit 260 units. */
std::optional<String> pathTextFromUrl(const String& url);

// Where a path text lies on this system: "C:" is the root of the file system; other drive letters ("D:") and
// network roots ("\\server\share") lie in folders named in the settings store: text values under
// kVolumeMapKey (its components matched ignoring case, as registry keys are) in the user hive, else in the
// machine hive, named by the drive in upper case or the root as written. A relative text stays relative.
inline constexpr const char* kVolumeMapKey = "Software\\Quorvane\\Volumes";
/** The system's path (UTF-8, '/') for a path text; nullopt for a volume that maps nowhere. */
std::optional<std::string> systemPathFor(const String& text);
/** A path the system gives back, shown under "C:" ("/a/b" gives "C:\a\b"); a relative one stays relative. */
String pathTextFromSystem(const std::string& systemPath);

// File-system queries; every system failure answers false.
bool fileExists(const Path& path);
bool isDirectory(const Path& path);
bool createSingleDirectory(const Path& path);
bool createDirectory(const Path& path, bool recursive);
bool deleteFile(const Path& path);
/** A Windows library (a PE image with the DLL characteristic) or one of this system (an ELF shared
    object); both read from the file's first 584 bytes. */
bool isDynamicLibrary(const Path& path);

} // namespace Zh::Zbl
