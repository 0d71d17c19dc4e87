/*
 * Checks a parameter's arithmetic and bookkeeping: how a raw value is clamped and quantised, what
 * a fresh object holds, how name prefixes decide its kind, and that copies carry the current
 * value. The readings are table-driven, and each row carries the mistake it would expose as its
 * trace text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kv70/engine/CMarlintParameter.h"

using Zh::VARN96::DSP::CMarlintParameter;

namespace {

struct ReadingCase {
    int type;
    int steps;
    float x;
    float expected;
    const char* catches;
};
// A stepped reading with n steps is min(floor(x * n), n - 1) / (n - 1), with x held to 0..1. For n
// = 3, 0.34 gives floor(1.02) = 1 and reads 1/2; 1.0 gives 3, is held to 2 and reads 1.
constexpr ReadingCase kReadings[] = {
    {CMarlintParameter::stepped, 3, 0.3333f, 0.0f, "floor(0.9999) is step 0, not a rounded 1"},
    {CMarlintParameter::stepped, 3, 0.34f, 0.5f, "step 1 of 3 reads 1/(n-1)"},
    {CMarlintParameter::stepped, 3, 1.0f, 1.0f, "k = n folds onto the last step"},
    {CMarlintParameter::stepped, 3, 1.7f, 1.0f, "above the range clamps to 1"},
    {CMarlintParameter::stepped, 3, -0.2f, 0.0f, "below the range clamps to 0"},
    {CMarlintParameter::stepped, 2, 0.5f, 1.0f, "2 steps switch at one half"},
    {CMarlintParameter::stepped, 4, 0.3333f, 1.0f / 3.0f, "the reverb's default mode reads step 1 of 4"},
    {CMarlintParameter::continuous, 100, 0.25f, 0.25f, "a continuous value passes"},
    {CMarlintParameter::continuous, 100, 1.2f, 1.0f, "a continuous value is clamped too"},
    {CMarlintParameter::stepped, 3, 1e30f, 1.0f, "a huge value does not overflow the step index"},
    {CMarlintParameter::continuous, 100, std::numeric_limits<float>::quiet_NaN(), 0.0f, "NaN reads as 0"},
};

} // namespace

TEST(CMarlintParameter, readsStepsAndClampsAsTheModelDoes) {
    for (const ReadingCase& c : kReadings) {
        SCOPED_TRACE(c.catches);
        CMarlintParameter p;
        p.set(1, "P", "P", c.type, 0.0f, c.steps, true, -1);
        EXPECT_FLOAT_EQ(p.steppedValue(c.x), c.expected);
    }
}

TEST(CMarlintParameter, startsUnnamedWithMeterKindThreeAndNoWidth) {
    const CMarlintParameter p;
    EXPECT_EQ(p.name, "No Parameter");
    EXPECT_EQ(p.meterKind, 3);
    EXPECT_EQ(p.bitWidth, -1);
}

TEST(CMarlintParameter, tellsItsKindFromItsNamePrefix) {
    CMarlintParameter p;
    p.set(1, "_commonLevel", "_commonLvl", 0, 0.25f, 100, true, -1);
    EXPECT_TRUE(p.isInternal() && p.isCommon() && !p.isMeter());
    EXPECT_EQ(p.value(), 0.25f);
    // Removes "_common" from both names. The leading underscore goes with it, so the parameter no
    // longer counts as internal.
    p.stripCommonPrefix();
    EXPECT_EQ(p.name, "Level");
    EXPECT_EQ(p.shortName, "Lvl");
    EXPECT_FALSE(p.isInternal());
}

TEST(CMarlintParameter, copiesEveryFieldWithItsValue) {
    CMarlintParameter p;
    p.set(7, "_meterInputL", "In L", 0, 0.0f, 100, true, 2);
    // Differs from the 0.0 given to set(), so a copy that took only the initial value would fail.
    p.setValue(0.75f);
    CMarlintParameter copy;
    copy = p;
    const CMarlintParameter constructed(p);
    // The cast gives both list entries the same pointer type; without it the element type could
    // not be deduced from a const and a non-const pointer.
    for (const CMarlintParameter* c : {static_cast<const CMarlintParameter*>(&copy), &constructed}) {
        EXPECT_EQ(c->name, "_meterInputL");
        EXPECT_EQ(c->shortName, "In L");
        EXPECT_EQ(c->id, 7);
        EXPECT_EQ(c->meterKind, 2);
        EXPECT_EQ(c->value(), 0.75f);
    }
}
