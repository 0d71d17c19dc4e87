/*
 * Feeds hand-built byte strings to the binary reader and checks the values, the stream state and
 * how much was consumed. Tables of cases cover headers, strings and counts that are whole, cut
 * short or out of range; each case carries a text naming what it catches, shown through
 * SCOPED_TRACE. Spectrum stands in for a real format, to show how a reader keeps its target intact
 * when the data is bad. A failed stream stays failed, and later reads yield zero or empty values.
 */
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

// Shifting gives the same bytes on a machine of either byte order: 0x01020304 becomes 04 03 02 01.
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

/** A small format in the framework's manner: tag "DQSP" with version 2, a count and floats. */
struct Spectrum {
    std::int32_t version = 0;
    std::vector<float> points;

    // Reads into a local vector and assigns the members last, so a failure at any step leaves the
    // object as it was.
    bool read(BinaryDataReader& reader) {
        if (!reader.expectTag("DQSP") || reader.version() != 2) return false;
        // The count is checked against the limit of 65536 and against the bytes that remain, at 4
        // per float, before the vector is allocated. A bad count gives 0 and fails the stream.
        std::vector<float> read(static_cast<std::size_t>(reader.readCount(65536, 4)));
        for (float& p : read)
            p = reader.readFloat();
        if (!reader.good()) return false;
        version = reader.version();
        points = std::move(read);
        return true;
    }
};

} // namespace

TEST(BinaryDataReader, readsLittleEndianIntegersFloatsAndTags) {
    BinaryMemoryReader reader("DQBS" + le32(1) + le32(0xFFFFFFFEu) + le32(0x3F800000u) + le32(0x01020304u));
    EXPECT_EQ(reader.readTag(), "DQBS");
    EXPECT_EQ(reader.version(), 1);
    EXPECT_EQ(reader.readInt32(), -2);
    EXPECT_EQ(reader.readFloat(), 1.0f);
    EXPECT_EQ(reader.readInt32(), 0x01020304);
    EXPECT_TRUE(reader.good());
}

