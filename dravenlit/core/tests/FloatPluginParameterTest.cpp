/*
 * Tests how a FloatPluginParameter stores, converts, prints and parses its value, with
 * FakeParameterOwner recording what it reports. A value passes through two stages on its way to
 * the plain number: the curve's function, scale and offset give the unit value that listeners
 * hear, then the unit scale, offset and mapping give what the user reads. plainToValue runs the
 * same way backwards. Most tests build their parameter with make() and then change its curve or
 * formatting in place, through the references that curve() and formatting() return.
 */
#include "dravenlit/core/FloatPluginParameter.h"

#include "dravenlit/core/FloatPluginParameterUnit.h"
#include "platform/testing/CommaLocale.h"

#include "BandFrequencyRange.h"
#include "FakeParameterOwner.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Unit = FloatPluginParameterUnit;

// A listener that keeps values and senders side by side: the same position in both vectors belongs
// to one notice.
struct Received : ValueAssignable<float> {
    std::vector<float> values;
    std::vector<const void*> senders;
    void setValue(const float& value, const void* sender) override {
        values.push_back(value);
        senders.push_back(sender);
    }
};

class FloatPluginParameterTest : public ::testing::Test {
protected:
    // The new parameter starts at defaultValue. The returned reference stays valid when more are
    // made, because the vector holds pointers and not the parameters themselves. The range check
    // is an expectation, as an assertion cannot return from a function with a result.
    FloatPluginParameter& make(float minimum, float maximum, float defaultValue, const Unit* unit = nullptr) {
        made.push_back(std::make_unique<FloatPluginParameter>(owner, "Gain"));
        FloatPluginParameter& p = *made.back();
        EXPECT_TRUE(p.setRange(minimum, maximum, defaultValue));
        if (unit != nullptr) p.setUnit(*unit);
        return p;
    }

    // Declared before the parameters, so that it is destroyed after them: they were constructed
    // with a reference to it.
    FakeParameterOwner owner;
    std::vector<std::unique_ptr<FloatPluginParameter>> made;
};

} // namespace

TEST_F(FloatPluginParameterTest, registersWithItsOwnerAtConstruction) {
    FloatPluginParameter first(owner, "Frequency");
    FloatPluginParameter second(owner, "Gain");
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(second.index(), 1);
    EXPECT_EQ(owner.parameter(1), &second);
    EXPECT_EQ(second.hostName(), "Gain");
    EXPECT_TRUE(second.isAutomatable());
    EXPECT_EQ(second.kind(), AbstractPluginParameter::Kind::continuous);
}

TEST_F(FloatPluginParameterTest, setValueClampsAndTellsTheOwnerOnlyAboveTheThreshold) {
    struct Case {
        float start;
        float set;
        bool told;
        float stored;
        const char* catches;
    };
    // The new value is clamped first and compared with the stored one afterwards. That is why
    // infinity at the maximum and NaN at the minimum count as no change, although neither equals
    // the stored value. The threshold is the float epsilon, and a change must exceed it, not just
    // reach it. Near 0.5 floats lie about 6e-8 apart, so 0.5 + 1e-8 is 0.5 again.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 0.5f + 1e-8f, false, 0.5f, "the current value plus 1e-8"},
        {0.0f, 1e-7f, false, 0.0f, "a change below the threshold"},
        {0.0f, 1.1920929e-7f, false, 0.0f, "a change of exactly the threshold"},
        {0.0f, 1.3e-7f, true, 1.3e-7f, "a change just above the threshold"},
        {0.5f, 2.0f, true, 1.0f, "above the maximum clamps"},
        {0.5f, -2.0f, true, -1.0f, "below the minimum clamps"},
        {0.5f, nan, true, -1.0f, "NaN stores the minimum"},
        {-1.0f, nan, false, -1.0f, "NaN at the minimum is no change"},
        {1.0f, std::numeric_limits<float>::infinity(), false, 1.0f, "infinity at the maximum is no change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each case adds another parameter to the same owner, so the index differs from case to
        // case and is compared with p.index() below.
        FloatPluginParameter& p = make(-1.0f, 1.0f, c.start);
        owner.changes.clear();
        p.setValue(c.set, 1);
        EXPECT_EQ(p.value(), c.stored);
        ASSERT_EQ(owner.changes.size(), c.told ? 1u : 0u);
        // Without a notice there is no front() to look at.
        if (!c.told) continue;
        const FakeParameterOwner::Change& change = owner.changes.front();
        EXPECT_EQ(change.index, p.index());
        EXPECT_EQ(change.value, c.stored);
        EXPECT_EQ(change.flags, 1) << "flags pass through untouched";
        EXPECT_EQ(change.storedWhenTold, c.stored) << "the value is stored before the owner hears of it";
    }
}

