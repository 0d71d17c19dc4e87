/*
 * Checks saving, loading and listing presets against real files in a temporary folder and against
 * byte strings built in memory. Most loading tests build a four-parameter product, feed bytes to a
 * loader and compare both the parameter values and the number of change brackets the owner saw.
 * Old versions are loaded through a map embedded under a name made from tag and version, so the
 * map has to be registered before the load. The tree tests lay out files and folders on disk, scan
 * them and compare names, order, paths and bank numbers. Expected files and values are written out
 * in the tests, so a change of the format or of the sort order shows up here as a failure.
 */
#include "dravenlit/plugin/Presets.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/ParameterCollection.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/tests/FakeParameterOwner.h"
#include "dravenlit/plugin/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testfiles::presetBytes;
using testfiles::presetMapBytes;
using testfiles::readFile;
using testfiles::writeFile;

/** A folder of the test's own under the system's temporary folder, removed with everything in it. */
class TemporaryFolder {
public:
    TemporaryFolder() {
        // Process id, suite and test name together keep test runs in parallel processes out of
        // each other's folders.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("dvl-presets-" + std::to_string(::getpid()) + "-" +
                                            test->test_suite_name() + "-" + test->name());
        std::error_code ignored;
        // Clears what an earlier run may have left under the same name. A failure here is ignored,
        // while create_directories throws if the folder cannot be made.
        fs::remove_all(root, ignored);
        fs::create_directories(root);
    }
    ~TemporaryFolder() {
        // The overload with an error code does not report failures by throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    /** The framework's form of a path below the folder. */
    std::string framework(const fs::path& relative = {}) const {
        // Joining an empty path would add a trailing separator to the root, and the tests append
        // their own backslash to this result.
        return frameworkPathOf((relative.empty() ? root : root / relative).string());
    }
    // The host's form of the path, for writing and reading files directly; what the preset code is
    // given goes through framework() in most tests.
    fs::path root;
};

/** Four parameters with distinct defaults in an owner that counts its change brackets. */
struct FourParameterProduct {
    // The same four characters the tests pass to presetBytes; the files written from this product
    // start with them.
    static constexpr const char* kTag = "Tst1";

    // The starting values 10 to 13 differ from the defaults 0 to 3, so a check can tell a
    // parameter that was left alone from one that was reset.
    FourParameterProduct() {
        const float defaults[] = {0.0f, 1.0f, 2.0f, 3.0f};
        // The order of adding is the order of the values in a preset file: P0 is place 0, P3 is
        // place 3.
        for (int i = 0; i < 4; ++i) {
            parameters.push_back(std::make_unique<FloatPluginParameter>(owner, "P" + std::to_string(i)));
            parameters.back()->setRange(-100.0f, 100.0f, defaults[i]);
            collection.add(*parameters.back());
        }
        collection.tag = kTag;
        set({10.0f, 11.0f, 12.0f, 13.0f});
        // Drops the changes the setup itself caused. The counters begun and ended are not cleared
        // here, yet tests compare them with 0 or 1 right after construction, so the setup must not
        // open a bracket.
        owner.changes.clear();
    }
    void set(const std::vector<float>& values) { collection.setValues(values, 0); }
    std::vector<float> values() const {
        std::vector<float> out;
        collection.getValues(out);
        return out;
    }
    /** Nothing placed, nothing bracketed. */
    void expectUntouched(const std::vector<float>& before) const {
        // The counters are compared with zero and not with an earlier count, so this suits a
        // product whose owner has opened no bracket since it was built.
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(owner.changes.empty());
        EXPECT_EQ(owner.begun, 0);
        EXPECT_EQ(owner.ended, 0);
    }

    // Declared first because the parameters and the collection are built on it. Members are
    // destroyed in reverse order, so the owner outlives both.
    FakeParameterOwner owner;
    std::vector<std::unique_ptr<FloatPluginParameter>> parameters;
    ParameterCollection collection{owner};
};

/** An embedded preset map for the test's time. */
class EmbeddedMap {
public:
    // The version is the old one the map translates from. It goes into the resource name, and a
    // loader asked for that version looks the map up by this name.
    EmbeddedMap(std::int32_t version, const std::string& bytes)
        : name(PresetMap::resourceName(FourParameterProduct::kTag, version)) {
        setEmbeddedFile(name, bytes);
    }
    // Embedded files are found by name, so a map left behind would still be there for a later test
    // or for the next pass of a loop that registers the same name.
    ~EmbeddedMap() { removeEmbeddedFile(name); }
    // A copy would remove the embedded file when it is destroyed, while the original still counts
    // on it.
    EmbeddedMap(const EmbeddedMap&) = delete;
    EmbeddedMap& operator=(const EmbeddedMap&) = delete;

private:
    std::string name;
};

// Each call reads from the first byte through a new reader. A requiredVersion of -1 makes no
// demand; with any other number the file must have exactly that version, so a file of version 4 is
// refused when 3 is required.
bool loadBytes(PresetLoader& loader, const std::string& bytes, std::int32_t requiredVersion = -1) {
    BinaryMemoryReader reader(bytes);
    return loader.load(reader, requiredVersion);
}

} // namespace

// ---- Preset files --------------------------------------------------------------------------------------

