#include "dravenlit/plugin/Presets.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/tests/FakeParameterOwner.h"
#include "dravenlit/plugin/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Mutated preset files and preset maps, from a fixed seed: each is either taken whole, inside one change
// bracket, with the values the bytes hold, or refused with nothing changed. Whether it should be taken, and
// what each parameter then holds, is decided from the bytes alone.

namespace {

constexpr std::uint32_t kSeed = 0x0D9E5E7u;
constexpr int kPresetRounds = 4000;
constexpr int kMapRounds = 3000;
constexpr const char* kTag = "Tst1";
constexpr std::int32_t kProductVersion = 4;
constexpr std::int32_t kParameterCount = 6;

using testfiles::le32;

std::int32_t int32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    std::int32_t value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

std::string presetBytes(std::int32_t version, const std::vector<float>& values) {
    return testfiles::presetBytes(kTag, version, values);
}

/** Version 1 had four values: today's 5, a dropped one, today's 0 and 2; today's 1, 3 and 4 are reset. */
std::string validMap() {
    return testfiles::presetMapBytes(kParameterCount, {5, -1, 0, 2}, {1, 3, 4});
}

struct MapReading {
    std::int32_t currentCount = 0;
    std::vector<std::int32_t> targets;
    std::vector<std::int32_t> resets;
};

/** The map the bytes hold when they are a whole one whose targets (other than -1) and resets name each of
    its parameters exactly once. */
std::optional<MapReading> wholeMap(const std::string& bytes) {
    if (bytes.size() < 16 || bytes.compare(0, 4, "PMap") != 0) return std::nullopt;
    MapReading map;
    map.currentCount = int32At(bytes, 8);
    const std::int64_t old = int32At(bytes, 12);
    if (map.currentCount <= 0 || map.currentCount > PresetMap::kMaximumEntries || old <= 0 ||
        old > PresetMap::kMaximumEntries)
        return std::nullopt;
    if (static_cast<std::int64_t>(bytes.size()) < 16 + 4 * old) return std::nullopt;
    std::int64_t dropped = 0;
    for (std::int64_t i = 0; i < old; ++i) {
        const std::int32_t index = int32At(bytes, static_cast<std::size_t>(16 + 4 * i));
        if (index < -1 || index >= map.currentCount) return std::nullopt;
        if (index == -1) ++dropped;
        map.targets.push_back(index);
    }
    const std::int64_t resets = dropped + map.currentCount - old;
    if (resets < 0 || static_cast<std::int64_t>(bytes.size()) < 16 + 4 * (old + resets)) return std::nullopt;
    for (std::int64_t i = 0; i < resets; ++i) {
        const std::int32_t index = int32At(bytes, static_cast<std::size_t>(16 + 4 * (old + i)));
        if (index < 0 || index >= map.currentCount) return std::nullopt;
        map.resets.push_back(index);
    }
    std::vector<std::int32_t> named = map.resets;
    std::copy_if(map.targets.begin(), map.targets.end(), std::back_inserter(named),
                 [](std::int32_t index) { return index != -1; });
    std::sort(named.begin(), named.end());
    for (std::size_t i = 0; i < named.size(); ++i)
        if (named[i] != static_cast<std::int32_t>(i)) return std::nullopt;
    return map;
}

float defaultOf(std::int32_t parameter) {
    return static_cast<float>(parameter);
}

/** What loading some bytes does to a product of today's parameters. */
struct Expected {
    /** Tag and version pass: the loader has that version prepared afterwards, taken or not. */
    bool isVersionTaken = false;
    /** What each parameter holds after the load (nullopt for one that nothing names); nullopt: refused. */
    std::optional<std::vector<std::optional<float>>> values;
};

/** Decided from the bytes of a preset and the map that version 1 goes through. */
Expected expectedLoad(const std::string& bytes, const std::optional<MapReading>& map) {
    Expected expected;
    if (bytes.size() < 8 || bytes.compare(0, 4, kTag) != 0) return expected;
    const std::int32_t version = int32At(bytes, 4);
    const bool isMapUsable = map && map->currentCount == kParameterCount;
    expected.isVersionTaken = version == kProductVersion || (version == 1 && isMapUsable);
    if (!expected.isVersionTaken || bytes.size() < 12) return expected;
    const std::int64_t count = int32At(bytes, 8);
    if (count < 0 || count > PresetLoader::kMaximumValues ||
        static_cast<std::int64_t>(bytes.size()) - 12 < 4 * count)
        return expected;

    std::vector<std::int32_t> targets;
    std::vector<std::int32_t> resets;
    if (version == kProductVersion) {
        for (std::int32_t i = 0; i < kParameterCount; ++i)
            targets.push_back(i);
    } else {
        targets = map->targets;
        resets = map->resets;
    }
    std::vector<std::optional<float>> values(static_cast<std::size_t>(kParameterCount));
    for (const std::int32_t index : resets)
        values[static_cast<std::size_t>(index)] = defaultOf(index);
    for (std::size_t place = 0; place < targets.size(); ++place) {
        const std::int32_t index = targets[place];
        if (index == -1) continue;
        float value = defaultOf(index);
        if (static_cast<std::int64_t>(place) < count) {
            const std::int32_t bits = int32At(bytes, 12 + 4 * place);
            std::memcpy(&value, &bits, sizeof value);
        }
        values[static_cast<std::size_t>(index)] = value;
    }
    expected.values = std::move(values);
    return expected;
}

std::string mutated(std::mt19937& random, std::string bytes, std::size_t countOffset) {
    const auto pick = [&random](std::size_t bound) {
        return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    const auto byte = [&random] {
        return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    };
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
            parameters.back()->setRange(-1000.0f, 1000.0f, defaultOf(i));
            parameters.back()->setValue(100.0f + static_cast<float>(i), 0);
        }
        owner.changes.clear();
    }
    std::vector<float> values() const {
        std::vector<float> out;
        for (const auto& parameter : parameters)
            out.push_back(parameter->value());
        return out;
    }

