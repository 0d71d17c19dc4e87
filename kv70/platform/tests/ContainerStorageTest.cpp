/*
 * Runs the container code on real files in a temporary folder: opening a container with its parts,
 * resolving a sub-path to an item, reading and writing through an item window or a stream, and
 * recognising or measuring files. Tests build bytes with ContainerWriter, put them on disk, open
 * them and compare results, diagnostics and often the files themselves afterwards. The positions
 * that the writer records for its tables and contents serve as the expected offsets. Damaged input
 * is made by overwriting single fields or cutting bytes off the end. A recurring rule is that a
 * refused open for writing leaves the files as they were.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "ContainerFixture.h"
#include "kv70/platform/ContainerStorage.h"
#include "kv70/platform/Stream.h"

using namespace Zh::Zbl;
using namespace container_test;

namespace {

constexpr std::int64_t kUnlimited = FileContainerStorage::kUnlimited;

/** A container with a nested container as item 'box', three plain items and an empty one. */
std::string sampleContainer(ContainerWriter& writer) {
    // The outer writer belongs to the caller, who reads the item positions from its tocs()
    // afterwards. Item 'a' exists twice, revision 1 with 5 bytes and revision 2 with 9, so the
    // size tells which one was found.
    ContainerWriter inner;
    inner.toc(tocOf({{u"b", 1, 1, "inner b"}}));
    writer.metadata(metadataBlock(2, 1, 0x5EED))
        .toc(tocOf({{u"a", 12, 1, "alpha"}, {u"box", 13, 1, inner.data()}, {u"empty", 14, 1, ""}}, true))
        .toc(tocOf({{u"a", 15, 2, "alpha two"}, {u"loop.wav", 16, 1, "RIFF....WAVE"}}));
    return writer.data();
}

/** Lowers the process's file-size limit for its lifetime; writes past it fail instead of raising a signal. */
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write passes the limit; once ignored, it lets
        // the write return an error.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Lowers the soft limit alone. The hard limit stays, since an unprivileged process could
        // not raise it again in the destructor.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Comes after the limit is restored, so that no write meets the lowered limit with the old
        // signal action back in place.
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the limit at the end of its own life, possibly while the first object
    // still needs it lowered.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

class ContainerStorageTest : public ::testing::Test {
protected:
    void SetUp() override { files_test::ensureStandardTypes(); }
    // The name is appended as it stands, so it may carry a sub-path behind the file name, as in
    // Bank.ctr<a.
    Path pathOf(const std::u16string& name) const { return Path(folder.text() + String(name)); }
    // Returns as many characters as the storage delivered, so a read clipped at an item's end
    // gives a shorter string.
    std::string read(IStorage& storage, std::uint32_t count) {
        std::string out(count, '\0');
        out.resize(storage.read(out.data(), count));
        return out;
    }

    files_test::TempFolder folder;
};

} // namespace

