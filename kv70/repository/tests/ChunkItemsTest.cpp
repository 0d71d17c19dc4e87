/*
 * Checks the chunk items against images composed byte by byte, so a mistake that writer and reader
 * share still shows. written serialises an item with a fresh context; tests compare its bytes with
 * a hand-built record, or feed such a record to readRecord and look at the item. The cases go from
 * plain binary chunks through damaged sizes and streams of unknown length to the preset and
 * picture items that carry a chunk.
 */
#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

// EXPECT rather than ASSERT, because a function that returns a value cannot use the latter; after
// a failed write the caller still compares what was written.
std::string written(const Item& item) {
    WriteStream out;
    WriteContext context;
    EXPECT_TRUE(writeRecord(item, out, context).succeeded());
    return out.bytes();
}

// Version, 64-bit length, then the bytes, so an empty chunk takes 4 + 8 = 12 bytes.
std::string chunkData(const std::string& bytes) {
    return le32(1u) + le64(bytes.size()) + bytes;
}

TEST(BinaryChunkItem, aNewItemsOwnDataIs16Bytes) {
    BinaryChunkItem item;
    // The layer's own version adds 4 bytes to the 12 of an empty chunk.
    const std::string ownData = le32(1u) + chunkData("");
    ASSERT_EQ(ownData.size(), 16u);
    EXPECT_EQ(written(item), record(item.getUuid(), itemLayer(104, ownData)));
}

TEST(BinaryChunkItem, storesExactlyTheBytesAWriterProduced) {
    BinaryChunkItem item;
    const std::string data(3000, 'q');
    ASSERT_TRUE(item.chunk().setData([&](Zbl::Stream& s) {
        s.write(data.data(), 3000);
        return false; // the writer's answer is not looked at
    }));
    EXPECT_EQ(item.chunk().size(), 3000u);
    // The buffer is larger than the data here, so the record compared below also proves that the
    // 1096 spare bytes are not stored.
    EXPECT_EQ(item.chunk().bufferSize(), 4096u);
    EXPECT_EQ(written(item), record(item.getUuid(), itemLayer(104, le32(1u) + chunkData(data))));
    std::uint64_t handed = 0;
    EXPECT_TRUE(item.chunk().readData([&](Zbl::Stream&, std::uint64_t size) {
        handed = size;
        return true;
    }));
    EXPECT_EQ(handed, 3000u) << "the reader learns the data's length, not the buffer's";
}

TEST(BinaryChunkItem, anEmptyWriterLeavesTheChunkEmpty) {
    BinaryChunk chunk;
    // Fills the chunk first, so that the empty writer has something to clear.
    chunk.setData([](Zbl::Stream& s) { return s.writeInt32(7) == 4; });
    EXPECT_FALSE(chunk.setData(BinaryChunk::Writer()));
    EXPECT_EQ(chunk.size(), 0u);
    EXPECT_FALSE(chunk.holdsBytes());
    EXPECT_FALSE(chunk.readData([](Zbl::Stream&, std::uint64_t) { return true; }));
}

TEST(BinaryChunkItem, readsBackItsBytesAndHandsTheirNumberToTheReader) {
    const Uuid id = Uuid::fromNumber(5);
    ReadStream in(record(id, itemLayer(104, le32(1u) + chunkData("abcde"))));
    BinaryChunkItem item;
    ReadContext context;
    ASSERT_EQ(readRecord(item, in, context), Result(Result::kSuccess));
    std::string seen;
    EXPECT_TRUE(item.chunk().readData([&](Zbl::Stream& s, std::uint64_t size) {
        seen.resize(size);
        return s.read(seen.data(), static_cast<std::uint32_t>(size)) == size;
    }));
    EXPECT_EQ(seen, "abcde");
    // Reading makes the buffer exactly as large as the data, unlike the writer above, which left
    // 4096 bytes for 3000.
    EXPECT_EQ(item.chunk().bufferSize(), 5u);

    // A stored empty chunk is a valid record, yet readData answers false although the reader
    // passed to it would answer true.
    ReadStream empty(record(id, itemLayer(104, le32(1u) + chunkData(""))));
    BinaryChunkItem none;
    ASSERT_EQ(readRecord(none, empty, context), Result(Result::kSuccess));
    EXPECT_FALSE(none.chunk().readData([](Zbl::Stream&, std::uint64_t) { return true; }));
}

// ownData is what follows the base frame in the layer; catches names the case in the output when
// an expectation fails.
struct BadChunkCase {
    std::string ownData;
    Result expected;
    const char* catches;
};

TEST(BinaryChunkItem, refusesChunksThatTheImageCannotHold) {
    // The layer's version is reported as kBadVersion, whereas faults within the chunk give
    // kFailed. The size 2^32 has only zeros in its low 32 bits, so a reader that cut it to 32 bits
    // would take the chunk for an empty one.
    const BadChunkCase cases[] = {
        {le32(2u) + chunkData("x"), Result::kBadVersion, "a layer version other than 1"},
        {le32(1u) + le32(2u) + le64(1) + "x", Result::kFailed, "a chunk version other than 1"},
        {le32(1u) + le32(1u) + le64(1000000), Result::kFailed, "a size beyond the bytes left, before allocating"},
        {le32(1u) + le32(1u) + le64(std::uint64_t{1} << 32), Result::kFailed, "a block of 2^32 bytes"},
        {le32(1u) + le32(1u) + le64(~std::uint64_t{0}), Result::kFailed, "a negative size"},
    };
    for (const BadChunkCase& c : cases) {
        SCOPED_TRACE(c.catches);
        ReadStream in(record(Uuid(), itemLayer(104, c.ownData)));
        BinaryChunkItem item;
        ReadContext context;
        EXPECT_EQ(readRecord(item, in, context), c.expected);
    }
}

