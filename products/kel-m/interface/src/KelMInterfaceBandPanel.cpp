// The band panel: its container with the tinted background, the one-time construction of its controls, and
// how it follows the display's selection.
#include "products/kel-m/interface/KelMInterface.h"

#include "dravenlit/core/ParameterCurves.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/MidiControlManager.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/SurroundSpeakerPanel.h"
#include "products/kel-m/interface/ThresholdSlider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {
// Qualified names: the library compiles as unity sources beside its neighbours.
namespace bp {

/** The room the panel gains for the threshold slider, and the width of the strip that fills it. */
constexpr float kExpansionWidth = 32.0f;
constexpr int kExpansionMs = 100;
/** The background's alpha from which a point of the panel takes the pointer. */
constexpr int kPanelHitAlpha = 128;
/** The MIDI learn band label's centre sits this far above the panel's centre. */
constexpr float kBandLabelRise = 30.0f;
/** The glow is white: multiplied by the band colour it takes that colour. */
constexpr int kTintMultiply = 2;
constexpr int kOpaque = 255;

// Given to the panel's controls in one pass at the end of the build, replacing thresholds set on
// them earlier.
constexpr int kPanelControlHitThreshold = 64;
// The first this many entries of bandPanelControls() are offered to the MIDI manager. Changing
// that array's order changes which controls can be learned and under which names.
constexpr std::size_t kMidiControlCount = 15;
constexpr int kSpareControlOpacity = 192;
constexpr float kBandStepButtonSize = 16.0f;
constexpr float kBandStepButtonSpacing = 28.0f;
// Limits the loop that makes the step buttons: from 549 in steps of 28 it reaches 549 and 577, and
// 605 lies past this end.
constexpr float kBandStepButtonsEnd = 604.0f;
// Has to match the number of frames in the shape strips; kShapeTextInsets holds the same nine
// entries, one for each shape.
constexpr int kShapeFrames = 9;
constexpr int kPlacementFrames = 5;
constexpr float kThresholdAutoOnHeight = 31.0f;
constexpr float kSmallFontSize = 7.0f;

// The icons of the band step buttons, shared by every window of the process.
constexpr const char* kPreviousBandIcon = "IconPreviousSmall.png";
constexpr const char* kNextBandIcon = "IconNextSmall.png";

constexpr const char* kDeleteBandTip =
    "The delete button removes the selected EQ bands.\n\nTip: If you have accidentally deleted some "
    "bands, you can easily restore them using the Undo button at the top of the plug-in interface.";
constexpr const char* kThresholdAutoTip =
    "By default, dynamic EQ bands use an intelligent auto-threshold system. Click the Auto button to "
    "turn off auto mode and reveal a slider to set a specific threshold level instead.";
constexpr const char* kThresholdAutoOnTip =
    "The Auto On button turns on the auto-threshold system again, ignoring any specific threshold "
    "setting and hiding the threshold slider.";
constexpr const char* kDeleteDynamicsTip =
    "The Delete Dynamics button will reset the dynamic behavior of the selected EQ bands, by setting the "
    "dynamic range back to zero.";
constexpr const char* kSurroundTip =
    "The Surround button opens a panel to select which channels of the current channel layout are "
    "affected by the selected EQ bands, including mid/side options.";
constexpr const char* kSplitTip =
    "The Split button duplicates the selected EQ band, making two identical copies, one operating only "
    "on the left (or mid) channel and one operating on the right (or side) channel. This makes it very "
    "easy to slightly adjust one of the channels.\n\nSee 'Stereo options' in the help file for more "
    "information.";
constexpr const char* kBandStepTip =
    "The Previous and Next Band buttons let you step through the current available bands in the display, "
    "in the order in which they currently appear in the display.\n\nBetween the buttons, the band number "
    "is displayed which is useful for automation. The band number never changes, even when you remove "
    "other bands, so existing automation always continues to work correctly.";
constexpr const char* kGainQTip =
    "When Gain-Q Interaction is enabled, Q and gain will influence each other in a pleasant way, as "
    "often found in classic analog mixing consoles.\n\nEssentially, this means that the Q automatically "
    "gets a bit narrower when gain is increased, and the other way around, a little gain is added when "
    "the Q gets very narrow. Gain-Q interaction only affects the Bell filter shape.\n\nKel-M remembers "
    "the last Gain-Q interaction setting that you've chosen and will use this for new instances of the "
    "plug-in.";

/** The name when the module has that picture, else the empty name: a control whose artwork is still missing
    shows nothing there rather than failing the whole window. */
std::string available(const std::string& name) {
    return resourceExists(name) ? name : std::string{};
}

/** A bitmap of the window's user interface with the picture loaded when the module has it; empty otherwise.
 */
std::unique_ptr<gui::Bitmap> loadedBitmap(gui::UserInterface& ui, const std::string& name) {
    std::unique_ptr<gui::Bitmap> bitmap = ui.createBitmap();
    // With no such picture in the module the bitmap is still returned, just without pixels, so
    // callers can hand it on without a null test.
    if (!available(name).empty()) bitmap->loadImage(name);
    return bitmap;
}

/** A button style of one button alone; the user interface deletes it, like every style. */
gui::Button::Style& ownStyle(gui::UserInterface& ui, const std::string& normal, const std::string& highlight,
                             const std::string& pressed, const std::string& off, const std::string& on) {
    auto* style = new gui::Button::Style(ui);
    style->setImages(available(normal), available(highlight), available(pressed), available(off),
                     available(on));
    return *style;
}

void setIcon(gui::Button& button, const std::string& name) {
    button.setImageName(available(name));
}

void setStateImages(gui::Button& button, const std::string& name) {
    // Both states get the same picture, so the button's look does not depend on whether it is on.
    button.setStateImage(0, available(name));
    button.setStateImage(1, available(name));
}

/** An image select button's strips, grid background and frame count; the button owns them. */
void setStrips(gui::ImageSelectButton& button, const std::string& menu, const std::string& items,
               const std::string& itemsActive, const std::string& ambiguous,
               const std::string& ambiguousActive, int frames) {
    gui::UserInterface& ui = button.userInterface();
    button.orientation.set(gui::Orientation::vertical);
    button.menuMargin.set({1.0f, 1.0f, 5.0f, 5.0f});
    // A background the button does not own belongs to someone else and must not be deleted here.
    // The new one is released to the button and flagged as owned, so a second call would free it
    // properly.
    if (button.ownsMenuBackground) delete button.menuBackground;
    button.menuBackground = loadedBitmap(ui, menu).release();
    button.ownsMenuBackground = true;
    button.setImages(loadedBitmap(ui, items).release(), loadedBitmap(ui, itemsActive).release(), frames,
                     loadedBitmap(ui, ambiguous).release(), loadedBitmap(ui, ambiguousActive).release());
    button.ownsImages = true;
}

/** What the gain and dynamic-range knobs do while they are dragged: the display's gain range follows the
    selected bands' largest value, as a drag of the band in the display would. */
class DisplayRangeFollower final : public NotifyEvent::Handler {
public:
    explicit DisplayRangeFollower(EQController& display) : editor(display) {}
    void call(void*) override {
        // A negative index means there is no curve to measure, and the display keeps its range.
        const int curve = editor.defaultResultCurve();
        if (curve >= 0) editor.adjustGainRange(editor.maxAbsBandValue(curve, 3));
    }
    // Handlers count as equal when they drive the very same display object, compared by address.
    // The cast rejects handlers of any other type.
    bool equals(const Handler& other) const override {
        const auto* same = dynamic_cast<const DisplayRangeFollower*>(&other);
        return same != nullptr && &same->editor == &editor;
    }

private:
    // A plain reference: the display has to outlive the knobs that carry this handler.
    EQController& editor;
};

/** The knob's drag marks the display's gain range at its start, lets it follow while it runs and clears the
    range history at its end. */
void followDisplayRange(gui::ValueControl& knob, EQController& editor) {
    knob.began.add(
        NotifyEvent::bind<FrequencyGainDisplay>(editor, &FrequencyGainDisplay::clearRangeHistoryAndMark));
    knob.changedEvent.add(std::make_unique<DisplayRangeFollower>(editor));
    knob.ended.add(NotifyEvent::bind<FrequencyGainDisplay>(editor, &FrequencyGainDisplay::clearRangeHistory));
}

void useCentreDetailCurve(gui::Knob& knob) {
    // The two functions are each other's inverse and have to be changed together. With only one
    // replaced, the knob's drawn position and the value set by dragging would disagree.
    knob.fractionToPosition = &centreDetailCurve;
    knob.positionToFraction = &centreDetailCurveInverse;
    knob.transformBehavior.set(gui::ValueControl::TransformBehavior::rotation);
}

/** The container's size moving towards the expanded or the base width; keyed by the container's size, so
    that a later change replaces it. */
class SizeAnimation final : public gui::ControlAnimation {
public:
    // Starts from the bounds at the moment of creation, so an animation that replaces a running
    // one carries on from the size reached so far.
    SizeAnimation(gui::Animator& owningAnimator, gui::Control& animated, gui::BasicPoint<float> target)
        : gui::ControlAnimation(owningAnimator, animated, &animated.size),
          end(target), start{animated.bounds().width(), animated.bounds().height()} {}

protected:
    void apply(float progress) override {
        const gui::BasicPoint<float> now = gui::interpolate(start, end, progress);
        control.setSize(now.x, now.y);
    }

private:
    gui::BasicPoint<float> end;
    gui::BasicPoint<float> start;
};

/** The MIDI learn band chooser's label, centred across the panel, its centre above the panel's centre. */
void placeBandLabelOver(gui::Control& panel, AbstractMidiLearnController* overlay) {
    auto* learn = dynamic_cast<MidiLearnController*>(overlay);
    // Any other kind of overlay, or none at all, has no band label to place.
    if (learn == nullptr || learn->bandLabel == nullptr) return;
    gui::Control& label = *learn->bandLabel;
    const gui::BasicRect<float>& b = panel.bounds();
    const gui::BasicPoint<float> centre = panel.localToWindow({b.width() / 2.0f, b.height() / 2.0f});
    // With the panel's centre at (400, 400) and a label of 100 by 20, the corner is at (400 - 50,
    // 400 - 30 - 10) = (350, 360).
    const gui::BasicPoint<float> topLeft{centre.x - label.bounds().width() / 2.0f,
                                         centre.y - kBandLabelRise - label.bounds().height() / 2.0f};
    gui::Control* holder = label.parent.get();
    // The corner was computed in window coordinates, while a control's position is relative to its
    // parent. A label without a parent uses the window coordinates as they are.
    label.setPosition(holder != nullptr ? holder->windowToLocal(topLeft) : topLeft);
}

} // namespace bp
} // namespace

