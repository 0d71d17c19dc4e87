/*
 * Writes containers built in memory to part files in a temporary folder, opens them as a storage
 * and checks which entries the parser finds there. TocReader joins these steps, and its lookups
 * return an entry's content, so a short text such as "a5" (name a, revision 5) tells which entry
 * was picked. Damaged containers are made by overwriting fields in the writer's bytes at offsets
 * taken from the layout it recorded. For those, both the parser's answer and the storage's state
 * count, because a lookup answers false for a broken chain as well as for an absent entry.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ContainerFixture.h"
#include "kv70/platform/ContainerParser.h"

using namespace Zh::Zbl;
using namespace container_test;

namespace {

// With this value a lookup looks for the highest revision instead of an exact one.
constexpr std::uint32_t kAny = container::kAnyRevision;

/** A container written by the fixture and read through the embedded parser of a plain multi-part storage. */
class TocReader {
public:
    // partSizes holds the size of every part but the last, which takes the remaining bytes. An
    // empty list therefore makes one part with the whole container, and {100} makes two: bytes 0
    // to 99, and the rest from 100 on.
    explicit TocReader(const std::string& bytes, const std::vector<std::size_t>& partSizes = {})
        : storage(folder.system("bank")) {
        files_test::writeFile(storage.partPath(0),
                              bytes.substr(0, partSizes.empty() ? bytes.size() : partSizes[0]));
        // Offset of the first byte not yet written to a part.
        std::size_t at = partSizes.empty() ? bytes.size() : partSizes[0];
        for (std::size_t k = 1; k <= partSizes.size(); ++k) {
            const std::size_t size = k < partSizes.size() ? partSizes[k] : bytes.size() - at;
            files_test::writeFile(storage.partPath(static_cast<std::int32_t>(k)), bytes.substr(at, size));
            at += size;
        }
        // The part count is one more than the listed sizes, and the files must exist before this
        // open for reading.
        storage.open(static_cast<std::int32_t>(partSizes.size() + 1), IStorage::kRead);
    }
    // Seeks in the joined parts, so an item may cross a part boundary. The string is cut to the
    // count actually read, which makes a short read show up as a shorter text instead of trailing
    // zeros.
    std::string content(const ContainerEntryInfo& info) {
        std::string out(info.contentSize, '\0');
        storage.seek64(static_cast<std::int64_t>(info.contentStart), IStorage::kFromStart);
        out.resize(storage.read(out.data(), static_cast<std::uint32_t>(out.size())));
        return out;
    }
    std::string byName(const char16_t* name, std::uint32_t revision = kAny) {
        ContainerEntryInfo info;
        return parser.findEntryByName(name, revision, info) ? content(info) : "<none>";
    }
    std::string byId(std::uint32_t id, std::uint32_t revision = kAny) {
        ContainerEntryInfo info;
        return parser.findEntryById(id, revision, info) ? content(info) : "<none>";
    }

    // The declaration order matters: the storage's paths come from the folder and the parser is
    // built on the storage. Destruction runs in reverse, so the parser goes first and the folder
    // last.
    files_test::TempFolder folder;
    PartFilesStorage storage;
    FileContainerParser parser{storage};
};

} // namespace

// The revisions of "a" come as 3, 5, 4, so neither the first nor the last table holds the highest
// one and a search that stops early or keeps the latest match fails.
TEST(ContainerToc, takesTheHighestRevisionOfANameAcrossTables) {
    ContainerWriter writer;
    writer.metadata(metadataBlock(2, 1))
        .toc(tocOf({{u"a", 1, 3, "a3"}, {u"b", 2, 1, "b1"}}))
        .toc(tocOf({{u"a", 3, 5, "a5"}, {u"c", 4, 1, "c1"}}))
        .toc(tocOf({{u"a", 5, 4, "a4"}, {u"b", 6, 1, "b1-later"}, {u"x", 7, 1, "x1"}, {u"x", 8, 2, "x2"}}));
    TocReader reader(writer.data());
    EXPECT_EQ(reader.byName(u"a"), "a5");
    EXPECT_EQ(reader.byName(u"a", 3), "a3") << "a requested revision takes the first entry that has it";
    EXPECT_EQ(reader.byName(u"a", 4), "a4");
    EXPECT_EQ(reader.byName(u"a", 9), "<none>");
    EXPECT_EQ(reader.byName(u"b"), "b1") << "an equal revision keeps the earlier entry";
    EXPECT_EQ(reader.byName(u"x"), "x2") << "adjacent entries of one name are both examined";
    EXPECT_EQ(reader.byName(u"A"), "<none>") << "names compare unit by unit";
    // "c1" is the content of the entry "c" and also begins with its name; neither may count as a
    // match.
    EXPECT_EQ(reader.byName(u"c1"), "<none>");
    EXPECT_EQ(reader.parser.tocs().size(), 3u);
}

