/*
 * Checks the plug-in's parameter table without a host: each value has a real form in its own unit
 * and a normalised form from 0 to 1, and names and display texts come from the same table. Tables
 * of cases are run in loops, and SCOPED_TRACE names the case that failed. The last test uses a
 * bare ParameterTable with parameters of its own, so that formatting and clamping are tested apart
 * from the Gullmoth's ranges.
 */
#include "products/gullmoth/GullmothParameters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using P = GullmothParameters;

// One value in both its forms. In the defaults test both are expected results; in the step test
// normalized is what is set and real what must come back.
struct ValueCase {
    int index;
    float real;
    float normalized;
    const char* catches;
};

TEST(GullmothParameters, startsAtTheDefaultsInBothForms) {
    const ValueCase cases[] = {
        {P::kDelay, 77.73f, (77.73f - 4.0f) / 146.0f, "the real default is converted through the range"},
        {P::kRepeat, 0.434f, 0.434f / 0.7f, "a range that does not start at 0 or end at 1"},
        {P::kPowerSwitch, 1.0f, 1.0f, "a stepped default"},
        {P::kMicLevel, 0.0f, 0.0f, "a zero default"},
    };
    P table;
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FLOAT_EQ(table.getValue(c.index), c.real);
        EXPECT_FLOAT_EQ(table.getNormalized(c.index), c.normalized);
    }
}

TEST(GullmothParameters, convertsLinearlyOrInStepsAndLimitsOnlyTheNormalisedForm) {
    P table;
    table.setValue(P::kDelay, 200.0f);
    EXPECT_FLOAT_EQ(table.getValue(P::kDelay), 200.0f) << "the real value is kept as given";
    EXPECT_FLOAT_EQ(table.getNormalized(P::kDelay), 1.0f) << "the normalised one is limited";

    // Delay runs from 4 to 150 ms, so a normalised 0.25 must give 4 + 0.25 * 146 = 40.5 ms. A
    // stepped kind rounds to the nearest step instead.
    const ValueCase steps[] = {
        {P::kInputSelector, 1.0f, 0.5f, "halves go up"},
        {P::kInputSelector, 0.0f, 0.49f, "below a half stays down"},
        {P::kPowerSwitch, 1.0f, 1.0f, "the top"},
        {P::kDelay, 4.0f + 0.25f * 146.0f, 0.25f, "continuous kinds are linear"},
    };
    for (const ValueCase& c : steps) {
        SCOPED_TRACE(c.catches);
        table.setNormalized(c.index, c.normalized);
        EXPECT_FLOAT_EQ(table.getValue(c.index), c.real);
    }
}

// The limit counts characters without the terminator: "Mic Level" has nine and fits a limit of 9,
// so the buffer needs one byte more than the limit.
struct TextCase {
    int index;
    int limit;
    const char* expected;
};

TEST(GullmothParameters, givesShortNamesBelowALimitOfNine) {
    const TextCase cases[] = {
        {P::kMicLevel, 8, "Mic Lvl"}, {P::kMicLevel, 9, "Mic Level"}, {P::kInputSelector, 8, "Input"},
        {P::kInputSelector, 24, "Input Selector"}, {P::kInputSelector, 9, "Input Sel"},
        {P::kPowerSwitch, 3, "Pow"},
    };
    P table;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " limit " + std::to_string(c.limit));
        // Filled with x so that a terminator that is not written shows up as trailing characters.
        char text[32];
        std::fill(std::begin(text), std::end(text), 'x');
        table.getName(c.index, text, c.limit);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(GullmothParameters, displaysKnobsAsTenthsAndSwitchesAsWords) {
    struct DisplayCase {
        int index;
        float normalized;
        const char* expected;
    };
    // Knobs show ten times the normalised value, whatever their real range; switches change their
    // word at one half.
    const DisplayCase cases[] = {
        {P::kRepeat, 0.5f, "5.0"},     {P::kDelay, 1.0f, "10.0"},      {P::kMicLevel, 0.0f, "0.0"},
        {P::kPowerSwitch, 0.49f, "Off"}, {P::kPowerSwitch, 0.5f, "On"}, {P::kInputSelector, 0.0f, "Mic"},
        {P::kInputSelector, 1.0f, "Line"},
    };
    P table;
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.expected);
        table.setNormalized(c.index, c.normalized);
        char text[16] = {};
        table.getDisplay(c.index, text, 8);
        EXPECT_STREQ(text, c.expected);
    }
    // Set in the real form this time: 0.35 of a range that ends at 0.7 is one half, hence 5.0 and
    // not 3.5.
    table.setValue(P::kRepeat, 0.35f);
    char text[16] = {};
    table.getDisplay(P::kRepeat, text, 8);
    EXPECT_STREQ(text, "5.0") << "Repeat at real 0.35";
}

TEST(ParameterTable, entersZerosForAnIndexNeverAddedAndFormatsByKind) {
    ParameterTable table;
    EXPECT_EQ(table.getValue(42), 0.0f);
    EXPECT_EQ(table.getLongName(42), "");
    table.addParameter(7, "Time", "Time", "ms", 0.0f, 2000.0f, 1500.0f, ParameterTable::Kind::continuous);
    table.addParameter(8, "Mode", "Mode", "", 0.0f, 4.0f, 3.0f, ParameterTable::Kind::stepped);
    char text[16];
    table.getDisplay(7, text, 8);
    EXPECT_STREQ(text, "1500");
    table.getDisplay(8, text, 8);
    EXPECT_STREQ(text, "   3");
    table.getDisplay(7, text, 2);
    EXPECT_STREQ(text, "15") << "cut at the limit";
    // formatScaled divides by a thousand and shows three decimals for 1500, but leaves 250 as it
    // is.
    table.formatScaled(text, 1500.0f, 8);
    EXPECT_STREQ(text, "1.500");
    table.formatScaled(text, 250.0f, 8);
    EXPECT_STREQ(text, "250");
    // 1500 of 0 to 2000 is 0.75, given with six decimals.
    table.getNormalizedText(7, text);
    EXPECT_STREQ(text, "0.750000");
    EXPECT_EQ(table.clampToIndex(8, 9.0f), 4.0f);
}

} // namespace