// The container.

KelMInterface::BandControlsContainer::BandControlsContainer(gui::UserInterface& ui, KelMInterface& owner)
    : gui::Control(ui), window(owner), background(ui.createBitmap()), middleStrip(ui.createBitmap()) {
    // Has to come before setSize(), because the container takes its size from the finished
    // background.
    rebuildBackground();
    setSize(background->pointBounds().width(), background->pointBounds().height());
}

KelMInterface::BandControlsContainer::~BandControlsContainer() = default;

// Redraws the whole background for the present colour and backing scale: first the glow, tinted on
// a temporary copy, then the base picture over it. From the result it cuts the strip that fills
// the gap when the panel is expanded, so the strip has to be renewed together with the background.
void KelMInterface::BandControlsContainer::rebuildBackground() {
    const gui::Bitmap& glow = window.sharedImage(kControlsGlow);
    const gui::Bitmap& base = window.sharedImage(kControlsBackground);
    // Either picture may still be missing: the background covers whichever exists.
    const float w = std::max(glow.pointBounds().width(), base.pointBounds().width());
    const float h = std::max(glow.pointBounds().height(), base.pointBounds().height());
    {
        // The inner scope ends this hold before the strip is taken from the background.
        const UpdatedObject::Hold hold(*background);
        background->setSize(w, h);
        // The bitmap is reused, so the former tint has to go first: it would show through wherever
        // the new pictures are not opaque.
        background->clear();
        gui::Canvas& canvas = background->getCanvas();
        if (glow.pixels() != nullptr) {
            const std::unique_ptr<gui::Bitmap> tinted = userInterface().createBitmap();
            // Tints a copy, since the glow picture is shared and other uses of it must keep the
            // original.
            tinted->colorize(glow, colour.get(), bp::kTintMultiply);
            canvas.drawBitmap(*tinted, tinted->pointBounds(), {0.0f, 0.0f}, bp::kOpaque);
        }
        if (base.pixels() != nullptr) canvas.drawBitmap(base, base.pointBounds(), {0.0f, 0.0f}, bp::kOpaque);
    }
    // One device pixel of the centre column, as wide as the expansion.
    const UpdatedObject::Hold hold(*middleStrip);
    // With neither picture there is no centre column to cut, so the strip is emptied too.
    if (background->width() <= 0 || background->height() <= 0) {
        middleStrip->setPixelSize(0, 0);
        return;
    }
    const float scale = background->backingScale();
    // Integer division picks a whole device pixel. For 600 pixels at scale 2 the column is 300,
    // and the strip is cut from 150.0 to 150.5 points.
    const auto centre = static_cast<float>(background->width() / 2);
    middleStrip->stretchRegion(*background, {centre / scale, 0.0f, (centre + 1.0f) / scale, h},
                               {bp::kExpansionWidth, h});
}

// The container's own reactions hang on three properties: a new frame moves what floats relative
// to the panel, a new colour redraws the background, and a change of expanded changes the width.
// The base class handles the change first.
void KelMInterface::BandControlsContainer::propertyChanged(AbstractProperty& property) {
    gui::Control::propertyChanged(property);
    if (&property == &frame) {
        if (window.midiLearnOverlay != nullptr) bp::placeBandLabelOver(*this, window.midiLearnOverlay);
        if (window.surroundButton != nullptr && window.surroundButton->popup() != nullptr)
            window.surroundButton->centerPopup();
    } else if (&property == &colour) {
        rebuildBackground();
        invalidateRect(bounds());
    } else if (&property == &expanded) {
        // The target is computed from the background's width and not from the present bounds, so
        // repeated changes cannot add up. A background 460 wide gives 492 expanded and 460 again
        // afterwards.
        const gui::BasicRect<float>& p = background->pointBounds();
        const gui::BasicPoint<float> target{p.width() + (expanded.get() ? bp::kExpansionWidth : 0.0f),
                                            p.height()};
        gui::Animator* animator = window.animator.get();
        // Without an animator the size jumps to its target.
        if (animator == nullptr) {
            setSize(target.x, target.y);
        } else if (!gui::differsBeyondTolerance(gui::BasicPoint<float>{bounds().width(), bounds().height()},
                                                target)) {
            // Already at the target size, so all that is left is to stop an animation that may
            // still be moving the size.
            animator->startAnimation(nullptr, nullptr, &size);
        } else {
            auto* grow = new bp::SizeAnimation(*animator, *this, target);
            grow->duration.set(bp::kExpansionMs);
        }
    }
}

// Undoes the expansion before asking the picture. With a base width of 300, half is 150 and extra
// is 32: a point at x = 200 is tested at 168, while one at 170 lies in the strip and is tested at
// the centre column, 150. The answer is fully opaque or nothing, decided at the hit alpha.
int KelMInterface::BandControlsContainer::alphaAt(gui::BasicPoint<float> point) const {
    const float half = static_cast<float>(background->width() / 2) / background->backingScale();
    // Negative while the container is narrower than its background; the max below then applies no
    // shift.
    const float extra = bounds().width() - background->pointBounds().width();
    if (point.x > half) point.x = std::max(point.x - std::max(extra, 0.0f), half);
    return background->colorAt(point).alpha >= bp::kPanelHitAlpha ? bp::kOpaque : 0;
}

void KelMInterface::BandControlsContainer::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    // The pixels were made for the old scale, and both the background and the one-pixel strip
    // depend on it.
    rebuildBackground();
}

// Draws the background whole when the panel has its base width, otherwise in three parts: the left
// half, the repeated centre column, and the right half moved over by the extra width. This also
// holds for each step of the size animation.
void KelMInterface::BandControlsContainer::draw(gui::Canvas& canvas) {
    const gui::BasicRect<float>& p = background->pointBounds();
    const float extra = bounds().width() - p.width();
    // A leftover of up to a tenth of a point counts as not expanded, which avoids drawing a sliver
    // of strip.
    if (extra <= 0.1f) {
        canvas.drawBitmap(*background, p, {0.0f, 0.0f}, bp::kOpaque);
        return;
    }
    // The halves meet at the centre column that the strip repeats.
    const float half = static_cast<float>(background->width() / 2) / background->backingScale();
    canvas.drawBitmap(*background, {0.0f, 0.0f, half, p.height()}, {0.0f, 0.0f}, bp::kOpaque);
    canvas.drawStretchedBitmap(*middleStrip, middleStrip->pointBounds(),
                               {half, 0.0f, half + extra, p.height()}, bp::kOpaque, 0.0f);
    // The target begins at half + extra, but the source still begins at half, so the right part is
    // moved and not scaled.
    canvas.drawBitmap(*background, {half + extra, 0.0f, p.width() + extra, p.height()}, {half, 0.0f},
                      bp::kOpaque);
}

