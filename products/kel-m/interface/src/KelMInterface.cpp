/*
 * Builds and runs the equaliser's window: the curve display with its spectrum plotters, the output
 * meter, the piano strip and the panels around them. The constructor makes pictures and styles
 * first, then the display, then the controls that lean on it, and last a timer that keeps the
 * analyser's sources current. Parameter changes come in through parameterChanged, which spreads
 * them to controls and layouts, while user edits go out through click handlers and the nested
 * adapters as begin, perform and end steps. The display, eqController, is the shared hub, and many
 * methods return early while it is null. Teardown runs from users to used: gestures, plotters,
 * controls, then analysers.
 */
#include "products/kel-m/interface/KelMInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/ChannelLayoutLevelMeterDelegate.h"
#include "dravenlit/interface/CollisionSpectrumPlotter.h"
#include "dravenlit/interface/EQBandPopup.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiControlManager.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/LevelMeterLabel.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/KelMEQMatchPanel.h"
#include "products/kel-m/interface/KelMParameterValueDisplay.h"
#include "products/kel-m/interface/ThresholdSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr float kMeterColumnWidth = 28.0f;
constexpr float kDisplayTopMargin = 38.0f;
// Edge masks for autoresize, built from bits: 15 sets all four, 14 leaves out bit 1, and 9 is 1 +
// 8. The names tell which window edges a control with that mask keeps its distance to.
constexpr int kFollowAllEdges = 15;
constexpr int kTopRightBottomEdges = 14;
constexpr int kLeftBottomEdges = 9;
constexpr float kPianoRollButtonLift = 43.0f;
constexpr float kPianoRollButtonSide = 18.0f;
// The two values that the threshold buttons hand to setThresholdOfSelectedBands: -20 from
// thresholdAutoButton and 0 from thresholdAutoOnButton.
constexpr float kThresholdAutoDb = -20.0f;
constexpr float kThresholdAutomatic = 0.0f;
constexpr int kHelpHintShownAndDismissable = 3;
/** The height of the second interface size: below it the display keeps only a sliver for its gain scale. */
constexpr int kSecondSizeHeight = 465;
/** The output button's text size, and the smallest it is set in to fit the button's width. */
constexpr float kOutputTextSize = 8.0f;
constexpr float kSmallestOutputTextSize = 6.0f;

constexpr const char* kPianoRollToolTip =
    "The Piano Roll button switches between the normal frequency scale and a piano roll display, clearly showing "
    "where the EQ band's frequencies are placed in relation to a grand piano's 88-key layout.\n\nOf course, you "
    "can also click and/or drag the dots on the keyboard to set frequencies quantized to musical notes.";
constexpr const char* kDynamicsWarningText =
    "You cannot combine Linear Phase processing at Very High or Maximum resolution with dynamic EQing. Dynamic "
    "EQing is disabled in this case.\n\nTo remove the warning icon, use High resolution instead to enable dynamic "
    "EQing. Alternatively, don't use dynamic EQing if you want to use the Very High or Maximum resolution "
    "settings.";

// createStyles loads entry i into sharedImages[i], and sharedImage() picks by the enum's number,
// so this order has to match SharedImage.
constexpr std::array<const char*, KelMInterface::kSharedImageCount> kSharedImageNames{
    "ControlsBackground.png", "ControlsGlow.png",  "ControlsLabels.png",      "BottomBackgroundLarge.png",
    "PeakLabelBackground.png", "EQMatchIcon.png",  "EQMatchError.png",        "ShapeEQIconsOff.png",
    "ShapeEQIconsOn.png"};

// Entry k is loaded into the display's images[k], so the position is the meaning. A name inserted
// in the middle would shift each later picture to the wrong use.
constexpr std::array<const char*, 11> kEditorImageNames{
    "CurvePeak.png",           "CurveSelect.png",       "CurvePeakLabelL.png", "CurvePeakLabelR.png",
    "CurvePeakLabelM.png",     "CurvePeakLabelS.png",   "CurvePeakSpeakerLabel.png", "SoloBorder.png",
    "CurveDynamicRange.png",   "SpectrumPeakDot.png",   "SpectrumPeakLabel.png"};

// Placements 0 to 4 (left, right, stereo, mid, side), then the end colours of their gradients.
constexpr std::array<gui::Color, 10> kPlacementColors{{{255, 255, 255, 255},
                                                       {255, 65, 65, 255},
                                                       {255, 196, 53, 255},
                                                       {125, 255, 125, 255},
                                                       {90, 211, 251, 255},
                                                       {167, 175, 180, 255},
                                                       {233, 113, 127, 255},
                                                       {243, 208, 147, 255},
                                                       {149, 235, 173, 255},
                                                       {0, 154, 211, 255}}};

// Eight base colours that bandColor repeats for higher bands, in paler versions.
constexpr std::array<gui::Color, 8> kBandColors{{{53, 200, 29, 255},
                                                 {33, 137, 225, 255},
                                                 {198, 51, 229, 255},
                                                 {248, 103, 103, 255},
                                                 {141, 103, 248, 255},
                                                 {225, 255, 144, 255},
                                                 {144, 222, 255, 255},
                                                 {0, 255, 168, 255}}};

// One row of the table below, from which createStyles makes a button style. The numbers are copied
// into the style unchecked, so a wrong value shows up as a wrong look and not as an error.
struct ButtonStyleRecipe {
    // Stem of the picture names; endings such as Normal.png are appended to it. Null gives a style
    // without pictures and with a fixed square size.
    const char* base;
    // Which of the stem's pictures to ask for. A false flag passes an empty name for that state.
    bool normal, active, down, on;
    /** The down image is the active one again. */
    bool activeAsDown;
    // Full file names that are not built from the stem. A non-null onImage takes the place of the
    // picture that the on flag would ask for.
    const char* offImage;
    const char* onImage;
    gui::Color text;
    int iconAlpha;
    // Cast straight to Button::OverlayStyle, so the numbers in the table depend on that enum's
    // order.
    int overlayStyle;
    float contentOffset;
};

constexpr gui::Color kWhite{255, 255, 255, 255};
constexpr gui::Color kGrey{200, 200, 200, 255};

// In the order of KelMInterface::ButtonStyleIndex.
constexpr std::array<ButtonStyleRecipe, KelMInterface::kButtonStyleCount> kButtonStyles{{
    {"ButtonDark", true, true, true, false, false, nullptr, nullptr, kWhite, 128, 0, 0.0f},
    {"ButtonDark", true, true, true, false, false, "ButtonDarkOff.png", "ButtonDarkYellow.png", kWhite, 128, 1, 2.0f},
    {"ButtonBar", true, true, true, true, false, nullptr, nullptr, kGrey, 255, 0, 0.0f},
    {"ButtonOutputOption", true, true, true, true, false, nullptr, nullptr, kGrey, 255, 0, 0.0f},
    {"ButtonShape", true, true, true, false, false, nullptr, nullptr, kWhite, 128, 0, 0.0f},
    {"ButtonStereo", true, true, true, false, false, nullptr, nullptr, kWhite, 128, 0, 0.0f},
    {"ButtonSolo", true, true, true, false, false, nullptr, nullptr, kWhite, 128, 0, 0.0f},
    {"ButtonHover", true, true, true, true, false, nullptr, nullptr, kGrey, 255, 1, 0.0f},
    {"ButtonGainScale", true, true, false, true, true, "ButtonGainScaleOff.png", nullptr, kWhite, 128, 0, 0.0f},
    {nullptr, false, false, false, false, false, nullptr, nullptr, kWhite, 128, 0, 0.0f},
}};
constexpr float kPlainButtonSide = 20.0f;

// Picture names come from "Knob" plus the word unless a base replaces that part. Inner, for
// example, takes its back from KnobInnerBackNormal.png but its overlay from
// KnobSmallOverlayNormal.png.
struct KnobStyleRecipe {
    const char* word;
    const char* backBase;    // null: the style's own name
    const char* overlayBase; // null: the style's own name
    float outerRadius;
    float innerRadius;
};
constexpr float kKnobHandleMargin = 30.0f;
constexpr std::array<KnobStyleRecipe, KelMInterface::kKnobStyleCount> kKnobStyles{{
    {"Outer", nullptr, nullptr, 27.0f, 8.0f},
    {"Inner", nullptr, "KnobSmall", 19.0f, 8.0f},
    {"Large", "KnobOuter", nullptr, 27.0f, 8.0f},
    {"Gain", nullptr, nullptr, 32.0f, 12.0f},
}};

// Skips the write when the value already matches, so that the refresh timer and the layout passes
// can run again and again without setting properties anew. The comparison is exact, for floats
// too.
template <class T> void setIfDifferent(Property<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
}

/** A missing picture costs only the looks: the bitmap stays empty. */
void loadOrLeaveEmpty(gui::Bitmap& bitmap, const std::string& name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
    }
}

/** The name when the resource exists, else empty: a style then keeps that image empty instead of failing. */
std::string existing(const std::string& name) {
    return !name.empty() && resourceExists(name) ? name : std::string{};
}

// Passes each name through existing() first, so a missing file counts as no picture for that state
// alone, while a file that fails to decode makes the whole call give up.
void setStyleImages(gui::Button::Style& style, const std::string& normal, const std::string& active,
                    const std::string& down, const std::string& off, const std::string& on) {
    try {
        style.setImages(existing(normal), existing(active), existing(down), existing(off), existing(on));
    } catch (const std::exception&) {
        // A picture that does not decode: the style stays without images.
    }
}

// The gradient is a function-local static, built on the first call and shared by later windows.
// The reference stays valid after any one window is gone, so backgroundGradient can simply point
// at it.
const gui::Gradient& windowBackgroundGradient() {
    static const gui::Gradient gradient = [] {
        gui::Gradient g;
        g.addStop(gui::Color{17, 12, 19, 255}, 0.0f);
        g.addStop(gui::Color{30, 26, 31, 255}, 0.63f);
        g.addStop(gui::Color{38, 36, 38, 255}, 1.0f);
        return g;
    }();
    return gradient;
}

// Bands 0 to 7 take the base colours as they are, 8 to 15 the same hues at half saturation, and
// later ones at a quarter. Band 10 and band 18 both start from entry 2 (198, 51, 229) and differ
// in the divisor, 2 against 4. The band must not be negative, since the remainder is used as an
// unsigned index.
gui::Color bandColor(int band) {
    const gui::Color base = kBandColors[static_cast<std::size_t>(band % 8)];
    if (band < 8) return base;
    gui::HSLColor hsl = gui::HSLColor::fromColor(base);
    hsl.saturation /= band < 16 ? 2.0f : 4.0f;
    return hsl.toColor();
}

// Null when the plugin has no settings or settings of another type, as dynamic_cast gives null in
// both cases. Callers have to test the result before they read a setting.
KelMPlugin::KelMSettings* instanceSettings(KelMPlugin& plugin) {
    return dynamic_cast<KelMPlugin::KelMSettings*>(plugin.settings());
}

// Null under the same conditions as instanceSettings, so callers test this one as well. These
// settings are reached without a plugin instance.
KelMPlugin::KelMSharedSettings* sharedSettings() {
    return dynamic_cast<KelMPlugin::KelMSharedSettings*>(GenericPlugin::sharedSettings());
}

} // namespace