TEST(BinaryDataReader, tagHeaders) {
    struct Case {
        std::string bytes;
        std::string expectedTag;
        std::int32_t expectedVersion;
        bool good;
        const char* catches;
    };
    // Reading a tag also reads the version behind it, and a header cut in either part yields
    // neither. A version of -1 therefore does not prove failure; good() tells the two apart.
    // Strings with NUL bytes are given an explicit length, as a plain literal would end at the
    // first NUL.
    const Case cases[] = {
        {"", "", -1, false, "an empty stream reads no tag and keeps version -1"},
        {"DQ", "", -1, false, "a header cut inside the tag"},
        {"DQBS", "", -1, false, "a header cut after the tag reads as the empty tag"},
        {"DQBS" + std::string("\x01\x00", 2), "", -1, false, "a header cut inside the version"},
        {"DQ" + std::string(2, '\0') + le32(0xFFFFFFFFu), std::string("DQ\0\0", 4), -1, true,
         "a short tag keeps its NUL padding; a version of -1 is read as such"},
        {"DQCM" + le32(7), "DQCM", 7, true, "a whole header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        BinaryMemoryReader reader(c.bytes);
        EXPECT_EQ(reader.readTag(), c.expectedTag);
        EXPECT_EQ(reader.version(), c.expectedVersion);
        EXPECT_EQ(reader.good(), c.good);
    }
}

TEST(BinaryDataReader, strings) {
    struct Case {
        std::string bytes;
        std::string expected;
        bool good;
        std::int32_t following; // the int read after the string, 0 when the stream failed
        const char* catches;
    };
    // The 5 behind a string shows where reading stopped: it comes out right only if the string
    // took exactly its own bytes.
    const Case cases[] = {
        {le32(0) + le32(5), "", true, 5, "a count of 0 consumes the count only"},
        {le32(0xFFFFFFFFu) + le32(5), "", true, 5, "a negative count consumes the count only"},
        {le32(0x80000000u) + le32(5), "", true, 5, "the most negative count too"},
        {le32(3) + "abc" + le32(5), "abc", true, 5, "bytes are taken as they are"},
        {le32(3) + "abc", "abc", true, 0, "a count of exactly the bytes that remain"},
        {le32(4) + "abc", "", false, 0, "a count beyond the data fails the stream"},
        {le32(0x7FFFFFFFu) + "abc", "", false, 0, "a huge count is refused before anything is allocated"},
        {le32(2), "", false, 0, "a count with no bytes behind it"},
        {std::string("\x03\x00", 2), "", false, 0, "a cut count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        BinaryMemoryReader reader(c.bytes);
        EXPECT_EQ(reader.readString(), c.expected);
        // The state is checked before the next read, because that read fails in the case where the
        // string used up the data.
        EXPECT_EQ(reader.good(), c.good);
        EXPECT_EQ(reader.readInt32(), c.following);
    }
}

TEST(BinaryDataReader, aStringOfTheLargestCountIsReadAndOneByteMoreIsRefused) {
    struct Case {
        std::int32_t count;
        bool accepted;
        const char* catches;
    };
    // The bytes are present in both cases, so the refusal can come only from the limit and not
    // from missing data.
    const Case cases[] = {
        {BinaryDataReader::kMaximumStringBytes, true, "the largest count is still a string"},
        {BinaryDataReader::kMaximumStringBytes + 1, false,
         "one byte more is refused, though the bytes are there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        BinaryMemoryReader reader(le32(static_cast<std::uint32_t>(c.count)) +
                                  std::string(static_cast<std::size_t>(c.count), 'x') + le32(5));
        const std::string text = reader.readString();
        EXPECT_EQ(text.size(), c.accepted ? static_cast<std::size_t>(c.count) : 0u);
        EXPECT_EQ(reader.good(), c.accepted);
        EXPECT_EQ(reader.readInt32(), c.accepted ? 5 : 0);
    }
}

TEST(BinaryDataReader, aReadPastTheEndYieldsZeroAndEveryLaterReadFailsToo) {
    // Ten bytes hold two integers and leave two bytes over, too few for a third.
    BinaryMemoryReader reader(le32(9) + "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(reader.readInt32(), 9);
    EXPECT_EQ(reader.readInt32(), 0x04030201);
    EXPECT_TRUE(reader.good());
    EXPECT_EQ(reader.readInt32(), 0) << "two bytes are not an integer";
    EXPECT_FALSE(reader.good());
    // The failure is sticky: these reads yield zero or empty values although two bytes were left.
    EXPECT_EQ(reader.readFloat(), 0.0f);
    EXPECT_EQ(reader.readString(), "");
    EXPECT_EQ(reader.readTag(), "");
}

TEST(BinaryDataReader, countsAreBoundedByTheRemainingBytesAndTheirMaximum) {
    struct Case {
        std::string bytes;
        std::int32_t maximum;
        std::int32_t expected;
        bool good;
        const char* catches;
    };
    const std::string eightBytes(8, '\0');
    // With 4 bytes per element, eight bytes allow a count of 2, while 3 would need 12. In the last
    // case 0x40000001 times 4 is 0x100000004; cut to 32 bits that is 4, which would wrongly seem
    // to fit.
    const Case cases[] = {
        {le32(2) + eightBytes, 100, 2, true, "two floats that are there"},
        {le32(3) + eightBytes, 100, 0, false, "a third float that is not there"},
        {le32(0xFFFFFFFFu) + eightBytes, 100, 0, false, "a negative count"},
        {le32(2) + eightBytes, 2, 2, true, "a count exactly at the format's maximum"},
        {le32(2) + eightBytes, 1, 0, false, "a count one above the format's maximum"},
        {le32(0), 0, 0, true, "no elements where none may be"},
        {le32(0x40000001u) + eightBytes, 0x7FFFFFFF, 0, false,
         "count times element size overflowing 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        BinaryMemoryReader reader(c.bytes);
        EXPECT_EQ(reader.readCount(c.maximum, 4), c.expected);
        EXPECT_EQ(reader.good(), c.good);
    }
}

TEST(BinaryDataReader, aFormatReaderLeavesItsTargetUnchangedOnAFailedTagOrVersion) {
    struct Case {
        std::string bytes;
        const char* catches;
    };
    // The last case passes the tag and version checks and fails at the count: two floats need 8
    // bytes and 4 are there.
    const Case cases[] = {
        {"DQBS" + le32(2) + le32(1) + le32(0), "another tag"},
        {"DQSP" + le32(3) + le32(1) + le32(0), "another version"},
        {"DQSP", "a cut header"},
        {"DQSP" + le32(2) + le32(2) + le32(0), "a count beyond the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The target starts with values that none of the inputs contain, so a partial assignment
        // would be noticed.
        Spectrum target{9, {1.0f, 2.0f}};
        BinaryMemoryReader reader(c.bytes);
        EXPECT_FALSE(target.read(reader));
        EXPECT_EQ(target.version, 9);
        EXPECT_EQ(target.points, (std::vector<float>{1.0f, 2.0f}));
    }
    // The same format with sound data must succeed, or the refusals above would prove little.
    Spectrum target;
    BinaryMemoryReader reader("DQSP" + le32(2) + le32(1) + le32(0x40000000u));
    ASSERT_TRUE(target.read(reader));
    EXPECT_EQ(target.points, std::vector<float>{2.0f});
}

TEST(BinaryFileReader, aMissingFileFailsTheFirstRead) {
    // The process ID makes it unlikely that such a path exists. Opening does not throw; the
    // failure shows in good() and in the values read.
    BinaryFileReader reader("/nonexistent-" + std::to_string(::getpid()) + "\\x.dqp");
    EXPECT_FALSE(reader.good());
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_EQ(reader.version(), -1);
}
