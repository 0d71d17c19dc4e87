/*
 * Builds and runs an editing form: the layout comes from a form resource, the controls are tied to
 * the audio unit's parameters by string id, and two analysers drive a display. loadResource reads
 * the record, loadResources makes the fonts and wires everything up, and unloadResources undoes
 * that so the form can be loaded again. Button presses arrive in controlEvent and value changes in
 * onParameterChanged; both end in the same helpers, so the form looks the same whichever side
 * moved first. The control pointers hold only between load and unload. The form owns the spectrum
 * analyser that the audio unit feeds, which is why the destructor detaches it before freeing it.
 */
#include "products/kv70/ProductForm.h"

#include <cstdio>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/framework/gui/SelectorControlQaln.h"
#include "kv70/framework/gui/SwitchControlQaln.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/window/Module.h"
#include "products/kv70/Varn96Component.h"

namespace Zh::VARN96::COMP {

namespace {

using Qaln::COMP::ParameterBase;
using Qaln::GUI::SelectorControlQaln;
using Qaln::GUI::SelectorControlQalnSplitRange;
using Qaln::GUI::SwitchControlQaln;
using Zh::Zbl::String;

struct Steps {
    std::int32_t positions;
    float fine;
    std::int32_t pixels;
};
// Zero positions make bindControls skip setSteps, so such a selector keeps the steps it already
// has.
constexpr Steps kNoSteps{0, 0.0f, 0};

struct SelectorBinding {
    std::int32_t control;
    const char16_t* parameter;
    std::int32_t label; // 0: none
    Steps steps;
};

// A row ties a control to a parameter id, the label that shows its value and its steps: kDepth
// drives D1, shows it in label 3 and gets 71 positions. The predelay row holds only the starting
// steps, which applyAlgorithm replaces when the algorithm asks for others.
constexpr SelectorBinding kSelectors[] = {
    {forms::kPredelay, u"P0", 2, {Varn96UI::kPredelaySteps, 0.5f, 2}},
    {forms::kDepth, u"D1", 3, {71, 0.5f, 5}},
    {forms::kIntensity, u"I2", 4, {40, 0.1f, 5}},
    {forms::kModulation, u"M3", 9, kNoSteps},
    {forms::kBass, u"B4", 5, {200, 0.5f, 2}},
    {forms::kMid, u"M5", 6, {200, 0.5f, 2}},
    {forms::kCrossover, u"C6", 8, {200, 0.5f, 2}},
    {forms::kHiCut, u"H7", 7, {200, 0.5f, 2}},
    {forms::kAlgorithm, u"T8", 0, kNoSteps},
    {forms::kMix, u"D11", 10, {100, 0.1f, 3}},
};

struct Binding {
    std::int32_t control;
    const char16_t* parameter;
};
constexpr Binding kMeters[] = {{forms::kInputLeftMeter, u"I12"},
                               {forms::kInputRightMeter, u"I13"},
                               {forms::kOutputLeftMeter, u"O14"},
                               {forms::kOutputRightMeter, u"O15"}};
constexpr Binding kSwitches[] = {{forms::kMixMode, u"M10"}};
// Lamps go through the same binding as switches but are disabled afterwards, as they only show a
// value.
constexpr Binding kLamps[] = {{forms::kPeakLeft, u"P16"}, {forms::kPeakRight, u"P17"}};
constexpr Binding kOptionSwitches[] = {
    {forms::kColour, u"C9"}, {forms::kAudioAnalysis, u"R23"}, {forms::kQuantization, u"Q25"}};
constexpr SelectorBinding kOptionSelectors[] = {{forms::kInput, u"I21", forms::kInputLabel, kNoSteps},
                                                {forms::kOutput, u"O22", forms::kOutputLabel, kNoSteps}};

/** The value's hit area of the knobs that have one, relative to each knob's corner. */
struct HitArea {
    std::int32_t control;
    std::int32_t left;
    std::int32_t right;
};
// Each area is 40 wide and shares the top and bottom below, so the predelay knob gets the
// rectangle 22, 21, 62, 170. Selectors without a row keep their own hit area.
constexpr HitArea kHitAreas[] = {{forms::kPredelay, 22, 62},  {forms::kDepth, 39, 79},
                                 {forms::kIntensity, 36, 76}, {forms::kBass, 30, 70},
                                 {forms::kMid, 27, 67},       {forms::kHiCut, 23, 63}};
constexpr std::int32_t kHitTop = 21;
constexpr std::int32_t kHitBottom = 170;

struct FontSetting {
    std::int32_t size;
    std::uint8_t red, green, blue;
};
// The position gives the font's number, counted from 1: the first row becomes font 1. Reordering
// rows would therefore restyle the controls that refer to fonts by number.
constexpr FontSetting kFonts[forms::kFontCount] = {
    {11, 175, 41, 8}, {11, 20, 20, 20}, {9, 50, 50, 50}, {11, 255, 61, 13}, {11, 110, 110, 110}};
constexpr std::int32_t kFontMode = 2;

// The display's settings.
constexpr float kColourWeights[3] = {5.2f, 0.35f, 0.15f};
constexpr float kBlurWidth = 4.5f;
constexpr float kDecayLow = -20.0f;
constexpr float kDecayHigh = 20.0f;
constexpr float kLiveLow = 15.0f;
constexpr float kLiveHigh = 50.0f;
constexpr float kLowestFrequency = 80.0f;
constexpr float kHighestFrequency = 8000.0f;

/** The split-range settings of the gain selectors: positions, fine factors and pixels of both halves, split.
 */
constexpr std::int32_t kLowerPositions = 100;
constexpr std::int32_t kUpperPositions = 50;
constexpr float kLowerFine = 0.5f;
constexpr float kUpperFine = 0.2f;
constexpr std::int32_t kLowerPixels = 2;
constexpr std::int32_t kUpperPixels = 2;
// Half way is also where Display::gainDb crosses 0 dB, so the lower half covers the cut of 64 dB
// and the upper half the boost of 10 dB, each with steps of its own.
constexpr float kSplit = 0.5f;

String number(std::int32_t value) {
    // The longest value, -2147483648, needs 12 bytes with its terminator, so 16 hold any 32-bit
    // number.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return String::fromAscii(text);
}

// Gives null both when the form yields no control for the id and when the control is of another
// kind, so callers test one pointer for both cases.
template <class Kind> Kind* find(const Vesk::Form& form, std::int32_t id) {
    return dynamic_cast<Kind*>(form.findControl(id));
}

// Visibility and enabling move together so that a hidden control cannot be operated. Null is
// accepted, which lets callers pass the result of a search straight in.
void setShown(Vesk::Control* control, bool shown) {
    if (control == nullptr) return;
    control->setVisible(shown);
    control->setEnabled(shown);
}

} // namespace

// Without an owner the form still stands, with a rate of 1.0 and nothing attached. With one, the
// audio unit gets a plain pointer to the analyser and may feed it from here on, before any control
// is loaded.
Varn96UI::Varn96UI(Varn96* owner)
    : ComponentUI(owner), product(owner),
      spectrum(std::make_unique<Qaln::COMP::RealtimeAudioSpectrumAnalyzer>()),
      rate(owner != nullptr ? owner->sampleRate() : 1.0f) {
    if (Varn96AU* unit = audioUnit()) unit->attachSpectrumAnalyzer(spectrum.get());
}

// Unloading comes first because it pauses the analyser, which must still exist. The comparison
// leaves alone an analyser that another form has attached in the meantime. detachSpectrumAnalyzer
// returns only when no feed is running, so the reset that follows cannot pull the object from
// under the audio thread.
Varn96UI::~Varn96UI() {
    unloadResources();
    // No block may feed the analyser once it starts to go.
    if (Varn96AU* unit = audioUnit(); unit != nullptr && unit->spectrumAnalyzer() == spectrum.get())
        unit->detachSpectrumAnalyzer();
    spectrum.reset();
}

// Null when there is no product, no audio part, or an audio part of another kind; callers must
// allow for each.
Varn96AU* Varn96UI::audioUnit() const {
    return product != nullptr ? dynamic_cast<Varn96AU*>(product->audio()) : nullptr;
}

// Searches the list from the front and returns the first match. The parameter stays owned by the
// audio part, so the pointer must not be deleted or kept beyond that part's life.
ParameterBase* Varn96UI::parameterWithId(const char16_t* id) const {
    if (product == nullptr || product->audio() == nullptr) return nullptr;
    const String wanted(id);
    for (const auto& parameter : product->audio()->parameters())
        if (parameter->id() == wanted) return parameter.get();
    return nullptr;
}

// Reads the layout once: formRead turns repeated calls into a plain success until unloadResources
// clears it. A failure leaves the flag down, so a later call tries again.
bool Varn96UI::loadResource(std::int32_t formResource) {
    if (formRead) return true;
    Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
    // The id is narrowed to 16 bits below; without the range check 65536 would quietly open
    // resource 0.
    if (module == nullptr || formResource < 0 || formResource > 0xFFFF) return false;
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(
        module->openResourceStream(static_cast<std::uint16_t>(formResource), "FRM", 1));
    if (!stream) return false;
    // A record that fails part way leaves no half form.
    if (!Vesk::Form::read(*stream)) {
        removeAllControls();
        return false;
    }
    // The record sets the content's size only: the viewport a container shows takes it too.
    resize(Vesk::Form::getSize());
    formRead = true;
    return true;
}

// Steps depend on each other here: the record must be read before the base loads, displayControl
// is set by bindControls through onResourcesLoaded, and the options form must be found before
// bindOptions fills it. The initial state is set last, once the controls exist.
void Varn96UI::loadResources() {
    if (isLoaded()) return;
    if (!formRead) loadResource(forms::kProductForm);
    // The fonts first: the labels fit their texts in the fonts they show them in.
    if (!fontsMade) {
        fontsMade = true;
        for (std::int32_t i = 0; i < forms::kFontCount; ++i) {
            const FontSetting& f = kFonts[i];
            // Packs an opaque colour with red in the upper of the three colour bytes: 175, 41, 8
            // becomes 0xFFAF2908.
            const std::uint32_t colour = 0xFF000000u | (std::uint32_t{f.red} << 16) |
                                         (std::uint32_t{f.green} << 8) | std::uint32_t{f.blue};
            addFont(*this, i + 1, f.size, colour, 0, 0xFFFFFFFFu, kFontMode);
        }
    }
    ComponentUI::loadResources();
    // Points into the audio unit, which owns this analyser; configureAnalysers below hands it to
    // the display.
    if (Varn96AU* unit = audioUnit()) impulse = &unit->impulseResponseAnalyzer();
    if (displayControl != nullptr) {
        displayControl->setColourWeights(kColourWeights[0], kColourWeights[1], kColourWeights[2]);
        displayControl->setBlurWidth(kBlurWidth);
        displayControl->setLevels(kDecayLow, kDecayHigh, kLiveLow, kLiveHigh);
        displayControl->setFrequencyRange(kLowestFrequency, kHighestFrequency);
    }
    optionsControl = find<Vesk::SubFormControl>(*this, forms::kOptions);
    options =
        optionsControl != nullptr ? dynamic_cast<OptionsForm*>(optionsControl->getInnerForm()) : nullptr;
    // The inner form needs the product set from here.
    if (options != nullptr) options->setComponent(product);
    setShown(optionsControl, false);
    // Also applies the current algorithm, which may replace the predelay steps that bindControls
    // has set, so it has to run after the controls are bound.
    bindOptions();
    configureAnalysers();
    // The form opens in the analysis view: the options were hidden above, and the two view
    // switches are set to match.
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kAnalysisView)) view->setState(1);
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kOptionsView)) view->setState(0);
    if (Vesk::Control* mark = findControl(forms::kWetMark)) mark->setEnabled(false);
    // Brings the wet mark in line with the stored value; later changes reach it through
    // onParameterChanged.
    if (ParameterBase* mixMode = parameterWithId(u"M10")) applyMixMode(mixMode->asBool());
}