/** The "Display Range" parameter as the editor's range steps 0 to 3. The editor steps it while a band is
    dragged: a complete edit of the parameter, whose undo step is the drag's own. */
class KelMInterface::DisplayRangeLink final : public FrequencyGainDisplay::RangeControl {
public:
    DisplayRangeLink(KelMInterface& owner, AbstractPluginParameter& rangeParameter)
        : window(owner), parameter(rangeParameter) {}
    // The parameter can hold a value between two steps, while the display counts in whole steps.
    float rangeValue() const override { return std::round(parameter.value()); }
    float rangeMaximum() const override { return parameter.maximum(); }
    // Rounds first and clamps second: with limits 0 and 3, a request for 3.6 becomes 4 and then 3.
    // The codes 0, 1 and 2 begin, perform and end the edit, as in the Edits adapter. The display
    // is brought up to date within the same call.
    void setRangeValue(float value) override {
        const float step = std::clamp(std::round(value), parameter.minimum(), parameter.maximum());
        window.editParameterGroup(0, parameter.index());
        window.editParameterGroup(1, parameter.index(), step);
        window.editParameterGroup(2, parameter.index());
        window.applyDisplayRange();
    }

private:
    // The link refers to both objects without owning them, so they have to outlive it. The window
    // holds the link in displayRangeLink.
    KelMInterface& window;
    AbstractPluginParameter& parameter;
};

// ----- construction

KelMInterface::KelMInterface(std::unique_ptr<gui::UserInterface> userInterface, KelMPlugin& core,
                             InterfaceListener* listener)
    : DravenlitPluginInterface(std::move(userInterface), core, listener, backgroundImageName()),
      productPlugin(&core) {
    // Cleared here and pointed at the product's own gradient in createStyles.
    backgroundGradient = nullptr;
    hintLabel = nullptr;
    // The animator has to exist before createStyles, which sets its frame rate without a null
    // check.
    createAnimatorAndStyles();

    // Three measurements, one for each spectrum plotter: before processing, after processing, and
    // the external spectrum. The second analyser has a single measurement, used when the external
    // spectrum comes from another plugin instance.
    spectrumAnalyzer = std::make_unique<RealTimeFrequencyAnalyzer>(3, 1024, 8192, 120.0f);
    externalAnalyzer = std::make_unique<RealTimeFrequencyAnalyzer>(1, 1024, 8192, 120.0f);
    // Number -1 matches no selectable instance, because externalSourceInfo looks for numbers of 0
    // and above. The first real choice therefore replaces this proxy.
    externalInstance = std::make_unique<GenericPlugin::InstanceProxy>(-1, -1);
    midiControlManager = std::make_unique<MidiControlManager>(*this);
    for (std::int32_t i = 0; i < spectrumAnalyzer->measurementCount(); ++i)
        spectrumAnalyzer->measurement(i).setSource(core.audioSourceProxy(i));

    createStyles();
    // The display comes before its neighbours: the meter reads its top margin, and the piano strip
    // dereferences eqController. Styles come earlier still, because the build steps use them.
    buildEQDisplay();
    buildOutputMeter();
    buildPianoDisplay();
    buildBandPanel();
    buildBottomBar();
    buildTopBar();
    buildOutputPanel();
    buildAnalyzerPanel();

    ParameterValueDisplay& popup = valueDisplay();
    setIfDifferent(popup.padding, 10.0f);
    setIfDifferent(popup.contentInset, 7.0f);
    setIfDifferent(popup.leftMargin, 3.0f);
    setIfDifferent(popup.rightMargin, 3.0f);
    // The picture is made just once; a background that the pop-up already has is left alone.
    if (popup.backgroundImage() == nullptr) {
        std::unique_ptr<gui::Bitmap> picture = this->userInterface().createBitmap();
        loadOrLeaveEmpty(*picture, "ParameterValueDisplayBackground.png");
        popup.setBackgroundImage(std::move(picture));
    }
    // The selected bands stay highlighted while a value is typed.
    popup.editingStarted.add(NotifyEvent::bind(*this, &KelMInterface::beginExternalInteraction));
    popup.editingEnded.add(NotifyEvent::bind(*this, &KelMInterface::endExternalInteraction));

    // False keeps the animator out of it, so a window that opens in piano roll mode does not start
    // with a fade.
    applyPianoRoll(false);
    layoutForWidth();
    layoutForHeight();
    bindBandControls();

    // Started after the controls are built and bound, because each tick reads them. The pointer is
    // a plain one, and close() deletes the timer.
    refreshTimer = this->userInterface().createTimer();
    refreshTimer->tick.add(NotifyEvent::bind(*this, &KelMInterface::refreshTimerFired));
    refreshTimer->start();

    optionBits = kOptionBits;
    buildCommonControls();
}

// close() runs first, so that held gestures can still end through the live controls and the edit
// route. The MIDI manager was given a reference to this window and goes next. The collision
// plotter stands first in the list because it was built from plotters 1 and 2, which have to
// outlive it.
KelMInterface::~KelMInterface() {
    close();
    midiControlManager.reset();
    // The plotters read the analysers' measurements.
    for (SpectrumPlotter* plotter : {static_cast<SpectrumPlotter*>(collisionPlotter), spectrumPlotters[0],
                                     spectrumPlotters[1], spectrumPlotters[2]}) {
        if (plotter == nullptr) continue;
        // The plotter leaves the display's list before it is deleted, so that the display is not
        // left with a pointer to a freed object.
        if (eqController != nullptr) eqController->removePlotter(*plotter);
        delete plotter;
    }
    // Nulled before the controls go, because methods such as updateAnalyzerSources test these
    // pointers and would otherwise reach freed plotters if a closing gesture led to them.
    collisionPlotter = nullptr;
    spectrumPlotters = {};
    deleteControls();
    externalInstance.reset();
    externalAnalyzer.reset();
    spectrumAnalyzer.reset();
}

// Deletes in three steps: the dynamic range knob drops its pointer to the gain knob, the piano
// strip goes while the display still stands, and the generic deletion takes the rest. That last
// call is handed the band pop-up, because the display deletes it. Without a root control nothing
// happens at all.
void KelMInterface::deleteControls() {
    if (userInterface().rootControl() == nullptr) return;
    // The piano strip and the knobs end their drags through the editor and this window's edits, so the
    // controls go while all of that stands (the maker-level deletion, frontmost first).
    if (dynamicRangeKnob != nullptr) dynamicRangeKnob->gainKnob = nullptr;
    // The strip is the editor's child but ends its drag through the editor: before it.
    delete std::exchange(pianoDisplay, nullptr);
    // The editor owns its band pop-up, wherever the pop-up stands in the tree.
    DravenlitPluginInterface::deleteControls(eqController != nullptr ? eqController->bandValueDisplay() : nullptr);
    // Every member pointer into the deleted controls is stale now; the generic window reads none of them.
    eqController = nullptr;
    gainKnob = nullptr;
    qKnob = nullptr;
    dynamicRangeKnob = nullptr;
    outputMeter = nullptr;
}

// Ends whatever the user or a controller still holds, while the display and the plugin can take
// the closing edits. The flag is set before the work starts, so a repeated or nested call returns
// at once.
void KelMInterface::close() {
    if (closed) return;
    closed = true;
    // The timer goes first, so that no tick reaches a window that is half closed. The exchange
    // clears the member before the object is destroyed.
    delete std::exchange(refreshTimer, nullptr);
    // A press held on any control (a band, a knob, the piano strip) ends as if released outside: its edit
    // gestures close. Controller-driven gestures end as their timer would end them.
    if (gui::RootControl* root = userInterface().rootControl()) root->cancelLeftPress();
    if (midiControlManager != nullptr) midiControlManager->gestureTimerFired();
    if (eqController != nullptr) {
        // A solo and the counted interactions are ended as well. Begin calls can nest, for
        // instance when a value is being typed, so the loop goes on until the count is back at 0.
        eqController->endSolo();
        while (eqController->externalInteractionCount > 0) eqController->endExternalInteraction();
    }
    // Gives back the holds that PanelServices::holdPopup took and that were not released. The
    // count runs down to 0 even if the button was not built.
    for (; popupHolds > 0; --popupHolds)
        if (analyzerButton != nullptr) analyzerButton->releaseHold();
}

// ----- styles and shared images

gui::Bitmap& KelMInterface::sharedImage(SharedImage index) const {
    // Neither the index nor the pointer is checked, so this is for use after createStyles has
    // filled the array. A picture that failed to load is still a valid, empty bitmap.
    return *sharedImages[static_cast<std::size_t>(index)];
}

void KelMInterface::createStyles() {
    animator->frameRate.set(kAnimatorFrameRate);
    gui::UserInterface& context = userInterface();
    // A bitmap is created for each slot before loading is tried, which is what lets sharedImage()
    // dereference without a test.
    for (std::size_t i = 0; i < sharedImages.size(); ++i) {
        sharedImages[i] = context.createBitmap();
        loadOrLeaveEmpty(*sharedImages[i], kSharedImageNames[i]);
    }
    backgroundGradient = &windowBackgroundGradient();

    // Row i becomes buttonStyles[i], so the table and the array share one order.
    for (std::size_t i = 0; i < kButtonStyles.size(); ++i) {
        const ButtonStyleRecipe& recipe = kButtonStyles[i];
        auto* style = new gui::Button::Style(context);
        if (recipe.base != nullptr) {
            const std::string base = recipe.base;
            // Joins the stem and an ending, or gives an empty name when the recipe does not use
            // that picture.
            const auto named = [&base](bool used, const char* suffix) {
                return used ? base + suffix : std::string{};
            };
            const std::string active = named(recipe.active, "Active.png");
            // ButtonGainScale shows the special cases: it has no down picture, so activeAsDown
            // passes ButtonGainScaleActive.png again, and its off picture is named in full while
            // the on picture comes from the stem.
            setStyleImages(*style, named(recipe.normal, "Normal.png"), active,
                           recipe.activeAsDown ? active : named(recipe.down, "Down.png"),
                           recipe.offImage != nullptr ? recipe.offImage : "",
                           recipe.onImage != nullptr ? recipe.onImage : named(recipe.on, "On.png"));
        } else {
            // Without a stem there are no pictures, so the size is given outright.
            style->width.set(kPlainButtonSide);
            style->height.set(kPlainButtonSide);
        }
        style->textColor.set(recipe.text);
        style->imageIdleOpacity.set(recipe.iconAlpha);
        style->overlayStyle.set(static_cast<gui::Button::OverlayStyle>(recipe.overlayStyle));
        style->textXOffset.set(recipe.contentOffset);
        buttonStyles[i] = style;
    }

    for (std::size_t i = 0; i < kKnobStyles.size(); ++i) {
        const KnobStyleRecipe& recipe = kKnobStyles[i];
        const std::string name = std::string{"Knob"} + recipe.word;
        const std::string back = recipe.backBase != nullptr ? recipe.backBase : name;
        const std::string overlay = recipe.overlayBase != nullptr ? recipe.overlayBase : name;
        auto* style = new gui::Knob::Style(context);
        try {
            // The overlay's normal picture is passed for the idle and for the active state, so
            // between those two the back alone changes. These names do not go through existing():
            // one missing file can end the whole call, and the catch below lets construction go
            // on.
            style->setImages(back + "BackNormal.png", overlay + "OverlayNormal.png", back + "BackActive.png",
                             overlay + "OverlayNormal.png", overlay + "OverlayRotate.png",
                             overlay + "OverlayDown.png");
        } catch (const std::exception&) {
            // Without its pictures the knob is still a working control, only invisible.
        }
        // Set outside the try, so a knob without pictures still gets its margin and radii and can
        // be dragged.
        style->handleMargin.set(kKnobHandleMargin);
        style->outerRadius.set(recipe.outerRadius);
        style->innerRadius.set(recipe.innerRadius);
        style->contentInset.set(0.0f);
        knobStyles[i] = style;
    }

    sliderStyle = new gui::Switch::Style(context);
    // Reuses a bitmap that the style already has and creates one if the slot is empty, so the
    // pictures are never loaded through a null pointer.
    const auto sliderPicture = [&context](std::unique_ptr<gui::Bitmap>& picture, const char* name) {
        if (picture == nullptr) picture = context.createBitmap();
        loadOrLeaveEmpty(*picture, name);
    };
    sliderPicture(sliderStyle->handle, "SliderNormalButton.png");
    sliderPicture(sliderStyle->handleHighlight, "SliderActiveButton.png");
    sliderPicture(sliderStyle->track, "SliderNormalBack.png");
    sliderPicture(sliderStyle->trackHighlight, "SliderActiveBack.png");
}