TEST_F(FloatPluginParameterTest, setRangeRefusesAnEmptyOrNonFiniteRange) {
    FloatPluginParameter& p = make(-30.0f, 0.0f, -6.0f);
    EXPECT_FALSE(p.setRange(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(p.setRange(2.0f, 1.0f, 1.0f));
    EXPECT_FALSE(p.setRange(std::nanf(""), 1.0f, 0.0f));
    EXPECT_FALSE(p.setRange(0.0f, std::numeric_limits<float>::infinity(), 0.0f));
    // Four refused calls must leave the range and the value from make() as they were.
    EXPECT_EQ(p.minimum(), -30.0f);
    EXPECT_EQ(p.maximum(), 0.0f);
    EXPECT_EQ(p.value(), -6.0f);
    EXPECT_TRUE(p.setRange(0.0f, 10.0f, 20.0f));
    EXPECT_EQ(p.defaultValue(), 10.0f) << "the default is clamped into the range";
    EXPECT_TRUE(owner.changes.empty()) << "setting up the range tells nobody";
}

// The range spans 40, so -10 is (-10 + 30) / 40 = 0.5 and 0.25 is 0.25 × 40 - 30 = -20. Inputs
// outside the range go on along the same line: 30 gives 60 / 40 = 1.5.
TEST_F(FloatPluginParameterTest, unitRangeMapsLinearlyWithoutClamping) {
    FloatPluginParameter& p = make(-30.0f, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.toUnitRange(-10.0f), 0.5f);
    EXPECT_FLOAT_EQ(p.fromUnitRange(0.25f), -20.0f);
    EXPECT_FLOAT_EQ(p.toUnitRange(30.0f), 1.5f);
    EXPECT_FLOAT_EQ(p.fromUnitRange(-0.5f), -50.0f);
    float value = 0.0f;
    EXPECT_TRUE(p.fromUnitRange(0.75f, 3, value)) << "a continuous parameter has no levels";
    EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST_F(FloatPluginParameterTest, warpsRoundTripBetweenValueAndPlain) {
    struct Case {
        const char* name;
        float minimum;
        float maximum;
        const Unit* unit;
        FloatPluginParameter::Curve curve;
        bool minus90;
    };
    // The initialisers are forward, inverse, offset, scale. The cube may run over negative values
    // because cbrt takes them; the square is used below only on ranges from 0 upwards, where sqrt
    // undoes it.
    const FloatPluginParameter::Curve cube{[](float x) { return x * x * x; },
                                           [](float x) { return std::cbrt(x); }, 0.5f, 2.0f};
    const FloatPluginParameter::Curve square{[](float x) { return x * x; },
                                             [](float x) { return std::sqrt(x); }};
    const Case cases[] = {
        {"identity", -30.0f, 24.0f, nullptr, {}, false},
        {"exponential frequency",
         kLowestBandFrequency,
         kHighestBandFrequency,
         &Unit::exponentialFrequency(),
         {},
         false},
        {"interval", -2.0f, 2.0f, &Unit::interval(), {}, false},
        {"a curve with offset and scale", -1.0f, 1.0f, nullptr, cube, false},
        {"a curve onto -90...0", 0.0f, 1.0f, &Unit::decibels(), square, true},
        {"a curve under the frequency unit", 1.0f, 3.0f, &Unit::exponentialFrequency(), square, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatPluginParameter& p = make(c.minimum, c.maximum, c.minimum, c.unit);
        // Assigning a Curve replaces its functions, offset and scale together, so it comes before
        // the mapping onto -90...0.
        p.curve() = c.curve;
        if (c.minus90) p.mapCurveToMinus90();
        // Eleven points, both ends included. The tolerance grows with the value, from 2e-5 at 0 to
        // 5e-4 at 24, as float rounding does.
        for (int step = 0; step <= 10; ++step) {
            const float value = c.minimum + (c.maximum - c.minimum) * static_cast<float>(step) / 10.0f;
            EXPECT_NEAR(p.plainToValue(p.valueToPlain(value)), value, 2e-5f * (1.0f + std::fabs(value)))
                << value;
        }
    }
}

TEST_F(FloatPluginParameterTest, plainValueAppliesCurveThenUnitScaleThenUnitMapping) {
    FloatPluginParameter& p = make(0.0f, 4.0f, 0.0f);
    // Offset 1 and scale 4 make the order visible: the curve gives 2² × 4 + 1 = 17, while adding
    // the offset first would give 20.
    p.curve() = {[](float x) { return x * x; }, [](float x) { return std::sqrt(x); }, 1.0f, 4.0f};
    p.formatting().unitScale = 3.0f;
    p.formatting().unitOffset = 4.0f;
    p.formatting().unitForward = [](float x) { return -x; };
    p.formatting().unitInverse = [](float x) { return -x; };
    EXPECT_FLOAT_EQ(p.valueToPlain(2.0f), -55.0f) << "((2² × 4 + 1) × 3 + 4), then negated";
}

TEST_F(FloatPluginParameterTest, mapCurveToMinus90SpansTheRangeAndResetsTheUnitScale) {
    FloatPluginParameter& p = make(-60.0f, 0.0f, 0.0f);
    p.formatting().unitScale = 7.0f;
    p.formatting().unitOffset = 3.0f;
    // The range of 60 is stretched to 90, a factor of 1.5, so -30 becomes -45. If the unit offset
    // of 3 survived the call, the top of the range would not come out at 0.
    p.mapCurveToMinus90();
    EXPECT_FLOAT_EQ(p.valueToPlain(-60.0f), -90.0f);
    EXPECT_FLOAT_EQ(p.valueToPlain(-30.0f), -45.0f);
    EXPECT_FLOAT_EQ(p.valueToPlain(0.0f), 0.0f);
}

TEST_F(FloatPluginParameterTest, listenersGetTheCurveOutputBeforeTheUnitMapping) {
    FloatPluginParameter& p =
        make(kLowestBandFrequency, kHighestBandFrequency, 10.0f, &Unit::exponentialFrequency());
    Received first;
    Received second;
    p.addListener(first);
    p.addListener(second);
    // Listeners hear of the value passed in here, not of the stored one. This curve has no
    // function of its own yet, so 10 arrives as 10, while the plain value would be 2^10 = 1024 Hz.
    p.notifyListeners(10.0f);
    EXPECT_EQ(first.values, std::vector<float>{10.0f}) << "log2 of hertz, not hertz";
    EXPECT_EQ(first.senders, std::vector<const void*>{&p});
    EXPECT_EQ(second.values.size(), 1u);

    EXPECT_TRUE(p.removeListener(first));
    EXPECT_FALSE(p.removeListener(first));
    p.curve().scale = 2.0f;
    p.curve().offset = 1.0f;
    // 4 × 2 + 1 = 9, so a change made through curve() counts from the next notice on. The removed
    // listener stays at one value.
    p.notifyListeners(4.0f);
    EXPECT_EQ(first.values.size(), 1u);
    EXPECT_EQ(second.values.back(), 9.0f);
}

TEST_F(FloatPluginParameterTest, displayTextCutsToTheGivenLength) {
    FloatPluginParameter& p =
        make(kLowestBandFrequency, kHighestBandFrequency, 10.0f, &Unit::exponentialFrequency());
    const float value = std::log2(1000.0f);
    // A length of -1 means no limit. Otherwise the text is cut after the unit was added, so 4
    // leaves just the digits, and a length beyond the nine characters adds nothing.
    EXPECT_EQ(p.displayText(value, -1), "1000.0 Hz");
    EXPECT_EQ(p.displayText(value, 4), "1000");
    EXPECT_EQ(p.displayText(value, 0), "");
    EXPECT_EQ(p.displayText(value, 40), "1000.0 Hz");
}

TEST_F(FloatPluginParameterTest, displayTextUsesFormatStringCustomFormatterAndSeparator) {
    FloatPluginParameter& p = make(0.0f, 10.0f, 0.0f);
    EXPECT_EQ(p.displayText(2.5f), "2.500") << "no unit text, no separator";
    p.formatting().unitText = "ms";
    p.formatting().unitSeparator.set("_");
    EXPECT_EQ(p.displayText(2.5f), "2.500_ms");
    // The formatter gets the plain value and replaces only the number; separator and unit text
    // still follow.
    p.formatting().customFormatter = [](float plain) { return plain > 2.0f ? std::string("long") : "short"; };
    EXPECT_EQ(p.displayText(2.5f), "long_ms");
}

TEST_F(FloatPluginParameterTest, parseTextReadsNumbersPercentagesAndPrefixes) {
    struct Case {
        float minimum;
        float maximum;
        const Unit* unit;
        const char* text;
        bool accepted;
        float expected;
        const char* catches;
    };
    // A percentage is taken along the parameter's own range, so 50 % of a frequency range is the
    // middle in log2 and not in hertz. A missing minus is added only where the decibel range has
    // no positive values. After the number, the next word must be a known suffix, but words behind
    // that one are ignored. Overflow and infinity are clamped like other numbers beyond the range,
    // while NaN is refused.
    const Case cases[] = {
        {-30.0f, 0.0f, &Unit::decibels(), "50 %", true, -15.0f, "50 % is the middle of a decibel range"},
        {kLowestBandFrequency, kHighestBandFrequency, &Unit::exponentialFrequency(), "50 %", true,
         (kLowestBandFrequency + kHighestBandFrequency) / 2.0f, "and of a frequency range"},
        {-2.0f, 2.0f, &Unit::interval(), "50%", true, 0.0f, "and of an interval range"},
        {0.0f, 10.0f, nullptr, "150 %", true, 10.0f, "a percentage beyond the range clamps"},
        {-30.0f, 0.0f, &Unit::decibels(), "12", true, -12.0f, "12 in a range of negative decibels means -12"},
        {-30.0f, 0.0f, &Unit::decibels(), "-12", true, -12.0f, "a typed minus stays"},
        {-30.0f, 24.0f, &Unit::decibels(), "12", true, 12.0f, "a range with positive values keeps the sign"},
        {-30.0f, 0.0f, &Unit::decibels(), "12 foo", false, 0.0f, "a word that is no suffix"},
        {-30.0f, 0.0f, &Unit::decibels(), "  -3,5 dB trailing words", true, -3.5f, "words after the token"},
        {0.0f, 10.0f, nullptr, "2.5", true, 2.5f, "a bare number without a unit"},
        {0.0f, 10.0f, nullptr, "2.5 foo", false, 0.0f, "a word without a unit"},
        {0.0f, 10.0f, nullptr, "A4", false, 0.0f, "no number and no unit"},
        {0.0f, 10.0f, nullptr, "", false, 0.0f, "an empty text"},
        {0.0f, 10.0f, nullptr, "   ", false, 0.0f, "spaces only"},
        {0.0f, 10.0f, nullptr, "nan", false, 0.0f, "not a number"},
        {0.0f, 10.0f, nullptr, "inf", true, 10.0f, "infinity clamps to the maximum"},
        {0.0f, 10.0f, nullptr, "-1e999", true, 0.0f, "an overflowing number clamps"},
        {0.0f, 10.0f, nullptr, "--2", false, 0.0f, "two signs"},
        {0.0f, 10.0f, nullptr, ".5", true, 0.5f, "no digit before the point"},
        {0.0f, 10.0f, nullptr, "0x5", false, 0.0f, "hexadecimal is not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FloatPluginParameter& p = make(c.minimum, c.maximum, c.minimum, c.unit);
        // A marker that a refused text must leave in place.
        float value = -99.0f;
        ASSERT_EQ(p.parseText(c.text, value), c.accepted) << '"' << c.text << '"';
        if (c.accepted) {
            EXPECT_NEAR(value, c.expected, 1e-4f);
        } else {
            EXPECT_EQ(value, -99.0f) << "a refused text leaves the answer";
        }
        // make() was given the minimum as the default, so a different value here would mean that
        // parseText had stored its result.
        EXPECT_EQ(p.value(), c.minimum) << "parsing never touches the parameter";
    }
}

TEST_F(FloatPluginParameterTest, parseTextHonoursPrefixAndUnitText) {
    FloatPluginParameter& p = make(0.0f, 100.0f, 0.0f);
    p.formatting().textPrefix.set("Q");
    p.formatting().unitText = "ms";
    float value = 0.0f;
    // The unit text matches without regard to case, unlike the prefix. The prefix may also be left
    // out, as in the next text.
    EXPECT_TRUE(p.parseText("  Q  12 MS", value)) << "the prefix and the spaces behind it are skipped";
    EXPECT_FLOAT_EQ(value, 12.0f);
    EXPECT_TRUE(p.parseText("13", value));
    EXPECT_FLOAT_EQ(value, 13.0f);
    EXPECT_FALSE(p.parseText("q 12", value)) << "the prefix is case-sensitive";
    EXPECT_FALSE(p.parseText("12 s", value)) << "without a unit only unitText is accepted";
}

// The arguments are a value and the old and new position of another one: 2 moves by the ratio 8 /
// 4 to 4. A start of 0 has no ratio, so the difference is added instead, 2 + (3 - 0) = 5.
TEST_F(FloatPluginParameterTest, scaleWithKeepsThePlainRatio) {
    FloatPluginParameter& linear = make(-100.0f, 100.0f, 0.0f);
    EXPECT_FLOAT_EQ(linear.scaleWith(2.0f, 4.0f, 8.0f), 4.0f);
    EXPECT_FLOAT_EQ(linear.scaleWith(2.0f, 0.0f, 3.0f), 5.0f) << "from zero it moves by the same step";
    EXPECT_FLOAT_EQ(linear.scaleWith(60.0f, 10.0f, 20.0f), 120.0f) << "not clamped";

    FloatPluginParameter& frequency =
        make(kLowestBandFrequency, kHighestBandFrequency, 10.0f, &Unit::exponentialFrequency());
    // 100 Hz × 2000 / 1000 = 200 Hz. The same ratio taken on the log2 values would end near 159
    // Hz.
    EXPECT_NEAR(frequency.scaleWith(std::log2(100.0f), std::log2(1000.0f), std::log2(2000.0f)),
                std::log2(200.0f), 1e-5f)
        << "the ratio is taken in hertz";
}

TEST_F(FloatPluginParameterTest, readsAndPrintsWithAPointUnderACommaLocale) {
    const platform::testing::CommaLocale comma;
    if (!comma.isActive()) GTEST_SKIP() << "no locale with a comma decimal mark is installed";
    char native[32];
    std::snprintf(native, sizeof native, "%.1f", 1.5);
    // Proves that the C library really prints a comma now; otherwise the checks below would pass
    // without testing anything.
    ASSERT_STREQ(native, "1,5") << "the comma locale is in force";

    FloatPluginParameter& frequency =
        make(kLowestBandFrequency, kHighestBandFrequency, 10.0f, &Unit::exponentialFrequency());
    // Point and comma are both read as the decimal mark, "k" works without "Hz", and a bare number
    // is taken as hertz.
    for (const char* text : {"1.5 kHz", "1,5 kHz", "1.5k", "1500"}) {
        float value = 0.0f;
        ASSERT_TRUE(frequency.parseText(text, value)) << text;
        // Compared in hertz. One float step of the log2 value is about 0.001 Hz here, which leaves
        // room within 0.01.
        EXPECT_NEAR(std::exp2(value), 1500.0f, 0.01f) << text;
    }
    EXPECT_EQ(frequency.displayText(std::log2(1500.0f)), "1500.0 Hz");

    FloatPluginParameter& gain = make(-30.0f, 24.0f, 0.0f, &Unit::decibels());
    float value = 0.0f;
    ASSERT_TRUE(gain.parseText("-3.25 dB", value));
    EXPECT_FLOAT_EQ(value, -3.25f);
    EXPECT_EQ(gain.displayText(value), "-3.25 dB");
}

TEST_F(FloatPluginParameterTest, setUnitRangeMapsTheRangeLinearlyOntoTheUnitValuesAndResetsThePlainStage) {
    FloatPluginParameter& p = make(0.0f, 1.0f, 0.0f);
    p.formatting().unitScale = 7.0f;
    p.formatting().unitOffset = 3.0f;
    // A scale of 90 and an offset of -90 map 0...1 onto -90...0. They belong to the curve stage,
    // so listeners hear them too, and the 7 and 3 set above must be gone.
    ASSERT_TRUE(p.setUnitRange(-90.0f, 0.0f));
    Received unit;
    p.addListener(unit);
    for (float value : {0.0f, 0.5f, 1.0f})
        p.notifyListeners(value);
    EXPECT_EQ(unit.values, (std::vector<float>{-90.0f, -45.0f, 0.0f}));
    EXPECT_FLOAT_EQ(p.valueToPlain(0.5f), -45.0f) << "the plain stage is the identity again";

    // The reverb's ranges on a range that does not start at 0, through its curve function.
    FloatPluginParameter& q = make(2.0f, 4.0f, 2.0f);
    q.curve().forward = [](float x) { return x * x; };
    q.curve().inverse = [](float x) { return std::sqrt(x); };
    // The scale is 9800 / 2 = 4900 and the offset 200 - 2 × 4900 = -9600, worked out from the ends
    // of the range and not from the curve function's results. With the square in front, 2
    // therefore gives 4 × 4900 - 9600 = 10000 and not 200.
    ASSERT_TRUE(q.setUnitRange(200.0f, 10000.0f));
    EXPECT_FLOAT_EQ(q.valueToPlain(2.0f), 4.0f * 4900.0f + 200.0f - 2.0f * 4900.0f)
        << "the scale spans the range, the curve function stays in front of it";
    EXPECT_TRUE(q.curve().forward);
}

TEST_F(FloatPluginParameterTest, setPlainRangeMapsTheUnitValuesOfTheEndsOntoThePlainRange) {
    FloatPluginParameter& p = make(0.0f, 1.0f, 0.0f);
    p.curve() = {[](float x) { return x * x; }, [](float x) { return std::sqrt(x); }, 0.0f, 1.0f};
    ASSERT_TRUE(p.setUnitRange(-1.0f, 1.0f));
    // Must follow setUnitRange, which resets the plain stage. The ends have the unit values -1 and
    // 1, so the plain scale is 187.5 / 2 = 93.75 and the offset 106.25. For 0.5 the unit value is
    // 0.25 × 2 - 1 = -0.5, which gives 59.375.
    ASSERT_TRUE(p.setPlainRange(12.5f, 200.0f));
    EXPECT_FLOAT_EQ(p.valueToPlain(0.0f), 12.5f);
    EXPECT_FLOAT_EQ(p.valueToPlain(1.0f), 200.0f);
    EXPECT_FLOAT_EQ(p.valueToPlain(0.5f), 12.5f + 0.25f * 187.5f) << "the curve shapes the way between";
    Received unit;
    p.addListener(unit);
    p.notifyListeners(1.0f);
    EXPECT_EQ(unit.values, std::vector<float>{1.0f}) << "the unit stage stays as it was";
    EXPECT_NEAR(p.plainToValue(p.valueToPlain(0.3f)), 0.3f, 1e-5f);
}

TEST_F(FloatPluginParameterTest, theRangeSettersLeaveTheMappingUnchangedOnAnEmptyRange) {
    FloatPluginParameter& p = make(0.0f, 10.0f, 0.0f);
    ASSERT_TRUE(p.setUnitRange(0.0f, 500.0f));
    ASSERT_TRUE(p.setPlainRange(0.0f, 100.0f));
    // The unit scale is 500 / 10 = 50 and the plain scale 100 / 500 = 0.2, so 4 becomes 200 and
    // then 40. Each refused call below must keep this result in both directions.
    const float plainBefore = p.valueToPlain(4.0f);
    struct Case {
        bool unitStage;
        float low;
        float high;
        const char* catches;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {true, 3.0f, 3.0f, "a zero unit scale, which plainToValue divides by"},
        {true, nan, 1.0f, "a bound that is not a number"},
        {false, 50.0f, 50.0f, "a zero plain scale"},
        {false, 0.0f, std::numeric_limits<float>::infinity(), "an infinite bound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(c.unitStage ? p.setUnitRange(c.low, c.high) : p.setPlainRange(c.low, c.high));
        EXPECT_FLOAT_EQ(p.valueToPlain(4.0f), plainBefore);
        EXPECT_NEAR(p.plainToValue(plainBefore), 4.0f, 1e-5f);
    }

    FloatPluginParameter& flat = make(0.0f, 1.0f, 0.0f);
    // Both ends of the range get the unit value 2, which leaves a span of 0 to divide the plain
    // range by. The call is refused and the unit scale stays at 1.
    flat.curve().forward = [](float) { return 2.0f; };
    EXPECT_FALSE(flat.setPlainRange(0.0f, 1.0f)) << "a curve that gives both ends one unit value";
    EXPECT_FLOAT_EQ(flat.formatting().unitScale, 1.0f);
}