TEST_F(ContainerStorageTest, resolvesOneSegmentSubPaths) {
    ContainerWriter writer;
    files_test::writeFile(folder.system("Bank.ctr"), sampleContainer(writer));
    const std::size_t alphaTwo = writer.tocs()[1].contentStarts[0];
    struct Case {
        const char16_t* subPath;
        bool resolves;
        std::uint64_t start;
        std::uint64_t size;
        // The sub-path that the storage builds from the item it found: the id <<12> comes back as
        // the name <a, and a failure leaves it empty except where the row says otherwise.
        const char16_t* rebuilt;
        // A piece of the diagnostic, searched for and not compared whole; null where the row
        // succeeds.
        const char16_t* reason;
        const char* catches;
    };
    const Case cases[] = {
        {u"<a", true, alphaTwo, 9, u"<a", nullptr, "the highest revision of a name"},
        {u"<<12>", true, writer.tocs()[0].contentStarts[0], 5, u"<a", nullptr, "an id through the id table"},
        {u"<<16>xyz", true, writer.tocs()[1].contentStarts[1], 12, u"<loop.wav", nullptr,
         "text after an id segment is ignored"},
        {u"abc", false, 0, 0, u"", u"error/no valid subpath", "a text that does not begin with '<'"},
        {u"<box<b", false, 0, 0, u"", u"<box<b - error/name not found", "only one segment resolves"},
        {u"<empty", false, 0, 0, u"", u"error/name not found", "an empty item is not found"},
        {u"<missing", false, 0, 0, u"", u"error/name not found", "an unknown name"},
        {u"<<99>", false, 0, 0, u"", u"error/id not found", "an unknown id"},
        {u"<<12", false, 0, 0, u"", u"malformed/no id sep", "an id without '>'"},
        {u"<<twelve>", false, 0, 0, u"", u"malformed/no id)", "an id that is no number"},
    };
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(pathOf(u"Bank.ctr"), IStorage::kRead, 0, kUnlimited));
    // A path without a sub-path selects no item, which reads as start 0 and size 0.
    EXPECT_EQ(storage.getContentStart(), 0u);
    EXPECT_EQ(storage.getContentSize(), 0u);
    // One storage serves the rows in turn, so a failing row also proves that the result before it
    // is cleared: <<16>xyz leaves a size of 12, and abc right after it must answer 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(storage.openContentFromSubpath(c.subPath, container::kAnyRevision), c.resolves);
        EXPECT_EQ(storage.getContentStart(), c.start);
        EXPECT_EQ(storage.getContentSize(), c.size);
        EXPECT_EQ(storage.subPath(), String(c.rebuilt)) << "the rebuilt sub-path names the item";
        if (c.reason) {
            EXPECT_NE(storage.lastDiagnostic().find(c.reason), String::npos)
                << files_test::utf8(storage.lastDiagnostic());
        }
    }
    // Revision 1 is the 5-byte "alpha", although a later table holds revision 2 with 9 bytes.
    EXPECT_TRUE(storage.openContentFromSubpath(u"<a", 1));
    EXPECT_EQ(storage.getContentSize(), 5u) << "a requested revision";
}

TEST_F(ContainerStorageTest, opensTheDeclaredPartsAndReadsItemsAcrossThem) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 3, 7))
        .toc(tocOf({{u"a", 1, 1, std::string(400, 'a')}, {u"b", 2, 1, std::string(400, 'b')}}));
    const std::size_t aStart = writer.tocs()[0].contentStarts[0];
    // The list gives the sizes of the leading parts, and the last part takes the rest. Part 0 ends
    // after 100 bytes of 'a' and part 1 holds the other 300, so 'b' begins exactly where part 2
    // does.
    writeParts(folder, "Bank.ctr", writer.data(), {aStart + 100, 300});

    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(pathOf(u"Bank.ctr<b"), IStorage::kRead, 0, kUnlimited));
    EXPECT_EQ(storage.partCount(), 3);
    EXPECT_EQ(storage.getPartPath(0), folder.text() + u"Bank.ctr");
    EXPECT_EQ(storage.getPartPath(1), folder.text() + u"Bank.part1");
    EXPECT_EQ(storage.getPartPath(2), folder.text() + u"Bank.part2");
    EXPECT_EQ(storage.carriedValue(), 7u);
    EXPECT_EQ(storage.totalSize(), static_cast<std::int64_t>(writer.data().size()));

    // Neither value can be the right answer, so the checks below prove that the call sets both
    // outputs.
    std::int32_t part = -1;
    std::int64_t start = -1;
    // A seek to a boundary stays in the earlier part, but this lookup names the part that holds
    // the byte. The start it hands back is a position in the whole container, not in the part.
    EXPECT_TRUE(storage.locateOffset(static_cast<std::int64_t>(aStart + 100), part, start));
    EXPECT_EQ(part, 1) << "an offset at a part's end belongs to the next part";
    EXPECT_EQ(start, static_cast<std::int64_t>(aStart + 100));
    // The container's size is one past its last byte, and no part holds that offset.
    EXPECT_FALSE(storage.locateOffset(static_cast<std::int64_t>(writer.data().size()), part, start));

    FileContainerItemStorage item;
    ASSERT_TRUE(item.open(pathOf(u"Bank.ctr<a"), IStorage::kRead, 0));
    EXPECT_EQ(read(item, 250), std::string(250, 'a')) << "the item runs from part 0 into part 1";
    // 400 − 250 = 150 bytes are left of 'a'; the bytes of 'b' that follow it must not come
    // through.
    EXPECT_EQ(read(item, 500), std::string(150, 'a')) << "reads stop at the item's end";
    ASSERT_TRUE(item.open(pathOf(u"Bank.ctr<b"), IStorage::kRead, 0));
    EXPECT_EQ(read(item, 400), std::string(400, 'b')) << "the item runs from part 1 into part 2";

    // The metadata block still declares 3 parts, so the open has to look for part 2 and not settle
    // for the two files it finds.
    std::filesystem::remove(folder.system("Bank.part2"));
    EXPECT_FALSE(storage.open(pathOf(u"Bank.ctr"), IStorage::kRead, 0, kUnlimited))
        << "a declared part that is missing refuses the open";
}

