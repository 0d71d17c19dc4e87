// Mutated repository images and records, built by the tests and fed to their readers from fixed seeds: every
// read ends with a result code, never crashes or reads past the image, and never allocates more than the
// input could justify; whatever reads is written, and what is written reads to the same tree and writes the
// same bytes. Beside the random edits, every number field the readers meet in the seeds is set to telling
// values in turn. The program replaces the global allocator to see every allocation's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ImageBytes.h"
#include "ImageRoundTrip.h"
#include "kv70/platform/AudioBlock.h"
#include "kv70/repository/Assignments.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/FastLz.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/SoundInfo.h"
#include "kv70/repository/SubtreeItems.h"
#include "kv70/repository/ReferenceRecord.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/TreeWalk.h"
#include "kv70/repository/Version.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

constexpr std::uint32_t kSeed = 0x4D454C4F;
constexpr int kRounds = 1500;

// The largest single allocation: a chunk's bytes (once in a piece list, once in its store) or a text in
// UTF-16, plus an audio sample's block, whose channel tables do not depend on the input.
std::size_t allowedAllocation(std::size_t inputSize) {
    return 4 * inputSize + 16 * 1024;
}
// Everything together: each item that a record of at least 80 bytes makes, an audio sample's block among
// them, and the texts and chunks that pass through a copy.
std::size_t allowedTotalAllocation(std::size_t inputSize) {
    return 160 * inputSize + 64 * 1024;
}

// A compressed subtree expands its bytes by at most 255 times; the items made from the expanded image count
// against that size.
std::size_t allowedExpandingAllocation(std::size_t inputSize) {
    return 256 * inputSize + 16 * 1024;
}
std::size_t allowedExpandingTotal(std::size_t inputSize) {
    return 160 * allowedExpandingAllocation(inputSize);
}

std::string soundInfoRecord() {
    SoundInfo info;
    info.author = u"me";
    info.setBankPath({u"x", u"y", u"z"});
    info.setUserSetValue(u"a", u"1");
    info.addAttribute(u"b");
    info.properties[u"p"] = u"q";
    WriteStream out;
    info.write(out);
    return out.bytes();
}

std::string assignmentListRecord() {
    AssignmentList list;
    AssignmentGroup& group = list.add();
    group.name = u"g";
    group.add(Assignment());
    group.add(Assignment());
    list.add();
    WriteStream out;
    list.write(out);
    return out.bytes();
}

std::string compressedBytes(std::int32_t level) {
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input += std::to_string(i % 97) + (i % 5 == 0 ? "run-run-run" : ",");
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(fastlz::outputBound(static_cast<std::int64_t>(input.size()))));
    const std::int32_t m = fastlz::compress(level, input.data(), static_cast<std::int32_t>(input.size()), packed.data());
    return std::string(packed.begin(), packed.begin() + m);
}

std::string versionRecord() {
    Version version;
    version.parse(u"1.4.0 (R123)");
    WriteStream out;
    version.write(out);
    return out.bytes();
}

std::string fileReference() {
    FileReference reference;
    reference.file.setPath(u"C:\\Presets\\Bank.plox<Item");
    WriteStream out;
    reference.write(out);
    return out.bytes();
}

/** A number field that a reader takes from the bytes: where it stands and its width in bytes. */
struct Field {
    std::size_t at;
    std::uint32_t width;
};

/** A storage over a copy of the bytes that notes every read of a number's width: Stream reads each number
    field in one piece, so the reads of a seed show where its fields stand, whatever wrote it. */