    FakeParameterOwner owner;
    std::vector<std::unique_ptr<FloatPluginParameter>> parameters;
};

/** The parameters the loader's places lead to, in place order. */
std::vector<AbstractPluginParameter*> preparedPlaces(const CustomPresetLoader& loader) {
    std::vector<AbstractPluginParameter*> places;
    for (const CustomPresetLoader::Entry& entry : loader.entries)
        places.push_back(entry.parameter);
    return places;
}

/** The value a parameter of the range -1000..1000 holds once given value. */
float clamped(float value) {
    return !(value >= -1000.0f) ? -1000.0f : std::min(value, 1000.0f);
}

/** Loads the bytes with the loader; checks that they are taken whole, with the expected values, or refused
    without a trace, leaving the prepared places as they were unless the version passed. */
void expectLoad(Product& product, CustomPresetLoader& loader, const std::string& bytes,
                const Expected& expected) {
    const std::vector<float> before = product.values();
    const std::int32_t preparedBefore = loader.preparedVersion;
    const std::vector<AbstractPluginParameter*> placesBefore = preparedPlaces(loader);
    product.owner.changes.clear();
    product.owner.begun = product.owner.ended = 0;

    BinaryMemoryReader reader(bytes);
    const bool taken = loader.load(reader, -1);
    ASSERT_EQ(taken, expected.values.has_value());
    if (taken) {
        EXPECT_EQ(product.owner.begun, 1);
        EXPECT_EQ(product.owner.ended, 1);
        for (std::size_t i = 0; i < product.parameters.size(); ++i) {
            SCOPED_TRACE("parameter " + std::to_string(i));
            const std::optional<float>& value = (*expected.values)[i];
            ASSERT_TRUE(value.has_value()) << "taken, yet neither set nor reset";
            // A change within the threshold leaves the earlier value standing.
            EXPECT_NEAR(product.parameters[i]->value(), clamped(*value),
                        AbstractPluginParameter::kChangeThreshold);
        }
    } else {
        EXPECT_EQ(product.values(), before);
        EXPECT_TRUE(product.owner.changes.empty());
        EXPECT_EQ(product.owner.begun, 0);
        EXPECT_EQ(product.owner.ended, 0);
        if (!expected.isVersionTaken) {
            EXPECT_EQ(loader.preparedVersion, preparedBefore);
            EXPECT_EQ(preparedPlaces(loader), placesBefore);
        }
    }
}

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
    map.set(validMap());
    const std::optional<MapReading> mapReading = wholeMap(validMap());
    ASSERT_TRUE(mapReading.has_value());
    const std::string bases[] = {
        presetBytes(4, {1, 2, 3, 4, 5, 6}),
        presetBytes(4, {1, 2, 3}),
        presetBytes(4, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
        presetBytes(1, {-1, -2, -3, -4}),
    };
    // One loader for every round as well: what a load prepares, or a refusal leaves, must serve the next.
    Product kept;
    CustomPresetLoader keptLoader(kept.owner, kTag, kProductVersion);
    std::mt19937 random(kSeed);
    int taken = 0;
    for (int round = 0; round < kPresetRounds; ++round) {
        const std::string bytes = mutated(random, bases[static_cast<std::size_t>(round) % 4], 8);
        SCOPED_TRACE("round " + std::to_string(round));
        const Expected expected = expectedLoad(bytes, mapReading);
        Product fresh;
        CustomPresetLoader loader(fresh.owner, kTag, kProductVersion);
        expectLoad(fresh, loader, bytes, expected);
        expectLoad(kept, keptLoader, bytes, expected);
        if (expected.values) ++taken;
        if (testing::Test::HasFatalFailure()) return;
    }
    // Both outcomes were reached: the mutations neither always break nor never break a preset.
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kPresetRounds);
}

TEST(PresetFileFuzz, MutatedMapsAreTakenWholeOrRefusedWithoutATrace) {
    const MapResource map;
    const std::string oldPreset = presetBytes(1, {-1, -2, -3, -4});
    const std::string todaysPreset = presetBytes(kProductVersion, {7, 8, 9, 10, 11, 12});
    // This loader has today's version prepared before each old preset: a refused map must leave it so.
    Product kept;
    CustomPresetLoader keptLoader(kept.owner, kTag, kProductVersion);
    std::mt19937 random(kSeed + 1);
    int taken = 0;
    for (int round = 0; round < kMapRounds; ++round) {
        const std::string bytes = mutated(random, validMap(), 12);
        SCOPED_TRACE("round " + std::to_string(round));

        const std::optional<MapReading> reading = wholeMap(bytes);
        BinaryMemoryReader reader(bytes);
        const std::optional<PresetMap> parsed = PresetMap::parse(reader);
        ASSERT_EQ(parsed.has_value(), reading.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->currentCount, reading->currentCount);
            EXPECT_EQ(parsed->targets, reading->targets);
            EXPECT_EQ(parsed->resets, reading->resets);
        }

        map.set(bytes);
        const Expected expected = expectedLoad(oldPreset, reading);
        Product fresh;
        CustomPresetLoader loader(fresh.owner, kTag, kProductVersion);
        expectLoad(fresh, loader, oldPreset, expected);
        expectLoad(kept, keptLoader, todaysPreset, expectedLoad(todaysPreset, reading));
        expectLoad(kept, keptLoader, oldPreset, expected);
        if (expected.values) ++taken;
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, kMapRounds);
}