TEST_F(ContainerStorageTest, refusesWhatCannotBeOpened) {
    ContainerWriter writer;
    files_test::writeFile(folder.system("Bank.ctr"), sampleContainer(writer));
    files_test::writeFile(folder.system("Zero.ctr"), "");
    FileContainerStorage storage;
    EXPECT_FALSE(storage.open(pathOf(u"Missing.ctr"), IStorage::kRead, 0, kUnlimited));
    EXPECT_FALSE(std::filesystem::exists(folder.system("Missing.ctr"))) << "reading creates nothing";
    EXPECT_FALSE(storage.open(pathOf(u"Zero.ctr"), IStorage::kRead, 0, kUnlimited)) << "a part of 0 bytes";
    EXPECT_FALSE(storage.open(Path(String(u"Bank.ctr")), IStorage::kRead, 0, kUnlimited))
        << "a path without a folder";
    EXPECT_FALSE(storage.isOpen());
}

TEST_F(ContainerStorageTest, leavesNoPartFileBehindAFailedOpenForWriting) {
    FileContainerStorage storage;
    // A new container has no items, so a sub-path into it cannot resolve. The open has to fail
    // without leaving an empty container behind.
    EXPECT_FALSE(storage.open(pathOf(u"New.ctr<a"), IStorage::kReadWrite, 0, kUnlimited));
    EXPECT_NE(storage.lastDiagnostic().find(u"open subpath (new file"), String::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.system("New.ctr")));

    // Without a sub-path the same file can be created. Its block counts 1 part and carries 0, and
    // no table follows it yet.
    ASSERT_TRUE(storage.open(pathOf(u"New.ctr"), IStorage::kWrite, 0, kUnlimited));
    storage.close();
    EXPECT_EQ(files_test::readFile(folder.system("New.ctr")), metadataBlock(2, 1, 0))
        << "a new container holds one multi-part block";
}