// The construction.

void KelMInterface::buildBandPanel() {
    gui::UserInterface& screen = userInterface();
    InterfaceBuilder& b = builder();
    gui::Animator* windowAnimator = animator.get();
    KelMPlugin& core = *productPlugin;
    // Band 0 stands in for every band while building: its shape, slope and placement parameters
    // supply the choices of the buttons. The link to the band being edited is made later by
    // bindBandControls().
    const EQParameterSet& firstBand = *core.bandSets.set(0);
    const auto handleClick = [this](gui::Control& control) {
        control.clickedEvent.setHandler(NotifyEvent::bind(*this, &KelMInterface::controlClickedEvent));
    };

    b.setParent(nullptr);
    bandControlsContainer = new BandControlsContainer(screen, *this);
    b.placeControl(*bandControlsContainer, 173.0f, 331.0f);
    // Stays invisible until updateBandPanelVisibility() decides to fade it in.
    bandControlsContainer->opacity.set(0);
    b.setParent(bandControlsContainer);

    thresholdBackground = &b.addImage(384.0f, 347.0f, bp::available("ThresholdBackground.png"));
    thresholdBackground->hitThreshold.set(0);

    // One caption picture is shown as two images, cut at x = 160. The left one covers 287 to 447
    // and the right one starts at 447, so when the panel widens the right captions move with the
    // edge and room opens between them.
    gui::Bitmap& labels = sharedImage(kControlsLabels);
    bandPanelLabelsLeft = &b.addImage(287.0f, 353.0f, labels);
    bandPanelLabelsLeft->setSize(160.0f, 113.0f);
    bandPanelLabelsLeft->sourceOffset = {0.0f, 0.0f};
    bandPanelLabelsRight = &b.addImage(447.0f, 353.0f, labels);
    bandPanelLabelsRight->setSize(74.0f, 113.0f);
    bandPanelLabelsRight->sourceOffset = {160.0f, 0.0f};
    bandPanelLabelsRight->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    // sourceOffset is a plain field and not a property, so assigning it tells nobody. The opaque
    // state and the drawing have to be refreshed by hand.
    for (gui::Image* caption : {bandPanelLabelsLeft, bandPanelLabelsRight}) {
        caption->updateOpaque();
        caption->invalidateRect(caption->bounds());
    }

    bandEnableButton = new gui::ToggleButton(
        screen, &bp::ownStyle(screen, "ButtonEnableNormal.png", "ButtonEnableActive.png",
                              "ButtonEnableDown.png", "", "ButtonEnableOff.png"));
    b.placeButton(*bandEnableButton, 188.0f, 368.0f);
    bandEnableButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    bandEnableButton->holdMomentary.set(true);
    bp::setIcon(*bandEnableButton, "IconEnabled.png");
    // On while the band is disabled.
    bandEnableButton->onValue.set(0);
    bandEnableButton->textXOffset.set(1.0f);
    bandEnableButton->textYOffset.set(1.0f);
    bandEnableButton->labelIdleOpacity.set(170);

    deleteBandButton =
        new gui::Button(screen, &bp::ownStyle(screen, "ButtonDeleteNormal.png", "ButtonDeleteActive.png",
                                              "ButtonDeleteDown.png", "", ""));
    b.placeButton(*deleteBandButton, 607.0f, 368.0f);
    bp::setIcon(*deleteBandButton, "IconDelete.png");
    deleteBandButton->textXOffset.set(-1.0f);
    deleteBandButton->labelIdleOpacity.set(128);
    deleteBandButton->textYOffset.set(1.0f);
    // Controls to the right of the panel's centre are anchored to the right edge, so they travel
    // outward when the panel grows for the threshold slider.
    deleteBandButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    deleteBandButton->toolTip.set(bp::kDeleteBandTip);
    handleClick(*deleteBandButton);

    shapeButton = &b.addImageSelectButton(189.0f, 402.0f, buttonStyles[kShape], firstBand.shape);
    bp::setStrips(*shapeButton, "ShapeButtonMenu.png", "ShapeButtonItems.png", "ShapeButtonItemsActive.png",
                  "ShapeButtonAmbiguousItem.png", "ShapeButtonAmbiguousItemActive.png", bp::kShapeFrames);

    slopeButton = &b.addSelectButtonWithValues(198.0f, 432.0f, buttonStyles[kBar], firstBand.slope);
    slopeButton->setSize(70.0f, slopeButton->bounds().height());
    slopeButton->labelIdleOpacity.set(128);

    gui::Knob& frequency = b.addKnob(289.0f, 381.0f, *knobStyles[kLarge]);
    frequencyKnob = &frequency;

    thresholdAutoButton = new gui::Button(
        screen, &bp::ownStyle(screen, "ButtonThresholdNormal.png", "ButtonThresholdActive.png",
                              "ButtonThresholdDown.png", "IconThreshold.png", "IconThreshold.png"));
    b.placeButton(*thresholdAutoButton, 389.0f, 341.0f);
    thresholdAutoButton->imageAlignment.set(gui::Alignment::left);
    thresholdAutoButton->textAlignment.set(gui::Alignment::left);
    thresholdAutoButton->labelIdleOpacity.set(160);
    thresholdAutoButton->imageIdleOpacity.set(160);
    thresholdAutoButton->imageInset.set(4.0f);
    thresholdAutoButton->textXOffset.set(11.0f);
    gui::Text& autoText = thresholdAutoButton->label(0);
    autoText.size.set(bp::kSmallFontSize);
    autoText.color.set({255, 255, 255, 200});
    autoText.text.set("Auto");
    thresholdAutoButton->toolTip.set(bp::kThresholdAutoTip);
    handleClick(*thresholdAutoButton);

    // Stands in the same place as the Auto button. updateBandControls() makes at most one of the
    // two visible, depending on whether the threshold is automatic or set by hand.
    thresholdAutoOnButton = &b.addButton(389.0f, 341.0f, 50.0f, buttonStyles[kPlain]);
    thresholdAutoOnButton->setSize(50.0f, bp::kThresholdAutoOnHeight);
    bp::setStateImages(*thresholdAutoOnButton, "IconThreshold.png");
    bp::setIcon(*thresholdAutoOnButton, "ButtonThresholdAutoOn.png");
    thresholdAutoOnButton->imageAlignment.set(gui::Alignment::left);
    thresholdAutoOnButton->textAlignment.set(gui::Alignment::left);
    thresholdAutoOnButton->labelIdleOpacity.set(128);
    thresholdAutoOnButton->textXOffset.set(22.0f);
    thresholdAutoOnButton->imageIdleOpacity.set(160);
    thresholdAutoOnButton->imageInset.set(4.0f);
    thresholdAutoOnButton->toolTip.set(bp::kThresholdAutoOnTip);
    handleClick(*thresholdAutoOnButton);

    // The controls that exist only for dynamic bands.
    dynamicGroup = new gui::Control(screen);
    b.placeControl(*dynamicGroup, 360.0f, 354.0f);
    dynamicGroup->setSize(30.0f, 30.0f);
    dynamicGroup->opacity.set(0);
    // Begins as inactive, matching the opacity of 0 set just above. updateBandControls() compares
    // against this flag to see when a fade is due.
    thresholdMeterBinding = {windowAnimator, dynamicGroup, 1, 255, &dynamicGroup->opacity, false};
    // Both dynamics buttons go inside the group, so one fade of the group shows or hides them
    // together.
    b.setParent(dynamicGroup);

    dynamicsEnableButton =
        new gui::ToggleButton(screen, &bp::ownStyle(screen, "", "ButtonDynamicsActive.png",
                                                    "ButtonDynamicsDown.png", "", "ButtonDynamicsRed.png"));
    b.placeButton(*dynamicsEnableButton, 373.0f, 354.0f);
    dynamicsEnableButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    dynamicsEnableButton->holdMomentary.set(true);
    bp::setIcon(*dynamicsEnableButton, "IconEnabledSmall.png");
    // On while the band's dynamics are disabled.
    dynamicsEnableButton->onValue.set(0);
    dynamicsEnableButton->labelIdleOpacity.set(160);

    deleteDynamicsButton = new gui::Button(
        screen, &bp::ownStyle(screen, "", "ButtonDynamicsRed.png", "ButtonDynamicsRedDown.png", "", ""));
    b.placeButton(*deleteDynamicsButton, 360.0f, 365.0f);
    deleteDynamicsButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    bp::setIcon(*deleteDynamicsButton, "IconDeleteSmall.png");
    deleteDynamicsButton->labelIdleOpacity.set(160);
    deleteDynamicsButton->toolTip.set(bp::kDeleteDynamicsTip);
    handleClick(*deleteDynamicsButton);

    b.setParent(bandControlsContainer);

    dynamicRangeKnob = new DynamicRangeKnob(screen, windowAnimator, this);
    b.placeValueControl(*dynamicRangeKnob, 366.0f, 365.0f);
    dynamicRangeKnob->showDefaultWhenDisabled.set(true);
    bp::useCentreDetailCurve(*dynamicRangeKnob);
    // eqController has to exist by now: it is dereferenced here, and the handler added to the knob
    // keeps a reference to it.
    bp::followDisplayRange(*dynamicRangeKnob, *eqController);

    gainKnob = new GainQKnob(*eqController, *knobStyles[kGain], GainQKnob::kGainRole, this);
    b.placeValueControl(*gainKnob, 377.0f, 376.0f);
    gainKnob->showDefaultWhenDisabled.set(true);
    bp::useCentreDetailCurve(*gainKnob);
    bp::followDisplayRange(*gainKnob, *eqController);
    // Set afterwards because the gain knob is created second.
    dynamicRangeKnob->gainKnob = gainKnob;

    qKnob = new GainQKnob(*eqController, *knobStyles[kLarge], GainQKnob::kQRole, this);
    b.placeValueControl(*qKnob, 463.0f, 381.0f);
    qKnob->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    qKnob->showDefaultWhenDisabled.set(true);

    gui::ValueControl::linkWith(*dynamicRangeKnob, *gainKnob);
    if (gui::ValueControl::LinkGroup* ring = dynamicRangeKnob->linkGroup()) ring->opposite = true;

    placementButton =
        &b.addImageSelectButton(542.0f, 402.0f, buttonStyles[kStereo], firstBand.stereoPlacement);
    placementButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    bp::setStrips(*placementButton, "StereoPlacementMenu.png", "StereoPlacementItems.png",
                  "StereoPlacementItemsActive.png", "StereoPlacementAmbiguousItem.png",
                  "StereoPlacementAmbiguousItemActive.png", bp::kPlacementFrames);
    addStereoOnlyControl(*placementButton);

    // Shares its position with the placement button. One is registered as stereo-only and the
    // other as surround-only, so the channel layout decides which of them appears.
    surroundButton = &b.addPopupButton(542.0f, 402.0f, buttonStyles[kStereo], 1);
    surroundButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    surroundButton->popupBehavior.set(gui::PopupButton::PopupBehavior::modal);
    // Opening and closing the pop-up use the same begin and end calls as the pointer entering and
    // leaving the panel, so the display treats work in the speaker panel as work on the selection.
    surroundButton->opened.add(NotifyEvent::bind(*this, &KelMInterface::beginExternalInteraction));
    surroundButton->closed.add(NotifyEvent::bind(*this, &KelMInterface::endExternalInteraction));
    surroundButton->toolTip.set(bp::kSurroundTip);
    addSurroundOnlyControl(*surroundButton);

    // Takes its height from the slope button, which therefore has to be built earlier.
    placementNote = &b.addLabel(542.0f, 432.0f, 88.0f, slopeButton->bounds().height());
    placementNote->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    placementNote->alignment.set(gui::Alignment::centre);
    placementNote->verticalLayout.set(gui::Layout::centre);
    placementNote->setTextColor({200, 200, 200, 128});
    placementNote->hitThreshold.set(255);
    addSurroundOnlyControl(*placementNote);

    splitButton = &b.addButton(574.0f, 432.0f, 24.0f, buttonStyles[kBar]);
    splitButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    bp::setIcon(*splitButton, "IconScissors.png");
    splitButton->labelIdleOpacity.set(128);
    splitButton->toolTip.set(bp::kSplitTip);
    addStereoOnlyControl(*splitButton);
    handleClick(*splitButton);

    monoLabel = &b.addImage(544.0f, 402.0f, bp::available("MonoLabel.png"));
    monoLabel->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    addChannelLayoutDelegate(std::make_unique<NumChannelsControlDelegate>(
        *this, 1, NumChannelsControlDelegate::equal, *monoLabel));

    std::array<gui::Button*, 2> steps{};
    const std::array<const char*, 2> stepIcons{bp::kPreviousBandIcon, bp::kNextBandIcon};
    std::size_t step = 0;
    // Two conditions end the loop: the x limit stops it after 549 and 577, and the test on step
    // keeps it inside the array if the spacing or the limit is ever changed.
    for (float x = 549.0f; x <= bp::kBandStepButtonsEnd && step < steps.size();
         x += bp::kBandStepButtonSpacing, ++step) {
        auto* button = new gui::Button(screen, nullptr);
        b.placeButton(*button, x, 373.0f);
        button->setSize(bp::kBandStepButtonSize, bp::kBandStepButtonSize);
        button->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
        button->opacity.set(bp::kSpareControlOpacity);
        button->labelIdleOpacity.set(64);
        bp::setIcon(*button, stepIcons[step]);
        button->toolTip.set(bp::kBandStepTip);
        handleClick(*button);
        steps[step] = button;
    }
    // Both places must have been filled by the loop, as the number label below reads the height of
    // the first button.
    previousBandButton = steps[0];
    nextBandButton = steps[1];

    bandNumberLabel = &b.addLabel(563.0f, 373.0f, 14.0f, previousBandButton->bounds().height());
    bandNumberLabel->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    bandNumberLabel->alignment.set(gui::Alignment::centre);
    bandNumberLabel->verticalLayout.set(gui::Layout::centre);
    bandNumberLabel->line(0).bold.set(true);
    bandNumberLabel->setTextColor({100, 100, 100, 255});

    gainQButton = &b.addToggleButton(448.0f, 374.0f, "", bp::available("ButtonGainQActive.png"),
                                     bp::available("ButtonGainQDown.png"),
                                     bp::available("ButtonGainQOff.png"), bp::available("ButtonGainQOn.png"));
    gainQButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    gainQButton->imageAlignment.set(gui::Alignment::centre);
    gainQButton->imageIdleOpacity.set(140);
    gainQButton->onOpacity.set(255);
    gainQButton->overlayStyle.set(gui::Button::OverlayStyle::aligned);
    // The button starts from the stored setting. Settings that are absent or of another type leave
    // it in its default state.
    if (const auto* settings = dynamic_cast<const KelMPlugin::KelMSettings*>(core.settings()))
        gainQButton->on.set(settings->gainQInteraction.get());
    gainQButton->toolTip.set(bp::kGainQTip);
    handleClick(*gainQButton);
    // Drawn under the knobs, just above the captions.
    const std::vector<gui::Control*>& drawn = bandControlsContainer->children();
    // The position is looked up and not assumed. If the left captions are at index 1, the button
    // moves to index 2, just above them. Should they not be found, the order stays as it is.
    const auto captions = std::find(drawn.begin(), drawn.end(), bandPanelLabelsLeft);
    if (captions != drawn.end())
        gui::Control::moveChild(*bandControlsContainer, *gainQButton,
                                static_cast<int>(captions - drawn.begin()) + 1);

    zeroDbLabel = &b.addImage(400.0f, 352.0f, bp::available("Label0dB.png"));

    // What follows becomes a child of the threshold background, so the meter, slider, label and
    // side chain button come and go with that one image's opacity.
    b.setParent(thresholdBackground);

    thresholdMeter = new LevelMeterDisplay(screen, windowAnimator);
    b.placeControl(*thresholdMeter, 460.0f, 355.0f);
    thresholdMeter->levelDomain.set(LevelDisplay::LevelDomain::originAndScale);
    thresholdMeter->useMeterScale();
    if (!bp::available("ThresholdLevelMeter.png").empty())
        thresholdMeter->barBitmap().loadImage("ThresholdLevelMeter.png");
    thresholdMeter->origin.set(2.0f);
    thresholdMeter->segmentSize.set(1.0f);
    thresholdMeter->scale.set(meterPointsPerUnit());

    thresholdSlider = new ThresholdSlider(screen);
    b.placeValueControl(*thresholdSlider, 457.0f, 349.0f);
    attachValueControl(*thresholdSlider);

    thresholdLabel = &b.addLabel(422.0f, 350.0f, 28.0f, 14.0f);
    thresholdLabel->alignment.set(gui::Alignment::centre);
    thresholdLabel->verticalLayout.set(gui::Layout::centre);
    thresholdLabel->line(0).size.set(bp::kSmallFontSize);
    thresholdLabel->setTextColor({255, 255, 255, 128});

    sideChainButton = &b.addToggleButton(440.0f, 365.0f, "", bp::available("ButtonDynamicsActive.png"),
                                         bp::available("ButtonDynamicsDown.png"), "",
                                         bp::available("ButtonDynamicsBlue.png"));
    sideChainButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    sideChainButton->holdMomentary.set(true);
    bp::setIcon(*sideChainButton, "IconSideChainSmall.png");
    sideChainButton->labelIdleOpacity.set(160);

    b.setParent(nullptr);

    // The selected bands stay highlighted in the display while the pointer is over the panel.
    bandControlsContainer->mouseEnteredEvent.add(
        NotifyEvent::bind(*this, &KelMInterface::beginExternalInteraction));
    bandControlsContainer->mouseExitedEvent.add(
        NotifyEvent::bind(*this, &KelMInterface::endExternalInteraction));

    // Collected only now, because the array is made of pointers that the steps above have just
    // set. Entries may still be null.
    const std::array<gui::Control*, 19> controls = bandPanelControls();
    for (gui::Control* control : controls)
        if (control != nullptr) control->hitThreshold.set(bp::kPanelControlHitThreshold);

    // The index k serves as the slot number too, so the control and the name given to the manager
    // belong together. Entries that are not value controls are passed over.
    for (std::size_t k = 0; k < bp::kMidiControlCount; ++k)
        if (auto* valueControl = dynamic_cast<gui::ValueControl*>(controls[k]))
            midiControlManager->addControl(*valueControl, activeBandControlName(static_cast<int>(k)));
}

