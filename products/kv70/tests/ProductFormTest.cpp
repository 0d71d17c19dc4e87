// KV 70's product form and options form on the module started in the test's process, read from the
// product's own form resources and held by the editor's form manager over a frame without a window; the
// parameter poll is the form's clock.
#include "products/kv70/ProductForm.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SwSelPictures.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/gui/FormManager.h"
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/framework/gui/SelectorControlQaln.h"
#include "kv70/framework/gui/SwitchControlQaln.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "products/kv70/Editor.h"
#include "products/kv70/Resources.h"
#include "products/kv70/Varn96Component.h"
#include "products/kv70/tests/StartedModule.h"

namespace {

using Qaln::COMP::ParameterBase;
using Qaln::GUI::SelectorControlQaln;
using Qaln::GUI::SelectorControlQalnSplitRange;
using Qaln::GUI::SwitchControlQaln;
using Zh::VARN96::COMP::Varn96UI;
using Zh::Zbl::String;
namespace ids = Zh::VARN96::COMP::forms;

// Passed with a control's id to controlEvent, so a test can press a button without a mouse or a
// window.
constexpr std::int32_t kCommand = Varn96UI::kCommandEvent;

// Turns the framework's text into a std::string, which the tests compare with plain literals and
// print in failure messages.
std::string utf8(const String& text) {
    return String::toUtf8(text);
}

// Each test gets a freshly started module and a plug-in at 44100 Hz, but no form: a test calls
// open() or reaches the component's own main form. set() polls form without a check, so it must
// not be called before open().
class KV70ProductForm : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so module has already given the product
    // module the instance handle under which the resources and faces are registered here.
    KV70ProductForm() {
        Qaln::APP::registerResources(Qaln::APP::productModule().getHandle());
        Qaln::APP::registerFaces(Qaln::APP::productModule().getHandle());
    }
    // Either pointer may be null: form in a test that never called open(), plugIn where SetUp
    // failed or a test deleted the plug-in itself. The form was made over the plug-in's component,
    // so it has to be destroyed before close() deletes that plug-in.
    ~KV70ProductForm() override {
        // The form goes while the manager whose resources its controls used is there, before the plug-in.
        if (form != nullptr) form->unloadResources();
        manager.reset();
        form.reset();
        if (plugIn != nullptr) kv70_test::close(plugIn);
    }
    // A fatal failure here keeps the test body from running, so the tests use plugIn without
    // checking it. The rate matters later: at 44100 Hz the display has the half size of 512 that
    // the sample-rate test starts from.
    void SetUp() override {
        ASSERT_TRUE(module.started);
        plugIn = module.create();
        ASSERT_NE(plugIn, nullptr);
        plugIn->component().setSampleRate(44100.0f, 512);
    }

    // Searches the component's parameters by id and returns the component's own object, so a test
    // can compare its address with the one a control is bound to.
    ParameterBase& parameter(const char16_t* id) {
        const String wanted(id);
        for (const auto& p : plugIn->component().audio()->parameters())
            if (p->id() == wanted) return *p;
        // Something has to be returned as a reference, so an unknown id records a failure and
        // hands out the first parameter; the test goes on but is reported as failed.
        ADD_FAILURE() << "no parameter " << utf8(wanted);
        return *plugIn->component().audio()->parameters().front();
    }
    /** The form as the editor's form manager shows it. */
    Varn96UI& open() {
        // The assignment destroys a form opened earlier. A test that opens twice must therefore
        // unload that form and replace the manager first, because the manager was given its bare
        // pointer.
        form = std::make_unique<Varn96UI>(&plugIn->component());
        // ASSERT would return without a value, which a function returning a reference cannot do,
        // hence EXPECT.
        EXPECT_TRUE(form->loadResource(ids::kProductForm));
        manager->setMainForm(form.get());
        EXPECT_TRUE(form->isLoaded());
        return *form;
    }
    /** A parameter set as the host sets it, then the form's poll. */
    void set(const char16_t* id, float value) {
        // The value is in the parameter's own unit, such as 16 for a length of 16 s, not
        // normalized to 0..1. The form learns of it in the poll that follows; without that call
        // the form would go on with the old value.
        parameter(id).setFloat(value);
        form->pollParameters();
    }
    // A missing control, or one that is not a label, gives "(none)", so a wrong id shows as a text
    // mismatch and not as a crash.
    std::string labelText(const Vesk::Form& inside, std::int32_t id) {
        auto* label = dynamic_cast<Vesk::LabelControl*>(inside.findControl(id));
        return label != nullptr ? utf8(label->getItem().getText()) : std::string("(none)");
    }
    // Not the opposite of hiddenAndDisabled: a null control, or one that is visible but disabled,
    // fails both, so a half-done view change is caught either way.
    bool shownAndEnabled(const Vesk::Control* control) {
        return control != nullptr && control->isVisible() && control->isEnabled();
    }
    bool hiddenAndDisabled(const Vesk::Control* control) {
        return control != nullptr && !control->isVisible() && !control->isEnabled();
    }