class FieldNotingStorage : public Zbl::MemoryStorage {
public:
    explicit FieldNotingStorage(std::string data) : bytes(std::move(data)) {
        openExternal(kRead, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::uint32_t read(void* into, std::uint32_t count) override {
        const std::int64_t at = tell64();
        if (count == 1 || count == 2 || count == 4 || count == 8) noted[static_cast<std::size_t>(at)] = count;
        return MemoryStorage::read(into, count);
    }
    /** The 32- and 64-bit fields and the lone bytes (flags): runs of bytes read one by one are a text or an
        identifier, and no size, count or version of these formats is 16 bits wide. */
    std::vector<Field> fields() const {
        const auto isByte = [this](std::size_t at) {
            const auto found = noted.find(at);
            return found != noted.end() && found->second == 1;
        };
        std::vector<Field> out;
        for (const auto& [at, width] : noted) {
            if (at + width > bytes.size() || width == 2) continue;
            if (width == 1 && ((at > 0 && isByte(at - 1)) || isByte(at + 1))) continue;
            out.push_back({at, width});
        }
        return out;
    }

private:
    std::string bytes;
    std::map<std::size_t, std::uint32_t> noted;
};

class FieldNotingStream : public Zbl::Stream {
public:
    explicit FieldNotingStream(std::string data) : Zbl::Stream(&store), store(std::move(data)) {}
    std::vector<Field> fields() const { return store.fields(); }

private:
    FieldNotingStorage store;
};

std::uint64_t fieldValue(const std::string& bytes, const Field& field) {
    return readLe(bytes, field.at, static_cast<int>(field.width));
}

void setField(std::string& bytes, const Field& field, std::uint64_t value) {
    bytes.replace(field.at, field.width, le(value, static_cast<int>(field.width)));
}

/** The values that find a reader's faults in a field of the width holding the value: 0, -1, the type's least
    and greatest, huge and tiny ones, a float's NaN and infinities, and the neighbours of what was there. */
std::vector<std::uint64_t> tellingValues(std::uint32_t width, std::uint64_t value) {
    std::vector<std::uint64_t> values;
    switch (width) {
    case 8:
        values = {0,          1,           ~std::uint64_t{0}, std::uint64_t{1} << 63, (std::uint64_t{1} << 63) - 1,
                  20,         0xFFFFFFFFu, std::uint64_t{1} << 32, std::uint64_t{1} << 62, value - 1,
                  value + 1,  value * 2,   value - 20};
        break;
    case 4:
        values = {0,          1,          0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFF, 0x40000000,
                  0x00040001, 0x7FC00000, 0xFF800000u, value - 1,   value + 1};
        break;
    case 2:
        values = {0, 1, 0x7FFF, 0x8000, 0xFFFF, value + 1};
        break;
    default:
        values = {0, 1, 2, 0x7F, 0x80, 0xFF};
        break;
    }
    const std::uint64_t mask = width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
    std::vector<std::uint64_t> distinct;
    for (const std::uint64_t v : values)
        if ((v & mask) != value && std::find(distinct.begin(), distinct.end(), v & mask) == distinct.end())
            distinct.push_back(v & mask);
    return distinct;
}

std::string mutate(std::string bytes, std::mt19937& random, const std::vector<Field>& fields) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    static const std::uint32_t kTellingWords[] = {0,          1,           2,           0x7F,       0x80,
                                                  0xFF,       0x100,       0xFFFF,      0x7FFFFFFF, 0x80000000u,
                                                  0xFFFFFFFFu, 0x40000000, 104,         114,        118};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(7)) {
        case 0:
            if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            if (!bytes.empty()) bytes[pick(bytes.size())] = static_cast<char>(random());
            break;
        case 2:
            if (bytes.size() >= 4) {
                const std::uint32_t word = kTellingWords[pick(std::size(kTellingWords))];
                const std::size_t at = pick(bytes.size() - 3);
                for (int i = 0; i < 4; ++i)
                    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(word >> (8 * i));
            }
            break;
        case 3:
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 4:
            bytes.insert(pick(bytes.size() + 1), 1 + pick(8), static_cast<char>(random()));
            break;
        case 5:
            // A whole field of the seed, of any width, set to one of its telling values.
            if (!fields.empty()) {
                const Field field = fields[pick(fields.size())];
                if (field.at + field.width > bytes.size()) break;
                const std::vector<std::uint64_t> values = tellingValues(field.width, fieldValue(bytes, field));
                if (!values.empty()) setField(bytes, field, values[pick(values.size())]);
            }
            break;
        default:
            if (!bytes.empty()) {
                const std::size_t from = pick(bytes.size());
                bytes.insert(pick(bytes.size() + 1), bytes.substr(from, 1 + pick(64)));
            }
            break;
        }
    }
    return bytes;
}

bool isKnownCode(Result result) {
    switch (result.code) {
    case 0: case 1: case 4: case 6: case 8: case 9: case 11: case 12: case 13: case 14:
        return true;
    default:
        return false;
    }
}

/** One reader: nothing when it refuses the stream, else what it read as text (images only) and the bytes it
    writes from that; a fault (an unknown result, a read that cannot be written) is told in fault. */
using ReadFunction = std::function<std::optional<ReadOutcome>(Zbl::Stream&, bool canSeek, std::string& fault)>;
struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    ReadFunction read;
    bool expands = false;
    bool defers = false; // its own work is on the frame sizes of deferred items
};

