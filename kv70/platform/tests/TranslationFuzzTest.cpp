// Mutated translation catalogues fed to the catalogue reader from a fixed seed: every read ends without a
// crash, and no allocation is larger than the catalogue's own bytes could justify, however absurd the
// lengths, offsets and counts it gives. The program replaces the global allocator to see every allocation's
// size.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TranslationTestSupport.h"
#include "kv70/platform/MemoryStorage.h"
#include "kv70/platform/Translation.h"

using namespace Zh::Zbl;
using namespace translation_test;

namespace {

constexpr std::uint32_t kSeed = 0x4C4F4341;
constexpr int kRounds = 50000;

// One text of the catalogue with its zero, or one node of the map: never more than the bytes hold.
std::size_t allowedAllocation(std::size_t catalogueSize) {
    return catalogueSize + 128;
}
// All texts together fit the catalogue; each entry needs a row of eight bytes and costs one map node.
std::size_t allowedTotalAllocation(std::size_t catalogueSize) {
    return 16 * catalogueSize + 4096;
}

/** A storage that cannot say what remains: the reader must find the catalogue's end itself. */
class UnknownExtentStorage : public MemoryStorage {
public:
    std::int64_t bytesRemaining() override { return -1; }
};

std::vector<std::string> seeds() {
    std::vector<Entry> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"key " + std::to_string(i), "Schl\xC3\xBCssel " + std::to_string(i)});
    return {
        catalogueBytes({{"Open", "\xC3\x96"
                                 "ffnen"},
                        {"Save", "Sichern"},
                        {"All Files", "Alle Dateien"}}),
        catalogueBytes({{"", "Content-Type: text/plain\n"},
                        {"file", std::string("Datei\0Dateien", 13)},
                        {"menu\x04Open", "Ouvrir"},
                        {"Save", "A"},
                        {"Save", "B"}},
                       true),
        catalogueBytes(many),
    };
}

/** Mutations that tell most about this format: words of the header and the tables set to telling values,
    bit flips anywhere, cuts and growth. */
std::string mutate(std::string bytes, std::mt19937& random) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    static const std::uint32_t kTellingWords[] = {
        0,      1,          7,           8,           0x1C,        0xFF,       0x100,
        0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu, 0x40000000, 0x01000000};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(6)) {
        case 0:
        case 1:
            // A whole word at a word boundary: the header, a row, or a text.
            if (bytes.size() >= 4) {
                const std::size_t at = 4 * pick(bytes.size() / 4);
                const std::uint32_t word = pick(3) == 0 ? static_cast<std::uint32_t>(pick(bytes.size() + 16))
                                                        : kTellingWords[pick(std::size(kTellingWords))];
                putWord(bytes, at, word, pick(2) == 0);
            }
            break;
        case 2:
            if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<char>(1u << pick(8));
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
                bytes += bytes.substr(from, 1 + pick(32));
            }
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(TranslationFuzz, catalogueReaderRefusesMutatedCataloguesWithoutCrashingOrOverallocating) {
    const std::vector<std::string> inputs = seeds();
    std::mt19937 random(kSeed);
    int withEntries = 0;
    int empty = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string& seed = inputs[static_cast<std::size_t>(round) % inputs.size()];
        std::string input = round < static_cast<int>(inputs.size()) ? seed : mutate(seed, random);
        if (input.empty()) input.push_back('\0'); // a storage over nothing cannot be opened
        MemoryStorage known;
        known.openExternal(IStorage::kRead, input.data(), static_cast<std::uint32_t>(input.size()));
        UnknownExtentStorage unknown;
        unknown.openExternal(IStorage::kRead, input.data(), static_cast<std::uint32_t>(input.size()));
        for (IStorage* storage : {static_cast<IStorage*>(&known), static_cast<IStorage*>(&unknown)}) {
            const bool knowsEnd = storage == &known;
            TranslationCatalog catalogue;
            allocation_test::startCounting();
            catalogue.read(*storage);
            const allocation_test::Counted counted = allocation_test::stopCounting();
            ASSERT_LE(counted.largest, allowedAllocation(input.size()))
                << "round " << round << (knowsEnd ? "" : " without a known end");
            ASSERT_LE(counted.total, allowedTotalAllocation(input.size()))
                << "round " << round << (knowsEnd ? "" : " without a known end");
            ASSERT_LE(catalogue.size(), input.size() / 8) << "round " << round;
            if (knowsEnd) (catalogue.size() != 0 ? withEntries : empty) += 1;
        }
    }
    std::printf("catalogues: %d with entries, %d empty\n", withEntries, empty);
    // Both outcomes are exercised, or the mutations tell nothing.
    EXPECT_GT(withEntries, 0);
    EXPECT_GT(empty, 0);
}
