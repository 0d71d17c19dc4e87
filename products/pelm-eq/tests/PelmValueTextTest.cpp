// The value fields' texts and steps, and the button states, headless: with the effect for the parameters'
// ranges where the controls reach it.
#include "products/pelm-eq/PelmValueText.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pelm;
using namespace pelm::testing;
using vst2::testing::ScriptedHost;
using Kind = PelmValueEditFlow::Outcome::Kind;

// In pixels: at 35 a non-zero gain has no unit in the expected texts, at 39 it has one.
constexpr int kBandFieldWidth = 35;

// Copies the buffer into a string, so that EXPECT_EQ compares characters and not addresses.
std::string gain(double units, int width = kBandFieldWidth) {
    char text[kValueTextSize];
    formatGain(units, width, text, sizeof text);
    return text;
}

TEST(PelmValueText, formatsGainsWithOneDecimalAndZeroAsZeroDecibels) {
    struct GainCase {
        double units;
        int width;
        const char* text;
        const char* catches;
    };
    // The pairs round 0.09 pin the limit: 0.0899 would round to 0.1 with one decimal, yet it must
    // read 0dB, so zero has to be decided before rounding.
    const GainCase cases[] = {
        {12.0, 35, "+12.0", "the top of a band"},
        {-12.0, 35, "-12.0", "the bottom of a band"},
        {0.0, 35, "0dB", "the middle"},
        {3.5, 35, "+3.5", "a rise carries its sign"},
        {0.09, 35, "+0.1", "a tenth of a decimal is shown"},
        {0.0899, 35, "0dB", "below it is zero"},
        {-0.0899, 35, "0dB", "on both sides"},
        {-0.09, 35, "-0.1", "down to its negative"},
        {6.0, 39, "+6.0dB", "a field of 39 pixels shows the unit"},
        {-20.0, 60, "-20.0dB", "and wider ones"},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(gain(c.units, c.width), c.text);
    }
    char text[kValueTextSize];
    formatValue(-3.5, 35, text, sizeof text);
    EXPECT_STREQ(text, "-3.50");
    // Four bytes hold three characters and the terminator, so "-12.0dB" is cut to "-12".
    char small[4];
    formatGain(-12.0, 60, small, sizeof small);
    EXPECT_STREQ(small, "-12") << "cut to the buffer, terminated";
}

TEST(PelmValueText, showsABandsTopBottomAndMiddleThroughItsRange) {
    ScriptedHost host;
    Instance fx;
    EXPECT_EQ(gain(fx.effect->toUnits(4, 1.0f)), "+12.0");
    EXPECT_EQ(gain(fx.effect->toUnits(4, 0.0f)), "-12.0");
    EXPECT_EQ(gain(fx.effect->toUnits(4, 0.5f)), "0dB");
}