// The display is stopped while its control still exists, and the pointers are cleared only after
// the base has taken the controls away. Clearing formRead makes the next loadResources read the
// record again, since those controls are gone.
void Varn96UI::unloadResources() {
    if (!isLoaded()) return;
    if (displayControl != nullptr) displayControl->stop();
    // The audio unit may go on feeding the analyser of an unloaded form: it rests.
    spectrum->pause(true);
    ComponentUI::unloadResources();
    // The fonts go back while the manager that made them is there: the form may outlive it.
    releaseFonts();
    fontsMade = false;
    // The base removed the controls: none of them is reached from here on.
    displayControl = nullptr;
    optionsControl = nullptr;
    options = nullptr;
    formRead = false;
}

void Varn96UI::onResourcesLoaded() {
    bindControls();
}

// Pairs controls and parameters from the tables. A row whose control or parameter is missing is
// skipped without stopping the rest, and a control that is already bound is detached first, so the
// method can run again on the same controls.
void Varn96UI::bindControls() {
    displayControl = find<Qaln::GUI::RealtimeAudioDisplayControl>(*this, forms::kDisplay);
    for (const SelectorBinding& b : kSelectors) {
        auto* selector = find<SelectorControlQaln>(*this, b.control);
        ParameterBase* parameter = parameterWithId(b.parameter);
        if (selector == nullptr || parameter == nullptr) continue;
        if (b.label != 0) Qaln::GUI::linkValueDisplay(*this, b.label, b.control);
        if (selector->isBound()) selector->detach();
        selector->attach(*parameter);
        if (b.steps.positions != 0) selector->setSteps(b.steps.positions, b.steps.fine, b.steps.pixels);
    }
    for (const Binding& b : kMeters) {
        auto* meter = find<SelectorControlQaln>(*this, b.control);
        ParameterBase* parameter = parameterWithId(b.parameter);
        if (meter == nullptr || parameter == nullptr) continue;
        if (meter->isBound()) meter->detach();
        meter->attach(*parameter);
        // Meters follow their parameter but take no input, so they are disabled once attached.
        meter->setEnabled(false);
    }
    // Passing true for enabled leaves the button's state as it is; only false changes it. The form
    // is an argument because the search must happen in the form that holds the buttons.
    const auto bindSwitches = [this](const Vesk::Form& form, const Binding* first, const Binding* last,
                                     bool enabled) {
        for (const Binding* b = first; b != last; ++b) {
            auto* button = find<SwitchControlQaln>(form, b->control);
            ParameterBase* parameter = parameterWithId(b->parameter);
            if (button == nullptr || parameter == nullptr) continue;
            if (button->isBound()) button->detach();
            button->attach(*parameter);
            if (!enabled) button->setEnabled(false);
        }
    };
    bindSwitches(*this, std::begin(kSwitches), std::end(kSwitches), true);
    bindSwitches(*this, std::begin(kLamps), std::end(kLamps), false);
    for (const std::int32_t id : {forms::kLengthLabel, forms::kHalfLengthLabel})
        if (Vesk::Control* label = findControl(id)) label->setVisible(true);
    for (const HitArea& area : kHitAreas)
        if (auto* knob = find<SelectorControlQaln>(*this, area.control))
            knob->setHitRect({area.left, kHitTop, area.right, kHitBottom});
}

