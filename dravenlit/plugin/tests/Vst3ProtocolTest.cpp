/*
 * Checks the class ids, speaker layouts, reserved parameter titles and state records of
 * vst3protocol against values spelled out by hand. The record tests start from blob() or
 * plainHead(), append words in stream order, turn them into a string with str() and pass that to a
 * parser, together with a flag that says whether a chunk or a plain record is expected. Because
 * the bytes are built apart from the product's own writers, a mistake shared by writer and reader
 * still shows. The parsers' results are asserted before they are dereferenced, and the tests share
 * no state.
 */
#include "dravenlit/plugin/Vst3Protocol.h"

#include "dravenlit/plugin/tests/Vst3Host.h"
#include "platform/vst3/Sdk.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using vst3test::Bytes;

// The count is passed apart from the values so that a test can make the two disagree. The head
// takes 12 bytes (tag, a word of 1, count) and each float 4 more, which is what the expected
// lengths further down rest on.
Bytes blob(std::int32_t count, const std::vector<float>& values) {
    Bytes b;
    b.tag("DQBS").int32(1).int32(count);
    for (float v : values)
        b.float32(v);
    return b;
}

// Stops right after the name, so the caller decides what follows: the bypass float from version 2
// on, the value count, the values, then the optional further words. The length written is the
// name's size in bytes, not characters; in UTF-8 an accented letter counts as two.
Bytes plainHead(std::int32_t version, const std::string& name) {
    Bytes b;
    b.tag("Drav").int32(version).int32(static_cast<std::int32_t>(name.size())).text(name);
    return b;
}

TEST(Vst3Protocol, classIdBytesLaysOutIdsAsTheInterfaceHeadersDoOnThisPlatform) {
    // The interface headers' own macro is the oracle: it is how hosts build the ids they compare.
    const Steinberg::TUID processorId = INLINE_UID(0x72c4db71, 0x7a4d459a, 0xb97e5174, 0x5d84b39d);
    const Steinberg::TUID controllerId = INLINE_UID(0x90e33713, 0xcd764a1e, 0xb41b37ef, 0x1b34e74e);
    const auto processor = vst3protocol::classIdBytes(vst3protocol::kProcessorClassId);
    const auto controller = vst3protocol::classIdBytes(vst3protocol::kControllerClassId);
    ASSERT_TRUE(processor && controller);
    // On Windows the SDK stores the first three groups of an id with their bytes swapped, so
    // 72c4db71 begins with 71; elsewhere the bytes follow the text. A fixed byte list would
    // therefore hold on one kind of platform only.
    EXPECT_EQ(std::memcmp(processor->data(), processorId, 16), 0);
    EXPECT_EQ(std::memcmp(controller->data(), controllerId, 16), 0);
    // Braces are optional and capital hex digits count the same as small ones.
    const auto unbraced = vst3protocol::classIdBytes("72C4DB71-7A4D-459A-B97E-51745D84B39D");
    ASSERT_TRUE(unbraced);
    EXPECT_EQ(*unbraced, *processor);
}

