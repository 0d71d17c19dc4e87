/*
 * Checks that CMarlintAmpRoomNative builds a model from an exact sample rate and a known type, and
 * that it numbers the model's parameters and meters for callers. Each room's answers are compared
 * with the list of the model it holds, so an index or a rate passed on wrongly shows up as a
 * difference between the two.
 */
#include <gtest/gtest.h>

#include "kv70/engine/CMarlintAmpRoomNative.h"
#include "kv70/engine/CMarlintAmp_ZhOrveln.h"

using namespace Zh::VARN96::DSP;

TEST(CMarlintAmpRoomNative, buildsAModelOnlyForAnExactRateAndAKnownType) {
    struct Case {
        int rate;
        int type;
        int models;
        bool isSupported;
    };
    // Rate and type fail separately: 44100 with type 8 gives no model yet still reports the rate
    // as supported, while 44101 with type 6 is refused for its rate, so no nearest rate is taken.
    const Case cases[] = {
        {44100, 6, 1, true},  {48000, 6, 1, true},  {88200, 6, 1, true},  {96000, 6, 1, true},
        {176400, 6, 1, true}, {192000, 6, 1, true}, {352800, 6, 1, true}, {384000, 6, 1, true},
        {22050, 6, 0, false}, {50000, 6, 0, false}, {44101, 6, 0, false}, {-44100, 6, 0, false},
        {44100, 8, 0, true},  {44100, -1, 0, true}, {48000, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, type " + std::to_string(c.type));
        CMarlintAmpRoomNative room(c.rate, c.type);
        EXPECT_EQ(room.modelCount(), c.models);
        EXPECT_EQ(room.isRateSupported(), c.isSupported);
        EXPECT_EQ(room.currentModel() != nullptr, c.models == 1);
        EXPECT_EQ(room.parameterCount(), c.models == 1 ? 15 : 0);
        EXPECT_EQ(room.meterCount(), c.models == 1 ? 5 : 0);
        if (c.models == 1) {
            EXPECT_EQ(room.currentModel()->sampleRate(), c.rate);
            EXPECT_EQ(room.parameter(0)->bitWidth, 32);
            EXPECT_EQ(room.currentModel()->parameterList()[41].bitWidth, 32) << "internal parameters too";
        }
    }
}

TEST(CMarlintAmpRoomNative, numbersParametersAndMetersForTheOutside) {
    CMarlintAmpRoomNative room(48000, 6);
    EXPECT_EQ(room.parameter(0)->name, "Program");
    EXPECT_EQ(room.parameter(14)->name, "Quantization");
    // Index 15 is just past the public parameters, although the model's own list runs on to index
    // 41 at least, so its internal entries must not be reachable here.
    EXPECT_EQ(room.parameter(15), nullptr);
    EXPECT_EQ(room.parameter(-1), nullptr);
    const char* meters[] = {"InputL", "InputR", "OutputL", "OutputR", "Clip"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(room.meter(k)->name, meters[k]);
    EXPECT_EQ(room.meter(5), nullptr);
    room.setParameter(3, 0.25f);
    EXPECT_EQ(room.currentModel()->parameterList()[3].value(), 0.25f);
    EXPECT_FALSE(room.configure(2, 9));
    EXPECT_EQ(room.currentModel()->configuredOutputs(), 1) << "a refused configuration changes nothing";
}