// The behaviour: which band the panel edits, what it shows for the selection, where it floats.

namespace {
namespace bp {

constexpr int kDimmedOpacity = 128;
constexpr int kShownOpacity = 255;
constexpr int kDynamicFadeMs = 100;
constexpr int kPanelMoveMs = 300;
/** The panel keeps this far from the window's edges and from the output meter. */
constexpr float kPanelEdgeGap = 4.0f;
/** The smallest window that shows the panel: the second interface size. */
constexpr float kPanelMinimumRootHeight = 465.0f;
/** The panel's colour while it edits several bands, or none in MIDI learn. */
constexpr gui::Color kManyBandsColour{255, 196, 53, 255};
// The size of the range is compared with this, so positive and negative ranges both count as
// dynamic.
constexpr float kNoDynamicRange = 1.1920929e-7f;
/** At or below this a threshold is the user's own; above it the band is on the automatic threshold. */
constexpr float kManualThresholdBelowDb = -0.1f;
// Thresholds below this are shown as -INF; a value of exactly -179.9 is still printed as a number.
constexpr float kInfiniteBelowDb = -179.9f;
constexpr float kSilenceDb = -180.0f;
// The slot numbers index both the array from bandPanelControls() and the offsets in
// bandParameter(). Gain is entry 1 in each, for example, so the two orders have to change
// together.
constexpr int kGainSlot = 1;
constexpr int kDynamicRangeSlot = 2;
constexpr int kThresholdSlot = 3;
constexpr int kQSlot = 4;
constexpr int kSlopeSlot = 6;
constexpr int kEnableSlot = 8;
// These three slots act on the selection as a whole and have no band parameter of their own. They
// stay bright when the panel dims.
constexpr std::size_t kPreviousBand = 11;
constexpr std::size_t kNextBand = 12;
constexpr std::size_t kDeleteBand = 13;
constexpr int kSplitSlot = 15;
constexpr int kGainQSlot = 16;
/** Speaker set 2: the LFE alone; 1 all but the LFE. */
constexpr chl::SpeakerSet kLfeOnly = 2;
constexpr chl::SpeakerSet kAllButLfe = 1;
constexpr int kFirstSurroundLayout = 2;

/** The shape button's text inset by the shown shape, in menu order: Bell, Low Shelf, Low Cut, High Shelf,
    High Cut, Notch, Band Pass, Tilt Shelf, Flat Tilt. The strip's icons differ in width. */
constexpr std::array<float, 9> kShapeTextInsets{15.0f, 0.0f, 4.0f, -2.0f, 3.0f, 9.0f, 0.0f, 2.0f, 5.0f};
// Indexed by the speaker set's number. The array's size comes from the number of sets, so a set
// added without a text here would leave a null pointer at the end.
constexpr std::array<const char*, chl::kSpeakerSetCount> kSpeakerButtonTexts{
    "All", "All (-LFE)", "LFE", "Center", "L/R", "Lc/Rc", "Lss/Rss", "Ls/Rs", "Lsr/Rsr", "Cs", "Lts/Rts"};
// Indexed by the stereo placement. The third entry is a blank, so a band with that placement shows
// no note.
constexpr std::array<const char*, 5> kPlacementNotes{"(Left only)", "(Right only)", " ", "(Mid only)",
                                                     "(Side only)"};

// The panel is refreshed often, and most refreshes change little. Leaving equal values alone
// keeps, for instance, an unchanged colour from causing the background to be redrawn.
template <class T> void setWhenDifferent(Property<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
}

using Shape = AnalogFilterPrototype::Shape;

// Shapes not listed here, such as the cuts, the notch and the band pass, have no gain. For them
// the gain and dynamic-range knobs are disabled and the band does not count as dynamic.
bool hasGain(Shape s) {
    return s == AnalogFilterPrototype::LowShelf || s == AnalogFilterPrototype::LowShelfCentred ||
           s == AnalogFilterPrototype::HighShelf || s == AnalogFilterPrototype::HighShelfCentred ||
           s == AnalogFilterPrototype::TiltShelf || s == AnalogFilterPrototype::Bell ||
           s == AnalogFilterPrototype::FlatTilt;
}

bool isBellLike(Shape s) {
    return s == AnalogFilterPrototype::Bell || s == AnalogFilterPrototype::BandPass ||
           s == AnalogFilterPrototype::Notch;
}

bool isCut(Shape s) {
    return s == AnalogFilterPrototype::LowPass || s == AnalogFilterPrototype::HighPass;
}

float plainValue(const AbstractPluginParameter& p) {
    return p.valueToPlain(p.value());
}

// A band without this parameter gets the caller's fallback. The slot value is a float, so it is
// rounded to the nearest whole number and not cut off: 2.9999 has to become 3.
int placementOf(const EQController::Curve& band, int fallback) {
    if (band.parameter(EQController::kStereoPlacement) == nullptr) return fallback;
    return static_cast<int>(std::lround(
        band.resolveSlotValue(EQController::kStereoPlacement, band.value(EQController::kStereoPlacement))));
}

int speakersOf(const EQController::Curve& band, int fallback) {
    if (band.parameter(EQController::kSpeakers) == nullptr) return fallback;
    return static_cast<int>(
        std::lround(band.resolveSlotValue(EQController::kSpeakers, band.value(EQController::kSpeakers))));
}

/** The opacity at once, with any fade of it stopped. */
void setOpacityNow(gui::Animator* animator, gui::Control& control, int opacity) {
    // Starting an empty animation for the opacity ends a running fade, which would otherwise
    // overwrite the value set on the next line.
    if (animator != nullptr) animator->startAnimation(nullptr, nullptr, &control.opacity);
    setWhenDifferent(control.opacity, opacity);
}

/** The panel's eased slide along x. It leaves y alone, so the height layout may move the panel meanwhile; it
    can take a new target without the shown position jumping. */
class PanelMove final : public gui::ControlAnimation {
public:
    // Starts at the panel's present left edge, so a move that takes over from another continues
    // from the point reached.
    PanelMove(gui::Animator& owningAnimator, KelMInterface& owner, gui::Control& panel, float targetX)
        : gui::ControlAnimation(owningAnimator, panel, &panel.frame), window(owner),
          panelAlive(panel.liveness()), start(panel.frame.get().left), end(targetX) {
        duration.set(kPanelMoveMs);
        motion.set(gui::AnimationMotion::easeOut);
    }
    // Clears the window's pointer only while it still names this move. A replaced move that is
    // deleted late must not wipe out the pointer to its successor.
    ~PanelMove() override {
        // A window being torn down deletes its panel before its animator: then it no longer minds the move.
        if (!panelAlive.expired() && window.bandPanelMove == this) window.bandPanelMove = nullptr;
    }
    PanelMove(const PanelMove&) = delete;
    PanelMove& operator=(const PanelMove&) = delete;