TEST_F(ContainerStorageTest, rewritesOnlyAMultiPartBlockWhenOpenedForWriting) {
    ContainerWriter plain;
    plain.toc(tocOf({{u"a", 1, 1, std::string(300, 'a')}}));
    ContainerWriter texts;
    texts.metadata(metadataBlock(1, 0, 0, "xy", u"Bank"))
        .metadata(metadataBlock(2, 0, 0xABCD, "payload"))
        .toc(tocOf({{u"a", 1, 1, "alpha"}}));
    ContainerWriter other;
    other.metadata(metadataBlock(7)).toc(tocOf({{u"a", 1, 1, "alpha"}}));
    struct Case {
        const char* catches;
        std::string bytes;
        bool opens;
        // The file's bytes after open and close; rows that are refused expect their input back.
        std::string after;
    };
    ContainerWriter twoBlocks;
    twoBlocks.metadata(metadataBlock(2, 0, 0xA))
        .metadata(metadataBlock(2, 1, 0xB))
        .toc(tocOf({{u"a", 1, 1, "x"}}));
    std::string textsAfter = texts.data();
    // The text block takes 256 bytes and its payload 2, so the multi-part block starts at 258, and
    // the count lies 144 bytes into it.
    put32(textsAfter, 258 + 144, 1); // the part count; carried value and payload stay
    std::string twoBlocksAfter = twoBlocks.data();
    // The first block's count goes from 0 to 1; the second block, with its carried 0xB, keeps its
    // bytes.
    put32(twoBlocksAfter, 144, 1);
    const Case cases[] = {
        {"a TOC where the block would go", plain.data(), false, plain.data()},
        {"a block of another kind there", other.data(), false, other.data()},
        {"a plain file", std::string(600, 'p'), false, std::string(600, 'p')},
        {"a multi-part block after a text block", texts.data(), true, textsAfter},
        {"the first of two multi-part blocks keeps its own carried value", twoBlocks.data(), true,
         twoBlocksAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::writeFile(folder.system("Bank.ctr"), c.bytes);
        FileContainerStorage storage;
        EXPECT_EQ(storage.open(pathOf(u"Bank.ctr<a"), IStorage::kReadWrite, 0, kUnlimited), c.opens);
        storage.close();
        // Compared as hex so that a failure prints readable text instead of raw bytes.
        EXPECT_EQ(files_test::hex(files_test::readFile(folder.system("Bank.ctr"))), files_test::hex(c.after));
        // In a storage open for writing, a seek past the last part makes a new one, so a stray
        // file here would show that the open walked beyond the end.
        EXPECT_FALSE(std::filesystem::exists(folder.system("Bank.part1")));
    }
}

TEST_F(ContainerStorageTest, recognisesContainerFiles) {
    ContainerWriter withBlocks;
    withBlocks.metadata(metadataBlock(7, 0, 0, "pay"))
        .metadata(metadataBlock(1))
        .toc(tocOf({{u"a", 1, 1, "x"}}));
    ContainerWriter bare;
    Toc large = tocOf({{u"a", 1, 1, "x"}});
    large.recordKind = 1;
    bare.toc(large);
    std::string spoiledLarge = bare.data();
    spoiledLarge[600] = 1; // beyond 160 bytes, still inside the 640-byte header
    std::string wrongGuard = bare.data();
    // The bare container has no metadata, so its table starts at 0 and offset 8 is the first guard
    // word.
    put32(wrongGuard, 8, 0xF0F0F0F1);
    struct Case {
        const char* catches;
        std::string bytes;
        bool isContainer;
        // How many metadata blocks get listed. A refused file can still list some: in the last row
        // the block itself is whole and only its 3 payload bytes are missing.
        std::size_t blocks;
    };
    const Case cases[] = {
        {"metadata blocks of any kind", withBlocks.data(), true, 2},
        {"a chain of 640-byte records", bare.data(), true, 0},
        {"reserved bytes are not tested", spoiledLarge, true, 0},
        {"a wrong guard word", wrongGuard, false, 0},
        {"a plain file", std::string(700, 'p'), false, 0},
        {"a short file", "short", false, 0},
        {"a payload past the file's end", metadataBlock(7, 0, 0, "pay").substr(0, 256), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::writeFile(folder.system("x.ctr"), c.bytes);
        std::vector<MetadataBlock> blocks;
        EXPECT_EQ(isContainerFile(pathOf(u"x.ctr"), &blocks), c.isContainer);
        EXPECT_EQ(blocks.size(), c.blocks);
        if (c.blocks == 0) {
            EXPECT_EQ(isContainerFile(pathOf(u"x.ctr"), nullptr), c.isContainer);
        }
    }
    EXPECT_FALSE(isContainerFile(pathOf(u"none.ctr"), nullptr));
}

TEST_F(ContainerStorageTest, answersSizesAndExistenceOfSubPaths) {
    ContainerWriter writer;
    const std::string bytes = sampleContainer(writer);
    files_test::writeFile(folder.system("Bank.ctr"), bytes);
    EXPECT_EQ(getFileSize(pathOf(u"Bank.ctr")), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(getFileSize(pathOf(u"Bank.ctr<loop.wav")), 12);
    // A missing item and a missing file both answer 0, so a caller who must know whether the
    // target is there has to ask fileExists.
    EXPECT_EQ(getFileSize(pathOf(u"Bank.ctr<nothing")), 0);
    EXPECT_EQ(getFileSize(pathOf(u"none.ctr")), 0);

    // Takes the container's path and the sub-path apart, while fileExists takes both in one path.
    // Id 13 is the item 'box'.
    EXPECT_TRUE(containerSubPathExists(pathOf(u"Bank.ctr").fullPath(), u"<<13>"));
    EXPECT_FALSE(containerSubPathExists(pathOf(u"Bank.ctr").fullPath(), u"<nothing"));
    EXPECT_TRUE(fileExists(pathOf(u"Bank.ctr<loop.wav")));
    EXPECT_FALSE(fileExists(pathOf(u"Bank.ctr<nothing")));
    EXPECT_FALSE(fileExists(pathOf(u"none.ctr<loop.wav")));
}

TEST_F(ContainerStorageTest, streamsAnItemFromItsFirstByte) {
    ContainerWriter writer;
    files_test::writeFile(folder.system("Bank.ctr"), sampleContainer(writer));
    FileStream stream;
    ASSERT_TRUE(stream.open(pathOf(u"Bank.ctr<loop.wav"), IStorage::kRead, 0));
    EXPECT_EQ(stream.tell(), 0);
    // The four letters read as a little-endian number: 'R', 0x52, comes first and ends up as the
    // lowest byte.
    EXPECT_EQ(stream.readInt32(), 0x46464952) << "RIFF";
    EXPECT_EQ(stream.tell(), 4);
    char rest[32] = {};
    // The buffer has room for 32 bytes, but 12 − 4 = 8 are left in the item.
    EXPECT_EQ(stream.read(rest, sizeof rest), 8u);
    EXPECT_EQ(std::string(rest, 8), "....WAVE");

    EXPECT_FALSE(stream.open(pathOf(u"Bank.ctr<nothing"), IStorage::kRead, 0));
    // The same object was reading loop.wav just before; after a failed reopen it must not look
    // usable.
    EXPECT_FALSE(stream.isGood());
    ASSERT_TRUE(stream.open(pathOf(u"Bank.ctr"), IStorage::kRead, 0))
        << "the same stream opens the file itself";
    // These are the first four bytes of the metadata block, so position 0 now means the start of
    // the file and no longer that of an item.
    EXPECT_EQ(stream.readInt32(), 0x5A205C2F);
}

TEST_F(ContainerStorageTest, clipsWritesToTheItem) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 1)).toc(tocOf({{u"a", 1, 1, "aaaaaaaaaa"}, {u"b", 2, 1, "bbbbbbbbbb"}}));
    const std::size_t aStart = writer.tocs()[0].contentStarts[0];
    files_test::writeFile(folder.system("Bank.ctr"), writer.data());

    FileContainerItemStorage item;
    ASSERT_TRUE(item.open(pathOf(u"Bank.ctr<a"), IStorage::kReadWrite, 0));
    item.seek64(6, IStorage::kFromStart);
    // The window is 10 bytes long, so from position 6 only 4 more fit. They are written and
    // counted, and the state turns to failed because the other 6 were refused.
    EXPECT_EQ(item.write("0123456789", 10), 4u) << "the bytes that fit";
    EXPECT_EQ(item.state(), IStorage::kFailed);
    item.seek64(11, IStorage::kFromStart);
    EXPECT_EQ(item.state(), IStorage::kFailed) << "no seek past the item";
    item.seek64(0, IStorage::kFromStart);
    item.seek64(-1, IStorage::kFromCurrent);
    EXPECT_EQ(item.state(), IStorage::kFailed);
    // The refused step to −1 leaves the position where it was.
    EXPECT_EQ(item.tell64(), 0);
    // The end itself, position 10, can be reached and reads as kEnd, while position 11 above was
    // refused.
    item.seek64(0, IStorage::kFromEnd);
    EXPECT_EQ(item.state(), IStorage::kEnd);
    item.close();

    std::string expected = writer.data();
    expected.replace(aStart + 6, 4, "0123");
    EXPECT_EQ(files_test::readFile(folder.system("Bank.ctr")), expected) << "item 'b' is untouched";
    EXPECT_FALSE(std::filesystem::exists(folder.system("Bank.part1")));
}