// ----- the curve display

void KelMInterface::buildEQDisplay() {
    // The builder keeps its origin and parent from one use to the next, so both are reset here.
    // Otherwise the display could land inside whatever was built before it.
    builder().baseOrigin = {0.0f, 0.0f};
    builder().setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const gui::RootControl& root = *context.rootControl();
    KelMPlugin& core = product();

    eqController = new EQController(context, animator.get(), edits);
    // Leaves the meter's column free: a window 800 wide gives a display of 772. layoutOutputArea
    // later corrects this for the real channel count or a hidden meter.
    eqController->setSize(root.bounds().width() - kMeterColumnWidth, root.bounds().height());
    eqController->autoresize.set(kFollowAllEdges);

    EQController& e = *eqController;
    setIfDifferent(e.inset, 16.0f);
    setIfDifferent(e.topMargin, kDisplayTopMargin);
    setIfDifferent(e.scaleReserve, 30);
    // A starting value, like the label step after it. layoutForHeight works out both again from
    // the analyser's range and the window height.
    setIfDifferent(e.minimumLevel, -90.0f);
    setIfDifferent(e.levelLabelStep, 10);
    setIfDifferent(e.levelLabelAlignment, gui::Alignment::right);
    // Also a starting value, as layoutOutputArea sets it by whether the meter is shown.
    setIfDifferent(e.levelLabelsNeedSpectrum, false);
    setIfDifferent(e.gainLabelColor, gui::Color{255, 196, 53, 255});
    setIfDifferent(e.gridColor, gui::Color{255, 255, 255, 76});
    setIfDifferent(e.gridAlpha, 90);
    setIfDifferent(e.fadeLength, 90.0f);
    setIfDifferent(e.scaleColor, gui::Color{255, 255, 255, 180});
    setIfDifferent(e.scaleAlpha, 142);
    setIfDifferent(e.scaleSpacing, 28.0f);
    setIfDifferent(e.scaleBackgroundFade, 100.0f);
    if (const KelMPlugin::KelMSettings* settings = instanceSettings(core))
        e.gainQInteraction = settings->gainQInteraction.get();
    e.valueDisplayMargins = {12.0f, -28.0f, -50.0f, 12.0f};
    if (const KelMPlugin::KelMSharedSettings* shared = sharedSettings())
        setIfDifferent(e.showMouseFrequency, shared->showMouseFrequency.get());
    setIfDifferent(e.readoutColor, gui::Color{255, 255, 255, 255});
    // Points into a constant table that lives as long as the program. The end colour for placement
    // p is entry p + 5, so right (1) runs from 255, 65, 65 to 233, 113, 127.
    e.placementColors = kPlacementColors.data();
    e.matchLineColor = gui::Color{255, 255, 255, 255};
    e.matchFillColor = gui::Color{255, 255, 255, 80};

    for (std::size_t k = 0; k < kEditorImageNames.size(); ++k) {
        e.images[k] = context.createBitmap();
        loadOrLeaveEmpty(*e.images[k], kEditorImageNames[k]);
    }
    // Has to follow the loop, since derived pictures can be made just from pictures that are
    // loaded.
    e.remakeDerivedImages();

    // This pointer and the next lead into the plugin, which therefore has to outlive the display.
    e.splitEnabler = &core.bandSets;
    e.soloGainParameter = &core.soloGain;

    // The window owns the link and the display keeps a plain pointer to it. It is made before the
    // range is applied, so that the display can step the parameter from the start.
    displayRangeLink = std::make_unique<DisplayRangeLink>(*this, core.displayRange);
    e.setRangeControl(displayRangeLink.get(), nullptr);
    applyDisplayRange();

    builder().placeControl(e, 0.0f, 0.0f);

    // The panels and the piano strip are built later, so spectrumModeChanged and
    // frequencyRangeChanged test their controls for null and do nothing for those not yet there.
    e.spectrumModeChanged().add(NotifyEvent::bind(*this, &KelMInterface::spectrumModeChanged));
    e.rangeChanged.add(NotifyEvent::bind(*this, &KelMInterface::frequencyRangeChanged));
    e.selectionChanged().add(NotifyEvent::bind(*this, &KelMInterface::bindBandControls));
    e.selectionCentreChanged().add(NotifyEvent::bind(*this, &KelMInterface::followSelectionCentre));
    if (const KelMPlugin::KelMSharedSettings* shared = sharedSettings())
        setIfDifferent(e.autoAdjustRange, shared->autoAdjustDisplayRange.get());
    // The equaliser's band pop-up replaces the editor's own, made now so that the piano strip shares it from the
    // start.
    e.setValueDisplay(new KelMParameterValueDisplay(*this));

    // Curves are appended in band order, so an index into curves() is also the plugin's band
    // number. willStoreUndoState, parameterAt and the MIDI learn chooser rely on this.
    for (int band = 0; band < kBandCount; ++band) {
        EQParameterSet& set = *core.bandSets.set(band);
        auto curve = std::make_unique<EQController::Curve>(e);
        // The position in this list is the slot number under which the curve is asked later, for
        // example with kFrequency, kSolo or kSpeakers. A reordered list would bind parameters to
        // the wrong roles without any error.
        AbstractPluginParameter* const slots[EQController::kSlotCount] = {
            &set.frequency, &set.gain,     &set.dynamicsEnabled, &set.dynamicRange, &set.threshold,
            &set.q,         &set.shape,    &set.slope,           &set.stereoPlacement, &set.speakers,
            &set.enabled,   &set.used,     &set.solo};
        for (int slot = 0; slot < EQController::kSlotCount; ++slot) curve->bind(slot, slots[slot]);
        curve->setLevelSource(core.levelSourceProxy(band));
        curve->color.set(bandColor(band));
        // The curve is handed over to the display, so it must be bound and coloured by now, as the
        // local pointer is empty afterwards.
        e.appendCurve(std::move(curve));
    }
    e.invalidateRect(e.bounds());

    // Rows for the input, the output and the external curve. The first row repeats what
    // updateAnalyzerSources sets while the output curve is shown too.
    const struct {
        gui::Color line;
        gui::Color fill;
    } plotterColours[3] = {{{255, 255, 255, 30}, {243, 232, 246, 40}},
                           {{255, 255, 255, 90}, {240, 226, 243, 50}},
                           {{219, 105, 105, 178}, {223, 136, 136, 38}}};
    for (std::size_t i = 0; i < spectrumPlotters.size(); ++i) {
        // Created with plain new and owned by the window: the destructor removes each plotter from
        // the display and deletes it.
        auto* plotter = new SpectrumPlotter(e, &spectrumAnalyzer->measurement(static_cast<std::int32_t>(i)));
        plotter->lineColor.set(plotterColours[i].line);
        plotter->fillColor.set(plotterColours[i].fill);
        spectrumPlotters[i] = plotter;
        e.addPlotter(*plotter);
        // Repeated after each added plotter, so that the display's registration takes account of
        // the new one.
        e.updateAnimationRegistration();
    }
    // Needs plotters 1 and 2, the output and the external curve, so it is created after the loop
    // and deleted before them. Its ordinary fill is fully transparent; the half-transparent red
    // second colour is what can be seen.
    collisionPlotter = new CollisionSpectrumPlotter(e, *spectrumPlotters[1], *spectrumPlotters[2]);
    collisionPlotter->fillColor.set(gui::Color{0, 0, 0, 0});
    collisionPlotter->secondColor.set(gui::Color{152, 17, 30, 128});
    e.addPlotter(*collisionPlotter);
    e.updateAnimationRegistration();
}

// Turns the parameter into an entry of kDisplayRanges by rounding and clamping, so 1.6 picks entry
// 2 and -1 picks entry 0. A range that is already set returns early, so DisplayRangeLink and
// parameterChanged can both call this for one edit and cause a single repaint.
void KelMInterface::applyDisplayRange() {
    if (eqController == nullptr) return;
    const AbstractPluginParameter& parameter = product().displayRange;
    const auto step = static_cast<std::size_t>(
        std::clamp(std::lround(parameter.value()), 0L, static_cast<long>(kDisplayRanges.size()) - 1));
    if (eqController->gainRange.get() == kDisplayRanges[step]) return;
    eqController->gainRange.set(kDisplayRanges[step]);
    eqController->invalidateRect(eqController->bounds());
}

// ----- the output meter

void KelMInterface::buildOutputMeter() {
    builder().baseOrigin = {0.0f, 0.0f};
    builder().setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const gui::RootControl& root = *context.rootControl();

    // The style is filled before the meter is made from it, because the meter takes its first
    // width from the pictures, as the test on its bounds shows.
    auto* style = new LevelMeterDisplay::Style(context);
    style->separatorAlpha.set(128);
    style->addStandardGradients();
    loadOrLeaveEmpty(*style->labelsPicture, "MeterLabelsVer.png");
    loadOrLeaveEmpty(*style->segmentPicture, "LevelMeterPart.png");
    loadOrLeaveEmpty(*style->framePicture, "PeakLabelBackground.png");

    outputMeter = new LevelMeterDisplay(*style, animator.get());
    if (outputMeter->bounds().width() <= 0.0f) {
        // Without its segment picture the meter keeps its column, so that the layout stays the same.
        outputMeter->orientation.set(1);
        outputMeter->setSize(kMeterColumnWidth, outputMeter->bounds().height());
    }
    const float width = outputMeter->bounds().width();
    // Lines the meter up with the top of the curve area. The constant is the same margin and
    // serves when there is no display.
    const float top = eqController != nullptr ? eqController->topMargin.get() : kDisplayTopMargin;
    builder().placeControl(*outputMeter, root.bounds().width() - width, top);
    outputMeter->origin.set(16.0f);
    // Reaches down to the window's lower edge: a window 524 high with a top of 38 gives a meter
    // 486 high.
    outputMeter->setSize(width, root.bounds().height() - top);
    outputMeter->autoresize.set(kTopRightBottomEdges);
    outputMeter->clipAtOrigin.set(true);
    outputMeter->labelOffset.set(28.0f);

    // Captured by the lambda as a plain pointer to the plugin. A source is asked for by channel
    // and kind whenever the delegate calls it, and the window itself is not captured.
    GenericPlugin* core = &pluginCore();
    addChannelLayoutDelegate(std::make_unique<ChannelLayoutLevelMeterDelegate>(
        [core](std::int32_t channel, std::int32_t kind) -> LevelSource* {
            return core->channelLevelSource(channel, kind);
        },
        0, *outputMeter, -1));
}