TEST(PresetFile, RoundTripWritesTagVersionCountAndValues) {
    TemporaryFolder folder;
    FourParameterProduct product;
    const std::string path = folder.framework("Round.dqp");
    // A first index of -1 asks for the whole collection; the count of 0 then plays no part.
    ASSERT_TRUE(savePresetFile(product.collection, path, 4, -1, 0));
    // Comparing the bytes on disk pins the layout by itself; a save and a load that were both
    // wrong in the same way would still pass the comparison further down.
    EXPECT_EQ(readFile(folder.root / "Round.dqp"), presetBytes("Tst1", 4, {10.0f, 11.0f, 12.0f, 13.0f}));

    // Without other values in between, a load that did nothing would pass as well.
    product.set({-1.0f, -2.0f, -3.0f, -4.0f});
    // Sets the counters back so that the checks below see the load's bracket alone.
    product.owner.begun = product.owner.ended = 0;
    ASSERT_TRUE(loadPresetFile(product.collection, path, 4));
    EXPECT_EQ(product.values(), (std::vector<float>{10.0f, 11.0f, 12.0f, 13.0f}));
    EXPECT_EQ(product.owner.begun, 1);
    EXPECT_EQ(product.owner.ended, 1);
}

TEST(PresetFile, CompleteFileFillsTheRestWithDefaultsAndDropsSurplus) {
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<float> expected;
    };
    // A count smaller than the product's is no error. With the values 5 and 6, places 2 and 3 take
    // their defaults 2 and 3 instead of the 12 and 13 they held before; of six values, 9 and 99
    // have no place to go.
    const Case cases[] = {
        {"fewer values: defaults for the rest", {5.0f, 6.0f}, {5.0f, 6.0f, 2.0f, 3.0f}},
        {"no values: all defaults", {}, {0.0f, 1.0f, 2.0f, 3.0f}},
        {"surplus values are dropped", {5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 99.0f}, {5.0f, 6.0f, 7.0f, 8.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FourParameterProduct product;
        CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
        // The stated count matches the values here; the refused files below include ones where it
        // does not.
        const auto count = static_cast<std::int32_t>(c.values.size());
        EXPECT_TRUE(loadBytes(loader, presetBytes("Tst1", 4, c.values, count)));
        EXPECT_EQ(product.values(), c.expected);
        // Values from the file and filled-in defaults arrive in one bracket, so the owner sees a
        // single change.
        EXPECT_EQ(product.owner.begun, 1);
        EXPECT_EQ(product.owner.ended, 1);
    }
}

TEST(PresetFile, RefusedFilesChangeNothing) {
    // 12 bytes of header (tag, version, count) and 4 values of 4 bytes make 28. The cuts below
    // land on purpose: 6 is inside the version, 8 right after it, 10 inside the count, 26 inside
    // the last value, and 24 takes away exactly one value.
    const std::string whole = presetBytes("Tst1", 4, {5.0f, 6.0f, 7.0f, 8.0f});
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t requiredVersion;
    };
    // The huge count guards the size check: 0x7FFFFFFF times 4 does not fit in 32 bits and would
    // wrap to -4, which any file is long enough for. Version -1 is tried on its own because -1
    // also stands for "no demand" and "no version handling" in the calls, and a file must not
    // match through that.
    const Case cases[] = {
        {"newer than the product's version", presetBytes("Tst1", 5, {5, 6, 7, 8}), -1},
        {"version 0", presetBytes("Tst1", 0, {5, 6, 7, 8}), -1},
        {"negative version", presetBytes("Tst1", -3, {5, 6, 7, 8}), -1},
        {"version -1", presetBytes("Tst1", -1, {5, 6, 7, 8}), -1},
        {"older version without a map", presetBytes("Tst1", 2, {5, 6, 7, 8}), -1},
        {"another version than required", whole, 3},
        {"foreign tag", presetBytes("Othr", 4, {5, 6, 7, 8}), -1},
        {"empty file", "", -1},
        {"cut inside the header", whole.substr(0, 6), -1},
        {"cut inside the count", whole.substr(0, 10), -1},
        {"cut before the count", whole.substr(0, 8), -1},
        {"cut inside the values", whole.substr(0, whole.size() - 2), -1},
        {"a value missing", whole.substr(0, whole.size() - 4), -1},
        {"count beyond the bytes", presetBytes("Tst1", 4, {5, 6, 7, 8}, 6), -1},
        {"huge count", presetBytes("Tst1", 4, {5, 6, 7, 8}, 0x7FFFFFFF), -1},
        {"count beyond the maximum", presetBytes("Tst1", 4, {5, 6, 7, 8}, PresetLoader::kMaximumValues + 1),
         -1},
        {"negative count", presetBytes("Tst1", 4, {5, 6, 7, 8}, -1), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new product and loader for each case keep one refusal from hiding what the next one
        // does.
        FourParameterProduct product;
        const std::vector<float> before = product.values();
        CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
        EXPECT_FALSE(loadBytes(loader, c.bytes, c.requiredVersion));
        product.expectUntouched(before);
    }
}

TEST(PresetFile, MissingFileIsRefused) {
    TemporaryFolder folder;
    FourParameterProduct product;
    const std::vector<float> before = product.values();
    // With -1 no version is demanded, so the absence of the file is the only reason left to
    // refuse.
    EXPECT_FALSE(loadPresetFile(product.collection, folder.framework("Absent.dqp"), -1));
    product.expectUntouched(before);
}

// ---- Preset maps ---------------------------------------------------------------------------------------

TEST(PresetMapTest, ResourceNameFollowsTagAndVersion) {
    // The name is spelled out because embedded maps are found by exactly this text; a change to
    // the scheme would leave existing maps unfound.
    EXPECT_EQ(PresetMap::resourceName("DK3p", 1), "PresetMap_DK3p_1.dqpresetmap");
}

TEST(PresetMapTest, OlderPresetGoesThroughItsMapAfterTheResets) {
    // Version 1 had three values: the first is today's parameter 2, the second is gone, the third is today's
    // 0. Today's 1 and 3 are not set by such presets: reset to their defaults first.
    const EmbeddedMap map(1, presetMapBytes(4, {2, -1, 0}, {1, 3}));
    FourParameterProduct product;
    CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 1, {-7.0f, 55.0f, -9.0f})));
    // Place 0 carries -7 to parameter 2 and place 2 carries -9 to parameter 0, while 1 and 3 show
    // their defaults instead of the 11 and 13 from the setup.
    EXPECT_EQ(product.values(), (std::vector<float>{-9.0f, 1.0f, -7.0f, 3.0f}));
    EXPECT_EQ(product.owner.begun, 1);
    EXPECT_EQ(product.owner.ended, 1);
    // There is one entry for each place of the old version, three here, and not one for each of
    // today's four parameters.
    ASSERT_EQ(loader.entries.size(), 3u);
    // A dropped place keeps its entry, so the values after it stay aligned. It has no parameter
    // but still records the value read.
    EXPECT_EQ(loader.entries[1].parameter, nullptr);
    EXPECT_EQ(loader.entries[1].value, 55.0f);

    // The same loader takes today's version straight afterwards: the reset list goes with the map.
    product.set({10.0f, 11.0f, 12.0f, 13.0f});
    // Entries left over from version 1 would send 20 to parameter 2. Going straight in, 20 and 21
    // land in parameters 0 and 1, and 2 and 3 take their defaults.
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 4, {20.0f, 21.0f})));
    EXPECT_EQ(product.values(), (std::vector<float>{20.0f, 21.0f, 2.0f, 3.0f}));
}

