/*
 * Feeds hand-built binary records through an in-memory reader into the audio and spectrum proxies
 * and checks what they then offer an interface, and checks how several level sources merge into
 * one. The two record builders produce the bytes, the feed overloads pass them to readRealTimeData
 * and return its verdict, and the tests read the buffered values back. The proxies keep state
 * between records, so the order of feed and unlock decides the result: unlock marks the present
 * contents as read. The level tests use no records and work on fixed sources that count requests.
 */
#include "dravenlit/plugin/SourceProxies.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/plugin/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

/** An audio record: blocks of size samples per channel; sample s of channel c in block b is
    first + b × 100 + c × 10 + s. */
std::string audioRecord(std::int32_t channels, std::int32_t blocks, std::int32_t size, float first = 0.0f) {
    // The three indices occupy separate decimal places, so a wrong value shows which index went
    // astray. Block 2, channel 1, sample 3 gives 200 + 10 + 3 = 213.
    const auto sampleAt = [first](std::int32_t b, std::int32_t c, std::int32_t s) {
        return first + static_cast<float>(b * 100 + c * 10 + s);
    };
    return testfiles::audioRecord(channels, blocks, size, sampleAt);
}

// Layout: the tag in bytes 0 to 3, the value count in bytes 4 to 7, then the floats. The peak test
// relies on these offsets when it alters the count in place.
std::string spectrumRecord(std::int32_t tag, const std::vector<float>& values) {
    BinaryMemoryWriter writer;
    writer.writeInt32(tag);
    writer.writeInt32(static_cast<std::int32_t>(values.size()));
    for (float v : values)
        writer.writeFloat(v);
    return writer.bytes();
}

// The result is the proxy's own answer: true for a record it accepts, which includes an empty one,
// and false for one it refuses.
bool feed(AudioSourceProxy& proxy, const std::string& bytes) {
    BinaryMemoryReader reader(bytes);
    return proxy.readRealTimeData(reader);
}

bool feed(SpectrumSourceProxy& proxy, const std::string& bytes) {
    BinaryMemoryReader reader(bytes);
    return proxy.readRealTimeData(reader);
}

/** A level source with set levels that counts the requests it gets. */
class FixedLevels : public LevelSource {
public:
    FixedLevels(std::int32_t levelInformation, std::array<float, kLevelCount> levelValues)
        : info(levelInformation), levels(levelValues) {}
    std::int32_t levelInfo() const override { return info; }
    // The index is not checked, so it must lie from 0 to kLevelCount - 1.
    float level(std::int32_t index) const override { return levels[static_cast<std::size_t>(index)]; }
    void resetRequest() override { ++resets; }
    void secondRequest() override { ++seconds; }

    // Public, so that a test can read the counters directly after calling through the combined
    // source.
    std::int32_t info;
    std::array<float, kLevelCount> levels;
    int resets = 0;
    int seconds = 0;
};

std::vector<float> valuesOf(const SpectrumSourceProxy& proxy) {
    return std::vector<float>(proxy.spectrumData(), proxy.spectrumData() + proxy.spectrumSize());
}

} // namespace