    /** Moves the start so that start + (end - start) t stays where it is for the progress shown last. */
    void retarget(float targetX) {
        // Example: from 100 to 200 at progress 0.5 the panel stands at 150. For a new target of
        // 300 the start changes by 100 * 0.5 / -0.5 = -100 to 0, and 0 + 300 * 0.5 is again 150.
        // At progress 1 the divisor would be zero, so the start is left alone.
        if (last < 1.0f) start += (targetX - end) * last / (last - 1.0f);
        end = targetX;
    }

protected:
    void apply(float progress) override {
        // Remembered for retarget(), which needs the progress at which the panel was last drawn.
        last = progress;
        control.setX(start + (end - start) * progress);
        if (progress >= 1.0f) window.bandPanelMoveEnded();
    }

private:
    KelMInterface& window;
    // Lets the destructor find out whether the panel still exists without keeping it alive.
    std::weak_ptr<const void> panelAlive;
    float start;
    float end;
    float last = 0.0f;
};

} // namespace bp
} // namespace

// Translates a slot number into the index of that band's parameter. Slots 0 to 9 go through the
// table; any other number, negative ones included, ends at the band's external side chain, so
// callers must pass only slots that belong to a band.
std::int32_t KelMInterface::bandParameter(int band, int slot) {
    static constexpr std::array<int, 10> kOffsets{KelMParameters::kBandFrequency,
                                                  KelMParameters::kBandGain,
                                                  KelMParameters::kBandDynamicRange,
                                                  KelMParameters::kBandThreshold,
                                                  KelMParameters::kBandQ,
                                                  KelMParameters::kBandShape,
                                                  KelMParameters::kBandSlope,
                                                  KelMParameters::kBandStereoPlacement,
                                                  KelMParameters::kBandEnabled,
                                                  KelMParameters::kBandDynamicsEnabled};
    if (slot >= 0 && slot < static_cast<int>(kOffsets.size()))
        return KelMParameters::bandParameterIndex(band, kOffsets[static_cast<std::size_t>(slot)]);
    return KelMParameters::externalSideChainIndex(band);
}