// Id 20 occurs in three tables with revisions 2, 7 and 5. The highest is in the table without an
// id table, so the sequential scan has to compete with the id table searches on revision.
TEST(ContainerToc, findsIdsThroughIdTablesAndBySequentialScan) {
    ContainerWriter writer;
    // The records are in the order 30, 10, 20, which differs from the order of their ids. A
    // position in a table sorted by id is thus not the record's index.
    writer.toc(tocOf({{u"p", 30, 1, "p30"}, {u"q", 10, 1, "q10"}, {u"r", 20, 2, "r20v2"}}, true))
        .toc(tocOf({{u"s", 20, 7, "s20v7"}, {u"t", 40, 1, "t40"}}, false))
        .toc(tocOf({{u"u", 20, 5, "u20v5"}, {u"v", 50, 1, "v50"}}, true));
    TocReader reader(writer.data());
    EXPECT_EQ(reader.byId(10), "q10");
    EXPECT_EQ(reader.byId(30), "p30");
    EXPECT_EQ(reader.byId(20), "s20v7") << "the highest revision across tables with and without id tables";
    EXPECT_EQ(reader.byId(20, 5), "u20v5");
    EXPECT_EQ(reader.byId(20, 2), "r20v2");
    EXPECT_EQ(reader.byId(40), "t40");
    EXPECT_EQ(reader.byId(50), "v50") << "the entry index of the table leads to the record";
    EXPECT_EQ(reader.byId(60), "<none>");
}

// An element is {entry index, id}, sorted by id. The result is the stored entry index and not the
// position: id 20 is at position 1 and gives 0.
TEST(ContainerToc, searchesIdTablesSortedById) {
    const std::vector<IdTableElement> table{{2, 10}, {0, 20}, {1, 30}};
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 20), 0u);
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 10), 2u);
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 30), 1u);
    // The misses cover a gap between ids, a value below the first, one above the last and an empty
    // table, where a binary search could run past its bounds.
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 25), container::kNoEntryIndex);
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 5), container::kNoEntryIndex);
    EXPECT_EQ(FileContainerParser::findIdInTable(table, 0xFFFFFFFF), container::kNoEntryIndex);
    EXPECT_EQ(FileContainerParser::findIdInTable({}, 20), container::kNoEntryIndex);
}

TEST(ContainerToc, fillsTheEntryInformation) {
    ContainerWriter writer;
    Toc table = tocOf({{u"first", 11, 2, "0123456789"}, {u"last", 12, 3, "abcdef"}});
    // The second attribute has all bits set, to show that it comes back as an ordinary 32-bit
    // value.
    table.items[1].attributes = {1, 0xFFFFFFFF, 3, 4};
    table.lastRunsToEnd = true;
    // The padding makes the size measurable: 6 bytes of "abcdef" and 2 of "++" give the 8 expected
    // below.
    table.dataPadding = "++";
    writer.metadata(metadataBlock(7, 0, 0, "payload")).toc(table);
    TocReader reader(writer.data());
    ContainerEntryInfo info;
    ASSERT_TRUE(reader.parser.findEntryByName(u"last", kAny, info));
    EXPECT_EQ(info.name, u"last");
    EXPECT_EQ(info.id, 12u);
    EXPECT_EQ(info.revision, 3u);
    EXPECT_EQ(info.attributes, (std::array<std::uint32_t, 4>{1, 0xFFFFFFFF, 3, 4}));
    EXPECT_EQ(info.tocStart, writer.tocs()[0].start) << "a kind-7 block and its payload are skipped";
    EXPECT_EQ(info.contentStart, writer.tocs()[0].contentStarts[1]);
    EXPECT_EQ(info.contentSize, 8u) << "a terminator of 0 runs the last item to the data area's end";
    EXPECT_EQ(reader.content(info), "abcdef++");
    EXPECT_EQ(info.partIndex, 0u);
}

