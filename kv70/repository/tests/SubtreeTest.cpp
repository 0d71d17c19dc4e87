/*
 * Exercises two layers that build on each other: the FastLZ codec on raw bytes, and the items that
 * keep hidden children as a packed record inside their own record. The codec tests pack and expand
 * generated data, then decode streams spelled out byte by byte, both valid and damaged. The item
 * tests write an item, read the bytes into a second item and compare contents, result codes and
 * rewritten bytes. Some patch or assemble the stored sizes n (expanded) and m (packed) to see how
 * reading answers sizes that do not fit. The read context counts expanded bytes, so a second read
 * gets a context of its own.
 */
#include <gtest/gtest.h>

#include <random>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/FastLz.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/SubtreeItems.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

// Reading and writing items needs the factory installed first, which SetUp does before each test
// body. The codec tests handle plain bytes and do without this fixture.
class Subtrees : public ::testing::Test {
protected:
    void SetUp() override { installFactory(); }
};

std::string subtreeWritten(const Item& item) {
    WriteStream out;
    WriteContext context;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed write the caller still gets the bytes written so far.
    EXPECT_TRUE(writeRecord(item, out, context).succeeded());
    return out.bytes();
}

std::string subtreeExported(const Item& item, const char* name) {
    PropertyList list;
    item.exportProperties(list);
    const Zbl::String* value = list.find(name);
    // The text "(none)" keeps a property that was not exported distinct from one exported as "0".
    return value ? Zbl::String::toUtf8(*value) : "(none)";
}

/** Bytes that compress somewhat: text-like runs with noise, as a state chunk would. */
std::string sample(std::size_t size, std::uint32_t seed) {
    // Seeding from the argument makes a failing size repeatable from run to run.
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) {
        if (random() % 3 == 0)
            out.append(1 + random() % 40, static_cast<char>('a' + random() % 4));
        else
            out.push_back(static_cast<char>(random()));
    }
    // A run adds 1 to 40 bytes, so the loop can overshoot by up to 39; the cut brings the text to
    // the exact size.
    out.resize(size);
    return out;
}

// Packs and expands the input and returns the result for the caller to compare. Level 0 is not a
// codec level here: it selects the overload without a level, which chooses one by input size.
std::string roundTrip(std::int32_t level, const std::string& input) {
    // compress is told no output size, so the buffer must have the full bound before the call.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(fastlz::outputBound(static_cast<std::int64_t>(input.size()))));
    const std::int32_t m = level == 0 ? fastlz::compress(input.data(), static_cast<std::int32_t>(input.size()), packed.data())
                                      : fastlz::compress(level, input.data(), static_cast<std::int32_t>(input.size()), packed.data());
    EXPECT_LE(static_cast<std::size_t>(m), packed.size());
    std::string out(input.size(), '\0');
    // The room is exactly the input's size, so a decoder that needs slack at the end of its output
    // would fail here.
    const std::int32_t n = fastlz::decompress(packed.data(), m, out.data(), static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(static_cast<std::size_t>(n), input.size());
    if (level == 0 && m > 0) {
        // The top three bits hold the level minus one: 65535 bytes give 0 (level 1), 65536 bytes
        // give 1 (level 2).
        EXPECT_EQ(packed[0] >> 5, input.size() < 65536 ? 0 : 1) << "the level in the first byte";
    }
    return out;
}

TEST(FastLzCodec, roundTripsOfManySizesAtBothLevels) {
    // The sizes sit around the codec's limits: 3 and 4 around the shortest input that is more than
    // one literal run, 8200 beyond the near distance of 8191, 65535 and 65536 on either side of
    // the automatic level switch.
    const std::size_t sizes[] = {1, 3, 4, 13, 66, 300, 8200, 65535, 65536, 70000};
    for (const std::size_t size : sizes)
        for (const std::int32_t level : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(size) + " at level " + std::to_string(level));
            const std::string input = sample(size, static_cast<std::uint32_t>(size));
            EXPECT_EQ(roundTrip(level, input), input);
            // One repeated byte drives the long-match path, which the noisy sample with its runs
            // of at most 40 hardly reaches.
            const std::string run(size, 'x');
            EXPECT_EQ(roundTrip(level, run), run);
        }
}