// Gives the name under which a slot can be learned for whichever band is active. The three slots
// after the band's own have fixed names; the others borrow the name of band 0's parameter. The
// result is empty for a slot out of range or a parameter that does not exist.
std::string KelMInterface::activeBandControlName(int slot) const {
    switch (slot) {
    case kBandControlCount:
        return "Previous Band";
    case kBandControlCount + 1:
        return "Next Band";
    case kBandControlCount + 2:
        return "Delete Active Band";
    default:
        break;
    }
    if (slot < 0 || slot >= kBandControlCount) return {};
    const AbstractPluginParameter* p = pluginCore().parameter(bandParameter(0, slot));
    if (p == nullptr) return {};
    return activeBandTargetName(p->name());
}

std::string KelMInterface::activeBandTargetName(const std::string& parameterName) {
    // Only a name that starts with the band's prefix loses it: cutting seven characters off any other name
    // would leave a fragment.
    static constexpr std::string_view kPrefix = "Band 1 ";
    // Searching backwards from position 0 is a test for the start of the string. "Band 1 Gain"
    // becomes "Active Band Gain", while "Band 10 Gain" does not match because the prefix ends in a
    // space, and is kept whole.
    return "Active Band " +
           (parameterName.rfind(kPrefix, 0) == 0 ? parameterName.substr(kPrefix.size()) : parameterName);
}

// Moves the panel from the band it edited to the one now in focus. The order matters: open
// controller gestures end first, then the old band's parameters are released, the new band is
// chosen and bound, and the other selected bands are linked to the same controls. Colour,
// position, contents and visibility are brought up to date last, since they depend on the new
// band. A null sender makes the panel take its place without sliding.
void KelMInterface::bindBandControls(void* sender) {
    if (eqController == nullptr || bandControlsContainer == nullptr) return;
    EQController& e = *eqController;
    if (midiControlManager != nullptr) {
        // A controller gesture still open on the old band ends there, not on the new one.
        bool pending = midiControlManager->endTimer().isRunning();
        for (const MidiControlManager::ControlEntry& entry : midiControlManager->entries())
            pending = pending || entry.pending || entry.state != MidiControlManager::idle;
        // Has to run before the controls are released below, while they still belong to the old
        // band.
        if (pending) midiControlManager->gestureTimerFired();
    }
    const std::array<gui::Control*, 19> controls = bandPanelControls();
    // Gives null for a slot whose control is absent or is not a value control, and such slots are
    // skipped throughout.
    const auto slotControl = [&controls](int k) {
        return dynamic_cast<gui::ValueControl*>(controls[static_cast<std::size_t>(k)]);
    };
    // Uses the old boundBand to find the parameters to release, so this comes before the new band
    // is stored.
    if (boundBand != -1)
        for (int k = 0; k < kBandControlCount; ++k)
            if (slotControl(k) != nullptr) bindControl(bandParameter(boundBand, k), nullptr);

    boundBand = e.focusedBand;
    auto* learn = dynamic_cast<MidiLearnController*>(midiLearnOverlay);
    if (learn != nullptr && learn->bandChooser != nullptr) {
        // The chooser counts from 1 and uses 0 for no particular band: a choice of 3 means band
        // index 2, and 0 gives -1. If the overlay sent the call, its choice decides; otherwise the
        // chooser is brought in line with the display's focus.
        const int chosen = learn->bandChooser->value.get();
        if (sender == midiLearnOverlay)
            boundBand = chosen - 1;
        else if (chosen != e.focusedBand + 1)
            learn->bandChooser->value.set(e.focusedBand + 1);
    }
    // Whatever lies outside the bands is turned into -1, the one value that means no band in the
    // tests below.
    if (boundBand < -1 || boundBand >= kBandCount) boundBand = -1;

    bool several = false;
    if (boundBand != -1) {
        for (int k = 0; k < kBandControlCount; ++k)
            if (gui::ValueControl* c = slotControl(k)) bindControl(bandParameter(boundBand, k), c);
        const auto& curves = e.curves();
        for (int j = 0; j < kBandCount && j < static_cast<int>(curves.size()); ++j) {
            // The bound band already has the controls themselves, so only the other selected bands
            // are linked.
            if (j == boundBand || !curves[static_cast<std::size_t>(j)]->selected.get()) continue;
            const EQParameterSet* set = product().bandSets.set(j);
            // The used switch is stored as a float, and values under 0.5 mean that the band is not
            // in use.
            if (set == nullptr || set->used.value() < 0.5f) continue;
            several = true;
            for (int k = 0; k < kBandControlCount; ++k)
                if (const gui::ValueControl* c = slotControl(k))
                    linkParameter(bandParameter(j, k), *c,
                                  k == bp::kGainSlot || k == bp::kDynamicRangeSlot ? 2 : 1);
        }
    }

    // MIDI learn keeps the panel in use even without a band, because its controls can then be
    // learned for the active band.
    if (boundBand != -1 || midiLearnOverlay != nullptr) {
        const bool bandColour =
            !several && boundBand != -1 && boundBand < static_cast<int>(e.curves().size());
        // A single band lends the panel its own colour. With several bands, or with none during
        // MIDI learn, the common colour is used.
        bp::setWhenDifferent(bandControlsContainer->colour,
                             bandColour ? e.curves()[static_cast<std::size_t>(boundBand)]->color.get()
                                        : bp::kManyBandsColour);
        placeBandPanel(sender != nullptr);
        updateBandControls();
        // Learning for the active band: the panel shows a band that is on.
        if (boundBand == -1 && bandEnableButton != nullptr) bandEnableButton->value.set(1);
    } else if (surroundButton != nullptr && surroundButton->isOpen()) {
        surroundButton->close();
    }

    // With no band the source is cleared, so the knob does not go on showing the level of the band
    // edited before.
    if (dynamicRangeKnob != nullptr)
        dynamicRangeKnob->levelSource = boundBand != -1 ? product().levelSourceProxy(boundBand) : nullptr;
    updateBandPanelVisibility();
}

