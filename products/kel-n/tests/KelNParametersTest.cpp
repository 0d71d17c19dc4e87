/*
 * Builds the reverb's parameter table inside a bare plug-in owner and checks how values travel
 * through it: typed text to plain value, plain value to what listeners receive, and plain value to
 * what is displayed. The last two are separate conversions and can differ for one parameter.
 * Further tests pin the order of registration, the defaults, the type codes and the switch between
 * two Q mappings. The fixture initialises a fresh table for each test, so no test sees values set
 * by another.
 */
#include "products/kel-n/KelNParameters.h"

#include "dravenlit/plugin/GenericPluginBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using K = KelNParameters;

/** Stands in for the plug-in core or the processor: numbers groups by name and counts change notices. */
class TableOwner : public GenericPluginBase {
public:
    TableOwner() : GenericPluginBase(1) {}

    void beginChange() override {}
    void endChange() override {}
    // Only the count matters: it shows whether building the table reported any change.
    void parameterChanged(int, float, std::int32_t) override { ++notices; }
    void allChanged() override {}
    // An id is the name's position plus 1, so the first name gets 1 and a repeated name gets its
    // earlier id back. insert returns an iterator to the new element, so the subtraction holds
    // even when the vector has moved.
    int unitIdForName(const std::string& name) override {
        auto found = std::find(groups.begin(), groups.end(), name);
        if (found == groups.end()) found = groups.insert(groups.end(), name);
        return static_cast<int>(found - groups.begin()) + 1;
    }

    std::vector<std::string> groups;
    int notices = 0;
};

/** Takes what a float parameter hands its listeners. */
class RealValue : public ValueAssignable<float> {
public:
    void setValue(const float& value, const void*) override { received = value; }
    float received = 0.0f;
};

class KelNParametersTest : public ::testing::Test {
protected:
    // The table has registered its parameters with the owner by the time initialise runs, and the
    // test bodies rely on both steps.
    KelNParametersTest() : table(owner) { table.initialise(); }

    FloatPluginParameter& floatAt(int index) {
        auto* parameter = dynamic_cast<FloatPluginParameter*>(owner.parameter(index));
        // The cast gives null for a missing parameter as well as for one of another type; throwing
        // ends the test before the null is dereferenced.
        if (parameter == nullptr) throw std::logic_error("not a float parameter");
        return *parameter;
    }
    /** The value the parameter at index hands its listeners for a plain value. */
    float realOf(int index, float value) {
        // The value goes to notifyListeners directly instead of being set first. The listener
        // lives on the stack, so it has to be removed before the function returns, or the
        // parameter would keep a reference to a dead object.
        FloatPluginParameter& parameter = floatAt(index);
        RealValue listener;
        parameter.addListener(listener);
        parameter.notifyListeners(value);
        parameter.removeListener(listener);
        return listener.received;
    }

    // Declared before the table, so it is built first and destroyed last; the table needs it for
    // its whole life.
    TableOwner owner;
    KelNParameters table;
};

// The level curve's knee: -21.6 dB.
constexpr float kKneeGain = 0.08317638f;

