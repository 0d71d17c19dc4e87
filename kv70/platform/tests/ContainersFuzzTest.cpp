// Fixture containers with mutated counts, offsets, sizes, guard words and record kinds, split into parts or
// not, opened item by item from a fixed seed: every open either works or fails with a state, an item that
// opens lies inside the file and reads the file's own bytes, no open for writing leaves a file behind, and
// nothing allocates more than the input could justify. The program replaces the global allocator to see
// every allocation's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ContainerFixture.h"
#include "kv70/platform/ContainerStorage.h"
#include "kv70/platform/Stream.h"

using namespace Zh::Zbl;
using namespace container_test;

namespace {

constexpr std::uint32_t kSeed = 0x43544E52;
constexpr int kRounds = 1200;

// One allocation holds at most a copy of the input's tables (an id table, the metadata blocks, a vector
// doubling past them), plus what every open needs whatever its input: names, paths and diagnostics.
std::size_t allowedAllocation(std::size_t inputSize) {
    return 2 * inputSize + 4096;
}
// All of one open's allocations together: the tables a few times over, and what an open costs whatever its
// input: the names, paths and formatted part names of each part it opens (in write mode each part open also
// reads the metadata again) and its diagnostics.
std::size_t allowedTotalAllocation(std::size_t inputSize) {
    return 8 * inputSize + 128 * 1024;
}

std::vector<ContainerWriter> seeds() {
    std::vector<ContainerWriter> all(4);
    all[0]
        .metadata(metadataBlock(2, 1, 9))
        .toc(tocOf({{u"a", 12, 1, "alpha"}, {u"loop.wav", 13, 1, std::string(200, 'w')}}, true))
        .toc(tocOf({{u"a", 14, 2, "alpha two"}, {u"b", 15, 1, "beta"}}, false));
    all[1]
        .metadata(metadataBlock(1, 0, 0, "xy", u"Bank"))
        .metadata(metadataBlock(7, 0, 0, "payload"))
        .toc(tocOf({{u"a", 12, 3, std::string(300, 'a')}, {u"b", 15, 1, "b"}}, true, 1));
    ContainerWriter inner;
    inner.toc(tocOf({{u"a", 1, 1, "in"}}, false));
    all[2].toc(tocOf({{u"loop.wav", 13, 1, inner.data()}, {u"a", 12, 1, "x"}, {u"b", 15, 1, ""}}, true));
    // Two multi-part blocks with their own carried values: a rewrite of one must not take the other's.
    all[3]
        .metadata(metadataBlock(2, 0, 0x1111))
        .metadata(metadataBlock(2, 1, 0x2222))
        .toc(tocOf({{u"a", 12, 1, "alpha"}, {u"b", 15, 2, std::string(300, 'b')}}, true));
    return all;
}

/** Where the leading multi-part blocks of a container's bytes start. */
std::vector<std::size_t> multiPartBlockStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at + 256 <= bytes.size() && bytes.compare(at, 16, kMetadataMarker) == 0) {
        if (get32(bytes, at + 132) == 2) starts.push_back(at);
        at += 256 + std::size_t{get32(bytes, at + 148)};
    }
    return starts;
}

/** The parts' bytes one after the other, in part order. */
std::string joinedParts(const std::map<std::string, std::string>& files) {
    std::string bytes;
    auto part = files.find("Bank.ctr");
    for (int k = 1; part != files.end(); ++k) {
        bytes += part->second;
        part = files.find("Bank.part" + std::to_string(k));
    }
    return bytes;
}

/** Every byte is as it was, but the part count of one leading multi-part block, which may now hold another
    count of at least 1: all an open for writing may change before anything is written through it. */
::testing::AssertionResult onlyAPartCountChanged(const std::map<std::string, std::string>& before,
                                                 const std::map<std::string, std::string>& after) {
    if (before.size() != after.size()) return ::testing::AssertionFailure() << "the part files differ";
    for (const auto& [name, bytes] : before) {
        const auto now = after.find(name);
        if (now == after.end() || now->second.size() != bytes.size())
            return ::testing::AssertionFailure() << name << " is gone or changed its length";
    }
    const std::string was = joinedParts(before);
    const std::string now = joinedParts(after);
    std::size_t first = 0;
    while (first < was.size() && was[first] == now[first])
        ++first;
    if (first == was.size()) return ::testing::AssertionSuccess();
    std::size_t last = was.size() - 1;
    while (was[last] == now[last])
        --last;
    for (std::size_t start : multiPartBlockStarts(was)) {
        if (first >= start + 144 && last < start + 148) {
            if (get32(now, start + 144) >= 1) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "a part count of 0 was written at " << start + 144;
        }
    }
    return ::testing::AssertionFailure()
           << "bytes " << first << " to " << last << " changed outside the part count of a multi-part block";
}

/** Positions worth spoiling: counts, offsets, sizes, guard words, kinds and id tables. */
std::vector<std::size_t> fieldsOf(const ContainerWriter& writer) {
    std::vector<std::size_t> fields{132, 144, 148, 256 + 132, 256 + 148};
    for (const TocLayout& toc : writer.tocs()) {
        for (std::size_t at : {0, 4, 8, 12, 16, 20, 24, 28, 32, 44})
            fields.push_back(toc.start + at);
        if (toc.entriesStart > toc.start + toc.recordSize) {
            fields.push_back(toc.start + toc.recordSize);     // entry index of the first id
            fields.push_back(toc.start + toc.recordSize + 4); // the first id
        }
        for (std::size_t record = toc.entriesStart; record < toc.dataStart; record += toc.recordSize)
            for (std::size_t at : {0, 4, 8, 12, 32})
                fields.push_back(record + at);
    }
    return fields;
}

