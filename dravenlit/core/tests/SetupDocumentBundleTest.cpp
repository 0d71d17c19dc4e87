/*
 * Restores folders from a bundle embedded in the module and checks what reaches the disk. The
 * tests build the bundle's bytes from nested file and folder entries, often with one entry
 * deliberately wrong, and the fixture embeds them and starts the restore. treeOf then turns the
 * result into a map that can be compared with the expected tree in one step, so surplus files show
 * up as well as missing ones. The embedded file outlives a single call, so the fixture removes it
 * after each test together with the temporary folder.
 */
#include "dravenlit/core/SetupDocumentBundle.h"

#include "BundleWriter.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>; // relative path → contents, "<folder>" for a folder
// Marks a folder in a Tree, which keeps it apart from an empty file, whose contents are "". A test
// file must not hold this very text.
const std::string kFolder = "<folder>";

// A file that cannot be opened reads as empty, so a comparison with "" does not prove that it
// exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the contents can be read back at
// once. An existing file is replaced, and the parent folder must already exist.
void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

Tree treeOf(const fs::path& root) {
    Tree tree;
    // A missing root gives the same empty tree as an empty folder; a test that needs the
    // difference asks the file system directly. Without this line the iterator would throw.
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).string();
        tree[relative] = item.is_directory() ? kFolder : readFile(item.path());
    }
    return tree;
}

// Bytes that zlib cannot make smaller.
std::string noise(std::size_t count) {
    std::string bytes;
    // The fixed start makes every call with the same count answer the same bytes, so a test can
    // call noise once for the bundle and again for the expected tree.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        // The unsigned arithmetic wraps at 32 bits, which is well defined. The first step gives
        // 87628868, whose top byte is 5.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

// Gives 304 bytes that differ by seed. The step of 7 shares no factor with 256, so 300 steps pass
// through every byte value; with seed 1 the zero byte comes at i = 73, where 1 + 511 = 512.
std::string binaryPreset(char seed) {
    std::string bytes = "DK3p";
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(seed + i * 7)); // zero bytes and bytes above 127 among them
    return bytes;
}

// What the factory presets hold in most tests, and the tree they restore to.
std::vector<BundleEntry> factoryPresets() {
    // Covers an empty file, binary contents, two levels of nesting and a long file that compresses
    // to very little. A change here needs the same change in factoryTree.
    return {
        fileEntry("Warm.dqp", binaryPreset(1)),
        fileEntry("Empty.dqp", ""),
        folderEntry("Mixing", {fileEntry("Vocal.dqp", binaryPreset(2)),
                               folderEntry("Deep", {fileEntry("Bass.dqp", std::string(100000, 'b'))})}),
    };
}

Tree factoryTree() {
    return {{"Warm.dqp", binaryPreset(1)}, {"Empty.dqp", ""},
            {"Mixing", kFolder},           {"Mixing/Vocal.dqp", binaryPreset(2)},
            {"Mixing/Deep", kFolder},      {"Mixing/Deep/Bass.dqp", std::string(100000, 'b')}};
}

// The empty folder comes first, so finding the presets means stepping over another entry. The
// presets must stay last, because the test that cuts the bundle works out their end from the end
// of the bundle.
std::string standardBundle() {
    return writeBundle({folderEntry("ApplicationData", {}), folderEntry("FactoryPresets", factoryPresets())});
}

class SetupDocumentBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("dvl-bundle-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run may have left a folder of the same name.
        fs::remove_all(root);
        fs::create_directories(root);
        // Only named here, not created, so a test can tell whether the restore made it.
        destination = root / "Presets";
    }
    void TearDown() override {
        // The embedded file is shared by all tests of the program; left in place, it would be
        // found by the test that expects a module without a bundle.
        removeEmbeddedFile(SetupDocumentBundle::kResourceName);
        fs::remove_all(root);
    }

    // Replaces the embedded bundle on every call, so one test can restore several bundles in turn.
    // The target is converted because the restore takes paths in the framework's form.
    bool restore(const std::string& bundle, const std::string& folderName, bool overwrite,
                 const fs::path& target) {
        setEmbeddedFile(SetupDocumentBundle::kResourceName, bundle);
        return restoreBundleFolder(folderName, frameworkPathOf(target.string()), overwrite);
    }
    bool restore(const std::string& bundle, const std::string& folderName = "FactoryPresets",
                 bool overwrite = true) {
        return restore(bundle, folderName, overwrite, destination);
    }

    // The factory presets with one entry put between a good file before it and a good folder after it.
    static std::string bundleAround(const BundleEntry& entry) {
        return writeBundle(
            {folderEntry("FactoryPresets", {fileEntry("Before.dqp", "before"), entry,
                                            folderEntry("After", {fileEntry("a.dqp", "after")})})});
    }
    // The entry in the middle is not part of this tree; a test that expects something at its place
    // adds it.
    static Tree treeAround() {
        return {{"Before.dqp", "before"}, {"After", kFolder}, {"After/a.dqp", "after"}};
    }

    fs::path root;
    fs::path destination;
};

} // namespace