TEST_F(ContainerStorageTest, writesAnItemThatSpansTwoPartsInPlace) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 2))
        .toc(tocOf({{u"a", 1, 1, std::string(100, 'a')}, {u"b", 2, 1, "bbbb"}}));
    const std::size_t aStart = writer.tocs()[0].contentStarts[0];
    // Part 0 ends in the middle of 'a', with 50 bytes of the item on each side.
    writeParts(folder, "Bank.ctr", writer.data(), {aStart + 50});

    FileStream stream;
    ASSERT_TRUE(stream.open(pathOf(u"Bank.ctr<a"), IStorage::kReadWrite, 0));
    const std::string bytes(100, 'z');
    EXPECT_EQ(stream.write(bytes.data(), 100), 100u);
    EXPECT_TRUE(stream.isGood());
    // Closed by hand, because the stream object lives until the test ends and the files are read
    // back before that.
    stream.itemStorage().close();

    std::string expected = writer.data();
    expected.replace(aStart, 100, bytes);
    EXPECT_EQ(files_test::readFile(folder.system("Bank.ctr")), expected.substr(0, aStart + 50))
        << "part 0 keeps its length";
    // Part 1 gets the other 50 new bytes at its front, and the 'bbbb' behind them stays as it was.
    EXPECT_EQ(files_test::readFile(folder.system("Bank.part1")), expected.substr(aStart + 50));
}