TEST(PresetMapTest, ShortOldPresetGivesMappedPlacesTheirDefaults) {
    const EmbeddedMap map(1, presetMapBytes(4, {2, -1, 0}, {1, 3}));
    FourParameterProduct product;
    CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 1, {-7.0f})));
    // Only place 0 has a value, -7 for parameter 2. Place 2 is missing from the file, so its
    // parameter 0 gets the default 0 and does not keep 10; the missing place 1 leads to no
    // parameter.
    EXPECT_EQ(product.values(), (std::vector<float>{0.0f, 1.0f, -7.0f, 3.0f}));
}

TEST(PresetMapTest, DestinationReceivesTheRawValue) {
    const EmbeddedMap map(1, presetMapBytes(4, {2, -1, 0}, {1, 3}));
    FourParameterProduct product;
    CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
    // Accepting the version prepares the entries, which must exist before a destination can be set
    // on one. The load that follows has the same version and must keep these entries, or the
    // pointer would be lost.
    ASSERT_TRUE(loader.versionAccepted(1));
    // The loader writes through a plain pointer, so this variable has to live until the load is
    // done.
    float extra = 0.0f;
    loader.entries[1].destination = &extra;
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 1, {-7.0f, 55.0f, -9.0f})));
    // Place 1 is dropped by the map and has no parameter, so the destination is where a caller can
    // still receive its value.
    EXPECT_EQ(extra, 55.0f);
}