// ----- the piano strip

void KelMInterface::buildPianoDisplay() {
    builder().baseOrigin = {0.0f, 0.0f};
    builder().setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const gui::RootControl& root = *context.rootControl();

    // Dereferences eqController, so the display must already exist. pianoPopups lets the strip use
    // the display's band pop-up in place of one of its own.
    pianoDisplay = new KelMPianoDisplay(context, *eqController, animator.get(), &pianoPopups);
    // As a child of the display, the strip shares its coordinates. It ends its drags through the
    // display, which is why deleteControls takes it out ahead of its parent.
    pianoDisplay->parent.set(eqController);
    pianoDisplay->whiteKeyColor.set(gui::Color{124, 122, 124, 255});
    pianoDisplay->blackKeyColor.set(gui::Color{35, 32, 36, 255});
    pianoDisplay->separatorColor.set(gui::Color{0, 0, 0, 255});
    if (const KelMPlugin::KelMSharedSettings* shared = sharedSettings())
        pianoDisplay->showMouseNote.set(shared->showMouseFrequency.get());

    // A style of its own with off and on pictures and no background states. The empty names leave
    // those states without a picture.
    auto* style = new gui::Button::Style(context);
    setStyleImages(*style, "", "", "", "IconPiano.png", "IconPianoOn.png");
    pianoRollButton = new gui::ToggleButton(context, style);
    builder().placeButton(*pianoRollButton, 0.0f, root.bounds().height() - kPianoRollButtonLift);
    pianoRollButton->setSize(kPianoRollButtonSide, kPianoRollButtonSide);
    // Keeps the button at its height above the lower edge when the window is resized; it is placed
    // 43 above that edge.
    pianoRollButton->autoresize.set(kLeftBottomEdges);
    pianoRollButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    pianoRollButton->clickedEvent.add(NotifyEvent::bind(*this, &KelMInterface::controlClicked));
    // Takes over the stored state, so that the button and the strip agree when the window opens.
    if (const KelMPlugin::KelMSettings* settings = instanceSettings(product()))
        pianoRollButton->on.set(settings->pianoRoll.get());
    pianoRollButton->toolTip.set(kPianoRollToolTip);
}

// ----- MIDI learn

AbstractMidiLearnController* KelMInterface::createMidiLearnController() {
    // Match mode and the focused band are given up before the overlay is made, so that learning
    // starts from the ordinary display and from the chooser's first item, the active band.
    if (eqController->matchMode != 0) eqController->setMatchMode(0);
    if (eqController->focusedBand != -1) eqController->setFocusedBand(-1);

    // The downcast relies on the base class making a MidiLearnController; there is no check.
    auto* overlay = static_cast<MidiLearnController*>(DravenlitPluginInterface::createMidiLearnController());
    overlay->controlEntries = &midiControlManager->entries();
    const std::vector<MidiControlManager::ControlEntry>& entries = midiControlManager->entries();
    // Goes through the entries from last to first and skips those without a control, which have
    // nothing to point at on screen.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->control != nullptr) overlay->addLearnTarget(*entry->control);

    // A copy of the builder, so that the new origin and parent do not affect the one the window
    // goes on using.
    InterfaceBuilder inside = builder();
    inside.baseOrigin = {0.0f, 0.0f};
    inside.setParent(overlay);
    gui::Image& label = inside.addImage(0.0f, 0.0f, "MidiLearnBandLabel.png");
    overlay->bandLabel = &label;
    auto* chooser = new gui::SelectButton(userInterface(), &overlay->closeButtonControl().style());
    // The margin that centres the chooser across the label, cut to a whole number so that it stays
    // sharp. It serves as the top margin too: a label 100 wide and a chooser 81 wide give 9 on
    // both sides.
    const float x = std::trunc((label.bounds().width() - chooser->bounds().width()) / 2.0f);
    inside.setParent(&label);
    inside.placeControl(*chooser, x, x);
    // Item 0 stands for the active band and item n for band n - 1. midiLearnBandChanged undoes
    // this shift by subtracting 1, so no item may be put in front.
    chooser->addItem("Active Band");
    for (int band = 1; band <= kBandCount; ++band) {
        char name[16];
        std::snprintf(name, sizeof name, "Band %d", band);
        chooser->addItem(name);
    }
    chooser->maximum.set(kBandCount);
    // The chooser's own change and the overlay's notice lead to the same handler, so both ways of
    // picking a band have the same effect.
    chooser->changedEvent.add(NotifyEvent::bind(*this, &KelMInterface::midiLearnBandChanged));
    overlay->bandChooser = chooser;
    overlay->bandChoiceChanged.add(NotifyEvent::bind(*this, &KelMInterface::midiLearnBandChanged));

    overlay->addTarget(*eqController, gui::Overlay::TargetKind::hitTest);
    if (analyzerButton != nullptr) analyzerButton->addOverlayTargets(*overlay);
    if (outputButton != nullptr) outputButton->addOverlayTargets(*overlay);
    return overlay;
}

void KelMInterface::midiLearnBandChanged(void*) {
    // The cast gives null when no overlay is open or it is of another type, and the method then
    // ends without touching the focus.
    const auto* overlay = dynamic_cast<const MidiLearnController*>(midiLearnOverlay);
    const gui::SelectButton* chooser = overlay != nullptr ? overlay->bandChooser : nullptr;
    if (chooser == nullptr) return;
    // Item 0 becomes -1, which means no particular band, and item 3 becomes band 2. A band beyond
    // the curves, or one whose enable state is 2, is also turned into -1 and so falls back to the
    // active band.
    int band = chooser->value.get() - 1;
    const auto& curves = eqController->curves();
    if (band >= 0 && (band >= static_cast<int>(curves.size()) || curves[static_cast<std::size_t>(band)]->enableState() == 2))
        band = -1;
    eqController->setFocusedBand(band);
    bindBandControls(midiLearnOverlay);
}

// ----- the buttons' clicks

void KelMInterface::controlClicked(void* sender) {
    // One handler serves many buttons and tells them apart by address. The null test matters:
    // members of controls that were not built are null, and a null sender would match the first of
    // them.
    if (sender == nullptr || eqController == nullptr) return;
    EQController& e = *eqController;
    KelMPlugin::KelMSettings* settings = instanceSettings(product());
    if (sender == deleteBandButton) {
        e.removeSelectedBands();
    } else if (sender == previousBandButton) {
        e.focusNextBand(false);
    } else if (sender == nextBandButton) {
        e.focusNextBand(true);
    } else if (sender == splitButton) {
        e.splitSelectedBands();
    } else if (sender == gainQButton) {
        if (settings == nullptr) return;
        // The stored setting is flipped first and then copied to the display, so the two cannot
        // drift apart.
        settings->gainQInteraction.set(!settings->gainQInteraction.get());
        e.gainQInteraction = settings->gainQInteraction.get();
    } else if (sender == thresholdAutoButton) {
        setThresholdOfSelectedBands(kThresholdAutoDb);
    } else if (sender == thresholdAutoOnButton) {
        setThresholdOfSelectedBands(kThresholdAutomatic);
    } else if (sender == deleteDynamicsButton) {
        e.toggleSelectedDynamics();
    } else if (sender == pianoRollButton) {
        // Here the button has already changed its own state, so that state is stored. The setting
        // has to be written before the next two calls, because both read it.
        if (settings != nullptr) settings->pianoRoll.set(pianoRollButton->on.get());
        applyPianoRoll(true);
        // Needed because the strip raises the bottom of the level axis by one label step.
        layoutForHeight();
    } else if (sender == eqMatchButton) {
        // Mode 0 becomes 1, and any other mode goes back to 0.
        e.setMatchMode(e.matchMode == 0 ? 1 : 0);
    } else if (sender == meterButton) {
        if (settings != nullptr) settings->showOutputLevelMeter.set(meterButton->on.get());
        // The lights and the layout both read the setting written just before, so they follow it.
        updateOutputOptionButtons();
        layoutOutputArea();
    } else if (sender == instanceNameLabel) {
        product().setInstanceName(instanceNameLabel->line(0).text.get());
    } else if (sender == dynamicsWarningIcon) {
        showHelpHint(kDynamicsWarningText, kHelpHintShownAndDismissable);
    }
}

void KelMInterface::toggleAutoAdjustDisplayRange() {
    // Does nothing without shared settings, since there would be no place to keep the choice.
    // Otherwise the setting changes first and the display copies it.
    KelMPlugin::KelMSharedSettings* shared = sharedSettings();
    if (shared == nullptr) return;
    shared->autoAdjustDisplayRange.set(!shared->autoAdjustDisplayRange.get());
    if (eqController != nullptr) setIfDifferent(eqController->autoAdjustRange, shared->autoAdjustDisplayRange.get());
}

// ----- parameters and layout notices

namespace {

/** The plain value of a parameter (its unit is the display's). */
float plainOf(const AbstractPluginParameter& parameter) {
    return parameter.valueToPlain(parameter.value());
}

// Shapes that count for the dynamics warning. A band of another shape does not raise it, whatever
// its dynamic range parameter holds.
bool isGainShape(AnalogFilterPrototype::Shape s) {
    return s == AnalogFilterPrototype::LowShelf || s == AnalogFilterPrototype::LowShelfCentred ||
           s == AnalogFilterPrototype::HighShelf || s == AnalogFilterPrototype::HighShelfCentred ||
           s == AnalogFilterPrototype::TiltShelf || s == AnalogFilterPrototype::Bell ||
           s == AnalogFilterPrototype::FlatTilt;
}

/** Drag distance in points over the gain knob's whole range, by display range step (3, 6, 12, 30 dB). */
constexpr std::array<float, 4> kGainDragDistances{800.0f, 400.0f, 267.0f, 200.0f};
// The tables here are read through clampedEntry, with a parameter's entry as the index, so their
// order is the order of the choices.
constexpr std::array<std::int32_t, 4> kAnalyzerFftSizes{1024, 2048, 4096, 8192};
// Falls by half with each step of the speed parameter, from 8 down to 0.5, so a higher speed means
// a shorter fall.
constexpr std::array<float, 5> kAnalyzerFallTimes{8.0f, 4.0f, 2.0f, 1.0f, 0.5f};
constexpr std::array<float, 5> kAnalyzerSlopes{0.0f, 1.5f, 3.0f, 4.5f, 6.0f};
// The float epsilon. A dynamic range no larger than this, in either direction, counts as none.
constexpr float kNoDynamicRange = 1.1920929e-7f;
constexpr int kLinearPhase = static_cast<int>(ProcessingMode::linearPhase);
// The display's grabState value during which the collision plot is hidden, the input curve keeps
// its colours and the indicator takes its grab colour.
constexpr int kGrabbing = 2;

// An index outside the table picks the nearest end: in a table of five, 7 reads entry 4 and -1
// reads entry 0. The table must not be empty.
template <class T, std::size_t n> const T& clampedEntry(const std::array<T, n>& table, long index) {
    return table[static_cast<std::size_t>(std::clamp(index, 0L, static_cast<long>(n) - 1))];
}

} // namespace