    // The order of these members matters. root comes first because the folders below lie in it,
    // and the environment is set before module starts the application. Destruction runs the other
    // way, so the module shuts down while the variables are still in place.
    platform::testing::TemporaryFolder root;
    platform::testing::ScopedEnvironment machine{"WINPLATFORM_MACHINE_ROOT", root / "machine"};
    platform::testing::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", root / "documents"};
    platform::testing::ScopedEnvironment settings{"WINPLATFORM_SETTINGS_ROOT", root / "settings"};
    kv70_test::StartedModule module;
    Qaln::APP::PlugIn* plugIn = nullptr;
    std::unique_ptr<Varn96UI> form;
    std::unique_ptr<Qaln::GUI::FormManager> manager = std::make_unique<Qaln::GUI::FormManager>();
};

TEST_F(KV70ProductForm, bindsEveryControlOfBothTablesWithItsLabelStepsAndHitArea) {
    Varn96UI& ui = open();
    struct Case {
        std::int32_t control;
        const char16_t* parameter;
        std::int32_t label;     // 0: none
        std::int32_t stepCount; // positions / fine factor; 0: not stepped
        std::int32_t hitLeft;   // 0: the whole control
        std::int32_t hitRight;
    };
    // The predelay's 256 steps are 128 positions over the fine factor 0.5. They hold for the
    // algorithm the plug-in starts with; algorithm 2 would give 462.
    const Case knobs[] = {
        {ids::kPredelay, u"P0", 2, 256, 22, 62},  {ids::kDepth, u"D1", 3, 142, 39, 79},
        {ids::kIntensity, u"I2", 4, 400, 36, 76}, {ids::kModulation, u"M3", 9, 0, 0, 0},
        {ids::kBass, u"B4", 5, 400, 30, 70},      {ids::kMid, u"M5", 6, 400, 27, 67},
        {ids::kCrossover, u"C6", 8, 400, 0, 0},   {ids::kHiCut, u"H7", 7, 400, 23, 63},
        {ids::kAlgorithm, u"T8", 0, 0, 0, 0},     {ids::kMix, u"D11", 10, 1000, 0, 0},
    };
    for (const Case& c : knobs) {
        SCOPED_TRACE(utf8(String(c.parameter)));
        // The cast gives null for a missing control and for one of another class, so one check
        // covers both.
        auto* knob = dynamic_cast<SelectorControlQaln*>(ui.findControl(c.control));
        ASSERT_NE(knob, nullptr);
        ASSERT_TRUE(knob->isBound());
        // Addresses are compared: the knob must be bound to the component's own parameter, not to
        // one that merely looks the same.
        EXPECT_EQ(knob->parameter(), &parameter(c.parameter));
        EXPECT_TRUE(knob->isEnabled());
        // A row with label 0 demands that there is no value display; it does not leave the matter
        // open.
        if (c.label != 0) {
            ASSERT_NE(knob->getValueDisplay(), nullptr);
            EXPECT_EQ(knob->getValueDisplay()->getId(), c.label);
        } else {
            EXPECT_EQ(knob->getValueDisplay(), nullptr);
        }
        EXPECT_EQ(knob->isStepped(), c.stepCount != 0);
        if (c.stepCount != 0) {
            EXPECT_EQ(knob->getStepCount(), c.stepCount);
        }
        // Rows with 0 leave the hit area unchecked. The others share the height from 21 to 170 and
        // a width of 40, as in 22 to 62 for the predelay.
        if (c.hitLeft != 0) {
            const Zh::Zbl::Rect expected{c.hitLeft, 21, c.hitRight, 170};
            EXPECT_EQ(knob->getHitRect(), expected);
        }
    }
    // The meters are of the knobs' class and bound in the same way; being disabled is what sets
    // them apart.
    for (const auto& [control, id] : {std::pair{ids::kInputLeftMeter, u"I12"},
                                      {ids::kInputRightMeter, u"I13"},
                                      {ids::kOutputLeftMeter, u"O14"},
                                      {ids::kOutputRightMeter, u"O15"}}) {
        auto* meter = dynamic_cast<SelectorControlQaln*>(ui.findControl(control));
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->parameter(), &parameter(id));
        EXPECT_FALSE(meter->isEnabled()) << "a meter is not moved by the user";
    }
    // The peak controls share the mix mode's switch class but must be disabled, so the expected
    // state is part of each row.
    for (const auto& [control, id, enabled] : {std::tuple{ids::kMixMode, u"M10", true},
                                               {ids::kPeakLeft, u"P16", false},
                                               {ids::kPeakRight, u"P17", false}}) {
        auto* button = dynamic_cast<SwitchControlQaln*>(ui.findControl(control));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parameter(), &parameter(id));
        EXPECT_EQ(button->isEnabled(), enabled);
    }

    // Fatal, because the next line dereferences the options form.
    ASSERT_NE(ui.optionsForm(), nullptr) << "the sub-form's class makes the options form";
    const Vesk::Form& options = *ui.optionsForm();
    EXPECT_EQ(ui.optionsForm()->getComponent(), &plugIn->component());
    // The cast is part of the check: a plain selector in either place would give null here.
    for (const auto& [control, id, label] :
         {std::tuple{ids::kInput, u"I21", ids::kInputLabel}, {ids::kOutput, u"O22", ids::kOutputLabel}}) {
        auto* gain = dynamic_cast<SelectorControlQalnSplitRange*>(options.findControl(control));
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->parameter(), &parameter(id));
        ASSERT_NE(gain->getValueDisplay(), nullptr);
        EXPECT_EQ(gain->getValueDisplay()->getId(), label);
        EXPECT_FLOAT_EQ(gain->getSplit(), 0.5f);
    }
    // Looked up in options and not in ui, since these switches are controls of the sub-form.
    for (const auto& [control, id] :
         {std::pair{ids::kColour, u"C9"}, {ids::kAudioAnalysis, u"R23"}, {ids::kQuantization, u"Q25"}}) {
        auto* button = dynamic_cast<SwitchControlQaln*>(options.findControl(control));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parameter(), &parameter(id));
    }
    EXPECT_NE(ui.display(), nullptr) << "the generic control of the display's class is the display";
}

