/*
 * Runs a measure-then-match session over the equaliser editor: two spectrum presenters gather
 * input and reference, the match engine works on their difference, and its bands go into free band
 * slots of the plug-in. The editor's matchMode steers it: 0 is closed, 1 analyses, 2 lets the
 * slider choose how many bands are applied. Clicks change the mode, matchModeChanged adapts the
 * controls, and a timer keeps the instructions current during analysis. appliedBands remembers the
 * slots taken, in result order, so bands come and go at its end. applyMatchedBands reads the mode,
 * so the mode must be set first.
 */
#include "products/kel-m/interface/KelMEQMatchPanel.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/PresetMenuItem.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/SpectrumPresenter.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/Presets.h"
#include "products/kel-m/EQMatchEngine.h"
#include "products/kel-m/KelMPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

// Named inside: the library's files are compiled in groups.
namespace {
namespace eqmatch {

constexpr float kPanelX = 496.0f;
constexpr float kPanelY = 382.0f;
constexpr int kHitThreshold = 128;

constexpr float kButtonY = 461.0f;
constexpr float kButtonWidth = 68.0f;
constexpr float kRecordButtonWidth = 30.0f;
// Buttons 0 to 5: input record, reference record, reference, "Match >", "< Analyze", "Finish".
constexpr std::array<float, 6> kButtonX{517.0f, 669.0f, 577.0f, 729.0f, 517.0f, 729.0f};
// A record label starts at its button's x plus the gap, plus one step for the reference. Input:
// 517 + 36 = 553, and its width of 24 ends at 577, where the reference button begins. Reference:
// 669 + 36 + 17 = 722, and 7 more reaches "Match >" at 729. Moving a button means recomputing
// these.
constexpr float kRecordLabelGap = 36.0f;
constexpr float kRecordLabelStep = 17.0f;
/** The record labels reach the next control: the reference button, or "Match >". */
constexpr std::array<float, 2> kRecordLabelWidth{24.0f, 7.0f};
constexpr float kRecordLabelHeight = 22.0f;
constexpr gui::Color kDimWhite{255, 255, 255, 128};
constexpr int kIdleTextOpacity = 128;
constexpr int kDisabledOpacity = 128;
constexpr float kReferenceWidthNone = 122.0f;
constexpr float kReferenceWidthSource = 90.0f;
constexpr float kIconInset = 6.0f;

constexpr float kStatusX = 516.0f;
constexpr float kStatusY = 410.0f;
constexpr float kInstructionX = 556.0f;
constexpr float kInstructionY = 406.0f;
constexpr float kInstructionWidth = 234.0f;
constexpr float kInstructionHeight = 48.0f;
constexpr float kLabelsX = 520.0f;
constexpr float kLabelsY = 487.0f;
constexpr float kSliderX = 598.0f;
constexpr float kSliderY = 464.0f;
constexpr float kSliderWidth = 100.0f;
constexpr float kSliderHeight = 16.0f;
constexpr float kCountX = 704.0f;
constexpr float kCountY = 464.0f;
constexpr float kCountWidth = 20.0f;
constexpr float kCountHeight = 16.0f;
constexpr float kCancelX = 791.0f;
constexpr float kCancelY = 400.0f;
constexpr float kCancelSide = 16.0f;

constexpr gui::Color kCountNormal{243, 175, 68, 255};
constexpr gui::Color kCountFewerFound{171, 166, 173, 255};
constexpr gui::Color kCountNoFreeBand{233, 77, 77, 255};

constexpr float kEngineLowestHz = 10.0f;
constexpr float kEngineHighestHz = 30000.0f;
// Gains up to this magnitude skip the logarithm, which has no finite result at 0. The limit itself
// would be -200 dB, already below kFloorDb, so the shortcut gives the same value as the clamp.
constexpr double kSilentGain = 1e-10;
constexpr float kFloorDb = -180.0f;
/** The Q slot's unit range: shown Q = 40^(2x - 1). */
constexpr double kQBase = 40.0;
// Shelf Q is placed on a logarithmic scale: log2(8 * Q) / 5 takes Q = 1/8 to 0 and Q = 4 to 1, a
// span of five octaves. bandQFor then feeds that position into the kQBase formula.
constexpr double kShelfQScale = 8.0;
constexpr double kShelfQOctaves = 5.0;

// Negative entries of the external spectrum choice are special cases; entries from 0 up are
// instance numbers of other plug-ins, as externalSourceName compares them.
constexpr std::int32_t kNoExternal = -1;
constexpr std::int32_t kSideChain = -2;
// Index of the analyzer's measurement that serves when the main input is the reference.
// restoreExternalSource also recognises that state by comparing the presenter's source with this
// measurement.
constexpr std::int32_t kPostMeasurement = 1;
constexpr std::int32_t kSideChainMeasurement = 2;
constexpr std::int32_t kSpeakersAll = 1;
constexpr int kSpectrumFolder = 0;

constexpr const char* kInputRecordHelp =
    "Use the Input Record button to control whether the plug-in listens to the main input signal or ignores it "
    "at the moment. This lets you choose which parts of a track you want to analyze.";
constexpr const char* kReferenceRecordHelp =
    "Use the Reference Record button to control whether the plug-in listens to the reference signal: either the "
    "main input signal, or the currently selected external spectrum (chosen in the analyzer panel), depending on "
    "which reference signal type is selected. This lets you select which parts of a track you want to analyze.";
constexpr const char* kReferenceHelp =
    "Click the Reference button to choose the type of reference signal used by EQ Match: a previously saved "
    "reference spectrum, the main plugin input, or the currently selected external spectrum (chosen in the "
    "analyzer panel). You can also save the current input spectrum as a reference spectrum for later use.";
constexpr const char* kMatchHelp =
    "After you have analyzed the input signal and have chosen a reference, and you notice that the difference "
    "spectrum isn't changing much anymore, you can click the Match button, after which Kel-M will automatically "
    "add a number of EQ bands to match the measured spectrum difference.";
constexpr const char* kAnalyzeHelp =
    "Click the Analyze button to return to the previous analyze phase, and re-analyze the input and side chain "
    "signals.";
constexpr const char* kFinishHelp =
    "Click the Finish button to approve the curves added by the EQ Match engine and close the EQ Match panel.";
constexpr const char* kSliderHelp =
    "Drag the Match slider to adjust the number of bands that will be used to match the measured spectrum "
    "difference.\n\nChoosing more bands (if possible) will match even the smaller details, while choosing less "
    "bands just focuses on the main spectrum gain differences.";
constexpr const char* kCancelHelp =
    "Click the Cancel button to exit EQ Match mode right away without making changes.";

constexpr const char* kAnalysisRunsText = "You can freely stop and restart the analysis. Click Match when ready.";

// The timer reaches updateInstructions again and again with mostly unchanged values; comparing
// first means that an equal value leads to no set call at all.
template <class T> void setIfDifferent(Property<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
}

// A picture that is not there yet leaves its image empty: the panel still works, only without that art.
void loadPicture(gui::Bitmap& bitmap, const std::string& name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
    }
}
// Follows the same rule as loadPicture: a failed load ends here, so one absent icon cannot abort
// the constructor halfway.
void setStateImage(gui::Button& button, int index, const std::string& name) {
    try {
        button.setStateImage(index, name);
    } catch (const std::exception&) {
    }
}
void setIcon(gui::Button& button, const std::string& name) {
    try {
        button.setImageName(name);
    } catch (const std::exception&) {
    }
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at each position and the
// loop would never end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Decides which of the two Q conversions in bandQFor applies. A new shelf or tilt shape has to be
// listed here, or its Q is converted as for a bell or cut.
bool isShelfOrTilt(std::int32_t shape) {
    switch (shape) {
    case AnalogFilterPrototype::LowShelf:
    case AnalogFilterPrototype::LowShelfCentred:
    case AnalogFilterPrototype::HighShelf:
    case AnalogFilterPrototype::HighShelfCentred:
    case AnalogFilterPrototype::TiltShelf:
    case AnalogFilterPrototype::FlatTilt: return true;
    default: return false;
    }
}

} // namespace eqmatch
} // namespace