// Carries one parameter change to everything in the window that depends on it. The display hears
// of it before the rest, so code further down that asks its curves sees them after the change.
// Blocks are separate tests and not an else chain, because one index can matter to several of
// them.
void KelMInterface::parameterChanged(std::int32_t index) {
    DravenlitPluginInterface::parameterChanged(index);
    if (eqController == nullptr) return;
    EQController& e = *eqController;
    e.parameterChanged(index);
    KelMPlugin& core = product();
    const AnalyzerParameterSet& analyzer = core.analyzer;
    // Index -1 means that all parameters may have changed, so each test then succeeds and the
    // whole window is refreshed.
    const auto is = [index](const AbstractPluginParameter& p) { return index == -1 || index == p.index(); };

    if (is(analyzer.spectrumGrab)) e.spectrumGrabEnabled = analyzer.spectrumGrab.entry();
    if (is(core.bypass)) setIfDifferent(e.bypassed, core.bypass.entry());
    if (is(core.gainScale))
        // The factor itself: the parameter's display unit is percent.
        e.gainScale.set(std::clamp(core.gainScale.value(), e.gainScale.lowest(), e.gainScale.highest()));
    // Both values stand in the same button text, so a change of either writes it again.
    if (is(core.gainScale) || is(core.outputLevel)) updateOutputButtonText();
    if (is(core.bypass) || is(core.outputInvertPhase) || is(core.autoGain)) updateOutputOptionButtons();
    if (is(core.processingMode)) {
        const bool linear = static_cast<int>(core.processingMode.entry()) == kLinearPhase;
        // The resolution choice applies to linear phase alone. While it shows, the mode button
        // shrinks from 140 to 80 to make room for it.
        if (processingResolutionButton != nullptr) setIfDifferent(processingResolutionButton->visible, linear);
        if (processingResolutionLabel != nullptr) setIfDifferent(processingResolutionLabel->visible, linear);
        if (processingModeButton != nullptr) {
            const float width = linear ? 80.0f : 140.0f;
            if (processingModeButton->bounds().width() != width)
                processingModeButton->setSize(width, processingModeButton->bounds().height());
        }
    }
    if (is(core.processingResolution) && processingResolutionButton != nullptr)
        setIfDifferent(processingResolutionButton->textXOffset,
                       core.processingResolution.entry() == ProcessingResolution::veryHigh ? 3.0f : 8.0f);
    // The comparison takes in -1 and the parameters numbered ahead of the processing mode.
    // updateDynamicsWarning needs band values as well as the mode, so it has to run for these too.
    if (index < KelMParameters::kProcessingMode || is(core.processingMode) || is(core.processingResolution))
        updateDynamicsWarning();
    // The pan parameter changes its own meaning with the mode; entry 0 is left and right, and
    // anything else mid and side.
    if (is(core.outputPanMode))
        setIfDifferent(core.outputPan.mode, static_cast<int>(core.outputPanMode.entry()) != 0
                                                ? StereoPanParameter::Mode::MidSide
                                                : StereoPanParameter::Mode::LeftRight);
    if (is(analyzer.showPreProcessing) || is(analyzer.showPostProcessing) || is(analyzer.externalSpectrum) ||
        is(analyzer.showCollisions)) {
        // Called here so that the curves and the button react at once, without waiting for the
        // next timer tick.
        updateAnalyzerSources();
        if (externalSpectrumList != nullptr)
            setIfDifferent(externalSpectrumList->showCollisions, analyzer.showCollisions.entry());
        // Where the range button stands depends on whether any spectrum is shown, so the area is
        // laid out again.
        layoutOutputArea();
    }
    if (is(analyzer.range)) layoutForHeight();
    if (is(analyzer.resolution)) {
        const std::int32_t size = clampedEntry(kAnalyzerFftSizes, static_cast<long>(analyzer.resolution.entry()));
        // Both analysers get the same size, so that the external curve has the same resolution
        // whether it comes from the side chain or from another instance.
        for (RealTimeFrequencyAnalyzer* a : {spectrumAnalyzer.get(), externalAnalyzer.get()})
            if (a != nullptr) setIfDifferent(a->fftSize, size);
    }
    if (is(analyzer.speed) || is(analyzer.tilt)) {
        const float fall = clampedEntry(kAnalyzerFallTimes, static_cast<long>(analyzer.speed.entry()));
        const float slope = clampedEntry(kAnalyzerSlopes, static_cast<long>(analyzer.tilt.entry()));
        // Fall time and slope share one loop, but each is tested again inside it, so a change of
        // speed leaves the slope alone and the other way round.
        for (SpectrumPlotter* plotter : spectrumPlotters) {
            if (plotter == nullptr) continue;
            if (is(analyzer.speed)) setIfDifferent(plotter->spectrumPresenter().fallTime, fall);
            if (is(analyzer.tilt)) setIfDifferent(plotter->spectrumPresenter().slope, slope);
        }
    }
    if (is(analyzer.freeze)) {
        e.spectrumEmphasis = analyzer.freeze.entry();
        updateAnalyzerIndicatorColour();
    }
    if (is(core.displayRange)) {
        applyDisplayRange();
        // A wider range needs less travel. At step 3 the distance is 200, so the gain knob's wheel
        // factor is 300 / 200 = 1.5, while the dynamic range knob gets a distance of 300 and a
        // factor of 1.125, which makes it the slower of the two.
        const float r = clampedEntry(kGainDragDistances, static_cast<long>(core.displayRange.entry()));
        if (gainKnob != nullptr) {
            setIfDifferent(gainKnob->tracker().dragDistance, r);
            setIfDifferent(gainKnob->tracker().wheelFactor, 300.0f / r);
        }
        if (dynamicRangeKnob != nullptr) {
            setIfDifferent(dynamicRangeKnob->tracker().dragDistance, 1.5f * r);
            setIfDifferent(dynamicRangeKnob->tracker().wheelFactor, 0.75f * 300.0f / r);
        }
    }
    // Runs for any change, after the blocks above, so the band panel shows the new limits and
    // modes.
    updateBandControls();
}

// Writes the gain scale and the output level into one label. A scale of 1 and a level of -3.5 dB
// give "100%  -3.5 dB".
void KelMInterface::updateOutputButtonText() {
    if (outputButton == nullptr) return;
    const KelMPlugin& core = product();
    const std::string level = core.outputLevel.displayText(core.outputLevel.value());
    char percent[32];
    // The percentage is cut and not rounded, so a factor of 0.756 reads 75%.
    std::snprintf(percent, sizeof percent, "%d%%  ", static_cast<int>(core.gainScale.value() * 100.0f));
    std::string text = percent;
    // A level that starts with a digit gets one more space in the place of the missing sign, so
    // that the text moves less when the sign changes.
    if (!level.empty() && level.front() >= '0' && level.front() <= '9') text += ' ';
    text += level;
    // The level's display text carries its unit already.
    if (level.size() < 2 || level.compare(level.size() - 2, 2, "dB") != 0) text += " dB";
    // The label has to exist before label(0) is asked for.
    if (outputButton->labelCount.get() < 1) outputButton->labelCount.set(1);
    gui::Text& label = outputButton->label(0);
    setIfDifferent(label.text, text);
    // The button keeps its place and width: a text that the window's font makes wider than the button is
    // set smaller, a point at a time, rather than cut.
    const float room = outputButton->bounds().width() - 2.0f * outputButton->textInset.get();
    setIfDifferent(label.width, 0.0f);
    // Each call starts from the full size again, so a shorter text gets its larger type back. The
    // sizes tried are 8, 7 and 6, and at 6 the loop stops even if the text is still too wide.
    float size = kOutputTextSize;
    setIfDifferent(label.size, size);
    while (label.measuredWidth() > room && size > kSmallestOutputTextSize) {
        size -= 1.0f;
        label.size.set(size);
    }
}

void KelMInterface::updateDynamicsWarning() {
    const KelMPlugin& core = product();
    // The first condition is the mode alone: linear phase with a resolution above high. Without a
    // display this decides the matter; with one, the bands below must also call for it.
    bool warning = static_cast<int>(core.processingMode.entry()) == kLinearPhase &&
                   core.processingResolution.entry() > ProcessingResolution::high;
    if (warning && eqController != nullptr) {
        // Dynamic EQing is off in this mode: only a band that would be dynamic warrants the warning.
        bool dynamic = false;
        for (const auto& curve : eqController->curves()) {
            const int state = curve->enableState();
            if (state == 2) continue;
            // A band matters when it is enabled or soloed. Those with state 2 were skipped before
            // this.
            const bool sounding = state == 1 || curve->value(EQController::kSolo) > 0.5f;
            if (!sounding || !isGainShape(curve->shape())) continue;
            const EQParameterSet* set = core.bandSets.set(curve->index);
            // The sign does not matter, as a range downwards is just as dynamic as one upwards.
            // The first such band settles the question and ends the loop.
            if (set != nullptr && std::abs(plainOf(set->dynamicRange)) > kNoDynamicRange) {
                dynamic = true;
                break;
            }
        }
        warning = dynamic;
    }
    if (dynamicsWarningIcon != nullptr) setIfDifferent(dynamicsWarningIcon->visible, warning);
    // dynamicsWarningShown still holds the earlier state here, so the hint is cleared when the
    // warning goes away and not at each call. It must be updated after this test.
    if (dynamicsWarningShown && !warning) clearHelpHint();
    dynamicsWarningShown = warning;
}

void KelMInterface::channelLayoutChanged() {
    DravenlitPluginInterface::channelLayoutChanged();
    if (eqController == nullptr) return;
    // The display learns the new layout before its result curves are worked out from it.
    eqController->setChannelLayout(pluginCore().layout);
    eqController->updateResultCurves();
    // With the notice, so that the band panel lets go of the band and hides.
    eqController->setFocusedBand(-1);
    updateBandPanelVisibility();
    // The meter's width depends on the number of channels, so the columns move with the layout.
    layoutOutputArea();
}