// Does for the options form what bindControls does for the main one, but searches in options,
// while the parameters still come from the product. The input and output selectors must be of the
// split-range kind; a plain selector under the same id is passed over.
void Varn96UI::bindOptions() {
    if (options == nullptr) return;
    for (const SelectorBinding& b : kOptionSelectors) {
        auto* selector = find<SelectorControlQalnSplitRange>(*options, b.control);
        ParameterBase* parameter = parameterWithId(b.parameter);
        if (selector == nullptr || parameter == nullptr) continue;
        Qaln::GUI::linkValueDisplay(*options, b.label, b.control);
        if (selector->isBound()) selector->detach();
        selector->attach(*parameter);
        selector->setSplitSteps(kLowerPositions, kUpperPositions, kLowerFine, kUpperFine, kLowerPixels,
                                kUpperPixels, kSplit);
    }
    for (const Binding& b : kOptionSwitches) {
        auto* button = find<SwitchControlQaln>(*options, b.control);
        ParameterBase* parameter = parameterWithId(b.parameter);
        if (button == nullptr || parameter == nullptr) continue;
        if (button->isBound()) button->detach();
        button->attach(*parameter);
    }
    // The colour controls live in the options form, so their first showing or hiding has to wait
    // until that form is there.
    if (ParameterBase* algorithm = parameterWithId(u"T8")) applyAlgorithm(algorithm->asInt());
}

