/*
 * Tests a component and its audio base through a recording host and small test components. It
 * covers host numbering, information records, state streams, activation and the header mark of the
 * main form. State tests share a fixture with three active parameters and build their streams byte
 * by byte, so that a single field can be wrong at a time.
 */
#include "kv70/framework/component/Component.h"

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"

namespace Qaln::COMP::testing {
namespace {

using Zh::DSP::EffectBase;
using Zh::Zbl::MemoryStream;

// Builds parameters P0, P1 and so on, all visible by default because hidden = -1 matches no index.
// The flag is cleared inside the builder, so the very first host list already leaves that
// parameter out.
Builder floats(int count, int hidden = -1) {
    return [count, hidden](ComponentAudioBase& a) {
        for (int i = 0; i < count; ++i) {
            auto& p = a.createFloatParameter(new FloatAdaptor, name(("P" + std::to_string(i)).c_str()), name("p"),
                                             nullptr, true, true);
            if (i == hidden)
                p.clearFlags(ParameterBase::kHostVisible);
        }
    };
}

TEST(Component, hostIndicesFollowCreationOrderAndSkipHiddenParameters) {
    struct Case {
        int hidden;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {-1, "all 15 visible get 0 to 14"},
        {0, "a hidden first parameter shifts all others down"},
        {7, "a hidden middle parameter shifts only the ones behind it"},
        {14, "a hidden last parameter shortens the list"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        RecordingHostLink host;
        TestComponent component(floats(15, c.hidden));
        ASSERT_TRUE(component.init({&host}));
        const auto& all = component.audio()->parameters();
        std::int32_t expected = 0;
        // expected advances only for visible parameters. With hidden = 7, P7 must have -1 and P8
        // takes the 7 it would have had.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(all[static_cast<std::size_t>(i)]->hostIndex(), i == c.hidden ? -1 : expected++);
        EXPECT_EQ(component.audio()->hostVisibleParameters().size(), c.hidden < 0 ? 15u : 14u);
    }
}

TEST(Component, informationRecordsDescribeSwitchesAndPlainParameters) {
    RecordingHostLink host;
    TestComponent component([](ComponentAudioBase& a) {
        a.createFloatParameter(new FloatAdaptor, name("Level"), name("level"), nullptr, true, true)
            .setFlags(ParameterBase::kInformationFlag);
        a.createBoolParameter(new BoolAdaptor, name("Freeze"), name("freeze"), nullptr, true, true)
            .setFlags(ParameterBase::kSwitch);
    });
    ASSERT_TRUE(component.init({&host}));
    ParameterInfo level;
    ParameterInfo freeze;
    // The limit goes in with the structure: it shortens "Level" to "Lev" and must still be 3
    // afterwards. freeze sets no limit and gets its whole name.
    level.nameLimit = 3;
    ASSERT_TRUE(component.audio()->getParameterInfo(0, level));
    ASSERT_TRUE(component.audio()->getParameterInfo(1, freeze));
    EXPECT_FALSE(component.audio()->getParameterInfo(2, freeze));
    EXPECT_EQ(level.name, name("Lev")) << "the caller's name limit";
    EXPECT_EQ(level.nameLimit, 3);
    EXPECT_TRUE(level.hasFlag80);
    EXPECT_FLOAT_EQ(level.defaultValue, 0.5f);
    EXPECT_EQ(level.switchMarker, 0);
    EXPECT_EQ(freeze.name, name("Freeze"));
    EXPECT_EQ(freeze.switchMarker, 2);
    EXPECT_EQ(freeze.stepKind, 2);
    EXPECT_EQ(freeze.isSwitch, 1);
    EXPECT_FALSE(freeze.hasFlag80);
    EXPECT_EQ(freeze.reservedMinusOne, -1);

    // Clearing the flag alone moves nothing. After the rebuild Freeze drops from index 1 to 0, and
    // the single recorded change shows that init itself sent none.
    component.audio()->parameters()[0]->clearFlags(ParameterBase::kHostVisible);
    component.audio()->rebuildParameterList();
    EXPECT_EQ(component.audio()->parameters()[1]->hostIndex(), 0);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], -1);
    component.exit();
    EXPECT_FALSE(component.audio()->isInitialised());
}

/** A component of three stored parameters, active, with its state helpers. */
class ComponentState : public ::testing::Test {
protected:
    // The parameters exist only after init, so the pointers are fetched here. The effect is
    // activated so that a state with the inactive byte set would visibly stop it.
    void SetUp() override {
        ASSERT_TRUE(component.init({&host}));
        component.setSampleRate(48000.0f, 128);
        component.activate(false);
        a = &param("A");
        b = &param("B");
        c = &param("C");
    }
    ParameterBase& param(const char* text) { return *component.audio()->findParameter(name(text)); }
    // Builds the 13 bytes in front of the entries: version, form mode, a one-byte inactive flag
    // and the entry count. The count is free to disagree with what follows.
    std::vector<std::uint8_t> header(std::int32_t version, std::int32_t mode, std::int8_t inactive,
                                     std::int32_t count) {
        MemoryStream out;
        openWriter(out);
        out.writeInt32(version);
        out.writeInt32(mode);
        out.writeInt8(inactive);
        out.writeInt32(count);
        return writtenBytes(out);
    }
    // Appends a name and a four-byte float, the form in which these parameters are stored.
    static void entry(std::vector<std::uint8_t>& bytes, const char* text, float value) {
        MemoryStream out;
        openWriter(out);
        out.writeWString(name(text));
        out.writeFloat(value);
        const auto more = writtenBytes(out);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    bool read(std::vector<std::uint8_t> bytes) {
        ByteReader in(std::move(bytes));
        return component.readState(in.get(), 0, false);
    }
    std::vector<std::uint8_t> state() {
        MemoryStream out;
        openWriter(out);
        EXPECT_TRUE(component.writeState(out, false));
        return writtenBytes(out);
    }

    // Declared before the component, which keeps a pointer to it, so the host is destroyed after
    // it.
    RecordingHostLink host;
    TestComponent component{[](ComponentAudioBase& audio) {
        for (const char* text : {"A", "B", "C"})
            audio.createFloatParameter(new FloatAdaptor, name(text), name(text), nullptr, true, true);
    }};
    ParameterBase* a = nullptr;
    ParameterBase* b = nullptr;
    ParameterBase* c = nullptr;
};

TEST_F(ComponentState, writtenStateReadsBackWithFormModeTwoAsZero) {
    a->setFloat(0.1f);
    b->setFloat(0.2f);
    c->setFloat(0.3f);
    ASSERT_EQ(component.formMode(), Component::kNoForm);
    const auto bytes = state();
    // Moves A away from the written value, so the read has to bring 0.1 back. The record of
    // automations is then emptied so that only reports from the read itself would show.
    a->setFloat(0.9f);
    host.automations.clear();
    ASSERT_TRUE(read(bytes));
    EXPECT_EQ(component.formMode(), Component::kMainForm);
    EXPECT_FLOAT_EQ(a->asFloat(), 0.1f);
    EXPECT_FLOAT_EQ(c->asFloat(), 0.3f);
    EXPECT_TRUE(host.automations.empty()) << "a state read is not reported to the host";
    EXPECT_FALSE(component.isInactive());
}

// A count of 0 leaves the values out of it and tests the byte alone. Going straight to kBypassed,
// and back without a fade, shows that neither switch uses the ramp.
TEST_F(ComponentState, theInactiveByteSwitchesTheEffectWithoutAFade) {
    auto bytes = header(1, 0, 1, 0);
    ASSERT_TRUE(read(bytes));
    EXPECT_EQ(component.audio()->effect()->runState(), EffectBase::kBypassed) << "stopped at once, not fading";
    EXPECT_TRUE(component.isInactive());
    ASSERT_TRUE(read(header(1, 0, 0, 0)));
    EXPECT_EQ(component.audio()->effect()->runState(), EffectBase::kActive);
    EXPECT_FALSE(component.dsp().isFading());
}

// The scan stops at "Nope" with one known entry, so A is set to 0.11 before the refusal while C
// keeps its default of 0.5. The stream asks for mode 0 and an inactive effect, both unlike the
// component's current state, so applying either would show.
TEST_F(ComponentState, aStateNamingAnUnknownParameterIsRefusedAndKeepsTheValuesBeforeIt) {
    component.setFormMode(Component::kAlternativeForm, nullptr);
    auto bytes = header(1, 0, 1, 3);
    entry(bytes, "A", 0.11f);
    entry(bytes, "Nope", 0.22f);
    entry(bytes, "C", 0.33f);
    EXPECT_FALSE(read(bytes));
    EXPECT_FLOAT_EQ(a->asFloat(), 0.11f);
    EXPECT_FLOAT_EQ(c->asFloat(), 0.5f);
    EXPECT_EQ(component.formMode(), Component::kAlternativeForm) << "the form mode stays on a refusal";
    EXPECT_FALSE(component.isInactive()) << "and so does the activation";
}

// Unlike an unknown name, damage is found before any value is set. The base state asks for form
// mode 1 and an inactive effect, so a partly applied header would be noticed as well.
TEST_F(ComponentState, malformedStatesAreRefusedWithNothingChanged) {
    auto good = header(1, 1, 1, 2);
    entry(good, "A", 0.11f);
    entry(good, "B", 0.22f);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* catches;
    };
    // Each case spoils one thing. Cutting two bytes leaves B's float with two of its four, and
    // even the complete entry A must not be applied. The large count is refused because no bytes
    // follow it, and six bytes end inside the form mode.
    std::vector<Case> cases = {
        {header(2, 0, 0, 0), "another version"},
        {header(1, 3, 0, 0), "a form mode outside 0 to 2"},
        {header(1, 0, 0, -1), "a negative count"},
        {header(1, 0, 0, 0x10000000), "a count beyond the bytes left"},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 2), "the last value cut"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "a name cut"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 6), "the header cut"},
        {{}, "nothing at all"},
    };
    // The cases share one component. As each must leave it unchanged, the next starts from the
    // same defaults.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.catches);
        EXPECT_FALSE(read(k.bytes));
        EXPECT_FLOAT_EQ(a->asFloat(), 0.5f);
        EXPECT_FLOAT_EQ(b->asFloat(), 0.5f);
        EXPECT_EQ(component.formMode(), Component::kNoForm);
        EXPECT_FALSE(component.isInactive());
    }
    // Shows that the cut versions failed because of the cut and not because of the state they came
    // from.
    EXPECT_TRUE(read(good)) << "the uncut state itself reads";
    EXPECT_FLOAT_EQ(b->asFloat(), 0.22f);
}

