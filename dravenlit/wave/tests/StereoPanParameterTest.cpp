/*
 * Checks a pan parameter from -1 to 1: its range, the text it shows and the text it reads. A pan
 * attenuates one side only, the left or mid side when positive and the right or side channel when
 * negative, and the texts give that attenuation in decibels. Expected pans come from panFor, which
 * computes them from the definition of a decibel. The mode stays on the parameter from one case to
 * the next, so each loop sets it before it shows or reads a text.
 */
#include "dravenlit/wave/StereoPanParameter.h"

#include "dravenlit/core/GenericParameterOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

/** Numbers the parameters that register; nothing else is asked of it here. */
class Owner : public GenericParameterOwner {
public:
    void beginChange() override {}
    void addResponder(GenericParameterResponder*) override {}
    void endChange() override {}
    int parameterCount() const override { return static_cast<int>(parameters.size()); }
    AbstractPluginParameter* parameter(int index) const override {
        // An index outside the registered range, negative ones included, gives null instead of
        // reading past the vector.
        return index >= 0 && index < parameterCount() ? parameters[static_cast<std::size_t>(index)] : nullptr;
    }
    int unitId() const override { return 0; }
    void parameterChanged(int, float, std::int32_t) override {}
    // The number handed out is the position in the vector, so the first parameter gets 0. Only the
    // address is kept; the parameter must outlive its use here.
    int addParameter(AbstractPluginParameter& added) override {
        parameters.push_back(&added);
        return parameterCount() - 1;
    }
    int unitIdForName(const std::string&) override { return 0; }

private:
    std::vector<AbstractPluginParameter*> parameters;
};

using Mode = StereoPanParameter::Mode;

// The pan that attenuates one side by that many dB, computed here from its definition.
float panFor(double leftDecibels, double rightDecibels) {
    // The side keeps a gain of 10^(-dB / 20) and the pan is what is missing to 1, negative for the
    // right side. 6 dB on the left gives 1 - 0.501 = 0.499, on the right -0.499, and two zeros
    // give 0.
    if (leftDecibels > 0.0) return static_cast<float>(1.0 - std::pow(10.0, -leftDecibels / 20.0));
    return static_cast<float>(std::pow(10.0, -rightDecibels / 20.0) - 1.0);
}

class StereoPanParameterTest : public ::testing::Test {
protected:
    // Declared before pan, because members are built in this order and pan takes the owner in its
    // constructor; destruction runs the other way, so the owner also outlives it.
    Owner owner;
    StereoPanParameter pan{owner, "Output Pan"};
};

} // namespace

TEST_F(StereoPanParameterTest, spansMinusOneToOneAroundTheCentre) {
    EXPECT_EQ(pan.minimum(), -1.0f);
    EXPECT_EQ(pan.maximum(), 1.0f);
    EXPECT_EQ(pan.defaultValue(), 0.0f);
    EXPECT_EQ(pan.value(), 0.0f);
    EXPECT_EQ(pan.mode.get(), Mode::LeftRight);
}

TEST_F(StereoPanParameterTest, showsTheAttenuationOfEachSide) {
    struct Case {
        float value;
        Mode mode;
        const char* text;
    };
    // The attenuated side keeps a gain of 1 - |pan|: 0.5 gives 20 log10(0.5) = -6.02 dB, and 1
    // leaves a gain of 0, shown as -INF. An attenuation that would round to zero, as at 1e-8, is
    // shown as a plain 0. A mode value outside the two named ones takes the mid/side labels.
    const Case cases[] = {
        {0.0f, Mode::LeftRight, "Left: 0 dB / Right: 0 dB"},
        {0.5f, Mode::LeftRight, "Left: -6.02 dB / Right: 0 dB"},
        {1.0f, Mode::LeftRight, "Left: -INF dB / Right: 0 dB"},
        {-1.0f, Mode::LeftRight, "Left: 0 dB / Right: -INF dB"},
        {0.9f, Mode::LeftRight, "Left: -20.00 dB / Right: 0 dB"},
        {1e-8f, Mode::LeftRight, "Left: 0 dB / Right: 0 dB"},
        {-0.5f, Mode::MidSide, "Mid: 0 dB / Side: -6.02 dB"},
        {0.25f, static_cast<Mode>(5), "Mid: -2.50 dB / Side: 0 dB"},
    };
    for (const Case& c : cases) {
        pan.mode.set(c.mode);
        EXPECT_EQ(pan.displayText(c.value), c.text) << c.value;
        EXPECT_EQ(pan.displayText(c.value, 0), c.text) << "0 is no limit";
    }
}

