/*
 * Checks Windows-style path texts on a POSIX system: how they split into parts, change through
 * setters, turn into file URLs and back, go through binary records, and map to system folders for
 * file queries. Many tests walk a table whose rows hold an input, the expected result and a text
 * that SCOPED_TRACE shows when the row fails. Two pieces of state are shared beyond a single test:
 * the global file type registry, which tests prepare with ensureStandardTypes, and the settings
 * root, which must point at a temporary folder before volume mappings are written and must be
 * reset afterwards.
 */
#include "kv70/platform/Path.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <exception>

#include "FilesTestSupport.h"
#include "platform/settings/SettingsStore.h"

using namespace Zh::Zbl;
using files_test::hex;
using files_test::unhex;
using files_test::utf8;

namespace {

// One text and the parts it must split into. The sub-path is held apart from the full text, so
// volume, directory, name and extension joined in that order give full, and subPath never appears
// in it.
struct ParseCase {
    const char16_t* text;
    const char16_t* full;
    const char16_t* volume;
    const char16_t* directory;
    const char16_t* name;
    const char16_t* extension;
    const char16_t* subPath;
    std::int32_t kind;
    bool isRelative;
    const char* catches;
};

// Row five shows the order of the split: the slashes of c:/Data/kit.wav<Lib<Snare.wav become
// backslashes, the last backslash ends the directory \Data\, and the first '<' after it starts the
// sub-path <Lib<Snare.wav. A second '<' is ordinary text there. In C:\a\b<x\y the '<' stands
// before the last backslash, so nothing is cut off and it stays in the directory.
const ParseCase kParseCases[] = {
    {u"C:", u"C:", u"C:", u"", u"", u"", u"", Path::kVolume, false, "a bare drive is a volume"},
    {u"C:\\", u"C:\\", u"C:", u"\\", u"", u"", u"", Path::kFolder, false, "the root is a folder"},
    {u"C:\\Samples", u"C:\\Samples", u"C:", u"\\", u"Samples", u"", u"", Path::kFile, false,
     "without its trailing backslash a folder name reads as a file"},
    {u"C:\\Samples\\", u"C:\\Samples\\", u"C:", u"\\Samples\\", u"", u"", u"", Path::kFolder, false,
     "a trailing backslash makes a folder"},
    {u"c:/Data/kit.wav<Lib<Snare.wav", u"c:\\Data\\kit.wav", u"c:", u"\\Data\\", u"kit", u".wav",
     u"<Lib<Snare.wav", Path::kFile, false,
     "slashes turn into backslashes, the sub-path is cut off, case kept"},
    {u"\\\\.\\C:", u"\\\\.\\C:", u"\\\\.\\C:", u"", u"", u"", u"", Path::kVolume, false,
     "a device root is taken as a UNC root"},
    {u"\\\\server\\share\\x\\y.aif", u"\\\\server\\share\\x\\y.aif", u"\\\\server\\share", u"\\x\\", u"y",
     u".aif", u"", Path::kFile, false, "the UNC root is the volume"},
    {u"\\\\server", u"\\\\server", u"\\\\server", u"", u"", u"", u"", Path::kVolume, false,
     "a server without a share is a volume"},
    {u"//server/share", u"\\\\server\\share", u"\\\\server\\share", u"", u"", u"", u"", Path::kVolume, false,
     "a UNC root written with slashes"},
    {u"C:\\dir\\.hidden", u"C:\\dir\\.hidden", u"C:", u"\\dir\\", u".hidden", u"", u"", Path::kFile, false,
     "a name that only has an extension is a name"},
    {u"a.b.c", u"a.b.c", u"", u"", u"a.b", u".c", u"", Path::kFile, true,
     "the extension runs from the last dot"},
    {u"dir\\x.wav", u"dir\\x.wav", u"", u"dir\\", u"x", u".wav", u"", Path::kFile, true,
     "a file without a volume is relative"},
    {u"C:\\a.b\\c", u"C:\\a.b\\c", u"C:", u"\\a.b\\", u"c", u"", u"", Path::kFile, false,
     "a dot in a folder is no extension"},
    {u"C:\\a\\b<x\\y", u"C:\\a\\b<x\\y", u"C:", u"\\a\\b<x\\", u"y", u"", u"", Path::kFile, false,
     "a '<' before the last backslash is part of the folder"},
    {u"", u"", u"", u"", u"", u"", u"", Path::kNone, false, "an empty text is no path"},
};

} // namespace