// Runs at loading and again after a change of sample rate. The display gets its sources and rate
// first, then the length. A stored length in R24 wins over the form's own and is passed on with
// false, as it need not be written back to where it came from.
void Varn96UI::configureAnalysers() {
    if (displayControl != nullptr) displayControl->configure(spectrum.get(), impulse, rate);
    if (ParameterBase* stored = parameterWithId(u"R24"); stored != nullptr && audioUnit() != nullptr) {
        length = stored->asInt();
        lengthChanged(false);
    } else {
        lengthChanged(true);
    }
}

// Carries the length to the analyser, the display, both labels and, on request, the stored
// parameter. Callers that have just read R24 pass false, so that the value is not sent back to its
// source.
void Varn96UI::lengthChanged(bool withParameterUpdate) {
    if (impulse != nullptr) impulse->setLength(static_cast<float>(length));
    if (displayControl != nullptr) displayControl->setLength(static_cast<float>(length));
    if (auto* label = find<Vesk::LabelControl>(*this, forms::kLengthLabel)) label->setText(number(length));
    // The cast drops the fraction: a length of 4 shows 2 as its half, a length of 5 also shows 2.
    const float half = static_cast<float>(length) / 2.0f;
    if (auto* label = find<Vesk::LabelControl>(*this, forms::kHalfLengthLabel))
        label->setText(number(static_cast<std::int32_t>(half)));
    if (withParameterUpdate && audioUnit() != nullptr)
        if (ParameterBase* stored = parameterWithId(u"R24")) stored->setInt(length);
}

