/*
 * Pins the binary form of items, identifiers and references by comparing written bytes with images
 * put together from helper functions, and by reading altered or shortened images back. Most tests
 * write to a WriteStream, take its bytes and hand them to a ReadStream, so writer and reader are
 * held to one layout. The refusal tests change a single byte and then look at what the failed read
 * left in its target.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/ReferenceRecord.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;
using Zbl::IStorage;
using Zbl::MemoryStream;
using Zbl::String;

TEST(ImageFormat, aPlainItemRecordIs68BytesWithRecordSize68AndFrameSize24) {
    Item item;
    WriteStream out;
    WriteContext context;
    ASSERT_EQ(writeRecord(item, out, context), Result(Result::kSuccess));
    const std::string bytes = out.bytes();
    EXPECT_EQ(bytes, record(item.getUuid(), baseFrame()));
    ASSERT_EQ(bytes.size(), 68u);
    // The 68 bytes are a 36-byte header, the 24-byte base layer frame, which counts its own size
    // field, and 8 bytes of children data that end with the child count.
    EXPECT_EQ(readLe(bytes, 0, 8), 68u);
    EXPECT_EQ(readLe(bytes, 36, 8), 24u);
    EXPECT_EQ(context.depth, 0u) << "the depth is restored after the record";
}

TEST(ImageFormat, anItemHeaderWithAWrongMagicIsRefusedAndStopsAfterIt) {
    const Uuid id = Uuid::fromNumber(7);
    std::string bytes = record(id, baseFrame());
    // Byte 12 lies within the first 16 bytes, which the reader takes before it judges them, so a
    // refused read leaves the stream at 16.
    bytes[12] = 'x';
    ReadStream in(bytes);
    ItemHeader header;
    // The id is saved first because a new header may carry one of its own, and a fixed value could
    // not show that the failed read left it alone.
    const Uuid fresh = header.id;
    EXPECT_FALSE(header.read(in));
    EXPECT_EQ(in.position(), 16);
    EXPECT_EQ(header.id, fresh);
    EXPECT_EQ(header.secondConstant, 1);

    ReadStream good(record(id, baseFrame()));
    ItemHeader valid;
    EXPECT_TRUE(valid.read(good));
    EXPECT_EQ(valid.id, id);
    EXPECT_EQ(valid.recordSize, 68);
}

TEST(ImageFormat, theLayerChainScanRunsOutermostFirstAndReturnsToTheRecord) {
    PictureItem picture;
    WriteStream out;
    WriteContext context;
    ASSERT_TRUE(writeRecord(picture, out, context).succeeded());
    ReadStream in(out.bytes());
    // The layers begin at byte 36, yet the position is 0 afterwards, so a full read can follow on
    // the same stream without a seek.
    const LayerHeaderChain chain = scanLayerChain(in);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].typeId, 114);
    EXPECT_EQ(chain[1].typeId, 104);
    EXPECT_TRUE(chain[2].isBaseLayer());
    EXPECT_EQ(in.position(), 0);
    // The frames nest: each encloses the next and its own data.
    EXPECT_EQ(chain[0].frameSize, static_cast<std::int64_t>(readLe(out.bytes(), 36, 8)));
    EXPECT_GT(chain[0].frameSize, chain[1].frameSize);
    EXPECT_EQ(chain[2].frameSize, 24);

    // A record that ends before its base layer gives no chain.
    ReadStream cut(out.bytes().substr(0, 36 + 40));
    // The cut keeps 76 bytes, the header and 40 bytes of layers. The outer layers found by then
    // are dropped too, so a caller gets a full chain or an empty one.
    EXPECT_TRUE(scanLayerChain(cut).empty());
}

TEST(Uuid, hasTheStreamFormOfFourGroupsAndAnElevenNumberText) {
    Uuid id = Uuid::fromNumber(0x01020304);
    id.data2 = 0x0506;
    id.data3 = 0xFFFF;
    id.data4 = {1, 2, 3, 4, 5, 6, 7, 255};
    WriteStream out;
    EXPECT_TRUE(id.write(out));
    // The first three groups go out low byte first, so 0x0506 becomes 06 05, while the eight bytes
    // of data4 keep their order.
    EXPECT_EQ(out.bytes(), le32(0x01020304u) + le16(0x0506) + le16(0xFFFF) +
                               std::string("\x01\x02\x03\x04\x05\x06\x07\xff", 8));
    ReadStream in(out.bytes());
    Uuid back;
    EXPECT_TRUE(back.read(in));
    EXPECT_EQ(back, id);
    // The text is decimal and unsigned: 0x01020304 prints as 16909060, 0x0506 as 1286 and 0xFFFF
    // as 65535.
    EXPECT_EQ(String::toUtf8(id.toText()), "16909060 1286 65535 1 2 3 4 5 6 7 255");
    EXPECT_TRUE(Uuid::fromNumber(0).isZero());
    EXPECT_NE(Uuid::generate(), Uuid::generate());
}

// Identifiers are drawn from a pool of random bytes: they must stay distinct across its refills and a forked
// child must not repeat what its parent gives out next.
TEST(ImageFormat, freshIdentifiersStayDistinctAcrossPoolRefillsAndForks) {
    std::set<std::array<std::uint8_t, 16>> seen;
    // The set needs an ordering, which std::array has. Copying field by field gives the 16 bytes
    // in host order, enough here because they are only compared with each other.
    const auto bytesOf = [](const Uuid& id) {
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &id.data1, 4);
        std::memcpy(bytes.data() + 4, &id.data2, 2);
        std::memcpy(bytes.data() + 6, &id.data3, 2);
        std::memcpy(bytes.data() + 8, id.data4.data(), 8);
        return bytes;
    };
    // A refill is reached only while the pool holds less than these identifiers use, 200 * 16 =
    // 3200 bytes, so a larger pool needs a higher count.
    for (int i = 0; i < 200; ++i) {
        const Uuid id = Uuid::generate();
        // The top four bits of data3 hold the UUID version, and 4 marks a random one; 0x4A3F >> 12
        // is 4, for example.
        EXPECT_EQ(id.data3 >> 12, 4) << "a random identifier";
        EXPECT_TRUE(seen.insert(bytesOf(id)).second) << "identifier " << i << " repeats";
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child starts with a copy of the parent's memory, including random bytes not yet handed
    // out. The fork has to come after the loop, when the pool is already in use.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only sends its identifier and leaves through _exit, so it neither runs the
    // remaining tests nor flushes output buffers copied from the parent.
    if (child == 0) {
        const Uuid id = Uuid::generate();
        const bool isSent = ::write(pipeEnds[1], &id, sizeof id) == static_cast<ssize_t>(sizeof id);
        ::_exit(isSent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    Uuid fromChild;
    // The parent has closed its own write end by now. Otherwise this read would block forever if
    // the child ended without sending anything.
    const ssize_t got = ::read(pipeEnds[0], &fromChild, sizeof fromChild);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after waitpid, so a short read does not leave an unreaped child behind.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof fromChild));
    EXPECT_NE(fromChild, Uuid::generate());
}

struct CodeCase {
    std::u16string text;
    std::uint32_t code;
    const char* catches;
};

TEST(ReferenceRecord, readsAtMostThreeCodeCharactersAndOnlyThoseThatArePresent) {
    // A bad digit still holds its place: 0g1 reads as 0, 0, 1. 1000 is cut to 100, which is 0x100
    // = 256, and a lone a is 10 because short texts are not filled up on the right.
    const CodeCase cases[] = {
        {u"00a", 10, "lower-case hexadecimal"},
        {u"1000", 256, "only the first three characters count"},
        {u"FFF", 4095, "upper case reads too"},
        {u"a", 10, "a short text gives what it holds, never a read past it"},
        {u"", 0, "an empty text is 0"},
        {u"0g1", 1, "a character that is no digit counts 0"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(ReferenceRecord::codeFromText(c.text), c.code);
        ReadStream in(referenceRecord(3, u"a", u"b", c.text));
        ReferenceRecord record;
        ASSERT_TRUE(record.read(in));
        EXPECT_EQ(record.code, c.code);
    }
    // Three digits are a minimum, not a limit: 10 is padded to 00a, but 4096 keeps all four
    // digits.
    EXPECT_EQ(ReferenceRecord::codeText(10), u"00a");
    EXPECT_EQ(ReferenceRecord::codeText(4096), u"1000");
}

TEST(ReferenceRecord, writesItsFieldsAndTheCodeOnlyOnAStorageOpenForWriting) {
    ReferenceRecord record;
    record.kind = 2;
    record.firstName = u"Lib";
    record.secondName = u"x";
    record.code = 4096;
    WriteStream out;
    ASSERT_TRUE(record.write(out));
    EXPECT_EQ(out.bytes(), referenceRecord(2, u"Lib", u"x", u"1000"));
    // The text form puts the code second, whereas the image stores it last.
    EXPECT_EQ(String::toUtf8(record.toText()), "2,1000,Lib,x");
    EXPECT_EQ(String::toUtf8(ReferenceRecord().toText()), "0,000,,");

    std::string buffer(64, '\0');
    MemoryStream readOnly;
    readOnly.storage().openExternal(IStorage::kRead, buffer.data(), 64);
    EXPECT_FALSE(record.write(readOnly));
}

TEST(ReferenceRecord, refusesAnotherVersionWithNothingChanged) {
    std::string bytes = referenceRecord(5, u"n", u"m", u"123");
    bytes[0] = 2;
    ReadStream in(bytes);
    ReferenceRecord record;
    // 9 differs from both the default 0 and the 5 in the image, so a reset would show up as well
    // as an overwrite.
    record.kind = 9;
    EXPECT_FALSE(record.read(in));
    EXPECT_EQ(record.kind, 9);
    EXPECT_TRUE(record.firstName.empty());
}

TEST(FileReference, readsVersionOneAndRefusesAnother) {
    FileReference written;
    written.file.setPath(u"C:\\Presets\\a.plox");
    WriteStream out;
    written.write(out);
    ReadStream in(out.bytes());
    FileReference back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.file.fullPath(), written.file.fullPath());
    EXPECT_EQ(back.item, written.item);

    std::string other = out.bytes();
    other[0] = 2;
    ReadStream refused(other);
    FileReference untouched;
    // Kept for comparison because a new reference may already hold an identifier of its own.
    const Uuid before = untouched.item;
    EXPECT_FALSE(untouched.read(refused));
    EXPECT_EQ(untouched.item, before);
    EXPECT_TRUE(untouched.file.isEmpty());
}

} // namespace
} // namespace Zh::MELO