using Panel = KelMInterface::EQMatchPanel;

// ----- construction

Panel::EQMatchPanel(KelMInterface& owner)
    : gui::Image(owner.userInterface(), nullptr), engine(std::make_unique<EQMatchEngine>()), window(owner) {
    gui::UserInterface& surface = owner.userInterface();
    // A placement context of the panel's own: the window's builder goes on with the output panel after it.
    InterfaceBuilder place = owner.builder();
    // The copy must not carry over the window builder's pending state, origin or parent, so these
    // are reset before the panel itself is placed. Further down the parent becomes the panel,
    // which makes the following controls its children.
    place.pending = nullptr;
    place.baseOrigin = {0.0f, 0.0f};
    place.setParent(nullptr);
    eqmatch::loadPicture(picture(), "EQMatchBackground.png");
    place.placeControl(*this, eqmatch::kPanelX, eqmatch::kPanelY);
    hitThreshold.set(eqmatch::kHitThreshold);
    // Starts closed. An opacity of 0 is also what matchModeChanged takes as the sign that a
    // session opens afresh, so this is state and not only looks.
    opacity.set(0);
    place.setParent(this);

    gui::Button::Style* dark = &owner.buttonStyle(kDark);
    constexpr std::array<const char*, 6> kHelp{eqmatch::kInputRecordHelp, eqmatch::kReferenceRecordHelp,
                                               eqmatch::kReferenceHelp,    eqmatch::kMatchHelp,
                                               eqmatch::kAnalyzeHelp,      eqmatch::kFinishHelp};
    // The button index ties three things together: the position in kButtonX, the help text in
    // kHelp and the slot in buttons. Their order must stay the same. The cancel button is not in
    // these tables and is made separately below.
    for (std::size_t i = 0; i < eqmatch::kButtonX.size(); ++i) {
        const bool records = i == kInputRecord || i == kReferenceRecord;
        gui::Button* button =
            records ? new gui::ToggleButton(surface, dark) : new gui::Button(surface, dark);
        place.placeButton(*button, eqmatch::kButtonX[i], eqmatch::kButtonY);
        button->setSize(records ? eqmatch::kRecordButtonWidth : eqmatch::kButtonWidth, button->bounds().height());
        button->toolTip.set(kHelp[i]);
        button->clickedEvent.setHandler(NotifyEvent::bind(*this, &EQMatchPanel::buttonClicked));
        buttons[i] = button;
    }

    for (int which = 0; which < 2; ++which) {
        gui::Button& record = *buttons[static_cast<std::size_t>(which)];
        eqmatch::setStateImage(record, 0, "IconPause.png");
        eqmatch::setStateImage(record, 1, "IconRecord.png");
        record.imageAlignment.set(gui::Alignment::centre);
        record.on.set(true);
        const float x = eqmatch::kButtonX[static_cast<std::size_t>(which)] + eqmatch::kRecordLabelGap +
                        eqmatch::kRecordLabelStep * static_cast<float>(which);
        gui::Label& label = place.addLabel(x, eqmatch::kButtonY,
                                           eqmatch::kRecordLabelWidth[static_cast<std::size_t>(which)],
                                           eqmatch::kRecordLabelHeight);
        label.verticalLayout.set(gui::Layout::centre);
        label.setTextColor(eqmatch::kDimWhite);
        recordLabels[static_cast<std::size_t>(which)] = &label;
    }

    gui::Button& reference = *buttons[kReference];
    eqmatch::setStateImage(reference, 0, "IconSideChainMenu.png");
    eqmatch::setStateImage(reference, 1, "");
    reference.imageAlignment.set(gui::Alignment::right);
    reference.imageInset.set(eqmatch::kIconInset);
    reference.labelIdleOpacity.set(eqmatch::kIdleTextOpacity);
    reference.label(0).text.set("(Reference)");
    reference.setSize(eqmatch::kReferenceWidthNone, reference.bounds().height());
    referenceMenu = surface.createPopupMenu();
    reference.popupMenu.set(referenceMenu.get());
    // The menu is filled again at each mouse down, so the saved spectrums, the external source's
    // name and the tick marks are those of that moment.
    reference.mouseDownEvent.add(NotifyEvent::bind(*this, &EQMatchPanel::buildReferenceMenu));

    buttons[kMatch]->label(0).text.set("Match >");
    buttons[kAnalyze]->label(0).text.set("< Analyze");
    buttons[kFinish]->label(0).text.set("Finish");

    statusIcon = &place.addImage(eqmatch::kStatusX, eqmatch::kStatusY, std::string{});
    setStatusIcon(kEQMatchIcon);
    instructionLabel = &place.addLabel(eqmatch::kInstructionX, eqmatch::kInstructionY, eqmatch::kInstructionWidth,
                                       eqmatch::kInstructionHeight);
    instructionLabel->setTextColor(eqmatch::kDimWhite);
    instructionLabel->line(0).lineStyle.set(gui::Text::LineStyle::WordWrap);

    labelsImage = &place.addImage(eqmatch::kLabelsX, eqmatch::kLabelsY, std::string{});
    eqmatch::loadPicture(labelsImage->picture(), "EQMatchLabels.png");

    matchSlider = new gui::Switch(surface, *owner.sliderStyle);
    place.placeValueControl(*matchSlider, eqmatch::kSliderX, eqmatch::kSliderY);
    // Sized to its steps the slider would run far past the count label: it keeps the track's length.
    matchSlider->autoSize.set(false);
    matchSlider->setSize(eqmatch::kSliderWidth, eqmatch::kSliderHeight);
    matchSlider->maximum.set(kMaximumBands);
    matchSlider->toolTip.set(eqmatch::kSliderHelp);
    matchSlider->changedEvent.add(NotifyEvent::bind(*this, &EQMatchPanel::matchSliderChanged));
    // The slider and the band count belong to mode 2 and stay hidden until matchModeChanged shows
    // them.
    matchSlider->visible.set(false);

    bandCountLabel =
        &place.addLabel(eqmatch::kCountX, eqmatch::kCountY, eqmatch::kCountWidth, eqmatch::kCountHeight);
    bandCountLabel->verticalLayout.set(gui::Layout::centre);
    bandCountLabel->setTextColor(eqmatch::kCountNormal);
    bandCountLabel->visible.set(false);

    auto* cancel = new gui::Button(surface, &owner.buttonStyle(kPlain));
    place.placeButton(*cancel, eqmatch::kCancelX, eqmatch::kCancelY);
    cancel->setSize(eqmatch::kCancelSide, eqmatch::kCancelSide);
    eqmatch::setIcon(*cancel, "IconDelete.png");
    cancel->labelIdleOpacity.set(eqmatch::kIdleTextOpacity);
    cancel->toolTip.set(eqmatch::kCancelHelp);
    cancel->clickedEvent.setHandler(NotifyEvent::bind(*this, &EQMatchPanel::buttonClicked));
    buttons[kCancel] = cancel;

    refreshTimer = surface.createTimer();
    refreshTimer->tick.add(NotifyEvent::bind(*this, &EQMatchPanel::refreshTimerFired));
}