TEST_F(ContainerStorageTest, locksTheContainerForAnItemWindow) {
    ContainerWriter writer;
    files_test::writeFile(folder.system("Bank.ctr"), sampleContainer(writer));
    FileContainerItemStorage first;
    ASSERT_TRUE(first.open(pathOf(u"Bank.ctr<a"), IStorage::kRead, FileStorage::kLockOrFail));
    EXPECT_TRUE(first.isLocked());
    FileContainerItemStorage second;
    // The test runs on one thread, so waiting for the first window's lock would never end; this
    // mode has to give up and return false.
    EXPECT_FALSE(second.open(pathOf(u"Bank.ctr<a"), IStorage::kRead, FileStorage::kLockOrFail));
    first.close();
    EXPECT_TRUE(second.open(pathOf(u"Bank.ctr<a"), IStorage::kRead, FileStorage::kLockOrFail));
}

TEST_F(ContainerStorageTest, updatesTheListedBlockThatItRewrote) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 0, 0xA))
        .metadata(metadataBlock(2, 1, 0xB))
        .toc(tocOf({{u"a", 1, 1, "x"}}));
    files_test::writeFile(folder.system("Bank.ctr"), writer.data());
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(pathOf(u"Bank.ctr<a"), IStorage::kReadWrite, 0, kUnlimited));
    ASSERT_EQ(storage.metadata().size(), 2u);
    // The file was written with a count of 0 here. Opening for writing set it to 1, and the list
    // has to show the new value, not the one first read.
    EXPECT_EQ(storage.metadata()[0].partCount(), 1u)
        << "the block at the write position is the one rewritten";
    EXPECT_EQ(storage.metadata()[0].carriedValue(), 0xAu);
    EXPECT_EQ(storage.metadata()[1].carriedValue(), 0xBu) << "the second block is listed as it is on disk";
    // The second block carries 0xB, but the storage answers with the value of the block it
    // rewrote.
    EXPECT_EQ(storage.carriedValue(), 0xAu) << "the value last written";
}

