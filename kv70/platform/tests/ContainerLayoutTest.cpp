/*
 * Pins the layout rules of the container format without opening a file: which header bytes make a
 * valid table, where a table's data area begins, how an item gets its size, how part files are
 * named, how a sub-path splits into segments and how a metadata block is laid out. Expected values
 * are written out as numbers or come from ContainerWriter, the fixture's own writer, so reader and
 * writer check each other. Rows of cases carry a text that SCOPED_TRACE prints when a row fails.
 * The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "ContainerFixture.h"
#include "kv70/platform/Container.h"

using namespace Zh::Zbl;
using namespace container_test;

namespace {

const std::uint8_t* raw(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Writes a whole table but returns just its first record, which is the header: 640 bytes for kind
// 1, otherwise 160.
std::string oneTocHeader(std::uint32_t recordKind) {
    ContainerWriter writer;
    Toc table;
    table.recordKind = recordKind;
    writer.toc(table);
    return writer.data().substr(0, recordKind == 1 ? 640 : 160);
}

} // namespace

TEST(ContainerLayout, acceptsAHeaderOnlyWithZeroReservedWordBothGuardsAndTheMarker) {
    struct Case {
        std::size_t at;
        std::uint32_t value;
        bool valid;
        const char* catches;
    };
    const Case cases[] = {
        {0, 7, true, "the record kind is not tested"},
        {16, 0xFFFFFFFF, true, "the entry count is not tested"},
        {4, 1, false, "a reserved word other than 0"},
        {8, 0xF0F0F0F1, false, "a spoiled first guard word"},
        {12, 0x0F0F0F0F, false, "a spoiled second guard word"},
        {32, 0, false, "a spoiled marker"},
        {44, 0x5C2F2120, false, "the end of the marker is compared too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A fresh header per row, so one row's spoiled word cannot decide the next row's result.
        std::string header = oneTocHeader(0);
        put32(header, c.at, c.value);
        EXPECT_EQ(container::isValidTocHeader(raw(header)), c.valid);
    }
}

TEST(ContainerLayout, placesTheDataAreaAfterRecordsAndIdTable) {
    // Three entries: header, three records, terminator, and with the table 3 × 8 bytes.
    EXPECT_EQ(container::dataStart(1000, 3, container::recordSizeFor(0), true), 1000u + 824u);
    // Kind 2 gets 160-byte records like kind 0: (3 + header + terminator) × 160 = 800. The id
    // table above adds 3 × 8 = 24 to that.
    EXPECT_EQ(container::dataStart(1000, 3, container::recordSizeFor(2), false), 1000u + 800u);
    // An empty table still has its header and terminator, here 2 × 640 = 1280.
    EXPECT_EQ(container::dataStart(0, 0, container::recordSizeFor(1), false), 1280u);
    // Three records of 160 bytes need 480 and only 100 are left below INT64_MAX, so the answer is
    // no value instead of a wrapped position.
    EXPECT_EQ(container::dataStart(INT64_MAX - 100, 1, 160, false), std::nullopt);

    ContainerWriter writer;
    Toc table;
    table.idTable = true;
    table.items = {{u"a", 1, 0, "x"}, {u"b", 2, 0, "y"}, {u"c", 3, 0, "z"}};
    writer.metadata(metadataBlock(7)).toc(table);
    EXPECT_EQ(container::dataStart(writer.tocs()[0].start, 3, 160, true), writer.tocs()[0].dataStart)
        << "the fixture writer and the reader agree on the layout";
}

TEST(ContainerLayout, sizesAnItemFromTheNextRecordOrTheDataArea) {
    struct Case {
        std::uint64_t offset, next, dataSize, size;
        const char* catches;
    };
    // Sizes are unsigned, so 100 − 250 would come out as a huge number; the offsets have to be
    // compared before they are subtracted.
    const Case cases[] = {
        {100, 250, 400, 150, "the next entry's offset ends the item"},
        {100, 0, 400, 300, "a terminator of 0 runs to the data area's end"},
        {400, 0, 400, 0, "an item at the data area's end is empty"},
        {250, 100, 400, 0, "a next offset before the item gives no item, not a wrapped size"},
        {100, 500, 400, 0, "an item that runs past its data area gives no item"},
        {500, 0, 400, 0, "an offset past the data area gives no item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(container::contentSize(c.offset, c.next, c.dataSize), c.size);
    }
}

TEST(ContainerLayout, namesPartFilesAfterPartZeroWithoutItsExtension) {
    EXPECT_EQ(container::partFileName(u"Bank", u"ctr", 0), u"Bank.ctr");
    EXPECT_EQ(container::partFileName(u"Bank", u"ctr", 1), u"Bank.part1");
    EXPECT_EQ(container::partFileName(u"Bank", u"ctr", 12), u"Bank.part12");
    EXPECT_EQ(container::partFileName(u"Bank", u"", 0), u"Bank");
    EXPECT_EQ(container::partFileName(u"Bank", u"", 1), u"Bank.part1");
    // A negative index is treated like part 0 and keeps the extension.
    EXPECT_EQ(container::partFileName(u"Bank", u"ctr", -1), u"Bank.ctr");
}

TEST(ContainerLayout, readsSubPathSegments) {
    using Kind = container::SubPathSegment::Kind;
    struct Case {
        const char16_t* text;
        Kind kind;
        const char16_t* name;
        std::uint32_t id;
        // Code units the segment takes, counted with its '<' and, for an id, its '>': 9 for
        // "<loop.wav", 5 for "<<12>xyz".
        std::size_t length;
        // Ignored text does not count as a further segment, so "<<12>xyz" is still the last one;
        // "<a<b" is not.
        bool isLast;
        const char* catches;
    };
    const Case cases[] = {
        {u"<loop.wav", Kind::name, u"loop.wav", 0, 9, true, "a name runs to the end"},
        {u"<a<b", Kind::name, u"a", 0, 2, false, "a name ends before the next '<'"},
        {u"<<12>", Kind::id, u"", 12, 5, true, "an id segment"},
        {u"<<12>xyz", Kind::id, u"", 12, 5, true, "text after an id segment is not part of it"},
        {u"<<12>\u00e9", Kind::id, u"", 12, 5, true, "whatever units follow an id segment"},
        {u"<<1\u00e92>", Kind::malformedId, u"", 0, 0, false, "a unit inside the id that is no digit"},
        {u"<<7><a", Kind::id, u"", 7, 4, false, "a segment may follow an id"},
        {u"<<12", Kind::malformedIdSeparator, u"", 0, 0, false, "an id without '>'"},
        {u"<<x>", Kind::malformedId, u"", 0, 0, false, "an id that is no number"},
        {u"<<>", Kind::malformedId, u"", 0, 0, false, "an empty id"},
        {u"<<-1>", Kind::id, u"", 0xFFFFFFFF, 5, true, "a negative id reads as its 32-bit pattern"},
        {u"<", Kind::name, u"", 0, 1, true, "an empty name"},
        {u"<\u00e9t\u00e9", Kind::name, u"\u00e9t\u00e9", 0, 4, true, "names are not limited to ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const auto segment = container::firstSubPathSegment(String(c.text));
        ASSERT_TRUE(segment.has_value());
        EXPECT_EQ(segment->kind, c.kind);
        if (c.kind == Kind::name) {
            EXPECT_EQ(segment->name, String(c.name));
        }
        if (c.kind == Kind::id) {
            EXPECT_EQ(segment->id, c.id);
        }
        // For a malformed id only the kind is compared; the other values in those rows are filler.
        if (c.kind == Kind::name || c.kind == Kind::id) {
            EXPECT_EQ(segment->length, c.length);
            EXPECT_EQ(segment->isLast, c.isLast);
        }
    }
    // No value means that the text begins no segment at all, while a malformed id still returns a
    // segment whose kind tells what is wrong.
    EXPECT_FALSE(container::firstSubPathSegment(u"abc").has_value());
    EXPECT_FALSE(container::firstSubPathSegment(u"").has_value());
}

TEST(ContainerLayout, readsMetadataBlocksAndBuildsAMultiPartBlock) {
    const std::string stored = metadataBlock(1, 0, 0, "payload", u"Bank of loops");
    MetadataBlock text;
    // Just the first 256 bytes are the block; the 7 payload bytes follow it in the string, and the
    // block knows them only through payloadSize().
    std::copy(stored.begin(), stored.begin() + 256, reinterpret_cast<char*>(text.data()));
    EXPECT_TRUE(text.hasMarker());
    EXPECT_EQ(text.kind(), 1u);
    EXPECT_EQ(text.payloadSize(), 7u);
    EXPECT_EQ(text.text(), u"Bank of loops");

    const MetadataBlock built = MetadataBlock::multiPart(0xCAFE, 3);
    const std::string expected = metadataBlock(2, 3, 0xCAFE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(built.data()), 256), expected)
        << "a block the library writes is the layout's block with every reserved byte zero";
}