TEST_F(SetupDocumentBundleTest, restoresTheContentOfTheNamedFolderWithItsNestedFolders) {
    EXPECT_TRUE(restore(standardBundle()));
    EXPECT_EQ(treeOf(destination), factoryTree());

    EXPECT_TRUE(restore(standardBundle(), "ApplicationData", true, root / "Data"));
    // The empty tree checked next would also come from a missing folder, so this line proves that
    // the folder was made.
    EXPECT_TRUE(fs::is_directory(root / "Data")) << "an empty folder is made all the same";
    EXPECT_TRUE(treeOf(root / "Data").empty());

    EXPECT_TRUE(restore(standardBundle(), "FactoryPresets", true, root / "Other\\"))
        << "a trailing backslash of the destination is dropped";
    EXPECT_EQ(treeOf(root / "Other"), factoryTree());
}

TEST_F(SetupDocumentBundleTest, findsATopLevelFolderByNameWithoutRegardToCase) {
    struct Case {
        const char* name;
        bool found;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {"FactoryPresets", true, "the name as written"},
        {"factorypresets", true, "asked for in lower case"},
        {"FACTORYPRESETS", true, "asked for in upper case"},
        {"Factory", false, "a prefix is another name"},
        {"Manuals", false, "a folder the bundle does not have"},
        {"ReadMe", false, "a file of that name is no folder"},
    };
    // A file with the wanted name stands before the folder, so the search must go by the kind of
    // entry too and not stop at the first matching name.
    const std::string bundle =
        writeBundle({fileEntry("ReadMe", "text"), fileEntry("FactoryPresets", "a file"),
                     folderEntry("FactoryPresets", factoryPresets())});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        fs::remove_all(destination);
        EXPECT_EQ(restore(bundle, c.name), c.found);
        EXPECT_EQ(treeOf(destination), c.found ? factoryTree() : Tree{});
    }
}

TEST_F(SetupDocumentBundleTest, keepsTheUsersFilesUnlessAskedToOverwrite) {
    ASSERT_TRUE(restore(standardBundle()));
    // One file is changed and one deleted, so the restore without overwriting must decide file by
    // file and not skip a destination that already exists.
    writeFile(destination / "Warm.dqp", "changed by the user");
    fs::remove(destination / "Mixing" / "Vocal.dqp");

    EXPECT_TRUE(restore(standardBundle(), "FactoryPresets", false));
    Tree kept = factoryTree();
    kept["Warm.dqp"] = "changed by the user";
    EXPECT_EQ(treeOf(destination), kept) << "the changed file stays, the deleted one is back";

    EXPECT_TRUE(restore(standardBundle(), "FactoryPresets", true));
    EXPECT_EQ(treeOf(destination), factoryTree());
}