TEST_F(ContainerStorageTest, leavesEveryPartAsItWasAfterAFailedOpenForWriting) {
    // Two tables, so that the checks have to follow the chain: in some rows the damage lies in the
    // second table's data.
    auto twoTocs = [](std::uint32_t declaredParts) {
        ContainerWriter writer;
        writer.metadata(metadataBlock(2, declaredParts, 0x77))
            .toc(tocOf({{u"a", 1, 1, std::string(300, 'a')}}))
            .toc(tocOf({{u"b", 2, 1, std::string(300, 'b')}}, true));
        return writer;
    };
    const ContainerWriter one = twoTocs(1);
    // Opening for writing turns a count of 0 into 1, so a rewrite made before the item is looked
    // up would show as a changed byte.
    const ContainerWriter noCount = twoTocs(0);
    const ContainerWriter two = twoTocs(2);
    const std::size_t firstToc = one.tocs()[0].start;
    std::string dataPastEnd = one.data();
    // The data size is the 64-bit field at offset 24 of the header. Taken as a signed number this
    // value is −65536, so adding it unchecked would step backwards instead of past the end.
    put64(dataPastEnd, firstToc + 24, 0xFFFFFFFFFFFF0000ull);
    std::string countPastEnd = one.data();
    // The entry count sits at offset 16. In 32-bit arithmetic 0xFFFFFFFF plus header and
    // terminator wraps to 1 record, so a table size worked out that way would look harmless.
    put32(countPastEnd, firstToc + 16, 0xFFFFFFFF);
    std::string payloadPastEnd = one.data();
    // Offset 148 of the block is its payload size, and the walk looks for the next block or table
    // behind that many bytes.
    put32(payloadPastEnd, 148, 0xFFFFFF00);
    struct Case {
        const char* catches;
        std::string bytes;
        // Sizes of the leading parts, as writeParts takes them; an empty list keeps the whole
        // container in one file.
        std::vector<std::size_t> partSizes;
        const char16_t* subPath;
    };
    // Lies 100 bytes into the second table's header, so the header itself is spread over both
    // parts.
    const std::size_t split = two.tocs()[1].start + 100;
    const Case cases[] = {
        {"an item that is not there, under a block that counts no part", noCount.data(), {}, u"<zzz"},
        {"an item that is not there in a container of two parts", two.data(), {split}, u"<zzz"},
        {"the last data area cut short", one.data().substr(0, one.data().size() - 100), {}, u"<a"},
        {"the last data area cut short in the last of two parts",
         two.data().substr(0, two.data().size() - 1),
         {split},
         u""},
        {"a data size past the file's end", dataPastEnd, {}, u""},
        {"an entry count past the file's end", countPastEnd, {}, u"<a"},
        {"a metadata payload past the file's end", payloadPastEnd, {}, u"<a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The files of the row before have to go: folderContents compares the whole folder, and a
        // Bank.part1 from a two-part row would still lie beside a container of one part.
        for (const auto& entry : std::filesystem::directory_iterator(folder.system()))
            std::filesystem::remove(entry.path());
        writeParts(folder, "Bank.ctr", c.bytes, c.partSizes);
        const auto before = folderContents(folder);
        FileContainerStorage storage;
        // Rows with an empty sub-path ask for no item, so there the refusal has to come from
        // checking the chain itself.
        EXPECT_FALSE(storage.open(pathOf(u"Bank.ctr" + std::u16string(c.subPath)), IStorage::kReadWrite, 0,
                                  kUnlimited));
        storage.close();
        EXPECT_EQ(folderContents(folder), before) << "no byte of any part changes and no part is made";
    }
}

TEST_F(ContainerStorageTest, walksASpoiledChainInAnItemWithoutGrowingAContainerOpenForWriting) {
    // A nested chain is walked after the open, when a seek past the last part would make one: only the
    // walk's own bounds keep it inside the file.
    struct Case {
        const char* catches;
        std::size_t at;
        std::uint64_t value;
        // Picks the width of the field to spoil: the data size has 64 bits, the payload size and
        // entry count have 32.
        bool wide;
        // Tables listed before the walk stops. A bad payload size hides the table behind it, which
        // gives 0; a table with a bad data size or entry count is itself still listed, which gives
        // 1.
        std::size_t listed;
        const char16_t* reason;
    };
    ContainerWriter inner;
    inner.metadata(metadataBlock(7, 0, 0, "pay")).toc(tocOf({{u"x", 1, 1, std::string(50, 'x')}}));
    // 256 bytes of block and 3 of payload come first, so this is 259, counted from the start of
    // the inner container.
    const std::size_t innerToc = inner.tocs()[0].start;
    const Case cases[] = {
        {"a metadata payload past the file's end", 148, 0xFFFFFF00, false, 0, u"(stream seek error)"},
        {"a data size past the file's end", innerToc + 24, 0xFFFFFFFFFFFF0000ull, true, 1,
         u"(stream seek data error)"},
        {"an entry count past the file's end", innerToc + 16, 0xFFFFFFFF, false, 1,
         u"(stream seek data error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::string spoiled = inner.data();
        if (c.wide)
            put64(spoiled, c.at, c.value);
        else
            put32(spoiled, c.at, static_cast<std::uint32_t>(c.value));
        ContainerWriter outer;
        // The outer container is whole and holds the spoiled bytes as mere content of 'box'. That
        // is why the open succeeds and the damage is met only by the walk over the item's range.
        outer.metadata(metadataBlock(2, 1)).toc(tocOf({{u"a", 1, 1, "alpha"}, {u"box", 2, 1, spoiled}}));
        files_test::writeFile(folder.system("Bank.ctr"), outer.data());
        // Removing a file that is absent is no error. With it gone, a part found at the end of the
        // row can only have been made by this row.
        std::filesystem::remove(folder.system("Bank.part1"));

        FileContainerStorage storage;
        ASSERT_TRUE(storage.open(pathOf(u"Bank.ctr<box"), IStorage::kReadWrite, 0, kUnlimited));
        std::vector<TocInfo> list;
        EXPECT_FALSE(
            storage.getAvailableTocsFromRange(list, storage.getContentStart(), storage.getContentSize()));
        EXPECT_EQ(list.size(), c.listed);
        EXPECT_NE(storage.lastDiagnostic().find(c.reason), String::npos)
            << files_test::utf8(storage.lastDiagnostic());
        storage.close();
        EXPECT_FALSE(std::filesystem::exists(folder.system("Bank.part1")));
        EXPECT_EQ(files_test::hex(files_test::readFile(folder.system("Bank.ctr"))),
                  files_test::hex(outer.data()));
    }
}

TEST_F(ContainerStorageTest, failsTheItemWindowWhenTheContainerTakesAWriteShort) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 1))
        .toc(tocOf({{u"a", 1, 1, std::string(20000, 'a')}, {u"b", 2, 1, "b"}}));
    const std::size_t aStart = writer.tocs()[0].contentStarts[0];
    files_test::writeFile(folder.system("Bank.ctr"), writer.data());

    FileStream stream;
    ASSERT_TRUE(stream.open(pathOf(u"Bank.ctr<a"), IStorage::kReadWrite, 0));
    const std::string bytes(20000, 'z');
    {
        // A file-size limit stands in for a full disk: the part takes the bytes below it and no more.
        FileSizeLimit limit(aStart + 100);
        // The limit holds for the whole process, so it covers this one write and is lifted at the
        // closing brace, before the checks that follow.
        EXPECT_LT(stream.write(bytes.data(), 20000), 20000u) << "the write fits the item";
    }
    // The window has to take over the failure of the container beneath it, because its own range
    // check has nothing to object to: 20000 bytes are exactly the item's size.
    EXPECT_EQ(stream.itemStorage().state(), IStorage::kFailed);
    EXPECT_FALSE(stream.isGood());
}

