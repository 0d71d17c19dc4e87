// Mutated path records, typed streams and audio blocks fed to their readers from a fixed seed: every read
// ends either good or with the storage failed, never crashes, and never allocates more than the input could
// justify. The program replaces the global allocator to see every allocation's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FilesTestSupport.h"
#include "kv70/platform/AudioBlock.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Stream.h"

using namespace Zh::Zbl;
using files_test::unhex;

namespace {

constexpr std::uint32_t kSeed = 0x4B563730;
constexpr int kRoundsPerSeed = 3000;

// UTF-16 doubles a text's bytes and a growing string may hold twice what it has: four times the input, plus
// what a reader needs whatever its input (the small texts of an empty path).
std::size_t allowedAllocation(std::size_t inputSize) {
    return 4 * inputSize + 1024;
}
// All a reader's allocations together: each of its texts may pass through a growing string and a copy.
std::size_t allowedTotalAllocation(std::size_t inputSize) {
    return 16 * inputSize + 4096;
}

std::string pathRecord(const char16_t* text) {
    MemoryStream out;
    out.storage().openGrowing(IStorage::kReadWrite, 0, 256);
    Path(text).write(out);
    return files_test::writtenBytes(out);
}

std::string narrow(const std::string& text) {
    std::string count(4, '\0');
    count[0] = static_cast<char>(text.size());
    return count + text;
}

std::vector<std::string> pathSeeds() {
    return {
        pathRecord(u"C:\\Samples\\kit.wav<Lib<Snare.wav"),
        pathRecord(u"\\\\server\\share\\x\\y.aif"),
        pathRecord(u"C:\\a b\\"),
        pathRecord(u"D:"),
        unhex("02000000"
              "03"
              "01") +
            narrow("/Volumes/X") + narrow("/Users/a/") + narrow("n") + narrow(".aif"),
        unhex("01000000"
              "02"
              "02") +
            narrow("HD") + narrow(":a:b:"),
        unhex("02000000"
              "01"
              "03") +
            narrow("E:"),
    };
}

std::string streamSeed() {
    MemoryStream out;
    out.storage().openGrowing(IStorage::kReadWrite, 0, 256);
    out.writeInt8(3);
    out.writeInt16(-300);
    out.writeInt32(123456);
    out.writeInt64(-1);
    out.writeFloat(0.5f);
    out.writeDouble(2.25);
    out.writeString("narrow text");
    out.writeWString(u"wide text");
    const char shortString[] = "\x05short";
    out.write(shortString, 6);
    out.writeString("");
    return files_test::writtenBytes(out);
}

void readStream(Stream& in) {
    in.readInt8();
    in.readInt16();
    in.readInt32();
    in.readInt64();
    in.readFloat();
    in.readDouble();
    in.readString();
    in.readWString();
    in.readShortString();
    in.readString();
}

std::string blockSeed(std::uint32_t channels, std::uint32_t frames) {
    auto block = std::make_unique<Zh::Trel::AudioBlock>();
    block->allocate(channels, frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t f = 0; f < frames; ++f)
            block->channel(c)[f] = static_cast<float>(c) - 0.5f * static_cast<float>(f);
    MemoryStream out;
    out.storage().openGrowing(IStorage::kReadWrite, 0, 256);
    block->write(out);
    return files_test::writtenBytes(out);
}

/** One mutation of the bytes: bit flips, telling values over counts, cuts, insertions and repeats. */
std::string mutate(std::string bytes, std::mt19937& random) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    static const std::uint32_t kTellingWords[] = {0,           1,          0x7F,      0x80,       0xFF,
                                                  0x100,       513,        0xFFFF,    0x7FFFFFFF, 0x80000000u,
                                                  0xFFFFFFFFu, 0x40000000, 0x01000000};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(6)) {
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
        default:
            if (!bytes.empty()) {
                const std::size_t from = pick(bytes.size());
                bytes += bytes.substr(from, 1 + pick(16));
            }
            break;
        }
    }
    return bytes;
}

struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    std::function<void(Stream&)> read;
};

} // namespace

TEST(FilesFuzz, readersRefuseMutatedInputWithoutCrashingOrOverallocating) {
    files_test::ensureStandardTypes();
    const Reader readers[] = {
        {"path records", pathSeeds(),
         [](Stream& in) {
             Path path;
             path.read(in);
             // A path never holds more than its record gave.
             EXPECT_LE(path.fullPath().size() + path.containerSubPath().size(), 4095u);
         }},
        {"typed streams", {streamSeed()}, readStream},
        {"audio blocks",
         {blockSeed(2, 8), blockSeed(1, 0), blockSeed(3, 1)},
         [](Stream& in) {
             // The block's own fixed tables are not the reader's allocation.
             std::unique_ptr<Zh::Trel::AudioBlock> block;
             {
                 const allocation_test::NotCounted fixedTables;
                 block = std::make_unique<Zh::Trel::AudioBlock>();
             }
             block->read(in);
             if (in.isGood()) {
                 EXPECT_LE(block->channelCount(), 512u);
             }
         }},
    };
    std::mt19937 random(kSeed);
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        int failed = 0;
        int good = 0;
        for (int round = 0; round < kRoundsPerSeed; ++round) {
            const std::string& seed = reader.seeds[static_cast<std::size_t>(round) % reader.seeds.size()];
            const std::string input =
                round < static_cast<int>(reader.seeds.size()) ? seed : mutate(seed, random);
            // Each input is read over a storage that knows its end and over one that cannot say what remains.
            files_test::ReadStream bounded(input);
            files_test::UnknownExtentStream unbounded(input);
            for (Stream* in : {static_cast<Stream*>(&bounded), static_cast<Stream*>(&unbounded)}) {
                const bool knowsEnd = in == &bounded;
                allocation_test::startCounting();
                reader.read(*in);
                const allocation_test::Counted counted = allocation_test::stopCounting();
                const std::int32_t state = in->getStorage()->state();
                ASSERT_TRUE(state == IStorage::kGood || state == IStorage::kEnd || state == IStorage::kFailed)
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                ASSERT_LE(counted.largest, allowedAllocation(input.size()))
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                ASSERT_LE(counted.total, allowedTotalAllocation(input.size()))
                    << "round " << round << (knowsEnd ? "" : " without a known end");
                if (knowsEnd) (state == IStorage::kFailed ? failed : good) += 1;
            }
        }
        std::printf("%s: %d good, %d failed\n", reader.name, good, failed);
        // Both outcomes are exercised, or the mutations tell nothing.
        EXPECT_GT(failed, 0);
        EXPECT_GT(good, 0);
    }
}