void KelMInterface::willStoreUndoState(std::int32_t) {
    if (eqController == nullptr) return;
    // The record is four bytes for the focused band, lowest byte first, then one byte for each
    // band's selection. Focus on band 2 is stored as 2, 0, 0, 0, and no focus (-1) as four bytes
    // of 255. Bytes start at zero, so a band without a curve counts as not selected.
    std::string record(kInterfaceStateSize, '\0');
    const auto focused = static_cast<std::uint32_t>(eqController->focusedBand);
    for (int k = 0; k < 4; ++k) record[static_cast<std::size_t>(k)] = static_cast<char>((focused >> (8 * k)) & 0xFF);
    const auto& curves = eqController->curves();
    for (std::size_t band = 0; band < static_cast<std::size_t>(kBandCount) && band < curves.size(); ++band)
        record[4 + band] = curves[band]->selected.get() ? 1 : 0;
    pluginCore().interfaceState = record;
}

void KelMInterface::stateRestored() {
    if (eqController == nullptr) return;
    const std::string& record = pluginCore().interfaceState;
    // A record of another length comes from elsewhere: the selection stays as it is.
    if (record.size() != kInterfaceStateSize) return;
    // Hands over the raw bytes in the layout that willStoreUndoState wrote, so the two have to
    // change together.
    eqController->applySelectionState(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
}

void KelMInterface::instanceNameChanged() {
    if (instanceNameLabel == nullptr) return;
    setIfDifferent(instanceNameLabel->line(0).text, product().instanceName());
}

void KelMInterface::windowResized() {
    // The window's own layouts run ahead of the base class, which then finds the controls in their
    // new places.
    layoutForWidth();
    layoutForHeight();
    updateBandPanelVisibility();
    DravenlitPluginInterface::windowResized();
}

// Asks the base class first, so a control under the point wins. If there is none, the band found
// there answers with its frequency parameter, and -1 means that nothing was found.
std::int32_t KelMInterface::parameterAt(gui::BasicPoint<float> point) const {
    const std::int32_t bound = DravenlitPluginInterface::parameterAt(point);
    if (bound >= 0 || eqController == nullptr) return bound;
    gui::BasicPoint<float> local = point;
    // Turns window coordinates into the display's own by taking off the offset of each control on
    // the way up. The loop stops at the control without a parent, whose own frame is not
    // subtracted.
    for (const gui::Control* c = eqController; c != nullptr && c->parent.get() != nullptr; c = c->parent.get()) {
        local.x -= c->appliedFrame().left;
        local.y -= c->appliedFrame().top;
    }
    const int band = eqController->findBandAt(local, -1.0f);
    if (band < 0 || band >= static_cast<int>(eqController->curves().size())) return -1;
    const AbstractPluginParameter* frequency =
        eqController->curves()[static_cast<std::size_t>(band)]->parameter(EQController::kFrequency);
    return frequency != nullptr ? frequency->index() : -1;
}

void KelMInterface::propertyChanged(AbstractProperty& property) {
    DravenlitPluginInterface::propertyChanged(property);
    if (&property != &midiLearnActive) return;
    // The label is placed on entering learn mode, but the band controls are bound again on leaving
    // it as well, because the two modes bind them differently to bands.
    if (midiLearnActive.get()) placeMidiLearnBandLabel();
    bindBandControls();
}

void KelMInterface::valueEdited(ParameterValueDisplay&, int, float value) {
    // The value is put in place first and the undo step is stored after it.
    setLineValue(0, value);
    storeUndoState(-1);
}

// Reads typed text by the rules of the parameter on the first line. With no line or no parameter
// it returns false and leaves the value as it was.
bool KelMInterface::parseLine(ParameterValueDisplay& display, int, const std::string& text, float& value) {
    if (display.lines.empty() || display.lines.front().parameter == nullptr) return false;
    return display.lines.front().parameter->parseText(text, value);
}

void KelMInterface::displayUpdated(ParameterValueDisplay& display) {
    DravenlitPluginInterface::displayUpdated(display);
    // Adds the note line in piano roll mode alone. In other cases the pop-up stays as the base
    // class filled it.
    const KelMPlugin::KelMSettings* settings = instanceSettings(product());
    if (settings == nullptr || !settings->pianoRoll.get() || display.lines.empty()) return;
    const ParameterValueDisplay::Line& first = display.lines.front();
    for (int band = 0; band < kBandCount; ++band) {
        // Slot 0 of a band is its frequency, so the loop finds out whether the first line shows
        // any band's frequency. Other parameters have no note and run through without a match.
        if (first.parameter == nullptr || product().parameter(bandParameter(band, 0)) != first.parameter) continue;
        // The same note line the piano strip's own pop-up shows.
        display.lineCount.set(KelMPianoDisplay::kPopupLines);
        // Reads the count back before writing, so that the text goes to the last line just when
        // that line is there.
        if (display.lineCount.get() == KelMPianoDisplay::kPopupLines)
            display.line(KelMPianoDisplay::kPopupLines - 1).text.set(formatNoteWithCents(first.value));
        return;
    }
}

void KelMInterface::backingScaleChanged() {
    showBackground();
    bindBandControls();
    // Texts measure differently at another scale.
    updateOutputButtonText();
}

// ----- behaviour the window keeps simple

void KelMInterface::speakerPanelChanged(int kind, AbstractProperty& property) {
    // Applies a change in the speaker panel to the selected bands that are in use. Which property
    // changed decides the target: placement, speaker set, or, for neither, both parameters.
    if (eqController == nullptr || surroundPanel == nullptr) return;
    const bool placementEdit = &property == &surroundPanel->placement;
    const bool speakersEdit = &property == &surroundPanel->speakerSet;
    std::vector<const EQController::Curve*> bands;
    for (const auto& curve : eqController->curves())
        if (curve->isUsed() && curve->selected.get()) bands.push_back(curve.get());
    // Frequency order, as the editor sorts the bands it edits together.
    std::stable_sort(bands.begin(), bands.end(), [](const EQController::Curve* a, const EQController::Curve* b) {
        // Bands of equal frequency keep their band order, because the sort is stable.
        return a->value(EQController::kFrequency) < b->value(EQController::kFrequency);
    });
    for (const EQController::Curve* band : bands) {
        const AbstractPluginParameter* stereo = band->parameter(EQController::kStereoPlacement);
        const AbstractPluginParameter* set = band->parameter(EQController::kSpeakers);
        // A notice about neither property concerns the edit as a whole, so its kind is passed to
        // both parameters with a value of 0.
        if (!placementEdit && !speakersEdit) {
            if (stereo != nullptr) forwardParameterEdit(kind, stereo->index(), 0.0f);
            if (set != nullptr) forwardParameterEdit(kind, set->index(), 0.0f);
        } else if (placementEdit && stereo != nullptr) {
            forwardParameterEdit(kind, stereo->index(), static_cast<float>(surroundPanel->placement.get()));
        } else if (speakersEdit && set != nullptr) {
            forwardParameterEdit(kind, set->index(), static_cast<float>(surroundPanel->speakerSet.get()));
        }
    }
}

namespace {

// A menu item that runs a stored function when chosen, after the base class has done its part. An
// empty function is allowed and does nothing. The items made below capture the window, so the menu
// must not outlive it.
class HelpMenuItem final : public gui::MenuItem {
public:
    HelpMenuItem(std::string itemText, std::function<void()> run)
        : MenuItem(std::move(itemText)), action(std::move(run)) {}
    void select() override {
        MenuItem::select();
        if (action) action();
    }

private:
    std::function<void()> action;
};

} // namespace

// Adds product entries by position to the menu that the base class has just built, so the numbers
// depend on the base menu's order. The separator at 2 pushes later items down by one: the item
// renamed at 3 stood at 2 before.
void KelMInterface::buildHelpMenu() {
    DravenlitPluginInterface::buildHelpMenu();
    gui::Menu& menu = helpMenuOf();
    menu.insertSeparator(2);
    if (gui::MenuItem* displays = menu.item(3)) displays->text.set("Show EQ Parameter Display");
    const KelMPlugin::KelMSharedSettings* shared = sharedSettings();
    gui::MenuItem& hover = menu.insertItem(4, std::make_unique<HelpMenuItem>("Show Frequency On Hover", [this] {
        toggleShowMouseFrequency();
    }));
    // The tick shows the setting at the time the menu is built and stays off when there are no
    // shared settings.
    hover.ticked.set(shared != nullptr && shared->showMouseFrequency.get());
    gui::MenuItem& adjust = menu.insertItem(5, std::make_unique<HelpMenuItem>("Auto-Adjust Display Range", [this] {
        toggleAutoAdjustDisplayRange();
    }));
    adjust.ticked.set(shared != nullptr && shared->autoAdjustDisplayRange.get());
}

// Flips the stored setting, reads it back and gives the same value to the display and the piano
// strip, so that both hover readouts appear and vanish together.
void KelMInterface::toggleShowMouseFrequency() {
    KelMPlugin::KelMSharedSettings* shared = sharedSettings();
    if (shared == nullptr) return;
    shared->showMouseFrequency.set(!shared->showMouseFrequency.get());
    const bool shown = shared->showMouseFrequency.get();
    if (eqController != nullptr) setIfDifferent(eqController->showMouseFrequency, shown);
    if (pianoDisplay != nullptr) setIfDifferent(pianoDisplay->showMouseNote, shown);
}

// Brings the strip, the note names and the button in line with the stored setting. Called at
// opening, without a fade, and after a click, with one. No settings means not shown.
void KelMInterface::applyPianoRoll(bool animate) {
    if (pianoDisplay == nullptr || eqController == nullptr) return;
    const KelMPlugin::KelMSettings* settings = instanceSettings(product());
    const bool shown = settings != nullptr && settings->pianoRoll.get();
    if (shown) {
        // The keys lie under the display's own frequency axis.
        setIfDifferent(pianoDisplay->inset, eqController->inset.get());
        // The strip takes over the current frequency range before it appears, so its keys stand in
        // the right places from the first frame.
        frequencyRangeChanged();
    }
    eqController->showNoteNames = shown;
    if (pianoRollButton != nullptr) {
        setIfDifferent(pianoRollButton->imageIdleOpacity, shown ? 192 : 128);
        // At opening this sets the button; after a click it already has the state and is left
        // alone.
        setIfDifferent(pianoRollButton->on, shown);
    }
    gui::fadeTo(animate ? animator.get() : nullptr, *pianoDisplay, shown ? 255 : 0, 0);
}

void KelMInterface::refreshTimerFired(void*) {
    // The list of other instances is rebuilt just while it is open and out of date, so a closed
    // list costs nothing on the ticks.
    if (externalSpectrumList != nullptr && externalSpectrumList->isShowing() && !externalSpectrumList->isUpToDate()) {
        externalSpectrumList->clear();
        externalSpectrumList->rebuild();
    }
    updateAnalyzerSources();
}

// ----- the analyser's sources

KelMInterface::ExternalSourceInfo KelMInterface::externalSourceInfo() {
    // Finds out where the external curve gets its data, and has a side effect: it may replace
    // externalInstance and connect the second analyser. The result starts as the window's own
    // third measurement and is not valid until a source is confirmed.
    ExternalSourceInfo info;
    if (spectrumAnalyzer == nullptr) return info;
    info.source = &spectrumAnalyzer->measurement(2);
    const std::int32_t e = product().analyzer.externalSpectrum.entry();
    // Negative entries are not instance numbers. They stand for the side chain or for off, and off
    // is reported as not valid, although the name is still filled in.
    if (e < 0) {
        info.name = "Side Chain";
        info.isSideChain = true;
        info.valid = e != ExternalSpectrumList::kOff;
        return info;
    }
    // Other instances come and go: each look finds the chosen one by its number again.
    std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> others = pluginCore().otherInstances();
    for (std::unique_ptr<GenericPlugin::InstanceProxy>& other : others) {
        if (other->instanceNumber != e) continue;
        if (externalInstance == nullptr || externalInstance->instanceNumber != e) {
            // The source is taken away before the proxy is replaced, because it belongs to the old
            // proxy's list and goes with it.
            if (externalAnalyzer != nullptr) externalAnalyzer->measurement(0).setSource(nullptr);
            externalInstance = std::move(other);
        }
        info.valid = true;
        info.name = externalInstance->instanceName();
        const auto output = static_cast<std::size_t>(ExternalSpectrumList::kOutputSource);
        if (externalAnalyzer != nullptr) {
            // Connected again at each look. An instance without that many sources gives null, so
            // the curve gets no data but the choice stays valid and keeps its name.
            externalAnalyzer->measurement(0).setSource(
                output < externalInstance->sources.size() ? externalInstance->sources[output].get() : nullptr);
            info.source = &externalAnalyzer->measurement(0);
        }
        return info;
    }
    // Reached when the chosen instance is no longer among the others. The result is then not
    // valid, which hides the curve, while the parameter keeps the choice in case the instance
    // returns.
    return info;
}

// Called from the timer as well as after changes, so it compares before it sets and does little
// when nothing has moved.
void KelMInterface::updateAnalyzerSources() {
    if (eqController == nullptr) return;
    const EQController& e = *eqController;
    const AnalyzerParameterSet& analyzer = product().analyzer;
    const bool pre = analyzer.showPreProcessing.entry();
    const bool post = analyzer.showPostProcessing.entry();
    const ExternalSourceInfo info = externalSourceInfo();
    const bool ext = info.valid;
    // During EQ match the match panel chooses the reference curve's source.
    if (SpectrumPlotter* external = spectrumPlotters[2]; external != nullptr && e.matchMode == 0 &&
                                                         external->spectrumPresenter().spectrumSource() != info.source)
        external->spectrumPresenter().setSpectrumSource(info.source);
    // Collisions need a valid external curve to compare with, and they step aside while the
    // spectrum is grabbed or an EQ match is running.
    if (collisionPlotter != nullptr)
        setIfDifferent(collisionPlotter->visible,
                       ext && analyzer.showCollisions.entry() && e.grabState != kGrabbing && e.matchMode == 0);
    // The order is that of the plotters: before processing, after processing, external.
    const bool flags[3] = {pre, post, ext};
    for (std::size_t k = 0; k < spectrumPlotters.size(); ++k)
        if (spectrumPlotters[k] != nullptr) setIfDifferent(spectrumPlotters[k]->visible, flags[k]);

    if (analyzerButton != nullptr) {
        std::string text;
        // Puts a plus sign between the parts: input and side chain read "Pre+SC", another instance
        // adds its name, and nothing at all reads "Off".
        const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "+") + part; };
        if (pre) add("Pre");
        if (post) add("Post");
        if (ext) add(info.isSideChain ? std::string{"SC"} : info.name);
        if (text.empty()) text = "Off";
        if (analyzerButton->labelCount.get() < 1) analyzerButton->labelCount.set(1);
        gui::Text& label = analyzerButton->label(0);
        setIfDifferent(label.text, text);
        // The button grows with its text between 50 and 140. A text 30 wide with an inset of 8
        // would need 46 and gets 50, and a long instance name stops at 140. The indicator follows,
        // 4 narrower.
        const float width =
            std::clamp(label.measuredWidth() + 2.0f * analyzerButton->textInset.get(), 50.0f, 140.0f);
        if (analyzerButton->bounds().width() != width) {
            analyzerButton->setSize(width, analyzerButton->bounds().height());
            if (analyzerIndicator != nullptr)
                analyzerIndicator->setSize(width - 4.0f, analyzerIndicator->bounds().height());
        }
    }
    // Left alone during a grab, so that the colours in use then are not overwritten by the timer.
    if (SpectrumPlotter* prePlotter = spectrumPlotters[0]; prePlotter != nullptr && e.grabState != kGrabbing) {
        // Alone, the input curve is drawn stronger.
        const int line = post ? 30 : 52;
        const int fill = post ? 40 : 70;
        setIfDifferent(prePlotter->lineColor, gui::Color{255, 255, 255, static_cast<std::uint8_t>(line)});
        setIfDifferent(prePlotter->fillColor, gui::Color{243, 232, 246, static_cast<std::uint8_t>(fill)});
    }
}

