/*
 * Tests how a parameter takes a value, passes it to the DSP, reports it and stores it in a stream.
 * A set goes through the value adaptor to the fake engine or DSP, then marks the parameter and
 * tells the component and, if the flags allow, the host. Pick-up runs the other way, from the
 * engine into the parameter, and pollers learn of both through their own change bits. The fixture
 * runs these paths inside a component; the later tests use a parameter that has none.
 */
#include "kv70/framework/component/Parameter.h"

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"

namespace Qaln::COMP::testing {
namespace {

using Zh::Zbl::MemoryStream;

/** A component with a stored float, an int of range 0 to 3, a bool switch and a meter. */
class ParameterFixture : public ::testing::Test {
protected:
    // The parameters exist once init has run the builder, so the lookups must follow it. The casts
    // rely on the types used in the builder below, as findParameter gives just the base type.
    void SetUp() override {
        ASSERT_TRUE(component.init({&host}));
        gain = static_cast<Parameter<float>*>(audio().findParameter(name("Gain")));
        mode = static_cast<Parameter<std::int32_t>*>(audio().findParameter(name("Mode")));
        toggle = static_cast<Parameter<bool>*>(audio().findParameter(name("Switch")));
        meter = static_cast<Parameter<float>*>(audio().findParameter(name("Meter")));
        ASSERT_TRUE(gain && mode && toggle && meter);
    }
    TestAudio& audio() { return component.testAudio(); }
    // Gives a case a clean start by dropping earlier reports and change marks. The engine's count
    // of sets is not cleared, so tests compare it with a value taken beforehand.
    void forget() {
        host.automations.clear();
        audio().changed.clear();
        for (const auto& parameter : audio().parameters())
            parameter->clearChanged();
    }