TEST_F(ContainerStorageTest, checksEveryTableWithTheChainsRecordSize) {
    struct Case {
        const char* catches;
        std::uint32_t firstKind;
        std::uint32_t lastKind;
        // Bytes taken off the end of the file, here out of the last table's 41 bytes of data.
        std::size_t cut;
        bool opens;
    };
    const Case cases[] = {
        {"a last header of kind 1 in a chain of 160-byte records ends where its records do", 0, 1, 0, true},
        {"a last header of kind 0 in a chain of 640-byte records, cut short", 1, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Toc first = tocOf({{u"a", 1, 1, "alpha"}});
        first.recordKind = c.firstKind;
        Toc last = tocOf({{u"b", 2, 1, std::string(40, 'b')}, {u"c", 3, 1, "c"}});
        last.recordKind = c.lastKind;
        ContainerWriter writer;
        // The first header's kind sets the record size for the whole chain. In the second row the
        // last table has 2 entries, so it needs 4 × 640 + 41 = 2601 bytes, and the 10 cut bytes
        // are noticed. Judged by its own kind 0 it would need just 4 × 160 + 41 = 681 and would
        // seem complete.
        writer.toc(first).toc(last);
        files_test::writeFile(folder.system("Bank.ctr"),
                              writer.data().substr(0, writer.data().size() - c.cut));
        FileContainerStorage storage;
        // In the first row the mistake would go the other way: the last table's own kind 1 asks
        // for 2601 bytes where the file holds 681, and a sound container would be refused.
        EXPECT_EQ(storage.open(pathOf(u"Bank.ctr<b"), IStorage::kRead, 0, kUnlimited), c.opens);
        if (c.opens) {
            // Besides opening, the item must be found at the right place, which depends on the
            // same record size: the data area begins 4 × 160 bytes after the last table's start.
            EXPECT_EQ(storage.getContentStart(), writer.tocs()[1].contentStarts[0]);
        } else {
            EXPECT_NE(storage.lastDiagnostic().find(u"integrity check"), String::npos)
                << files_test::utf8(storage.lastDiagnostic());
        }
    }
}
