/*
 * Writes item trees to byte images, reads them back, and feeds the reader damaged images to pin
 * down the result code each one gives. The valid images come from fillTree and image, or are put
 * together from the ImageBytes helpers, while the damaged ones are cut, resized or patched at
 * fixed offsets. Two properties recur: a tree that is read back writes the same bytes, and a
 * failed read leaves the existing tree alone. The deferral tests keep the stream and the
 * ReadContext of the first read, because the later load needs both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "ImageBytes.h"
#include "kv70/platform/FileType.h"
#include "kv70/platform/Path.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/TreeWalk.h"
#include "platform/testing/TemporaryFolder.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

class RepositoryReading : public ::testing::Test {
protected:
    // Runs before each test, so the factory is in place before an image has to be turned into
    // items.
    void SetUp() override { installFactory(); }
};

/** A tree of every class here: a chunk, resources with a picture, a folder with a preset chunk. */
void fillTree(Repository& repository) {
    // Slots 2 to 4 of the root stay empty and the folder starts at slot 1, so a round trip also
    // has to keep slot numbers and not just the order of children. The new items are handed to
    // their parents as raw pointers and are not deleted here. Other tests rely on these positions:
    // the chunk in slot 0, the resources in slot 1 and the preset chunk in slot 1 of the folder in
    // slot 5.
    RepositoryRoot& root = repository.root();
    root.repositoryMagic = 0x51;
    root.reference.secondName = u"other";
    auto* chunk = new BinaryChunkItem();
    // The callback tells whether all its bytes went out: three for the text here, four for the
    // integer of the preset chunk below.
    chunk->chunk().setData([](Zbl::Stream& s) { return s.write("abc", 3) == 3; });
    root.addChildAt(chunk, 0);
    auto* resources = new Resources();
    auto* picture = new PictureItem();
    picture->fileName.setPath(u"C:\\x\\y.png");
    // No slot is given: Resources chooses the folder itself, which puts the picture three levels
    // below the root. The deferral test depends on that depth.
    resources->addChild(picture);
    auto* sample = new AudioSampleItem();
    sample->block().allocate(1, 3);
    resources->addChild(sample);
    root.addChildAt(resources, 1);
    auto* folder = new Item();
    auto* preset = new PresetChunkItem();
    preset->setData([](Zbl::Stream& s) { return s.writeInt32(5) == 4; });
    folder->addChildAt(preset, 1);
    folder->addChildAt(new ExternalFileReference(), 2);
    folder->addChildAt(new InternalResourceReferenceItem(), 3);
    root.addChildAt(folder, 5);
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. After a failed write the
// caller therefore still gets whatever bytes were produced.
std::string image(Repository& repository) {
    WriteStream out;
    EXPECT_EQ(repository.write(out), Result(Result::kSuccess));
    return out.bytes();
}

/** Checks every size field of the record at the offset against what it covers; answers the record's end. */
std::size_t checkRecord(const std::string& bytes, std::size_t at) {
    // A record's size is little-endian, takes 8 bytes and counts from the record's own first byte,
    // so adding it to the offset gives the end.
    const std::size_t recordEnd = at + readLe(bytes, at, 8);
    EXPECT_LE(recordEnd, bytes.size());
    // The record header takes 36 bytes, and the outermost frame follows it directly. The first
    // frame can't end at 0, so 0 can stand for "not set yet" in outerEnd.
    std::size_t frame = at + 36;
    std::size_t outerEnd = 0;
    // Walks inward from the class layer to the base layer, each frame bounded by the one around
    // it. The loop leaves only at a frame of type 1, so a record passed in must have a base layer.
    for (std::size_t enclosingEnd = recordEnd;;) {
        const std::size_t frameEnd = frame + readLe(bytes, frame, 8);
        EXPECT_LE(frameEnd, enclosingEnd) << "a frame stays inside what encloses it";
        if (outerEnd == 0) outerEnd = frameEnd;
        if (readLe(bytes, frame + 12, 4) == 1) {
            // 24 is the 20-byte frame header plus one 4-byte field.
            EXPECT_EQ(frameEnd - frame, 24u) << "the base frame";
            break;
        }
        enclosingEnd = frameEnd;
        // An inner frame starts right after the 20-byte header of its outer one, ahead of the
        // outer layer's own data.
        frame += 20;
    }
    // The children block follows the outermost frame, not the base frame: 4 bytes of version, 4
    // bytes of count, then the entries. A plain item without children thus takes 36 + 24 + 8 = 68
    // bytes.
    std::size_t next = outerEnd + 8;
    const std::size_t count = readLe(bytes, outerEnd + 4, 4);
    // Each entry has 12 bytes in front of its child's record. The recursion returns that record's
    // end, which is where the next entry begins.
    for (std::size_t i = 0; i < count; ++i)
        next = checkRecord(bytes, next + 12);
    EXPECT_EQ(next, recordEnd) << "the record size covers header, layers and children";
    return recordEnd;
}

TEST_F(RepositoryReading, writeReadWriteGivesTheSameBytesAndEverySizeFits) {
    Repository first;
    fillTree(first);
    const std::string bytes = image(first);
    // The root record has to span the whole image, with no bytes left over behind it.
    EXPECT_EQ(checkRecord(bytes, 0), bytes.size());
    Repository second;
    ReadStream in(bytes);
    ASSERT_EQ(second.read(in), Result(Result::kSuccess));
    EXPECT_EQ(second.root().getUuid(), first.root().getUuid());
    EXPECT_EQ(second.root().repositoryMagic, 0x51);
    ASSERT_NE(second.root().getChildInSlot(5), nullptr);
    EXPECT_EQ(second.root().getChildInSlot(5)->getParent(), &second.root());
    // The cast shows that the child came back as its own class and not as a plain Item, two levels
    // down.
    EXPECT_NE(dynamic_cast<PresetChunkItem*>(second.root().getChildInSlot(5)->getChildInSlot(1)), nullptr);
    EXPECT_EQ(image(second), bytes);
}

TEST_F(RepositoryReading, aRootOfAnotherClassIsRefused) {
    Repository repository;
    // The record is well formed, but its outer layer is that of a chunk item (104), so it is
    // refused as a root with the version code and not as a damaged image.
    ReadStream in(record(Uuid(), itemLayer(104, le32(1u) + le32(1u) + le64(0))));
    EXPECT_EQ(repository.read(in), Result(Result::kBadVersion));
}

// One row of a table test: the bytes to read, the code expected, and a phrase that SCOPED_TRACE
// adds to a failure so that the row can be told apart.
struct ResultCase {
    std::string image;
    Result expected;
    const char* catches;
};

// Builds from the inside out, since a record's size must cover its children and so they have to
// exist first. With 0 levels the root holds just the innermost record.
std::string nested(int levels) {
    std::string inner = record(Uuid(), baseFrame());
    for (int i = 0; i < levels; ++i)
        inner = record(Uuid(), baseFrame(), childrenBlock({{0, 1, inner}}));
    return rootRecord(Uuid(), childrenBlock({{0, 1, inner}}));
}

TEST_F(RepositoryReading, answersEachFaultOfAnImageWithItsCodeAndKeepsTheTree) {
    const std::string plain = record(Uuid(), baseFrame());
    // Structural faults outside the version and size fields of single layers. The row with type
    // 104 announces a chunk item but holds a plain one, whose outer layer is 1. The two counts are
    // the greatest signed 32-bit number and -1. The cut at byte 100 falls 20 bytes into the root's
    // own data, which starts at 36 + 20 + 24 = 80.
    const ResultCase cases[] = {
        {"", Result::kBadHeader, "an empty stream"},
        {rootRecord(Uuid(), childrenBlock({}, 2)), Result::kBadVersion, "a children block of version 2"},
        {rootRecord(Uuid(), childrenBlock({{0, 105, record(Uuid(), frame(105, std::string(16, 0)), "")}})), Result::kNoItem,
         "a child without a base layer, which nobody can make"},
        {rootRecord(Uuid(), childrenBlock({{0, 104, plain}})), Result::kBadVersion,
         "a child whose outer layer is not its entry's"},
        {rootRecord(Uuid(), childrenBlock({{0, 7, record(Uuid(), frame(7, std::string(16, 0), fourCharCode("Othr")), "")}})),
         Result::kNoItem, "a child of another domain without a base layer"},
        {rootRecord(Uuid(), le32(1u) + le32(0x7FFFFFFFu)), Result::kFailed, "a count the bytes cannot hold"},
        {rootRecord(Uuid(), le32(1u) + le32(0xFFFFFFFFu)), Result::kFailed, "a negative count"},
        {nested(300), Result::kFailed, "nesting deeper than the bound"},
        {rootRecord(Uuid()).substr(0, 100), Result::kFailed, "an image cut in the root's fields"},
        {rootRecord(Uuid(), childrenBlock({{0, 1, plain}})).substr(0, 140), Result::kFailed,
         "an image cut in a child"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Repository repository;
        fillTree(repository);
        // The tree is filled before the read, so a reader that cleared or half replaced it before
        // finding the fault would change this image. Comparing bytes covers fields, slots and ids
        // at once.
        const std::string before = image(repository);
        ReadStream in(c.image);
        ReadContext context;
        EXPECT_EQ(repository.read(in, context), c.expected);
        EXPECT_EQ(image(repository), before) << "a failed read leaves the tree as it was";
        EXPECT_TRUE(context.deferredMap().empty());
    }
}

TEST_F(RepositoryReading, readsNestingUpToTheBoundAndNoDeeper) {
    // nested(n) puts its innermost record n + 2 levels deep: the root, n wrapping records and the innermost.
    const struct {
        // The two rows sit on either side of the limit, where an off-by-one would show:
        // kMaxNestingDepth - 2 levels make exactly kMaxNestingDepth nested records.
        int levels;
        Result expected;
        const char* catches;
    } cases[] = {
        {static_cast<int>(kMaxNestingDepth) - 2, Result::kSuccess, "exactly at the bound"},
        {static_cast<int>(kMaxNestingDepth) - 1, Result::kFailed, "one level past the bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        Repository repository;
        ReadStream in(nested(c.levels));
        EXPECT_EQ(repository.read(in), c.expected);
    }
}

std::string withInt64At(std::string bytes, std::size_t at, std::uint64_t value) {
    // Overwrites 8 bytes in place, so the length and all later offsets stay the same. At offset 0
    // of a record or a frame this replaces its size.
    return bytes.replace(at, 8, le64(value));
}

// The own data of a chunk item's layer: layer version, chunk version, an empty chunk.
const std::string kEmptyChunk = le32(1u) + le32(1u) + le64(0);

/** A root whose only child, in slot 0, is an item of the type with these layers and children. */
std::string rootWithChild(std::int32_t typeId, const std::string& layers, const std::string& children = childrenBlock()) {
    // The entry names the given type whatever the layers contain, so a caller can combine a valid
    // entry with faulty layers. Passing an empty string for the children leaves out even the
    // version and count of the block.
    return rootRecord(Uuid(), childrenBlock({{0, typeId, record(Uuid::fromNumber(2), layers, children)}}));
}

TEST_F(RepositoryReading, readsAnImageWholeOrRefusesWhatItCouldNotWriteBack) {
    const std::string chunk = itemLayer(104, kEmptyChunk);
    const std::string image = rootWithChild(104, chunk);
    const std::string base = baseFrame();
    // Each row after the first changes one detail of an image that reads well. In a frame the
    // version is at bytes 16 to 19, and the base frame starts at byte 20 of the class frame, so
    // replacing 8 bytes there shrinks its size from 24 to 20, which leaves no room for its field.
    // Sizes that disagree with the content give kFailed, while unexpected constants and versions
    // give kBadVersion. The short record size has four bytes appended, so the stream itself does
    // not run out.
    const ResultCase cases[] = {
        {image, Result::kSuccess, "the image as written"},
        {withInt64At(image, 0, image.size() + 900), Result::kFailed, "a record size beyond the image's bytes"},
        {withInt64At(image, 0, image.size() - 4) + le32(0u), Result::kFailed, "a record size short of its children"},
        {rootWithChild(104, frame(104, base + kEmptyChunk + childrenBlock()), ""), Result::kFailed,
         "a frame longer than its fields, with a children block inside it"},
        {rootWithChild(104, frame(104, frame(1, le32(1u) + "over") + kEmptyChunk)), Result::kFailed,
         "a base frame longer than its field inside a frame that fits"},
        {rootWithChild(104, frame(104, base + kEmptyChunk).replace(20, 8, le64(20))), Result::kFailed,
         "a base frame shorter than its field"},
        {rootWithChild(104, frame(104, base.substr(0, 16) + le32(0x00040001) + base.substr(20) + kEmptyChunk)),
         Result::kBadVersion, "a base layer's frame version other than 1"},
        {rootWithChild(104, chunk.substr(0, 16) + le32(2u) + chunk.substr(20)), Result::kBadVersion,
         "a class layer's frame version other than 1"},
        {image.substr(0, 8) + le32(2u) + image.substr(12), Result::kBadVersion, "an item header's first constant"},
        {image.substr(0, 16) + le32(0u) + image.substr(20), Result::kBadVersion, "an item header's second constant"},
        {rootWithChild(112, itemLayer(112, le32(1u) + le32(44100u) + le32(2u) + childrenBlock()), ""),
         Result::kBadVersion, "an audio block of another version, followed by what reads as a children block"},
        {rootWithChild(112, itemLayer(112, le32(1u) + le32(44100u) + le32(7u))), Result::kBadVersion,
         "an audio block of another version that ends its frame"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Repository repository;
        ReadStream in(c.image);
        EXPECT_EQ(repository.read(in), c.expected);
    }
}

TEST_F(RepositoryReading, aDeferredItemsFrameSizeIsTestedBeforeItIsUsed) {
    const std::string chunk = itemLayer(104, kEmptyChunk);
    // Sizes at the edges of the signed 64-bit range and one below the 20-byte header. Read as
    // signed, the first is -2^63, and taking 20 from it would overflow. Adding a stream position
    // to the last one would overflow as well.
    const struct {
        std::uint64_t frameSize;
        const char* catches;
    } cases[] = {
        {std::uint64_t{1} << 63, "the least 64-bit number, which the frame's content length would overflow"},
        {19, "a size that cannot hold its header"},
        {~std::uint64_t{0} >> 1, "the greatest 64-bit number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        Repository repository;
        ReadStream in(rootWithChild(104, withInt64At(chunk, 0, c.frameSize)));
        ReadContext context;
        // Type 104 is the child's own type, so the filter applies to it and its patched frame size
        // is met on the deferring path.
        context.setFilter(104, kDomainZhSD, ReadContext::kDeferMatching);
        EXPECT_EQ(repository.read(in, context), Result(Result::kFailed));
    }
}

TEST_F(RepositoryReading, aRepeatedSlotIsDroppedAndTheRestIsRead) {
    const Uuid kept = Uuid::fromNumber(1);
    // Slot 3 appears twice with different ids, so the id found there afterwards tells which record
    // won: the first.
    const std::string image = rootRecord(Uuid(), childrenBlock({{3, 1, record(kept, baseFrame())},
                                                                {3, 1, record(Uuid::fromNumber(2), baseFrame())},
                                                                {4, 1, record(Uuid::fromNumber(3), baseFrame())}}));
    Repository repository;
    ReadStream in(image);
    ASSERT_EQ(repository.read(in), Result(Result::kSuccess));
    EXPECT_EQ(repository.root().childCount(), 2u);
    EXPECT_EQ(repository.root().getChildInSlot(3)->getUuid(), kept);
    // The dropped record's bytes still have to be consumed, or slot 4 would be read from the wrong
    // place.
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(image.size()));
}

TEST_F(RepositoryReading, atTheDepthLimitSkipsTheChildrenAndEndsAtTheImagesEnd) {
    Repository source;
    fillTree(source);
    const std::string bytes = image(source);
    Repository repository;
    ReadStream in(bytes);
    ReadContext context;
    context.setMaxDepth(1);
    // With a depth of 1 the root's own fields are read and its children passed over. That has its
    // own result code, so a caller can tell it from a complete read.
    EXPECT_EQ(repository.read(in, context), Result(Result::kChildrenSkipped));
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(repository.root().childCount(), 0u);
    EXPECT_EQ(repository.root().repositoryMagic, 0x51);

    std::string lying = bytes;
    // The size is little-endian, so these two bytes set its low 16 bits to 0x7FF0, or 32752.
    // Skipping children must not accept a size that the stream cannot back.
    lying[0] = static_cast<char>(0xF0); // a record size beyond the image
    lying[1] = 0x7F;
    ReadStream wrong(lying);
    ReadContext limited;
    limited.setMaxDepth(1);
    EXPECT_EQ(repository.read(wrong, limited), Result(Result::kFailed));
}

TEST_F(RepositoryReading, defersFilteredItemsUntilTheyAreLoaded) {
    Repository source;
    fillTree(source);
    const std::string bytes = image(source);
    Repository repository;
    ReadStream in(bytes);
    ReadContext context;
    context.setFilter(104, kDomainZhSD, ReadContext::kDeferMatching);
    ASSERT_EQ(repository.read(in, context), Result(Result::kSuccess));
    RepositoryRoot& root = repository.root();
    Item* chunk = root.getChildInSlot(0);
    Item* picture = root.getChildInSlot(1)->getChildInSlot(Resources::kPictureFolderSlot)->getChild(0);
    EXPECT_TRUE(chunk->isDeferred());
    EXPECT_TRUE(picture->isDeferred()) << "a picture is a binary chunk item";
    EXPECT_FALSE(root.getChildInSlot(5)->getChildInSlot(1)->isDeferred()) << "a preset chunk is not one";
    // The chunk and the picture. The audio sample and the preset chunk are read at once.
    EXPECT_EQ(context.deferredMap().size(), 2u);
    EXPECT_TRUE(root.hasDeferred(true));
    // With false, deferred items below the root do not count, not even the chunk directly under
    // it.
    EXPECT_FALSE(root.hasDeferred(false));
    WriteStream blocked;
    // A deferred item's content is still in the source stream, so writing is refused until
    // everything has been loaded.
    EXPECT_EQ(repository.write(blocked), Result(Result::kDeferredNotWritable));

    // Loading the root with no levels loads nothing below it.
    EXPECT_TRUE(repository.loadDeferred(&root, in, context.deferredMap(), 0));
    EXPECT_TRUE(chunk->isDeferred());
    // Two levels reach the chunk but not the picture, three levels below the root.
    EXPECT_TRUE(repository.loadDeferred(&root, in, context.deferredMap(), 2));
    EXPECT_FALSE(chunk->isDeferred());
    EXPECT_TRUE(picture->isDeferred());
    EXPECT_TRUE(repository.loadDeferred(&root, in, context.deferredMap(), 3));
    EXPECT_FALSE(root.hasDeferred(true));
    // The loaded items give the same bytes as a tree that was read in one go.
    EXPECT_EQ(image(repository), bytes);
}

TEST_F(RepositoryReading, aDeferredItemWithoutItsRecordCannotBeLoaded) {
    Repository source;
    fillTree(source);
    const std::string bytes = image(source);
    Repository repository;
    ReadStream in(bytes);
    ReadContext context;
    context.setFilter(104, kDomainZhSD, ReadContext::kDeferMatching);
    ASSERT_TRUE(repository.read(in, context).succeeded());
    Item* chunk = repository.root().getChildInSlot(0);
    ReadContext empty;
    // A fresh context has no entry for this item, so there is no position to load it from. The
    // calls below cover an empty map and a null item, which answer false, and the chunk stays
    // deferred throughout.
    EXPECT_EQ(loadDeferredItem(*chunk, in, empty, 0), Result(Result::kNoDeferredRecord));
    EXPECT_FALSE(repository.loadDeferred(chunk, in, DeferredMap(), 0));
    EXPECT_FALSE(repository.loadDeferred(nullptr, in, context, 0));
    EXPECT_TRUE(chunk->isDeferred());
}

TEST_F(RepositoryReading, readsAnImageFromAStreamThatCannotSeek) {
    Repository source;
    fillTree(source);
    const std::string bytes = image(source);
    Repository repository;
    // The same bytes as in the round trip, so the complete read must manage by moving forward
    // alone.
    UnknownExtentStream in(bytes);
    ASSERT_EQ(repository.read(in), Result(Result::kSuccess));
    EXPECT_EQ(image(repository), bytes);
}

TEST_F(RepositoryReading, filesRoundTripAndAMissingFileGives9WithTheTreeUnchanged) {
    // The plug-in shell registers its preset type; files of a type nobody registered are not written.
    Zbl::FileTypeRegistry& types = Zbl::FileTypeRegistry::global();
    types.registerStandardTypes();
    // An unknown extension is answered with type 0, which makes this comparison the test for "not
    // registered". The registry is global and outlives the test, so the type is added only when it
    // is absent.
    if (types.findByExtension(u"plox") == types.getType(0)) {
        const Zbl::RegistrationBatch batch = types.beginRegistration();
        types.registerType(u"PLOX Preset", u"PLOX Presets", u"plox");
        types.commitRegistration(batch);
    }
    platform::testing::TemporaryFolder folder;
    const Zbl::String base = Zbl::pathTextFromSystem(folder.path()) + u"\\";
    Repository source;
    fillTree(source);
    const std::string bytes = image(source);
    ASSERT_EQ(source.writeFile(Zbl::Path(base + u"preset.plox")), Result(Result::kSuccess));

    Repository repository;
    ASSERT_EQ(repository.readFile(Zbl::Path(base + u"preset.plox")), Result(Result::kSuccess));
    EXPECT_EQ(image(repository), bytes);
    const Uuid before = repository.root().getUuid();
    // The file fails to open before anything is read, so both the root's id and the full image
    // have to survive.
    EXPECT_EQ(repository.readFile(Zbl::Path(base + u"missing.plox")), Result(Result::kFileNotOpened));
    EXPECT_EQ(repository.root().getUuid(), before);
    EXPECT_EQ(image(repository), bytes);
    // Writing does not create missing folders: the path fails to open just like a missing file.
    EXPECT_EQ(repository.writeFile(Zbl::Path(base + u"no\\such\\folder\\x.plox")), Result(Result::kFileNotOpened));
    EXPECT_EQ(repository.writeSelection(), Result(Result::kFailed));
}

} // namespace
} // namespace Zh::MELO