// The state is remembered even when there is no display control to pass it to.
void Varn96UI::setDisplayActive(bool active) {
    if (displayControl != nullptr) displayControl->setActive(active);
    displayActive = active;
}

void Varn96UI::onControlVisibilityChanged(Vesk::Control* control) {
    ComponentUI::onControlVisibilityChanged(control);
    // The null test matters because displayControl is null too while the form is unloaded, and two
    // nulls would compare equal. The display runs only if it is visible and analysis is switched
    // on.
    if (control != nullptr && control == displayControl) setDisplayActive(analysisOn && control->isVisible());
}

bool Varn96UI::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (eventId == kCommandEvent) {
        switch (controlId) {
        case forms::kDoubleButton:
            // Doubles until the maximum is reached and then stays there; from 4, the default of
            // R24, one press gives 8. Halving below works the same way towards the minimum, 4
            // giving 2.
            length = length < kMaximumLength ? length * 2 : kMaximumLength;
            lengthChanged(true);
            break;
        case forms::kHalveButton:
            length = length > kMinimumLength ? length / 2 : kMinimumLength;
            lengthChanged(true);
            break;
        case forms::kAnalysisView:
            showAnalysisView();
            break;
        case forms::kOptionsView:
            showOptionsView();
            break;
        default:
            break;
        }
    }
    // The base gets every event, including those handled above.
    return ComponentUI::controlEvent(controlId, eventId, payload);
}