// The ring length is a quarter second of samples divided by the block size and rounded up: 44100 /
// 4 = 11025, and 11025 / 256 = 43.07 gives 44; 12000 / 256 = 46.875 gives 47.
TEST(AudioSourceProxy, holdsAQuarterSecondOfWholeBlocks) {
    const struct {
        float rate;
        std::int32_t ringBlocks;
    } cases[] = {{44100.0f, 44}, {48000.0f, 47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        AudioSourceProxy proxy;
        proxy.setSampleRate(c.rate);
        // One block short of a full ring is the largest count that can be told from an empty one,
        // since the write position has not yet come round to the read position.
        ASSERT_TRUE(feed(proxy, audioRecord(1, c.ringBlocks - 1, 256)));
        EXPECT_EQ(proxy.ringLength(), c.ringBlocks);
        EXPECT_EQ(proxy.blockCount(), c.ringBlocks - 1);
        ASSERT_TRUE(feed(proxy, audioRecord(1, 1, 256)));
        EXPECT_EQ(proxy.blockCount(), 0) << "one block more and the count wraps with the ring";
        EXPECT_EQ(proxy.totalBlocks(), c.ringBlocks);
    }
}

TEST(AudioSourceProxy, givesUnreadBlocksChannelByChannelUntilUnlocked) {
    AudioSourceProxy proxy;
    ASSERT_TRUE(feed(proxy, audioRecord(2, 3, 4)));
    ASSERT_EQ(proxy.blockCount(), 3);
    // Arguments are block, then channel. Blocks count from the read position, not from the start
    // of the ring.
    EXPECT_EQ(proxy.blockData(2, 1)[3], 213.0f);
    EXPECT_EQ(proxy.blockData(0, 2), nullptr) << "no third channel";

    proxy.unlock();
    EXPECT_EQ(proxy.blockCount(), 0);
    // The offset of 1000 sets this block apart from the three already read, whose samples start at
    // 0, so a stale read position would show up as a small value.
    ASSERT_TRUE(feed(proxy, audioRecord(2, 1, 4, 1000.0f)));
    EXPECT_EQ(proxy.blockCount(), 1);
    EXPECT_EQ(proxy.blockData(0, 0)[0], 1000.0f) << "reading starts after what was consumed";
}

TEST(AudioSourceProxy, aNewBlockSizeDropsWhatWasBuffered) {
    AudioSourceProxy proxy;
    ASSERT_TRUE(feed(proxy, audioRecord(1, 10, 256)));
    // Moves the read position to 10, so that the later check for 0 proves a reset and not merely
    // an untouched start value.
    proxy.unlock();
    ASSERT_TRUE(feed(proxy, audioRecord(1, 2, 128, 5000.0f)));
    EXPECT_EQ(proxy.readPosition(), 0) << "reading starts over in the new ring";
    EXPECT_EQ(proxy.writePosition(), 2);
    EXPECT_EQ(proxy.ringLength(), 87) << "11025 samples in blocks of 128";
    EXPECT_EQ(proxy.blockCount(), 2);
    EXPECT_EQ(proxy.blockSize(), 128);
    EXPECT_EQ(proxy.blockData(0, 0)[0], 5000.0f);
}

// One proxy serves all the cases, and its two blocks of four samples must survive each of them. An
// accepted empty record therefore changes as little as a refused one.
TEST(AudioSourceProxy, refusesACorruptRecordAndIgnoresAnEmptyOne) {
    AudioSourceProxy proxy;
    ASSERT_TRUE(feed(proxy, audioRecord(1, 2, 4)));
    const struct {
        std::string bytes;
        bool accepted;
        const char* catches;
    } cases[] = {
        {audioRecord(1, 0, 4), true, "no blocks"},
        {audioRecord(0, 2, 4), true, "no channels"},
        {audioRecord(AudioSourceProxy::kMaximumChannels + 1, 1, 1), false, "more channels than a source has"},
        {audioRecord(1, -1, 4), false, "a negative block count"},
        {std::string("\x01\x00", 2), false, "a record cut inside its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(feed(proxy, c.bytes), c.accepted);
        EXPECT_EQ(proxy.blockCount(), 2);
        EXPECT_EQ(proxy.blockSize(), 4);
    }
}

TEST(SpectrumSourceProxy, holdsPeaksUntilTheInterfaceUnlocks) {
    SpectrumSourceProxy proxy;
    EXPECT_EQ(proxy.spectrumData(), nullptr);
    ASSERT_TRUE(feed(proxy, spectrumRecord(9, {1.0f, 5.0f, 2.0f})));
    ASSERT_TRUE(feed(proxy, spectrumRecord(9, {3.0f, 4.0f, 1.0f})));
    // The maximum is taken value by value: of 1 and 3, 5 and 4, 2 and 1 it keeps 3, 5 and 2, a
    // mixture neither record contains.
    EXPECT_EQ(valuesOf(proxy), (std::vector<float>{3.0f, 5.0f, 2.0f}));

    proxy.unlock();
    // All three values lie below the old peaks, so a maximum still held from before the unlock
    // would be visible.
    ASSERT_TRUE(feed(proxy, spectrumRecord(9, {0.5f, 0.5f, 0.5f})));
    EXPECT_EQ(valuesOf(proxy), (std::vector<float>{0.5f, 0.5f, 0.5f})) << "after a read the next one replaces";

    // No unlock comes before this record: the change from three values to two is enough to end the
    // peak hold.
    ASSERT_TRUE(feed(proxy, spectrumRecord(10, {7.0f, 0.0f})));
    EXPECT_EQ(valuesOf(proxy), (std::vector<float>{7.0f, 0.0f})) << "another size replaces";
    EXPECT_EQ(proxy.spectrumTag(), 10);

    std::string promisesMore = spectrumRecord(10, {1.0f, 1.0f});
    // Overwrites the first byte of the count, which then promises far more than the two floats
    // that follow.
    promisesMore[4] = 100;
    EXPECT_FALSE(feed(proxy, promisesMore)) << "a count beyond the record is refused before anything is kept";
    EXPECT_EQ(valuesOf(proxy), (std::vector<float>{7.0f, 0.0f}));
}

// Level 0 of the three sources is 0.1, 0.9 and 0.5, so information 1 yields 0.9 and the others
// yield 0.1. The null entry must be skipped and not read as zeros: a zero would win level 3, where
// the largest is -1, and would also be the smallest of level 0.
TEST(CombinedLevelSource, showsTheLargestLevelForInformationOneElseTheSmallest) {
    const struct {
        std::int32_t info;
        std::array<float, 5> expected;
        const char* catches;
    } cases[] = {
        {1, {0.9f, 0.5f, 0.7f, -1.0f, 3.0f}, "information 1 takes the largest of every level"},
        {0, {0.1f, 0.2f, 0.3f, -6.0f, 1.0f}, "any other takes the smallest"},
        {2, {0.1f, 0.2f, 0.3f, -6.0f, 1.0f}, "information 2 is not 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        FixedLevels first(c.info, {0.1f, 0.5f, 0.3f, -1.0f, 2.0f});
        // A later source's own information must not decide.
        FixedLevels second(c.info == 1 ? 0 : 1, {0.9f, 0.2f, 0.7f, -6.0f, 1.0f});
        FixedLevels third(c.info, {0.5f, 0.3f, 0.4f, -3.0f, 3.0f});
        CombinedLevelSource combined({&first, &second, nullptr, &third});
        EXPECT_EQ(combined.levelInfo(), c.info);
        for (std::int32_t i = 0; i < LevelSource::kLevelCount; ++i)
            EXPECT_EQ(combined.level(i), c.expected[static_cast<std::size_t>(i)]) << "level " << i;
    }
}

// One reset against two second requests makes the counters differ, so a request passed to the
// wrong method would be noticed.
TEST(CombinedLevelSource, passesRequestsToEveryPresentSource) {
    FixedLevels first(1, {});
    FixedLevels second(1, {});
    CombinedLevelSource combined({&first, nullptr, &second});
    combined.resetRequest();
    combined.secondRequest();
    combined.secondRequest();
    for (const FixedLevels* source : {&first, &second}) {
        EXPECT_EQ(source->resets, 1);
        EXPECT_EQ(source->seconds, 2);
    }

    // Information 0 picks the smallest, so a null entry counted as zero would turn 0.25 into 0.
    FixedLevels alone(0, {0.25f, 0.0f, 0.0f, 0.0f, 0.0f});
    CombinedLevelSource single({&alone, nullptr});
    EXPECT_EQ(single.level(0), 0.25f) << "a single source shows its own levels";
}
