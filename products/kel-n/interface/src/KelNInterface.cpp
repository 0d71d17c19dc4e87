/*
 * Builds and runs the reverb's window: it loads pictures and styles, creates the EQ display with
 * its twelve bands, and keeps knobs, texts and labels in step with the plugin's parameters. The
 * constructor makes things in order of need: styles first, then the display, then the rows and
 * bars around it. Afterwards changes arrive through parameterChanged, which passes them to the
 * display and to small update methods, while edits made in the display go out through Edits as
 * parameter edit groups. layoutForWidth refits the bars to the window's width. Controls are held
 * by raw pointers that may be null, which many methods test first.
 */
#include "products/kel-n/interface/KelNInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RectOperations.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/ValueUnitSeparator.h"
#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/interface/KelNParameterValueDisplay.h"
#include "products/kel-n/interface/ReverbDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace {
namespace window {

constexpr int kFollowAllEdges = 15;
constexpr float kDisplayTop = 156.0f;
// The gain ranges in dB, indexed by the rounded value of the displayRange parameter: 0 gives 9, 1
// gives 18, 2 gives 30.
constexpr std::array<float, 3> kDisplayRanges{9.0f, 18.0f, 30.0f};
/** Below this the level reads as silence. */
constexpr float kSilentDecibels = -179.9f;
constexpr float kSpaceLabelX = 20.0f;
// The resting tops of the two Space labels, 23 points apart; spaceLabelShift moves both by the
// same amount, so the distance stays.
constexpr std::array<float, 2> kSpaceLabelY{52.0f, 75.0f};
constexpr float kLabelMoveThreshold = 0.001f;
/** The value pop-up's texts and typed line's frame: light, for the window's dark pop-up box. */
constexpr gui::Color kValueTextColour{255, 255, 255, 210};
constexpr gui::Color kValueFrameColour{255, 255, 255, 116};
/** The Space knob's cell in the controls row. */
constexpr std::size_t kSpaceCell = 3;
/** A picture's pixel at least this opaque is ink (a text's or a stroke's), not a faint separator. */
constexpr int kInkAlpha = 64;

// createStyles loads name i into images[i], so the position of a name is its image index. A new
// picture has to be added here and to the indices at the same place.
constexpr std::array<const char*, KelNInterface::kImageCount> kImageNames{
    "ControlsLabels.png",     "CurvePeak.png",          "CurveSelect.png",
    "ShapeEQIconsOff.png",    "ShapeEQIconsOn.png",     "ShapeDecayIconsOff.png",
    "ShapeDecayIconsOn.png",  "SpaceIconsNormal.png",   "SpaceIconsActive.png"};

// Entry i colours decay band i, and the next table does the same for the Post EQ bands;
// buildDisplay indexes both with the band's number in its own EQ, from 0 to 5.
constexpr std::array<gui::Color, 6> kDecayBandColours{{{25, 161, 147, 255},
                                                       {16, 138, 183, 255},
                                                       {46, 99, 187, 255},
                                                       {44, 62, 173, 255},
                                                       {34, 38, 172, 255},
                                                       {63, 34, 172, 255}}};
constexpr std::array<gui::Color, 6> kPostBandColours{{{52, 177, 3, 255},
                                                      {198, 225, 19, 255},
                                                      {238, 184, 38, 255},
                                                      {238, 128, 38, 255},
                                                      {238, 81, 38, 255},
                                                      {197, 2, 57, 255}}};
const gui::Color kWhite{255, 255, 255, 255};
const gui::Color kGrey{200, 200, 200, 255};
const gui::Color kBypassedColour{216, 6, 6, 255};
const gui::Color kTransparent{0, 0, 0, 0};

// The base is the stem of the picture names: "ButtonBar" leads to ButtonBarNormal.png,
// ButtonBarActive.png and ButtonBarDown.png. The flags on and off say whether the On and Off
// pictures are asked for as well; without the flag an empty name is passed.
struct ButtonRecipe {
    const char* base;
    bool on;
    bool off;
    gui::Color text;
    bool fitted;
};
// In the order of the style indices 0 to 5.
const std::array<ButtonRecipe, 6> kButtonRecipes{{{"ButtonBar", true, false, kGrey, false},
                                                  {"ButtonDark", false, false, kWhite, false},
                                                  {"ButtonHover", true, false, kGrey, true},
                                                  {"ButtonDelete", false, false, kWhite, false},
                                                  {"ButtonBypass", true, true, kWhite, false},
                                                  {"ButtonPredelaySync", false, false, kWhite, false}}};

// back and overlay are separate stems, so that two knobs can share one of them: the large outer
// knob combines the KnobLarge back with the KnobOuter overlay.
struct KnobRecipe {
    KelNInterface::StyleIndex index;
    const char* back;
    const char* overlay;
    float pointerRadius;
};
// Unlike the button recipes these carry their own style index, so their order in the table does
// not matter.
const std::array<KnobRecipe, 5> kKnobRecipes{{{KelNInterface::kOuterKnob, "KnobOuter", "KnobOuter", 27.0f},
                                              {KelNInterface::kInnerKnob, "KnobInner", "KnobSmall", 19.0f},
                                              {KelNInterface::kLargeKnob, "KnobLarge", "KnobLarge", 27.0f},
                                              {KelNInterface::kLargeOuterKnob, "KnobLarge", "KnobOuter", 27.0f},
                                              {KelNInterface::kSpaceKnob, "KnobSpace", "KnobSpace", 55.0f}}};
constexpr float kKnobGrabMargin = 50.0f;
constexpr float kKnobInnerRadius = 7.0f;
constexpr float kSpaceKnobInnerRadius = 27.0f;

// Leaves the property alone when it already holds the value, so repeated updates with unchanged
// state do not set it again. The type needs an operator== and nothing more.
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

// Gives the name back if the resource exists and an empty string otherwise, so that a style is not
// asked to load a picture that is not there.
std::string existing(const std::string& name) {
    return !name.empty() && resourceExists(name) ? name : std::string{};
}

/** A parameter's value in its unit (milliseconds, percent, decibels). */
float plainOf(const AbstractPluginParameter& parameter) {
    return parameter.valueToPlain(parameter.value());
}

/** The window's backdrop where no picture covers it: the display's dark blue, darker towards the bottom. */
const gui::Gradient& backgroundGradient() {
    // Built on the first call and kept until the program ends, so the address that createStyles
    // stores stays valid for every window.
    static const gui::Gradient gradient = [] {
        gui::Gradient g;
        g.addStop(gui::Color{20, 30, 42, 255}, 0.0f);
        g.addStop(gui::Color{12, 18, 26, 255}, 1.0f);
        return g;
    }();
    return gradient;
}

// The alpha falls from 63 to 0 along the gradient, so whatever is coloured from its far end has
// faded out completely and can go without a visible jump.
gui::Gradient snapshotGradient() {
    gui::Gradient g;
    g.addStop(gui::Color{255, 255, 255, 63}, 0.0f);
    g.addStop(gui::Color{225, 176, 100, 63}, 0.3f);
    g.addStop(gui::Color{21, 46, 69, 38}, 0.7f);
    g.addStop(gui::Color{17, 35, 52, 0}, 1.0f);
    return g;
}

} // namespace window
} // namespace