TEST(ContainerToc, readsChainsOfLargeRecordsWithLongNames) {
    // 303 UTF-16 units take 606 bytes, or 608 with a terminator, out of a record of 640.
    const std::u16string longName(303, u'n');
    ContainerWriter writer;
    Toc first = tocOf({{longName, 1, 1, "long"}, {u"b", 2, 1, "bb"}}, true);
    first.recordKind = 1;
    Toc second = tocOf({{u"b", 3, 2, "b2"}});
    second.recordKind = 0; // the chain keeps the first header's record size
    writer.toc(first).toc(second);
    // Makes sure that the fixture wrote the second table with the large records although its own
    // header says kind 0. Otherwise the lookup of "b2" would not test the rule.
    ASSERT_EQ(writer.tocs()[1].recordSize, 640u);
    TocReader reader(writer.data());
    EXPECT_EQ(reader.byName(longName.c_str()), "long");
    EXPECT_EQ(reader.byName(u"b"), "b2");
    EXPECT_EQ(reader.byId(2), "bb");
}

TEST(ContainerToc, placesItemsInTheirPartFiles) {
    ContainerWriter writer;
    writer.toc(tocOf({{u"a", 1, 1, std::string(300, 'a')}, {u"b", 2, 1, std::string(300, 'b')}}));
    const std::size_t bStart = writer.tocs()[0].contentStarts[1];
    // The cut lies 10 bytes before "b", so "b" starts at offset 10 of the second part and its part
    // index must be 1.
    TocReader reader(writer.data(), {bStart - 10});
    ContainerEntryInfo info;
    ASSERT_TRUE(reader.parser.findEntryByName(u"b", kAny, info));
    EXPECT_EQ(info.partIndex, 1u);
    EXPECT_EQ(reader.content(info), std::string(300, 'b'));
    EXPECT_EQ(reader.byName(u"a"), std::string(300, 'a')) << "an item that spans two parts reads whole";
}