TEST(FastLzCodec, everyStreamCarriesTheLevelItWasAskedFor) {
    // Inputs under four bytes are one literal run; the first byte's top three bits still say the level.
    for (const std::int32_t size : {1, 2, 3, 4, 13})
        for (const std::int32_t level : {1, 2}) {
            SCOPED_TRACE(std::to_string(size) + " bytes at level " + std::to_string(level));
            // The letters are all different, so there is nothing to match and the level has to
            // show in a literal run.
            const std::string input = std::string("abcdefghijklm").substr(0, static_cast<std::size_t>(size));
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(fastlz::outputBound(size)));
            const std::int32_t m = fastlz::compress(level, input.data(), size, packed.data());
            ASSERT_GT(m, 0);
            EXPECT_EQ(packed[0] >> 5, level - 1);
            std::string out(input.size(), '\0');
            EXPECT_EQ(fastlz::decompress(packed.data(), m, out.data(), size), size);
            EXPECT_EQ(out, input);
        }
}

TEST(FastLzCodec, decodesHandBuiltStreamsOfBothLevels) {
    struct Case {
        const char* what;
        std::string stream;
        std::string expanded;
    };
    // Literal runs store their count minus one, so 02 announces three bytes. In a match the top
    // three bits plus 2 give the length and the distance is stored minus one: 60 02 is length 3 +
    // 2 = 5 at distance 3. The extended run is 7 + 255 + 0 + 2 = 264 bytes after the one literal,
    // 265 in total. Lengths are passed explicitly because of embedded zeros, and literals are
    // split so that following letters are not taken into the hex escape.
    const Case cases[] = {
        // Level 1: literals "abc", then a match of 5 at distance 3.
        {"level 1 literal and match", std::string("\x02" "abc", 4) + std::string("\x60\x02", 2), "abcabcab"},
        // Level 1 long match: length code 7 with 1 extra, distance 1.
        {"level 1 long match", std::string("\x00" "z", 2) + std::string("\xE0\x01\x00", 3), std::string(11, 'z')},
        // Level 2: the marker in the first byte, a run with extended length 7 + 255 + 0.
        {"level 2 extended run", std::string("\x20" "q", 2) + std::string("\xE0\xFF\x00\x00", 4),
         std::string(265, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight spare bytes let the returned count show where the stream ended, not where the room
        // did.
        std::string out(c.expanded.size() + 8, '\0');
        const std::int32_t n = fastlz::decompress(c.stream.data(), static_cast<std::int32_t>(c.stream.size()), out.data(),
                                                  static_cast<std::int32_t>(out.size()));
        ASSERT_EQ(static_cast<std::size_t>(n), c.expanded.size());
        EXPECT_EQ(out.substr(0, c.expanded.size()), c.expanded);
    }
    // A far match: 8200 literal bytes, then 4 bytes from 8195 back.
    std::string literal = sample(8200, 5);
    std::string stream;
    // A literal run holds at most 32 bytes, so 8200 bytes become 256 full runs and one of 8.
    for (std::size_t at = 0; at < literal.size(); at += 32) {
        const std::size_t count = std::min<std::size_t>(32, literal.size() - at);
        stream.push_back(static_cast<char>(count - 1));
        stream += literal.substr(at, count);
    }
    // The level marker belongs in the first control byte alone and turns its 1F into 3F.
    stream[0] = static_cast<char>(stream[0] | 0x20);
    // A far distance is stored less 8191 and less one, here as 3. The control byte 3F gives length
    // 1 + 2 = 3, and its low five bits set together with the FF after it announce the two extra
    // distance bytes. The copy therefore takes 3 bytes from offset 5 and ends at 8203.
    const std::uint32_t far = 8195 - 8191 - 1;
    stream += std::string("\x3F\xFF", 2) + static_cast<char>(far >> 8) + static_cast<char>(far & 255);
    std::string out(8300, '\0');
    const std::int32_t n = fastlz::decompress(stream.data(), static_cast<std::int32_t>(stream.size()), out.data(), 8300);
    ASSERT_EQ(n, 8203);
    EXPECT_EQ(out.substr(8200, 3), literal.substr(8200 - 8195, 3));
}

TEST(FastLzCodec, damagedStreamsExpandToNothing) {
    struct Case {
        const char* what;
        std::string stream;
        // Output size offered to the decoder. It is small enough that the long match of 7 + 48 + 2
        // = 57 bytes cannot fit into 16, nor four literals into 3.
        std::int32_t room;
    };
    const Case cases[] = {
        {"level 3", std::string("\x40" "a", 2), 16},
        {"literal past the input", std::string("\x05" "ab", 3), 16},
        {"literal past the output", std::string("\x03" "abcd", 5), 3},
        {"match before the start", std::string("\x00" "a", 2) + std::string("\x20\x05", 2), 16},
        {"match past the output", std::string("\x00" "a", 2) + std::string("\xE0\x30\x00", 3), 16},
        {"match code cut off", std::string("\x00" "a", 2) + std::string("\x20", 1), 16},
        {"far distance cut off", std::string("\x20" "a", 2) + std::string("\x3F\xFF\x00", 3), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> out(static_cast<std::size_t>(c.room));
        // Zero is the codec's failure answer, so a caller must compare the count with the size it
        // expected.
        EXPECT_EQ(fastlz::decompress(c.stream.data(), static_cast<std::int32_t>(c.stream.size()), out.data(), c.room), 0);
    }
}

TEST_F(Subtrees, aNewSubtreeStoresTheEmptyRootsRecordBothWays) {
    SubtreeItem item;
    const std::string bytes = subtreeWritten(item);
    // The sum is 85: n lies at 85, m at 89 and the packed bytes start at 93, with 8 closing bytes
    // after them.
    const std::size_t own = 36 + 20 + 20 + 4 + 4 + 1; // header, own frame header, base frame, version, flag
    // An empty item's record is 36 bytes of header, 24 of base frame and 8 at the end, 68
    // together.
    EXPECT_EQ(readLe(bytes, own, 4), 68u) << "n is the empty root's record";
    const std::uint64_t m = readLe(bytes, own + 4, 4);
    EXPECT_EQ(bytes.size(), own + 8 + m + 8);
    item.setCompressed(false);
    const std::string plain = subtreeWritten(item);
    // Uncompressed, the root's record stands directly where n was, with no sizes before it.
    EXPECT_EQ(plain.substr(own, 68),
              record(item.subtreeRoot().getUuid(), baseFrame(), childrenBlock()));
}

TEST_F(Subtrees, hiddenItemsRoundTripOnBothSidesOfTheLevelSwitch) {
    // The hidden record is somewhat larger than its chunk, so 65000 stays below the switch at
    // 65536 and 66000 lies above it.
    for (const std::size_t size : {std::size_t{10}, std::size_t{65000}, std::size_t{66000}}) {
        SCOPED_TRACE(size);
        SubtreeItem item;
        auto* chunk = new BinaryChunkItem();
        const std::string data = sample(size, 9);
        chunk->chunk().setData([&](Zbl::Stream& s) { return s.write(data.data(), static_cast<std::uint32_t>(size)) == size; });
        // A slot other than 0 shows that hiding, storing and showing keep the position and do not
        // renumber.
        item.addChildAt(chunk, 3);
        ASSERT_TRUE(item.hideChildren());
        EXPECT_EQ(item.childCount(), 0u);
        EXPECT_EQ(subtreeExported(item, "num-hidden-items"), "1");
        const std::string bytes = subtreeWritten(item);
        SubtreeItem back;
        ReadStream in(bytes);
        ReadContext context;
        ASSERT_EQ(readRecord(back, in, context), Result(Result::kSuccess));
        EXPECT_FALSE(back.holdsImage());
        // No image is held, so this write packs the items that were read; equal bytes mean that
        // reading lost nothing.
        EXPECT_EQ(subtreeWritten(back), bytes);
        ASSERT_TRUE(back.showChildren());
        auto* readChunk = dynamic_cast<BinaryChunkItem*>(back.getChildInSlot(3));
        ASSERT_NE(readChunk, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(readChunk->chunk().bytes()), size), data);
    }
}

// The packed bytes are intact and n alone is wrong, so expansion yields one byte fewer than
// promised. The item then keeps the image as it was stored instead of dropping it, so saving does
// not destroy what could not be opened.
TEST_F(Subtrees, aStoredSizeOneAboveTheRealOneGives13AndIsWrittenBackUnchanged) {
    SubtreeItem item;
    item.subtreeRoot().addChildAt(new Item(), 1);
    std::string bytes = subtreeWritten(item);
    const std::size_t at = 36 + 20 + 20 + 4 + 4 + 1;
    const auto n = static_cast<std::uint32_t>(readLe(bytes, at, 4));
    bytes.replace(at, 4, le32(n + 1));
    SubtreeItem back;
    ReadStream in(bytes);
    ReadContext context;
    EXPECT_EQ(readRecord(back, in, context).code, Result::kSubtreeSizeDiffers);
    EXPECT_TRUE(back.holdsImage());
    // The item reads its layers before the failure; written again, it reproduces n, m and the bytes.
    back.setUuid(item.getUuid());
    WriteStream out;
    WriteContext writing;
    ASSERT_TRUE(back.write(out, writing).succeeded());
    // write produces the layers without the record's 36-byte header and 8 closing bytes, so both
    // are cut from the expected text.
    EXPECT_EQ(out.bytes(), bytes.substr(36, bytes.size() - 36 - 8));
}

TEST_F(Subtrees, sizesFromTheImageAreRefusedBeforeTheyBecomeRoom) {
    // Takes n and m separately from the bytes, so that either can contradict them. The flag byte 1
    // marks the content as compressed.
    const auto image = [&](std::int32_t n, std::int32_t m, const std::string& bytes) {
        const std::string layer = frame(115, baseFrame() + le32(1u) + std::string(1, 1) + le32(n) + le32(m) + bytes);
        return record(Uuid::fromNumber(1), layer);
    };
    const std::string hiddenRecord = record(Uuid::fromNumber(2), baseFrame());
    // Here n and m are both true, so the outcome depends on the expanded content alone.
    const auto withHidden = [&](const std::string& expanded) {
        std::vector<char> packed(static_cast<std::size_t>(fastlz::outputBound(static_cast<std::int64_t>(expanded.size()))));
        const std::int32_t m = fastlz::compress(1, expanded.data(), static_cast<std::int32_t>(expanded.size()), packed.data());
        return image(static_cast<std::int32_t>(expanded.size()), m, std::string(packed.data(), static_cast<std::size_t>(m)));
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t code;
    };
    // Sizes that are negative, over the cap or larger than the remaining input give kFailed; sizes
    // within those limits that the content does not bear out give kSubtreeSizeDiffers. With "junk"
    // the expansion fills all 72 bytes, but the hidden record ends after 68. The last case
    // succeeds, which shows that the builders themselves make a valid image.
    const Case cases[] = {
        {"negative n", image(-1, 2, "ab"), Result::kFailed},
        {"negative m", image(68, -2, ""), Result::kFailed},
        {"m beyond the bytes", image(68, 0x7FFFFFF0, "ab"), Result::kFailed},
        {"n beyond the cap", image(0x7FFFFFF0, 2, "ab"), Result::kFailed},
        {"n beyond what m can expand to", image(200000, 2, "ab"), Result::kSubtreeSizeDiffers},
        {"level 3", image(1, 2, std::string("\x40" "a", 2)), Result::kSubtreeSizeDiffers},
        {"layer version 2", record(Uuid::fromNumber(1), frame(115, baseFrame() + le32(2u))), Result::kBadVersion},
        {"bytes after the hidden record, which would not be written back", withHidden(hiddenRecord + "junk"),
         Result::kSubtreeSizeDiffers},
        {"the hidden record alone", withHidden(hiddenRecord), Result::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubtreeItem item;
        ReadStream in(c.bytes);
        ReadContext context;
        EXPECT_EQ(readRecord(item, in, context).code, c.code);
    }
}

TEST_F(Subtrees, expandedSizesOfOneReadShareOneCap) {
    SubtreeItem item;
    const std::string bytes = subtreeWritten(item);
    SubtreeItem back;
    ReadStream in(bytes);
    ReadContext context;
    // Ten bytes remain under the cap and the empty root needs 68, so the read is refused although
    // its own size is small.
    context.expandedBytes = SubtreeItem::kMaxExpandedBytes - 10;
    EXPECT_EQ(readRecord(back, in, context).code, Result::kFailed);
    ReadStream again(bytes);
    ReadContext fresh;
    ASSERT_TRUE(readRecord(back, again, fresh).succeeded());
    // The count is what this read expanded; the refused read left nothing behind, as its count
    // lives in the other context.
    EXPECT_EQ(fresh.expandedBytes, 68u);
}

// Offset 0 stands for the running application and 5 for a foreign one. The bytes hold the items as
// hidden in both cases, and the application number decides whether they come back as visible
// children.
TEST_F(Subtrees, anAppSpecificShowsItsItemsOnlyInItsOwnApplication) {
    for (const std::int32_t offset : {0, 5}) {
        SCOPED_TRACE(offset);
        AppSpecific item;
        item.appNumber = AuthoringApp::get().number + offset;
        item.addChildAt(new Item(), 0);
        item.addChildAt(new Item(), 4);
        const std::string bytes = subtreeWritten(item);
        // Writing hides the children to store them. Its own application gets them back afterwards,
        // while in a foreign one they stay hidden even in the item just written.
        EXPECT_EQ(item.childCount(), offset == 0 ? 2u : 0u) << "after the write";
        AppSpecific back;
        ReadStream in(bytes);
        ReadContext context;
        ASSERT_EQ(readRecord(back, in, context), Result(Result::kSuccess));
        EXPECT_EQ(back.appNumber, item.appNumber);
        EXPECT_EQ(back.childCount(), offset == 0 ? 2u : 0u);
        EXPECT_EQ(subtreeExported(back, "num-hidden-items"), offset == 0 ? "0" : "2");
        EXPECT_FALSE(back.isCompressed());
    }
}

// hideChildren moves children below the subtree root under their slot numbers, so an occupied slot
// there stops it. The refused child must keep both its slot and its parent.
TEST_F(Subtrees, aFailedMoveLeavesTheChildWhereItWas) {
    SubtreeItem item;
    item.subtreeRoot().addChildAt(new Item(), 2);
    Item* child = new Item();
    item.addChildAt(child, 2);
    item.addChildAt(new Item(), 3);
    EXPECT_FALSE(item.hideChildren()) << "slot 2 is taken below the subtree root";
    EXPECT_EQ(item.getChildInSlot(2), child);
    EXPECT_EQ(child->getParent(), &item);
    // Counts both sides together, so it holds whether or not the child of slot 3 was moved; what
    // matters is that none is lost or doubled.
    EXPECT_EQ(item.childCount() + item.subtreeRoot().childCount(), 3u);
}

} // namespace
} // namespace Zh::MELO