// The panel owns the timer through a plain pointer, so it is deleted here. It goes first, because
// its tick handler is bound to this panel and reads the presenters; the member is already null
// while the timer is being destroyed.
Panel::~EQMatchPanel() {
    delete std::exchange(refreshTimer, nullptr);
    referenceMenu.reset();
    engine.reset();
}

// ----- the presenters and the bands

SpectrumPresenter& Panel::inputPresenter() const {
    return window.spectrumPlotters[1]->spectrumPresenter();
}

SpectrumPresenter& Panel::referencePresenter() const {
    return window.spectrumPlotters[2]->spectrumPresenter();
}

// Returns, per column, what has to be added to the input to reach the reference. With reference
// -20 and input -26 a column gives 6; an active band with a response of 2 there raises it to 8.
// The length is the shorter of the two outputs, and it is empty when either has no columns.
std::vector<float> Panel::differenceCurve() const {
    const SpectrumPresenter& input = inputPresenter();
    const SpectrumPresenter& reference = referencePresenter();
    const std::int32_t n = std::min(input.outputCount(), reference.outputCount());
    std::vector<float> difference(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    // As the editor draws it: zeros until both spectra have their points, then the bands that act now added.
    if (std::min(input.pointCount(), reference.pointCount()) >= kReadyFrames)
        for (std::int32_t k = 0; k < n; ++k)
            difference[static_cast<std::size_t>(k)] = reference.output()[k] - input.output()[k];
    const EQController& e = window.editor();
    // Bypassed bands do nothing to the sound, so the bare difference is the answer.
    if (e.bypassed.get()) return difference;
    const int target = e.defaultResultCurve();
    for (const std::unique_ptr<EQController::Curve>& c : e.curves()) {
        // Skips curves that are not enabled, those with a nonzero matchAlpha, and those that do
        // not count for the current channel layout or for the result curve being matched.
        if (c->enableState() != 1 || c->matchAlpha != 0 || !e.appliesInLayout(*c) || !c->appliesToResultCurve(target))
            continue;
        // The response is read directly below, so the curve has to be brought up to date first.
        c->updateGraph();
        for (std::size_t k = 0; k < difference.size(); ++k) {
            // A curve's response begins kMargin columns before the first spectrum column:
            // difference[0] pairs with response[kMargin]. Where the response is shorter, the
            // remaining columns keep their value.
            const std::size_t column = k + static_cast<std::size_t>(EQController::kMargin);
            if (column < c->response.size()) difference[k] += c->response[column];
        }
    }
    return difference;
}

// Gives the lowest free slot, or -1 when none is left. It looks at the live "used" entries, so a
// slot taken by applyMatchedBands is no longer found on the next turn of its loop.
int Panel::firstBandNotInUse() const {
    EQParameterSetArray& sets = window.product().bandSets;
    for (int band = 0; band < sets.count(); ++band)
        if (const EQParameterSet* set = sets.set(band); set != nullptr && !set->used.entry()) return band;
    return -1;
}

// The slope is 6 per order, so order 4 gives Slope24. Orders without a slope of their own, such as
// 7, 10 or 0, fall back to Slope12 and do not round to a neighbour.
std::int32_t Panel::slopeForOrder(std::int32_t order) {
    switch (order) {
    case 1: return EQFilter::Slope6;
    case 2: return EQFilter::Slope12;
    case 3: return EQFilter::Slope18;
    case 4: return EQFilter::Slope24;
    case 5: return EQFilter::Slope30;
    case 6: return EQFilter::Slope36;
    case 8: return EQFilter::Slope48;
    case 12: return EQFilter::Slope72;
    case 16: return EQFilter::Slope96;
    default: return EQFilter::Slope12;
    }
}

// Turns the engine's Q into the Q the band shows. For other shapes it is relative to the
// Butterworth Q, so a found Q equal to that constant gives 1. For shelves and tilts, 0.7071 gives
// log2(5.657) / 5 = 0.5 and then 40^0 = 1, while 4 gives 40 and 0.125 gives 0.025. The Q must be
// above 0 because of the logarithm; isUsable sees to that.
double Panel::bandQFor(std::int32_t shape, double foundQ) {
    if (!eqmatch::isShelfOrTilt(shape)) return foundQ / static_cast<double>(AnalogFilterPrototype::kButterworthQ);
    const double d = std::log2(eqmatch::kShelfQScale * foundQ) / eqmatch::kShelfQOctaves;
    return std::pow(eqmatch::kQBase, 2.0 * d - 1.0);
}

// Frequency and Q must be positive since both go through log2. Gain only has to be finite:
// applyMatchedBands takes its magnitude and puts a floor under it, so zero and negative gains are
// acceptable.
bool Panel::isUsable(const AnalogFilterPrototype& found) {
    return std::isfinite(found.frequency) && found.frequency > 0.0 && std::isfinite(found.q) && found.q > 0.0f &&
           std::isfinite(found.gain);
}

// Makes the plug-in's bands agree with the slider, and can be called repeatedly. It rewrites slots
// it already holds, takes new ones when the count grows and frees the last ones when it shrinks.
// With 4 slots held and a count of 2, slots 0 and 1 are rewritten and the other two released.
void Panel::applyMatchedBands() {
    EQController& e = window.editor();
    // A result that would write NaN or infinity into a band is passed over, as if the engine had not found it.
    std::vector<const AnalogFilterPrototype*> usable;
    for (const AnalogFilterPrototype& found : foundBands)
        if (isUsable(found)) usable.push_back(&found);

    // Outside mode 2 the count stays 0, so the call releases all slots in appliedBands. Going back
    // to analysis relies on this.
    int n = 0;
    if (e.matchMode == 2) {
        n = matchSlider->value.get();
        char text[16];
        std::snprintf(text, sizeof text, "%d", n);
        eqmatch::setIfDifferent(bandCountLabel->line(0).text, std::string{text});
        // The label keeps the number asked for and only its colour tells that fewer exist. With
        // the slider at 8 and 5 usable results it shows "8" in the dimmer colour, and 5 bands are
        // written.
        const bool fewerFound = static_cast<int>(usable.size()) < n;
        bandCountLabel->setTextColor(fewerFound ? eqmatch::kCountFewerFound : eqmatch::kCountNormal);
        if (fewerFound) n = static_cast<int>(usable.size());
    }

    KelMPlugin& core = window.product();
    // The bracket groups the writes to the bands into one change. The loop below is left with
    // break and not return, so that endChange is still reached.
    core.beginChange();
    for (int i = 0; i < n; ++i) {
        int band;
        // Since i grows by one and each turn adds at most one slot, the size is either equal to i,
        // which calls for a new slot, or larger, which means slot i is already held.
        if (static_cast<std::size_t>(i) == appliedBands.size()) {
            band = firstBandNotInUse();
            if (band < 0) {
                // Bands written so far stay in place; the colour tells the user that the count
                // could not be reached.
                bandCountLabel->setTextColor(eqmatch::kCountNoFreeBand);
                break;
            }
            appliedBands.push_back(band);
        } else {
            band = appliedBands[static_cast<std::size_t>(i)];
        }
        EQParameterSet& set = *core.bandSets.set(band);
        const AnalogFilterPrototype& found = *usable[static_cast<std::size_t>(i)];
        set.used.selectValue(true);
        set.enabled.selectValue(true);
        set.shape.selectValue(static_cast<AnalogFilterPrototype::Shape>(found.shape));
        set.slope.selectValue(static_cast<EQFilter::Slope>(slopeForOrder(found.order)));
        // The frequency parameter is stored as log2 of Hz: 1000 Hz becomes about 9.97.
        set.frequency.setValue(static_cast<float>(std::log2(found.frequency)), 0);
        // Gain arrives as a linear factor and is stored in dB: 2 becomes about 6.02, and 0 becomes
        // -180. The sign is dropped, as the logarithm needs a positive number.
        const double magnitude = std::fabs(static_cast<double>(found.gain));
        const float gainDb = magnitude <= eqmatch::kSilentGain
                                 ? eqmatch::kFloorDb
                                 : std::max(static_cast<float>(20.0 * std::log10(magnitude)), eqmatch::kFloorDb);
        set.gain.setValue(gainDb, 0);
        // The slot may still hold settings from earlier use, so dynamics, placement and speakers
        // are written too; otherwise the band would not act as the plain stereo filter that was
        // matched.
        set.dynamicRange.setValue(0.0f, 0);
        set.q.setValue(set.q.plainToValue(static_cast<float>(bandQFor(found.shape, static_cast<double>(found.q)))), 0);
        set.stereoPlacement.selectValue(StereoPlacement::stereo);
        set.speakers.selectValue(eqmatch::kSpeakersAll);
    }
    // Frees from the end, so entry i of appliedBands still belongs to usable result i. If the loop
    // stopped for lack of slots, the list is shorter than n and nothing is released.
    while (appliedBands.size() > static_cast<std::size_t>(std::max(n, 0))) {
        if (EQParameterSet* set = core.bandSets.set(appliedBands.back())) set->used.selectValue(false);
        appliedBands.pop_back();
    }
    core.endChange();
}

// ----- states

void Panel::matchModeChanged() {
    EQController& e = window.editor();
    const int m = e.matchMode;
    if (m == 1 && opacity.get() == 0) {
        // Opened from state 0: both record again and no reference is chosen.
        buttons[kInputRecord]->on.set(true);
        buttons[kReferenceRecord]->on.set(true);
        setReferenceType(kNoReference);
    }
    // The record buttons hold the wish and the presenters' live flags follow it, so a paused
    // spectrum stays paused when analysis resumes.
    if (m == 1) {
        inputPresenter().live.set(buttons[kInputRecord]->on.get());
        referencePresenter().live.set(buttons[kReferenceRecord]->on.get());
    }
    if (m == 0) {
        // One step for the kept bands; from then on they are the user's: the grab's later notices store no
        // more steps, and a cancel in a later session never removes them.
        if (!appliedBands.empty()) window.storeUndoState(-1);
        appliedBands.clear();
        gui::fadeTo(window.animator.get(), *this, 0, 0);
        eqmatch::setIfDifferent(e.zoomable, true);
        refreshTimer->stop();
        return;
    }

    // Matching covers the full frequency range, so the view is opened to its limits first and
    // zooming is then locked to keep it there until the panel closes.
    e.minimumFrequency.set(e.minimumFrequency.lowest());
    e.maximumFrequency.set(e.maximumFrequency.highest());
    eqmatch::setIfDifferent(e.zoomable, false);
    gui::fadeTo(window.animator.get(), *this, 255, 0);
    const bool analysing = m == 1;
    // Both loops depend on the enum order: input record to Match for analysis, then Analyze and
    // Finish for matching. Analyze shares its place with input record and Finish with Match, so
    // the two groups must never show together. Cancel lies outside both ranges and stays visible.
    for (int i = kInputRecord; i <= kMatch; ++i) eqmatch::setIfDifferent(buttons[static_cast<std::size_t>(i)]->visible, analysing);
    for (int i = kAnalyze; i <= kFinish; ++i) eqmatch::setIfDifferent(buttons[static_cast<std::size_t>(i)]->visible, !analysing);
    eqmatch::setIfDifferent(bandCountLabel->visible, !analysing);
    eqmatch::setIfDifferent(matchSlider->visible, !analysing);
    eqmatch::setIfDifferent(labelsImage->visible, analysing);
    if (analysing) {
        // This interval also marks the start of analysis: updateInstructions shows its first hint
        // while it is still set.
        refreshTimer->interval.set(kAnalyseInterval);
        refreshTimer->start();
        KelMPlugin& core = window.product();
        core.analyzer.showPostProcessing.selectValue(true);
        // With no external spectrum selected there would be nothing to compare with as an external
        // reference, so the side chain is taken. An existing choice is left alone.
        if (core.analyzer.externalSpectrum.entry() == eqmatch::kNoExternal)
            core.analyzer.externalSpectrum.selectValue(eqmatch::kSideChain);
    } else {
        refreshTimer->stop();
    }
    updateInstructions();
}

// Once a tick finds either spectrum short of kReadyFrames, the timer changes to the waiting
// interval and stays there; matchModeChanged sets the first interval again on the next entry to
// mode 1. The interval is changed before the text is chosen, because the text depends on it.
void Panel::refreshTimerFired(void*) {
    if (inputPresenter().accumulatedFrames() < kReadyFrames || referencePresenter().accumulatedFrames() < kReadyFrames)
        eqmatch::setIfDifferent(refreshTimer->interval, kWaitingInterval);
    updateInstructions();
}

void Panel::matchSliderChanged(void*) {
    applyMatchedBands();
}

// ----- the buttons

void Panel::buttonClicked(void* sender) {
    EQController& e = window.editor();
    if (sender == buttons[kInputRecord] || sender == buttons[kReferenceRecord]) {
        const int which = sender == buttons[kInputRecord] ? 0 : 1;
        const bool isOn = buttons[static_cast<std::size_t>(which)]->on.get();
        setRecording(which, isOn);
        // With the main input as reference, input and reference are never recorded together.
        if (referenceType == kInputReference && isOn) {
            setRecording(1 - which, false);
            updateInstructions();
        }
    } else if (sender == buttons[kMatch]) {
        appliedBands.clear();
        const SpectrumPresenter& input = inputPresenter();
        // The engine must use the same frequency axis as the curve it gets, since the curve itself
        // carries no frequencies: its columns run from the presenter's minimum to its maximum. The
        // limits in Hz are a separate setting.
        engine->minFrequencyLog2.set(input.minimumFrequency.get());
        engine->maxFrequencyLog2.set(input.maximumFrequency.get());
        engine->minFrequency.set(eqmatch::kEngineLowestHz);
        engine->maxFrequency.set(eqmatch::kEngineHighestHz);
        const std::vector<float> difference = differenceCurve();
        // Old results go first. If the engine refuses the spectrum or finds no match, the list
        // stays empty, the slider goes to 0 and no band is added.
        foundBands.clear();
        if (engine->setSpectrum(difference.data(), static_cast<std::int32_t>(difference.size()),
                                input.sampleRate.get()) &&
            engine->match())
            foundBands = engine->results();
        // The order matters: applyMatchedBands writes bands only in mode 2. It is also called
        // directly after the slider is set, so the bands are written even if the slider already
        // had that value.
        e.setMatchMode(2);
        matchSlider->value.set(foundBands.empty() ? 0 : engine->significantBandCount());
        applyMatchedBands();
    } else if (sender == buttons[kAnalyze]) {
        // Mode 1 comes first so that applyMatchedBands sees a count of 0 and takes the matched
        // bands out. Spectra that are recording then start again without them, while paused ones
        // keep their data.
        e.setMatchMode(1);
        applyMatchedBands();
        if (buttons[kInputRecord]->on.get()) inputPresenter().resetSpectrum();
        if (buttons[kReferenceRecord]->on.get()) referencePresenter().resetSpectrum();
    } else if (sender == buttons[kCancel]) {
        // The bands are removed before the mode turns 0. appliedBands is then empty, so
        // matchModeChanged has no step to store for undo. Finish leaves the list filled, which
        // keeps the bands and stores one step.
        matchSlider->value.set(0);
        applyMatchedBands();
        e.setMatchMode(0);
    } else if (sender == buttons[kFinish]) {
        e.setMatchMode(0);
    }
}

// Sets button and presenter together; 0 is the input, other values the reference. Starting
// discards the spectrum gathered so far, while stopping keeps it, which loaded files and paused
// signals depend on.
void Panel::setRecording(int which, bool isOn) {
    gui::Button& record = *buttons[which == 0 ? kInputRecord : kReferenceRecord];
    eqmatch::setIfDifferent(record.on, isOn);
    SpectrumPresenter& presenter = which == 0 ? inputPresenter() : referencePresenter();
    presenter.live.set(isOn);
    if (isOn) presenter.resetSpectrum();
}

// ----- the reference

void Panel::presetChosen(const PresetFile& preset) {
    referenceFileChosen(preset.path);
}

void Panel::referenceFileChosen(const std::string& path) {
    setReferenceType(kFileReference, path);
}

// Switches the reference and everything that follows from it: source, recording, button text and
// width, and the instructions. The path counts only for a file. A nonempty referencePath stands
// for a loaded file in updateInstructions, so the other types clear it.
void Panel::setReferenceType(std::int32_t type, const std::string& path) {
    gui::Button& button = *buttons[kReference];
    if (type == kFileReference) {
        BinaryFileReader reader(frameworkPathOf(path));
        // A file that cannot be read ends the call before the type, path or label change, so the
        // panel still names the former reference.
        if (path.empty() || !reader.good() || !referencePresenter().readSpectrumFile(reader)) {
            window.userInterface().messageBox(kLoadFailedText + path, 0);
            return;
        }
        referencePath = path;
        eqmatch::setIfDifferent(button.label(0).text, removeExtension(fileNameOfPath(frameworkPathOf(path))));
        // The file is the reference now: recording would overwrite it when the analysis resumes.
        setRecording(1, false);
    } else {
        if (type == kInputReference) {
            referencePresenter().setSpectrumSource(&window.spectrumAnalyzer->measurement(eqmatch::kPostMeasurement));
            // The input is paused because recording of the reference starts below, and both would
            // otherwise measure the same signal at once. Its spectrum is kept.
            eqmatch::setIfDifferent(buttons[kInputRecord]->on, false);
            inputPresenter().live.set(false);
        } else {
            restoreExternalSource();
        }
        // Recording runs for the main input and for an external source, which also clears the
        // former spectrum. Without a reference it is turned off.
        setRecording(1, type != kNoReference);
        referencePath.clear();
        const std::string text = type == kNoReference      ? std::string{"(Reference)"}
                                 : type == kInputReference ? std::string{"Input"}
                                                           : externalSourceName();
        eqmatch::setIfDifferent(button.label(0).text, text);
    }
    const bool wide = type == kNoReference || type == kFileReference;
    button.setSize(wide ? eqmatch::kReferenceWidthNone : eqmatch::kReferenceWidthSource, button.bounds().height());
    referenceType = type;
    updateInstructions();
}

// Acts only while the reference presenter listens to the main input; another source is left as it
// is. An instance number of 0 or more takes the external analyzer if there is one, and the side
// chain is used in the remaining cases.
void Panel::restoreExternalSource() {
    SpectrumPresenter& presenter = referencePresenter();
    if (presenter.spectrumSource() != &window.spectrumAnalyzer->measurement(eqmatch::kPostMeasurement)) return;
    const std::int32_t chosen = window.product().analyzer.externalSpectrum.entry();
    presenter.setSpectrumSource(chosen >= 0 && window.externalAnalyzer != nullptr
                                    ? &window.externalAnalyzer->measurement(0)
                                    : &window.spectrumAnalyzer->measurement(eqmatch::kSideChainMeasurement));
}

// Gives the text for the button and the menu. An instance number that matches none of the other
// instances yields an empty name.
std::string Panel::externalSourceName() const {
    KelMPlugin& core = window.product();
    const std::int32_t chosen = core.analyzer.externalSpectrum.entry();
    if (chosen < 0) return "Side Chain";
    for (const std::unique_ptr<GenericPlugin::InstanceProxy>& other : core.otherInstances())
        if (other != nullptr && other->instanceNumber == chosen) return other->instanceName();
    return {};
}

void Panel::buildReferenceMenu(void*) {
    gui::Menu& menu = *referenceMenu;
    {
        // The entries copy what they need: the folder may be rescanned once the lock is gone.
        ScopedLock guard(pluginLock());
        if (const PresetManager* folder = window.product().presetManager(eqmatch::kSpectrumFolder)) {
            PresetMenuItem::fillFromFolder(menu, *folder, *this, false, referencePath);
        } else {
            menu.clear();
            menu.insertItem(0, std::make_unique<gui::MenuItem>(PresetMenuItem::kNoPresetsText)).enabled.set(false);
        }
    }
    // A disabled first entry stands for an empty folder and gets a text that speaks of spectrums.
    // This must come before the inserts below, after which entry 0 is "Input".
    if (gui::MenuItem* first = menu.item(0); first != nullptr && !first->enabled.get())
        first->text.set(kNoSavedSpectrumsText);

    // The tag is what referenceMenuItemChosen switches on: 0 for the input, 1 for external, 2 for
    // saving. Saved files do not pass through it; they report to the panel as presets.
    const auto choice = [this](const std::string& text, int tag) {
        auto item = std::make_unique<gui::MenuItem>(text, NotifyEvent::bind(*this, &EQMatchPanel::referenceMenuItemChosen));
        item->tag.set(tag);
        return item;
    };
    // The fixed positions push the saved files down: "Input" at 0, the external source at 1, a
    // separator at 2, the files from 3 on, then another separator and the save command.
    menu.insertItem(0, choice("Input", 0)).ticked.set(referenceType == kInputReference);
    menu.insertItem(1, choice("External: " + externalSourceName(), 1)).ticked.set(referenceType == kExternalReference);
    menu.insertSeparator(2);
    menu.addSeparator();
    menu.insertItem(menu.count(), choice("Save Input As Reference Spectrum", 2));
}

void Panel::referenceMenuItemChosen(void* item) {
    const auto* chosen = static_cast<const gui::MenuItem*>(item);
    if (chosen == nullptr) return;
    switch (chosen->tag.get()) {
    case 0: setReferenceType(kInputReference); return;
    case 1: setReferenceType(kExternalReference); return;
    case 2: break;
    default: return;
    }
    gui::UserInterface& surface = window.userInterface();
    // Saving asks for as many frames as Match does, so a stored reference is never based on less
    // data than a live one.
    if (inputPresenter().accumulatedFrames() < kReadyFrames) {
        surface.messageBox(kNoInputText, 0);
        return;
    }
    KelMPlugin& core = window.product();
    std::string folder;
    std::string extension = KelMPlugin::kSpectrumPresetExtension;
    {
        // Folder and extension are copied so that the lock is free again before the dialog runs;
        // holding it while the user browses would block other users of the lock for that long.
        ScopedLock guard(pluginLock());
        if (const PresetManager* spectra = core.presetManager(eqmatch::kSpectrumFolder)) {
            folder = spectra->path;
            if (!spectra->extension.empty()) extension = spectra->extension;
        }
    }
    std::unique_ptr<gui::OpenSaveDialog> dialog = surface.createSaveDialog();
    dialog->initialFolder.set(folder);
    dialog->filter.set("Reference Spectrums (*" + extension + ")|*" + extension + "|All Files (*.*)|*.*");
    // The default extension is passed without its dot: ".abc" becomes "abc". The text is not empty
    // here, as an empty folder extension has been ignored above, so front() has a character to
    // read.
    dialog->defaultExtension.set(extension.substr(extension.front() == '.' ? 1 : 0));
    if (dialog->run()) {
        const std::string path = dialog->fileName.get();
        if (!inputPresenter().saveSpectrumFile(systemPathOf(frameworkPathOf(path))))
            surface.messageBox(kSaveFailedText + path, 0);
    }
    // The manager is looked up again under the lock, since the earlier pointer was not protected
    // while the dialog was open. The rescan brings a new file into the next menu.
    ScopedLock guard(pluginLock());
    if (PresetManager* spectra = core.presetManager(eqmatch::kSpectrumFolder)) spectra->rescan(spectra->path);
}

// ----- the instructions

void Panel::setStatusIcon(SharedImage image) {
    // The icon's own copy is loaded by the shared image's name, so that a change of the backing scale
    // brings it again like every picture.
    const std::string& name = window.sharedImage(image).imageName();
    gui::Bitmap& own = statusIcon->picture();
    // The timer comes by here repeatedly, so a picture that already bears the name is not loaded
    // again.
    if (name.empty() || own.imageName() == name) return;
    eqmatch::loadPicture(own, name);
}

// Picks one text from the mode, the reference and the readiness of both spectra, then updates the
// Match button and the icon. A spectrum is ready from kReadyFrames frames on. The order of the
// branches counts: mode 2 wins over the reference, and a loaded file is known by its path.
void Panel::updateInstructions() {
    const EQController& e = window.editor();
    bool inputReady = inputPresenter().accumulatedFrames() >= kReadyFrames;
    bool referenceReady = referencePresenter().accumulatedFrames() >= kReadyFrames;
    // Taken before the swap further down, which gives the two flags another meaning.
    const bool bothReady = inputReady && referenceReady;
    std::string text;
    bool error = false;
    if (e.matchMode == 2) {
        text = "Drag the slider to adjust the number of bands used to approximate the measured difference curve. "
               "Click Finish when ready.";
    } else if (!referencePath.empty()) {
        text = inputReady ? std::string{"EQ Match is analyzing the input signal. "} + eqmatch::kAnalysisRunsText
                          : "Run audio through the plug-in to use as the input signal, so EQ Match can compare it to "
                            "the loaded reference spectrum.";
    } else if (referenceType == kInputReference) {
        std::string self = "input";
        std::string other = "reference";
        const bool inputOn = buttons[kInputRecord]->on.get();
        const bool referenceOn = buttons[kReferenceRecord]->on.get();
        if (inputOn || referenceOn) {
            // From here on the flags mean "this signal" and "the other signal". While the
            // reference records, "$this" becomes "reference" and "$other" becomes "input", so the
            // same sentences serve both directions.
            if (referenceOn) {
                std::swap(self, other);
                std::swap(inputReady, referenceReady);
            }
            if (!inputReady)
                text = "Run audio through the plug-in to use as the $this signal.";
            else if (referenceReady)
                text = std::string{"EQ Match is analyzing the $this signal. "} + eqmatch::kAnalysisRunsText;
            else
                text = "EQ Match is analyzing the $this signal. When ready, click the $other record button to start "
                       "analyzing the $other signal.";
        } else if (inputReady != referenceReady) {
            if (!referenceReady) self = "reference";
            text = "Click the $this record button to start analyzing the $this signal.";
        } else {
            text = "Click the input or reference record button to start analysis.";
            if (inputReady) text += " Or click Match when ready.";
        }
        eqmatch::replaceAll(text, "$this", self);
        eqmatch::replaceAll(text, "$other", other);
    } else if (referenceType == kExternalReference) {
        const bool instance = window.product().analyzer.externalSpectrum.entry() >= 0;
        if (!inputReady) {
            error = true;
            text = std::string{"Run audio through the plug-in to start EQ Match, "} +
                   (instance ? "and make sure that the reference source is producing audio."
                             : "and make sure that the side chain input is connected and receiving audio.");
        } else if (!referenceReady) {
            text = std::string{"EQ Match is analyzing the input signal. "} +
                   (instance ? "Make sure that the reference source is producing audio "
                             : "Make sure the side chain is connected and receiving audio ") +
                   "to use it as the reference signal.";
        } else {
            text = std::string{"EQ Match is analyzing the input and reference signal. "} + eqmatch::kAnalysisRunsText;
        }
    } else if (e.matchMode == 1 && refreshTimer->interval.get() == kAnalyseInterval) {
        text = "EQ Match is analyzing the input signal. Click the Reference button to choose the reference spectrum "
               "to use.";
    } else if (!inputReady) {
        error = true;
        text = "To start EQ Match, first run audio through the plug-in to use as the input signal, or to save as a "
               "future reference spectrum.";
    } else {
        text = "Click the Reference button to choose a reference spectrum, or save the input signal as a future "
               "reference spectrum.";
    }

    // Match needs both spectra; until then it is disabled and drawn at about half opacity.
    gui::Button& match = *buttons[kMatch];
    eqmatch::setIfDifferent(match.enabled, bothReady);
    eqmatch::setIfDifferent(match.opacity, bothReady ? 255 : eqmatch::kDisabledOpacity);
    setStatusIcon(error ? kEQMatchError : kEQMatchIcon);
    eqmatch::setIfDifferent(instructionLabel->line(0).text, text);
}
