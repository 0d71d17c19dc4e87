/*
 * Checks an audio block that keeps float samples per channel, in buffers of its own or borrowed
 * ones, together with a layout code, silent and constant marks and a list of positioned events.
 * The tests go from layout mapping and sizing through the stream record, including damaged
 * records, to copying and clearing. Copies are checked for samples, marks and events together,
 * because all three have to agree on the same range of frames. Streams over in-memory bytes come
 * from the shared test support.
 */
#include "kv70/platform/AudioBlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FilesTestSupport.h"

using namespace Zh::Trel;
using files_test::hex;
using files_test::unhex;
using Zh::Zbl::IStorage;

TEST(AudioBlock, mapsLayoutsAndChannelCounts) {
    // Indexed by channel count. Four channels give layout 5, because layouts 3 and 4 both stand
    // for three channels; from nine channels on the answer is 255.
    const std::uint32_t layouts[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 255, 255};
    for (std::uint32_t channels = 0; channels < 11; ++channels) {
        SCOPED_TRACE(channels);
        EXPECT_EQ(layoutForChannelCount(channels), layouts[channels]);
    }
    EXPECT_EQ(layoutForChannelCount(513), 255u);
    // Indexed by layout code. The two mappings are not inverse for every input: nine channels map
    // to 255, which maps back to 8.
    const std::uint32_t counts[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8};
    for (std::uint32_t layout = 0; layout < 11; ++layout) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(channelCountForLayout(layout), counts[layout]);
    }
    EXPECT_EQ(channelCountForLayout(255), 8u);
}

TEST(AudioBlock, sizesItsOwnBuffers) {
    auto block = std::make_unique<AudioBlock>(2, 128);
    EXPECT_TRUE(block->ownsBuffers());
    EXPECT_EQ(block->channelCount(), 2u);
    EXPECT_EQ(block->frameCount(), 128u);
    EXPECT_EQ(block->layoutCode(), 2u);
    ASSERT_NE(block->channel(1), nullptr);
    EXPECT_EQ(block->channel(2), nullptr) << "past the channel count";

    // The constructor takes a layout code, not a channel count, which shows only where the two
    // differ, as with 4.
    auto three = std::make_unique<AudioBlock>(4, 16);
    EXPECT_EQ(three->channelCount(), 3u) << "layout 4 has three channels";
    EXPECT_EQ(three->layoutCode(), 4u);
    // setSize, unlike the constructor, takes a channel count. Asking for 2 keeps the three
    // channels and their layout but still changes the frame count; asking for 5 below grows the
    // block and moves it to layout 6.
    three->setSize(2, 8);
    EXPECT_EQ(three->channelCount(), 3u) << "fewer channels do not reallocate";
    EXPECT_EQ(three->frameCount(), 8u);
    EXPECT_EQ(three->layoutCode(), 4u);
    three->setSize(5, 8);
    EXPECT_EQ(three->channelCount(), 5u);
    EXPECT_EQ(three->layoutCode(), 6u) << "a new channel count sets its layout";
    three->setSize(600, 1);
    EXPECT_EQ(three->channelCount(), 512u) << "the channel count is limited to 512";

    // These arrays live on the stack, so a block that tried to release them after attach would
    // corrupt memory.
    float left[4] = {1, 2, 3, 4};
    float right[4] = {5, 6, 7, 8};
    float* pointers[2] = {left, right};
    block->setSilent(1, true);
    block->setAllSilent(true);
    block->attach(2, 4, pointers, true);
    EXPECT_FALSE(block->ownsBuffers());
    EXPECT_EQ(block->channel(1), right);
    EXPECT_TRUE(block->isSilent(1)) << "the silent set is kept when asked";
    EXPECT_TRUE(block->isAllSilent());
    // Attaching again without the keep flag drops the silent mark that survived the first attach.
    block->attach(2, 4, pointers, false);
    EXPECT_FALSE(block->isSilent(1));
    block->freeBuffers();
    EXPECT_EQ(left[0], 1.0f) << "borrowed buffers are never freed";
}