TEST(PresetMapTest, BadMapsAreRefused) {
    // A 16-byte header, three targets and two resets make 36 bytes. Cutting 2 ends inside the last
    // reset, cutting 8 ends right after the targets, and keeping 10 ends inside the current count.
    const std::string whole = presetMapBytes(4, {2, -1, 0}, {1, 3});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The number of resets is not stored but follows from dropped targets plus current count minus
    // old count. Targets {0, 1, 1} for 2 parameters give 0 + 2 - 3 = -1, which is impossible.
    // Targets {0, 0, 0, 0} for 4 give 0, so the sizes balance and only the rule that each
    // parameter is named exactly once refuses them. The map for five parameters is whole in itself
    // but does not fit a product of four.
    const Case cases[] = {
        {"foreign tag", "PMaq" + whole.substr(4)},
        {"target beyond today's parameters", presetMapBytes(4, {4, -1, 0}, {1, 3})},
        {"target below -1", presetMapBytes(4, {-2, -1, 0}, {1, 3})},
        {"reset beyond today's parameters", presetMapBytes(4, {2, -1, 0}, {1, 4})},
        {"reset of -1", presetMapBytes(4, {2, -1, 0}, {-1, 3})},
        {"another parameter count", presetMapBytes(5, {2, -1, 0}, {1, 3, 4})},
        {"more old values than places to go", presetMapBytes(2, {0, 1, 1}, {})},
        {"every value to one parameter", presetMapBytes(4, {0, 0, 0, 0}, {})},
        {"two values to one parameter", presetMapBytes(4, {2, 2, 0}, {1})},
        {"a reset of a parameter a value sets", presetMapBytes(4, {2, -1, 0}, {1, 2})},
        {"a reset given twice", presetMapBytes(4, {2, -1, 0}, {3, 3})},
        {"no current parameters", presetMapBytes(0, {}, {}, 3)},
        {"no old values", presetMapBytes(4, {}, {0, 1, 2, 3})},
        {"old count beyond the bytes", presetMapBytes(4, {2, -1, 0}, {1, 3}, 1000)},
        {"huge old count", presetMapBytes(4, {2, -1, 0}, {1, 3}, 0x7FFFFFFF)},
        {"cut inside the reset list", whole.substr(0, whole.size() - 2)},
        {"cut before the reset list", whole.substr(0, whole.size() - 8)},
        {"cut inside the header", whole.substr(0, 10)},
    };
    // The same preset loads in the test of the good map, so a refusal here comes from the map.
    const std::string oldPreset = presetBytes("Tst1", 1, {-7.0f, 55.0f, -9.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass: it must be registered before the load and is removed before the next
        // case registers its own bytes under the same name.
        const EmbeddedMap map(1, c.bytes);
        FourParameterProduct product;
        const std::vector<float> before = product.values();
        CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
        EXPECT_FALSE(loadBytes(loader, oldPreset));
        product.expectUntouched(before);
    }
}

TEST(PresetMapTest, ParseIgnoresTrailingBytesAndBalancesResets) {
    // One dropped target, 4 current parameters and 3 old values give 1 + 4 - 3 = 2 resets. That
    // tells the parser where the map ends, so the text after it is not taken for more resets.
    BinaryMemoryReader reader(presetMapBytes(4, {2, -1, 0}, {1, 3}) + "trailing");
    const std::optional<PresetMap> map = PresetMap::parse(reader);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->currentCount, 4);
    EXPECT_EQ(map->targets, (std::vector<std::int32_t>{2, -1, 0}));
    EXPECT_EQ(map->resets, (std::vector<std::int32_t>{1, 3}));
}

TEST(PresetMapTest, RefusedVersionKeepsThePreparedPlaces) {
    FourParameterProduct product;
    CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, 4);
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 4, {5.0f, 6.0f, 7.0f, 8.0f})));
    // No map is embedded for version 2. The refusal must leave the entries prepared for version 4
    // in place, since the next load of version 4 uses the same loader.
    EXPECT_FALSE(loadBytes(loader, presetBytes("Tst1", 2, {1.0f, 1.0f, 1.0f, 1.0f})));
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 4, {-5.0f, -6.0f, -7.0f, -8.0f})));
    EXPECT_EQ(product.values(), (std::vector<float>{-5.0f, -6.0f, -7.0f, -8.0f}));
}

TEST(PresetMapTest, WithoutVersionHandlingEveryVersionGoesStraightIn) {
    FourParameterProduct product;
    // A product version of -1 turns version handling off: version 17 needs no map and its values
    // go to the places in order, with defaults for the rest.
    CustomPresetLoader loader(product.owner, FourParameterProduct::kTag, -1);
    ASSERT_TRUE(loadBytes(loader, presetBytes("Tst1", 17, {5.0f, 6.0f})));
    EXPECT_EQ(product.values(), (std::vector<float>{5.0f, 6.0f, 2.0f, 3.0f}));
}

// ---- Saving --------------------------------------------------------------------------------------------

TEST(PresetSave, WholeSaveOverALongerFileLeavesNoTail) {
    TemporaryFolder folder;
    FourParameterProduct product;
    // The old file has 12 + 36 + 4 = 52 bytes and the new one 28. Writing over it without cutting
    // it off would leave 24 old bytes at the end.
    writeFile(folder.root / "Long.dqp", presetBytes("Tst1", 4, std::vector<float>(9, 42.0f), 9) + "junk");
    ASSERT_TRUE(savePresetFile(product.collection, folder.framework("Long.dqp"), 4, -1, 0));
    EXPECT_EQ(readFile(folder.root / "Long.dqp"), presetBytes("Tst1", 4, {10.0f, 11.0f, 12.0f, 13.0f}));
}

TEST(PresetSave, RangeSaveRewritesTheFileWithTheCollectionsCount) {
    struct Case {
        const char* what;
        std::string old;
        std::int32_t first;
        std::int32_t count;
        std::string expected;
    };
    // Values inside the range come from the product, the others from the old file, and the result
    // has the collection's count. With range 1, 2 the product gives 11 and 12, the file gives 1
    // and 4, and its 5, 6 and junk are gone. A range of 100 from 3 is cut to parameter 3. A count
    // of 0 with a first index of 2 takes nothing from the product, unlike the first index -1 that
    // saves the whole.
    const Case cases[] = {
        {"longer old file: outside values from it, no stale tail",
         presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) + "junk", 1, 2,
         presetBytes("Tst1", 4, {1.0f, 11.0f, 12.0f, 4.0f})},
        {"shorter old file: the current values where it has none", presetBytes("Tst1", 4, {1.0f, 2.0f}), 0, 1,
         presetBytes("Tst1", 4, {10.0f, 2.0f, 12.0f, 13.0f})},
        {"range beyond the parameters", presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 4.0f}), 3, 100,
         presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 13.0f})},
        {"empty range", presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 4.0f}), 2, 0,
         presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 4.0f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        FourParameterProduct product;
        writeFile(folder.root / "Range.dqp", c.old);
        ASSERT_TRUE(savePresetFile(product.collection, folder.framework("Range.dqp"), 4, c.first, c.count));
        EXPECT_EQ(readFile(folder.root / "Range.dqp"), c.expected);
    }
}