void KelMInterface::updateAnalyzerIndicatorColour() {
    if (analyzerIndicator == nullptr || eqController == nullptr) return;
    // Transparent unless something is active. A grab comes before freeze, so its colour shows when
    // both apply.
    gui::Color colour{0, 0, 0, 0};
    if (eqController->grabState == kGrabbing)
        colour = gui::Color{162, 60, 209, 255};
    else if (product().analyzer.freeze.entry())
        colour = gui::Color{48, 157, 251, 255};
    setIfDifferent(analyzerIndicator->fillColor, colour);
}

void KelMInterface::layoutForWidth() {
    gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    const int width = static_cast<int>(root->bounds().width());
    if (topBar != nullptr) {
        const gui::BasicRect<float>& frame = topBar->appliedFrame();
        // Up to a width of 850 the bar starts at 300 and gives way in width. Beyond that its width
        // stays at 546 and half of the extra goes to its left: at 1050 it starts at 400.
        topBar->setFrame(static_cast<float>(300 + std::max(0, (width - 850) / 2)), frame.top,
                         static_cast<float>(std::min(width, 850) - 304), frame.height());
    }
    if (bottomBar != nullptr) {
        const gui::BasicRect<float>& frame = bottomBar->appliedFrame();
        // The same idea with 866: a window 1066 wide puts the bar at 100 with a width of 864, and
        // one of 800 puts it at 0 with 798.
        bottomBar->setFrame(static_cast<float>(std::max(0, (width - 866) / 2)), frame.top,
                            static_cast<float>(std::min(width, 866) - 2), frame.height());
    }
    // From this width on, the space beside the centred bars is enough for the two window buttons,
    // which then move out of the bars.
    const bool wide = width >= 1060;
    if (bottomBarEnd != nullptr) setIfDifferent(bottomBarEnd->visible, wide);
    gui::Button* fullScreen = topBarButton(TopBarKind::fullScreen);
    gui::Button* size = topBarButton(TopBarKind::interfaceSize);
    if (wide && bottomBarEnd != nullptr) {
        if (fullScreen != nullptr) {
            if (fullScreen->parent.get() != root) {
                // Giving the button a new parent puts it among the root's controls again, in front
                // of an open learn overlay. The overlay is therefore taken out and put back, which
                // restores the order.
                fullScreen->parent.set(root);
                // The learn overlay stays over every control.
                if (auto* overlay = dynamic_cast<gui::Control*>(midiLearnOverlay)) {
                    overlay->parent.set(nullptr);
                    overlay->parent.set(root);
                }
            }
            fullScreen->setX(static_cast<float>(width - 24));
            fullScreen->setY(9.0f);
        }
        if (size != nullptr) {
            // The parent is compared first, so that an ordinary resize does not take the button
            // out and put it back.
            if (size->parent.get() != bottomBarEnd) size->parent.set(bottomBarEnd);
            size->setX(bottomBarEnd->bounds().width() - 22.0f);
            size->setY(5.0f);
        }
    } else {
        if (fullScreen != nullptr && topBar != nullptr && fullScreen->parent.get() != topBar)
            fullScreen->parent.set(topBar);
        if (size != nullptr && bottomBar != nullptr && size->parent.get() != bottomBar) size->parent.set(bottomBar);
    }
    // The buttons may have moved with their bars, so their pop-ups are centred on them again.
    for (gui::PopupButton* button : {analyzerButton, outputButton})
        if (button != nullptr && button->popup() != nullptr) button->centerPopup();
    if (eqMatchPanel != nullptr && analyzerButton != nullptr) {
        // Adds up the offsets from the button to the root to get its place in the window, then
        // centres the panel on it: a button at 400 and 100 wide puts a panel 300 wide at 300.
        float x = analyzerButton->appliedFrame().left;
        for (const gui::Control* c = analyzerButton->parent.get(); c != nullptr && c != root; c = c->parent.get())
            x += c->appliedFrame().left;
        eqMatchPanel->setX(x + (analyzerButton->bounds().width() - eqMatchPanel->bounds().width()) * 0.5f);
    }
}

void KelMInterface::layoutForHeight() {
    const gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr || eqController == nullptr) return;
    EQController& e = *eqController;
    const int height = static_cast<int>(root->bounds().height());
    // Extra room for taller windows, one unit for each 8 of height above 524 and 30 at most:
    // height 604 gives 10, and heights from 764 give 30. The same number widens the reserve below
    // the curves and lifts the band controls.
    const int s = std::clamp((height - 524) / 8, 0, 30);
    setIfDifferent(e.gainBottomReserve, height < kSecondSizeHeight ? 4 : s + 143);

    // The level axis: its floor f and the level L its labels reach, by the analyser's range and the height.
    float floor = -60.0f;
    // The gain scale sets where this level falls, and the floor follows from it in proportion.
    // These starting values are those of the smallest windows at the ordinary range.
    float labelLevel = -40.0f;
    int step = 10;
    const AnalyzerRange range = product().analyzer.range.entry();
    // Taller windows have room for more labels, so the level reached goes lower with the height.
    // At 600 it is -70 with a floor of -100, and at 700 it is still -70 but the floor is -90.
    if (range == AnalyzerRange::range90Db) {
        floor = -90.0f;
        if (height < 534) {
            labelLevel = -60.0f;
        } else if (height < 880) {
            labelLevel = -70.0f;
            floor = height < 620 ? -100.0f : -90.0f;
        } else {
            labelLevel = -80.0f;
            floor = height < 960 ? -100.0f : -90.0f;
        }
    } else {
        if (height >= 534 && height < 805) {
            labelLevel = -45.0f;
            if (height < 603) floor = -65.0f;
        } else if (height >= 805 && height < 1152) {
            labelLevel = -50.0f;
            if (height < 863) floor = -65.0f;
        } else if (height >= 1152) {
            labelLevel = -55.0f;
        }
        // The largest range uses the same steps, doubled: a floor of -65 and a label level of -45
        // become -130 and -90.
        if (range == AnalyzerRange::range120Db) {
            floor *= 2.0f;
            labelLevel *= 2.0f;
        }
        // Cut to a whole number: floors of -60 and -65 both give a step of 5, and floors of -120
        // and -130 a step of 10.
        step = static_cast<int>(-floor / 12.0f);
    }
    // Windows this low have no band panel below the curves to make room for, so the labels run
    // down to the floor itself.
    if (height < kSecondSizeHeight) labelLevel = floor;
    setIfDifferent(e.levelLabelStep, step);
    // The piano strip covers the bottom of the axis, so the floor rises by one label step, for
    // example from -90 to -80. This comes after the step is worked out, which must not change with
    // it.
    if (const KelMPlugin::KelMSettings* settings = instanceSettings(product());
        settings != nullptr && settings->pianoRoll.get())
        floor += static_cast<float>(step);

    const float h = e.bounds().height();
    const float inset = e.inset.get();
    const float top = e.topMargin.get();
    const auto reserve = static_cast<float>(e.scaleReserve.get());
    const float shown = e.shownRange();
    // Guards the divisions that follow against a range of zero.
    if (shown > 0.0f) {
        // Half of the height that is left for the gain curve, above and below its zero line.
        const float half = std::trunc((h - 2.0f * inset - static_cast<float>(e.gainBottomReserve.get()) - top -
                                       reserve - 1.0f) / 2.0f);
        // Makes the height of one decibel a whole number: with a half of 187 and a range of 12,
        // each takes 15, so the span is 360 and the rest is left over below.
        const float gainSpan = 2.0f * shown * std::trunc(half / shown);
        // Stretches the level axis so that the label level falls at the end of the gain span. With
        // a span of 360, a floor of -90 and a label level of -70, the axis runs on to about 463,
        // and what is left of the height becomes the bottom margin.
        setIfDifferent(e.bottomMargin, h - inset - reserve - 1.0f - (inset + top + gainSpan * floor / labelLevel));
    }
    setIfDifferent(e.minimumLevel, floor);
    if (bandControlsContainer != nullptr)
        bandControlsContainer->setY(static_cast<float>(height - s / 2 - 185));
}