TEST_F(KelNParametersTest, mapsPlainValuesAndTypedTextsAsTheTableSays) {
    struct Case {
        int index;
        const char* typed; // null: the plain value is mapped; else the text is parsed
        float plain;       // the plain value mapped, or the plain value the text must give
        float real;        // what listeners receive (for a typed text: of the parsed value)
        const char* catches;
    };
    // Below the knee the gain is the knee gain times (u / 0.2) squared, with u = (plain + 1) / 2.
    // Solved for plain this is 0.4 x sqrt(gain / knee) - 1, and 12.022644 is 1 / knee. For -30 dB
    // it gives about -0.7534.
    const float belowKnee = 0.4f * std::sqrt(12.022644f * std::pow(10.0f, -30.0f / 20.0f)) - 1.0f;
    // Above the knee the level is 36 dB times the plain value: -0.6 gives -21.6 dB, -0.1666667
    // gives -6 dB and 1 gives +36 dB. Mix is 2 x 30 / 100 - 1 = -0.4. For a typed space of 3 s,
    // (3000 - 200) / 9800 = 0.2857143 is the share of the range that spaceUnwarp turns back into a
    // plain value.
    const Case cases[] = {
        {K::kSpace, nullptr, 0.25f, 1000.0f, "space warp between its points, onto 200..10000 ms"},
        {K::kSpace, nullptr, 0.5f, 2500.0f, "the default space"},
        {K::kSpace, "3", spaceUnwarp(0.2857143f), 3000.0f, "a number up to 20 is seconds"},
        {K::kSpace, "20", 1.0f, 10000.0f, "20 is still seconds, held at the top"},
        {K::kSpace, "25", 0.0f, 200.0f, "above 20 the milliseconds unit reads it: 25 ms, held at 200"},
        {K::kSpace, "2.5 s", 0.5f, 2500.0f, "with a unit the milliseconds unit reads it"},
        {K::kMix, nullptr, 30.0f, -0.4f, "mix onto -1 dry .. 1 wet"},
        {K::kInputLevel, nullptr, -1.0f, 0.0f, "silence at the bottom"},
        {K::kInputLevel, nullptr, -0.6f, kKneeGain, "the knee at u = 0.2"},
        {K::kInputLevel, nullptr, 0.0f, 1.0f, "0 dB at the centre"},
        {K::kInputLevel, nullptr, 1.0f, 63.095734f, "+36 dB at the top"},
        {K::kInputLevel, "-6", -0.1666667f, std::pow(10.0f, -6.0f / 20.0f), "inverse above the knee, in dB"},
        {K::kOutputLevel, "-30", belowKnee, std::pow(10.0f, -30.0f / 20.0f), "inverse below the knee"},
        {K::kPredelay, nullptr, 0.75f, 190.0f, "predelay warp between its points, onto 0..500 ms"},
        {K::kPredelay, nullptr, 0.5f, 50.0f, "predelay at its centre"},
        {K::kPredelayOffset, nullptr, -1.0f, 0.5f, "offset 2^x"},
        {K::decayBandIndex(1, K::kDecayBandRate), nullptr, -3.0f, 0.125f, "decay rate 2^x at its minimum"},
        {K::decayBandIndex(2, K::kBandQ), nullptr, 1.0f, 20.0f, "decay Q 20^(2x - 1)"},
        {K::postBandIndex(1, K::kBandQ), nullptr, 0.0f, 0.025f, "post Q 40^(2x - 1)"},
        {K::kDecayRate, nullptr, 0.5f, 0.5f, "decay rate hands on its plain value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        float plain = c.plain;
        // A typed case checks two steps: parseText overwrites plain, and the parsed value, not the
        // table's, is then mapped for the listener.
        if (c.typed != nullptr) {
            ASSERT_TRUE(owner.parameter(c.index)->parseText(c.typed, plain)) << c.typed;
            EXPECT_NEAR(plain, c.plain, 2e-5f);
        }
        // The tolerance is relative for large values and fixed for small ones: 0.02 at 10000 ms,
        // 1e-5 from 5 downwards.
        EXPECT_NEAR(realOf(c.index, plain), c.real, std::max(1e-5f, std::fabs(c.real) * 2e-6f));
    }
}

TEST_F(KelNParametersTest, displaysInTheTablesUnits) {
    struct Case {
        int index;
        float plain;
        float shown;
        const char* catches;
    };
    // Rates and offsets are shown as 100 x 2^x percent, so -1 gives 50 and -3 gives 12.5. The
    // decay rate is shown this way although its listeners get the plain value. A frequency is 2^x
    // Hz: 2^9.965784 = 1000. A level of zero has no finite decibel value, hence the floor.
    const Case cases[] = {
        {K::kDecayRate, -1.0f, 50.0f, "decay rate 50 % at -1"},
        {K::kDecayRate, 0.0f, 100.0f, "100 % at 0"},
        {K::kDecayRate, 1.0f, 200.0f, "200 % at 1"},
        {K::kMix, 30.0f, 30.0f, "mix in percent"},
        {K::kStereoWidth, 1.2f, 120.0f, "width up to 120 %"},
        {K::kPredelayOffset, -1.0f, 50.0f, "offset 50 % at -1"},
        {K::kInputLevel, 0.0f, 0.0f, "0 dB"},
        {K::kInputLevel, -1.0f, -180.0f, "silence floored at -180 dB"},
        {K::kOutputLevel, 1.0f, 36.0f, "+36 dB"},
        {K::decayBandIndex(3, K::kDecayBandRate), -3.0f, 12.5f, "decay band rate from 12.5 %"},
        {K::decayBandIndex(3, K::kBandFrequency), 9.965784f, 1000.0f, "frequency in Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(owner.parameter(c.index)->valueToPlain(c.plain), c.shown,
                    std::fabs(c.shown) * 1e-5f + 1e-4f);
    }
    EXPECT_EQ(owner.parameter(K::kSpace)->displayText(0.5f), "2500.0 ms");
    // For a choice such as this one and the slope below, the plain value selects one of the texts.
    EXPECT_EQ(owner.parameter(K::kPredelaySync)->displayText(2.0f), "1/8");
    EXPECT_EQ(owner.parameter(K::postBandIndex(1, K::kPostBandSlope))->displayText(2.0f), "24 db/oct");
    // 40^(2 x 0.5 - 1) = 40^0 = 1.
    EXPECT_EQ(owner.parameter(K::postBandIndex(1, K::kBandQ))->displayText(0.5f), "1.000");
}

TEST_F(KelNParametersTest, registersEightyFiveParametersInTheTablesOrder) {
    // Stops the test on a wrong count, because the loop below dereferences parameters up to index
    // 84.
    ASSERT_EQ(owner.parameterCount(), K::kParameterCount);
    struct Case {
        int index;
        const char* name;
    };
    // The decay bands take 5 places each from 8, the post bands 6 each from 38. Band 2 of the
    // decay EQ thus starts at 13 with its Q at 16, and band 4 of the post EQ starts at 56 with its
    // gain at 58. A parameter inserted anywhere but the end shifts the entries after it.
    const Case cases[] = {
        {0, "Space"},
        {6, "Mix"},
        {7, "Lock Mix"},
        {8, "Decay EQ Band 1 State"},
        {16, "Decay EQ Band 2 Q"},
        {37, "Decay EQ Band 6 Shape"},
        {38, "Post EQ Band 1 State"},
        {58, "Post EQ Band 4 Gain"},
        {73, "Post EQ Band 6 Slope"},
        {74, "Predelay"},
        {76, "Predelay Sync"},
        {81, "Bypass"},
        {82, "Analyzer Mode"},
        {83, "Display Range"},
        {84, "Midi State"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owner.parameter(c.index)->name(), c.name) << c.index;
        EXPECT_EQ(owner.parameter(c.index)->index(), c.index);
    }
    EXPECT_EQ(owner.notices, 0) << "building and initialising tell nobody";
    // The index functions count bands from 1, while the set calls in the tests below count from 0.
    for (int b = 1; b <= K::kBandCount; ++b) {
        EXPECT_EQ(owner.parameter(K::decayBandIndex(b, K::kBandState))->value(), 2.0f) << "decay band " << b;
        EXPECT_EQ(owner.parameter(K::postBandIndex(b, K::kBandState))->value(), 2.0f) << "post band " << b;
    }
    // The whole word is compared, so an additional flag shows up here even if the two checks below
    // don't name it.
    EXPECT_EQ(owner.flags, 0x12);
    EXPECT_FALSE(owner.flags & GenericPluginBase::kSideChainInput);
    EXPECT_FALSE(owner.flags & GenericPluginBase::kStateAsChunk);
    EXPECT_EQ(owner.recordedAudioSources, 2);
    // Compared by address: the owner points into the table, so the table must not move while the
    // owner is in use.
    EXPECT_EQ(owner.midiStateParameter, &table.midiState);
    EXPECT_EQ(owner.bypassParameter, &table.bypass);
    EXPECT_NE(owner.parameter(K::kSpace)->helpText().find("cathedral-like ten-second reverb"),
              std::string::npos);
}

TEST_F(KelNParametersTest, answersTheTypeCodesOfStatesAndShapes) {
    struct StateCase {
        ItemEnableState state;
        int code;
    };
    for (const StateCase& c : {StateCase{ItemEnableState::disabled, 8},
                               StateCase{ItemEnableState::enabled, 7}, StateCase{ItemEnableState::unused, 9}})
        EXPECT_EQ(EQStateParameter::typeCodeOf(c.state), c.code) << static_cast<int>(c.state);
    struct ShapeCase {
        AnalogFilterPrototype::Shape shape;
        int code;
    };
    // Bell, Notch and LowShelfCentred share code 1, so a code cannot be turned back into a shape.
    for (const ShapeCase& c :
         {ShapeCase{AnalogFilterPrototype::LowPass, 3}, ShapeCase{AnalogFilterPrototype::LowShelf, 2},
          ShapeCase{AnalogFilterPrototype::HighPass, 5}, ShapeCase{AnalogFilterPrototype::HighShelf, 4},
          ShapeCase{AnalogFilterPrototype::Bell, 1}, ShapeCase{AnalogFilterPrototype::Notch, 1},
          ShapeCase{AnalogFilterPrototype::LowShelfCentred, 1}})
        EXPECT_EQ(EQShapeParameter::typeCodeOf(c.shape), c.code) << static_cast<int>(c.shape);

    // Through the parameters: the shape's entry is the table's prototype code.
    PostEQParameterSet& post = *table.postBands.set(0);
    post.shape.setValue(4.0f, 0);
    EXPECT_EQ(post.shape.entry(), AnalogFilterPrototype::LowPass);
    EXPECT_EQ(post.shape.typeCode(), 3);
    post.state.setValue(1.0f, 0);
    EXPECT_EQ(post.state.typeCode(), 7);
    DecayEQParameterSet& decay = *table.decayBands.set(0);
    decay.shape.setValue(3.0f, 0);
    EXPECT_EQ(decay.shape.entry(), AnalogFilterPrototype::Notch);
}

TEST_F(KelNParametersTest, aShelfQTopsOutAtOneAndTheFullMappingComesBack) {
    DecayEQParameterSet& band = *table.decayBands.set(2);
    band.q.setValue(0.8f, 0);
    EXPECT_FALSE(band.hasShelfQ()) << "the default Bell takes the full mapping";
    // 20^(2 x 0.8 - 1) = 20^0.6, about 6.03; kept to compare with after the mapping has been
    // switched there and back.
    const float full = band.q.valueToPlain(band.q.value());
    band.setShelfQ(true);
    // Only the top of the range comes down, from 20 to 1; the bottom stays at 20^-1 = 0.05.
    EXPECT_NEAR(band.q.valueToPlain(band.q.maximum()), 1.0f, 1e-6f);
    EXPECT_NEAR(band.q.valueToPlain(band.q.minimum()), 0.05f, 1e-6f);
    band.setShelfQ(false);
    EXPECT_NEAR(band.q.valueToPlain(band.q.maximum()), 20.0f, 1e-4f);
    EXPECT_EQ(band.q.value(), 0.8f) << "the plain Q stays as it was";
    // Exact equality holds because the same plain value goes through the same mapping again.
    EXPECT_EQ(band.q.valueToPlain(band.q.value()), full);
}

} // namespace