    // Declared before the component, which is given its address, so that it is destroyed after it.
    RecordingHostLink host;
    TestComponent component{[](ComponentAudioBase& a) {
        a.createFloatParameter(new FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
        a.createIntParameter(new IntAdaptor(0.0f, 3.0f), name("Mode"), name("mode"), nullptr, true, true);
        a.createBoolParameter(new BoolAdaptor, name("Switch"), name("switch"), nullptr, true, true)
            .setFlags(ParameterBase::kSwitch);
        // The false makes this a parameter that is not stored, so it neither writes to nor reads
        // from a stream.
        a.createFloatParameter(new MeterAdaptor, name("Meter"), name("meter"), nullptr, false, true)
            .setFlags(ParameterBase::kPickUpStoresOnly);
    }};
    Parameter<float>* gain = nullptr;
    Parameter<std::int32_t>* mode = nullptr;
    Parameter<bool>* toggle = nullptr;
    Parameter<float>* meter = nullptr;
};

TEST_F(ParameterFixture, aFloatWithinTheToleranceChangesAndReportsNothing) {
    struct Case {
        float next;
        bool changes;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {5e-21f, false, "a difference below 1e-20 counts as equal"},
        {2e-20f, true, "a difference of 1e-20 or more is a change"},
        {0.0f, false, "the same value is no change"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // Brings the case back to exactly 0 before forget, so that reports of this set do not
        // count.
        gain->setFloat(0.0f);
        forget();
        const int sets = component.dsp().core().sets;
        gain->setFloat(c.next);
        EXPECT_EQ(gain->isChanged(), c.changes);
        EXPECT_EQ(host.automations.size(), c.changes ? 1u : 0u);
        EXPECT_EQ(audio().changed.size(), c.changes ? 1u : 0u);
        EXPECT_EQ(component.dsp().core().sets, sets + (c.changes ? 1 : 0));
    }
}

TEST_F(ParameterFixture, aModulationOffsetIsAppliedLimitedAndReadBackWithout) {
    gain->setModulationOffset(0.3f);
    // 0.9 + 0.3 = 1.2 is limited to 1.0 for the engine, so just 0.1 of the offset takes effect.
    // Reading back subtracts that 0.1, not the 0.3 asked for, and gives 0.9 again.
    gain->setFloat(0.9f);
    EXPECT_FLOAT_EQ(component.dsp().core().values[3], 1.0f);
    EXPECT_NEAR(gain->appliedModulationOffset(), 0.1f, 1e-6f);
    EXPECT_NEAR(gain->asFloat(), 0.9f, 1e-6f);
    EXPECT_NEAR(gain->normalizedValue(), 0.9f, 1e-6f);
}

TEST_F(ParameterFixture, normalizedValuesRoundToTheNearestWithTiesToEven) {
    struct Case {
        float normalized;
        std::int32_t modeValue;
        bool switchValue;
        const char* catches;
    };
    // Mode has the range 0 to 3, so the normalized value is multiplied by 3 before rounding: 0.49
    // gives 1.47 and 0.51 gives 1.53. The switch rounds the value itself.
    constexpr Case kCases[] = {
        {0.5f, 2, false, "1.5 goes to the even 2; the bool's 0.5 goes to the even 0"},
        {0.49f, 1, false, "1.47 rounds down"},
        {0.51f, 2, true, "above a half rounds up"},
        {1.0f, 3, true, "the maximum"},
        {0.0f, 0, false, "the minimum"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        mode->setNormalizedValue(c.normalized);
        toggle->setNormalizedValue(c.normalized);
        EXPECT_EQ(mode->asInt(), c.modeValue);
        EXPECT_EQ(component.dsp().lastInt, c.modeValue);
        EXPECT_EQ(toggle->asBool(), c.switchValue);
        EXPECT_EQ(component.dsp().lastBool, c.switchValue);
    }
    mode->setFloat(2.5f);
    EXPECT_EQ(mode->asInt(), 2) << "a float set on an int takes its nearest integer, ties to even";
}

TEST_F(ParameterFixture, streamFormsFollowTheStoredAndPresetBits) {
    gain->setFloat(0.75f);
    mode->setInt(3);
    toggle->setBool(true);
    MemoryStream out;
    openWriter(out);
    for (ParameterBase* p : {static_cast<ParameterBase*>(gain), static_cast<ParameterBase*>(mode),
                             static_cast<ParameterBase*>(toggle), static_cast<ParameterBase*>(meter)})
        p->write(out, true);
    EXPECT_EQ(out.tell(), 4 + 4 + 1) << "f32, i32, one byte, and nothing for a parameter without 0x4";
    EXPECT_FLOAT_EQ(gain->savedAsFloat(), 0.75f);

    // Values unlike the written ones, so that a restored value can be told from one that was left
    // alone.
    gain->setFloat(0.1f);
    mode->setInt(0);
    toggle->setBool(false);
    forget();
    ByteReader in(writtenBytes(out));
    gain->setFlags(ParameterBase::kRecalledWithPresets);
    // Mode's four bytes must be skipped even though its value is dropped; otherwise the switch
    // would read its byte from offset 4 instead of 8.
    mode->clearFlags(ParameterBase::kRecalledWithPresets);
    toggle->setFlags(ParameterBase::kRecalledWithPresets);
    EXPECT_TRUE(gain->read(in.get(), true));
    EXPECT_TRUE(mode->read(in.get(), true));
    EXPECT_EQ(in.get().tell(), 8) << "a preset-only read without 0x800 still consumes its bytes";
    EXPECT_TRUE(toggle->read(in.get(), true));
    EXPECT_TRUE(meter->read(in.get(), true));
    EXPECT_EQ(in.get().tell(), 9) << "a parameter without 0x4 reads nothing";
    EXPECT_FLOAT_EQ(gain->asFloat(), 0.75f);
    EXPECT_EQ(mode->asInt(), 0) << "the value read is dropped";
    EXPECT_TRUE(toggle->asBool());
    EXPECT_TRUE(host.automations.empty()) << "a value read is not reported to the host";
    // These are the gain and the switch; mode's dropped value causes no notice.
    EXPECT_EQ(audio().changed.size(), 2u) << "but the component hears of it";
    EXPECT_FALSE(gain->isLoading());
}

TEST_F(ParameterFixture, aCutStreamSetsNoValue) {
    gain->setFloat(0.4f);
    // Two of the four bytes a float needs: the read must fail before it touches the value.
    ByteReader in({0x00, 0x00});
    EXPECT_FALSE(gain->read(in.get(), false));
    EXPECT_FLOAT_EQ(gain->asFloat(), 0.4f);
}

TEST_F(ParameterFixture, changesReachTheHostWithFlagOneUnlessSilentOrUnpublished) {
    gain->setFloat(0.25f);
    ASSERT_EQ(host.automations.size(), 1u);
    EXPECT_EQ(host.automations[0].index, gain->hostIndex());
    EXPECT_FLOAT_EQ(host.automations[0].value, 0.25f);
    EXPECT_EQ(host.automations[0].immediate, 1);
    forget();
    gain->setFlags(ParameterBase::kSilent);
    gain->setFloat(0.5f);
    EXPECT_TRUE(host.automations.empty()) << "silent";
    EXPECT_TRUE(gain->isChanged()) << "a silent change still marks the parameter";
    // Silence is lifted first, so the missing report below can come from the host index alone.
    gain->clearFlags(ParameterBase::kSilent);
    gain->setHostIndex(-1);
    EXPECT_FALSE(gain->notifyHost());
    gain->setFloat(0.75f);
    EXPECT_TRUE(host.automations.empty()) << "an unpublished parameter is never reported";
}

// The value must still read back through the parameter although the engine never received it.
TEST_F(ParameterFixture, notSentStoresInTheAdaptorWithoutCallingTheDsp) {
    gain->setFlags(ParameterBase::kNotSent);
    const int sets = component.dsp().core().sets;
    gain->setFloat(0.6f);
    EXPECT_EQ(component.dsp().core().sets, sets);
    EXPECT_FLOAT_EQ(gain->asFloat(), 0.6f);
}

TEST_F(ParameterFixture, pickingUpAMeterStoresItAndReportsOnlyWithout0x200) {
    const std::uint32_t bit = meter->allocateListenerBit();
    // Written straight into the engine, past the parameter, as a meter's value changes while audio
    // runs.
    component.dsp().core().values[5] = 0.7f;
    forget();
    meter->pickUpValue();
    EXPECT_FLOAT_EQ(meter->storedValue(), 0.7f);
    EXPECT_TRUE(host.automations.empty()) << "0x200: stored, not applied or reported";
    EXPECT_TRUE(meter->takeChangeBit(bit));
    EXPECT_FALSE(meter->takeChangeBit(bit)) << "the poller's read clears its bit";
    meter->pickUpValue();
    EXPECT_FALSE(meter->takeChangeBit(bit)) << "an unchanged reading is no change";

    // Without the flag, a picked-up value takes the path of an ordinary change and reaches the
    // host.
    meter->clearFlags(ParameterBase::kPickUpStoresOnly);
    component.dsp().core().values[5] = 0.2f;
    meter->pickUpValue();
    EXPECT_EQ(host.automations.size(), 1u);
}

TEST_F(ParameterFixture, aChangeSetsTheBitOfEveryPoller) {
    const std::uint32_t first = gain->allocateListenerBit();
    const std::uint32_t second = gain->allocateListenerBit();
    gain->setFloat(0.33f);
    EXPECT_TRUE(gain->takeChangeBit(first));
    EXPECT_TRUE(gain->takeChangeBit(second)) << "one poller's read leaves the other's bit";
    // Several bits can be released at once as a mask.
    gain->releaseListenerBits(first | second);
    gain->setFloat(0.66f);
    EXPECT_EQ(gain->pendingChangeBits(), 0u) << "released bits are not set again";
}

/** An adaptor in whose apply a poller runs, as one on the interface thread may while a set is under way. */
class PolledAdaptor : public ValueAdaptor<float> {
public:
    float toNormalized(float value) const override { return value; }
    float fromNormalized(float value) const override { return value; }
    void apply(Zh::DSP::EffectBase*, float value, bool) override {
        // The polling flag stops recursion, because a pick-up may itself lead to another apply.
        if (poll && !polling) {
            polling = true;
            poll->pickUpValue();
            polling = false;
        }
        // Stored after the poll on purpose: during the poll, get still answers the old value,
        // which is the moment the test is about.
        last = value;
    }
    float get(Zh::DSP::EffectBase*, bool) override { return last; }
    ParameterBase* poll = nullptr;
    bool polling = false;
    float last = 0.0f;
};

TEST(ParameterBase, aPollDuringASetDoesNotTakeTheOldValueBack) {
    auto* adaptor = new PolledAdaptor;
    Parameter<float> parameter(adaptor, name("P"), name("p"), nullptr, true, true, nullptr);
    // Runs before poll is set, so 0.25 is in place as the old value that the poll will meet in the
    // next set.
    parameter.setFloat(0.25f);
    adaptor->poll = &parameter;
    parameter.setFloat(0.75f);
    EXPECT_FLOAT_EQ(parameter.storedValue(), 0.75f);
    EXPECT_FLOAT_EQ(adaptor->last, 0.75f);
    EXPECT_FLOAT_EQ(parameter.asFloat(), 0.75f);
}

// Bit 31 is not handed out, and 0 means that none is left. A caller given 0 has no bit to test.
TEST(ParameterBase, allocateListenerBitHandsOutBitsZeroToThirtyThenZero) {
    Parameter<float> parameter(new FloatAdaptor, name("P"), name("p"), nullptr, true, true, nullptr);
    for (std::uint32_t bit = 0; bit <= 30; ++bit)
        EXPECT_EQ(parameter.allocateListenerBit(), 1u << bit);
    EXPECT_EQ(parameter.allocateListenerBit(), 0u);
    parameter.releaseListenerBits(1u << 4);
    EXPECT_EQ(parameter.allocateListenerBit(), 1u << 4) << "a released bit is handed out again";
}

TEST(ParameterBase, defaultAndSavedValuesAreAppliedAndReported) {
    Parameter<std::int32_t> parameter(new IntAdaptor(0.0f, 4.0f), name("P"), name("p"), nullptr, true, true, nullptr);
    EXPECT_EQ(parameter.asInt(), 0);
    parameter.setDefaultInt(2);
    EXPECT_EQ(parameter.asInt(), 2);
    // The range is 0 to 4, so a default of 2 lies at 0.5.
    EXPECT_FLOAT_EQ(parameter.normalizedDefault(), 0.5f);
    // An int parameter rounds a saved float, here 3.4 to 3, and makes it the current value as
    // well.
    parameter.setSavedFloat(3.4f);
    EXPECT_EQ(parameter.savedAsInt(), 3);
    EXPECT_EQ(parameter.asInt(), 3);
    EXPECT_TRUE(parameter.isInt() && !parameter.isFloat() && !parameter.isBool());
}

} // namespace
} // namespace Qaln::COMP::testing