ReadFunction imageReader(ReadMode mode) {
    return [mode](Zbl::Stream& in, bool canSeek, std::string& fault) {
        Result result;
        std::optional<ReadOutcome> outcome = readAndWrite(in, canSeek, mode, fault, &result);
        if (!isKnownCode(result)) fault = "unknown result " + std::to_string(result.code);
        return outcome;
    };
}

/** A record's reader: read (true when it succeeded) and write. */
template <class Record>
ReadFunction recordReader(std::function<bool(Record&, Zbl::Stream&, std::string&)> read,
                          std::function<void(const Record&, Zbl::Stream&)> write) {
    return [read, write](Zbl::Stream& in, bool, std::string& fault) -> std::optional<ReadOutcome> {
        Record record;
        if (!read(record, in, fault)) return std::nullopt;
        WriteStream out;
        write(record, out);
        return ReadOutcome{"", out.bytes()};
    };
}

std::vector<Reader> allReaders() {
    installFactory();
    const std::vector<std::string> images = {treeImage(), plainImage()};
    const std::vector<std::string> presetImages = {presetTreeImage(true), presetTreeImage(false)};
    return {
        {"images", images, imageReader({})},
        {"images with deferred chunks", images, imageReader({ReadContext::kDeferMatching, BinaryChunkItem::kTypeId}),
         false, true},
        {"images deferring all else", images, imageReader({ReadContext::kDeferOthers, BinaryChunkItem::kTypeId}),
         false, true},
        {"version records", {versionRecord()},
         recordReader<Version>([](Version& v, Zbl::Stream& in, std::string&) { return v.read(in) && in.isGood(); },
                               [](const Version& v, Zbl::Stream& out) { v.write(out); })},
        {"reference records", {referenceRecord(2, u"first", u"second", u"1ff")},
         recordReader<ReferenceRecord>([](ReferenceRecord& r, Zbl::Stream& in, std::string&) { return r.read(in); },
                                       [](const ReferenceRecord& r, Zbl::Stream& out) { r.write(out); })},
        {"file references", {fileReference()},
         recordReader<FileReference>([](FileReference& r, Zbl::Stream& in, std::string&) { return r.read(in); },
                                     [](const FileReference& r, Zbl::Stream& out) { r.write(out); })},
        {"preset images", presetImages, imageReader({}), true},
        {"preset images with deferred presets", presetImages,
         imageReader({ReadContext::kDeferMatching, Preset::kTypeId}), true, true},
        {"sound information records", {soundInfoRecord()},
         recordReader<SoundInfo>(
             [](SoundInfo& info, Zbl::Stream& in, std::string& fault) {
                 const Result result = info.read(in);
                 if (!isKnownCode(result)) fault = "unknown result " + std::to_string(result.code);
                 return result.succeeded();
             },
             [](const SoundInfo& info, Zbl::Stream& out) { info.write(out); })},
        {"assignment lists", {assignmentListRecord()},
         recordReader<AssignmentList>([](AssignmentList& l, Zbl::Stream& in, std::string&) { return l.read(in); },
                                      [](const AssignmentList& l, Zbl::Stream& out) { l.write(out); })},
    };
}

/** The input as a C string literal, for a failure's message. */
std::string shown(const std::string& bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
        out += code;
    }
    return out + "\"";
}

struct Tally {
    int read = 0;
    int refused = 0;
};

/** Feeds one input to the reader over a storage that knows its end and over one that can neither tell nor
    seek, holds its allocations against the input's size, and checks the round trip of what it read. */
void exercise(const Reader& reader, const std::string& input, Tally& tally, bool isPipedToo = true) {
    const auto counted = [&](Zbl::Stream& in, bool canSeek, std::string& fault) {
        allocation_test::startCounting();
        std::optional<ReadOutcome> outcome = reader.read(in, canSeek, fault);
        const allocation_test::Counted used = allocation_test::stopCounting();
        EXPECT_LE(used.largest, reader.expands ? allowedExpandingAllocation(input.size())
                                               : allowedAllocation(input.size()))
            << (canSeek ? "" : "without a known end");
        EXPECT_LE(used.total, reader.expands ? allowedExpandingTotal(input.size())
                                             : allowedTotalAllocation(input.size()))
            << (canSeek ? "" : "without a known end");
        EXPECT_TRUE(fault.empty()) << fault;
        return outcome;
    };
    std::string fault;
    ReadStream bounded(input);
    const std::optional<ReadOutcome> first = counted(bounded, true, fault);
    EXPECT_LE(bounded.position(), static_cast<std::int64_t>(input.size()));
    std::optional<ReadOutcome> piped;
    if (isPipedToo) {
        UnknownExtentStream unbounded(input);
        std::string pipedFault;
        piped = counted(unbounded, false, pipedFault);
    }
    if (piped) {
        // A stream that cannot tell its end reads the same tree, or refuses where it would have to seek.
        EXPECT_TRUE(first.has_value()) << "read only without a known end";
        if (first) {
            EXPECT_EQ(piped->written, first->written) << "another tree without a known end";
        }
    }
    if (!first) {
        ++tally.refused;
        return;
    }
    ++tally.read;
    ReadStream again(first->written);
    std::string againFault;
    const std::optional<ReadOutcome> second = reader.read(again, true, againFault);
    EXPECT_TRUE(againFault.empty()) << againFault;
    ASSERT_TRUE(second.has_value()) << "what was written from a read is refused:\n" << first->tree << shown(input);
    EXPECT_EQ(second->tree, first->tree) << "what was written reads to another tree from " << shown(input);
    EXPECT_EQ(second->written, first->written) << "what was written writes other bytes\n"
                                               << first->tree << shown(input);
}