TEST(PresetSave, RangeSaveIntoAMissingFileWritesItWhole) {
    TemporaryFolder folder;
    FourParameterProduct product;
    // There are no old values to merge with, so the current ones are written for all four places
    // and not just for place 2.
    ASSERT_TRUE(savePresetFile(product.collection, folder.framework("New.dqp"), 4, 2, 1));
    EXPECT_EQ(readFile(folder.root / "New.dqp"), presetBytes("Tst1", 4, {10.0f, 11.0f, 12.0f, 13.0f}));
}

TEST(PresetSave, RangeSaveIntoAnotherFormatWritesNothing) {
    const std::string good = presetBytes("Tst1", 4, {1.0f, 2.0f, 3.0f, 4.0f});
    struct Case {
        const char* what;
        std::string old;
    };
    // Merging needs a file that can be read in full. A file that honestly states two values is
    // completed, as tested above, but one whose count promises more than its bytes hold is
    // refused, and so is an older version.
    const Case cases[] = {
        {"another tag", presetBytes("Othr", 4, {1.0f, 2.0f, 3.0f, 4.0f})},
        {"another version", presetBytes("Tst1", 3, {1.0f, 2.0f, 3.0f, 4.0f})},
        {"cut in its values", good.substr(0, good.size() - 3)},
        {"cut in its header", good.substr(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        FourParameterProduct product;
        writeFile(folder.root / "Other.dqp", c.old);
        EXPECT_FALSE(savePresetFile(product.collection, folder.framework("Other.dqp"), 4, 0, 2));
        // The old bytes must still be there, so the check has to come before the file is opened
        // for writing, which would already empty it.
        EXPECT_EQ(readFile(folder.root / "Other.dqp"), c.old);
    }
}

TEST(PresetSave, UnwritablePathAnswersFalse) {
    TemporaryFolder folder;
    FourParameterProduct product;
    // Saving does not create missing parent folders, and the failure comes back as false rather
    // than as an exception.
    EXPECT_FALSE(savePresetFile(product.collection, folder.framework("Missing\\Folder\\P.dqp"), 4, -1, 0));
}

// ---- The preset tree -----------------------------------------------------------------------------------

namespace {

// Reduces a list to its names so that order and content can be compared in one step; the pointers
// belong to the tree the list came from.
std::vector<std::string> names(const std::vector<PresetFile*>& list) {
    std::vector<std::string> out;
    for (const PresetFile* preset : list)
        out.push_back(preset->name);
    return out;
}

// Covers the direct subfolders only, in the order the tree keeps them, including those without
// presets.
std::vector<std::string> folderNames(const PresetFolder& folder) {
    std::vector<std::string> out;
    for (const auto& subfolder : folder.subfolders)
        out.push_back(subfolder->name);
    return out;
}

// Writes a valid preset with no values, as scanning is tested by names and places. Callers pass
// paths whose folders do not exist yet and count on writeFile to create them.
void touch(const fs::path& path) {
    writeFile(path, presetBytes("Tst1", 4, {}));
}

} // namespace

TEST(PresetTree, FoldersSortByOrderPrefixThenNamePresetsByName) {
    TemporaryFolder folder;
    for (const char* file :
         {"_10 Bass/Sub.dqp", "_2 Drums/snare.dqp", "_2 Drums/Kick.dqp", "_2 Drums/Deep/Low.dqp",
          "Keys/Piano.dqp", "_Misc/Odd.dqp", "_3 beta/B.dqp", "_3  Alpha/A.dqp", "c.dqp", "B.dqp", "a.dqp",
          "notes.txt", "Keys/readme.DQP.txt"})
        touch(folder.root / file);
    // Of the 13 files, the two ending in .txt are left out, although one has .DQP in the middle of
    // its name.
    const PresetManager tree(folder.framework(), ".dqp");

    EXPECT_EQ(tree.path, folder.framework() + "\\");
    // The prefix is compared as a number, so 2 comes before 10. An underscore without digits
    // counts as 0 and comes first, a folder without the prefix comes last, and equal orders such
    // as the two 3s fall back to the name. Extra spaces after the number are not part of the name.
    EXPECT_EQ(folderNames(tree),
              (std::vector<std::string>{"Misc", "Drums", "Alpha", "beta", "Bass", "Keys"}));
    const std::vector<std::int32_t> orders = {0, 2, 3, 3, 10, PresetFolder::kUnorderedFolder};
    for (std::size_t i = 0; i < orders.size(); ++i)
        EXPECT_EQ(tree.subfolders[i]->order, orders[i]) << tree.subfolders[i]->name;
    // The name loses its prefix, but the path keeps it, since it has to lead to the real folder.
    EXPECT_EQ(tree.subfolders[1]->path, folder.framework("_2 Drums") + "\\");

    // Post-order: each folder's subfolders first, then its own presets; the root's own presets last.
    EXPECT_EQ(names(tree.presetList()), (std::vector<std::string>{"Odd", "Low", "Kick", "snare", "A", "B",
                                                                  "Sub", "Piano", "a", "B", "c"}));
    EXPECT_EQ(tree.mainCount(), 11);
    EXPECT_EQ(tree.presetList()[2]->path, folder.framework("_2 Drums\\Kick.dqp"));
}

TEST(PresetTree, EmptyPathScansNothing) {
    // An empty path must mean "no folder"; taken as a relative path it could end up scanning the
    // current directory.
    const PresetManager tree(std::string{}, ".dqp");
    EXPECT_TRUE(tree.path.empty());
    EXPECT_TRUE(tree.presetList().empty());
    EXPECT_EQ(tree.mainCount(), 0);
}

TEST(PresetTree, ContainsPathComparesTheFolderPrefix) {
    TemporaryFolder folder;
    const PresetFolder tree(folder.framework(), ".dqp", PresetFolder::kScanBudgetMs);
    EXPECT_TRUE(tree.containsPath(folder.framework("x.dqp")));
    EXPECT_TRUE(tree.containsPath(folder.framework("Sub\\x.dqp")));
    // This path starts with the folder's own name but belongs to a sibling with a longer one. The
    // backslash at the end of the stored path tells the two apart.
    EXPECT_FALSE(tree.containsPath(folder.framework() + "Other\\x.dqp"));
    EXPECT_FALSE(tree.containsPath(std::string{}));
    const PresetFolder unnamed(std::string{}, ".dqp", PresetFolder::kScanBudgetMs);
    // An empty prefix would match any path, so a folder without a path needs its own answer.
    EXPECT_FALSE(unnamed.containsPath(folder.framework("x.dqp")));
}

namespace {

// Kept outside the function because the tree takes the clock as a plain function pointer, which
// cannot carry state.
std::atomic<std::uint32_t> fakeNow{0};

/** Every look at the clock costs a second. */
std::uint32_t slowTicks() {
    // fetch_add returns the value from before the addition, so adding 1000 again gives the new
    // time: from 0, the first look reads 1000 and the second 2000.
    return fakeNow.fetch_add(1000) + 1000;
}

} // namespace

TEST(PresetTree, SpentBudgetLeavesLaterFoldersListedButEmpty) {
    TemporaryFolder folder;
    for (const char* file : {"_1 First/a.dqp", "_2 Second/b.dqp", "_3 Third/c.dqp", "top.dqp"})
        touch(folder.root / file);
    // Starts from the same time again when the test is repeated within one process.
    fakeNow = 0;
    // Whichever look takes the starting time, the third one after it is 3000 later and past the
    // budget of 2500. The scan runs out partway through without any real waiting.
    const PresetManager tree(folder.framework(), ".dqp", 2500, &slowTicks);

    // The folders keep their names and order even when there was no time to read them, and the
    // checks below index into this list.
    ASSERT_EQ(folderNames(tree), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(tree.subfolders[0]->presets.size(), 1u);
    EXPECT_TRUE(tree.subfolders[1]->presets.empty());
    EXPECT_TRUE(tree.subfolders[2]->presets.empty());
    EXPECT_EQ(tree.subfolders[2]->order, 3);
    // The root's own preset is still there although two of its subfolders were not read.
    EXPECT_EQ(names(tree.presetList()), (std::vector<std::string>{"a", "top"}));
}

TEST(PresetTree, FolderLinksListEveryRealFolderOnce) {
    struct Link {
        const char* at;
        const char* to; // below the test's folder; "" is the folder itself
    };
    struct Case {
        const char* what;
        std::vector<const char*> files;
        std::vector<Link> links;
        std::vector<std::string> rootFolders;
        std::vector<std::string> expected;
    };
    // Links stay visible as folders, but a real folder gives its contents once, through whichever
    // way reaches it first. "Linked" sorts before "Real", so r is found through the link and not
    // repeated. For the loops, a scan without memory of where it has been would list p again at
    // each level down to the depth bound.
    const Case cases[] = {
        {"a link back to the root", {"p.dqp"}, {{"loop", ""}}, {"loop"}, {"p"}},
        {"two links back to the root", {"p.dqp"}, {{"a", ""}, {"b", ""}}, {"a", "b"}, {"p"}},
        {"a link to an ancestor from below",
         {"A/B/b.dqp", "A/a.dqp", "p.dqp"},
         {{"A/B/up", "A"}},
         {"A"},
         {"b", "a", "p"}},
        {"a link beside the folder it names",
         {"Real/r.dqp", "p.dqp"},
         {{"Linked", "Real"}},
         {"Linked", "Real"},
         {"r", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        for (const char* file : c.files)
            touch(folder.root / file);
        // Links come after the files because one of them sits inside A/B, which must exist by
        // then.
        for (const Link& link : c.links) {
            std::error_code error;
            fs::create_directory_symlink(folder.root / link.to, folder.root / link.at, error);
            // Some systems or file systems do not allow folder links; that says nothing about the
            // scan, so the test is skipped and not failed.
            if (error) GTEST_SKIP() << "no folder links here";
        }
        PresetManager tree(folder.framework(), ".dqp");
        EXPECT_EQ(folderNames(tree), c.rootFolders);
        EXPECT_EQ(names(tree.presetList()), c.expected);
        // What one scan has been through does not hide folders from the next.
        tree.rescan(folder.framework());
        EXPECT_EQ(names(tree.presetList()), c.expected);
    }
}

TEST(PresetTree, FoldersBeyondTheDepthBoundAreListedWithoutContents) {
    TemporaryFolder folder;
    fs::path chain;
    // Makes p0 in the root and one more file in each deeper "d", the last at depth kMaximumDepth +
    // 1, one level past the bound.
    for (std::int32_t depth = 0; depth <= PresetFolder::kMaximumDepth + 1; ++depth) {
        touch(folder.root / chain / ("p" + std::to_string(depth) + ".dqp"));
        chain /= "d";
    }
    const PresetManager tree(folder.framework(), ".dqp");
    const PresetFolder* deepest = &tree;
    std::int32_t depth = 0;
    // Each folder of the chain has a single subfolder, so the number of steps down to the last one
    // is the depth that was listed.
    for (; !deepest->subfolders.empty(); deepest = deepest->subfolders.front().get())
        ++depth;
    EXPECT_EQ(depth, PresetFolder::kMaximumDepth + 1);
    EXPECT_TRUE(deepest->presets.empty());
    // Depths 0 to kMaximumDepth give one preset each, which makes kMaximumDepth + 1; the file one
    // level deeper is not counted.
    EXPECT_EQ(tree.mainCount(), PresetFolder::kMaximumDepth + 1);
}

TEST(PresetTree, PathsWithSlashesAreKeptInTheFrameworkForm) {
    TemporaryFolder folder;
    touch(folder.root / "_2 Drums" / "Kick.dqp");
    touch(folder.root / "_2 Drums" / "Deep" / "Low.dqp");
    const std::string slashed = (folder.root / "_2 Drums").string();
    const std::string framework = folder.framework("_2 Drums");
    struct Case {
        const char* what;
        std::string given;
    };
    const Case cases[] = {
        {"slashes", slashed},
        {"a trailing slash", slashed + "/"},
        {"both kinds", folder.framework() + "/_2 Drums"},
    };
    // Checks that the stored paths use backslashes however the path was given, and that lookups
    // accept both forms.
    const auto expectFrameworkForm = [&](const PresetManager& tree) {
        EXPECT_EQ(tree.path, framework + "\\");
        EXPECT_EQ(tree.name, "Drums");
        EXPECT_EQ(tree.order, 2);
        // Stops this lambda if the list differs, as the lines below index into it.
        ASSERT_EQ(names(tree.presetList()), (std::vector<std::string>{"Low", "Kick"}));
        EXPECT_EQ(tree.presetList()[0]->path, framework + "\\Deep\\Low.dqp");
        EXPECT_TRUE(tree.containsPath(slashed + "/Deep/Low.dqp"));
        EXPECT_TRUE(tree.containsPath(framework + "\\Kick.dqp"));
        // The preset passed in is a separate object with a slashed path, and the answer must be
        // the tree's own entry, so the match goes by path and not by address.
        EXPECT_EQ(tree.neighbourPreset(PresetFile(slashed + "/Kick.dqp", "Kick"), PresetManager::same),
                  tree.presetList()[1]);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFrameworkForm(PresetManager(c.given, ".dqp"));
        // The path can also arrive through rescan on an empty tree, which has to bring it into the
        // same form as the constructor does.
        PresetManager rescanned(std::string{}, ".dqp");
        rescanned.rescan(c.given);
        expectFrameworkForm(rescanned);
    }
}

TEST(PresetTree, EntriesWithABackslashInTheirNameAreSkipped) {
    TemporaryFolder folder;
    // A backslash is an ordinary character in a Linux file name but a separator in the framework's
    // form, so such a path would not lead back to its file. A folder with one is skipped along
    // with the preset inside it.
    for (const char* file : {"plain.dqp", "odd\\name.dqp", "odd\\folder/inner.dqp", "Real/r.dqp"})
        touch(folder.root / file);
    const PresetManager tree(folder.framework(), ".dqp");
    EXPECT_EQ(folderNames(tree), (std::vector<std::string>{"Real"}));
    EXPECT_EQ(names(tree.presetList()), (std::vector<std::string>{"r", "plain"}));
}

TEST(PresetTree, NumbersBanksOf128) {
    TemporaryFolder folder;
    // 130 files fill one bank of 128 and put two into the next. The three digits keep the order by
    // name equal to the order by number; without them p10 would sort before p2.
    for (int i = 0; i < 130; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.dqp", i);
        touch(folder.root / name);
    }
    PresetManager tree(std::string{}, ".dqp");
    tree.rescan(folder.framework());
    const std::vector<PresetFile*>& list = tree.presetList();
    ASSERT_EQ(list.size(), 130u);

    struct Case {
        std::size_t index;
        std::int32_t bank;
        std::int32_t program;
        const char* label;
    };
    // Position is bank times 128 plus program: 127 is the last of bank 0, 128 opens bank 1, and
    // 129 = 1 * 128 + 1.
    for (const Case& c : {Case{0, 0, 0, "(0/0) p000"}, Case{127, 0, 127, "(0/127) p127"},
                          Case{128, 1, 0, "(1/0) p128"}, Case{129, 1, 1, "(1/1) p129"}}) {
        EXPECT_EQ(list[c.index]->bank, c.bank);
        EXPECT_EQ(list[c.index]->program, c.program);
        EXPECT_EQ(list[c.index]->label, c.label);
        EXPECT_EQ(tree.presetAt(c.bank, c.program), list[c.index]);
    }
    // Position 1 * 128 + 2 = 130 is one past the end.
    EXPECT_EQ(tree.presetAt(1, 2), nullptr);
    EXPECT_EQ(tree.presetAt(-1, 0), nullptr);
    EXPECT_EQ(tree.presetAt(0, -1), nullptr);
    // The product with 128 does not fit in 32 bits; wrapped around, it could land on a valid
    // position or a negative one.
    EXPECT_EQ(tree.presetAt(0x7FFFFFFF, 0x7FFFFFFF), nullptr);
}

namespace {

/** A preset folder with three presets and two extra folders of two and one. */
class PresetTreeWithExtras : public testing::Test {
protected:
    void SetUp() override {
        for (const char* file :
             {"main/m1.dqp", "main/m2.dqp", "main/m3.dqp", "old/o1.dqp", "old/o2.dqp", "older/x1.dqp"})
            touch(folder.root / file);
        // The folder names "old" and "older" share their beginning, so a preset in the second must
        // not count as lying in the first. Each extra folder is handed over to the tree, which
        // owns it from then on.
        tree = std::make_unique<PresetManager>(folder.framework("main"), ".dqp");
        tree->addExtraFolder(std::make_unique<PresetFolder>(folder.framework("old"), ".dqp", 2500));
        tree->addExtraFolder(std::make_unique<PresetFolder>(folder.framework("older"), ".dqp", 2500));
    }
    // The result of findPreset is used without a check, so ask only for names that are in the
    // tree.
    const PresetFile& preset(const std::string& name) const { return *tree->findPreset(name, false); }

    // Declared before the tree, so the tree is gone before the files it describes are deleted.
    TemporaryFolder folder;
    std::unique_ptr<PresetManager> tree;
};

} // namespace

TEST_F(PresetTreeWithExtras, ExtraFoldersFollowTheRoot) {
    EXPECT_EQ(names(tree->presetList()), (std::vector<std::string>{"m1", "m2", "m3", "o1", "o2", "x1"}));
    EXPECT_EQ(tree->mainCount(), 3);
    // Numbering runs on through the extra folders: after m1 to m3 in positions 0 to 2, o1 takes 3.
    // The main count still covers just the root.
    EXPECT_EQ(preset("o1").label, "(0/3) o1");
}

TEST_F(PresetTreeWithExtras, NeighboursWrapInsideThePresetFolderAndAcrossTheWholeList) {
    struct Case {
        const char* from;
        PresetManager::Direction direction;
        const char* expected;
    };
    // From a preset in the main folder the step stays there: m3 goes on to m1 and m1 goes back to
    // m3, not to x1. From an extra folder it walks the whole list, so x1, the last of six, goes on
    // to m1, and o1 at position 3 goes back to m3.
    const Case cases[] = {
        {"m1", PresetManager::next, "m2"},     {"m3", PresetManager::next, "m1"},
        {"m1", PresetManager::previous, "m3"}, {"m2", PresetManager::same, "m2"},
        {"o1", PresetManager::next, "o2"},     {"o2", PresetManager::next, "x1"},
        {"x1", PresetManager::next, "m1"},     {"o1", PresetManager::previous, "m3"},
        {"x1", PresetManager::previous, "o2"}, {"m2", PresetManager::previous, "m1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.direction));
        const PresetFile* found = tree->neighbourPreset(preset(c.from), c.direction);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, c.expected);
    }
    // A preset that is not in the list has no position to step from, so the answer is null.
    EXPECT_EQ(tree->neighbourPreset(PresetFile("elsewhere.dqp", "elsewhere"), PresetManager::next), nullptr);
}

TEST_F(PresetTreeWithExtras, FindPresetTakesTheFirstExactName) {
    touch(folder.root / "old" / "m2.dqp");
    // The new file lies in an extra folder, which is scanned on its own here. The joint list holds
    // plain pointers into the folders, so it is rebuilt by the rescan after the contents have
    // changed.
    tree->extraFolders.front()->scan(folder.framework("old"), 2500);
    tree->rescan(folder.framework("main"));
    // Both folders now have an m2; the main folder comes first in the list and wins.
    EXPECT_EQ(tree->findPreset("m2", false)->path, folder.framework("main\\m2.dqp"));
    // With true the search stays inside the main folder, so a preset of an extra folder is not
    // found.
    EXPECT_EQ(tree->findPreset("o1", true), nullptr);
    EXPECT_NE(tree->findPreset("o1", false), nullptr);
    // Finding a name is case-sensitive, although sorting by name is not.
    EXPECT_EQ(tree->findPreset("M2", false), nullptr);
    EXPECT_EQ(tree->findPreset("", false), nullptr);
}

TEST_F(PresetTreeWithExtras, RescanKeepsTheExtraFolders) {
    touch(folder.root / "main" / "m0.dqp");
    tree->rescan(folder.framework("main"));
    EXPECT_EQ(names(tree->presetList()),
              (std::vector<std::string>{"m0", "m1", "m2", "m3", "o1", "o2", "x1"}));
    EXPECT_EQ(tree->mainCount(), 4);
    // The new m0 moves all later presets up by one, so the label of x1 goes from 5 to 6 even
    // though its own folder did not change.
    EXPECT_EQ(preset("x1").label, "(0/6) x1");
}
