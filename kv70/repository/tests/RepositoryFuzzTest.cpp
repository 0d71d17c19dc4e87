// Mutated repository images and records, built by the tests and fed to their readers from fixed seeds: every
// read ends with a result code, never crashes or reads past the image, and never allocates more than the
// input could justify. The program replaces the global allocator to see every allocation's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ImageBytes.h"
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

std::string treeImage() {
    Repository repository;
    RepositoryRoot& root = repository.root();
    root.reference.firstName = u"bank";
    root.referencedItem = Uuid::fromNumber(4);
    auto* chunk = new BinaryChunkItem();
    chunk->chunk().setData([](Zbl::Stream& s) { return s.write("0123456789", 10) == 10; });
    root.addChildAt(chunk, 0);
    auto* resources = new Resources();
    auto* picture = new PictureItem();
    picture->fileName.setPath(u"C:\\Skins\\knob.png");
    resources->addChild(picture);
    auto* sample = new AudioSampleItem();
    sample->block().allocate(2, 4);
    resources->addChild(sample);
    root.addChildAt(resources, 1);
    auto* folder = new Item();
    auto* preset = new PresetChunkItem();
    preset->setData([](Zbl::Stream& s) { return s.writeInt32(77) == 4; });
    folder->addChildAt(preset, 1);
    auto* external = new ExternalFileReference();
    external->reference.secondName = u"D:\\elsewhere.plox";
    folder->addChildAt(external, 2);
    folder->addChildAt(new InternalResourceReferenceItem(), 7);
    root.addChildAt(folder, 5);
    WriteStream out;
    repository.write(out);
    return out.bytes();
}

// A compressed subtree expands its bytes by at most 255 times; the items made from the expanded image count
// against that size.
std::size_t allowedExpandingAllocation(std::size_t inputSize) {
    return 256 * inputSize + 16 * 1024;
}
std::size_t allowedExpandingTotal(std::size_t inputSize) {
    return 160 * allowedExpandingAllocation(inputSize);
}

/** Presets in banks and containers with their records, a host chunk, automation entries, both kinds of
    subtree and an item of a foreign class derived from a preset. */