// This stream cannot say how many bytes remain, so the announced size cannot be checked beforehand
// and the data must be read until it is complete or the stream ends. The last byte, at 39999,
// shows that the whole chunk arrived.
TEST(BinaryChunkItem, readsAChunkFromAStreamThatCannotTellItsEnd) {
    UnknownExtentStream in(record(Uuid(), itemLayer(104, le32(1u) + chunkData(std::string(40000, 'z')))));
    BinaryChunkItem item;
    ReadContext context;
    ASSERT_EQ(readRecord(item, in, context), Result(Result::kSuccess));
    EXPECT_EQ(item.chunk().size(), 40000u);
    EXPECT_EQ(item.chunk().bytes()[39999], 'z');

    // Announces 1000000 bytes, but only "zz" and the 8-byte children block follow, so the end of
    // the stream must turn into a failure.
    UnknownExtentStream cut(record(Uuid(), itemLayer(104, le32(1u) + le32(1u) + le64(1000000) + "zz")));
    BinaryChunkItem shortChunk;
    EXPECT_EQ(readRecord(shortChunk, cut, context), Result(Result::kFailed));
}

TEST(PresetChunkItem, keepsItsTrailerAndRefusesReadingWhileDeferred) {
    PresetChunkItem item;
    item.setData([](Zbl::Stream& s) { return s.writeInt32(99) == 4; });
    item.chunk().trailer = -3;
    const std::string bytes = written(item);
    // The trailer comes after the chunk's bytes, as the last field of the layer; its negative
    // value shows that the sign survives.
    EXPECT_EQ(bytes, record(item.getUuid(), itemLayer(109, le32(1u) + le32(1u) + chunkData(le32(99u)) + le32(-3))));
    ReadStream in(bytes);
    PresetChunkItem back;
    ReadContext context;
    ASSERT_EQ(readRecord(back, in, context), Result(Result::kSuccess));
    EXPECT_EQ(back.chunk().trailer, -3);
    EXPECT_TRUE(back.readData([](Zbl::Stream& s, std::uint64_t size) { return size == 4 && s.readInt32() == 99; }));
    // The same item handed out its data just above, so the flag alone makes the difference.
    back.setDeferred(true);
    EXPECT_FALSE(back.readData([](Zbl::Stream&, std::uint64_t) { return true; }));
}

TEST(PictureItem, nestsThreeFramesAndExportsItsFieldsFirst) {
    PictureItem picture;
    picture.pictureType = 2;
    picture.fileName.setPath(u"C:\\Pictures\\knob.png");
    const std::string bytes = written(picture);
    // A record header takes 36 bytes (size 8, three numbers of 4, identifier 16). A frame header
    // takes 20 and holds its type at offset 12, after size and domain. Each base frame opens its
    // derived frame's content, so the types lie at 48, 68 and 88.
    EXPECT_EQ(readLe(bytes, 36 + 12, 4), 114u);
    EXPECT_EQ(readLe(bytes, 36 + 20 + 12, 4), 104u);
    EXPECT_EQ(readLe(bytes, 36 + 40 + 12, 4), 1u);
    PropertyList list;
    picture.exportProperties(list);
    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.entries()[0].first, u"picture-type");
    EXPECT_EQ(list.entries()[0].second, u"2");
    EXPECT_EQ(list.entries()[1].first, u"filename");
    EXPECT_EQ(list.entries()[1].second, u"C:\\Pictures\\knob.png");
    EXPECT_EQ(list.entries()[2].first, u"binary-chunk-size");

    ReadStream in(bytes);
    PictureItem back;
    ReadContext context;
    ASSERT_EQ(readRecord(back, in, context), Result(Result::kSuccess));
    EXPECT_EQ(back.pictureType, 2);
    EXPECT_EQ(back.fileName.fullPath(), picture.fileName.fullPath());
    EXPECT_EQ(written(back), bytes) << "write, read, write gives the same bytes, identifier included";
    back.setDeferred(true);
    PropertyList deferred;
    back.exportProperties(deferred);
    EXPECT_EQ(deferred.find("binary-chunk-size"), nullptr) << "a deferred chunk has no size to tell";
}

// Whatever its form, a name must come back unit for unit: completing a relative name or changing
// its separators on the way would fail here.
TEST(PictureItem, keepsItsFileNameThroughARoundTripWhateverItsForm) {
    const struct {
        const char16_t* name;
        const char* catches;
    } cases[] = {
        {u"a.png", "a relative name"},
        {u"pics\\a.png", "a relative name in a folder"},
        {u"\\pics\\a.png", "a rooted name"},
        {u"C:\\Skins\\a b.png", "a drive path"},
        {u"\\\\server\\share\\a.png", "a network path"},
        {u"Bilder\\Gr\u00f6\u00dfe.png", "a name beyond ASCII"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        PictureItem picture;
        picture.fileName.setPath(c.name);
        const std::string bytes = written(picture);
        ReadStream in(bytes);
        PictureItem back;
        ReadContext context;
        ASSERT_EQ(readRecord(back, in, context), Result(Result::kSuccess));
        EXPECT_EQ(back.fileName.fullPath(), std::u16string(c.name));
        EXPECT_EQ(written(back), bytes);
    }
}

TEST(PictureItem, aBinaryChunkRecordDoesNotPassForAPicture) {
    BinaryChunkItem chunk;
    ReadStream in(written(chunk));
    PictureItem picture;
    ReadContext context;
    // The outermost frame has type 104 where the picture expects 114; a wrong type is reported
    // with the same code as a wrong version.
    EXPECT_EQ(readRecord(picture, in, context), Result(Result::kBadVersion));
}

} // namespace
} // namespace Zh::MELO