// Parses each row once and reads every part back through its own accessor, then joins the parts
// again to show that the split loses nothing.
TEST(Path, parsesTextsIntoTheirParts) {
    files_test::ensureStandardTypes();
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.catches);
        const Path path{String(c.text)};
        EXPECT_EQ(utf8(path.fullPath()), utf8(c.full));
        EXPECT_EQ(utf8(path.volume()), utf8(c.volume));
        EXPECT_EQ(utf8(path.directory()), utf8(c.directory));
        EXPECT_EQ(utf8(path.name()), utf8(c.name));
        EXPECT_EQ(utf8(path.extension()), utf8(c.extension));
        EXPECT_EQ(utf8(path.containerSubPath()), utf8(c.subPath));
        EXPECT_EQ(path.kind(), c.kind);
        EXPECT_EQ(path.isRelative(), c.isRelative);
        EXPECT_EQ(utf8(path.getDirectory(true) + path.getFileName(true)), utf8(c.full));
    }
}

// Volumes and folders carry a type as soon as they are parsed, while a file has a null type until
// detectFileType is called, so callers must expect null there.
TEST(Path, foldersAndVolumesGetTheirStandardTypes) {
    files_test::ensureStandardTypes();
    const FileTypeRegistry& registry = FileTypeRegistry::global();
    EXPECT_EQ(Path(u"C:").fileType(), registry.getType(FileTypeRegistry::kVolumeType));
    EXPECT_EQ(Path(u"C:\\a\\").fileType(), registry.getType(FileTypeRegistry::kDirectoryType));
    EXPECT_EQ(Path(u"C:\\a.wav").fileType(), nullptr) << "parsing does not type a file";
}

// The C runtime's split takes a directory, name and extension of at most 255 units each.
TEST(Path, refusesPartsLongerThanTheSplitTakes) {
    // The texts are built at run time, so they are held as String and not as literals.
    struct PartCase {
        String text;
        bool fits;
        const char* catches;
    };
    // The limits count the separators that belong to a part. "a." followed by 254 letters has an
    // extension of 255 units with its dot, which fits; 255 letters make 256 and do not. A
    // directory of 253 letters plus the backslash on either side is 255 units, and one more letter
    // is too many.
    const PartCase cases[] = {
        {u"C:\\" + String(254, u'x'), true, "a name one below the limit"},
        {u"C:\\" + String(255, u'x'), true, "a name of exactly 255 units"},
        {u"C:\\" + String(256, u'x'), false, "a name one over"},
        {u"C:\\a." + String(254, u'e'), true, "an extension of 255 units, its dot counted"},
        {u"C:\\a." + String(255, u'e'), false, "an extension one over"},
        {u"C:\\" + String(253, u'd') + u"\\x", true, "a directory of 255 units, both separators counted"},
        {u"C:\\" + String(254, u'd') + u"\\x", false, "a directory one over"},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const Path path(c.text);
        if (c.fits) {
            EXPECT_EQ(path.kind(), Path::kFile);
            EXPECT_EQ(utf8(path.volume()), "C:");
        } else {
            // One part that is too long rejects the whole text: the volume C: would fit by itself,
            // yet it is empty too, and the kind is kNone. No half-parsed path is left behind.
            EXPECT_EQ(path.kind(), Path::kNone);
            EXPECT_TRUE(path.volume().empty());
            EXPECT_TRUE(path.name().empty());
        }
    }
}