TEST_F(SetupDocumentBundleTest, aFileThatDoesNotInflateToItsSizeFailsWhileTheOthersAreRestored) {
    const std::string contents = binaryPreset(3);
    const std::string stream = compressed(contents);
    const auto statedSize = static_cast<std::int32_t>(contents.size());
    struct Case {
        std::optional<std::string> data;
        std::int32_t size;
        const char* catches;
    };
    // The contents are 304 bytes long, so the first two cases state 305 and 303. Cutting 6 bytes
    // removes the 4-byte checksum that ends a zlib stream and 2 bytes before it. The byte 0x55
    // cannot begin a zlib stream, whose first byte has 8 in its low half.
    const Case kCases[] = {
        {std::nullopt, statedSize + 1, "the stream ends before the buffer is full"},
        {std::nullopt, statedSize - 1, "the stream runs on past the buffer"},
        {stream.substr(0, stream.size() - 6), statedSize, "the stream is cut"},
        {std::string(40, '\x55'), statedSize, "the data is no zlib stream"},
        {std::nullopt, SetupDocumentBundle::kMaximumFileBytes + 1, "a size beyond any document is refused"},
        {std::nullopt, 0x7FFFFFFF, "the largest size a header can state"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        fs::remove_all(destination);
        fs::create_directories(destination);
        // The restore runs with overwriting on, so this file survives only if the data is found to
        // be bad before the existing file is touched.
        writeFile(destination / "Broken.dqp", "the user's own");
        BundleEntry broken = fileEntry("Broken.dqp", contents);
        broken.storedData = c.data;
        broken.statedSize = c.size;

        EXPECT_FALSE(restore(bundleAround(broken)));
        Tree expected = treeAround();
        expected["Broken.dqp"] = "the user's own";
        EXPECT_EQ(treeOf(destination), expected) << "a broken entry leaves an existing file as it was";
    }
}

TEST_F(SetupDocumentBundleTest, refusesNamesThatLeaveTheirFolderAndRestoresTheRest) {
    struct Case {
        std::string name;
        // Replaces the length byte when set, which allows a length that does not fit the name.
        std::optional<std::uint8_t> nameLength;
        const char* catches;
    };
    // The name with a zero byte is built with its length, 3 + 1 + 4 = 8, because a string made
    // from the literal alone would end at "nul".
    const Case kCases[] = {
        {"..", std::nullopt, "the parent folder"},
        {".", std::nullopt, "the folder itself"},
        {"a/b.dqp", std::nullopt, "a slash reaches into another folder"},
        {"a\\b.dqp", std::nullopt, "a backslash is a separator of the framework's paths"},
        {"/tmp/escaped.dqp", std::nullopt, "an absolute name"},
        {"\\escaped.dqp", std::nullopt, "an absolute name in the framework's form"},
        {std::string("nul\0.dqp", 8), std::nullopt, "a zero byte would cut the name at the system call"},
        {std::string(67, 'n'), std::uint8_t{68}, "a length beyond the 67-byte name field"},
        {std::string(67, 'n'), std::uint8_t{255}, "the largest length byte"},
    };
    for (const Case& c : kCases) {
        // Each name is tried as a file and as a folder. The folder carries a file, which would
        // show up if the folder were refused but its contents were still restored.
        for (const bool asFolder : {false, true}) {
            SCOPED_TRACE(std::string(c.catches) + (asFolder ? " (folder)" : " (file)"));
            fs::remove_all(destination);
            BundleEntry entry = asFolder ? folderEntry(c.name, {fileEntry("escaped.dqp", "escaped")})
                                         : fileEntry(c.name, "escaped");
            entry.nameLength = c.nameLength;

            EXPECT_FALSE(restore(bundleAround(entry)));
            EXPECT_EQ(treeOf(destination), treeAround()) << "the neighbours are restored, nothing else";
            // Looks from one level higher, since a name such as ".." would put its file next to
            // the destination, where the check above does not see it.
            EXPECT_EQ(treeOf(root), (Tree{{"Presets", kFolder},
                                          {"Presets/Before.dqp", "before"},
                                          {"Presets/After", kFolder},
                                          {"Presets/After/a.dqp", "after"}}))
                << "nothing lands beside the destination";
        }
    }
}

TEST_F(SetupDocumentBundleTest, aBundleThatIsNotOneChangesNothingOnDisk) {
    std::string wrongMagic = standardBundle();
    wrongMagic[7] = '2';
    struct Case {
        std::string bundle;
        const char* catches;
    };
    const Case kCases[] = {
        {wrongMagic, "another format version"},
        {"", "an empty file"},
        {standardBundle().substr(0, 52), "shorter than its lead"},
        {writeBundle({}), "no entries at all"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(restore(c.bundle));
        // Even an empty destination folder would be a change, so its absence is checked and not
        // just an empty tree.
        EXPECT_FALSE(fs::exists(destination));
    }
}

TEST_F(SetupDocumentBundleTest, aBundleCutAnywhereInsideTheFolderRestoresNothingOfIt) {
    const std::string bundle = standardBundle();
    // The presets are the last top-level entry, so taking the top level's end mark off the bundle
    // leaves the exact end of their folder.
    const std::size_t folderEnd = bundle.size() - kBundleEndMarkBytes;
    // Every cut: in the lead, in a header, in a file's data, in a nested folder, at its end mark.
    for (std::size_t length = 0; length < folderEnd; ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        // Assertions stop at the first cut that fails; the loop also relies on the destination
        // never being made, since it does not clean up between cuts.
        ASSERT_FALSE(restore(bundle.substr(0, length)));
        ASSERT_FALSE(fs::exists(destination));
    }
    EXPECT_TRUE(restore(bundle.substr(0, folderEnd))) << "the top level's end mark is not needed";
    EXPECT_EQ(treeOf(destination), factoryTree());
}

TEST_F(SetupDocumentBundleTest, anEntryThatClaimsMoreThanItsFolderHoldsEndsThatFolder) {
    BundleEntry oversized = fileEntry("Oversized.dqp", "x");
    // The noise in Padding.dqp does not compress, so the bundle stays long enough to contain the
    // 1000 bytes claimed. A check against the bundle's end alone would therefore accept the entry.
    oversized.statedDataBytes = 1000; // within the bundle, beyond its folder
    const std::string bundle = writeBundle({folderEntry(
        "FactoryPresets",
        {fileEntry("Before.dqp", "before"),
         folderEntry("Short", {fileEntry("First.dqp", "first"), oversized, fileEntry("Lost.dqp", "lost")}),
         folderEntry("After", {fileEntry("a.dqp", "after")}), fileEntry("Padding.dqp", noise(2000))})});

    EXPECT_FALSE(restore(bundle));
    // Lost.dqp is missing because it follows the false size inside Short, while the entries after
    // Short are still found.
    EXPECT_EQ(treeOf(destination), (Tree{{"Before.dqp", "before"},
                                         {"Short", kFolder},
                                         {"Short/First.dqp", "first"},
                                         {"After", kFolder},
                                         {"After/a.dqp", "after"},
                                         {"Padding.dqp", noise(2000)}}));
}

TEST_F(SetupDocumentBundleTest, refusesFoldersNestedDeeperThanItsLimit) {
    // The loop wraps this folder once per permitted level, so there is one "d" more than the limit
    // allows. With a limit of 3 there would be four, and the fourth must not appear.
    BundleEntry deepest = folderEntry("d", {fileEntry("deep.dqp", "deep")});
    for (int level = 1; level <= SetupDocumentBundle::kMaximumFolderDepth; ++level)
        deepest = folderEntry("d", {deepest});
    const std::string bundle =
        writeBundle({folderEntry("FactoryPresets", {fileEntry("Top.dqp", "top"), deepest})});

    EXPECT_FALSE(restore(bundle));
    EXPECT_EQ(readFile(destination / "Top.dqp"), "top");
    fs::path allowed = destination;
    for (int level = 1; level <= SetupDocumentBundle::kMaximumFolderDepth; ++level)
        allowed /= "d";
    EXPECT_TRUE(fs::is_directory(allowed)) << "folders up to the limit are made";
    EXPECT_FALSE(fs::exists(allowed / "d"));
}

TEST_F(SetupDocumentBundleTest, aModuleWithoutBundleRestoresNothing) {
    // Calls the function directly, because the fixture's restore would embed a bundle first.
    EXPECT_FALSE(restoreBundleFolder("FactoryPresets", frameworkPathOf(destination.string()), true));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(SetupDocumentBundleTest, restoreSetupDocumentsFillsTheProductsFoldersAndRescansThePresets) {
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
    // The variables above are set before any folder is asked for, so folders taken from them lie
    // under the test's root.
    const VersionInfo& info = VersionInfo::initialize("Kel-M", {0, 3, 1, false, 0});
    std::vector<std::string> rescanned;
    // The hook keeps a reference to the local list, so it must be cleared before the test returns.
    setPresetRescanHook([&rescanned](const std::string& folder) { rescanned.push_back(folder); });
    const fs::path dataFolder = systemPathOf(info.dataFolder());
    const fs::path defaultPresets = systemPathOf(info.defaultPresetFolder());

    setEmbeddedFile(SetupDocumentBundle::kResourceName,
                    writeBundle({folderEntry("ApplicationData", {fileEntry("Settings.txt", "settings")}),
                                 folderEntry("FactoryPresets", factoryPresets())}));
    EXPECT_TRUE(restoreSetupDocuments(true));
    EXPECT_EQ(readFile(dataFolder / "Settings.txt"), "settings");
    EXPECT_EQ(treeOf(defaultPresets), factoryTree());

    const std::string chosen = frameworkPathOf((root / "Chosen").string());
    EXPECT_TRUE(restoreSetupDocuments(true, chosen)) << "the preset root the caller names";
    EXPECT_EQ(treeOf(root / "Chosen"), factoryTree());

    // This bundle has no presets, so their restore fails, yet the data folder must still receive
    // its file.
    setEmbeddedFile(SetupDocumentBundle::kResourceName,
                    writeBundle({folderEntry("ApplicationData", {fileEntry("More.txt", "more")})}));
    EXPECT_FALSE(restoreSetupDocuments(true)) << "the presets' result is the answer";
    EXPECT_EQ(readFile(dataFolder / "More.txt"), "more");

    // Three restores give three entries in order: the default folder, the chosen one, and the
    // default again for the restore that failed.
    EXPECT_EQ(rescanned,
              (std::vector<std::string>{info.defaultPresetFolder(), chosen, info.defaultPresetFolder()}))
        << "the tree is rescanned after every restore, failed or not";

    setPresetRescanHook({});
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
}