void KelMInterface::updateOutputOptionButtons() {
    const KelMPlugin& core = product();
    const KelMPlugin::KelMSettings* settings = instanceSettings(product());
    // Without settings the meter counts as shown. layoutOutputArea uses the same rule, and the two
    // have to agree, or the light would contradict the layout.
    const bool meterShown = settings == nullptr || settings->showOutputLevelMeter.get();
    // In the order of outputLights: inverted phase, automatic gain, meter.
    const bool lit[3] = {core.outputInvertPhase.entry(), core.autoGain.entry(), meterShown};
    for (std::size_t k = 0; k < outputLights.size(); ++k)
        if (outputLights[k] != nullptr) setIfDifferent(outputLights[k]->visible, lit[k]);
    if (meterButton != nullptr) setIfDifferent(meterButton->on, meterShown);
}

void KelMInterface::layoutOutputArea() {
    const gui::RootControl* root = userInterface().rootControl();
    const KelMPlugin::KelMSettings* settings = instanceSettings(product());
    // Returns before anything is changed unless the root, the display and the meter all exist,
    // which also covers calls made during construction.
    if (root == nullptr || eqController == nullptr || outputMeter == nullptr) return;
    const int width = static_cast<int>(root->bounds().width());
    const bool meterShown = settings == nullptr || settings->showOutputLevelMeter.get();
    setIfDifferent(outputMeter->visible, meterShown);
    if (outputPeakLabel != nullptr) setIfDifferent(outputPeakLabel->visible, meterShown);
    // With the meter hidden, the level labels are tied to the spectrum, the one thing left that
    // uses them.
    setIfDifferent(eqController->levelLabelsNeedSpectrum, !meterShown);

    const KelMPlugin& core = product();
    const bool spectrumShown = core.analyzer.showPreProcessing.entry() || core.analyzer.showPostProcessing.entry() ||
                               core.analyzer.externalSpectrum.entry() != ExternalSpectrumList::kOff;
    const float rangeButtonWidth = displayRangeButton != nullptr ? displayRangeButton->bounds().width() : 0.0f;
    // Leaves the range button clear of the level labels when there are any. Without meter and
    // spectrum it moves close to the edge, 3 from it.
    const float gap = meterShown || spectrumShown ? 64.0f : rangeButtonWidth + 3.0f;
    const gui::BasicRect<float>& editorFrame = eqController->appliedFrame();
    if (meterShown) {
        // Twelve for each channel but at least 27, so mono and stereo get 27 and six channels get
        // 72.
        const int meterWidth = std::max(12 * GenericPluginProcessor::layoutChannelCount(core.layout), 27);
        const float m = static_cast<float>(meterWidth);
        const gui::BasicRect<float>& meterFrame = outputMeter->appliedFrame();
        outputMeter->setFrame(static_cast<float>(width) - m, meterFrame.top, m, meterFrame.height());
        if (outputPeakLabel != nullptr) {
            const gui::BasicRect<float>& labelFrame = outputPeakLabel->appliedFrame();
            outputPeakLabel->setFrame(static_cast<float>(width) - m, labelFrame.top, m, labelFrame.height());
        }
        // One unit stays free between the display and the meter. A window 800 wide with stereo
        // gives 772 for the display and puts the range button at 709.
        eqController->setSize(static_cast<float>(width) - 1.0f - m, editorFrame.height());
        if (displayRangeButton != nullptr) displayRangeButton->setX(static_cast<float>(width) - gap - m);
    } else {
        eqController->setSize(static_cast<float>(width), editorFrame.height());
        if (displayRangeButton != nullptr) displayRangeButton->setX(static_cast<float>(width) - gap);
    }
}

void KelMInterface::spectrumModeChanged(void*) {
    // The match panel hears of the change even if there is no display, and ahead of the controls
    // that depend on the mode.
    if (eqMatchPanel != nullptr) eqMatchPanel->matchModeChanged();
    if (eqController == nullptr) return;
    updateBandPanelVisibility();
    // During a match the panel chooses the reference source, so the analyser's own button is
    // switched off.
    if (analyzerButton != nullptr) setIfDifferent(analyzerButton->enabled, eqController->matchMode == 0);
    updateAnalyzerIndicatorColour();
    updateAnalyzerSources();
}

void KelMInterface::frequencyRangeChanged(void*) {
    if (pianoDisplay == nullptr || eqController == nullptr) return;
    // The keys stay under the display's frequency axis, as far as the keyboard reaches.
    const auto follow = [](LimitedProperty<float>& property, float value) {
        // Setting a limit beyond what the strip can show would ask for keys it does not have, so
        // the value is clamped to the property's own limits first.
        property.set(std::clamp(value, property.lowest(), property.highest()));
    };
    follow(pianoDisplay->minimumFrequency, eqController->minimumFrequency.get());
    follow(pianoDisplay->maximumFrequency, eqController->maximumFrequency.get());
}

std::array<gui::Control*, 19> KelMInterface::bandPanelControls() const {
    // Copies of the member pointers as they stand now, so an entry is null when its control does
    // not exist, and the array must not be kept beyond a deletion of the controls.
    return {frequencyKnob,      gainKnob,          dynamicRangeKnob, thresholdSlider,      qKnob,
            shapeButton,        slopeButton,       placementButton,  bandEnableButton,     dynamicsEnableButton,
            sideChainButton,    previousBandButton, nextBandButton,  deleteBandButton,     deleteDynamicsButton,
            splitButton,        gainQButton,       thresholdAutoButton, thresholdAutoOnButton};
}

std::int32_t KelMInterface::parameterIndex(const std::string& name) const {
    // Looks through the parameters in order and returns the first with exactly this name. An
    // unknown name gives -1, the value the general undo calls in this window use too.
    const GenericPlugin& core = pluginCore();
    for (int i = 0; i < core.parameterCount(); ++i)
        if (const AbstractPluginParameter* p = core.parameter(i); p != nullptr && p->name() == name) return i;
    return -1;
}

void KelMInterface::beginExternalInteraction(void*) {
    if (eqController != nullptr) eqController->beginExternalInteraction();
}

void KelMInterface::endExternalInteraction(void*) {
    // The count is tested because close() may already have ended all interactions, and a late
    // notice from the pop-up must not take it below zero.
    if (eqController != nullptr && eqController->externalInteractionCount > 0) eqController->endExternalInteraction();
}

// ----- adapters

void KelMInterface::Edits::beginEdit(AbstractPluginParameter& parameter) {
    // The codes are 0 to begin, 1 to perform and 2 to end, so each begin needs its end for the
    // edit to be complete.
    window.editParameterGroup(0, parameter.index());
}

void KelMInterface::Edits::performEdit(AbstractPluginParameter& parameter, float value) {
    window.editParameterGroup(1, parameter.index(), value);
}

void KelMInterface::Edits::endEdit(AbstractPluginParameter& parameter) {
    window.editParameterGroup(2, parameter.index());
}

void KelMInterface::Edits::storeUndoState() {
    window.storeUndoState(-1);
}

void KelMInterface::Edits::editParameterGroup(AbstractPluginParameter& parameter, float value) {
    // Named in full because a plain call would come straight back to this override and not end.
    EditSink::editParameterGroup(parameter, value);
}

ParameterValueDisplay& KelMInterface::PianoPopups::valueDisplay() {
    EQController& e = window.editor();
    // buildEQDisplay has normally set a pop-up already. This creates one if it is missing, so that
    // the reference returned is never null.
    if (e.bandValueDisplay() == nullptr) e.setValueDisplay(e.createValueDisplay());
    return *e.bandValueDisplay();
}

ParameterValueDisplay::Listener& KelMInterface::PianoPopups::popupListener() {
    // The display listens to the strip's pop-up, so a value typed there is handled as if it came
    // from a band's own pop-up.
    return window.editor();
}

void KelMInterface::PianoPopups::positionValueDisplay(gui::BasicRect<float> windowRect) {
    const gui::RootControl* root = window.userInterface().rootControl();
    if (root == nullptr) return;
    // Puts the pop-up above the given area at a distance of 4 and hands over the window's bounds
    // to place it in.
    GenericPluginInterface::placePopupNear(valueDisplay(), windowRect, GenericPluginInterface::above, 4.0f,
                                           root->bounds());
}

gui::Animator* KelMInterface::PanelServices::animator() const {
    return window.animator.get();
}

std::int32_t KelMInterface::PanelServices::channelLayout() const {
    return window.pluginCore().layout;
}

void KelMInterface::PanelServices::storeUndoState() {
    window.storeUndoState(-1);
}

void KelMInterface::PanelServices::addChannelLayoutDelegate(
    std::unique_ptr<GenericPluginInterface::ChannelLayoutDelegate> delegate) {
    window.addChannelLayoutDelegate(std::move(delegate));
}

GenericPlugin& KelMInterface::PanelServices::core() {
    return window.pluginCore();
}

void KelMInterface::PanelServices::storeUndoState(const std::string& name) {
    // Turns the name into an index first; an unknown name ends up as the general undo step, -1.
    window.storeUndoState(window.parameterIndex(name));
}

void KelMInterface::PanelServices::holdPopup(bool held) {
    if (window.analyzerButton == nullptr) return;
    // Holds are counted so that each release answers an acquire made here. A release too many is
    // ignored, and close() can give back exactly the holds still open.
    if (held) {
        window.analyzerButton->acquireHold();
        ++window.popupHolds;
    } else if (window.popupHolds > 0) {
        window.analyzerButton->releaseHold();
        --window.popupHolds;
    }
}