// ----- construction

KelNInterface::KelNInterface(std::unique_ptr<gui::UserInterface> userInterface, KelNPlugin& core,
                             InterfaceListener* listener)
    : DravenlitPluginInterface(std::move(userInterface), core, listener, backgroundImageName()),
      productPlugin(&core) {
    // The order matters: createStyles sets the animator's frame rate, and buildDisplay needs the
    // animator, the analyser's measurements for its plotters, and the pictures and button styles
    // that createStyles has filled in.
    createAnimatorAndStyles();
    analyzer = std::make_unique<RealTimeFrequencyAnalyzer>();
    createStyles();
    buildDisplay();
    buildControlsRow();
    buildBottomBar();
    buildTopBar();
    buildPanels();

    // Measurement i listens to audio source i of the core. The loop ends at the smaller count, so
    // a surplus on either side is left unconnected here.
    for (std::int32_t i = 0; i < analyzer->measurementCount() && i < core.audioSourceProxyCount(); ++i)
        analyzer->measurement(i).setSource(core.audioSourceProxy(i));
    optionBits = kOptionBits;
    buildCommonControls();
}

KelNInterface::~KelNInterface() {
    // The plotters read the analyser's measurements: they go first, then the analyser; the generic window's
    // destructor waits for the core afterwards.
    for (SpectrumPlotter*& plotter : plotters) {
        if (plotter == nullptr) continue;
        // Taken off the display before it is deleted, so that the display is not left with a
        // pointer to a dead plotter.
        if (reverbDisplay != nullptr) reverbDisplay->removePlotter(*plotter);
        // plotter is a reference into the array, so the exchange clears the member before the
        // destructor runs.
        delete std::exchange(plotter, nullptr);
    }
    // The display owns its band pop-up, wherever the pop-up stands in the tree.
    const gui::Control* ownedByDisplay = reverbDisplay != nullptr ? reverbDisplay->bandValueDisplay() : nullptr;
    deleteControls(ownedByDisplay);
    reverbDisplay = nullptr;
    analyzer.reset();
}

void KelNInterface::createStyles() {
    animator->frameRate.set(kAnimatorFrameRate);
    backgroundGradient = &window::backgroundGradient();
    gui::UserInterface& context = userInterface();
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = context.createBitmap();
        window::loadOrLeaveEmpty(*images[i], window::kImageNames[i]);
    }

    for (std::size_t i = 0; i < window::kButtonRecipes.size(); ++i) {
        const window::ButtonRecipe& recipe = window::kButtonRecipes[i];
        const std::string base = recipe.base;
        auto* style = new gui::Button::Style(context);
        try {
            // Each name passes through existing first, so a button lacking, say, its Down picture
            // still gets the ones that are there.
            style->setImages(window::existing(base + "Normal.png"), window::existing(base + "Active.png"),
                             window::existing(base + "Down.png"),
                             recipe.off ? window::existing(base + "Off.png") : std::string{},
                             recipe.on ? window::existing(base + "On.png") : std::string{});
        } catch (const std::exception&) {
            // A picture that does not decode: the style stays without images.
        }
        style->textColor.set(recipe.text);
        if (recipe.fitted) style->overlayStyle.set(gui::Button::OverlayStyle::fitted);
        buttonStyles[i] = style;
    }
    // The Space buttons show parts of the icon strips; the active strip stands for the pressed look too.
    auto* space = new gui::Button::Style(context);
    try {
        space->setImages(window::existing("SpaceIconsNormal.png"), window::existing("SpaceIconsActive.png"),
                         window::existing("SpaceIconsActive.png"), "", "");
    } catch (const std::exception&) {
    }
    space->textColor.set(window::kWhite);
    buttonStyles[kSpaceIcons] = space;

    for (const window::KnobRecipe& recipe : window::kKnobRecipes) {
        auto* style = new gui::Knob::Style(context);
        const std::string back = recipe.back;
        const std::string overlay = recipe.overlay;
        try {
            // Back and overlay pictures come from different stems: the inner knob takes
            // KnobInnerBackNormal.png together with KnobSmallOverlayNormal.png. If loading throws,
            // the style is still given its margins and radii below and is stored.
            style->setImages(back + "BackNormal.png", overlay + "OverlayNormal.png", back + "BackActive.png",
                             overlay + "OverlayActive.png", overlay + "OverlayRotate.png",
                             overlay + "OverlayDown.png");
        } catch (const std::exception&) {
        }
        style->handleMargin.set(window::kKnobGrabMargin);
        style->outerRadius.set(recipe.pointerRadius);
        style->innerRadius.set(recipe.index == kSpaceKnob ? window::kSpaceKnobInnerRadius : window::kKnobInnerRadius);
        knobStyles[static_cast<std::size_t>(recipe.index)] = style;
    }
}