// setPathStrict answers whether the parts fit together. A file needs a folder, so x.wav gives
// false although the ordinary parse accepts such a text as a relative file. The empty path counts
// as consistent.
TEST(Path, strictParsingReportsInconsistentPaths) {
    const struct {
        const char16_t* text;
        bool expected;
        const char* catches;
    } cases[] = {
        {u"C:\\x.wav", true, "a whole file path"},
        {u"x.wav", false, "a file without a folder"},
        {u"C:\\a\\", true, "a folder"},
        {u"C:", true, "a volume"},
        {u"", true, "the empty path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // A new Path for each row, so no sub-path or type carries over from the row before.
        Path path;
        EXPECT_EQ(path.setPathStrict(c.text), c.expected);
    }
}

// Each setter changes one part and must bring the full text and the kind back in line with it. The
// sub-path is compared separately because the full text does not show it.
TEST(Path, settersRebuildTheTextAndKeepTheSubPath) {
    files_test::ensureStandardTypes();
    const struct {
        const char16_t* start;
        // Captureless lambdas convert to this plain function pointer, so every row can call a
        // different setter on the same kind of object.
        void (*change)(Path&);
        const char16_t* full;
        const char16_t* subPath;
        std::int32_t kind;
        const char* catches;
    } cases[] = {
        {u"", [](Path& p) { p.setDirectory(u"C:\\Samples", true); }, u"C:\\Samples\\", u"", Path::kFolder,
         "a directory gets its backslash and makes a folder"},
        {u"C:\\a.nki<x", [](Path& p) { p.setName(u"b"); }, u"C:\\b.nki", u"<x", Path::kFile,
         "renaming keeps the extension and the sub-path"},
        {u"C:\\a.wav<x", [](Path& p) { p.setPath(u"C:\\c.wav"); }, u"C:\\c.wav", u"<x", Path::kFile,
         "a new file text without '<' keeps the sub-path"},
        {u"C:\\a.wav<x", [](Path& p) { p.setPath(u"C:\\d\\"); }, u"C:\\d\\", u"", Path::kFolder,
         "a folder has no sub-path"},
        {u"C:\\a\\", [](Path& p) { p.setFileName(u"f.txt", true); }, u"C:\\a\\f.txt", u"", Path::kFile,
         "a file name turns a folder into a file"},
        {u"C:\\x.wav", [](Path& p) { p.setExtension(u"aif"); }, u"C:\\x.aif", u"", Path::kFile,
         "the extension is replaced, its dot added"},
        {u"C:\\x.wav", [](Path& p) { p.setExtensionText(u".mid", true); }, u"C:\\x.mid", u"", Path::kFile,
         "an extension given with its dot"},
        {u"C:\\x.wav", [](Path& p) { p.appendToFileName(u"bak", false); }, u"C:\\x.wav.bak", u"", Path::kFile,
         "appending keeps the old extension in the name"},
        {u"C:\\a\\x.wav", [](Path& p) { p.setVolume(u"D:"); }, u"D:\\a\\x.wav", u"", Path::kFile,
         "a new volume keeps the rest"},
        {u"C:\\a\\x.wav", [](Path& p) { p.setDirectory(u"/b/", false); }, u"C:\\b\\x.wav", u"", Path::kFile,
         "a directory relative to the volume; a file stays a file"},
        {u"C:\\x.wav", [](Path& p) { p.applyDefaultExtension(); }, u"C:\\x.*", u"", Path::kFile,
         "an untyped file takes the default type's extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        Path path{String(c.start)};
        c.change(path);
        EXPECT_EQ(utf8(path.fullPath()), utf8(c.full));
        EXPECT_EQ(utf8(path.containerSubPath()), utf8(c.subPath));
        EXPECT_EQ(path.kind(), c.kind);
    }
}

// Detection looks up the extension without regard to case, and its result says whether the type
// changed, not whether the path has one.
TEST(Path, detectsTheTypeOfItsExtension) {
    files_test::ensureStandardTypes();
    const FileTypeRegistry& registry = FileTypeRegistry::global();
    Path wav(u"C:\\x.WAV");
    // The first call moves the type from null to the registry's type 3 and returns true. The
    // second finds the same type and returns false, so false must not be read as "unknown type".
    EXPECT_TRUE(wav.detectFileType());
    EXPECT_EQ(wav.fileType(), registry.getType(3));
    EXPECT_FALSE(wav.detectFileType()) << "no change the second time";
    Path text(u"C:\\x.txt");
    // Here false means that no type matched, and the type stays null. Callers tell the two cases
    // apart by looking at fileType().
    EXPECT_FALSE(text.detectFileType());
    EXPECT_EQ(text.fileType(), nullptr) << "the default type is never detected";
    Path typed(u"C:\\y.jpg");
    // Detection has to come first: applyDefaultExtension uses the type that is already set. With
    // it .jpg becomes .jpeg; without a type the same call would write the default .*, as in the
    // setter table.
    typed.detectFileType();
    typed.applyDefaultExtension();
    EXPECT_EQ(utf8(typed.fullPath()), "C:\\y.jpeg") << "the type's first extension";
    // getExtension() leaves the dot off and keeps the case as written, unlike extension(), which
    // returns .wav with its dot.
    EXPECT_EQ(utf8(Path(u"x.WAV").getExtension()), "WAV");
    EXPECT_EQ(utf8(Path(u"x").getExtension()), "");
}

// A path can own a second path, the link it was reached through. Copying must duplicate that
// object, and clearing must drop it.
TEST(Path, copiesAndComparesWithTheirLinkOrigin) {
    Path target(u"C:\\t.wav<sub");
    target.setLinkOrigin(Path(u"C:\\t.lnk"));
    const Path copy = target;
    // A fatal check, because the pointer is dereferenced below.
    ASSERT_NE(copy.linkOrigin(), nullptr);
    EXPECT_NE(copy.linkOrigin(), target.linkOrigin()) << "a deep copy";
    EXPECT_EQ(utf8(copy.linkOrigin()->fullPath()), "C:\\t.lnk");
    EXPECT_TRUE(copy.isSameAs(target));
    EXPECT_FALSE(Path(u"C:\\t.wav<other").isSameAs(target)) << "the sub-path counts";
    EXPECT_FALSE(Path(u"c:\\t.wav<sub").isSameAs(target)) << "case counts";
    Path assigned;
    assigned = target;
    // Self-assignment has to leave the text, the sub-path and the owned link origin intact. An
    // assignment that released its own link origin before copying would read freed memory here.
    assigned = assigned;
    EXPECT_TRUE(assigned.isSameAs(target));
    // clear() empties more than the text: the link origin goes with it. The copies made above own
    // theirs and are not affected.
    target.clear();
    EXPECT_EQ(target.linkOrigin(), nullptr);
    EXPECT_TRUE(target.isEmpty());
}

// The tokenizer walks the components of a text from the front or from the back. Both directions
// skip runs of backslashes, so neither yields an empty component.
TEST(PathTokenizer, readsComponentsFromEitherEnd) {
    const struct {
        const char16_t* text;
        bool fromBack;
        std::vector<std::string> expected;
        const char* catches;
    } cases[] = {
        {u"C:\\a\\b\\", false, {"C:", "a", "b"}, "in order from the front"},
        {u"C:\\a\\b\\", true, {"b", "a", "C:"}, "the last component first from the back"},
        {u"\\\\\\a\\\\b", false, {"a", "b"}, "runs of separators count as one"},
        {u"\\\\\\a\\\\b\\\\", true, {"b", "a"}, "trailing separators give no empty component"},
        {u"", false, {}, "an empty text has no component"},
        {u"a/b", false, {"a/b"}, "only backslashes separate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<std::string> got;
        for (PathTokenizer t = c.fromBack ? tokenizePathFromEnd(c.text) : tokenizePath(c.text); !t.atEnd();
             t.next())
            got.push_back(utf8(t.component()));
        EXPECT_EQ(got, c.expected);
    }
}

// Every row is converted to a URL and back, and must return to exactly the text it started from.
// That holds only if whatever one direction escapes is unescaped by the other: the % in 100% is
// written as %25 and read back as one character.
TEST(PathUrl, convertsBetweenPathsAndFileUrls) {
    const struct {
        const char16_t* path;
        const char16_t* url;
        const char* catches;
    } cases[] = {
        {u"C:\\a b\\x.wav", u"file:///C:/a%20b/x.wav", "spaces are escaped"},
        {u"\\\\server\\share\\x", u"file://server/share/x", "a UNC path names its host"},
        {u"C:\\100%\\#1", u"file:///C:/100%25/%231", "percent and hash are escaped"},
        {u"C:\\Gr\u00fc\u00dfe\\\u00e4.wav", u"file:///C:/Gr\u00fc\u00dfe/\u00e4.wav",
         "letters beyond ASCII stay"},
        {u"C:\\", u"file:///C:/", "the root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<String> url = urlFromPathText(c.path);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(utf8(*url), utf8(c.url));
        EXPECT_TRUE(isFileUrl(*url));
        const std::optional<String> back = pathTextFromUrl(*url);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(utf8(*back), utf8(c.path));
    }
    // A relative text comes back unchanged in a filled optional, so has_value() alone does not
    // tell that a URL was made; isFileUrl does.
    EXPECT_EQ(utf8(*urlFromPathText(u"rel\\x.wav")), "rel\\x.wav") << "a relative path is no URL";
    // The scheme matches in any case, and the host localhost is treated like no host, giving a
    // drive path and not a UNC one. value_or puts in a text that cannot match, so a failed
    // conversion shows up as a failed comparison.
    EXPECT_EQ(utf8(pathTextFromUrl(u"FILE://localhost/C:/x").value_or(u"?")), "C:\\x");
    EXPECT_FALSE(pathTextFromUrl(u"http://host/x").has_value());
}

// A URL is made in a buffer of 2084 units and a path made from one in a buffer of 260, each with its
// terminator: 2083 and 259 units are the longest that fit.
TEST(PathUrl, refusesWhatDoesNotFitItsBufferWithItsTerminator) {
    const String urlStart = u"file:///C:/";
    const String pathStart = u"C:\\";
    struct BoundCase {
        // The length of the result wanted, without its terminator.
        std::size_t units;
        bool fits;
    };
    const BoundCase urlCases[] = {{2082, true}, {2083, true}, {2084, false}};
    for (const BoundCase& c : urlCases) {
        SCOPED_TRACE("a URL of " + std::to_string(c.units) + " units");
        const std::optional<String> url =
            urlFromPathText(pathStart + String(c.units - urlStart.size(), u'a'));
        // The fatal check keeps the size comparison from reading an empty optional when a fitting
        // length is refused.
        ASSERT_EQ(url.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(url->size(), c.units);
        }
    }
    const BoundCase pathCases[] = {{258, true}, {259, true}, {260, false}};
    for (const BoundCase& c : pathCases) {
        SCOPED_TRACE("a path of " + std::to_string(c.units) + " units");
        const std::optional<String> path =
            pathTextFromUrl(urlStart + String(c.units - pathStart.size(), u'a'));
        ASSERT_EQ(path.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(path->size(), c.units);
        }
    }
}

namespace {

// A path and its exact stored bytes, two hex digits to a byte. Each row is used in both
// directions, so a change to the writer that the reader follows still fails here: stored records
// must keep their form.
struct RecordCase {
    const char16_t* path;
    const char* recordHex;
    const char* catches;
};

// version 3, style 1, kind, the URL, for a file its sub-path, a zero byte
const RecordCase kRecords[] = {
    {u"C:\\a b\\x.wav",
     "03000000"
     "01"
     "01"
     "66696c653a2f2f2f433a2f6125323062"
     "2f782e776176"
     "00",
     "a file as a URL with an escaped space"},
    {u"C:\\Samples\\",
     "03000000"
     "01"
     "02"
     "66696c653a2f2f2f433a2f53616d706c65732f"
     "00",
     "a folder"},
    {u"C:\\k.wav<Lib",
     "03000000"
     "01"
     "01"
     "66696c653a2f2f2f433a2f6b2e776176"
     "3c4c6962"
     "00",
     "a file's sub-path follows its URL"},
    {u"\\\\srv\\sh\\y.aif",
     "03000000"
     "01"
     "01"
     "66696c653a2f2f7372762f73682f792e616966"
     "00",
     "a UNC file"},
    {u"D:",
     "03000000"
     "01"
     "03"
     "66696c653a2f2f2f443a"
     "00",
     "a volume"},
    {u"",
     "03000000"
     "01"
     "00"
     "00",
     "the empty path"},
    // Names that are not URLs are stored as their text, and read back as they were written.
    {u"a.png",
     "03000000"
     "01"
     "01"
     "612e706e67"
     "00",
     "a relative name"},
    {u"pics\\a.png",
     "03000000"
     "01"
     "01"
     "706963735c612e706e67"
     "00",
     "a relative name in a folder"},
    {u"\\pics\\a.png",
     "03000000"
     "01"
     "01"
     "5c706963735c612e706e67"
     "00",
     "a rooted name without a drive"},
    {u"Gr\u00f6\u00dfe.png",
     "03000000"
     "01"
     "01"
     "4772c3b6c39f652e706e67"
     "00",
     "a relative name beyond ASCII"},
    {u"C:\\Bilder\\Gr\u00f6\u00dfe.png",
     "03000000"
     "01"
     "01"
     "66696c653a2f2f2f433a2f42696c6465722f4772c3b6c39f652e706e67"
     "00",
     "a drive path beyond ASCII"},
};

} // namespace

// Writes each path and compares the bytes, then reads the expected bytes, not the written ones, so
// an error in the writer cannot hide one in the reader.
TEST(PathRecord, writesAndReadsVersionThree) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(c.catches);
        const Path path{String(c.path)};
        MemoryStream out;
        // The storage is opened for growing before the write, since the length of the record
        // depends on the path.
        out.storage().openGrowing(IStorage::kReadWrite, 0, 64);
        path.write(out);
        EXPECT_EQ(hex(files_test::writtenBytes(out)), c.recordHex);

        // The extra byte after the record is a marker. If read() stops early or takes one byte too
        // many, the readInt8 below does not return 0x7f.
        files_test::ReadStream in(unhex(c.recordHex) + "\x7f");
        // Reading starts from a path that already holds a file, to show that read() replaces
        // everything. The record of the empty path must leave none of the old text.
        Path read(u"C:\\previous.wav");
        read.read(in);
        EXPECT_TRUE(read.isSameAs(path));
        EXPECT_EQ(read.kind(), path.kind());
        EXPECT_EQ(in.readInt8(), 0x7f) << "the record is consumed exactly";
    }
}

// The record ends at its zero byte, not at the size of any buffer. The path in it would be 5003
// units long, far over the 259 that fit, so it is given up, but its bytes still have to be
// consumed or every later field of the stream would be read from the wrong place.
TEST(PathRecord, consumesALongRecordThroughItsZero) {
    std::string record = unhex("030000000101") + "file:///C:/" + std::string(5000, 'a');
    record.push_back('\0');
    // The bytes 44 33 22 11 are a little-endian integer, read below as 0x11223344.
    record += unhex("44332211");
    files_test::ReadStream in(record);
    Path path;
    path.read(in);
    EXPECT_EQ(in.readInt32(), 0x11223344) << "the next field is read from its place";
    EXPECT_TRUE(in.isGood());
    EXPECT_TRUE(path.isEmpty()) << "a path too long for the system's buffer reads as none";
}

// Versions before 3 hold a version, a style, a kind, and then counted texts: volume and directory
// for a folder, name and extension in addition for a file, the volume alone for kind 3, and
// nothing for kind 0.
TEST(PathRecord, readsOlderVersions) {
    // Builds one counted text: a four-byte little-endian count, then the bytes without a
    // terminator. Just the lowest count byte is filled in, so the text must stay below 256 bytes.
    const auto narrow = [](const std::string& text) {
        std::string out = unhex("00000000");
        out[0] = static_cast<char>(text.size());
        return out + text;
    };
    // The same style byte can mean different things: style 3 is a POSIX record in version 2 but a
    // Macintosh one in version 1. For both, the stored volume is dropped and the folder goes to
    // the system drive, so Mac HD with :Users:a: becomes C:\Users\a\. A row that cannot be read
    // must give the empty path and not a partial one.
    const struct {
        std::string record;
        const char16_t* full;
        std::int32_t kind;
        const char* catches;
    } cases[] = {
        {unhex("02000000"
               "03"
               "02") +
             narrow("/Volumes/X") + narrow("/Users/a/"),
         u"C:\\Users\\a\\", Path::kFolder, "a POSIX record lands on the system drive"},
        {unhex("01000000"
               "03"
               "01") +
             narrow("Mac HD") + narrow(":Users:a:") + narrow("x") + narrow(".aif"),
         u"C:\\Users\\a\\x.aif", Path::kFile, "style 3 in version 1 is a Macintosh record"},
        {unhex("02000000"
               "01"
               "01") +
             narrow("D:") + narrow("\\x\\") + narrow("y") + narrow(""),
         u"D:\\x\\y.", Path::kFile, "a name without extension ends with a bare dot"},
        {unhex("02000000"
               "01"
               "01") +
             narrow("C:") + narrow("\\") + narrow("caf\xe9") + narrow(".wav"),
         u"C:\\caf\u00e9.wav", Path::kFile, "texts are in the ANSI code page"},
        {unhex("02000000"
               "02"
               "01") +
             narrow("HD") + narrow(":") + narrow("\x8e") + narrow(".aif"),
         u"C:\\\u00e9.aif", Path::kFile, "a Macintosh record's texts are in the Macintosh code page"},
        {unhex("02000000"
               "01"
               "03") +
             narrow("E:"),
         u"E:", Path::kVolume, "a volume record"},
        {unhex("00000000"
               "01"
               "00"),
         u"", Path::kNone, "kind 0 reads nothing more"},
        {unhex("02000000"
               "01"
               "45"),
         u"", Path::kNone, "an unknown kind names nothing: the empty path, as it is written back"},
        {unhex("02000000"
               "01"
               "02") +
             narrow("") + narrow(""),
         u"", Path::kNone, "a folder record of empty texts"},
        {unhex("02000000"
               "01"
               "01") +
             narrow("C:") + unhex("ffffff7f"),
         u"", Path::kNone, "a count beyond the record reads as no path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::ReadStream in(c.record);
        Path path;
        path.read(in);
        EXPECT_EQ(utf8(path.fullPath()), utf8(c.full));
        EXPECT_EQ(path.kind(), c.kind);
    }
}

// Gives each test its own settings root and its own folder for files, with that folder also mapped
// as drive D:. The fixture thus reaches one folder by two names: files.text() and D:\.
class PathSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any key is created, since the keys are to land in the temporary root
        // and not in the real settings.
        platform::setSettingsRootForTesting(settings.system());
        auto key = platform::SettingsKey::create(platform::Hive::user, kVolumeMapKey);
        ASSERT_TRUE(key.has_value());
        // The mapped folder ends in a slash on purpose of the join: D:\x\y must give one slash
        // between the folder and x, not two.
        key->writeText("D:", files.system() + "/");
        key->writeText("\\\\srv\\share", "/srv/share-folder");
        auto machine = platform::SettingsKey::create(platform::Hive::machine, kVolumeMapKey);
        ASSERT_TRUE(machine.has_value());
        machine->writeText("M:", "/machine");
        // D: is mapped in both hives with different folders. The user hive has to win, so this
        // value must never show up in a result; M: exists in the machine hive alone and shows the
        // fallback.
        machine->writeText("D:", "/not-this");
    }
    // The root is global. Without the reset, later tests would look for their settings in a folder
    // that belongs to this fixture.
    void TearDown() override { platform::setSettingsRootForTesting(std::nullopt); }

    files_test::TempFolder settings;
    files_test::TempFolder files;
};

// Maps path texts to system paths; an empty optional means that the volume has no folder here.
// Parent steps are resolved inside the volume: in d:\a\..\..\..\etc\passwd the first .. removes a,
// the other two find nothing left to remove, and the result stays below the mapped folder as
// etc/passwd.
TEST_F(PathSystem, mapsVolumesToSystemFolders) {
    const struct {
        const char16_t* text;
        std::optional<std::string> expected;
        const char* catches;
    } cases[] = {
        {u"C:\\a\\b.wav", "/a/b.wav", "C: is the root"},
        {u"c:\\a\\", "/a/", "the drive letter in any case"},
        {u"C:", "/", "the bare drive"},
        {u"D:\\x\\y", files.system() + "/x/y", "a mapped drive, its folder's slash not doubled"},
        {u"d:", files.system(), "a mapped drive in lower case"},
        {u"M:\\z", "/machine/z", "the machine hive when the user hive has none"},
        {u"E:\\x", std::nullopt, "an unmapped drive"},
        {u"\\\\srv\\share\\z", "/srv/share-folder/z", "a mapped network volume"},
        {u"\\\\other\\s\\z", std::nullopt, "an unmapped network volume"},
        {u"\\\\SRV\\Share\\z", "/srv/share-folder/z", "a network volume in another case"},
        {u"D:\\..\\x", files.system() + "/x", "a parent of a mapped drive's root is the root"},
        {u"d:\\a\\..\\..\\..\\etc\\passwd", files.system() + "/etc/passwd",
         "parents past the root stop there"},
        {u"D:..\\x", files.system() + "/x", "a parent right after the drive"},
        {u"\\\\srv\\share\\..\\x", "/srv/share-folder/x", "a parent of a network volume's root"},
        {u"D:\\a\\.\\b\\..\\c\\", files.system() + "/a/c/", "dots resolved, the trailing separator kept"},
        {u"C:\\a\\..\\..\\b", "/b", "the root drive stops at its root too"},
        {u"rel\\x", "rel/x", "a relative path stays relative"},
        {u"", std::nullopt, "no text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(systemPathFor(c.text), c.expected);
    }
    // The way back puts an absolute system path on drive C:, which stands for the system root, and
    // leaves a relative one relative.
    EXPECT_EQ(utf8(pathTextFromSystem("/tmp/a b/c")), "C:\\tmp\\a b\\c");
    EXPECT_EQ(utf8(pathTextFromSystem("x/y")), "x\\y");
}

TEST(PathVolumeMap, isFoundUnderAKeySpeltInAnotherCase) {
    // Written beside the registry's machine key ("SOFTWARE\\Quorvane\\KV 70"): one key to a registry.
    files_test::TempFolder settings;
    platform::setSettingsRootForTesting(settings.system());
    auto key = platform::SettingsKey::create(platform::Hive::machine, "SOFTWARE\\QUORVANE\\volumes");
    ASSERT_TRUE(key.has_value());
    key->writeText("N:", "/upper");
    EXPECT_EQ(systemPathFor(u"N:\\z"), std::optional<std::string>("/upper/z"));
    platform::setSettingsRootForTesting(std::nullopt);
}

// Runs queries and changes against a real temporary folder. The steps build on one another: the
// directories made first hold the file that is later found, reached through D: and deleted.
TEST_F(PathSystem, answersFileQueries) {
    files_test::ensureStandardTypes();
    const String root = files.text();
    EXPECT_TRUE(isDirectory(Path(root)));
    EXPECT_TRUE(fileExists(Path(root)));
    EXPECT_TRUE(isDirectory(Path(u"C:")));

    // The trailing backslash makes this parse as a folder. Without it, c would be a file name and
    // the path would name the folder a\b.
    const Path deep(root + u"a\\b\\c\\");
    // Neither a nor a\b exists yet, so a single level cannot be made. This has to run before the
    // recursive call, which creates them.
    EXPECT_FALSE(createDirectory(deep, false)) << "one level at a time without recursion";
    EXPECT_TRUE(createDirectory(deep, true));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(createDirectory(deep, true)) << "existing levels count as made";
    EXPECT_TRUE(createSingleDirectory(deep));

    const Path file(root + u"a\\x.wav");
    EXPECT_FALSE(fileExists(file));
    files_test::writeFile(files.system("a/x.wav"), "RIFF");
    EXPECT_TRUE(fileExists(file));
    // isDirectory tests the directory part of a path, so true for a file path does not mean that
    // the file itself is a folder, or even that it exists.
    EXPECT_TRUE(isDirectory(file)) << "a file path asks about its folder";
    EXPECT_FALSE(fileExists(Path(root + u"a\\x.wav<item"))) << "a container item is not a plain file";
    EXPECT_TRUE(fileExists(Path(u"D:\\a\\x.wav"))) << "through a mapped drive";
    EXPECT_FALSE(fileExists(Path(u"E:\\a\\x.wav"))) << "an unmapped drive is not listed";
    EXPECT_FALSE(isDirectory(Path(u"E:\\")));
    EXPECT_TRUE(deleteFile(file));
    EXPECT_FALSE(fileExists(file));
    // Deleting a file that is already gone reports failure, not success.
    EXPECT_FALSE(deleteFile(file));
    EXPECT_FALSE(isDirectory(Path()));
}

// Feeds small hand-made images to isDynamicLibrary, which must judge by content: every image is
// stored under the same name, lib.dll.
TEST_F(PathSystem, recognisesDynamicLibraries) {
    // Builds a bare PE image: MZ at the start, the header's offset at byte 60 in little-endian
    // order, PE at that offset, and the characteristics 22 bytes after it. Everything else is
    // zero.
    const auto image = [](std::size_t size, std::uint32_t headerOffset, std::uint16_t characteristics) {
        std::string bytes(size, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        for (int i = 0; i < 4; ++i)
            bytes[60 + static_cast<std::size_t>(i)] = static_cast<char>(headerOffset >> (8 * i));
        // The sum is taken in 64 bits. In 32 bits, 0xFFFFFFF0 + 24 would wrap to 8, pass the test,
        // and the writes below would land far outside the string. With offset 570 the sum is 594,
        // over 584, so no header is written.
        if (std::uint64_t{headerOffset} + 24 <= size) {
            bytes[headerOffset] = 'P';
            bytes[headerOffset + 1] = 'E';
            bytes[headerOffset + 22] = static_cast<char>(characteristics & 0xFF);
            bytes[headerOffset + 23] = static_cast<char>(characteristics >> 8);
        }
        return bytes;
    };
    // Builds an ELF header with just the magic, the little-endian mark and the type at byte 16. It
    // has no program headers, so nothing in it names an interpreter.
    const auto elf = [](char type) {
        std::string bytes(584, '\0');
        bytes.replace(0, 4,
                      "\x7f"
                      "ELF");
        bytes[5] = 1;
        bytes[16] = type;
        return bytes;
    };
    // 0x2102 and 0x0102 differ in the bit 0x2000, which marks a DLL. The 583-byte row is otherwise
    // the same as the first one and shows that 584 bytes is the smallest size accepted.
    const struct {
        std::string bytes;
        bool expected;
        const char* catches;
    } cases[] = {
        {image(584, 0x80, 0x2102), true, "a PE image with the DLL bit"},
        {image(584, 0x80, 0x0102), false, "a PE program"},
        {image(583, 0x80, 0x2102), false, "shorter than 584 bytes"},
        {image(584, 570, 0x2102), false, "a header too far for its characteristics"},
        {image(584, 0xFFFFFFF0u, 0x2102), false, "a header offset far outside"},
        {elf(3), true, "an ELF shared object"},
        {elf(2), false, "an ELF program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::writeFile(files.system("lib.dll"), c.bytes);
        EXPECT_EQ(isDynamicLibrary(Path(files.text() + u"lib.dll")), c.expected);
    }
    EXPECT_FALSE(isDynamicLibrary(Path(files.text() + u"missing.dll")));

    // A position-independent program is an ELF shared object too, but not a library.
    const auto program = [] {
        // The type alone would make this a library, as in elf(3). The deciding mark is in the
        // second program header, at byte 64 + 56 = 120; the first is all zero, so the search has
        // to go past it.
        std::string bytes = std::string(584, '\0');
        bytes.replace(0, 4,
                      "\x7f"
                      "ELF");
        bytes[4] = 2;   // 64-bit
        bytes[5] = 1;   // little-endian
        bytes[16] = 3;  // shared object
        bytes[32] = 64; // program headers right after the file header
        bytes[54] = 56; // each 56 bytes
        bytes[56] = 2;
        bytes[64 + 56] = 3; // the second names an interpreter
        return bytes;
    };
    files_test::writeFile(files.system("lib.dll"), program());
    EXPECT_FALSE(isDynamicLibrary(Path(files.text() + u"lib.dll"))) << "a made position-independent program";
    // readlink writes no terminator. The array starts zeroed and the call may fill one byte less
    // than its size, so the text is terminated even at full length.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_FALSE(isDynamicLibrary(Path(pathTextFromSystem(self)))) << "this test program";
    // dladdr fills in the file that holds the given address. std::terminate lives in the C++
    // runtime, which gives a real shared library to test without a fixed path.
    Dl_info library{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::terminate), &library), 0);
    ASSERT_NE(library.dli_fname, nullptr);
    EXPECT_TRUE(isDynamicLibrary(Path(pathTextFromSystem(library.dli_fname)))) << library.dli_fname;
}