TEST(Vst3Protocol, classIdBytesRefusesMalformedText) {
    struct Case {
        const char* text;
        const char* catches;
    };
    // Apart from the empty text, each entry spoils a well-formed id in one respect, so a failure
    // points at the check that is missing.
    constexpr Case kCases[] = {
        {"", "empty text"},
        {"{72c4db71-7a4d-459a-b97e-51745d84b39}", "a digit short"},
        {"{72c4db71-7a4d-459a-b97e-51745d84b39d0}", "a digit too many"},
        {"{72c4db71x7a4d-459a-b97e-51745d84b39d}", "a separator that is no dash"},
        {"{72c4db71-7a4d-459a-b97e-51745d84b39g}", "a digit that is no hex digit"},
        {"(72c4db71-7a4d-459a-b97e-51745d84b39d)", "wrong brackets"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(vst3protocol::classIdBytes(c.text));
    }
}

TEST(Vst3Protocol, layoutOfArrangementFindsTheTableEntryTheLoneCentreOrNothing) {
    struct Case {
        std::uint64_t arrangement;
        std::int32_t layout;
        const char* catches;
    };
    // Arrangements are masks with one bit per speaker, and the whole mask must match: 0x80003
    // joins the mono and stereo bits and still finds nothing. 0x637 and 0x63F differ only in bit
    // 0x8, yet belong to layouts 10 and 12. The results are indices into kLayoutArrangements, with
    // -1 for no match.
    constexpr Case kCases[] = {
        {0x80000, 0, "mono"},
        {0x3, 1, "stereo"},
        {0x3F, 6, "5.1"},
        {0x637, 10, "7.0 with side speakers, not the one with centre pair"},
        {0x63F, 12, "the last arrangement of the table"},
        {0x4, 0, "the lone centre counts as mono"},
        {0, -1, "the empty arrangement of layouts 13 and 14 matches nothing"},
        {0x80003, -1, "an arrangement outside the table"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(vst3protocol::layoutOfArrangement(c.arrangement), c.layout);
    }
}

TEST(Vst3Protocol, everyLayoutTakesEachHostChannelOnce) {
    // Stops at 13 because layouts 13 and 14 have the empty arrangement and so no channels to map.
    for (std::size_t layout = 0; layout < 13; ++layout) {
        SCOPED_TRACE(layout);
        const auto& entry = vst3protocol::kLayoutArrangements[layout];
        const auto channels =
            static_cast<std::size_t>(Steinberg::Vst::SpeakerArr::getChannelCount(entry.arrangement));
        std::vector<bool> taken(channels, false);
        for (std::size_t l = 0; l < channels; ++l) {
            // As many entries as channels, all in range and none repeated, make the map a
            // permutation, so no separate check for missed channels is needed. A negative entry
            // turns into a huge unsigned number and fails the range check, which must stay fatal
            // because the next line indexes with it.
            const auto h = static_cast<std::size_t>(entry.hostChannel[l]);
            ASSERT_LT(h, channels);
            EXPECT_FALSE(taken[h]);
            taken[h] = true;
        }
    }
}

TEST(Vst3Protocol, reservedTitlesNameEachReservedId) {
    struct Case {
        std::uint32_t id;
        const char* title;
    };
    // The long MIDI CC run is probed at both ends: 0x40000006 to 0x40000085 spans 128 ids, and
    // 0x40000086 is the first one past it. Ids outside the reserved range must give an empty
    // string rather than null, which EXPECT_STREQ tells apart.
    constexpr Case kCases[] = {
        {0x40000000, "Host Bypass"},
        {0x40000001, "Internal"},
        {0x40000002, "Internal"},
        {0x40000003, "MIDI CC"},
        {0x40000004, "Pitch Bend"},
        {0x40000005, "Channel Pressure"},
        {0x40000006, "MIDI CC"},
        {0x40000085, "MIDI CC"},
        {0x40000086, ""},
        {0x3FFFFFFF, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(vst3protocol::reservedTitle(c.id), c.title);
    }
}

TEST(Vst3Protocol, plainRecordsReadBackWhatWasWritten) {
    const std::string record = vst3protocol::plainStateRecord("Prés", 0.75f, {1.5f, 0.25f}, 1);
    // After the values come the number of further words, here 1, and then the compatibility word
    // itself. The floats are exact in binary, so they can be compared without a tolerance.
    const std::string expected =
        plainHead(2, "Prés").float32(0.75f).int32(2).float32(1.5f).float32(0.25f).int32(1).int32(1).str();
    EXPECT_EQ(record, expected);
    const auto state = vst3protocol::parseProcessorState(record, false);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isChunk);
    EXPECT_EQ(state->presetName, "Prés");
    EXPECT_EQ(state->bypass, 0.75f);
    EXPECT_EQ(state->values, (std::vector<float>{1.5f, 0.25f}));
    EXPECT_EQ(state->compatibility, 1);
    EXPECT_EQ(state->version, 2);
}

TEST(Vst3Protocol, plainRecordsOfEveryAcceptedShapeRead) {
    struct Case {
        std::string record;
        std::vector<float> values;
        float bypass;
        std::int32_t compatibility;
        const char* catches;
    };
    // Whatever follows the values is optional, and damage there costs only the compatibility, not
    // the record. In the case ending 2, 1, 99, two further words are announced, the first is taken
    // as compatibility 1 and 99 is passed over. A name length of -3 must consume no bytes, or the
    // 0.5 behind it would not come back as the bypass.
    const Case kCases[] = {
        {plainHead(1, "v1").int32(2).float32(3.0f).float32(1.0f).int32(1).int32(1).str(),
         {3.0f, 1.0f},
         0.0f,
         1,
         "version 1 has no bypass word"},
        {plainHead(2, "").float32(1.0f).int32(1).float32(2.0f).str(),
         {2.0f},
         1.0f,
         0,
         "a record that ends right after its values has compatibility 0"},
        {plainHead(2, "").float32(0.0f).int32(1).float32(2.0f).int32(0).str(),
         {2.0f},
         0.0f,
         0,
         "no further words: compatibility 0"},
        {plainHead(2, "").float32(0.0f).int32(0).int32(2).int32(1).int32(99).str(),
         {},
         0.0f,
         1,
         "words past the compatibility word are ignored"},
        {plainHead(2, "").float32(0.0f).int32(-5).int32(1).int32(1).str(),
         {},
         0.0f,
         1,
         "a negative value count reads as none"},
        {Bytes().tag("Drav").int32(2).int32(-3).float32(0.5f).int32(0).int32(1).int32(1).str(),
         {},
         0.5f,
         1,
         "a negative name length reads as the empty name"},
        {plainHead(2, "n").float32(0.0f).int32(1).float32(1.0f).text("xy").str(),
         {1.0f},
         0.0f,
         0,
         "stray bytes where the further-words count belongs: compatibility 0"},
        {plainHead(2, "n").float32(0.0f).int32(1).float32(1.0f).int32(1).str(),
         {1.0f},
         0.0f,
         0,
         "a compatibility word promised and missing: compatibility 0"},
        {plainHead(2, "n").float32(0.0f).int32(1).float32(1.0f).int32(1).text("ab").str(),
         {1.0f},
         0.0f,
         0,
         "a compatibility word cut short: compatibility 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        const auto state = vst3protocol::parseProcessorState(c.record, false);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->values, c.values);
        EXPECT_EQ(state->bypass, c.bypass);
        EXPECT_EQ(state->compatibility, c.compatibility);
    }
}

TEST(Vst3Protocol, recordsThatDoNotReadWholeAreRefused) {
    // As a count of floats this would need 8589934588 bytes, more than 32 bits can express, so the
    // reader has to hold the count against the bytes left without overflowing or allocating first.
    constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::string record;
        bool chunk;
        const char* catches;
    };
    // Unlike the words after the values, everything up to the last value is required, and for
    // chunks the trailer is too. The flag states what the product expects and is not guessed from
    // the tag: the last record would read well as a plain one.
    const Case kCases[] = {
        {"", false, "an empty stream"},
        {plainHead(2, "").str().replace(0, 4, "Drax"), false, "a foreign tag"},
        {plainHead(3, "").float32(0.0f).int32(0).int32(1).int32(1).str(), false, "a later version"},
        {plainHead(0, "").float32(0.0f).int32(0).int32(1).int32(1).str(), false, "version 0"},
        {Bytes().tag("Drav").int32(2).int32(10).text("abc").str(), false, "cut inside the name"},
        {Bytes().tag("Drav").int32(2).int32(kHuge).text("abc").str(), false, "a name longer than the record"},
        {plainHead(2, "n").float32(0.0f).str(), false, "cut before the value count"},
        {plainHead(2, "n").float32(0.0f).int32(3).float32(1.0f).float32(1.0f).str(), false,
         "cut inside the values"},
        {plainHead(2, "n").float32(0.0f).int32(kHuge).float32(1.0f).str(), false,
         "a count the bytes cannot hold"},
        {blob(2, {1.0f, 2.0f}).str(), true, "a chunk without its trailer"},
        {blob(2, {1.0f, 2.0f}).tag("DQpx").int32(1).float32(0.0f).str(), true, "a wrong trailer tag"},
        {blob(2, {1.0f, 2.0f}).tag("DQpr").int32(1).str(), true, "a trailer cut before the bypass"},
        {blob(3, {1.0f, 2.0f}).str(), true, "a blob cut inside its values"},
        {blob(kHuge, {1.0f}).tag("DQpr").int32(1).float32(0.0f).str(), true,
         "a blob count the bytes cannot hold"},
        {blob(1, {1.0f}).str().replace(0, 4, "DQBX") + Bytes().tag("DQpr").int32(1).float32(0.0f).str(), true,
         "a foreign blob"},
        {plainHead(2, "").float32(0.0f).int32(0).int32(1).int32(1).str(), true,
         "a plain record to a chunk product"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(vst3protocol::parseProcessorState(c.record, c.chunk));
    }
}

TEST(Vst3Protocol, chunkStatesReadTheBlobAndTheTrailer) {
    // The trailer has no offset of its own; it is found where the blob ends, here at byte 20.
    const std::string record = blob(2, {1.5f, 0.5f}).str() + vst3protocol::chunkTrailer(1.0f);
    EXPECT_EQ(vst3protocol::chunkTrailer(1.0f), Bytes().tag("DQpr").int32(1).float32(1.0f).str());
    const auto state = vst3protocol::parseProcessorState(record, true);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isChunk);
    EXPECT_EQ(state->values, (std::vector<float>{1.5f, 0.5f}));
    EXPECT_EQ(state->bypass, 1.0f);

    // Later trailers keep the bypass where it is: their version is not compared.
    const auto later =
        vst3protocol::parseProcessorState(blob(0, {}).tag("DQpr").int32(7).float32(1.0f).str(), true);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->bypass, 1.0f);
}

TEST(Vst3Protocol, parseStateBlobTellsItsLength) {
    std::size_t consumed = 0;
    const std::string bytes = blob(2, {1.0f, 2.0f}).text("tail").str();
    const auto values = vst3protocol::parseStateBlob(bytes, consumed);
    ASSERT_TRUE(values);
    // 12 bytes of head and two floats of 4 bytes; the text behind them is left to the caller.
    EXPECT_EQ(consumed, 20u);
    EXPECT_EQ(*values, (std::vector<float>{1.0f, 2.0f}));

    const auto negative = vst3protocol::parseStateBlob(blob(-4, {}).str(), consumed);
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->empty());
    // A count of -4 is treated as 0 and must not be multiplied into the length, which would give
    // 12 - 16 = -4. The variable still held 20 from the first call, so 12 also shows that it was
    // written anew.
    EXPECT_EQ(consumed, 12u);
}

} // namespace