void KelNInterface::buildDisplay() {
    InterfaceBuilder& b = builder();
    // Clears the builder's placement state, so that the display's position below counts from the
    // window's origin and not from an earlier parent.
    b.pending = nullptr;
    b.baseOrigin = {0.0f, 0.0f};
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const gui::RootControl& root = *context.rootControl();
    KelNPlugin& core = product();

    reverbDisplay = new ReverbDisplay(context, animator.get(), edits);
    ReverbDisplay& d = *reverbDisplay;
    // The height is what remains below kDisplayTop: in a window 700 points high the display is 544
    // high and ends at the bottom edge.
    d.setSize(root.bounds().width(), root.bounds().height() - window::kDisplayTop);
    d.autoresize.set(window::kFollowAllEdges);
    d.inset.set(16.0f);
    // Inset and top margin add up in the display's scale: the plot starts 16 + 40 = 56 points
    // below the display's top, which is 212 in the window.
    d.topMargin.set(40.0f);
    // The plot's bottom margin, for the gain and decay scales and for the analyser's levels alike.
    d.gainBottomReserve.set(40);
    d.bottomMargin.set(40.0f);
    d.scaleSpacing.set(28.0f);
    d.scaleColor.set(gui::Color{255, 255, 255, 180});
    d.fadeLength.set(60.0f);
    d.scaleBackgroundFade.set(100.0f);
    d.gridColor.set(gui::Color{255, 255, 255, 100});
    d.decayTitleY.set(24);
    d.postTitleY.set(18);
    d.gainLabelColor.set(gui::Color{255, 196, 53, 255});
    d.decayColour.set(gui::Color{83, 161, 210, 255});
    d.minimumLevel.set(-110.0f);
    // The scale is logarithmic, so 0.125 to 2 spans four octaves: three below the 100 % line and
    // one above it.
    d.minimumDecayFactor.set(0.125f);
    d.maximumDecayFactor.set(2.0f);
    d.snapshotGradient.set(window::snapshotGradient());
    d.resultCurves()[ReverbDisplay::kPostResultCurve]->color.set(gui::Color{255, 196, 53, 255});
    d.resultCurves()[ReverbDisplay::kPostResultCurve]->fillColor.set(gui::Color{255, 196, 53, 70});
    d.resultCurves()[ReverbDisplay::kDecayResultCurve]->color.set(gui::Color{57, 136, 185, 255});
    d.resultCurves()[ReverbDisplay::kDecayResultCurve]->fillColor.set(gui::Color{100, 168, 210, 70});
    d.images[EQController::kHandleImage] = context.createBitmap();
    d.images[EQController::kHandleImage]->copyFrom(sharedImage(kCurvePeak));
    d.images[EQController::kHaloImage] = context.createBitmap();
    d.images[EQController::kHaloImage]->copyFrom(sharedImage(kCurveSelect));
    // Comes after both pictures are copied in, so that the derived images start from this window's
    // handle and halo.
    d.remakeDerivedImages();
    // Sets the gain range from the parameter's current value right away, without waiting for a
    // parameter change. It needs reverbDisplay to be assigned already and returns at once
    // otherwise.
    applyDisplayRange();
    b.placeControl(d, 0.0f, window::kDisplayTop);
    d.attachToWindow(*this);

    // The decay bands must be appended before the Post EQ bands: parameterAt takes curve indices 0
    // to 5 as decay bands and 6 to 11 as Post EQ bands, and the state record stores the selection
    // in this order.
    for (int i = 0; i < ReverbDisplay::kBandsPerEQ; ++i) {
        DecayEQParameterSet& set = *core.decayBands.set(i);
        auto curve = std::make_unique<ReverbDisplay::DecayCurve>(d);
        curve->bind(EQController::kFrequency, &set.frequency);
        // The gain slot carries the decay rate here, which lets the shared curve code edit it like
        // a gain. No slope slot is bound, as a decay band has no such parameter.
        curve->bind(EQController::kGain, &set.rate);
        curve->bind(EQController::kQ, &set.q);
        curve->bind(EQController::kShape, &set.shape);
        curve->bind(EQController::kEnabled, &set.state);
        curve->color.set(window::kDecayBandColours[static_cast<std::size_t>(i)]);
        d.appendCurve(std::move(curve));
    }
    for (int i = 0; i < ReverbDisplay::kBandsPerEQ; ++i) {
        PostEQParameterSet& set = *core.postBands.set(i);
        auto curve = std::make_unique<ReverbDisplay::PostEQCurve>(d);
        curve->bind(EQController::kFrequency, &set.frequency);
        curve->bind(EQController::kGain, &set.gain);
        curve->bind(EQController::kQ, &set.q);
        curve->bind(EQController::kShape, &set.shape);
        curve->bind(EQController::kSlope, &set.slope);
        curve->bind(EQController::kEnabled, &set.state);
        curve->color.set(window::kPostBandColours[static_cast<std::size_t>(i)]);
        d.appendCurve(std::move(curve));
    }
    d.invalidateRect(d.bounds());

    // The looks hold addresses of the window's own styles and pictures, not copies, so
    // createStyles has to run before this and the window must keep them while the pop-up uses
    // them.
    KelNParameterValueDisplay::Looks looks;
    looks.darkButton = &buttonStyle(kDarkButton);
    looks.deleteButton = &buttonStyle(kDeleteButton);
    looks.eqIconsOff = &sharedImage(kShapeEQIconsOff);
    looks.eqIconsOn = &sharedImage(kShapeEQIconsOn);
    looks.decayIconsOff = &sharedImage(kShapeDecayIconsOff);
    looks.decayIconsOn = &sharedImage(kShapeDecayIconsOn);
    bandPopup = new KelNParameterValueDisplay(*this, d, looks);
    // Replaces the pop-up that the display's factory made; from here on the display owns this one,
    // which is why the destructor leaves it out when deleting controls.
    d.setValueDisplay(bandPopup);

    const struct {
        gui::Color line;
        gui::Color fill;
    } colours[2] = {{{255, 255, 255, 38}, {255, 255, 255, 51}}, {{255, 255, 255, 153}, {255, 255, 255, 51}}};
    // Plotter i shows measurement i, which the constructor connects to audio source i. The first
    // gets the fainter line, with alpha 38 against 153, so the second stands out when both are
    // visible.
    for (std::size_t i = 0; i < plotters.size(); ++i) {
        auto* plotter = new SpectrumPlotter(d, &analyzer->measurement(static_cast<std::int32_t>(i)));
        plotter->lineColor.set(colours[i].line);
        plotter->fillColor.set(colours[i].fill);
        plotter->spectrumPresenter().smoothingWidth.set(3);
        // Just the second plotter gets its fall time here, because updateAnalyzer sets the first
        // one's again for each analyser mode and leaves the second one's alone.
        if (i == 1) plotter->spectrumPresenter().fallTime.set(1.0f);
        plotters[i] = plotter;
        d.addPlotter(*plotter);
        d.updateAnimationRegistration();
    }

    // The range selector sits over the display's top right, below the title of the Post EQ.
    const float rangeY = d.topMargin.get() + d.inset.get() + 145.0f;
    // The position is in window points: y is 40 + 16 + 145 = 201, or 45 below the display's top.
    // With x at width - 47 and a width of 44, the button ends 3 points before the right edge, and
    // its anchors keep that gap on resizing.
    displayRangeButton = &b.addSelectButtonWithValues(root.bounds().width() - 47.0f, rangeY,
                                                      &buttonStyle(kDarkButton), core.displayRange);
    displayRangeButton->setSize(44.0f, displayRangeButton->bounds().height());
    displayRangeButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    displayRangeButton->label(0).color.set(gui::Color{255, 196, 53, 255});
    displayRangeButton->textAlignment.set(gui::Alignment::right);
    displayRangeButton->textInset.set(3.0f);
    displayRangeButton->idleOpacity.set(128);
    displayRangeButton->labelIdleOpacity.set(255);
    bindControl(core.displayRange.index(), displayRangeButton);
    d.rangeSelector = displayRangeButton;
}