TEST(ContainerToc, namesTheReasonOfAFailedWalkAndKeepsTheTablesFoundBeforeIt) {
    // One row: how to make the bytes, then the walk's result, the number of tables listed and the
    // text expected in the diagnostic. A null reason marks a walk that succeeds.
    struct Case {
        const char* catches;
        std::function<std::string(ContainerWriter&)> spoil;
        bool result;
        std::size_t listed;
        const char16_t* reason;
    };
    // Only the second table has an id table, so the same spoiled field fails at a different step
    // in each of the two.
    auto twoTocs = [] {
        ContainerWriter writer;
        writer.metadata(metadataBlock(2, 1))
            .toc(tocOf({{u"a", 1, 1, "first"}}))
            .toc(tocOf({{u"b", 2, 1, "second"}}, true));
        return writer;
    };
    const Case cases[] = {
        {"a spoiled guard word of the second header",
         [](ContainerWriter& w) {
             std::string bytes = w.data();
             put32(bytes, w.tocs()[1].start + 8, 0);
             return bytes;
         },
         false, 1, u"(stream read marker error)"},
        {"an id table longer than the file",
         [](ContainerWriter& w) {
             std::string bytes = w.data();
             // This is the entry count. With an id table present, the table's read fails first and
             // the second TOC is not listed.
             put32(bytes, w.tocs()[1].start + 16, 0x10000000);
             return bytes;
         },
         false, 1, u"(stream read mapping error)"},
        {"a data size past the file's end",
         [](ContainerWriter& w) {
             std::string bytes = w.data();
             // As a signed number this is -65536: a wrapping sum would move backwards instead of
             // past the end. The first TOC is already listed when the seek over its data fails.
             put64(bytes, w.tocs()[0].start + 24, 0xFFFFFFFFFFFF0000ull);
             return bytes;
         },
         false, 1, u"(stream seek data error)"},
        {"an entry count past the file's end",
         [](ContainerWriter& w) {
             std::string bytes = w.data();
             // The same field as in the id table case, but this TOC has no id table, so the count
             // is first noticed when seeking past the data.
             put32(bytes, w.tocs()[0].start + 16, 0xFFFFFFFF);
             return bytes;
         },
         false, 1, u"(stream seek data error)"},
        {"a metadata payload past the file's end",
         [](ContainerWriter& w) {
             std::string bytes = w.data();
             // The payload length of the first block. Added to the block's 256 bytes in 32 bits it
             // gives 0, which would lead back to the same block.
             put32(bytes, 148, 0xFFFFFF00);
             return bytes;
         },
         false, 0, u"(stream seek error)"},
        {"a partial record after the chain",
         [](ContainerWriter& w) { return w.data() + std::string(20, '\0'); }, false, 2,
         u"(stream read data error)"},
        {"an empty file", [](ContainerWriter&) { return std::string(); }, false, 0, u"(stream read error)"},
        {"metadata blocks only", [](ContainerWriter&) { return metadataBlock(2, 1) + metadataBlock(1); },
         true, 0, nullptr},
        {"the intact chain", [](ContainerWriter& w) { return w.data(); }, true, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ContainerWriter writer = twoTocs();
        TocReader reader(c.spoil(writer));
        std::vector<TocInfo> list;
        EXPECT_EQ(reader.parser.getAvailableTocsFromRange(list, 0, FileContainerParser::kWholeContainer),
                  c.result);
        EXPECT_EQ(list.size(), c.listed);
        if (c.reason) {
            EXPECT_EQ(reader.storage.state(), IStorage::kFailed);
            const String& text = reader.parser.lastDiagnostic();
            EXPECT_NE(text.find(c.reason), String::npos) << files_test::utf8(text);
            // The length is 2^63 - 1, the largest signed 64-bit value, which the whole-container
            // range passes on.
            EXPECT_NE(text.find(u"range offset = 0, length = 9223372036854775807"), String::npos);
        }
    }
}

TEST(ContainerToc, searchesTheTablesFoundBeforeAFailure) {
    ContainerWriter writer;
    // Revision 2 would win if the second table were used, so "first" proves that it was not.
    writer.toc(tocOf({{u"a", 1, 1, "first"}})).toc(tocOf({{u"a", 2, 2, "second"}}));
    std::string bytes = writer.data();
    put32(bytes, writer.tocs()[1].start + 12, 0);
    TocReader reader(bytes);
    EXPECT_FALSE(reader.parser.scanTocs());
    EXPECT_EQ(reader.storage.state(), IStorage::kFailed);
    // The content is also read back here, from a storage that was in the failed state just before.
    EXPECT_EQ(reader.byName(u"a"), "first");

    // Without a call to scanTocs() the first lookup walks the chain itself.
    TocReader unscanned(bytes);
    EXPECT_EQ(unscanned.byName(u"a"), "<none>") << "the lookup that finds the chain broken answers false";
    EXPECT_EQ(unscanned.storage.state(), IStorage::kFailed) << "and leaves the failure for its caller to see";
    EXPECT_EQ(unscanned.parser.tocs().size(), 1u);
    EXPECT_EQ(unscanned.byName(u"a"), "first") << "the next lookup searches the TOC found before the failure";
}

TEST(ContainerToc, findsNothingWithoutTablesOrThroughANestedParser) {
    TocReader onlyMetadata(metadataBlock(2, 1) + metadataBlock(7, 0, 0, "xyz"));
    EXPECT_EQ(onlyMetadata.byName(u"a"), "<none>");
    EXPECT_EQ(onlyMetadata.byId(0), "<none>");

    ContainerWriter writer;
    writer.toc(tocOf({{u"a", 1, 1, "a"}}));
    TocReader reader(writer.data());
    ContainerEntryInfo info;
    ASSERT_TRUE(reader.parser.findEntryByName(u"a", kAny, info));
    // The outer table does hold "a" with id 1, so the false answers show that a nested parser does
    // not fall back to it.
    FileContainerParser nested(reader.storage, info, ContainerRegion{info.contentStart, info.contentSize});
    EXPECT_FALSE(nested.findEntryByName(u"a", kAny, info));
    EXPECT_FALSE(nested.findEntryById(1, kAny, info));
    // The parser takes ownership of the child. The lookup that succeeded above must now fail.
    reader.parser.setChild(std::make_unique<FileContainerParser>(reader.storage, info, ContainerRegion{}));
    EXPECT_FALSE(reader.parser.findEntryByName(u"a", kAny, info)) << "a parser with a child looks nothing up";
}