TEST_F(KV70ProductForm, theLengthButtonsDoubleAndHalveWithinOneTo16AndAlwaysWriteTheLength) {
    Varn96UI& ui = open();
    struct Case {
        std::int32_t start;
        std::int32_t button;
        std::int32_t expected;
        const char* shown;
        const char* half;
        const char* catches;
    };
    // The length moves by factors of two and stops at 1 and 16. The second label shows the
    // whole-number half, so a length of 1 gives 1 / 2 = 0.
    const Case cases[] = {
        {1, ids::kHalveButton, 1, "1", "0", "halving at 1 s stays at 1 s"},
        {16, ids::kDoubleButton, 16, "16", "8", "doubling at 16 s stays at 16 s"},
        {4, ids::kDoubleButton, 8, "8", "4", "4 s doubled"},
        {8, ids::kHalveButton, 4, "4", "2", "8 s halved"},
        {2, ids::kHalveButton, 1, "1", "0", "the half of 1 s shows as 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        set(u"R24", static_cast<float>(c.start));
        // Fatal, because the button works from the form's length: with a wrong start the checks
        // below would say nothing.
        ASSERT_EQ(ui.analysisLength(), c.start);
        // Behind the form's back: the button writes its length, even one that did not change.
        parameter(u"R24").setInt(5);
        // No poll has run since the 5 was written, so the form still works from its own length: a
        // start of 4 is doubled to 8, not 5 to 10. As no row expects 5, the last check in the loop
        // proves that the button wrote the parameter.
        ui.controlEvent(c.button, kCommand, nullptr);
        EXPECT_EQ(ui.analysisLength(), c.expected);
        EXPECT_EQ(labelText(ui, ids::kLengthLabel), c.shown);
        EXPECT_EQ(labelText(ui, ids::kHalfLengthLabel), c.half);
        EXPECT_EQ(parameter(u"R24").asInt(), c.expected);
    }
}

TEST_F(KV70ProductForm, theRoomAlgorithmHidesTheColourControlsAndGivesThePredelay231Steps) {
    Varn96UI& ui = open();
    ASSERT_NE(ui.optionsForm(), nullptr);
    auto* predelay = dynamic_cast<SelectorControlQaln*>(ui.findControl(ids::kPredelay));
    ASSERT_NE(predelay, nullptr);
    struct Case {
        float algorithm;
        bool coloured;
        std::int32_t steps;
    };
    // Algorithm 2 comes first and hides the colour controls, so the two rows after it also show
    // that they come back.
    for (const Case& c : {Case{2.0f, false, 231}, Case{0.0f, true, 128}, Case{1.0f, true, 128}}) {
        SCOPED_TRACE(c.algorithm);
        set(u"T8", c.algorithm);
        // The caption and its switch must come and go together, or one would be left standing
        // alone.
        for (const std::int32_t id : {ids::kColourLabel, ids::kColour}) {
            const Vesk::Control* control = ui.optionsForm()->findControl(id);
            EXPECT_TRUE(c.coloured ? shownAndEnabled(control) : hiddenAndDisabled(control)) << id;
        }
        // Algorithm 2 gives 231 / 0.5 = 462 steps, the other two 128 / 0.5 = 256.
        EXPECT_EQ(predelay->getStepCount(), c.steps * 2) << "positions over the fine factor 0.5";
        EXPECT_FLOAT_EQ(predelay->getStepScale(), 0.5f);
        EXPECT_EQ(predelay->getPixelsPerStep(), 2);
    }
}

// The live display needs three things at once: analysis switched on, an activated form and a
// visible display. The test takes each of them away in turn while the other two hold.
TEST_F(KV70ProductForm, audioAnalysisOffStopsTheLiveDisplayAndActivationKeepsItOff) {
    Varn96UI& ui = open();
    ASSERT_NE(ui.display(), nullptr);
    EXPECT_TRUE(ui.display()->isConfigured()) << "configured at the editor's rate";
    ui.formActivated();
    EXPECT_TRUE(ui.isDisplayActive()) << "analysis on and the display visible";
    set(u"R23", 0.0f);
    EXPECT_FALSE(ui.isAnalysisOn());
    EXPECT_FALSE(ui.isDisplayActive());
    // A full round of deactivation and activation with analysis off: activation has to respect the
    // switch and not simply start the display.
    ui.formDeactivated();
    ui.formActivated();
    EXPECT_FALSE(ui.isDisplayActive()) << "activation does not bring back what the switch turned off";
    set(u"R23", 1.0f);
    // The form is still activated here, so the switch alone starts the display again.
    EXPECT_TRUE(ui.isDisplayActive());
    ui.formDeactivated();
    EXPECT_FALSE(ui.isDisplayActive()) << "a deactivated form shows no live analysis";
    ui.formActivated();
    EXPECT_TRUE(ui.isDisplayActive());
    ui.showOptionsView();
    EXPECT_FALSE(ui.isDisplayActive()) << "a hidden display is not live";
}

TEST_F(KV70ProductForm, opensWithTheStoredLengthAndItsHalfInTheLabels) {
    for (const auto& [length, shown, half] :
         {std::tuple{4, "4", "2"}, std::tuple{16, "16", "8"}, std::tuple{1, "1", "0"}}) {
        SCOPED_TRACE(length);
        // Written before the form is opened, with no poll afterwards, so the labels checked below
        // get their text from the loading itself.
        parameter(u"R24").setInt(length);
        // The first pass has no form yet. Later passes unload the old form while its manager is
        // still there, then drop that manager, because open() destroys the form it was given.
        if (form != nullptr) form->unloadResources();
        manager = std::make_unique<Qaln::GUI::FormManager>();
        Varn96UI& ui = open();
        EXPECT_EQ(ui.analysisLength(), length);
        EXPECT_EQ(labelText(ui, ids::kLengthLabel), shown);
        EXPECT_EQ(labelText(ui, ids::kHalfLengthLabel), half);
        EXPECT_TRUE(ui.findControl(ids::kLengthLabel)->isVisible());
    }
}

TEST_F(KV70ProductForm, theViewSwitchesShowOneViewAndTheMixModeShowsTheWetMark) {
    Varn96UI& ui = open();
    const auto* options = ui.findControl(ids::kOptions);
    const auto* analysisSwitch = dynamic_cast<Vesk::SwitchControl*>(ui.findControl(ids::kAnalysisView));
    const auto* optionsSwitch = dynamic_cast<Vesk::SwitchControl*>(ui.findControl(ids::kOptionsView));
    ASSERT_NE(options, nullptr);
    ASSERT_NE(analysisSwitch, nullptr);
    ASSERT_NE(optionsSwitch, nullptr);
    // These controls make up the analysis view and must appear and vanish together; the options
    // view is the one sub-form control found above.
    const std::int32_t analysisControls[] = {ids::kDisplay,      ids::kLengthLabel, ids::kHalfLengthLabel,
                                             ids::kDoubleButton, ids::kHalveButton, ids::kAnalysisCaption};
    struct Case {
        std::int32_t command; // 0: as opened
        bool analysis;
    };
    // The last row returns to the analysis view, so the way back is checked as well as the way
    // there.
    for (const Case& c : {Case{0, true}, Case{ids::kOptionsView, false}, Case{ids::kAnalysisView, true}}) {
        SCOPED_TRACE(c.command);
        if (c.command != 0) ui.controlEvent(c.command, kCommand, nullptr);
        for (const std::int32_t id : analysisControls) {
            const Vesk::Control* control = ui.findControl(id);
            EXPECT_TRUE(c.analysis ? shownAndEnabled(control) : hiddenAndDisabled(control)) << id;
        }
        EXPECT_TRUE(c.analysis ? hiddenAndDisabled(options) : shownAndEnabled(options));
        // The two switches act as a pair: one has state 1 and the other 0, also right after
        // opening, when neither has been pressed.
        EXPECT_EQ(analysisSwitch->getState(), c.analysis ? 1 : 0);
        EXPECT_EQ(optionsSwitch->getState(), c.analysis ? 0 : 1);
    }

    const Vesk::Control* wet = ui.findControl(ids::kWetMark);
    ASSERT_NE(wet, nullptr);
    // The mark stays disabled even while it is shown, so the loop below compares its visibility
    // alone and cannot use shownAndEnabled.
    EXPECT_FALSE(wet->isEnabled());
    // The value 1 hides the mark and 0 shows it; taking both in turn makes the form react to a
    // change and not just keep the state it opened with.
    for (const auto& [value, visible] : {std::pair{1.0f, false}, std::pair{0.0f, true}}) {
        set(u"M10", value);
        EXPECT_EQ(wet->isVisible(), visible) << value;
    }
}

TEST_F(KV70ProductForm, refusesAMissingOrCutFormRecordAndKeepsNoHalfForm) {
    Zh::Rwo::AppModule* started = Zh::Rwo::AppModule::instance();
    ASSERT_NE(started, nullptr);
    std::unique_ptr<Zh::Zbl::ResourceStream> whole(started->openResourceStream(ids::kProductForm, "FRM", 1));
    ASSERT_TRUE(whole);
    // Nothing has been read from the stream yet, so the bytes remaining are the size of the whole
    // record.
    const auto size = static_cast<std::size_t>(whole->storage().bytesRemaining());
    std::vector<std::uint8_t> bytes(size);
    // A short read would leave zeros at the end of bytes, and the half registered below might no
    // longer be a true piece of the form.
    ASSERT_EQ(whole->storage().read(bytes.data(), static_cast<std::uint32_t>(size)),
              static_cast<std::uint32_t>(size));
    // Records of ids no product form uses: the first half of the product form's, and none at all.
    constexpr std::uint16_t kCut = 901;
    // Just the first size / 2 bytes go under the new id, so the record begins like a good form and
    // breaks off in the middle.
    ASSERT_TRUE(Zh::Zbl::registerModuleResource(started->getHandle(), "FRM", kCut, bytes.data(),
                                                static_cast<std::uint32_t>(size / 2)));
    // A form of the test's own that the manager never sees. It is destroyed when the test body
    // ends, before the fixture closes the plug-in whose component it uses.
    Varn96UI refused(&plugIn->component());
    EXPECT_FALSE(refused.loadResource(kCut)) << "a record cut in half";
    EXPECT_TRUE(refused.getControls().empty()) << "no control of the cut record stays";
    EXPECT_FALSE(refused.loadResource(902)) << "no record";
    EXPECT_TRUE(refused.getControls().empty());
    // The same object is used again on purpose: a refusal must leave it empty and still able to
    // load.
    EXPECT_TRUE(refused.loadResource(ids::kProductForm)) << "the whole record still loads after a refusal";
    EXPECT_EQ(refused.getSize().x, 640) << "and sizes the form's view";
}

TEST_F(KV70ProductForm, theAudioUnitFeedsTheFormsAnalyserOnlyWhileTheFormExists) {
    // The attached analyser is read through the product's own audio class, hence the cast; null
    // would mean that the component made another kind of audio.
    auto* unit = dynamic_cast<Zh::VARN96::COMP::Varn96AU*>(plugIn->component().audio());
    ASSERT_NE(unit, nullptr);
    Varn96UI& ui = open();
    EXPECT_EQ(unit->spectrumAnalyzer(), &ui.spectrumAnalyzer());
    // Manager and form go in the fixture's order, and its destructor then finds both null. The
    // audio unit belongs to the plug-in and lives on, so an analyser still attached would leave it
    // with a pointer into a destroyed form.
    manager.reset();
    form.reset();
    EXPECT_EQ(unit->spectrumAnalyzer(), nullptr) << "the analyser is handed back before it goes";
}

TEST_F(KV70ProductForm, theMainFormShowsTheFormTheComponentMadeWhichStaysTheComponentsWhenHandedBack) {
    Zh::VARN96::COMP::Varn96& component = plugIn->component();
    // open() is not used here: showing the main form brings up the product form that the component
    // makes and owns. That is why product below is a bare pointer which the test never deletes.
    auto main = std::make_unique<Qaln::APP::MainForm>(plugIn->presetLink());
    // A height of 40 stands for a bare header, so the product form's share can be read off the new
    // size: 40 + 360 = 400.
    main->setSize({640, 40});
    manager->setMainForm(main.get());
    auto* product = dynamic_cast<Varn96UI*>(component.mainForm());
    ASSERT_NE(product, nullptr) << "the component's factory made the product form";
    EXPECT_EQ(main->getSize(), (Zh::Zbl::Point{640, 40 + 360})) << "the header over the product form";
    EXPECT_TRUE(product->isLoaded());
    auto* unit = dynamic_cast<Zh::VARN96::COMP::Varn96AU*>(component.audio());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->spectrumAnalyzer(), &product->spectrumAnalyzer()) << "the audio unit feeds the form";

    component.editorOpened();
    EXPECT_TRUE(product->isDisplayActive()) << "the editor's opening makes the live display active";
    component.editorClosed();
    EXPECT_FALSE(product->isDisplayActive()) << "and its closing inactive";
    component.editorOpened();
    EXPECT_TRUE(product->isDisplayActive());
    // The change goes through the component and not straight to the form; from 44100 to 96000 Hz
    // the display's half size rises from 512 to 1024.
    component.setSampleRate(96000.0f, 512);
    ASSERT_NE(product->display(), nullptr);
    EXPECT_EQ(product->display()->halfSize(), 1024) << "a rate change reaches the shown form";

    // The main form hands the product form back before the manager goes; the component deletes it at its end.
    main->releaseForms();
    EXPECT_FALSE(product->isLoaded());
    EXPECT_EQ(component.mainForm(), product) << "the form handed back still has its owner";
    // The manager was given the main form's bare pointer, so it goes before the main form does.
    manager.reset();
    main.reset();
}