std::string mutate(const ContainerWriter& writer, std::mt19937& random) {
    std::string bytes = writer.data();
    const std::vector<std::size_t> fields = fieldsOf(writer);
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = fields[random() % fields.size()];
        if (at + 4 > bytes.size()) continue;
        static const std::uint32_t kValues[] = {
            0, 1, 2, 3, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xF0F0F0F0, 0x10000000};
        switch (random() % 4) {
        case 0:
            put32(bytes, at, kValues[random() % std::size(kValues)]);
            break;
        case 1:
            put32(bytes, at, get32(bytes, at) + static_cast<std::uint32_t>(random() % 64) - 32);
            break;
        case 2:
            put32(bytes, at, static_cast<std::uint32_t>(random()));
            break;
        default:
            bytes[at + random() % 4] ^= static_cast<char>(1u << (random() % 8));
            break;
        }
    }
    if (random() % 8 == 0) bytes.resize(random() % (bytes.size() + 1));
    return bytes;
}

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(ContainersFuzz, mutatedContainersOpenOrFailWithinTheirBytes) {
    files_test::ensureStandardTypes();
    files_test::TempFolder folder;
    std::mt19937 random(kSeed);
    const std::vector<ContainerWriter> all = seeds();
    const char16_t* const subPaths[] = {u"<a", u"<<12>", u"<loop.wav", u"<<15>", u"<b", u"<a<a"};
    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        const ContainerWriter& seed = all[random() % all.size()];
        const std::string bytes = mutate(seed, random);
        for (const auto& entry : std::filesystem::directory_iterator(folder.system()))
            std::filesystem::remove(entry.path());
        // Some rounds split the bytes into parts and declare them in a multi-part block.
        std::vector<std::size_t> partSizes;
        std::string stored = bytes;
        if (random() % 4 == 0 && bytes.size() > 600) {
            stored = metadataBlock(2, 2) + bytes;
            partSizes.push_back(256 + random() % (bytes.size() - 300));
        }
        writeParts(folder, "Bank.ctr", stored, partSizes);
        const std::set<std::string> before = filesIn(folder.system());
        const std::map<std::string, std::string> bytesBefore = folderContents(folder);
        const char16_t* subPath = subPaths[random() % std::size(subPaths)];
        const Path path(folder.text() + u"Bank.ctr" + subPath);
        const std::int32_t mode = random() % 4 == 0 ? IStorage::kReadWrite : IStorage::kRead;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " " << files_test::utf8(path.containerSubPath()) << " mode "
                     << mode << " bytes " << files_test::hex(stored));

        // Each open is counted on its own: its allocations must be those of its input.
        auto counted = [&](auto&& operation) {
            allocation_test::startCounting();
            operation();
            const allocation_test::Counted made = allocation_test::stopCounting();
            ASSERT_LE(made.largest, allowedAllocation(stored.size()));
            ASSERT_LE(made.total, allowedTotalAllocation(stored.size()));
        };
        FileContainerItemStorage item;
        bool isOpen = false;
        std::int32_t state = IStorage::kClosed;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        std::string content;
        counted([&] {
            isOpen = item.open(path, mode, 0);
            state = item.state();
            start = isOpen ? item.container()->getContentStart() : 0;
            size = isOpen ? item.container()->getContentSize() : 0;
            if (isOpen && size <= stored.size()) {
                content.resize(size);
                content.resize(item.read(content.data(), static_cast<std::uint32_t>(size)));
            }
        });
        item.close();
        std::int64_t reportedSize = 0;
        bool exists = false;
        counted([&] { reportedSize = getFileSize(path); });
        counted([&] { exists = fileExists(path); });

        if (isOpen) {
            ++opened;
            EXPECT_TRUE(state == IStorage::kGood || state == IStorage::kEnd);
            ASSERT_LE(start + size, stored.size()) << "an item lies inside the file";
            EXPECT_EQ(content, stored.substr(start, size)) << "an item reads the file's own bytes";
            if (mode == IStorage::kRead) {
                EXPECT_EQ(static_cast<std::uint64_t>(reportedSize), size);
                EXPECT_TRUE(exists);
            }
        } else {
            EXPECT_EQ(state, IStorage::kClosed);
        }
        EXPECT_EQ(filesIn(folder.system()), before) << "no part file is made or left behind";
        if (isOpen && mode == IStorage::kReadWrite) {
            EXPECT_TRUE(onlyAPartCountChanged(bytesBefore, folderContents(folder)));
        } else {
            EXPECT_EQ(folderContents(folder), bytesBefore) << "no byte of any part changes";
        }
        if (mode == IStorage::kRead) {
            EXPECT_EQ(files_test::readFile(folder.system("Bank.ctr")),
                      stored.substr(0, partSizes.empty() ? stored.size() : partSizes[0]));
        }
    }
    EXPECT_GT(opened, kRounds / 20)
        << "the mutations leave enough containers whole to reach the item windows";
}
