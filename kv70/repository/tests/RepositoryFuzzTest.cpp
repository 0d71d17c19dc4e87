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
#include "kv70/repository/ChunkItems.h"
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
    RepositoryRoot& root = repository.getRootItem();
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
};

bool readImage(Zbl::Stream& in, bool canSeek, std::int32_t filterMode) {
    std::unique_ptr<Repository> repository;
    {
        const allocation_test::NotCounted fixedRoot;
        repository = std::make_unique<Repository>();
    }
    ReadContext context;
    if (filterMode != 0) context.setFilter(104, kDomainZhSD, filterMode);
    const Result result = repository->read(in, context);
    EXPECT_TRUE(isKnownCode(result)) << result.code;
    if (result.succeeded() && canSeek && filterMode != 0) {
        const Result loaded = loadDeferredItem(repository->getRootItem(), in, context, ReadContext::kNoDepthLimit);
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
                ASSERT_LE(counted.largest, allowedAllocation(input.size()))
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                ASSERT_LE(counted.total, allowedTotalAllocation(input.size()))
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

} // namespace
} // namespace Zh::MELO
