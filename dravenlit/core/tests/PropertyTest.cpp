/*
 * Exercises change reporting and clamping in properties. Tests that care about reports hand the
 * address of a RecordingPropertyOwner to the property and then read its told list, which keeps the
 * order and the number of the calls. The owner is declared before its properties, so it outlives
 * them.
 */
#include "dravenlit/core/Property.h"

#include "RecordingPropertyOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST(Property, tellsItsOwnerOfARealChangeOnly) {
    RecordingPropertyOwner owner;
    Property<std::string> name(&owner, "Default");
    Property<float> gain(&owner, 1.0f);
    name.set("Default");
    gain.set(1.0f);
    EXPECT_TRUE(owner.told.empty());
    name.set("Bright");
    gain.assign(0.5f);
    EXPECT_EQ(owner.told, (std::vector<AbstractProperty*>{&name, &gain}));
    EXPECT_EQ(name.get(), "Bright");
    EXPECT_EQ(gain.get(), 0.5f);
}

TEST(Property, withoutAnOwnerOnlyStores) {
    Property<int> count;
    count.set(4);
    EXPECT_EQ(count.get(), 4);
}

TEST(LimitedProperty, clampsIntoItsRange) {
    struct Case {
        int set;
        int expected;
        const char* catches;
    };
    const Case cases[] = {
        {-3, 0, "below the minimum"},
        {12, 10, "above the maximum"},
        {0, 0, "the minimum itself"},
        {10, 10, "the maximum itself"},
        {7, 7, "inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        LimitedProperty<int> p(nullptr, 0, 10, 5);
        EXPECT_EQ(p.set(c.set), c.expected);
        EXPECT_EQ(p.get(), c.expected);
    }
}

TEST(LimitedProperty, aClampedValueEqualToTheCurrentOneTellsNobody) {
    RecordingPropertyOwner owner;
    LimitedProperty<int> p(&owner, 0, 10, 10);
    // 12 is clamped to 10 before the comparison with the current 10, so no change is left to
    // report.
    p.set(12);
    EXPECT_TRUE(owner.told.empty());
}

TEST(LimitedProperty, setRangeTellsTheOwnerOnlyWhenItMovesTheValue) {
    RecordingPropertyOwner owner;
    LimitedProperty<float> p(&owner, 0.0f, 10.0f, 5.0f);
    EXPECT_TRUE(p.setRange(-1.0f, 6.0f));
    EXPECT_TRUE(owner.told.empty()) << "the value stays inside";
    // The current 5 lies above the new maximum 2, so the range change itself moves the value to 2
    // and reports once.
    EXPECT_TRUE(p.setRange(0.0f, 2.0f));
    EXPECT_EQ(p.get(), 2.0f);
    EXPECT_EQ(owner.told.size(), 1u);
    EXPECT_EQ(p.set(9.0f), 2.0f) << "the new maximum holds";
}

TEST(LimitedProperty, refusesAnEmptyRangeAndNotANumber) {
    RecordingPropertyOwner owner;
    LimitedProperty<float> p(&owner, 0.0f, 10.0f, 5.0f);
    EXPECT_FALSE(p.setRange(3.0f, 1.0f));
    EXPECT_FALSE(p.setRange(NAN, 1.0f));
    EXPECT_EQ(p.set(NAN), 5.0f);
    EXPECT_EQ(p.set(11.0f), 10.0f) << "the old range is intact";
    // The single entry comes from the step from 5 to 10; the refused ranges and the NAN added
    // none.
    EXPECT_EQ(owner.told.size(), 1u);
}
