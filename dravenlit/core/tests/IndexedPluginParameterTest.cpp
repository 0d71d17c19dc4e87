/*
 * Checks a parameter that holds an index and presents it as a float, a name, a fraction of its
 * range or a typed entry. Incoming floats are truncated and clamped to an index before they are
 * stored, and the owner is told only when that index is new; a value table then turns the index
 * into an entry. The fixture serves the tests of names and ranges, while tables, level slices and
 * bool entries get parameters of their own. Owners are declared before the parameters built on
 * them, so they outlive them.
 */
#include "dravenlit/core/IndexedPluginParameter.h"

#include "FakeParameterOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The enumerators are entries, not indices: db24 is 24 but sits at index 2 of the table used
// below, so mixing up the two shows at once.
enum class Slope { db6 = 6, db12 = 12, db24 = 24, db48 = 48 };

template <class T> struct ReceivedEntries : ValueAssignable<T> {
    std::vector<T> entries;
    std::vector<const void*> senders;
    void setValue(const T& entry, const void* sender) override {
        entries.push_back(entry);
        senders.push_back(sender);
    }
};

/** A parameter 0...2 named "Disabled,Enabled,Automatic" unless a test changes it. */
class IndexedPluginParameterTest : public ::testing::Test {
protected:
    IndexedPluginParameterTest() : mode(owner, "Mode", 0) {
        mode.setRange(0, 2);
        mode.setNames("Disabled,Enabled,Automatic");
    }

    FakeParameterOwner owner;
    IndexedPluginParameter<int> mode;
};

} // namespace