TEST(AudioBlock, writesItsSamplesChannelAfterChannel) {
    auto block = std::make_unique<AudioBlock>(2, 3);
    const float samples[2][3] = {{1.0f, -1.0f, 0.5f}, {0.0f, 2.0f, 0.25f}};
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 3; ++f)
            block->channel(c)[f] = samples[c][f];
    // The record is three 32-bit words (version 1, frame count, channel count) followed by the
    // samples as little-endian floats. Two channels of three frames take 12 + 2 * 3 * 4 = 36
    // bytes.
    Zh::Zbl::MemoryStream out;
    out.storage().openGrowing(IStorage::kReadWrite, 0, 64);
    block->write(out);
    const std::string bytes = files_test::writtenBytes(out);
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(hex(bytes), "01000000"
                          "03000000"
                          "02000000"
                          "0000803f"
                          "000080bf"
                          "0000003f"
                          "00000000"
                          "00000040"
                          "0000803e");

    files_test::ReadStream in(bytes);
    // Starts as a default block, so its size and layout must come from the record.
    auto read = std::make_unique<AudioBlock>();
    read->read(in);
    EXPECT_TRUE(in.isGood());
    ASSERT_EQ(read->channelCount(), 2u);
    ASSERT_EQ(read->frameCount(), 3u);
    EXPECT_EQ(read->layoutCode(), 2u);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 3; ++f)
            EXPECT_EQ(read->channel(c)[f], samples[c][f]);

    auto empty = std::make_unique<AudioBlock>(1, 0);
    Zh::Zbl::MemoryStream emptyOut;
    emptyOut.storage().openGrowing(IStorage::kReadWrite, 0, 64);
    empty->write(emptyOut);
    EXPECT_EQ(hex(files_test::writtenBytes(emptyOut)), "01000000"
                                                       "00000000"
                                                       "01000000")
        << "no samples follow";
}

// A stream of the other byte order reverses every word of the record, the header's and each sample's.
TEST(AudioBlock, readsSamplesStoredInTheReversedByteOrder) {
    files_test::ReadStream in(unhex("00000001"
                                    "00000002"
                                    "00000002"
                                    "3f800000"
                                    "c0000000"
                                    "3e800000"
                                    "bf400000"));
    // Must come before read, because the counts are reversed too: in the default order the frame
    // word 00000002 would mean 33554432 frames.
    in.setByteOrder(2);
    auto read = std::make_unique<AudioBlock>();
    read->read(in);
    EXPECT_TRUE(in.isGood());
    ASSERT_EQ(read->channelCount(), 2u);
    ASSERT_EQ(read->frameCount(), 2u);
    const float expected[2][2] = {{1.0f, -2.0f}, {0.25f, -0.75f}};
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << "channel " << c << ", frame " << f);
            EXPECT_EQ(read->channel(c)[f], expected[c][f]);
        }
    }
}

TEST(AudioBlock, refusesStoredBlocksItCannotHold) {
    // Each record isolates one check. The 513-channel record carries all its samples, so only the
    // channel limit can refuse it. Frames without channels need 0 bytes, so a size comparison
    // alone would let them pass. The 512 MiB claim is 0x04000000 frames * 2 channels * 4 bytes.
    // The unknown version differs from the rest: the stream stays good, yet the block is not
    // changed.
    const struct {
        std::string record;
        bool good;
        const char* catches;
    } cases[] = {
        {unhex("01000000"
               "01000000"
               "01020000") +
             std::string(4 * 513, '\0'),
         false, "513 channels"},
        {unhex("01000000"
               "00000001"
               "01000000") +
             std::string(64, '\0'),
         false, "more frames than the data holds"},
        {unhex("01000000"
               "ffffffff"
               "01000000"),
         false, "a negative frame count"},
        {unhex("01000000"
               "01000000"
               "ffffffff"),
         false, "a negative channel count"},
        {unhex("01000000"
               "ffffff7f"
               "ffffff7f"),
         false, "counts whose product overflows 32 bits"},
        {unhex("01000000"
               "02000000"
               "01000000") +
             std::string(4, '\0'),
         false, "one sample short"},
        {unhex("01000000"
               "ffffff7f"
               "00000000"),
         false, "frames without channels"},
        {unhex("01000000"
               "00000004"
               "02000000") +
             std::string(7, '\0'),
         false, "a claim of 512 MiB of samples over seven bytes"},
        {unhex("02000000"
               "01000000"
               "01000000"),
         true, "another version reads nothing more"},
    };
    for (const auto& c : cases) {
        // With an unknown extent the counts cannot be compared with the bytes left, so a short
        // record has to fail during reading and still leave the block untouched.
        for (const bool extentKnown : {true, false}) {
            SCOPED_TRACE(std::string(c.catches) +
                         (extentKnown ? "" : ", over a storage that cannot say what remains"));
            auto block = std::make_unique<AudioBlock>(1, 2);
            // A recognisable sample shows whether a refused read wrote into the old buffers.
            block->channel(0)[0] = 9.0f;
            std::unique_ptr<Zh::Zbl::Stream> in;
            if (extentKnown)
                in = std::make_unique<files_test::ReadStream>(c.record);
            else
                in = std::make_unique<files_test::UnknownExtentStream>(c.record);
            block->read(*in);
            EXPECT_EQ(in->isGood(), c.good);
            EXPECT_EQ(block->channelCount(), 1u) << "the block is left as it was";
            EXPECT_EQ(block->frameCount(), 2u);
            EXPECT_EQ(block->channel(0)[0], 9.0f);
        }
    }
}