// Swaps the two views by showing one set of controls and hiding the other, then sets both view
// switches so that just one is on.
void Varn96UI::showAnalysisView() {
    for (const std::int32_t id : {forms::kDisplay, forms::kLengthLabel, forms::kHalfLengthLabel,
                                  forms::kDoubleButton, forms::kHalveButton, forms::kAnalysisCaption})
        setShown(findControl(id), true);
    setShown(optionsControl, false);
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kAnalysisView)) view->setState(1);
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kOptionsView)) view->setState(0);
}

void Varn96UI::showOptionsView() {
    // This list must match the one in showAnalysisView: an id added to only one of them would
    // remain in, or vanish from, the wrong view.
    for (const std::int32_t id : {forms::kDisplay, forms::kLengthLabel, forms::kHalfLengthLabel,
                                  forms::kDoubleButton, forms::kHalveButton, forms::kAnalysisCaption})
        setShown(findControl(id), false);
    setShown(optionsControl, true);
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kAnalysisView)) view->setState(0);
    if (auto* view = find<Vesk::SwitchControl>(*this, forms::kOptionsView)) view->setState(1);
}

// The display resumes only if analysis is on and its view is showing, whereas the impulse analyser
// resumes in either case.
void Varn96UI::formActivated() {
    if (analysisOn && displayControl != nullptr && displayControl->isVisible()) setDisplayActive(true);
    if (impulse != nullptr) impulse->pause(false);
}

// Leaves analysisOn untouched, so formActivated can tell whether the display should run again.
void Varn96UI::formDeactivated() {
    setDisplayActive(false);
    if (impulse != nullptr) impulse->pause(true);
}

// The colour controls are shown for every algorithm but Room. The predelay steps change too, since
// the knob covers 231 ms for Room and 128 ms otherwise, as Display::predelay shows.
void Varn96UI::applyAlgorithm(std::int32_t algorithm) {
    const bool coloured = algorithm != kRoomAlgorithm;
    if (options != nullptr)
        for (const std::int32_t id : {forms::kColourLabel, forms::kColour})
            setShown(options->findControl(id), coloured);
    if (auto* predelay = find<SelectorControlQaln>(*this, forms::kPredelay))
        predelay->setSteps(coloured ? kPredelaySteps : kRoomPredelaySteps, 0.5f, 2);
}

// The mark stands for the wet setting, which is the false value, hence the negation.
void Varn96UI::applyMixMode(bool value) {
    if (Vesk::Control* mark = findControl(forms::kWetMark)) mark->setVisible(!value);
}

// Brings the form in line with a value that has changed elsewhere. Only four ids have an effect
// here, and the base is told of each change afterwards.
void Varn96UI::onParameterChanged(ParameterBase& parameter) {
    const String& id = parameter.id();
    if (id == String(u"T8")) {
        applyAlgorithm(parameter.asInt());
    } else if (id == String(u"R23")) {
        analysisOn = parameter.asBool();
        setDisplayActive(analysisOn);
    } else if (id == String(u"M10")) {
        applyMixMode(parameter.asBool());
    } else if (id == String(u"R24")) {
        length = parameter.asInt();
        // False, because R24 already holds this length.
        lengthChanged(false);
    }
    ComponentUI::onParameterChanged(parameter);
}

// The rate is kept even while unloaded, and loadResources then uses it through configureAnalysers.
// On a loaded form the analysers are set up again and the display's area is redrawn.
void Varn96UI::setSampleRate(float sampleRate) {
    rate = sampleRate;
    if (!isLoaded()) return;
    configureAnalysers();
    if (displayControl != nullptr) invalidateRect(displayControl->getRect());
}

} // namespace Zh::VARN96::COMP