TEST_F(KV70ProductForm, aPlugInDeletedWithoutTheHostsCloseLetsItsEditorGoBeforeTheComponent) {
    AEffect* effect = plugIn->getAeffect();
    ERect* rect = nullptr;
    // Asking for the editor's size, as a host does, is enough to have the forms built; the next
    // check confirms it by finding the component's main form.
    ASSERT_NE(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 0) << "the editor's forms built";
    ASSERT_NE(dynamic_cast<Varn96UI*>(plugIn->component().mainForm()), nullptr);
    // The editor's main form still shows the product form, which the component deletes.
    delete plugIn;
    // Keeps the fixture's destructor from closing a plug-in that is gone. No check follows the
    // delete: the test passes by getting through it.
    plugIn = nullptr;
}

TEST_F(KV70ProductForm, aNewSampleRateConfiguresTheDisplayAgain) {
    Varn96UI& ui = open();
    ASSERT_NE(ui.display(), nullptr);
    EXPECT_EQ(ui.display()->halfSize(), 512);
    ui.setSampleRate(96000.0f);
    EXPECT_FLOAT_EQ(ui.sampleRate(), 96000.0f);
    EXPECT_EQ(ui.display()->halfSize(), 1024);
    // Configuring the display anew must not reset the length, which still has to equal the
    // parameter that this test never changed.
    EXPECT_EQ(ui.analysisLength(), parameter(u"R24").asInt()) << "the stored length again";
}