TEST_F(StereoPanParameterTest, shortensItsTextStepByStepToFit) {
    struct Case {
        float value;
        Mode mode;
        int maxLength;
        const char* text;
    };
    // The full text has 28 characters and stays at a limit of 28. Then the labels shrink to a
    // letter (21 characters), units and blanks go (11), and the side at 0 dB goes (7). If that is
    // still too long, the text is cut, as at 5. At the centre no side stands out, so the labels go
    // instead: 0/0.
    const Case cases[] = {
        {0.5f, Mode::LeftRight, 28, "Left: -6.02 dB / Right: 0 dB"},
        {0.5f, Mode::LeftRight, -1, "Left: -6.02 dB / Right: 0 dB"},
        {0.5f, Mode::LeftRight, 24, "L: -6.02 dB / R: 0 dB"},
        {0.5f, Mode::LeftRight, 15, "L:-6.02/R:0"},
        {0.5f, Mode::LeftRight, 8, "L:-6.02"},
        {-0.5f, Mode::LeftRight, 8, "R:-6.02"},
        {0.5f, Mode::MidSide, 8, "M:-6.02"},
        {0.5f, Mode::LeftRight, 5, "L:-6."},
        {0.0f, Mode::LeftRight, 7, "L:0/R:0"},
        {0.0f, Mode::LeftRight, 5, "0/0"},
        {1e-8f, Mode::LeftRight, 5, "0/0"},
        {1.0f, Mode::LeftRight, 8, "L:-INF"},
    };
    for (const Case& c : cases) {
        pan.mode.set(c.mode);
        EXPECT_EQ(pan.displayText(c.value, c.maxLength), c.text) << c.value << " in " << c.maxLength;
    }
}

TEST_F(StereoPanParameterTest, readsAttenuationTextsAndPlainNumbers) {
    struct Case {
        const char* text;
        Mode mode;
        float value;
    };
    // The sign of a decibel figure does not matter: 6 and -6 both attenuate. Case and leading
    // blanks are ignored, a comma works as a decimal point, and a pair without labels reads as
    // left/right. A number without a label or slash is the pan itself, clamped to the range, so 3
    // gives 1.
    const Case cases[] = {
        {"L 6", Mode::LeftRight, panFor(6.0, 0.0)},
        {"R 6", Mode::LeftRight, panFor(0.0, 6.0)},
        {"l6", Mode::LeftRight, panFor(6.0, 0.0)},
        {"  right -3.5 dB", Mode::LeftRight, panFor(0.0, 3.5)},
        {"Left: -6.02 dB / Right: 0 dB", Mode::LeftRight, panFor(6.02, 0.0)},
        {"L: 0 / R: -6,5", Mode::LeftRight, panFor(0.0, 6.5)},
        {"Left: -INF dB / Right: 0 dB", Mode::LeftRight, 1.0f},
        {"0/inf", Mode::LeftRight, -1.0f},
        {"L:0/R:0", Mode::LeftRight, 0.0f},
        {"M 6", Mode::MidSide, panFor(6.0, 0.0)},
        {"S 6", Mode::MidSide, panFor(0.0, 6.0)},
        {"0.25", Mode::LeftRight, 0.25f},
        {" -0.5", Mode::LeftRight, -0.5f},
        {"3", Mode::LeftRight, 1.0f},
    };
    for (const Case& c : cases) {
        pan.mode.set(c.mode);
        // 99 lies outside the range, so a parse that reports success without writing a value fails
        // the comparison.
        float value = 99.0f;
        EXPECT_TRUE(pan.parseText(c.text, value)) << c.text;
        EXPECT_NEAR(value, c.value, 1e-6f) << c.text;
    }
    EXPECT_NEAR(panFor(6.0, 0.0), 0.4988f, 1e-4f) << "L 6 is 1 − 10^−0.3";
}

TEST_F(StereoPanParameterTest, refusesTextsThatNameNoPanAndKeepsTheValue) {
    struct Case {
        const char* text;
        Mode mode;
        const char* catches;
    };
    const Case cases[] = {
        {"L3/R3", Mode::LeftRight, "attenuation on both sides"},
        {"Left: -1 dB / Right: -1 dB", Mode::LeftRight, "attenuation on both sides, displayed form"},
        {"Q 6", Mode::LeftRight, "a letter that names neither side"},
        {"M 6", Mode::LeftRight, "a mid/side label in left/right mode"},
        {"L 6", Mode::MidSide, "a left/right label in mid/side mode"},
        {"Left", Mode::LeftRight, "a label without a number"},
        {"Left: x / Right: 0", Mode::LeftRight, "no number before the slash"},
        {"L 3 /", Mode::LeftRight, "no number after the slash"},
        {"", Mode::LeftRight, "nothing"},
        {"   ", Mode::LeftRight, "only blanks"},
        {"-", Mode::LeftRight, "a sign alone"},
    };
    for (const Case& c : cases) {
        pan.mode.set(c.mode);
        // A value different from what any of these texts could suggest; a refused text must leave
        // it as it was.
        float value = 0.75f;
        EXPECT_FALSE(pan.parseText(c.text, value)) << c.catches;
        EXPECT_EQ(value, 0.75f) << c.catches;
    }
}

TEST_F(StereoPanParameterTest, readsBackWhatItShows) {
    for (const Mode mode : {Mode::LeftRight, Mode::MidSide}) {
        pan.mode.set(mode);
        // An error of 0.005 dB changes a gain by at most 0.06 %, so the pan read back is off by
        // less than 0.0006, inside the tolerance of 0.001. The end points pass through -INF and
        // come back as a gain of 0.
        for (const float p : {-1.0f, -0.75f, -0.3f, 0.0f, 0.2f, 0.5f, 0.99f, 1.0f}) {
            float value = 99.0f;
            ASSERT_TRUE(pan.parseText(pan.displayText(p), value)) << pan.displayText(p);
            // Two decimals of dB are at most 0.005 dB off.
            EXPECT_NEAR(value, p, 1e-3f) << pan.displayText(p);
        }
    }
}