// Refreshes what the panel shows without changing any binding. One pass over the selected bands
// gathers what they have in common; after that, dimming, enabled controls, threshold parts, slope
// menu and speaker texts are derived from it. Questions about the selection use all selected
// bands, while the threshold and the placement follow the focused band alone.
void KelMInterface::updateBandControls() {
    if (eqController == nullptr || bandControlsContainer == nullptr || bandPanelLabelsLeft == nullptr) return;
    const EQController& e = *eqController;
    const auto& curves = e.curves();
    // Null when the focus index lies outside the curves. The parts that describe one band are then
    // skipped or fall back to defaults.
    const EQController::Curve* focused = e.focusedBand >= 0 && e.focusedBand < static_cast<int>(curves.size())
                                             ? curves[static_cast<std::size_t>(e.focusedBand)].get()
                                             : nullptr;
    const int shownPlacement =
        focused != nullptr ? bp::placementOf(*focused, EQController::kStereo) : EQController::kStereo;
    const int speakers = focused != nullptr ? bp::speakersOf(*focused, bp::kAllButLfe) : bp::kAllButLfe;

    // Two kinds of flag: those starting false become true with one matching band, and those
    // starting true become false with one band that differs. With nothing selected they keep these
    // starting values.
    bool qMatters = false, gain = false, slopeMatters = false, samePlacement = true, anyEnabled = false;
    bool anyBell = false, allBellLike = true, anyCut = false;
    int selected = 0;
    int onlySelected = -1;
    for (const auto& band : curves) {
        if (!band->isUsed() || !band->selected.get()) continue;
        ++selected;
        onlySelected = band->index;
        const bp::Shape s = band->shape();
        const std::int32_t slope = band->slope();
        // Bell-like shapes use Q at every slope. For the rest it counts unless the shape is a flat
        // tilt or the slope is Slope6 or Brickwall, so a low shelf at Slope6 alone leaves the Q
        // knob disabled.
        qMatters = qMatters || bp::isBellLike(s) ||
                   (s != AnalogFilterPrototype::FlatTilt && slope != EQFilter::Slope6 &&
                    slope != EQFilter::Brickwall);
        gain = gain || bp::hasGain(s);
        slopeMatters =
            slopeMatters || (s != AnalogFilterPrototype::AllPass && s != AnalogFilterPrototype::FlatTilt);
        // Compared with the focused band's placement, so a single band that differs is enough to
        // clear the flag.
        samePlacement = samePlacement && bp::placementOf(*band, EQController::kStereo) == shownPlacement;
        anyEnabled = anyEnabled || band->enableState() == 1;
        anyBell = anyBell || s == AnalogFilterPrototype::Bell;
        allBellLike = allBellLike && bp::isBellLike(s);
        anyCut = anyCut || bp::isCut(s);
    }

    if (shapeButton != nullptr) {
        // Subtracting the minimum turns the button's value into an index for the table of insets,
        // which starts at 0.
        const int shown = shapeButton->value.get() - shapeButton->minimum.get();
        // With nothing selected or with differing shapes there is no single icon to adjust for,
        // and the inset goes back to 0.
        const bool plain = selected > 0 && !shapeButton->mixed.get() && shown >= 0 &&
                           shown < static_cast<int>(bp::kShapeTextInsets.size());
        bp::setWhenDifferent(shapeButton->textInset,
                             plain ? bp::kShapeTextInsets[static_cast<std::size_t>(shown)] : 0.0f);
    }
    if (bandNumberLabel != nullptr) {
        char number[16] = "#";
        // Band numbers shown to the user start at 1, so index 4 reads "5". With no band or several
        // bands the "#" stays.
        if (selected == 1) std::snprintf(number, sizeof number, "%d", onlySelected + 1);
        bp::setWhenDifferent(bandNumberLabel->line(0).text, std::string{number});
    }

    // The panel dims while every selected band is off; what turns a band back on, and where to go from
    // there, stays bright.
    const int o = anyEnabled ? bp::kShownOpacity : bp::kDimmedOpacity;
    const std::array<gui::Control*, 19> controls = bandPanelControls();
    // The left caption's opacity doubles as the record of whether the panel is dimmed. The loop
    // over the controls therefore runs only when that state changes.
    if (bandPanelLabelsLeft->opacity.get() != o) {
        bandPanelLabelsLeft->opacity.set(o);
        if (bandPanelLabelsRight != nullptr) bandPanelLabelsRight->opacity.set(o);
        for (std::size_t k = 0; k < controls.size(); ++k) {
            // The threshold slider is left out because it stands on the threshold background,
            // whose opacity is handled separately below.
            if (controls[k] == nullptr || k == static_cast<std::size_t>(bp::kThresholdSlot) ||
                k == static_cast<std::size_t>(bp::kEnableSlot) || k == bp::kPreviousBand ||
                k == bp::kNextBand || k == bp::kDeleteBand)
                continue;
            controls[k]->opacity.set(o);
        }
    }
    // Has to follow the loop above, which gives disabled controls the panel's opacity as well;
    // these calls then lower them again.
    setBandControlEnabled(bp::kGainSlot, gain);
    setBandControlEnabled(bp::kDynamicRangeSlot, gain);
    setBandControlEnabled(bp::kQSlot, qMatters);
    setBandControlEnabled(bp::kSlopeSlot, slopeMatters);
    setBandControlEnabled(bp::kGainQSlot, anyBell);
    // Splitting is offered only while all selected bands have the same placement as the focused
    // one.
    setBandControlEnabled(bp::kSplitSlot, samePlacement);

    KelMPlugin& core = product();
    gui::Animator* windowAnimator = animator.get();
    if (const EQParameterSet* set = focused != nullptr ? core.bandSets.set(focused->index) : nullptr) {
        const int f = focused->index;
        const EQParameterSet& band = *set;
        // A dynamic range left on a shape without gain does not make the band dynamic.
        const bool dynamic = bp::hasGain(focused->shape()) &&
                             std::abs(bp::plainValue(band.dynamicRange)) > bp::kNoDynamicRange;
        const float thresholdDb = bp::plainValue(band.threshold);
        // A threshold of -20 dB counts as set by hand and 0 dB as automatic, because the limit is
        // -0.1.
        const bool manual = thresholdDb <= bp::kManualThresholdBelowDb;
        // Only a threshold set by hand needs the slider, so only then does the container grow to
        // make room for it.
        bp::setWhenDifferent(bandControlsContainer->expanded, dynamic && manual);
        // Hiding is immediate, appearing from zero fades in, and a background already on screen
        // takes over the panel's dimmed or full opacity without a fade.
        if (thresholdBackground != nullptr) {
            if (!(dynamic && manual))
                bp::setOpacityNow(windowAnimator, *thresholdBackground, 0);
            else if (thresholdBackground->opacity.get() == 0)
                gui::fadeTo(windowAnimator, *thresholdBackground, o, 0);
            else if (thresholdBackground->opacity.get() != o)
                bp::setOpacityNow(windowAnimator, *thresholdBackground, o);
        }
        if (thresholdAutoButton != nullptr)
            bp::setWhenDifferent(thresholdAutoButton->visible, dynamic && !manual);
        if (thresholdAutoOnButton != nullptr)
            bp::setWhenDifferent(thresholdAutoOnButton->visible, dynamic && manual);
        // A fade begins only when the dynamic state changes. Without this test each refresh would
        // start it anew.
        if (dynamic != thresholdMeterBinding.active && dynamicGroup != nullptr) {
            thresholdMeterBinding.active = dynamic;
            gui::fadeTo(windowAnimator, *dynamicGroup, dynamic ? bp::kShownOpacity : 0, bp::kDynamicFadeMs);
        }
        if (zeroDbLabel != nullptr) bp::setWhenDifferent(zeroDbLabel->opacity, dynamic ? 0 : o);
        // Reads the gain knob's opacity after setBandControlEnabled() has settled it, so the ring
        // around the knob is dimmed or disabled in step. Switched-off dynamics dim the ring by
        // themselves.
        if (dynamicRangeKnob != nullptr && gainKnob != nullptr)
            bp::setWhenDifferent(dynamicRangeKnob->opacity, band.dynamicsEnabled.value() >= 0.5f
                                                                ? gainKnob->opacity.get()
                                                                : bp::kDimmedOpacity);
        if (dynamic) {
            if (thresholdLabel != nullptr) {
                // The text starts as "-INF" and is overwritten only by a finite threshold. The
                // plus in the format prints the sign for positive values too: -12.34 becomes
                // "-12.3" and 3 becomes "+3.0".
                char text[32] = "-INF";
                if (thresholdDb >= bp::kInfiniteBelowDb)
                    std::snprintf(text, sizeof text, "%+.1f", static_cast<double>(thresholdDb));
                bp::setWhenDifferent(thresholdLabel->line(0).text, std::string{text});
            }
            if (thresholdMeter != nullptr) {
                // The meter reads from a second group of level sources that follows the bands'
                // own: band index 2 uses kBandCount + 2, whereas the dynamic-range knob uses 2.
                thresholdMeter->setSource(0, core.levelSourceProxy(kBandCount + f));
                // Drops the held peak, so that the meter does not show one left over from another
                // band.
                thresholdMeter->entry(0).peak = bp::kSilenceDb;
            }
        }
    }

    if (slopeButton != nullptr) {
        const gui::PopupMenu& menu = slopeButton->menu();
        for (int j = 0; j <= EQFilter::Brickwall && j < menu.count(); ++j) {
            // If all selected bands are bell-like, only slopes that suit a bell are offered. As
            // soon as one is not, the other slopes are offered as well, but Brickwall needs at
            // least one cut in the selection unless it suits a bell anyway.
            const bool offered = (!allBellLike && (j != EQFilter::Brickwall || anyCut)) ||
                                 EQFilter::isSlopeApplicable(AnalogFilterPrototype::Bell, j);
            bp::setWhenDifferent(menu.item(j)->enabled, offered);
        }
    }

    if (core.layout >= bp::kFirstSurroundLayout) {
        if (surroundPanel != nullptr) {
            bp::setWhenDifferent(surroundPanel->placement, static_cast<StereoPlacement>(shownPlacement));
            bp::setWhenDifferent(surroundPanel->speakerSet, static_cast<chl::SpeakerSet>(speakers));
        }
        if (surroundButton != nullptr) {
            // A number outside the table gives an empty text instead of reading past its end.
            std::string name = speakers >= 0 && speakers < chl::kSpeakerSetCount
                                   ? bp::kSpeakerButtonTexts[static_cast<std::size_t>(speakers)]
                                   : "";
            // In a layout without an LFE speaker, leaving it out makes no difference, so the plain
            // "All" is shown.
            if (speakers == bp::kAllButLfe && !chl::layoutHasSpeakerInSet(bp::kLfeOnly, core.layout))
                name = "All";
            bp::setWhenDifferent(surroundButton->label(0).text, name);
        }
        if (placementNote != nullptr && shownPlacement >= 0 &&
            shownPlacement < static_cast<int>(bp::kPlacementNotes.size()))
            bp::setWhenDifferent(placementNote->line(0).text,
                                 std::string{bp::kPlacementNotes[static_cast<std::size_t>(shownPlacement)]});
        if (surroundPanel != nullptr && surroundButton != nullptr) {
            // The speaker panel opens standing on the speaker button.
            const gui::BasicPoint<float> buttonTop = surroundButton->localToWindow({0.0f, 0.0f});
            const gui::Control* holder = surroundPanel->parent.get();
            const gui::BasicPoint<float> topLeft{0.0f, buttonTop.y - surroundPanel->bounds().height()};
            // The corner was computed in window coordinates and has to be turned into those of the
            // speaker panel's parent, if it has one.
            const float y = holder != nullptr ? holder->windowToLocal(topLeft).y : topLeft.y;
            // The small tolerance keeps rounding in the conversion from moving the panel at every
            // refresh.
            if (std::abs(surroundPanel->frame.get().top - y) > 0.001f) surroundPanel->setY(y);
        }
    }
}

