/*
 * Feeds damaged preset files and preset maps to the loader and compares its verdict with one
 * worked out separately from the bytes. Builders make good files, mutated damages a copy, and
 * mapIsWhole or presetIsWhole says whether the result should still be taken. Each input is then
 * loaded into a fresh product, whose values, reported changes and change brackets are inspected.
 * The maps are also parsed on their own, and their indices are checked against the count they
 * state.
 */
#include "dravenlit/core/Presets.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/tests/FakeParameterOwner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Mutated preset files and preset maps, from a fixed seed: each is either taken whole, inside one change
// bracket, or refused with nothing changed. Whether it should be taken is decided from the bytes alone.

namespace {

// With a fixed seed a failing round comes back on the next run, so the round number in the trace
// is enough to find it.
constexpr std::uint32_t kSeed = 0x0D9E5E7u;
constexpr int kPresetRounds = 4000;
constexpr int kMapRounds = 3000;
constexpr const char* kTag = "Tst1";
constexpr std::int32_t kProductVersion = 4;
constexpr std::int32_t kParameterCount = 6;

std::string le32(std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// Does not check the length: callers must make sure that offset + 4 bytes are there.
std::int32_t int32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    std::int32_t value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

std::string presetBytes(std::int32_t version, const std::vector<float>& values) {
    // The version sits at offset 4, the count at 8 and the values from 12 on, so six values make
    // 36 bytes.
    std::string bytes = kTag + le32(version) + le32(static_cast<std::int32_t>(values.size()));
    for (float value : values) {
        std::int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bytes += le32(bits);
    }
    return bytes;
}

/** Version 1 had four values: today's 5, a dropped one, today's 0 and 2; today's 1, 3 and 4 are reset. */
std::string validMap() {
    // The header takes 16 bytes, with today's count at offset 8 and the old count at 12. Four
    // targets and three resets follow, 44 bytes in all.
    std::string bytes = std::string("PMap") + le32(1) + le32(kParameterCount) + le32(4);
    for (std::int32_t index : {5, -1, 0, 2, 1, 3, 4})
        bytes += le32(index);
    return bytes;
}

/** Whether the bytes are a whole map that fits today's parameters. */
bool mapIsWhole(const std::string& bytes, bool needsTodaysCount) {
    if (bytes.size() < 16 || bytes.compare(0, 4, "PMap") != 0) return false;
    // Held in 64 bits so that the sums and products below cannot overflow, whatever count the
    // bytes claim.
    const std::int64_t current = int32At(bytes, 8);
    const std::int64_t old = int32At(bytes, 12);
    if (current <= 0 || current > PresetMap::kMaximumEntries || old <= 0 || old > PresetMap::kMaximumEntries)
        return false;
    // A map parsed on its own is judged by the count it states; one used for loading must also
    // match the product's six.
    if (needsTodaysCount && current != kParameterCount) return false;
    // Has to come before the loop, which reads the targets without further length checks.
    if (static_cast<std::int64_t>(bytes.size()) < 16 + 4 * old) return false;
    std::int64_t dropped = 0;
    for (std::int64_t i = 0; i < old; ++i) {
        const std::int32_t index = int32At(bytes, static_cast<std::size_t>(16 + 4 * i));
        if (index < -1 || index >= current) return false;
        if (index == -1) ++dropped;
    }
    // Parameters that get no old value need a reset: current - (old - dropped). The valid map
    // gives 1 + 6 - 4 = 3. Nine old values with none dropped would give -3, more than six
    // parameters can take, and the map is refused.
    const std::int64_t resets = dropped + current - old;
    if (resets < 0 || static_cast<std::int64_t>(bytes.size()) < 16 + 4 * (old + resets)) return false;
    for (std::int64_t i = 0; i < resets; ++i) {
        const std::int32_t index = int32At(bytes, static_cast<std::size_t>(16 + 4 * (old + i)));
        if (index < 0 || index >= current) return false;
    }
    return true;
}

/** Whether the bytes are a whole preset of a version the product takes (version 1 through a good map). */
bool presetIsWhole(const std::string& bytes, bool mapIsGood) {
    if (bytes.size() < 12 || bytes.compare(0, 4, kTag) != 0) return false;
    const std::int32_t version = int32At(bytes, 4);
    if (version != kProductVersion && !(version == 1 && mapIsGood)) return false;
    const std::int64_t count = int32At(bytes, 8);
    // The count need not match the product's, and bytes beyond the values are allowed: a count of
    // 3 is still whole when six values follow.
    return count >= 0 && count <= PresetLoader::kMaximumValues &&
           static_cast<std::int64_t>(bytes.size()) - 12 >= 4 * count;
}

std::string mutated(std::mt19937& random, std::string bytes, std::size_t countOffset) {
    const auto pick = [&random](std::size_t bound) {
        // For a bound of 0, bound - 1 would wrap round to the largest size, so that case is
        // answered directly.
        return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    const auto byte = [&random] {
        return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    };
    // One to three mutations are stacked, so a later one may meet bytes that are already cut short
    // or empty; hence the size checks below.
    const std::size_t rounds = 1 + pick(3);
    for (std::size_t round = 0; round < rounds; ++round) {
        switch (pick(7)) {
        case 0: // bit flips
            if (!bytes.empty())
                for (std::size_t n = 1 + pick(3); n > 0; --n)
                    bytes[pick(bytes.size())] ^= static_cast<char>(1 << pick(8));
            break;
        case 1: // cut short
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2: { // a huge, negative or slightly wrong count
            // Four bytes times 0x40000000 is 2 to the power of 32, which is 0 in 32 bits: a length
            // check done in that width would let it through.
            const std::int32_t counts[] = {0x7FFFFFFF, -1, PresetLoader::kMaximumValues + 1, 0x40000000,
                                           static_cast<std::int32_t>(random() % 64)};
            if (bytes.size() >= countOffset + 4) bytes.replace(countOffset, 4, le32(counts[pick(5)]));
            break;
        }
        case 3: // random bytes in place
            for (std::size_t n = 1 + pick(8); n > 0 && !bytes.empty(); --n)
                bytes[pick(bytes.size())] = byte();
            break;
        case 4: // random bytes inserted
            // The run is one byte repeated one to eight times; it moves the fields behind it off
            // their offsets.
            bytes.insert(pick(bytes.size() + 1), std::string(1 + pick(8), byte()));
            break;
        case 5: { // nothing but random bytes
            std::string noise(pick(64), '\0');
            for (char& c : noise)
                c = byte();
            bytes = noise;
            break;
        }
        default: // another version
            // Gives -2 to 5, which includes today's version 4 and the mapped version 1, so some of
            // these presets stay good.
            if (bytes.size() >= 8) bytes.replace(4, 4, le32(static_cast<std::int32_t>(pick(8)) - 2));
            break;
        }
    }
    return bytes;
}

/** Six parameters with known values in an owner that counts its change brackets. */
struct Product {
    Product() {
        for (std::int32_t i = 0; i < kParameterCount; ++i) {
            parameters.push_back(std::make_unique<FloatPluginParameter>(owner, "P" + std::to_string(i)));
            parameters.back()->setRange(-1000.0f, 1000.0f, static_cast<float>(i));
            // The values 100 to 105 differ from the defaults 0 to 5, so a parameter that was
            // wrongly reset can be told from an untouched one.
            parameters.back()->setValue(100.0f + static_cast<float>(i), 0);
        }
        // Forgets the changes made by the setup, so that what is recorded later comes from the
        // load.
        owner.changes.clear();
    }
    std::vector<float> values() const {
        std::vector<float> out;
        for (const auto& parameter : parameters)
            out.push_back(parameter->value());
        return out;
    }

    // Declared before the parameters so that it is destroyed after them.
    FakeParameterOwner owner;
    std::vector<std::unique_ptr<FloatPluginParameter>> parameters;
};

/** Loads the bytes into a fresh product; checks that it is taken whole or refused without a trace. */
void expectWholeOrNothing(const std::string& bytes, bool shouldTake) {
    Product product;
    const std::vector<float> before = product.values();
    CustomPresetLoader loader(product.owner, kTag, kProductVersion);
    BinaryMemoryReader reader(bytes);
    const bool taken = loader.load(reader, -1);
    // A failed ASSERT leaves just this function, so the calling loops have to ask for a fatal
    // failure themselves.
    ASSERT_EQ(taken, shouldTake);
    if (taken) {
        EXPECT_EQ(product.owner.begun, 1);
        EXPECT_EQ(product.owner.ended, 1);
    } else {
        EXPECT_EQ(product.values(), before);
        // Equal values are not enough: a load that changed something and put it back would still
        // show up in the reports or the brackets.
        EXPECT_TRUE(product.owner.changes.empty());
        EXPECT_EQ(product.owner.begun, 0);
        EXPECT_EQ(product.owner.ended, 0);
    }
}

// Keeps a map embedded under the resource name for version 1 while it lives. Removal in the
// destructor stops one test's map from reaching the next, and copying is forbidden because a copy
// would remove the same name too early.
class MapResource {
public:
    MapResource() : name(PresetMap::resourceName(kTag, 1)) {}
    ~MapResource() { removeEmbeddedFile(name); }
    MapResource(const MapResource&) = delete;
    MapResource& operator=(const MapResource&) = delete;
    void set(const std::string& bytes) const { setEmbeddedFile(name, bytes); }

private:
    std::string name;
};

} // namespace

TEST(PresetFileFuzz, MutatedPresetsAreTakenWholeOrRefusedWithoutATrace) {
    const MapResource map;
    // The map stays good throughout this test, so version 1 presets are judged by their own bytes
    // alone.
    map.set(validMap());
    // As many values as the product has, fewer, more, and an old version that needs the map. The
    // rounds take them in turn.
    const std::string bases[] = {
        presetBytes(4, {1, 2, 3, 4, 5, 6}),
        presetBytes(4, {1, 2, 3}),
        presetBytes(4, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
        presetBytes(1, {-1, -2, -3, -4}),
    };
    std::mt19937 random(kSeed);
    int taken = 0;
    for (int round = 0; round < kPresetRounds; ++round) {
        const std::string bytes = mutated(random, bases[static_cast<std::size_t>(round) % 4], 8);
        SCOPED_TRACE("round " + std::to_string(round));
        const bool shouldTake = presetIsWhole(bytes, true);
        expectWholeOrNothing(bytes, shouldTake);
        if (shouldTake) ++taken;
        if (testing::Test::HasFatalFailure()) return;
    }
    // Both outcomes were reached: the mutations neither always break nor never break a preset.
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kPresetRounds);
}

TEST(PresetFileFuzz, MutatedMapsAreTakenWholeOrRefusedWithoutATrace) {
    const MapResource map;
    // Stays undamaged here, so whether it loads depends on the map alone.
    const std::string oldPreset = presetBytes(1, {-1, -2, -3, -4});
    std::mt19937 random(kSeed + 1);
    int taken = 0;
    for (int round = 0; round < kMapRounds; ++round) {
        // Offset 12 is the map's old count; in a preset the count is at 8.
        const std::string bytes = mutated(random, validMap(), 12);
        SCOPED_TRACE("round " + std::to_string(round));

        BinaryMemoryReader reader(bytes);
        const std::optional<PresetMap> parsed = PresetMap::parse(reader);
        ASSERT_EQ(parsed.has_value(), mapIsWhole(bytes, false));
        if (parsed) {
            for (std::int32_t index : parsed->targets)
                EXPECT_TRUE(index >= -1 && index < parsed->currentCount);
            for (std::int32_t index : parsed->resets)
                EXPECT_TRUE(index >= 0 && index < parsed->currentCount);
        }

        // The same bytes now go through the loader, where the stricter verdict applies: a map that
        // parses may still state the wrong count for this product.
        map.set(bytes);
        const bool shouldTake = mapIsWhole(bytes, true);
        expectWholeOrNothing(oldPreset, shouldTake);
        if (shouldTake) ++taken;
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kMapRounds);
}