// Walks one effect through fading, held, stopped and running, so each step depends on the one
// before.
TEST_F(ComponentState, heldAndResetPendingGovernActivation) {
    auto& core = component.dsp().core();
    component.deactivate(true);
    EXPECT_EQ(component.audio()->effect()->runState(), EffectBase::kFadingOut);
    // The effect is still fading out here. A second fading deactivate would leave it so; being
    // held is what forces the bypass.
    component.audio()->setHeld(true);
    component.deactivate(true);
    EXPECT_EQ(component.audio()->effect()->runState(), EffectBase::kBypassed) << "held stops at once";
    component.activate(true);
    EXPECT_TRUE(component.isInactive()) << "held refuses activation";
    component.audio()->setHeld(false);
    // Preparing the effect may already have reset it, so resets are counted from here. The
    // bypassed effect adds one, the pending reset a second, and the last activate none.
    const int resets = core.resets;
    component.activate(true);
    EXPECT_EQ(core.resets, resets + 1) << "a stopped effect is reset before it runs";
    component.audio()->setResetPending(true);
    component.activate(true);
    EXPECT_EQ(core.resets, resets + 2) << "a pending reset resets a running effect";
    EXPECT_FALSE(component.audio()->isResetPending());
    component.activate(true);
    EXPECT_EQ(core.resets, resets + 2) << "a running effect is not reset again";
}

