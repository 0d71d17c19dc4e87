/*
 * Checks how a parameter table that grew over product versions appears to the host as a numbered
 * list of entries with values from 0 to 1. Entries run version by version: added parameters first,
 * then extensions of earlier choices that gained values. A VersionedProduct serves as core and
 * another as processor; the HostParameterList is built over the core's finished table, writes host
 * values into both and takes core values back on refresh. A choice with several entries is split
 * into slices, and the tests trace which entry governs its value.
 */
#include "dravenlit/plugin/HostParameterList.h"

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPluginBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using LevelRange = IndexedPluginParameter<int>::LevelRange;

/** A product's parameter table grown over versions; serves as plug-in core and as processor. Records the
    flags of every change it hears. */
class VersionedProduct : public GenericPluginBase {
public:
    VersionedProduct() : GenericPluginBase(1) {}

    void beginChange() override {}
    void endChange() override {}
    void parameterChanged(int, float, std::int32_t changeFlags) override { heardFlags.push_back(changeFlags); }
    void allChanged() override {}

    // The parameter is constructed with the product and later found by index, so the order of the
    // add calls is the order of the indices. The returned reference stays valid as the vector
    // grows, because pointers are moved and not the parameters.
    FloatPluginParameter& addFloat(const std::string& name, float minimum, float maximum, float initial) {
        auto made = std::make_unique<FloatPluginParameter>(*this, name);
        made->setRange(minimum, maximum, initial);
        FloatPluginParameter& kept = *made;
        owned.push_back(std::move(made));
        return kept;
    }
    // Makes a choice with the values 0 to lastIndex, named by the comma-separated list. A range
    // {last, level} says up to which value a level reaches: {2, 0} puts A to C in level 0 and
    // leaves D and E to the next.
    IndexedPluginParameter<int>& addChoice(const std::string& name, const char* names, int lastIndex,
                                           std::vector<LevelRange> ranges) {
        auto made = std::make_unique<IndexedPluginParameter<int>>(*this, name);
        made->setRange(0, lastIndex);
        made->setNames(names);
        made->setLevelRanges(std::move(ranges));
        IndexedPluginParameter<int>& kept = *made;
        owned.push_back(std::move(made));
        return kept;
    }

    std::vector<std::int32_t> heardFlags;

private:
    std::vector<std::unique_ptr<AbstractPluginParameter>> owned;
};

/** Version 1: Gain, Shape (A to C), Mix. Version 2 adds Drive and Mode and extends Shape to E. */
void twoVersions(VersionedProduct& product) {
    // Holds the exclusive end index of each version, with -1 for the rest of the table: 0 to 2
    // belong to version 1, 3 and 4 to version 2.
    product.versionEnds = {3, -1};
    product.addFloat("Gain", -24.0f, 24.0f, 0.0f);
    product.addChoice("Shape", "A,B,C,D,E", 4, {{2, 0}});
    product.addFloat("Mix", 0.0f, 1.0f, 1.0f);
    product.addFloat("Drive", 0.0f, 10.0f, 2.0f);
    product.addChoice("Mode", "Off,On", 1, {});
}

// Entries of twoVersions.
constexpr std::int32_t kGainEntry = 0;
constexpr std::int32_t kShapeEntry = 1;
constexpr std::int32_t kDriveEntry = 3;
constexpr std::int32_t kShapeExtension = 5;
// A parameter index, unlike the entry numbers above. Both are 1 for Shape's main entry, but its
// extension is entry 5 of the same parameter.
constexpr int kShape = 1;

/** Version 1: Filter (A to C) and Q; version 2 adds Drive and extends Filter to D; version 3 adds Mix and
    extends Filter to F. */
void threeVersions(VersionedProduct& product) {
    product.versionEnds = {2, 3, -1};
    // Three slices: A to C at level 0, D alone at level 1, and E and F at level 2, which takes
    // what lies beyond the last range.
    product.addChoice("Filter", "A,B,C,D,E,F", 5, {{2, 0}, {3, 1}});
    product.addFloat("Q", 0.1f, 10.0f, 1.0f);
    product.addFloat("Drive", 0.0f, 10.0f, 2.0f);
    product.addFloat("Mix", 0.0f, 1.0f, 1.0f);
}

// Keeps the name as a plain pointer, so the string must outlive the entry. Equality compares the
// characters, since equal names may lie at different addresses.
struct ExpectedEntry {
    std::int32_t parameterIndex;
    std::int32_t level;
    const char* name;
    bool operator==(const ExpectedEntry& other) const {
        return parameterIndex == other.parameterIndex && level == other.level && std::string(name) == other.name;
    }
};