TEST_F(KV70ProductForm, drawsBothViewsWithTheirLabelsInTheFormsOwnArea) {
    Varn96UI& ui = open();
    const Zh::Zbl::Point size = ui.getSize();
    ASSERT_EQ(size.x, 640);
    ASSERT_EQ(size.y, 360);
    ASSERT_NE(ui.optionsForm(), nullptr);
    // Every label was fitted in the font it shows its text in: fitting it again changes nothing.
    for (const Vesk::Form* inside :
         {static_cast<const Vesk::Form*>(&ui), static_cast<const Vesk::Form*>(ui.optionsForm())}) {
        for (Vesk::Control* control : inside->getControls()) {
            auto* label = dynamic_cast<Vesk::LabelControl*>(control);
            if (label == nullptr) continue;
            // The rectangle and the text are saved before the label is emptied. Emptying it makes
            // the second setText a real change, so the label is fitted anew and a stale rectangle
            // shows as a difference.
            const Zh::Zbl::Rect fitted = label->getRect();
            const String shown = label->getItem().getText();
            label->setText(String());
            label->setText(shown);
            EXPECT_EQ(label->getRect(), fitted) << utf8(shown) << " is cut";
        }
    }
    for (const auto& [view, name] :
         {std::pair{ids::kAnalysisView, "analysis"}, {ids::kOptionsView, "options"}}) {
        SCOPED_TRACE(name);
        ui.controlEvent(view, kCommand, nullptr);
        Zh::Rwo::Picture canvas;
        canvas.resize(size.x, size.y, true);
        // Magenta marks what has not been painted. A pixel that still has this colour after
        // drawing was covered by nothing; the count below masks off the alpha byte and looks at
        // all 640 * 360 = 230400 pixels.
        canvas.clear(0xFFFF00FF);
        ui.draw(canvas, Zh::Zbl::Region(Zh::Zbl::Rect{0, 0, size.x, size.y}));
        std::int32_t unpainted = 0;
        for (std::int32_t y = 0; y < size.y; ++y)
            for (std::int32_t x = 0; x < size.x; ++x)
                if ((canvas.pixelAt(x, y) & 0xFFFFFFu) == 0xFF00FFu) ++unpainted;
        EXPECT_EQ(unpainted, 0) << "every pixel of the form is painted";
        EXPECT_FALSE(toolkit_test::saveCapturePng(canvas, std::string("product-form-") + name).empty());
    }
}