// A change only leaves a mark, and the form's header is updated when takeHeaderUpdateMark collects
// it. The four cases switch off one condition at a time: stored, not being reported, form shown.
TEST(Component, aStoredParametersChangeReachesTheMainFormsHeaderOnlyWhenTheInterfaceThreadTakesIt) {
    struct Case {
        bool stored;
        bool reported;
        bool shown;
        int marks;
        const char* catches;
    };
    const Case cases[] = {
        {true, false, true, 1, "a stored parameter's change marks the header"},
        {false, false, true, 0, "a parameter that is not stored does not"},
        {true, true, true, 0, "nor does a change while the change is reported"},
        {true, false, false, 0, "nor one while no form is shown"},
    };
    // Only its address is used, as a non-null parent for the form.
    int container = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FormComponent component(floats(1));
        ASSERT_TRUE(component.init({nullptr}));
        ASSERT_TRUE(component.createMainForm(&container));
        component.setFormMode(c.shown ? Component::kMainForm : Component::kNoForm, &container);
        ParameterBase& p = *component.audio()->parameters()[0];
        if (!c.stored)
            p.clearFlags(ParameterBase::kStored);
        // Set before the value changes, because the change is what decides whether a mark is left.
        component.setChangeReported(c.reported);
        p.setFloat(0.25f);
        EXPECT_EQ(component.marks, 0) << "the change itself leaves the form alone";
        EXPECT_EQ(component.takeHeaderUpdateMark(), c.marks == 1);
        EXPECT_EQ(component.marks, c.marks);
        // The first call used the mark up, so a second finds nothing and the count stays put.
        EXPECT_FALSE(component.takeHeaderUpdateMark()) << "a mark is taken once";
        EXPECT_EQ(component.marks, c.marks);
    }
}

// Calls made before init and without any form must give neutral answers.
TEST(Component, aComponentWithoutFormsWorksAndAnswersNeutrally) {
    TestComponent component(floats(1));
    // Before init there is no effect to ask, so the answer is false. After init it becomes true,
    // because EffectBase::initialize leaves the effect bypassed.
    EXPECT_FALSE(component.isInactive()) << "no audio object yet";
    EXPECT_EQ(component.getLatency(), 0);
    ASSERT_TRUE(component.init({nullptr}));
    EXPECT_TRUE(component.init({nullptr})) << "a second init answers true";
    EXPECT_TRUE(component.createForms(nullptr));
    EXPECT_FALSE(component.hasForm());
    EXPECT_EQ(component.currentForm(), nullptr);
    // The mode is kept even though there is no form to show. The two calls after it have nothing
    // to check except that they return without a form.
    component.setFormMode(Component::kMainForm, nullptr);
    EXPECT_EQ(component.formMode(), Component::kMainForm);
    component.editorOpened();
    component.notifyForm(1, 2, 3);
    EXPECT_TRUE(component.isInactive()) << "initialised, not activated";
}

} // namespace
} // namespace Qaln::COMP::testing
