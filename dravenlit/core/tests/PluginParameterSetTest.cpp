/*
 * Checks that a parameter set can act as the owner of its members while the plug-in behind it
 * hands out the indices and receives the changes, and that an array of such sets knows which run
 * of indices it spans. Indices follow the order of construction, so the order of the declarations
 * in these tests decides the expected numbers.
 */
#include "dravenlit/core/PluginParameterSet.h"

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ParameterSetArray.h"

#include "FakeParameterOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** A product's band: a gain and a shape, made with the set as their owner. */
class BandSet : public PluginParameterSet {
public:
    // The base is built before the members, so they can already register through the set. Gain is
    // declared before shape and therefore gets the lower index.
    BandSet(GenericParameterOwner& parent, const std::string& name)
        : PluginParameterSet(parent, name), gain(*this, "Gain"), shape(*this, "Shape", 1) {
        gain.setRange(-30.0f, 30.0f, 0.0f);
        shape.setRange(0, 3);
    }
    FloatPluginParameter gain;
    IndexedPluginParameter<int> shape;
};

/** A set that may stay empty. */
class EmptySet : public PluginParameterSet {
public:
    using PluginParameterSet::PluginParameterSet;
};

} // namespace

TEST(PluginParameterSet, membersTakeTheParentsIndicesAndReportToIt) {
    FakeParameterOwner plugin;
    // Takes index 0 of the plug-in, which moves the band's two parameters to 1 and 2.
    FloatPluginParameter output(plugin, "Output");
    BandSet band(plugin, "Band 1");

    EXPECT_EQ(band.gain.index(), 1);
    EXPECT_EQ(band.shape.index(), 2);
    EXPECT_EQ(plugin.parameterCount(), 3);
    EXPECT_EQ(band.parameterCount(), 2);
    // The argument counts within the set: shape is 1 here, although its index in the plug-in is 2.
    EXPECT_EQ(band.parameter(1), &band.shape);
    EXPECT_EQ(band.parameter(2), nullptr) << "an index beyond the set is refused, not read";
    EXPECT_EQ(band.parameter(-1), nullptr);

    band.gain.setValue(6.0f, 1);
    ASSERT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.changes.front().index, 1);
    EXPECT_EQ(plugin.changes.front().value, 6.0f);
    EXPECT_EQ(plugin.changes.front().flags, 1);
}

TEST(PluginParameterSet, standsForAUnitOfItsOwnAndForwardsTheRest) {
    FakeParameterOwner plugin;
    BandSet first(plugin, "Band 1");
    BandSet second(plugin, "Band 2");
    BandSet again(plugin, "Band 1");
    EXPECT_NE(first.unitId(), second.unitId());
    EXPECT_EQ(first.unitId(), again.unitId()) << "a name is registered once";
    EXPECT_EQ(first.unitIdForName("Band 2"), second.unitId());

    int marker = 0;
    // Just an address to compare; the test checks that the same pointer reaches the plug-in and
    // does not use it as an object.
    auto* responder = reinterpret_cast<GenericParameterResponder*>(&marker);
    first.beginChange();
    first.addResponder(responder);
    first.endChange();
    EXPECT_EQ(plugin.begun, 1);
    EXPECT_EQ(plugin.ended, 1);
    EXPECT_EQ(plugin.responders, std::vector<GenericParameterResponder*>{responder});

    // The leading null shows that the set appends and keeps what the list already holds.
    std::vector<AbstractPluginParameter*> list{nullptr};
    second.appendParametersTo(list);
    EXPECT_EQ(list, (std::vector<AbstractPluginParameter*>{nullptr, &second.gain, &second.shape}));
}

TEST(ParameterSetArray, coversTheRunOfItsSetsIndices) {
    FakeParameterOwner plugin;
    FloatPluginParameter output(plugin, "Output");
    ParameterSetArray<BandSet> bands;
    EXPECT_EQ(bands.firstParameterIndex(), -1);
    EXPECT_EQ(bands.lastParameterIndex(), -1);
    EXPECT_FALSE(bands.covers(-1)) << "an empty array covers nothing";

    for (const char* name : {"Band 1", "Band 2", "Band 3"})
        bands.add(plugin, name);
    // Output has index 0 and the three bands of two take 1 to 6, so this one gets 7, the first
    // index past the run.
    FloatPluginParameter after(plugin, "After");
    EXPECT_EQ(bands.count(), 3);
    EXPECT_EQ(bands.firstParameterIndex(), 1);
    EXPECT_EQ(bands.lastParameterIndex(), 6);
    EXPECT_EQ(bands.set(3), nullptr);

    struct Case {
        int index;
        bool covered;
    };
    // With parameters present, -1 counts as covered, unlike in the empty array above; -2 does not.
    const Case cases[] = {{-1, true}, {0, false}, {1, true}, {4, true}, {6, true}, {7, false}, {-2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(bands.covers(c.index), c.covered) << c.index;

    std::vector<AbstractPluginParameter*> all;
    bands.appendParameters(all);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), &bands.set(0)->gain);
    EXPECT_EQ(all.back(), &bands.set(2)->shape);
}

TEST(ParameterSetArray, emptyFirstOrLastSetsBoundTheRun) {
    FakeParameterOwner plugin;
    ParameterSetArray<EmptySet> emptyFirst;
    emptyFirst.add(plugin, "Nothing");
    // The array holds a set but no parameter, so it answers as an empty one does.
    EXPECT_EQ(emptyFirst.firstParameterIndex(), -1);
    EXPECT_FALSE(emptyFirst.covers(-1));

    ParameterSetArray<BandSet> bands;
    bands.add(plugin, "Band 1");
    // The empty set used up no index, so the band has 0 and 1.
    EXPECT_EQ(bands.lastParameterIndex(), 1);
    EXPECT_TRUE(bands.covers(0));
}

TEST(ParameterSetArray, resetToDefaultsSetsEveryMemberWithFlagsZero) {
    FakeParameterOwner plugin;
    ParameterSetArray<BandSet> bands;
    BandSet& first = bands.add(plugin, "Band 1");
    BandSet& second = bands.add(plugin, "Band 2");
    first.gain.setValue(12.0f, 1);
    second.shape.setValue(3.0f, 1);
    // Drops the reports of the two changes above. The other two members are still at their
    // defaults, so the reset should report exactly two.
    plugin.changes.clear();

    bands.resetToDefaults();
    EXPECT_EQ(first.gain.value(), 0.0f);
    EXPECT_EQ(second.shape.entry(), 1);
    ASSERT_EQ(plugin.changes.size(), 2u) << "only what changed is reported";
    for (const FakeParameterOwner::Change& change : plugin.changes)
        EXPECT_EQ(change.flags, 0);
}