TEST(BlockEventList, copiesARangeWithScaledValues) {
    BlockEventList source;
    source.scalar = 4.0;
    source.append(0, 3);
    source.append(5, 5);
    source.append(10, 7);
    source.append(11, 1);
    BlockEventList target;
    target.append(1, 1);
    target.append(2, 2);
    // Replaces the two entries already in the target. Positions stay as they are, while values and
    // the scalar are multiplied: 5 * 0.5 = 2.5 becomes 2, 7 * 0.5 = 3.5 becomes 4, and the scalar
    // goes from 4 to 2.
    target.copyRange(source, 5, 10, 0.5);
    ASSERT_EQ(target.count(), 2) << "both ends of the range are taken, nothing after them";
    EXPECT_EQ(target.entries[0].position, 5);
    EXPECT_EQ(target.entries[0].value, 2) << "2.5 rounds to even";
    EXPECT_EQ(target.entries[1].value, 4) << "3.5 rounds to even";
    EXPECT_EQ(target.scalar, 2.0);

    target.copyRange(source, 0, 0, 0.5);
    EXPECT_EQ(target.entries[0].value, 2) << "1.5 rounds to even";
    // The one entry is at position 0, so a plain addition would put it exactly on 0x7FFFFFFF and
    // end the list there.
    target.offsetPositions(0x7FFFFFFF);
    EXPECT_EQ(target.count(), 1) << "a shifted entry never becomes the end mark";
    // The upper bound is one below the end mark, so the shifted entry must lie at or under it to
    // be kept. Source and target are the same list, so clearing before reading would lose the
    // entry.
    target.copyRange(target, 0, 0x7FFFFFFE, 1.0);
    EXPECT_EQ(target.count(), 1) << "a list copies from itself";
    BlockEventList full;
    for (std::int32_t i = 0; i < BlockEventList::kCapacity; ++i)
        EXPECT_TRUE(full.append(i, i));
    EXPECT_FALSE(full.append(16, 16));
}

TEST(AudioBlock, copiesSamplesSilenceAndEvents) {
    auto source = std::make_unique<AudioBlock>(2, 32);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 32; ++f)
            source->channel(c)[f] = static_cast<float>(100 * c + f);
    // The mark travels with a copy but the channel's samples do not, so the -1 written into the
    // target below has to survive.
    source->setSilent(1, true);
    source->events().append(10, 1);
    source->events().append(20, 2);

    auto whole = std::make_unique<AudioBlock>(2, 32);
    whole->channel(1)[0] = -1.0f;
    whole->copyFrom(*source, 0, 0, 32);
    EXPECT_EQ(whole->channel(0)[31], 31.0f);
    EXPECT_EQ(whole->channel(1)[0], -1.0f) << "a silent channel is not copied";
    EXPECT_TRUE(whole->isSilent(1));
    EXPECT_EQ(whole->events().count(), 2);

    // Events follow their samples: source frames 8..12 land at destination frames 0..4.
    auto middle = std::make_unique<AudioBlock>(2, 32);
    middle->copyFrom(*source, 0, 8, 4);
    EXPECT_EQ(middle->channel(0)[0], 8.0f);
    ASSERT_EQ(middle->events().count(), 1);
    EXPECT_EQ(middle->events().entries[0].position, 2);
    EXPECT_EQ(middle->events().entries[0].value, 1);

    auto shifted = std::make_unique<AudioBlock>(2, 32);
    // Positions move by destination offset minus source offset, here 16 - 8: the events at 10 and
    // 20 land at 18 and 28.
    shifted->copyFrom(*source, 16, 8, 16);
    EXPECT_EQ(shifted->channel(0)[16], 8.0f);
    ASSERT_EQ(shifted->events().count(), 2);
    EXPECT_EQ(shifted->events().entries[0].position, 18);
    EXPECT_EQ(shifted->events().entries[1].position, 28);

    auto clipped = std::make_unique<AudioBlock>(1, 8);
    // Of the 100 frames asked for, the source has 2 left after offset 30 and the target has room
    // for 4, so 2 are copied. The source's second channel has no place in the target.
    clipped->copyFrom(*source, 4, 30, 100);
    EXPECT_EQ(clipped->channel(0)[4], 30.0f) << "copies only what both blocks hold";
    EXPECT_EQ(clipped->channel(0)[5], 31.0f);

    source->setAllSilent(true);
    whole->channel(0)[0] = 5.0f;
    whole->copyFrom(*source, 0, 0, 32);
    EXPECT_TRUE(whole->isAllSilent());
    EXPECT_EQ(whole->channel(0)[0], 5.0f) << "an all-silent source copies no samples";
}