std::vector<Field> fieldsOf(const Reader& reader, const std::string& seed) {
    FieldNotingStream in(seed);
    std::string fault;
    EXPECT_TRUE(reader.read(in, true, fault).has_value()) << "an unmutated seed reads";
    return in.fields();
}

TEST(RepositoryFuzz, readersAnswerMutatedInputsWithACodeAndWhatTheyReadSurvivesARoundTrip) {
    const std::vector<Reader> readers = allReaders();
    std::mt19937 random(kSeed);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        std::vector<std::vector<Field>> fields;
        for (const std::string& seed : reader.seeds)
            fields.push_back(fieldsOf(reader, seed));
        Tally tally;
        for (int round = 0; round < kRounds; ++round) {
            const std::size_t which = static_cast<std::size_t>(round) % reader.seeds.size();
            const std::string& seed = reader.seeds[which];
            const bool isSeed = round < static_cast<int>(reader.seeds.size());
            const std::string input = isSeed ? seed : mutate(seed, random, fields[which]);
            SCOPED_TRACE("round " + std::to_string(round));
            exercise(reader, input, tally);
            if (::testing::Test::HasFailure()) return;
        }
        std::printf("%s: %d read, %d refused\n", reader.name, tally.read, tally.refused);
        EXPECT_GT(tally.refused, 0);
        EXPECT_GT(tally.read, 0);
    }
}

TEST(RepositoryFuzz, everyNumberFieldSetToTellingValuesReadsWholeOrIsRefused) {
    const std::vector<Reader> readers = allReaders();
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        Tally tally;
        int fieldCount = 0;
        for (const std::string& seed : reader.seeds) {
            const std::vector<Field> fields = fieldsOf(reader, seed);
            fieldCount += static_cast<int>(fields.size());
            for (const Field& field : fields) {
                // A reader that defers adds the skipping of deferred frames to what the full read does.
                if (reader.defers && field.width != 8) continue;
                for (const std::uint64_t value : tellingValues(field.width, fieldValue(seed, field))) {
                    std::string input = seed;
                    setField(input, field, value);
                    SCOPED_TRACE("the " + std::to_string(field.width) + "-byte field at " + std::to_string(field.at) +
                                 " set to " + std::to_string(value));
                    // Without a known end nothing bounds a size but the bytes that arrive: the values that
                    // could become room are read that way too.
                    const bool couldBecomeRoom = field.width == 8 || value >= 0x40000000;
                    exercise(reader, input, tally, couldBecomeRoom);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
        std::printf("%s: %d fields, %d read, %d refused\n", reader.name, fieldCount, tally.read, tally.refused);
        EXPECT_GT(tally.refused, 0);
    }
}

TEST(RepositoryFuzz, theSubtreeDecoderAloneNeverPassesItsBounds) {
    const std::vector<std::string> seeds = {compressedBytes(1), compressedBytes(2)};
    std::mt19937 random(kSeed + 1);
    int expanded = 0;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string& seed = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const std::string input = round < 2 ? seed : mutate(seed, random, {});
        // The output is sized exactly, so that a write past it is a fault the address sanitizer sees.
        for (const std::int32_t room : {0, 1, 4096, 60000}) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(room));
            const std::int32_t n = fastlz::decompress(input.data(), static_cast<std::int32_t>(input.size()),
                                                      room ? out.data() : nullptr, room);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, room);
            (n > 0 ? expanded : refused) += 1;
        }
    }
    std::printf("decoder: %d expanded, %d refused\n", expanded, refused);
    EXPECT_GT(expanded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace Zh::MELO