// Turns the parameter into a step by rounding and clamps it to the table, so a value out of range
// picks the nearest end: 5 becomes step 2 and gives 30 dB. Without a display it does nothing.
void KelNInterface::applyDisplayRange() {
    if (reverbDisplay == nullptr) return;
    const auto step = static_cast<std::size_t>(std::clamp(
        std::lround(product().displayRange.value()), 0L, static_cast<long>(window::kDisplayRanges.size()) - 1));
    // Exact comparison is enough, as the range set below comes from this same table; an unchanged
    // range costs no redraw.
    if (reverbDisplay->gainRange.get() == window::kDisplayRanges[step]) return;
    reverbDisplay->gainRange.set(window::kDisplayRanges[step]);
    reverbDisplay->invalidateRect(reverbDisplay->bounds());
}

// ----- what the framework asks of the window

std::int32_t KelNInterface::parameterAt(gui::BasicPoint<float> point) const {
    // A control bound to a parameter wins. Only when none lies at the point are the display's
    // bands tried, since they are curves and not controls of their own.
    const std::int32_t bound = DravenlitPluginInterface::parameterAt(point);
    if (bound >= 0 || reverbDisplay == nullptr) return bound;
    gui::BasicPoint<float> local = point;
    // Moves the point into the display's coordinates by subtracting the origin of each control on
    // the way up, leaving out the topmost one. With the display directly under the root at (0,
    // 156), the window point (100, 300) becomes (100, 144).
    for (const gui::Control* c = reverbDisplay; c != nullptr && c->parent.get() != nullptr; c = c->parent.get()) {
        const gui::BasicPoint<float> origin = c->appliedFrame().topLeft();
        local = {local.x - origin.x, local.y - origin.y};
    }
    const int band = reverbDisplay->findBandAt(local, 0.0f);
    if (band < 0) return -1;
    // Curve indices count from 0, the parameter indices want band numbers from 1. Curve 2 is decay
    // band 3, and curve 7 is Post EQ band 7 - 6 + 1 = 2. A band is represented by its frequency
    // parameter.
    if (band < ReverbDisplay::kBandsPerEQ)
        return KelNParameters::decayBandIndex(band + 1, KelNParameters::kBandFrequency);
    return KelNParameters::postBandIndex(band - ReverbDisplay::kBandsPerEQ + 1,
                                                  KelNParameters::kBandFrequency);
}