TEST_F(IndexedPluginParameterTest, parseTextTakesNamesThenIntegersInRange) {
    mode.setRange(0, 1);
    mode.setNames("Disabled,Enabled");
    struct Case {
        const char* text;
        bool accepted;
        float expected;
        const char* catches;
    };
    const Case cases[] = {
        {"enabled", true, 1.0f, "a name ignoring case"},
        {"Enabled", true, 1.0f, "a name as it stands"},
        {"1", true, 1.0f, "an index in range"},
        {" +1", true, 1.0f, "an index with space and sign"},
        {"2", false, 0.0f, "an index beyond the range"},
        {"-1", false, 0.0f, "an index below the range"},
        {"99999999999999999999", false, 0.0f, "an index beyond int"},
        {"maybe", false, 0.0f, "neither a name nor a number"},
        {"", false, 0.0f, "an empty text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // parseText overwrites this even on refusal. The refused rows still expect 0 after earlier
        // rows answered 1, so parsing answers a value without storing it.
        float value = -5.0f;
        ASSERT_EQ(mode.parseText(c.text, value), c.accepted);
        EXPECT_EQ(value, c.expected) << "a refused text answers the current value";
    }
}

TEST_F(IndexedPluginParameterTest, anExactNameWinsOverOneThatDiffersInCase) {
    // Ignoring case, "A" would already match index 0; the answer 1 shows that an exact match is
    // looked for among the names first.
    mode.setNames("a,A");
    float value = 0.0f;
    ASSERT_TRUE(mode.parseText("A", value));
    EXPECT_EQ(value, 1.0f);
}

TEST_F(IndexedPluginParameterTest, namesBelongToIndicesFromTheMinimum) {
    // A name's position is the index less the minimum: index 2 is position 2 - 1 = 1, "Two".
    mode.setRange(1, 3);
    mode.setNames("One,Two,Three");
    EXPECT_EQ(mode.displayText(2.0f), "Two");
    float value = 0.0f;
    ASSERT_TRUE(mode.parseText("two", value));
    EXPECT_EQ(value, 2.0f) << "the name shown for index 2 reads back as 2";
}

TEST_F(IndexedPluginParameterTest, displayTextShowsNamesAndNeverThrows) {
    struct Case {
        float value;
        const char* expected;
        const char* catches;
    };
    // Indices without a name are shown as numbers and not clamped to 0...2. Casting NaN or 1e30 to
    // int is undefined in C++, so the last two rows, which expect the ends of int, call for a
    // check before the cast.
    const Case cases[] = {
        {1.0f, "Enabled", "a named index"},
        {1.9f, "Enabled", "the index is truncated"},
        {5.0f, "5", "an index beyond the names"},
        {-1.0f, "-1", "an index before the names"},
        {std::numeric_limits<float>::quiet_NaN(), "-2147483648", "not a number"},
        {1e30f, "2147483647", "beyond int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(mode.displayText(c.value), c.expected);
    }
    EXPECT_FALSE(mode.isNumeric());
}

TEST_F(IndexedPluginParameterTest, aShortDisplayTextIsAbbreviatedRatherThanCut) {
    // Cut to four characters, the three names would all read "Band"; the abbreviation keeps the
    // number. A length of -1 sets no limit.
    mode.setNames("Band 1 Gain,Band 2 Gain,Band 3 Gain");
    EXPECT_EQ(mode.displayText(0.0f, 4), "1Gn");
    EXPECT_EQ(mode.displayText(0.0f, -1), "Band 1 Gain");
}

TEST_F(IndexedPluginParameterTest, fromUnitRangePicksTheNearestIndex) {
    struct Case {
        float unit;
        float expected;
    };
    // Two steps span the range, so the fraction is doubled and rounded: 0.74 gives 1.48 and index
    // 1, 0.76 gives 1.52 and index 2. Fractions outside 0...1 are held to the ends and NaN gives
    // the minimum. The ties 0.25 and 0.75 are not fixed here.
    const Case cases[] = {{0.74f, 1.0f}, {0.76f, 2.0f}, {0.24f, 0.0f}, {0.26f, 1.0f},        {0.0f, 0.0f},
                          {1.0f, 2.0f},  {-0.5f, 0.0f}, {1.5f, 2.0f},  {std::nanf(""), 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(mode.fromUnitRange(c.unit), c.expected) << c.unit;
    EXPECT_FLOAT_EQ(mode.toUnitRange(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(mode.toUnitRange(1.9f), 0.5f) << "the index is truncated";
}

TEST_F(IndexedPluginParameterTest, aSingleEntryRangeMapsWithoutDividingByZero) {
    mode.setRange(2, 2);
    EXPECT_EQ(mode.toUnitRange(2.0f), 0.0f);
    EXPECT_EQ(mode.fromUnitRange(0.7f), 2.0f);
    EXPECT_FALSE(mode.setRange(3, 1)) << "an inverted range is refused";
    EXPECT_EQ(mode.minimum(), 2.0f);
}

TEST_F(IndexedPluginParameterTest, setValueTruncatesClampsAndTellsTheOwnerOfANewIndex) {
    struct Case {
        float set;
        bool told;
        int stored;
        const char* catches;
    };
    const Case cases[] = {
        {0.9f, false, 0, "truncated to the current index"},
        {1.7f, true, 1, "truncated to a new index"},
        {7.0f, true, 2, "clamped to the maximum"},
        {-3.0f, false, 0, "clamped to the current minimum"},
        {std::nanf(""), false, 0, "not a number is the minimum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each row starts at index 0; a notice caused by this reset is cleared, so only the next
        // call is counted.
        mode.setValue(0.0f, 0);
        owner.changes.clear();
        mode.setValue(c.set, 3);
        EXPECT_EQ(mode.entry(), c.stored);
        ASSERT_EQ(owner.changes.size(), c.told ? 1u : 0u);
        if (!c.told) continue;
        EXPECT_EQ(owner.changes.front().value, static_cast<float>(c.stored));
        EXPECT_EQ(owner.changes.front().flags, 3);
        // The index is stored before the owner is told, so an owner that reads the parameter
        // during the notice gets the new one.
        EXPECT_EQ(owner.changes.front().storedWhenTold, static_cast<float>(c.stored));
    }
}

TEST(IndexedPluginParameter, aValueTableMapsIndicesToEntries) {
    FakeParameterOwner owner;
    IndexedPluginParameter<Slope> slope(owner, "Slope", Slope::db12);
    slope.setRange(0, 3);
    ASSERT_TRUE(slope.setValueTable({6, 12, 24, 48}, 0));
    EXPECT_FALSE(slope.setValueTable({}, 0)) << "an empty table is refused";
    // The entry given at construction is looked up in the new table: 12 is at position 1, which
    // becomes both the value and the default.
    EXPECT_EQ(slope.value(), 1.0f);
    EXPECT_EQ(slope.defaultValue(), 1.0f);
    EXPECT_EQ(slope.indexOfValue(Slope::db48), 3);
    EXPECT_EQ(slope.indexOfValue(static_cast<Slope>(7)), 0) << "an entry outside the table is firstIndex";

    slope.setValue(2.0f, 0);
    EXPECT_EQ(slope.entry(), Slope::db24);
    EXPECT_EQ(owner.changes.back().value, 2.0f) << "the notice carries the index, not the entry";
    EXPECT_EQ(slope.displayText(2.0f), "24") << "without names the entry is shown, not the index";
    EXPECT_TRUE(slope.isNumeric());

    EXPECT_EQ(slope.selectValue(Slope::db48), Slope::db48);
    EXPECT_EQ(slope.value(), 3.0f);

    ReceivedEntries<Slope> listener;
    slope.addListener(listener);
    slope.notifyListeners(1.0f);
    slope.notifyListeners(9.0f);
    EXPECT_EQ(listener.entries, (std::vector<Slope>{Slope::db12, Slope::db48}));
    EXPECT_EQ(listener.senders.front(), &slope);
    EXPECT_TRUE(slope.removeListener(listener));
    EXPECT_FALSE(slope.removeListener(listener));
}

TEST(IndexedPluginParameter, aValueTableWithAnOffsetKeepsItsLookupInside) {
    FakeParameterOwner owner;
    IndexedPluginParameter<int> order(owner, "Order", 20);
    order.setRange(0, 3);
    // The second argument is the index of the first entry, so indices 1, 2 and 3 stand for 10, 20
    // and 30, and the entry 20 is index 2. Index 0 is in range but before the table.
    ASSERT_TRUE(order.setValueTable({10, 20, 30}, 1));
    EXPECT_EQ(order.value(), 2.0f);
    order.setValue(0.0f, 0);
    EXPECT_EQ(order.entry(), 10) << "an index before the table takes its first entry";
    order.setValue(3.0f, 0);
    EXPECT_EQ(order.entry(), 30);
}

TEST(IndexedPluginParameter, boolEntriesSelectAndShow) {
    FakeParameterOwner owner;
    IndexedPluginParameter<bool> power(owner, "Power", false);
    power.setNames("Off,On");
    EXPECT_EQ(power.selectValue(true), true);
    EXPECT_EQ(power.value(), 1.0f);
    EXPECT_EQ(power.displayText(0.0f), "Off");
    EXPECT_EQ(power.kind(), AbstractPluginParameter::Kind::indexed);
}

TEST(IndexedPluginParameter, levelsSliceTheEntriesForHosts) {
    FakeParameterOwner owner;
    IndexedPluginParameter<int> type(owner, "Type", 0);
    type.setRange(0, 9);
    float value = 0.0f;
    EXPECT_TRUE(type.fromUnitRange(0.5f, 1, value)) << "without levels the level is ignored";
    EXPECT_EQ(value, type.fromUnitRange(0.5f));
    EXPECT_EQ(type.toUnitRange(3.0f, 1), type.toUnitRange(3.0f));

    // Each pair is a slice's upper end and its level: level 0 runs from 0 to 3, level 1 from 3 to
    // 7, and a level past them from 7 to the maximum 9. A slice starts at the end of the one
    // before, so 5 on level 1 is (5 - 3) / (7 - 3) = 0.5.
    type.setLevelRanges({{3, 0}, {7, 1}});
    struct ToUnit {
        float value;
        int level;
        float expected;
        const char* catches;
    };
    const ToUnit toUnit[] = {
        {2.0f, 0, 2.0f / 3.0f, "inside the first slice"},
        {0.0f, 0, 0.0f, "the lower end of a slice"},
        {5.0f, 0, 0.0f, "beyond the first slice"},
        {5.0f, 1, 0.5f, "inside the second slice, from its lower end"},
        {3.0f, 1, 0.0f, "the lower end belongs to the slice before"},
        {8.0f, 2, 0.5f, "a level past every range runs to the maximum"},
    };
    for (const ToUnit& c : toUnit) {
        SCOPED_TRACE(c.catches);
        EXPECT_FLOAT_EQ(type.toUnitRange(c.value, c.level), c.expected);
    }

    struct FromUnit {
        float unit;
        int level;
        bool accepted;
        float expected;
        const char* catches;
    };
    const FromUnit fromUnit[] = {
        {0.5f, 1, true, 5.0f, "the middle of the second slice"},
        {0.0f, 1, false, 3.0f, "the lower end of a later slice is refused"},
        {0.0f, 0, true, 0.0f, "the lower end of the first slice is fine"},
        {1.0f, 2, true, 9.0f, "the top of the last slice"},
        {-4.0f, 1, false, 3.0f, "far below clamps to the lower end"},
    };
    for (const FromUnit& c : fromUnit) {
        SCOPED_TRACE(c.catches);
        // The value is written even when the call refuses: 0.0 on level 1 answers 3, an index that
        // belongs to level 0.
        ASSERT_EQ(type.fromUnitRange(c.unit, c.level, value), c.accepted);
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_EQ(type.maximumForLevel(0), 3);
    EXPECT_EQ(type.maximumForLevel(1), 7);
    // A level with no range of its own has no maximum to give here, while toUnitRange lets such a
    // level run to the parameter's maximum.
    EXPECT_EQ(type.maximumForLevel(5), -1);
}

TEST(IndexedPluginParameter, anEmptyLevelSliceAnswersItsLowerEnd) {
    FakeParameterOwner owner;
    IndexedPluginParameter<int> type(owner, "Type", 0);
    type.setRange(0, 9);
    // Level 1 starts and ends at 3, so it holds no index of its own and its width 0 must not be
    // divided by.
    type.setLevelRanges({{3, 0}, {3, 1}});
    float value = 0.0f;
    EXPECT_FALSE(type.fromUnitRange(0.7f, 1, value));
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(type.toUnitRange(3.0f, 1), 0.0f);
}

TEST(IndexedPluginParameter, valueAtLooksUpTheTableHeldWithinIt) {
    FakeParameterOwner owner;
    IndexedPluginParameter<int> plain(owner, "Plain", 0);
    plain.setRange(-5, 20);
    IndexedPluginParameter<int> tabled(owner, "Tabled", 0);
    tabled.setRange(0, 4);
    ASSERT_TRUE(tabled.setValueTable({11, 22, 33, 44, 55}, 0));
    IndexedPluginParameter<int> shifted(owner, "Shifted", 0);
    shifted.setRange(3, 5);
    ASSERT_TRUE(shifted.setValueTable({7, 8, 9}, 3));
    struct Case {
        const IndexedPluginParameter<int>* parameter;
        int index;
        int expected;
        const char* catches;
    };
    // A table lookup subtracts the first index and holds the position to the table: for shifted, 4
    // - 3 = 1 gives 8, while -3 and 9 on tabled give the first and the last entry.
    const Case cases[] = {
        {&plain, 13, 13, "without a table the index is the value"},
        {&plain, -4, -4, "a negative index without a table stays as it is"},
        {&tabled, 2, 33, "a position inside the table"},
        {&tabled, -3, 11, "a position before the table reads past its start"},
        {&tabled, 9, 55, "a position beyond the table reads past its end"},
        {&shifted, 4, 8, "the table's first index is subtracted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(c.parameter->valueAt(c.index), c.expected);
    }
}