std::ostream& operator<<(std::ostream& out, const ExpectedEntry& e) {
    return out << "(" << e.parameterIndex << ", level " << e.level << ", \"" << e.name << "\")";
}

float valueOf(const VersionedProduct& product, int index) {
    return product.parameter(index)->value();
}

} // namespace

TEST(HostParameterList, listsEachVersionsParametersThenItsExtensionsOfEarlierOnes) {
    struct Case {
        const char* catches;
        std::function<void(VersionedProduct&)> table;
        std::vector<ExpectedEntry> entries;
    };
    const std::vector<Case> cases = {
        {"without version ends every parameter has one entry, in order, at level 0",
         [](VersionedProduct& p) {
             twoVersions(p);
             p.versionEnds.clear();
         },
         {{0, 0, "Gain"}, {1, 0, "Shape"}, {2, 0, "Mix"}, {3, 0, "Drive"}, {4, 0, "Mode"}}},
        {"two versions: the added parameters, then one extension of the extended choice",
         twoVersions,
         {{0, 0, "Gain"}, {1, 0, "Shape"}, {2, 0, "Mix"}, {3, 1, "Drive"}, {4, 1, "Mode"}, {1, 1, "Ex Shape"}}},
        {"a choice extended twice gets a numbered second extension",
         threeVersions,
         {{0, 0, "Filter"}, {1, 0, "Q"}, {2, 1, "Drive"}, {0, 1, "Ex Filter"}, {3, 2, "Mix"}, {0, 2, "Ex2 Filter"}}},
        {"a version end beyond the parameters lists each parameter once",
         [](VersionedProduct& p) {
             twoVersions(p);
             // The first end lies beyond the five parameters, so version 1 takes them all. Version
             // 2 has none of its own left but still extends Shape.
             p.versionEnds = {7, -1};
         },
         {{0, 0, "Gain"}, {1, 0, "Shape"}, {2, 0, "Mix"}, {3, 0, "Drive"}, {4, 0, "Mode"}, {1, 1, "Ex Shape"}}},
        {"a version end below the one before adds no parameter twice",
         [](VersionedProduct& p) {
             twoVersions(p);
             // The second end lies below the first, so version 2 adds nothing and Mix must not
             // come up again. Its extension of Shape becomes entry 3, and Drive and Mode follow at
             // level 2.
             p.versionEnds = {3, 2, -1};
         },
         {{0, 0, "Gain"}, {1, 0, "Shape"}, {2, 0, "Mix"}, {1, 1, "Ex Shape"}, {3, 2, "Drive"}, {4, 2, "Mode"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        VersionedProduct product;
        c.table(product);
        const HostParameterList list(product);

        std::vector<ExpectedEntry> listed;
        // All names are collected before pointers into them are taken, because a growing vector
        // moves its strings and would leave earlier pointers dangling.
        std::vector<std::string> names;
        for (std::int32_t e = 0; e < list.entryCount(); ++e)
            names.push_back(list.nameAt(e));
        for (std::int32_t e = 0; e < list.entryCount(); ++e)
            listed.push_back({list.parameterIndexAt(e), list.levelAt(e), names[static_cast<std::size_t>(e)].c_str()});
        EXPECT_EQ(listed, c.entries);

        // Each parameter's chain starts at its main entry and visits its entries in host order.
        for (int p = 0; p < product.parameterCount(); ++p) {
            std::vector<std::int32_t> chain;
            for (std::int32_t e = list.mainEntryOf(p); e != -1; e = list.nextEntryOf(e))
                chain.push_back(e);
            std::vector<std::int32_t> ofParameter;
            for (std::int32_t e = 0; e < list.entryCount(); ++e)
                if (list.parameterIndexAt(e) == p) ofParameter.push_back(e);
            EXPECT_EQ(chain, ofParameter) << "parameter " << p;
        }
    }
}

TEST(HostParameterList, startsFromTheCurrentValuesAndAnswersNothingOutsideTheList) {
    VersionedProduct product;
    twoVersions(product);
    // Set before the list is built, so the constructor must pick it up. Value 3 is D: the main
    // entry shows 0 for it, while the extension spreads other, D and E over 0 to 1, which puts D
    // at 0.5.
    product.parameter(kShape)->setValue(3.0f, 0);
    const HostParameterList list(product);
    EXPECT_FLOAT_EQ(list.hostValueAt(kGainEntry), 0.5f);
    EXPECT_FLOAT_EQ(list.hostValueAt(kShapeEntry), 0.0f) << "entry 3 lies beyond the first slice";
    EXPECT_FLOAT_EQ(list.hostValueAt(kShapeExtension), 0.5f);

    for (std::int32_t outside : {-1, 6}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(list.hostValueAt(outside), 0.0f);
        EXPECT_EQ(list.toHostValue(outside, 1.0f), 0.0f);
        EXPECT_EQ(list.defaultHostValue(outside), 0.0f);
        EXPECT_EQ(list.hostDisplayText(outside, 0.5f), "");
        EXPECT_EQ(list.nameAt(outside), "");
        EXPECT_EQ(list.parameterIndexAt(outside), -1);
        EXPECT_EQ(list.nextEntryOf(outside), -1);
    }
    EXPECT_EQ(list.mainEntryOf(5), -1);
    EXPECT_FLOAT_EQ(list.defaultHostValue(kDriveEntry), 0.2f);
    EXPECT_FLOAT_EQ(list.toHostValue(kShapeExtension, 4.0f), 1.0f);
}

TEST(HostParameterList, aWrittenValueReachesCoreAndProcessorUnlessALaterExtensionHoldsOne) {
    struct Write {
        std::int32_t entry;
        float hostValue;
    };
    // In the third row the extension holds E, so 0 written to the old entry leaves 4. In the
    // fourth the extension goes back to 0, its position for values outside its slice, so the old
    // entry's 1.0 applies and gives C, value 2.
    const struct {
        std::vector<Write> writes;
        float shape;
        const char* catches;
    } cases[] = {
        {{{kShapeEntry, 0.5f}}, 1.0f, "the main entry covers the first slice"},
        {{{kShapeExtension, 1.0f}}, 4.0f, "the extension covers the new slice"},
        {{{kShapeExtension, 1.0f}, {kShapeEntry, 0.0f}}, 4.0f,
         "the old entry does not undo the extension's value"},
        {{{kShapeExtension, 1.0f}, {kShapeExtension, 0.0f}, {kShapeEntry, 1.0f}}, 2.0f,
         "once the extension left its slice the old entry governs again"},
        {{{-1, 1.0f}, {6, 1.0f}}, 0.0f, "entries outside the list change nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        VersionedProduct core;
        VersionedProduct processor;
        twoVersions(core);
        twoVersions(processor);
        HostParameterList list(core);
        list.bindProcessor(&processor);
        for (const Write& w : c.writes)
            list.setHostValue(w.entry, w.hostValue);
        EXPECT_EQ(valueOf(core, kShape), c.shape);
        EXPECT_EQ(valueOf(processor, kShape), c.shape);
        for (std::int32_t flags : core.heardFlags)
            EXPECT_EQ(flags, GenericPluginBase::kFromHost) << "a host value is never reported back";
    }

    {
        // The core moved after the extension was written: the old entry still changes nothing at all.
        VersionedProduct core;
        twoVersions(core);
        HostParameterList list(core);
        list.setHostValue(kShapeExtension, 1.0f);
        // Moves the core back to B without refreshing the list, whose extension still holds 1.0.
        // That stored value blocks the old entry, not the core's current one, so B survives the
        // write of 0.
        core.parameter(kShape)->setValue(1.0f, 0);
        list.setHostValue(kShapeEntry, 0.0f);
        EXPECT_EQ(valueOf(core, kShape), 1.0f);
        EXPECT_FLOAT_EQ(list.hostValueAt(kShapeEntry), 0.0f) << "the written value is stored all the same";
    }

    VersionedProduct core;
    VersionedProduct processor;
    twoVersions(core);
    twoVersions(processor);
    HostParameterList list(core);
    // Gain spans 48 from -24 to 24, so 0.75 gives -24 + 0.75 * 48 = 12, and 0.25 gives -12.
    list.setHostValue(kGainEntry, 0.75f);
    EXPECT_EQ(valueOf(core, 0), 12.0f);
    EXPECT_EQ(valueOf(processor, 0), 0.0f) << "no processor is bound yet";
    list.bindProcessor(&processor);
    list.setHostValue(kGainEntry, 0.25f);
    EXPECT_EQ(valueOf(processor, 0), -12.0f);
    list.bindProcessor(nullptr);
    list.setHostValue(kGainEntry, 1.0f);
    EXPECT_EQ(valueOf(processor, 0), -12.0f);
    EXPECT_FLOAT_EQ(list.hostValueAt(kGainEntry), 1.0f);
}

TEST(HostParameterList, unbindingWaitsForAHostValueStillBeingWrittenToTheOldProcessor) {
    /** A processor whose parameter change holds the writing thread until the test lets it go. */
    struct HoldingProduct : VersionedProduct {
        // Runs on the writing thread inside setHostValue(). The promise can be fulfilled only
        // once, so this product takes a single parameter change.
        void parameterChanged(int, float, std::int32_t) override {
            inside.set_value();
            release.wait();
        }
        std::promise<void> inside;
        std::shared_future<void> release;
    };
    VersionedProduct core;
    HoldingProduct processor;
    twoVersions(core);
    twoVersions(processor);
    std::promise<void> letGo;
    processor.release = letGo.get_future().share();
    HostParameterList list(core);
    list.bindProcessor(&processor);

    auto writer = std::async(std::launch::async, [&] { list.setHostValue(kGainEntry, 0.75f); });
    ASSERT_EQ(processor.inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Runs on its own thread because it is expected to block; on this one, letGo would not be
    // reached. The timeout that follows is the wanted result.
    auto unbind = std::async(std::launch::async, [&] { list.bindProcessor(nullptr); });
    EXPECT_EQ(unbind.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the old processor may be deleted only after the write that took it";
    letGo.set_value();
    EXPECT_EQ(unbind.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    writer.get();
}

TEST(HostParameterList, showsAHostValueOutsideItsEntrysSliceAsOther) {
    VersionedProduct product;
    twoVersions(product);
    const HostParameterList list(product);
    // An entry spreads its steps evenly over 0 to 1: the main entry has A, B and C at 0, 0.5 and
    // 1, the extension (Other), D and E. Gain's 0.75 is 12 and uses the parameter's own text.
    const struct {
        std::int32_t entry;
        float hostValue;
        std::string text;
    } cases[] = {
        {kShapeEntry, 0.5f, "B"},
        {kShapeEntry, 1.0f, "C"},
        {kShapeExtension, 0.5f, "D"},
        {kShapeExtension, 1.0f, "E"},
        {kShapeExtension, 0.0f, "(Other)"},
        {kGainEntry, 0.75f, product.parameter(0)->displayText(12.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(list.hostDisplayText(c.entry, c.hostValue), c.text);
    }
}

TEST(HostParameterList, automatesAValueOnTheLastEntryWhoseSliceHoldsIt) {
    VersionedProduct product;
    twoVersions(product);
    const HostParameterList list(product);
    // The value is passed in and the product's own Shape is left alone. Values up to 2 belong to
    // the main entry, 3 and 4 to the extension.
    const struct {
        int parameter;
        float value;
        std::int32_t entry;
        const char* catches;
    } cases[] = {
        {kShape, 1.0f, kShapeEntry, "a value of the first slice"},
        {kShape, 2.0f, kShapeEntry, "the first slice's last value"},
        {kShape, 3.0f, kShapeExtension, "a value of the new slice"},
        {kShape, 4.0f, kShapeExtension, "the new slice's last value"},
        {0, 12.0f, kGainEntry, "a parameter without extensions"},
        {5, 0.0f, -1, "no such parameter"},
        {-1, 0.0f, -1, "a negative index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(list.governingEntry(c.parameter, c.value), c.entry);
    }
}

TEST(HostParameterList, refreshesEveryEntryAndListsThoseThatMoved) {
    VersionedProduct product;
    twoVersions(product);
    HostParameterList list(product);
    // The list was built before these changes and keeps its stored values until refreshed. Gain
    // goes from 0.5 to 0.75 and the extension from 0 to 0.5. Shape's main entry stays at 0, since
    // D is outside its slice, and is not listed.
    product.parameter(0)->setValue(12.0f, 0);
    product.parameter(kShape)->setValue(3.0f, 0);

    std::vector<std::int32_t> changed;
    list.refreshHostValues(&changed);
    EXPECT_EQ(changed, (std::vector<std::int32_t>{kGainEntry, kShapeExtension}));
    EXPECT_FLOAT_EQ(list.hostValueAt(kGainEntry), 0.75f);
    EXPECT_FLOAT_EQ(list.hostValueAt(kShapeExtension), 0.5f);

    changed.clear();
    list.refreshHostValues(&changed);
    EXPECT_TRUE(changed.empty());
    product.parameter(kShape)->setValue(1.0f, 0);
    // The list of changes is optional. B lies in the first slice, so the main entry goes to 0.5
    // and the extension returns to 0.
    list.refreshHostValues(nullptr);
    EXPECT_FLOAT_EQ(list.hostValueAt(kShapeEntry), 0.5f);
    EXPECT_FLOAT_EQ(list.hostValueAt(kShapeExtension), 0.0f);
}