AbstractMidiLearnController* KelNInterface::createMidiLearnController() {
    ReverbDisplay& d = display();
    // With no band focused, the first one that is enabled and applies in the channel layout is
    // chosen. If none qualifies the focus stays at -1 and no pop-up is brought up.
    if (d.focusedBand == -1) {
        for (const auto& curve : d.curves())
            if (curve->enableState() == 1 && d.appliesInLayout(*curve)) {
                d.setFocusedBand(curve->index);
                break;
            }
    }
    if (d.focusedBand != -1) {
        // Shown before the overlay is made, so that the pop-up's parameter lines are already there
        // to serve as learn targets.
        d.showBandValueDisplay(d.focusedBand);
        if (auto* popup = d.bandValueDisplay()) popup->updateVisibility(0);
    }
    // The cast is unchecked: it relies on the base class making a MidiLearnController. A null
    // result passes through it and is returned below.
    auto* overlay = static_cast<MidiLearnController*>(DravenlitPluginInterface::createMidiLearnController());
    if (overlay == nullptr) return nullptr;
    for (gui::Label* label : spaceLabels)
        if (label != nullptr) overlay->addTarget(*label, gui::Overlay::TargetKind::hitTest);
    if (predelayButton != nullptr) predelayButton->addOverlayTargets(*overlay);
    if (outputButton != nullptr) outputButton->addOverlayTargets(*overlay);
    return overlay;
}

// The record has a fixed size: four bytes for the focused band, then one byte per curve, 1 if it
// is selected. Bytes beyond the last curve stay 0. Without a display it says focus -1 and nothing
// selected.
std::string KelNInterface::interfaceStateRecord() const {
    std::string record(kInterfaceStateSize, '\0');
    const std::int32_t focus = reverbDisplay != nullptr ? reverbDisplay->focusedBand : -1;
    // Written byte by byte, lowest first, so the record is the same on every machine: band 1 gives
    // 01 00 00 00 and -1 gives FF FF FF FF.
    for (std::size_t k = 0; k < 4; ++k)
        record[k] = static_cast<char>((static_cast<std::uint32_t>(focus) >> (8 * k)) & 0xFFu);
    if (reverbDisplay == nullptr) return record;
    const auto& curves = reverbDisplay->curves();
    // Bounded by the flag count too, so that more curves than the record has room for cannot write
    // past its end.
    for (std::size_t i = 0; i < curves.size() && i < kStateFlagCount; ++i)
        record[4 + i] = curves[i]->selected.get() ? '\1' : '\0';
    return record;
}