// Switches one control on or off and sets the opacity to match. An enabled control copies the left
// caption's opacity, so the panel's dimming must be settled before this is called.
void KelMInterface::setBandControlEnabled(int slot, bool on) {
    const std::array<gui::Control*, 19> controls = bandPanelControls();
    if (slot < 0 || slot >= static_cast<int>(controls.size()) || bandPanelLabelsLeft == nullptr) return;
    gui::Control* control = controls[static_cast<std::size_t>(slot)];
    if (control == nullptr) return;
    bp::setWhenDifferent(control->enabled, on);
    bp::setWhenDifferent(control->opacity,
                         on ? bandPanelLabelsLeft->opacity.get() : GenericPluginInterface::kDisabledOpacity);
}

// Centres the panel under the selection, kept within the window. Only x is touched. A hidden panel
// jumps to its place; a visible one slides, or steers a slide already under way to the new target.
void KelMInterface::placeBandPanel(bool animate) {
    if (eqController == nullptr || bandControlsContainer == nullptr) return;
    EQController& e = *eqController;
    // With nothing selected there is no centre to follow, so the panel stays where it is. MIDI
    // learn is the exception, as it shows the panel without a selection.
    if (e.countSelectedBands() == 0 && midiLearnOverlay == nullptr) return;
    const gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    BandControlsContainer& panel = *bandControlsContainer;
    // The base width and not the present one, so the panel does not shift sideways when it expands
    // for the threshold slider.
    const float w = panel.background->pointBounds().width();
    float rootWidth = std::trunc(root->bounds().width());
    const auto* settings = dynamic_cast<const KelMPlugin::KelMSettings*>(product().settings());
    // The output meter takes its width off the right side. Without readable settings it is taken
    // to be shown.
    if (outputMeter != nullptr && (settings == nullptr || settings->showOutputLevelMeter.get()))
        rootWidth -= outputMeter->bounds().width();
    // With a panel 460 wide in a usable width of 800, a centre at 500 gives 270. A centre at 100
    // gives -130 and is raised to 4; one at 700 gives 470 and is held at 800 - 460 - 4 = 336.
    const float d = e.selectionCentre() - w / 2.0f;
    const float x =
        d < bp::kPanelEdgeGap ? bp::kPanelEdgeGap : std::min(d, rootWidth - w - bp::kPanelEdgeGap);
    gui::Animator* windowAnimator = animator.get();
    const float now = panel.frame.get().left;
    // Sliding is only worth it for a panel that can be seen and is not yet in place.
    if (x != now && panel.opacity.get() > 0) {
        if (animate && windowAnimator != nullptr) {
            auto* move = new bp::PanelMove(*windowAnimator, *this, panel, x);
            // Stored only after the new move is complete: if a replaced move is deleted on the
            // way, its destructor clears the pointer first and this line then sets it.
            bandPanelMove = move;
        } else if (auto* running = dynamic_cast<bp::PanelMove*>(bandPanelMove); running != nullptr) {
            // Setting x directly would be undone by the next step of the running slide, so its
            // target is changed instead.
            running->retarget(x);
        } else {
            panel.setX(x);
        }
        return;
    }
    // Stops a slide still in progress before the position is set, since its next step would move
    // the panel away again.
    if (bandPanelMove != nullptr && windowAnimator != nullptr)
        windowAnimator->startAnimation(nullptr, nullptr, &panel.frame);
    bandPanelMove = nullptr;
    panel.setX(x);
}

// Moves without starting a new slide, so the panel keeps up with the selection directly. A slide
// already running is redirected.
void KelMInterface::followSelectionCentre(void*) {
    placeBandPanel(false);
}

// Shows the panel for a bound band when the window is tall enough and the display is in none of
// the states ruled out below. MIDI learn shows it regardless of all that.
void KelMInterface::updateBandPanelVisibility() {
    if (eqController == nullptr || bandControlsContainer == nullptr) return;
    const EQController& e = *eqController;
    const gui::RootControl* root = userInterface().rootControl();
    // Without a root control the height is unknown, and the window counts as too small.
    const bool tallEnough = root != nullptr && root->bounds().height() >= bp::kPanelMinimumRootHeight;
    const bool shown = (tallEnough && boundBand != -1 && e.grabState != 2 && e.matchMode == 0) ||
                       midiLearnOverlay != nullptr;
    gui::fadeTo(animator.get(), *bandControlsContainer, shown ? bp::kShownOpacity : 0, 0);
    // The speaker panel belongs to a button on this panel and must not stay open once that has
    // gone.
    if (!shown && surroundButton != nullptr && surroundButton->isOpen()) surroundButton->close();
}

// The container places the label by itself only when its frame changes; this does it on request,
// for a panel that has not moved.
void KelMInterface::placeMidiLearnBandLabel() {
    if (bandControlsContainer != nullptr) bp::placeBandLabelOver(*bandControlsContainer, midiLearnOverlay);
}

// Gives every selected band the same threshold, each through an edit of its own parameter. The
// undo state is stored once after the loop, so the whole change is a single step for the user.
// With no selection nothing is stored.
void KelMInterface::setThresholdOfSelectedBands(float decibels) {
    if (eqController == nullptr || eqController->countSelectedBands() == 0) return;
    const auto& curves = eqController->curves();
    for (int j = 0; j < kBandCount && j < static_cast<int>(curves.size()); ++j) {
        if (!curves[static_cast<std::size_t>(j)]->selected.get()) continue;
        const std::int32_t i = bandParameter(j, bp::kThresholdSlot);
        const AbstractPluginParameter* p = pluginCore().parameter(i);
        if (p == nullptr) continue;
        // The edit calls take the parameter's own value scale and not decibels, so the threshold
        // is converted first.
        const float v = p->plainToValue(decibels);
        // Marks the pop-up's line while the edit runs and shows the value in it.
        forwardParameterEdit(0, i, 0.0f);
        // Only this middle call carries the new value. The calls before and after it pass 0 and
        // mark the beginning and the end of the edit, so the three have to stay together and in
        // this order.
        forwardParameterEdit(1, i, v);
        forwardParameterEdit(2, i, 0.0f);
    }
    storeUndoState(-1);
}