TEST(AudioBlock, copiesOnlyTheEventsOfTheFramesItCopies) {
    auto source = std::make_unique<AudioBlock>(1, 32);
    // The positions sit on both sides of each edge of the range 8..11, so an error of one frame at
    // either end changes the result.
    for (const std::int32_t position : {7, 8, 11, 12})
        source->events().append(position, position);
    const struct {
        std::uint32_t destinationFrames;
        std::uint32_t destinationOffset;
        std::uint32_t sourceOffset;
        std::uint32_t count;
        // Expected positions in the target. In the clipped row only source frames 8 and 9 fit at
        // 30 and 31, so the event at 11 must not appear at 33.
        std::vector<std::int32_t> positions;
        const char* catches;
    } cases[] = {
        {32, 0, 8, 4, {0, 3}, "the frame just past the range is not taken"},
        {32, 0, 8, 0, {}, "copying no frames copies no events"},
        {32, 30, 8, 4, {30}, "a copy clipped by the destination takes only the frames it copied"},
        {32, 0, 0, 8, {7}, "the last copied frame is taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        auto target = std::make_unique<AudioBlock>(1, c.destinationFrames);
        target->copyFrom(*source, c.destinationOffset, c.sourceOffset, c.count);
        std::vector<std::int32_t> positions;
        for (std::int32_t i = 0; i < target->events().count(); ++i)
            positions.push_back(target->events().entries[static_cast<std::size_t>(i)].position);
        EXPECT_EQ(positions, c.positions);
    }
}

TEST(AudioBlock, clearsFramesAndMarksConstants) {
    auto block = std::make_unique<AudioBlock>(3, 16);
    for (std::uint32_t c = 0; c < 3; ++c)
        for (std::uint32_t f = 0; f < 16; ++f)
            block->channel(c)[f] = 1.0f;
    block->setSilent(2, true);
    // The last argument says whether channels marked silent are cleared as well. Clearing every
    // frame makes a channel constant.
    block->clearFrames(0, 16, false);
    EXPECT_TRUE(block->channelState(0).isConstant);
    EXPECT_EQ(block->channel(0)[15], 0.0f);
    EXPECT_FALSE(block->channelState(2).isConstant) << "silent channels are skipped";
    EXPECT_EQ(block->channel(2)[0], 1.0f);
    // Channel 0 still holds only zeros here, yet it loses its constant mark: the mark follows the
    // extent of the clear, not the samples.
    block->clearFrames(1, 10, false);
    EXPECT_FALSE(block->channelState(0).isConstant) << "a partial clear is no constant";
    block->clearFrames(10, 1000, true);
    EXPECT_EQ(block->channel(2)[15], 0.0f) << "a range past the end is cut there";
    EXPECT_EQ(block->channel(2)[9], 1.0f);
    // Clears the channels marked silent over their full length, which reaches the frames of
    // channel 2 that the partial clear left at 1.
    block->clearMarkedChannels();
    EXPECT_EQ(block->channel(2)[0], 0.0f);
    EXPECT_TRUE(block->channelState(2).isConstant);

    auto source = std::make_unique<AudioBlock>(3, 16);
    source->clearFrames(0, 16, true);
    auto copy = std::make_unique<AudioBlock>(3, 16);
    // Covers all 16 frames of both blocks, which is what lets the constant mark carry over.
    copy->copyFrom(*source, 0, 0, 16);
    EXPECT_TRUE(copy->channelState(1).isConstant) << "a whole copy of a constant channel stays constant";
}