bool KelNInterface::applyInterfaceStateRecord(const std::string& record) {
    // A record of another size, such as an empty one, is refused before anything changes, so the
    // current focus and selection stay.
    if (record.size() != kInterfaceStateSize || reverbDisplay == nullptr) return false;
    return reverbDisplay->applySelectionState(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
}

void KelNInterface::stateRestored() {
    // The result is ignored on purpose of the flow: a refused record simply leaves the selection
    // as it was.
    applyInterfaceStateRecord(pluginCore().interfaceState);
}

void KelNInterface::willStoreUndoState(std::int32_t) {
    // Puts the present focus and selection into the core, where stateRestored reads them back, so
    // that they travel with the stored state.
    pluginCore().interfaceState = interfaceStateRecord();
}

void KelNInterface::channelLayoutChanged() {
    DravenlitPluginInterface::channelLayoutChanged();
    if (reverbDisplay != nullptr) reverbDisplay->setChannelLayout(pluginCore().layout);
    if (stereoWidthKnob == nullptr) return;
    // Stereo width has no use with one channel, so its cell is dimmed and the knob is disabled and
    // unbound. With more channels the same steps are reversed.
    const bool mono = NumChannelsControlDelegate::channelCountOf(pluginCore().layout) == 1;
    gui::Control* cell = stereoWidthKnob->parent.get();
    if (mono) {
        if (cell != nullptr) window::setIfDifferent(cell->opacity, kMonoCellOpacity);
        window::setIfDifferent(stereoWidthKnob->enabled, false);
        unbindControl(*stereoWidthKnob);
        window::setIfDifferent(stereoWidthKnob->highlighted, false);
    } else {
        if (cell != nullptr) window::setIfDifferent(cell->opacity, 255);
        window::setIfDifferent(stereoWidthKnob->enabled, true);
        // Binds again only if the knob has lost its parameter, so a change between two layouts
        // with several channels does not bind it twice.
        if (stereoWidthKnob->parameterIndex.get() != product().stereoWidth.index())
            bindControl(product().stereoWidth.index(), stereoWidthKnob);
    }
}

void KelNInterface::styleValueDisplay(ParameterValueDisplay& display) {
    // The base's look goes first because the two colours below replace parts of it; in the other
    // order it would overwrite them.
    DravenlitPluginInterface::styleValueDisplay(display);
    // The common look's black text would stand on the dark box with hardly any contrast.
    display.setTextColor(window::kValueTextColour);
    window::setIfDifferent(display.frameColor, window::kValueFrameColour);
}

// Finds the box around the Space knob's printed name where the controls row reaches over the
// display, and passes it on so that grid lines stop short of it. It reads the picture pixel by
// pixel, and its result holds only for the present positions of cell and display.
void KelNInterface::keepSpaceNameClear() {
    gui::Image* cell = controlCells[window::kSpaceCell];
    if (reverbDisplay == nullptr || cell == nullptr) return;
    const gui::BasicPoint<float> cellAt = cell->localToWindow({0.0f, 0.0f});
    const gui::BasicPoint<float> displayAt = reverbDisplay->localToWindow({0.0f, 0.0f});
    gui::Bitmap& strip = sharedImage(kControlsLabels);
    // The ink of the cell's part of the strip below the display's top edge: the name alone lies there.
    gui::BasicRect<float> ink{};
    // The display's top edge in the cell's rows: with the cell at y = 60 and the display at 156
    // the search starts at row 96. A cell that lies lower than that edge is searched from row 0.
    const float firstRow = std::max(std::ceil(displayAt.y - cellAt.y), 0.0f);
    // The half added to x and y samples the middle of each pixel. Each pixel with enough alpha
    // widens the box by its own unit square.
    for (float y = firstRow; y < cell->bounds().height(); y += 1.0f)
        for (float x = 0.0f; x < cell->bounds().width(); x += 1.0f)
            if (strip.colorAt({cell->sourceOffset.x + x + 0.5f, cell->sourceOffset.y + y + 0.5f}).alpha >=
                window::kInkAlpha)
                ink = gui::unite(ink, gui::BasicRect<float>{x, y, x + 1.0f, y + 1.0f});
    // The difference of the two window positions turns cell points into display points: with the
    // cell at (200, 60) and the display at (0, 156), ink at (10, 100) lands at (210, 4). No ink
    // clears the box, so an old one does not linger.
    reverbDisplay->keptClear = ink.isEmpty() ? gui::BasicRect<float>{} : ink.offsetBy(cellAt - displayAt);
    reverbDisplay->invalidateRect(reverbDisplay->bounds());
}

// Refits the bars to the window's current width; tops and heights stay as they are. It can run at
// any time, since missing controls are skipped and everything is worked out anew from the width.
void KelNInterface::layoutForWidth() {
    const gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    const int width = static_cast<int>(root->bounds().width());
    if (topBar != nullptr) {
        // An arrangement 850 points wide is kept in the middle: at width 1000 half is 75, so the
        // bar starts at 375 and is 546 wide. At 800 it stays at 300 and shrinks to 496. Both width
        // formulas give 546 at 850, so there is no jump.
        const int half = (width - 850) / 2;
        const gui::BasicRect<float>& frame = topBar->appliedFrame();
        topBar->setFrame(static_cast<float>(half >= 1 ? 300 + half : 300), frame.top,
                         static_cast<float>(width < 850 ? width - 304 : 546), frame.height());
    }
    if (controlsRow != nullptr) {
        const gui::BasicRect<float>& frame = controlsRow->appliedFrame();
        controlsRow->setFrame(frame.left, frame.top, static_cast<float>(width), frame.height());
    }
    if (bottomBar != nullptr) {
        // The same scheme with 866 points: at width 1000 the bar starts at 67 and is 864 wide, at
        // 800 it starts at 0 and is 798 wide.
        const int barLeft = (width - 866) / 2;
        const gui::BasicRect<float>& frame = bottomBar->appliedFrame();
        bottomBar->setFrame(static_cast<float>(barLeft >= 1 ? barLeft : 0), frame.top,
                            static_cast<float>(width < 866 ? width - 2 : 864), frame.height());
    }
    // The end piece appears once the width reaches kEndPieceWidth, and the two buttons below
    // change their parents with it.
    const bool endShown = width > kEndPieceWidth - 1;
    if (bottomBarEnd != nullptr) window::setIfDifferent(bottomBarEnd->visible, endShown);
    if (fullScreenButton != nullptr && sizeButton != nullptr && bottomBarEnd != nullptr && topBar != nullptr &&
        bottomBar != nullptr) {
        gui::Control* rootControl = userInterface().rootControl();
        if (endShown) {
            // The parent is compared first, as this runs on every layout and the button should be
            // moved in the tree only when the end piece appears or goes.
            if (fullScreenButton->parent.get() != rootControl) fullScreenButton->parent.set(rootControl);
            fullScreenButton->setPosition({static_cast<float>(width - 24), 9.0f});
            if (sizeButton->parent.get() != bottomBarEnd) sizeButton->parent.set(bottomBarEnd);
            sizeButton->setPosition({bottomBarEnd->bounds().width() - 22.0f, 5.0f});
        } else {
            if (fullScreenButton->parent.get() != topBar) fullScreenButton->parent.set(topBar);
            if (sizeButton->parent.get() != bottomBar) sizeButton->parent.set(bottomBar);
        }
    }
    // The buttons may have moved with their bars, so pop-ups that exist are centred on them again.
    for (gui::PopupButton* button : {predelayButton, outputButton})
        if (button != nullptr && button->popup() != nullptr) button->centerPopup();
    // Last, because the name's box depends on where the controls row has just been put.
    keepSpaceNameClear();
}

// ----- parameter reactions

void KelNInterface::parameterChanged(std::int32_t index) {
    // An index of -1 means that everything may have changed, so each branch below then runs. The
    // base reacts first, and without a display the window's own reactions are skipped.
    DravenlitPluginInterface::parameterChanged(index);
    if (reverbDisplay == nullptr) return;
    const KelNPlugin& core = product();
    const auto is = [index](const AbstractPluginParameter& p) { return index == -1 || index == p.index(); };

    // Relies on the parameter order: the bands of both EQs lie without a gap from kFirstDecayBand
    // up to just before kPredelay. A parameter inserted between them would be taken for a band's.
    const bool bandParameter = index >= KelNParameters::kFirstDecayBand && index < KelNParameters::kPredelay;
    if (index == -1 || bandParameter || index == core.displayRange.index()) {
        if (is(core.displayRange)) applyDisplayRange();
        reverbDisplay->parameterChanged(index);
        // Marks the display's cached decay factors per column as stale, since a changed band can
        // change their sum.
        reverbDisplay->invalidateDecayFactors();
    }
    if (is(core.predelay) || is(core.predelayOffset) || is(core.predelaySync)) updatePredelay();
    if (is(core.inputLevel) || is(core.outputLevel)) updateLevels();
    if (is(core.bypass) && bypassIndicator != nullptr)
        window::setIfDifferent(bypassIndicator->fillColor,
                               core.bypass.entry() ? window::kBypassedColour : window::kTransparent);
    if (is(core.space) || is(core.decayRate)) {
        // Space is in milliseconds and the rate in percent, so 2000 ms at 150 % gives a decay time
        // of 3000 ms.
        reverbDisplay->decayTime.set(window::plainOf(core.space) * window::plainOf(core.decayRate) * 0.01f);
        updateSpaceLabels();
    }
    if (is(core.analyzerMode)) updateAnalyzer();
}

// In free mode the text is the time in ms. When synced it is the name of the note value, followed
// by the offset unless that rounds to 100 %: an offset of 150 adds " 150%", while 100.4 adds
// nothing.
std::string KelNInterface::predelayText(const KelNParameters& p) {
    if (p.predelaySync.entry() == KelNParameters::PredelaySync::free)
        return formatNumber(window::plainOf(p.predelay), "*1f") + " ms";
    std::string text = p.predelaySync.displayText(p.predelaySync.value());
    const long offset = std::lround(window::plainOf(p.predelayOffset));
    if (offset != 100) text += " " + std::to_string(offset) + "%";
    return text;
}

std::string KelNInterface::levelText(float decibels) {
    return formatDecibels(decibels, 1, 0) + " dB";
}

// Free and synced predelay have a knob each, and exactly one of them is visible. The button's text
// is refreshed from the same parameters.
void KelNInterface::updatePredelay() {
    const KelNPlugin& core = product();
    const bool free = core.predelaySync.entry() == KelNParameters::PredelaySync::free;
    if (predelayKnob != nullptr && predelayOffsetKnob != nullptr && predelayButton != nullptr) {
        window::setIfDifferent(predelayKnob->visible, free);
        window::setIfDifferent(predelayOffsetKnob->visible, !free);
        gui::Knob* shown = free ? predelayKnob : predelayOffsetKnob;
        // The button's whole area forwards to the knob now visible; this must follow each switch,
        // or the button would go on driving the hidden one.
        predelayButton->setForwardTarget(0, shown, predelayButton->bounds());
    }
    if (predelayButton != nullptr) {
        const std::string text = predelayText(core);
        if (predelayButton->label(1).text.get() != text) predelayButton->label(1).text.set(text);
        predelayButton->invalidateRect(predelayButton->bounds());
    }
}

void KelNInterface::updateLevels() {
    if (outputButton == nullptr) return;
    const KelNPlugin& core = product();
    const std::string input = levelText(window::plainOf(core.inputLevel));
    const std::string output = levelText(window::plainOf(core.outputLevel));
    // Label 1 takes the input level and label 3 the output level, each written only when its text
    // differs.
    if (outputButton->label(1).text.get() != input) outputButton->label(1).text.set(input);
    if (outputButton->label(3).text.get() != output) outputButton->label(3).text.set(output);
    outputButton->invalidateRect(outputButton->bounds());
}

// The first plotter shows only in the prePost mode, the second in every mode but off, and the
// decay snapshots only in reverbPost. The display must exist; parameterChanged returns before this
// call when it does not.
void KelNInterface::updateAnalyzer() {
    const auto mode = product().analyzerMode.entry();
    const bool prePost = mode == KelNParameters::AnalyzerMode::prePost;
    if (plotters[0] != nullptr) {
        window::setIfDifferent(plotters[0]->visible, prePost);
        // Set even while the plotter is hidden, so that its presenter follows the mode: 1.0 and 3
        // for prePost, 0.5 and 6 otherwise.
        plotters[0]->spectrumPresenter().fallTime.set(prePost ? 1.0f : 0.5f);
        plotters[0]->spectrumPresenter().smoothingWidth.set(prePost ? 3 : 6);
    }
    if (plotters[1] != nullptr) window::setIfDifferent(plotters[1]->visible, mode != KelNParameters::AnalyzerMode::off);
    window::setIfDifferent(reverbDisplay->showDecaySnapshots, mode == KelNParameters::AnalyzerMode::reverbPost);
    // Comes after the switches above, because whether the display needs ticks depends on visible
    // plotters and running snapshots.
    reverbDisplay->updateAnimationRegistration();
}

// ----- the Space labels

std::string KelNInterface::decayTimeText(float spaceSeconds, float decayRatePercent) {
    // The rounded rate decides, as it is the one shown: at 100.3 % the space time appears
    // unscaled, in line with the hidden rate label. At 150 % a space of 2 s reads as 3 s.
    const long rate = std::lround(decayRatePercent);
    const float seconds = rate == 100 ? spaceSeconds : spaceSeconds * decayRatePercent * 0.01f;
    return formatNumber(seconds, "*2f") + valueUnitSeparator() + "s";
}

std::string KelNInterface::spaceAndRateText(float spaceSeconds, float decayRatePercent) {
    const long rate = std::lround(decayRatePercent);
    return formatNumber(spaceSeconds, "*2f") + valueUnitSeparator() + "s  " + std::to_string(rate) + "%";
}

// Moves the labels a little with the Space knob's normalised position v, in steps and not
// smoothly. With the rate label shown, both labels sit 2 points higher.
gui::BasicPoint<float> KelNInterface::spaceLabelShift(float v, bool rateShown) {
    // The steps change at v = 0.05, 0.35, 0.65 and 0.95. At v = 0.5 the sum is 2.5, so q is 2 and
    // the labels go 2 down. Past 0.95 the sum reaches 4, which wraps to 0, so both ends of the
    // range share the shift of 3 up.
    const int q = static_cast<int>(3.3333333f * v + 0.8333333f) % 4;
    const float dx = q == 1 ? 5.0f : q == 3 ? -5.0f : 0.0f;
    float dy = q == 2 ? 2.0f : q == 0 ? -3.0f : 0.0f;
    if (rateShown) dy -= 2.0f;
    return {dx, dy};
}

void KelNInterface::updateSpaceLabels() {
    if (spaceLabels[0] == nullptr || spaceLabels[1] == nullptr) return;
    const KelNPlugin& core = product();
    // The parameter is in milliseconds, the label texts in seconds.
    const float seconds = window::plainOf(core.space) * 0.001f;
    const float rate = window::plainOf(core.decayRate);
    const bool rateShown = std::lround(rate) != 100;

    const int target = rateShown ? 255 : 0;
    // Compares with the last target and not with the present opacity, so a fade under way is not
    // restarted. The target is -1 before the first call, which sets the opacity at once instead of
    // fading in a new window.
    if (target != secondLabelOpacityTarget) {
        if (secondLabelOpacityTarget == -1)
            spaceLabels[1]->opacity.set(target);
        else
            gui::fadeTo(animator.get(), *spaceLabels[1], target, 0);
        secondLabelOpacityTarget = target;
    }
    const std::string second = spaceAndRateText(seconds, rate);
    // The second label is filled even while it is transparent, so its text is already right when
    // it fades in.
    if (spaceLabels[1]->line(0).text.get() != second) spaceLabels[1]->line(0).text.set(second);
    const std::string first = decayTimeText(seconds, rate);
    if (spaceLabels[0]->line(0).text.get() != first) spaceLabels[0]->line(0).text.set(first);

    const gui::BasicPoint<float> shift = spaceLabelShift(core.space.toUnitRange(core.space.value()), rateShown);
    for (std::size_t k = 0; k < spaceLabels.size(); ++k)
        moveSpaceLabel(k, {window::kSpaceLabelX + shift.x, window::kSpaceLabelY[k] + shift.y});
}

void KelNInterface::moveSpaceLabel(std::size_t k, gui::BasicPoint<float> target) {
    gui::Label& label = *spaceLabels[k];
    // The first placement is immediate, so the labels do not glide in from wherever they were
    // made.
    if (!spaceLabelPlaced[k]) {
        spaceLabelPlaced[k] = true;
        spaceLabelTargets[k] = target;
        label.setPosition(target);
        return;
    }
    // Measured against the last target and not the label's position, which lags behind during an
    // animation; otherwise each update would start the same move again.
    const gui::BasicPoint<float> last = spaceLabelTargets[k];
    if (std::fabs(last.x - target.x) <= window::kLabelMoveThreshold &&
        std::fabs(last.y - target.y) <= window::kLabelMoveThreshold)
        return;
    spaceLabelTargets[k] = target;
    gui::moveTo(animator.get(), label, target, 0);
}

// ----- the display's edits

void KelNInterface::Edits::beginEdit(AbstractPluginParameter& parameter) {
    // The middle methods of Edits map a gesture to one group call with a phase: 0 begins, 1
    // carries a value, 2 ends. Begin and end should come in pairs around the values.
    window.editParameterGroup(0, parameter.index());
}

void KelNInterface::Edits::performEdit(AbstractPluginParameter& parameter, float value) {
    window.editParameterGroup(1, parameter.index(), value);
}

void KelNInterface::Edits::endEdit(AbstractPluginParameter& parameter) {
    window.editParameterGroup(2, parameter.index());
}

void KelNInterface::Edits::storeUndoState() {
    window.storeUndoState(-1);
}