std::string presetTreeImage(bool isCompressed) {
    Repository repository;
    RepositoryRoot& root = repository.root();
    auto* banks = new BankContainer();
    Bank* bank = banks->createBank();
    bank->bankName = u"Halls";
    Preset* preset = bank->createPreset();
    SoundInfo info;
    info.soundName = u"Big";
    info.setBankPath({u"A", u"B"});
    info.setUserSetValue(u"Warm", u"yes");
    info.properties[u"k"] = u"v";
    preset->setSoundInfo(info);
    preset->setChunkData([](Zbl::Stream& s) { return s.write("state-bytes", 11) == 11; });
    auto* assignments = dynamic_cast<ControllerAssignments*>(preset->getChildInSlot(Preset::kAssignmentsSlot));
    Assignment assignment;
    assignment.name = u"Mix";
    assignments->assignments().add().add(assignment);
    root.addChildAt(banks, 0);
    root.addChildAt(new HostChunkItem(), 1);
    auto* automation = new AutomationParameters();
    automation->entries.resize(2);
    automation->entries[1].first = u"gain";
    root.addChildAt(automation, 2);
    auto* subtree = new SubtreeItem();
    subtree->setCompressed(isCompressed);
    auto* hiddenChunk = new BinaryChunkItem();
    hiddenChunk->chunk().setData([](Zbl::Stream& s) { return s.write("aaaaaaaaaaaaaaaaaaaaaaaa", 24) == 24; });
    subtree->subtreeRoot().addChildAt(hiddenChunk, 0);
    subtree->subtreeRoot().addChildAt(new Preset(), 1);
    root.addChildAt(subtree, 3);
    auto* app = new AppSpecific();
    app->addChildAt(new Item(), 0);
    root.addChildAt(app, 4);
    WriteStream out;
    repository.write(out);
    std::string bytes = out.bytes();
    // A foreign class around a preset, appended as one more child of the root.
    Preset foreign;
    WriteStream presetOut;
    WriteContext context;
    writeRecord(foreign, presetOut, context);
    const std::string presetRecord = presetOut.bytes();
    const std::string presetLayers = presetRecord.substr(36, presetRecord.size() - 36);
    const std::int32_t foreignDomain = fourCharCode("XtFo");
    const auto layerEnd = static_cast<std::size_t>(readLe(presetLayers, 0, 8));
    const std::string layers = frame(7, presetLayers.substr(0, layerEnd) + "kept", foreignDomain);
    const std::string child = record(Uuid::fromNumber(8), layers, presetLayers.substr(layerEnd));
    // The root's children count is the last word before its first child entry; the record sizes follow.
    const std::size_t rootLayers = 36 + static_cast<std::size_t>(readLe(bytes, 36, 8));
    const auto count = static_cast<std::uint32_t>(readLe(bytes, rootLayers + 4, 4));
    bytes.replace(rootLayers + 4, 4, le32(count + 1));
    bytes += le32(5u) + le32(foreignDomain) + le32(7u) + child;
    bytes.replace(0, 8, le64(bytes.size()));
    return bytes;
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

std::string plainImage() {
    Repository repository;
    WriteStream out;
    repository.write(out);
    return out.bytes();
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

std::string mutate(std::string bytes, std::mt19937& random) {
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
            // A size field of 64 bits: the high half as well.
            if (bytes.size() >= 8) {
                const std::size_t at = pick(bytes.size() - 7);
                bytes[at + pick(8)] = static_cast<char>(random());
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

/** One reader: answers whether the read succeeded, and fails the test for an unknown result. */
struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    std::function<bool(Zbl::Stream&, bool canSeek)> read;
    bool expands = false;
};

bool readImage(Zbl::Stream& in, bool canSeek, std::int32_t filterMode, std::int32_t filterType = 104) {
    std::unique_ptr<Repository> repository;
    {
        const allocation_test::NotCounted fixedRoot;
        repository = std::make_unique<Repository>();
    }
    ReadContext context;
    if (filterMode != 0) context.setFilter(filterType, kDomainZhSD, filterMode);
    const Result result = repository->read(in, context);
    EXPECT_TRUE(isKnownCode(result)) << result.code;
    if (result.succeeded() && canSeek && filterMode != 0) {
        const Result loaded = loadDeferredItem(repository->root(), in, context, ReadContext::kNoDepthLimit);
        EXPECT_TRUE(isKnownCode(loaded)) << loaded.code;
    }
    if (result.succeeded()) {
        // What was read can be written again, unless a part of it is still deferred.
        WriteStream out;
        const Result written = repository->write(out);
        EXPECT_TRUE(written.succeeded() || written.code == Result::kDeferredNotWritable) << written.code;
    }
    return result.succeeded();
}

TEST(RepositoryFuzz, readersAnswerMutatedImagesWithACodeWithoutCrashingOrOverallocating) {
    installFactory();
    const std::vector<std::string> images = {treeImage(), plainImage()};
    const std::vector<std::string> presetImages = {presetTreeImage(true), presetTreeImage(false)};
    const Reader readers[] = {
        {"images", images, [](Zbl::Stream& in, bool canSeek) { return readImage(in, canSeek, 0); }},
        {"images with deferred chunks", images,
         [](Zbl::Stream& in, bool canSeek) { return readImage(in, canSeek, ReadContext::kDeferMatching); }},
        {"images deferring all else", images,
         [](Zbl::Stream& in, bool canSeek) { return readImage(in, canSeek, ReadContext::kDeferOthers); }},
        {"version records", {versionRecord()}, [](Zbl::Stream& in, bool) {
             Version version;
             return version.read(in) && in.isGood();
         }},
        {"reference records", {referenceRecord(2, u"first", u"second", u"1ff")}, [](Zbl::Stream& in, bool) {
             ReferenceRecord record;
             return record.read(in);
         }},
        {"file references", {fileReference()}, [](Zbl::Stream& in, bool) {
             FileReference reference;
             return reference.read(in);
         }},
        {"preset images", presetImages,
         [](Zbl::Stream& in, bool canSeek) { return readImage(in, canSeek, 0); }, true},
        {"preset images with deferred presets", presetImages,
         [](Zbl::Stream& in, bool canSeek) {
             return readImage(in, canSeek, ReadContext::kDeferMatching, Preset::kTypeId);
         },
         true},
        {"sound information records", {soundInfoRecord()}, [](Zbl::Stream& in, bool) {
             SoundInfo info;
             const Result result = info.read(in);
             EXPECT_TRUE(isKnownCode(result)) << result.code;
             return result.succeeded();
         }},
        {"assignment lists", {assignmentListRecord()}, [](Zbl::Stream& in, bool) {
             AssignmentList list;
             return list.read(in);
         }},
    };
    std::mt19937 random(kSeed);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        int failed = 0;
        int good = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string& seed = reader.seeds[static_cast<std::size_t>(round) % reader.seeds.size()];
            const std::string input = round < static_cast<int>(reader.seeds.size()) ? seed : mutate(seed, random);
            // Each input is read over a storage that knows its end and over one that can neither tell nor seek.
            ReadStream bounded(input);
            UnknownExtentStream unbounded(input);
            for (Zbl::Stream* in : {static_cast<Zbl::Stream*>(&bounded), static_cast<Zbl::Stream*>(&unbounded)}) {
                const bool knowsEnd = in == &bounded;
                allocation_test::startCounting();
                const bool isRead = reader.read(*in, knowsEnd);
                const allocation_test::Counted counted = allocation_test::stopCounting();
                ASSERT_LE(counted.largest, reader.expands ? allowedExpandingAllocation(input.size())
                                                          : allowedAllocation(input.size()))
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                ASSERT_LE(counted.total, reader.expands ? allowedExpandingTotal(input.size())
                                                        : allowedTotalAllocation(input.size()))
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                if (knowsEnd) {
                    EXPECT_LE(bounded.position(), static_cast<std::int64_t>(input.size()));
                    (isRead ? good : failed) += 1;
                }
                if (round < static_cast<int>(reader.seeds.size()) && knowsEnd) {
                    EXPECT_TRUE(isRead) << "an unmutated seed reads";
                }
            }
        }
        std::printf("%s: %d read, %d refused\n", reader.name, good, failed);
        EXPECT_GT(failed, 0);
        EXPECT_GT(good, 0);
    }
}

TEST(RepositoryFuzz, theSubtreeDecoderAloneNeverPassesItsBounds) {
    const std::vector<std::string> seeds = {compressedBytes(1), compressedBytes(2)};
    std::mt19937 random(kSeed + 1);
    int expanded = 0;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string& seed = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const std::string input = round < 2 ? seed : mutate(seed, random);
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