TEST_F(KV70ProductForm, everyOnOffSwitchShowsItsStateInItsRimAndItsFace) {
    Varn96UI& ui = open();
    ASSERT_NE(ui.optionsForm(), nullptr);
    const Zh::Zbl::Point size = ui.getSize();
    const Vesk::Control* optionsArea = ui.findControl(ids::kOptions);
    ASSERT_NE(optionsArea, nullptr);
    struct Switch {
        // Chooses the form whose findControl is asked for the id, and later whether the position
        // has to be shifted.
        bool inOptions;
        std::int32_t id;
    };
    const Switch switches[] = {{false, ids::kMixMode},      {false, ids::kPeakLeft},
                               {false, ids::kPeakRight},    {false, ids::kAnalysisView},
                               {false, ids::kOptionsView},  {true, ids::kColour},
                               {true, ids::kAudioAnalysis}, {true, ids::kQuantization}};
    // The switch face's frames: a thin grey rim round a light face off, a red rim round a warm face on.
    struct Look {
        std::int32_t state;
        std::uint32_t rim;
        std::uint32_t face;
    };
    const Look looks[] = {{0, 0x96928Au, 0xF6F5F2u}, {1, 0xAF2908u, 0xF7D6C4u}};
    for (const auto& [view, name] :
         {std::pair{ids::kAnalysisView, "analysis"}, {ids::kOptionsView, "options"}}) {
        ui.controlEvent(view, kCommand, nullptr);
        for (const Look& look : looks) {
            SCOPED_TRACE(std::string(name) + (look.state != 0 ? " on" : " off"));
            // The states are set after the view is chosen, because that event sets the two view
            // switches itself. A control that is missing is passed over here and reported by the
            // ASSERT further down.
            for (const Switch& s : switches) {
                const Vesk::Form& inside = s.inOptions ? *ui.optionsForm() : static_cast<Vesk::Form&>(ui);
                if (auto* button = dynamic_cast<Vesk::SwitchControl*>(inside.findControl(s.id)))
                    button->setState(look.state);
            }
            Zh::Rwo::Picture canvas;
            canvas.resize(size.x, size.y, true);
            canvas.clear(0xFFFF00FF);
            ui.draw(canvas, Zh::Zbl::Region(Zh::Zbl::Rect{0, 0, size.x, size.y}));
            EXPECT_FALSE(toolkit_test::saveCapturePng(canvas, std::string("product-form-switches-") + name +
                                                                  (look.state != 0 ? "-on" : "-off"))
                             .empty());
            for (const Switch& s : switches) {
                // The sub-form's switches can be seen in the options view alone, while those of
                // the main form are sampled in both views.
                if (s.inOptions && view != ids::kOptionsView) continue;
                SCOPED_TRACE(s.id);
                const Vesk::Form& inside = s.inOptions ? *ui.optionsForm() : static_cast<Vesk::Form&>(ui);
                const Vesk::Control* button = inside.findControl(s.id);
                ASSERT_NE(button, nullptr);
                Zh::Zbl::Rect at = button->getRect();
                if (s.inOptions) {
                    const Zh::Zbl::Rect area = optionsArea->getRect();
                    // A switch's rectangle is relative to its own form, the canvas to the main
                    // form. With an options area whose left is 100, a switch at 10 is sampled at
                    // 110.
                    at = {at.left + area.left, at.top + area.top, at.right + area.left, at.bottom + area.top};
                }
                EXPECT_EQ(canvas.pixelAt(at.left, at.top + at.height() / 2) & 0xFFFFFFu, look.rim)
                    << "its rim";
                // The right and bottom edges are exclusive: the last column is right - 1, and the
                // point 3 pixels in from the far corner is at right - 4 and bottom - 4.
                EXPECT_EQ(canvas.pixelAt(at.right - 1, at.top + at.height() / 2) & 0xFFFFFFu, look.rim);
                EXPECT_EQ(canvas.pixelAt(at.left + 3, at.top + 3) & 0xFFFFFFu, look.face) << "its face";
                EXPECT_EQ(canvas.pixelAt(at.right - 4, at.bottom - 4) & 0xFFFFFFu, look.face);
            }
        }
    }
}

} // namespace