TEST(PelmValueText, readsANumberAndRefusesWhatIsNoFiniteNumber) {
    struct ParseCase {
        const char* text;
        bool isNumber;
        double value;
    };
    // Text after a number is dropped ("6dB" reads 6) but text before it is refused ("dB 3"). 1e999
    // overflows a double and is refused like a written infinity.
    const ParseCase cases[] = {
        {"30", true, 30.0},  {"-3.5", true, -3.5}, {" +2.25", true, 2.25},    {"6dB", true, 6.0},
        {"1e1", true, 10.0}, {"abc", false, 0.0},  {"", false, 0.0},          {"nan", false, 0.0},
        {"NaN", false, 0.0}, {"inf", false, 0.0},  {"-infinity", false, 0.0}, {"1e999", false, 0.0},
        {"+", false, 0.0},   {"dB 3", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> number = parseValueText(c.text);
        // An assertion, as the value below may be read only when there is one.
        ASSERT_EQ(number.has_value(), c.isNumber);
        if (c.isNumber) {
            EXPECT_DOUBLE_EQ(*number, c.value);
        }
    }
    EXPECT_FALSE(parseValueText(nullptr));
}

TEST(PelmValueText, restoresARefusedTextAndTakesANumberClampedToTheRange) {
    ScriptedHost host;
    Instance fx;
    struct TypedCase {
        const char* typed;
        Kind kind;
        float normalised;
        const char* catches;
    };
    // The normalised column counts only for Kind::value. On the band's scale 6 dB is (6 + 12) / 24
    // = 0.75, while 30 and -40 fall outside 0 to 1 and end at its edges.
    const TypedCase cases[] = {
        {"abc", Kind::restored, 0.0f, "not a number"},
        {"nan", Kind::restored, 0.0f, "reads as not a number"},
        {"-inf", Kind::restored, 0.0f, "infinite"},
        {"0dB", Kind::unchanged, 0.0f, "the text as it was"},
        {"30", Kind::value, 1.0f, "past the top: the band's maximum"},
        {"-40", Kind::value, 0.0f, "past the bottom: its minimum"},
        {"6", Kind::value, 0.75f, "a number in range"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // A new flow for each case, so no remembered text carries over to the next.
        PelmValueEditFlow flow;
        // The parameter is never set here, so the remembered text is "0dB" in each case. The
        // string passed dies with this statement, yet rememberedText must still answer it later.
        flow.takeFocus(gain(fx.effect->toUnits(5, fx.get(5))).c_str());
        ASSERT_TRUE(flow.isEditing());
        const PelmValueEditFlow::Outcome outcome = flow.loseFocus(c.typed);
        EXPECT_FALSE(flow.isEditing());
        ASSERT_EQ(outcome.kind, c.kind);
        if (c.kind == Kind::restored) {
            EXPECT_STREQ(flow.rememberedText(), "0dB");
        }
        if (c.kind == Kind::value) {
            // The outcome carries dB, so it is converted and clamped here before it is compared
            // with the 0 to 1 column.
            EXPECT_FLOAT_EQ(
                std::clamp(fx.effect->toNormalised(5, static_cast<float>(outcome.units)), 0.0f, 1.0f),
                c.normalised);
        }
    }
    PelmValueEditFlow idle;
    EXPECT_EQ(idle.loseFocus("3").kind, Kind::unchanged) << "without the focus nothing happens";
    PelmValueEditFlow ownParser;
    ownParser.takeFocus("x");
    // Ignores its text and answers 4. Neither "x" nor "y" is a number, so a 4 can only have come
    // from this parser.
    const auto doubled = [](const char*) -> std::optional<double> { return 4.0; };
    EXPECT_EQ(ownParser.loseFocus("y", doubled).units, 4.0) << "a field's own parser reads the text";
}

TEST(PelmValueText, movesABandByTheWheelInTenthsOfADecibel) {
    ScriptedHost host;
    Instance fx;
    const double step = fieldWheelStep(-12.0, 12.0, false);
    struct WheelCase {
        double distance;
        int modifiers;
        bool isReversed;
        double movedDb;
        const char* catches;
    };
    // Each move starts at 0.5, which is 0 dB, so the level reached equals the distance moved. 500
    // notches of a tenth would make 50 dB and must stop at 12.
    const WheelCase cases[] = {
        {1.0, 0, false, 0.1, "a notch is a tenth"},
        {1.0, kControl, false, 1.0, "with control 1 dB"},
        {1.0, kShift, false, 0.01, "with shift 0.01 dB"},
        {-2.0, 0, false, -0.2, "down"},
        {1.0, 0, true, -0.1, "reversed"},
        {500.0, 0, false, 12.0, "bounced into the range"},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const double moved = wheelMoved(0.5, step, c.distance, c.modifiers, c.isReversed, 10.0);
        // The float cast costs about a millionth of a dB at this scale, well inside the tolerance.
        EXPECT_NEAR(fx.effect->toUnits(5, static_cast<float>(moved)), c.movedDb, 1e-5);
    }
    EXPECT_DOUBLE_EQ(sliderWheelStep(-12.0, 12.0, false), step);
    // A tenth over a span counted as 30 is 0.1 / 30 = 1/300, where the band's 24 dB give 0.1 / 24.
    EXPECT_DOUBLE_EQ(sliderWheelStep(20.0, 20000.0, true), 1.0 / 300.0) << "a display mode counts as 30";
    EXPECT_DOUBLE_EQ(fieldWheelStep(0.0, 5.0, true), 0.25) << "an index a notch";
}

TEST(PelmValueText, stepsAndShowsButtonStates) {
    struct FrameCase {
        double value;
        int states;
        int frame;
    };
    // With two states anything above zero shows frame 1. The rows with more states fit value times
    // states cut down, as 0.5 * 3 = 1.5 gives 1, and values outside 0 to 1 stay on the first or
    // last frame.
    for (const FrameCase& c :
         {FrameCase{0.0, 2, 0}, FrameCase{1.0, 2, 1}, FrameCase{0.01, 2, 1}, FrameCase{-1.0, 2, 0},
          FrameCase{0.5, 3, 1}, FrameCase{0.96, 3, 2}, FrameCase{1.5, 3, 2}, FrameCase{0.2, 5, 1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(buttonFrameIndex(c.value, c.states), c.frame);
    }
    // The phase button: two states, each click toggles.
    EXPECT_EQ(buttonSteppedIndex(0, 2, 0, true), 1);
    EXPECT_EQ(buttonSteppedIndex(1, 2, 0, true), 0);
    EXPECT_EQ(buttonSteppedIndex(2, 3, 0, false), 2) << "without wrap it stays at the end";
    EXPECT_EQ(buttonSteppedIndex(0, 3, kShift, true), 2) << "back with shift, wrapping";
    EXPECT_EQ(buttonSteppedIndex(1, 3, kAlt, true), 0) << "back with alt";
    // 1 / 2.1 is about 0.476, and three times that is 1.43, well inside state 1. The last state is
    // exactly 1.0 and not 2 / 2.1.
    EXPECT_DOUBLE_EQ(untaggedButtonValue(1, 3), 1.0 / 2.1);
    EXPECT_DOUBLE_EQ(untaggedButtonValue(2, 3), 1.0);
    EXPECT_EQ(buttonFrameIndex(untaggedButtonValue(1, 3), 3), 1) << "a state's value shows that state";
}

} // namespace