namespace {

TEST_F(KV70ProductForm, theDisplayPaintsTheReverbsDecayInItsFrameWhileTheFormIsShown) {
    Varn96UI& ui = open();
    ASSERT_NE(ui.display(), nullptr);
    // Without live analysis the display shows the decay picture alone, at its own weight.
    set(u"R23", 0.0f);
    const Zh::Zbl::Rect frame = ui.display()->getRect();
    const Zh::Zbl::Point size = ui.getSize();
    Zh::Rwo::Picture canvas;
    canvas.resize(size.x, size.y, true);
    // Each paint wakes the display's worker, which renders the next frame and morphs towards the decay
    // picture once the impulse response is there.
    const std::uint32_t backgroundRed = (ui.display()->backgroundColour() >> 16) & 0xFFu;
    // More than a twentieth of the frame has to light up: a frame of 400 by 200 would need over
    // 4000 pixels.
    const std::int32_t wanted = frame.width() * frame.height() / 20;
    std::int32_t lit = 0;
    // Generous: a sanitized build on a small, busy machine renders the response in many seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // Ends as soon as enough pixels are lit. On a timeout lit keeps the count of the last frame,
    // so the check below fails and the test does not hang.
    while (lit <= wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ui.invalidateAll();
        ui.draw(canvas, Zh::Zbl::Region(Zh::Zbl::Rect{0, 0, size.x, size.y}));
        // Counted afresh for each frame; a running total would let a few lit pixels reach the goal
        // over many frames.
        lit = 0;
        for (std::int32_t y = frame.top; y < frame.bottom; ++y)
            for (std::int32_t x = frame.left; x < frame.right; ++x)
                if (((canvas.pixelAt(x, y) >> 16) & 0xFFu) >= backgroundRed + 40u) ++lit;
    }
    EXPECT_GT(lit, wanted) << "the decay lights part of the display's frame in red";
    EXPECT_FALSE(toolkit_test::saveCapturePng(canvas, "product-form-decay").empty());
}

} // namespace
