/*
 * Builds the strips of controls that frame the Kel-N window: the knob row, the bottom bar, the top
 * bar and the two panels that pop up from the bottom bar. The four build methods share one
 * builder, so each starts by clearing its pending cell and parent. Controls reach the plug-in's
 * parameters through bindControl or, for the level knobs, through channel layout delegates.
 * buildBottomBar must run before buildPanels, because the panels take their size and popup owner
 * from the bottom bar's buttons. Pictures that fail to load are skipped, so building goes on
 * without them.
 */
#include "products/kel-n/interface/KelNInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/ParameterCurves.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "products/kel-n/KelNPlugin.h"

#include <array>
#include <exception>
#include <memory>
#include <string>

// The bars' own names, apart from those of the window's other source file, which a unity source may compile
// together with this one.
namespace {
namespace bars {

using Kind = GenericPluginInterface::TopBarKind;

// Autoresize masks. Anchoring both left and right lets a control widen with its parent, while
// anchoring the right side alone keeps its width and makes it travel with that edge.
constexpr int kFollowLeftTopRight = gui::kAnchorLeft | gui::kAnchorTop | gui::kAnchorRight;
constexpr int kFollowTopRight = gui::kAnchorTop | gui::kAnchorRight;
constexpr int kFollowLeftBottom = gui::kAnchorLeft | gui::kAnchorBottom;
constexpr int kFollowRightBottom = gui::kAnchorRight | gui::kAnchorBottom;
constexpr int kFollowLeftRightBottom = gui::kAnchorLeft | gui::kAnchorRight | gui::kAnchorBottom;

constexpr float kControlsRowTop = 38.0f;
constexpr float kBottomBarHeight = 26.0f;
// One unit more than kBottomBarHeight, so the background picture starts just above the row of
// controls it carries.
constexpr float kBottomBackgroundRise = 27.0f;
constexpr float kBottomEndWidth = 62.0f;
constexpr int kPopupTopMargin = 8;
constexpr float kPopupTextInset = 5.0f;
constexpr float kPanelOverlap = 4.0f;
// Serves two purposes: the idle opacity of the resize icon and the hit threshold of the popup
// panels. Changing it affects both.
constexpr int kHalfOpacity = 128;
constexpr std::int64_t kNoBindArgument = -1;
// Distance between the values of neighbouring Space buttons. Six buttons numbered 0 to 5 give 0,
// 0.2, 0.4, 0.6, 0.8 and 1, so the step has to change if the number of buttons does.
constexpr float kSpaceStep = 0.2f;

const gui::Color kCaptionColour{200, 200, 200, 160};
const gui::Color kSpaceTimeColour{243, 175, 68, 255};
const gui::Color kSpaceRateColour{167, 190, 205, 128};

/** The label strip's slices: cut positions, the last slice running to the strip's end. */
constexpr std::array<float, 6> kSliceCuts{91.0f, 201.0f, 317.0f, 491.0f, 601.0f, 711.0f};
// Tops in window coordinates, one for each cell. The row's own top is subtracted when a knob is
// placed, so 61 becomes 61 - 38 = 23 inside the cell, and 49 becomes 11.
constexpr std::array<float, 7> kKnobTops{61.0f, 61.0f, 61.0f, 49.0f, 50.0f, 50.0f, 50.0f};
// These cell indices must agree with the order of the parameters array in buildControlsRow, where
// space is entry 3, stereoWidth entry 5 and mix entry 6. Reordering the knobs means changing both.
constexpr std::size_t kSpaceCell = 3;
constexpr std::size_t kStereoWidthCell = 5;
constexpr std::size_t kMixCell = 6;
// Each point is used twice: as the button's place in the Space cell and as the offset of its icon
// in the shared sprite picture. Moving a button here therefore also changes which part of the
// picture it shows.
constexpr std::array<gui::BasicPoint<float>, 6> kSpaceButtonPoints{
    {{32.0f, 123.0f}, {0.0f, 63.0f}, {32.0f, 0.0f}, {120.0f, 0.0f}, {150.0f, 63.0f}, {120.0f, 123.0f}}};
constexpr float kSpaceButtonWidth = 24.0f;
constexpr float kSpaceButtonHeight = 22.0f;
// Added to the button's place only, not to its sprite offset. The button at (32, 0) is placed at
// (32, 2) but still takes its icon from (32, 0).
constexpr float kSpaceButtonDrop = 2.0f;

// Both columns rise strictly from 0 to 1, which is what allows the same table to be read in either
// direction. A flat stretch or a falling value would leave one direction without a unique answer.
constexpr std::array<CurvePoint, 4> kStereoWidthPoints{{{0.0f, 0.0f}, {0.7f, 0.5833333f}, {0.9f, 0.8333333f},
                                                        {1.0f, 1.0f}}};
// The order matters: the menu is filled from entry 0 in a resizable window and from entry 1
// otherwise. Medium is therefore menu position 1 in the first case and 0 in the second.
constexpr std::array<const char*, 4> kSizeMenuTexts{"Custom Size", "Medium", "Large", "Extra Large"};

constexpr const char* kMidiLearnTip =
    "The MIDI Learn button enables or disables MIDI Learning. With MIDI learn, you can associate MIDI "
    "controller numbers with any parameter. When the button is activated, the interface will go into "
    "MIDI Learn mode, and the current controller number association are shown for all controls. Now, you "
    "can do the following to associate a controller number with a parameter:\n\n1) Click any knob, "
    "slider or select button that is highlighted in the dimmed interface. You will see the current "
    "associated controller number or a '-' when it is not associated yet.\n\n2) Adjust the slider or "
    "knob on your MIDI keyboard or MIDI controller that you want to associate with that "
    "parameter.\n\nThat is all! The parameter will now be controlled by the MIDI controller. To exit "
    "MIDI Learn mode, just click the MIDI Learn button again.";
constexpr const char* kMidiMenuTip =
    "The MIDI Learn Menu lets you control the current parameter associations. It contains commands to "
    "enable or disable MIDI globally, view all MIDI-parameter associations, clear specific associations "
    "or the entire mapping, save the mapping, or revert to the previous mapping.";
constexpr const char* kPredelayTip =
    "Hovering above the Predelay button opens the predelay options panel, offering predelay time and host "
    "sync settings. Click the button once to make the predelay options panel 'sticky' so it doesn't "
    "disappear until you click the button again.";
constexpr const char* kOutputTip =
    "Hovering above the Output button opens the output options panel, offering input and output level/pan "
    "and global bypass options. Click the button once to make the output options panel 'sticky' so it "
    "doesn't disappear until you click the button again.\n\nYou can also double-click or drag the Output "
    "button directly to change the input level or output level. See 'Output options' in the help file for "
    "more information.";
constexpr const char* kSizeTip =
    "The Resize button selects between three different interface sizes: Medium, Large and Extra Large. "
    "Once you have chosen a setting, new instances of the plug-in will always open with the selected size. "
    "If an option is greyed out, this means that the current display is too small to support this "
    "interface size.\n\nNote that the VST3 format supports custom resizing: you can simply drag the edges "
    "of the plug-in window to resize to any size.";
constexpr const char* kUndoTip =
    "The Undo button undoes the last change you made to the plug-in, for example when adjusting a knob "
    "or loading a preset.";
constexpr const char* kRedoTip = "The Redo button cancels the last undo command.";
constexpr const char* kCompareTip =
    "The A/B button switches between two plug-in states: A and B. Using this, you can quickly compare "
    "between two different states of the plug-in without having to save a preset.";
constexpr const char* kCopyTip =
    "The Copy button works together with the A/B button. It saves the current plug-in settings to both "
    "the A and B states. This enables you to switch back to the saved state later using the A/B button.";
constexpr const char* kPreviousPresetTip =
    "The Previous Preset button selects the previous preset in the presets menu.";
constexpr const char* kPresetNameTip =
    "The Presets button opens the presets menu, where you can open and save presets. For more "
    "information, see Presets in the help file.";
constexpr const char* kNextPresetTip = "The Next Preset button selects the next preset in the presets menu.";
constexpr const char* kFullScreenTip =
    "Click the Full Screen button to enter full-screen mode, so Kel-N will fill the entire screen. This "
    "allows you to make very precise changes to the Post EQ and Decay Rate EQ curves.\n\nYou can leave "
    "full-screen mode by simply pressing the Escape key or clicking the Full Screen button again.";
constexpr const char* kHelpTip =
    "The Help button opens the help menu, from which you can open the help file, visit the Dravenlit web "
    "site, and show the About dialog with the version of Kel-N.";

// Sets one state image and swallows a std::exception, so a missing picture costs the button its
// image but does not stop the window from being built. Exceptions of other types still pass
// through.
void setStateImageOrNone(gui::Button& button, int index, const std::string& name) {
    try {
        button.setStateImage(index, name);
    } catch (const std::exception&) {
    }
}

// The same tolerance as setStateImageOrNone, but for the icon set by setImageName, which is
// separate from the images per state.
void setIconOrNone(gui::Button& button, const std::string& name) {
    try {
        button.setImageName(name);
    } catch (const std::exception&) {
    }
}

/** An icon in the button's own off image; it has no on image of its own. */
void setOffImage(gui::Button& button, const std::string& name) {
    // Index 0 is the off state and index 1 the on state. Each goes through its own try block, so a
    // failure on the first does not prevent the second call.
    setStateImageOrNone(button, 0, name);
    setStateImageOrNone(button, 1, "");
}

// Callers go on to read the picture's height for their layout whether or not the load succeeded,
// so a failed load also affects the size of the image control.
void loadOrLeaveEmpty(gui::Bitmap& bitmap, const std::string& name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
    }
}

/** A flexible cell of the builder's bar that takes the next control placed. */
void addSlot(InterfaceBuilder& builder, float width, float minimum, float maximum, float weight) {
    // The cell stays pending until a control is placed, so the placement has to follow directly.
    // Another placement in between would take the cell meant for the intended control.
    builder.pending = &builder.addFlexibleControl(width, minimum, maximum, weight);
}

// Maps a parameter fraction to a knob position. It is paired with stereoWidthFraction, which reads
// the same table with the flag reversed; the two must remain inverses or the knob would jump when
// a dragged value is read back.
float stereoWidthPosition(float fraction) {
    return piecewiseLinear(kStereoWidthPoints, fraction, false);
}

float stereoWidthFraction(float position) {
    return piecewiseLinear(kStereoWidthPoints, position, true);
}

} // namespace bars
} // namespace

// Works in two passes. The first fills a control bar with seven slices of one label picture and
// lets the bar lay them out; the second puts a bound knob into each slice. The Mix lock and the
// Space extras come last because they are positioned from, or parented to, knobs that must already
// exist.
void KelNInterface::buildControlsRow() {
    InterfaceBuilder& b = builder();
    // The builder keeps its state between the build methods. A pending cell or parent left by an
    // earlier one would otherwise capture the first control added here.
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();
    KelNPlugin& core = product();
    const float rootWidth = b.root.bounds().width();

    controlsBackground = &b.addImage(0.0f, 0.0f, std::string{});
    bars::loadOrLeaveEmpty(controlsBackground->picture(), "ControlsBackground.png");
    controlsBackground->stretchMode.set(gui::Image::StretchMode::centreWithStrips);
    controlsBackground->stretchCap.set(250.0f);
    controlsBackground->setSize(rootWidth, controlsBackground->picture().pointBounds().height());
    controlsBackground->autoresize.set(bars::kFollowLeftTopRight);

    // The seven cells all show this one shared bitmap and differ only in size and source offset,
    // so the labels are not cut into separate pictures.
    gui::Bitmap& strip = sharedImage(kControlsLabels);
    const gui::BasicRect<float> stripBounds = strip.pointBounds();
    const float stripWidth = stripBounds.width();
    controlsRow = &b.addControlBar(0.0f, bars::kControlsRowTop, kReferenceWidth, stripBounds.height());
    controlsRow->autoresize.set(bars::kFollowLeftTopRight);
    b.setParent(controlsRow);
    // Holds back the bar's layout until endUpdate, so that the cells are arranged once, when the
    // whole row is known.
    controlsRow->beginUpdate();

    // Runs parallel to controlCells, mainKnobs and kKnobTops: entry i supplies the parameter for
    // the knob in cell i.
    AbstractPluginParameter* const parameters[7] = {&core.brightness, &core.character,   &core.distance, &core.space,
                                                    &core.decayRate,  &core.stereoWidth, &core.mix};
    b.addContainer(22.0f);
    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);
    for (std::size_t i = 0; i < controlCells.size(); ++i) {
        if (i > 0) b.addFlexibleControl(0.0f, 0.0f, 30.0f, 1.0f);
        // A cell runs from the previous cut to its own. Cell 0 covers 0 to 91, cell 3 covers 317
        // to 491 and is 174 wide, and cell 6 covers 711 to the strip's end. If the strip is
        // narrower than a cut, the width is held at 0 instead of turning negative.
        const float sliceLeft = i == 0 ? 0.0f : bars::kSliceCuts[i - 1];
        const float sliceRight = i < bars::kSliceCuts.size() ? bars::kSliceCuts[i] : stripWidth;
        gui::Image& cell = b.addImage(0.0f, 0.0f, strip);
        cell.setSize(std::max(sliceRight - sliceLeft, 0.0f), stripBounds.height());
        // The offset is a plain field with no setter to react to the change, so the opacity state
        // and the redraw have to be requested by hand on the next two lines.
        cell.sourceOffset = {sliceLeft, 0.0f};
        cell.updateOpaque();
        cell.invalidateRect(cell.bounds());
        cell.hitThreshold.set(-1);
        controlCells[i] = &cell;
    }
    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);
    // Makes the fixed widths independent of the picture. For a strip between 711 and 828 wide, 22
    // on the left, the slices and this remainder always add up to 850; an 806 wide strip leaves 22
    // here, the same as on the left. A wider strip leaves 0.
    b.addContainer(std::max(828.0f - stripWidth, 0.0f));
    controlsRow->endUpdate();

    // The knobs go into their cells at their places in the design; the row has laid the cells out by now.
    for (std::size_t i = 0; i < controlCells.size(); ++i) {
        gui::Image& cell = *controlCells[i];
        // Works on a copy of the builder, so that the new parent and origins do not leak into b.
        // With both origins at zero, positions count from the cell's own corner.
        InterfaceBuilder inside = b;
        inside.pending = nullptr;
        inside.setParent(&cell);
        inside.baseOrigin = {0.0f, 0.0f};
        inside.origin = {0.0f, 0.0f};
        gui::Knob::Style& style = knobStyle(i == bars::kSpaceCell ? kSpaceKnob : kLargeKnob);
        // The first knob sits 1 unit from its slice's left edge and the others 20, because the
        // first slice starts at the strip's edge and is the narrowest of the cut ones.
        gui::Knob& knob = inside.addKnob(i == 0 ? 1.0f : 20.0f, bars::kKnobTops[i] - bars::kControlsRowTop, style);
        bindControl(parameters[i]->index(), &knob);
        mainKnobs[i] = &knob;
    }
    stereoWidthKnob = mainKnobs[bars::kStereoWidthCell];
    // The curves are installed after bindControl has already connected the knob, so the parameter
    // is applied once more below to show its value at the position the new curve gives.
    stereoWidthKnob->fractionToPosition = bars::stereoWidthPosition;
    stereoWidthKnob->positionToFraction = bars::stereoWidthFraction;
    updateControlFromParameter(core.stereoWidth.index());

    // The Mix lock sits below the Mix knob.
    {
        gui::Knob& mixKnob = *mainKnobs[bars::kMixCell];
        InterfaceBuilder inside = b;
        inside.pending = nullptr;
        inside.setParent(controlCells[bars::kMixCell]);
        inside.baseOrigin = {0.0f, 0.0f};
        inside.origin = {0.0f, 0.0f};
        // The knob and the lock button share the same parent cell, so the knob's frame can be used
        // directly. The knob's top is 50 - 38 = 12 and its left is 20; if it were 80 tall, the
        // button would go to x 27 and y 92 + 7 = 99.
        const gui::BasicRect<float> frame = mixKnob.appliedFrame();
        lockMixButton = &inside.addToggleButton(frame.left + 7.0f, frame.bottom + 7.0f, 20.0f, &buttonStyle(kBarButton));
        bars::setStateImageOrNone(*lockMixButton, 0, "IconLockMixOff.png");
        bars::setStateImageOrNone(*lockMixButton, 1, "IconLockMixOn.png");
        lockMixButton->backgroundStyle.set(gui::Button::BackgroundStyle::centred);
        bindControl(core.lockMix.index(), lockMixButton);
    }

    // The Space extras: the two labels inside the knob and the six room buttons around it.
    gui::Knob& spaceKnob = *mainKnobs[bars::kSpaceCell];
    const struct {
        float size;
        gui::Color colour;
    } labelLooks[2] = {{14.0f, bars::kSpaceTimeColour}, {7.0f, bars::kSpaceRateColour}};
    for (std::size_t k = 0; k < spaceLabels.size(); ++k) {
        auto* label = new gui::Label(context);
        label->parent.set(&spaceKnob);
        label->autoSize.set(false);
        // Leaves 20 units free on either side of the text: a 120 wide knob gives an 80 wide label.
        // The lower limit of 1 keeps the width positive when the knob is 40 wide or less. Auto
        // size is off so that the text is centred in this frame.
        label->setFrame(20.0f, k == 0 ? 52.0f : 75.0f, std::max(spaceKnob.bounds().width() - 40.0f, 1.0f), 20.0f);
        label->alignment.set(gui::Alignment::centre);
        label->line(0).size.set(labelLooks[k].size);
        label->setTextColor(labelLooks[k].colour);
        label->opacity.set(255);
        // One above the highest 8-bit opacity, so no part of the label counts as hit and dragging
        // over the text still turns the knob.
        label->hitThreshold.set(256);
        spaceLabels[k] = label;
    }
    InterfaceBuilder spaceCell = b;
    spaceCell.pending = nullptr;
    spaceCell.setParent(controlCells[bars::kSpaceCell]);
    spaceCell.baseOrigin = {0.0f, 0.0f};
    spaceCell.origin = {0.0f, 0.0f};
    for (std::size_t j = 0; j < spaceButtons.size(); ++j) {
        const gui::BasicPoint<float> at = bars::kSpaceButtonPoints[j];
        gui::Button& button =
            spaceCell.addButton(at.x, at.y + bars::kSpaceButtonDrop, bars::kSpaceButtonWidth, &buttonStyle(kSpaceIcons));
        button.setSize(bars::kSpaceButtonWidth, bars::kSpaceButtonHeight);
        // All six buttons share the kSpaceIcons style; sprite mode with an offset for each button
        // picks out its own icon from it.
        button.spriteMode = true;
        button.spriteOffset = {at.x, at.y};
        button.label(0).text.set("");
        button.clickedEvent.add(NotifyEvent::bind(*this, &KelNInterface::spaceButtonClicked));
        // Records which knob and which value belong to the button. The buttons have no parameter
        // binding of their own and act through the Space knob; button 3, for example, stands for
        // 0.6.
        valueButtons.push_back({&button, &spaceKnob, bars::kSpaceStep * static_cast<float>(j)});
        spaceButtons[j] = &button;
    }
    // Above the knob: its corners would otherwise take the buttons' clicks.
    for (gui::Button* button : spaceButtons) gui::Control::moveChild(*controlCells[bars::kSpaceCell], *button,
                                                                      static_cast<int>(controlCells[bars::kSpaceCell]->children().size()));
}

// One handler serves the six Space buttons. It passes the sender on, since that is what tells them
// apart.
void KelNInterface::spaceButtonClicked(void* sender) {
    applyValueButton(sender);
}

// Places the two background pieces first so that the controls lie over them, then fills the
// control bar from left to right. The order of the add calls is the order on screen. The member
// pointers stored here are used later by buildPanels.
void KelNInterface::buildBottomBar() {
    InterfaceBuilder& b = builder();
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();
    KelNPlugin& core = product();
    const float rootWidth = b.root.bounds().width();
    const float rootHeight = b.root.bounds().height();

    bottomBarBackground = &b.addImage(0.0f, rootHeight - bars::kBottomBackgroundRise, std::string{});
    bars::loadOrLeaveEmpty(bottomBarBackground->picture(), "BottomBar.png");
    bottomBarBackground->stretchMode.set(gui::Image::StretchMode::centreWithStrips);
    bottomBarBackground->stretchCap.set(50.0f);
    bottomBarBackground->offset.set({-105.0f, 0.0f});
    bottomBarBackground->setSize(rootWidth, bottomBarBackground->picture().pointBounds().height());
    bottomBarBackground->autoresize.set(bars::kFollowLeftRightBottom);

    // A second view of the background picture, cropped to 62 units from column 60 onwards and
    // pinned to the right edge. It gives the bar its right end whatever the window's width.
    bottomBarEnd = &b.addImage(0.0f, bottomBarBackground->appliedFrame().top, bottomBarBackground->picture());
    bottomBarEnd->setSize(bars::kBottomEndWidth, bottomBarEnd->bounds().height());
    bottomBarEnd->sourceOffset = {60.0f, 0.0f};
    bottomBarEnd->updateOpaque();
    bottomBarEnd->invalidateRect(bottomBarEnd->bounds());
    bottomBarEnd->setX(rootWidth - bars::kBottomEndWidth);
    bottomBarEnd->autoresize.set(bars::kFollowRightBottom);

    bottomBar = &b.addControlBar(0.0f, 0.0f, kReferenceWidth, bars::kBottomBarHeight);
    b.setParent(bottomBar);
    bottomBar->beginUpdate();
    gui::Button::Style* bar = &buttonStyle(kBarButton);
    gui::Button::Style* hover = &buttonStyle(kHoverButton);

    b.addContainer(5.0f);
    // The light is optional: without a style nothing is created and midiLight is not assigned
    // here, so code that uses it has to allow for that.
    if (lightStyle != nullptr) {
        auto* light = new gui::Light(context, *lightStyle);
        b.placeControl(*light, 0.0f, 0.0f);
        midiLight = light;
    }

    midiLearnButton = &b.addButton(0.0f, 0.0f, 72.0f, bar);
    midiLearnButton->label(0).text.set("MIDI Learn");
    midiLearnButton->toggles.set(true);
    midiLearnButton->toolTip.set(bars::kMidiLearnTip);
    registerTopBarButton(bars::Kind::midiLearn, *midiLearnButton);

    midiMenuButton = &b.addButton(0.0f, 0.0f, 20.0f, bar);
    bars::setOffImage(*midiMenuButton, "IconMenu.png");
    midiMenuButton->imageAlignment.set(gui::Alignment::centre);
    midiMenuButton->toolTip.set(bars::kMidiMenuTip);
    registerTopBarButton(bars::Kind::midi, *midiMenuButton);

    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 2.0f);

    // Shared set-up for the Predelay and Output buttons, which open their panel on hover. The
    // panel itself is attached later in buildPanels, so at this point the buttons have nothing to
    // open.
    const auto popupButton = [&](float width, int slots, const char* tip) -> gui::PopupButton& {
        gui::PopupButton& button = b.addPopupButton(0.0f, 0.0f, hover, slots);
        button.setSize(width, button.bounds().height());
        button.hitTopInset.set(bars::kPopupTopMargin);
        button.textInset.set(bars::kPopupTextInset);
        button.popupBehavior.set(gui::PopupButton::PopupBehavior::hover);
        attachValueControl(button);
        button.toolTip.set(tip);
        return button;
    };
    predelayButton = &popupButton(115.0f, 1, bars::kPredelayTip);
    predelayButton->labelCount.set(2);
    predelayButton->label(0).text.set("Predelay:");
    predelayButton->label(0).color.set(bars::kCaptionColour);

    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);

    analyzerButton = &b.addSelectButtonWithValues(0.0f, 0.0f, bar, core.analyzerMode);
    analyzerButton->setSize(80.0f, analyzerButton->bounds().height());
    bindControl(core.analyzerMode.index(), analyzerButton);
    // The negative offset puts the caption 48 units to the left of the button, in the space the
    // flexible cell before it provides.
    gui::Label& analyzerLabel = b.addLabelFor(-48.0f, *analyzerButton);
    analyzerLabel.line(0).text.set("Analyzer:");
    analyzerLabel.setTextColor(bars::kCaptionColour);

    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);

    outputButton = &popupButton(150.0f, 2, bars::kOutputTip);
    // Captions and values alternate: labels 0 and 2 hold the fixed texts, which leaves 1 and 3 for
    // the input and output values. The leading spaces in the second caption separate it from the
    // input value.
    outputButton->labelCount.set(4);
    outputButton->label(0).text.set("In:");
    outputButton->label(0).color.set(bars::kCaptionColour);
    outputButton->label(2).text.set("    Out:");
    outputButton->label(2).color.set(bars::kCaptionColour);
    // Starts fully transparent, so the line is invisible until something gives it a colour. It is
    // 2 units shorter than the button at each end, 146 wide for the 150 wide button, and its hit
    // threshold keeps it from taking the button's clicks.
    bypassIndicator = new gui::Shape(context, gui::Color{0, 0, 0, 0});
    bypassIndicator->parent.set(outputButton);
    bypassIndicator->setFrame(2.0f, 1.0f, outputButton->bounds().width() - 4.0f, 2.0f);
    bypassIndicator->hitThreshold.set(256);

    b.addContainer(4.0f);

    sizeButton = &b.addSelectButton(0.0f, 0.0f, bar);
    sizeButton->setSize(20.0f, sizeButton->bounds().height());
    bars::setOffImage(*sizeButton, "IconResize.png");
    sizeButton->imageIdleOpacity.set(bars::kHalfOpacity);
    sizeButton->imageAlignment.set(gui::Alignment::centre);
    // The custom entry only where the window can take any size: the sizes' menu positions follow it.
    for (std::size_t i = pluginCore().isResizable() ? 0 : 1; i < bars::kSizeMenuTexts.size(); ++i)
        sizeButton->addItem("", bars::kSizeMenuTexts[i]);
    sizeButton->toolTip.set(bars::kSizeTip);
    registerTopBarButton(bars::Kind::interfaceSize, *sizeButton);

    // The bar was created at the top and is moved down here, once its height can be read.
    // buildPanels relies on this final position to place the panels.
    bottomBar->setY(rootHeight - bottomBar->bounds().height());
    bottomBar->autoresize.set(bars::kFollowLeftRightBottom);
    bottomBar->endUpdate();
    // Has to come after the items are added, since it works on the finished size menu.
    updateInterfaceSizeMenu();
}

// Lays the logo picture behind a control bar and fills that bar from left to right. Most buttons
// sit in flexible cells whose minimum equals their design width, so they can grow a little but not
// shrink; the spacers between the groups give way instead.
void KelNInterface::buildTopBar() {
    InterfaceBuilder& b = builder();
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();

    logoBar = &b.addImage(0.0f, 0.0f, std::string{});
    bars::loadOrLeaveEmpty(logoBar->picture(), "LogoBar.png");
    logoBar->autoresize.set(bars::kFollowLeftTopRight);
    logoBar->setSize(b.root.bounds().width(), logoBar->bounds().height());
    logoBar->stretchMode.set(gui::Image::StretchMode::centreWithStrips);
    logoBar->stretchCap.set(100.0f);
    logoBar->offset.set({-175.0f, 0.0f});

    topBar = &b.addControlBar(300.0f, 9.0f, 416.0f, 20.0f);
    b.setParent(topBar);
    topBar->beginUpdate();
    gui::Button::Style* bar = &buttonStyle(kBarButton);
    // Opens a flexible cell and places a button in it straight away, so that the cell is never
    // left pending. The button follows the cell's width, which may range from minimum to maximum.
    const auto slotButton = [&](float width, float minimum, float maximum, float weight) -> gui::Button& {
        bars::addSlot(b, width, minimum, maximum, weight);
        auto* button = new gui::Button(context, bar);
        b.placeButton(*button, 0.0f, 0.0f);
        return *button;
    };

    b.addFlexibleControl(0.0f, 0.0f, 8.0f, 1.0f);
    gui::Button& undo = slotButton(24.0f, 24.0f, 28.0f, 1.0f);
    bars::setOffImage(undo, "IconUndo.png");
    undo.toolTip.set(bars::kUndoTip);
    registerTopBarButton(bars::Kind::undo, undo);
    gui::Button& redo = slotButton(24.0f, 24.0f, 28.0f, 1.0f);
    bars::setOffImage(redo, "IconRedo.png");
    redo.toolTip.set(bars::kRedoTip);
    registerTopBarButton(bars::Kind::redo, redo);

    b.addFlexibleControl(16.0f, 0.0f, 32.0f, 1.0f);
    // addABButton creates its own button, so slotButton cannot be used; the cell is opened by hand
    // and taken by the very next call. The Copy button after it has no such cell and keeps its
    // width of 34.
    bars::addSlot(b, 24.0f, 24.0f, 28.0f, 1.0f);
    ABButton& compare = b.addABButton(bar);
    compare.textInset.set(0.0f);
    compare.label(0).text.set(ABButton::kText);
    compare.toolTip.set(bars::kCompareTip);
    registerTopBarButton(bars::Kind::compare, compare);
    gui::Button& copy = b.addButton(0.0f, 0.0f, 34.0f, bar);
    copy.textInset.set(0.0f);
    copy.label(0).text.set("Copy");
    copy.toolTip.set(bars::kCopyTip);
    registerTopBarButton(bars::Kind::copy, copy);

    b.addFlexibleControl(20.0f, 0.0f, 0.0f, 1.0f);
    gui::Button& previous = slotButton(20.0f, 20.0f, 28.0f, 1.0f);
    bars::setOffImage(previous, "IconPrevious.png");
    previous.toolTip.set(bars::kPreviousPresetTip);
    registerTopBarButton(bars::Kind::previousPreset, previous);
    // The elastic part of the bar. With a weight of 6 against 1 for its neighbours and a range of
    // 0 to 400, the preset name takes the larger share of any spare or missing width.
    gui::Button& presetName = slotButton(166.0f, 0.0f, 400.0f, 6.0f);
    presetName.toolTip.set(bars::kPresetNameTip);
    registerTopBarButton(bars::Kind::presetName, presetName);
    gui::Button& next = slotButton(20.0f, 20.0f, 28.0f, 1.0f);
    bars::setOffImage(next, "IconNext.png");
    next.toolTip.set(bars::kNextPresetTip);
    registerTopBarButton(bars::Kind::nextPreset, next);

    b.addFlexibleControl(20.0f, 0.0f, 0.0f, 1.0f);
    helpButton = &slotButton(50.0f, 50.0f, 80.0f, 1.0f);
    helpButton->toolTip.set(bars::kHelpTip);
    registerTopBarButton(bars::Kind::help, *helpButton);

    b.addFlexibleControl(2.0f, 0.0f, 0.0f, 1.0f);
    fullScreenButton = &b.addToggleButton(0.0f, 0.0f, 22.0f, bar);
    bars::setStateImageOrNone(*fullScreenButton, 0, "");
    bars::setStateImageOrNone(*fullScreenButton, 1, "ButtonBarFullScreen.png");
    // The icon is set apart from the state images, so the same symbol shows in both states and
    // only the background behind it changes when full screen is on.
    bars::setIconOrNone(*fullScreenButton, "IconFullScreen.png");
    fullScreenButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    fullScreenButton->toolTip.set(bars::kFullScreenTip);
    registerTopBarButton(bars::Kind::fullScreen, *fullScreenButton);
    topBar->endUpdate();
    // Called last, when the undo, redo, compare and copy buttons are all registered.
    updateUndoAndCompareButtons();
}

// Builds the predelay and output panels as children of the root and hands each to its popup
// button. It dereferences predelayButton and outputButton, so buildBottomBar must have run first.
void KelNInterface::buildPanels() {
    InterfaceBuilder& b = builder();
    b.pending = nullptr;
    b.setParent(nullptr);
    KelNPlugin& core = product();
    const float bottomRowTop = bottomBar != nullptr ? bottomBar->appliedFrame().top : kReferenceHeight - 26.0f;

    // Creates a panel 16 units wider than its button: 131 for the 115 wide Predelay button and 166
    // for the 150 wide Output button. The height comes from the picture.
    const auto panel = [&](float x, float y, gui::PopupButton& button) -> gui::Image& {
        gui::Image& image = b.addImage(x, y, std::string{});
        bars::loadOrLeaveEmpty(image.picture(), "OutputBackground.png");
        image.stretchMode.set(gui::Image::StretchMode::stretch);
        image.setSize(button.bounds().width() + 16.0f, image.picture().pointBounds().height());
        return image;
    };
    const auto attach = [&](gui::Image& image, gui::PopupButton& button) {
        // Lets the panel's lower edge reach 4 units into the bottom bar, so no gap opens between
        // panel and button. With the bar at 574 and a panel 100 tall, the top is 574 + 4 - 100 =
        // 478. This must follow the adding of the panel's controls, whose coordinates assume the
        // design place.
        image.setY(bottomRowTop + bars::kPanelOverlap - image.bounds().height());
        image.autoresize.set(bars::kFollowLeftBottom);
        // Only parts of the picture that are at least about half opaque count as the panel, so
        // faint edges do not catch the mouse.
        image.hitThreshold.set(bars::kHalfOpacity);
        button.setPopup(&image);
    };

    // The panels are built at their design places; attach moves them under their buttons.
    predelayPanel = &panel(471.0f, 484.0f, *predelayButton);
    b.setParent(predelayPanel);
    predelayKnob = &b.addKnob(483.0f, 501.0f, knobStyle(kLargeOuterKnob));
    bindControl(core.predelay.index(), predelayKnob);
    // Takes exactly the same place as predelayKnob but is bound to the offset parameter, so the
    // two cover each other whenever both are visible.
    predelayOffsetKnob = &b.addKnob(483.0f, 501.0f, knobStyle(kLargeOuterKnob));
    bindControl(core.predelayOffset.index(), predelayOffsetKnob);
    gui::ImageSelectButton& sync =
        b.addImageSelectButton(547.0f, 527.0f, &buttonStyle(kPredelaySyncButton), core.predelaySync);
    {
        auto off = userInterface().createBitmap();
        auto on = userInterface().createBitmap();
        bars::loadOrLeaveEmpty(*off, "PredelayIconsOff.png");
        bars::loadOrLeaveEmpty(*on, "PredelayIconsOn.png");
        // Both bitmaps leave their smart pointers here, and ownsImages on the next line makes the
        // button responsible for deleting them. Without that flag nothing would free them.
        sync.setImages(off.release(), on.release(), 5, nullptr, nullptr);
        sync.ownsImages = true;
        sync.menuMargin.set({0.0f, 0.0f, 7.0f, 7.0f});
    }
    bindControl(core.predelaySync.index(), &sync);
    b.setParent(nullptr);
    attach(*predelayPanel, *predelayButton);

    outputPanel = &panel(677.0f, 484.0f, *outputButton);
    b.setParent(outputPanel);
    // Splits the Output button down the middle: at 150 wide, 0 to 75 belongs to the input level
    // and 75 to 150 to the output level. The delegates use these halves to tie each level to its
    // part of the button.
    const gui::BasicRect<float> inputHalf{0.0f, 0.0f, outputButton->bounds().width() * 0.5f,
                                          outputButton->bounds().height()};
    const gui::BasicRect<float> outputHalf{outputButton->bounds().width() * 0.5f, 0.0f, outputButton->bounds().width(),
                                           outputButton->bounds().height()};
    // Describes the input and output columns, so that the loop builds both alike. The item number,
    // 0 or 1, goes with the matching half of the button.
    const struct {
        float x;
        AbstractPluginParameter* level;
        AbstractPluginParameter* pan;
        int item;
        gui::BasicRect<float> half;
    } sides[2] = {{689.0f, &core.inputLevel, &core.inputPan, 0, inputHalf},
                  {758.0f, &core.outputLevel, &core.outputPan, 1, outputHalf}};
    for (const auto& side : sides) {
        // Two knobs control the same level parameter. The large one is meant for a channel count
        // of 1; for 2 channels the small one takes over, leaving room for the pan ring around it.
        // Their delegates make the choice.
        gui::Knob& large = b.addKnob(side.x, 501.0f, knobStyle(kLargeOuterKnob));
        large.fractionToPosition = centreDetailCurve;
        large.positionToFraction = centreDetailCurveInverse;
        addChannelLayoutDelegate(std::make_unique<NumChannelsPopupControlDelegate>(
            *this, 1, NumChannelsControlDelegate::equal, large, side.level->index(), bars::kNoBindArgument,
            side.item, side.half, *outputButton));
        gui::Knob& pan = b.addKnob(side.x, 501.0f, knobStyle(kOuterKnob));
        bindControl(side.pan->index(), &pan);
        // Pan has no meaning with a single channel, so this ring is registered as stereo only and
        // uses an ordinary binding instead of a channel delegate.
        addStereoOnlyControl(pan);
        // Shifted by 13 units both across and down from the pan knob, 501 + 13 = 514, so that it
        // sits inside the ring.
        gui::Knob& small = b.addKnob(side.x + 13.0f, 514.0f, knobStyle(kInnerKnob));
        small.fractionToPosition = centreDetailCurve;
        small.positionToFraction = centreDetailCurveInverse;
        addChannelLayoutDelegate(std::make_unique<NumChannelsPopupControlDelegate>(
            *this, 2, NumChannelsControlDelegate::equal, small, side.level->index(), bars::kNoBindArgument,
            side.item, side.half, *outputButton));
    }
    bypassButton = &b.addToggleButton(739.0f, 508.0f, &buttonStyle(kBypassButton));
    bars::setIconOrNone(*bypassButton, "IconBypass.png");
    bypassButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    bypassButton->imageIdleOpacity.set(192);
    bypassButton->toggles.set(true);
    bindControl(core.bypass.index(), bypassButton);
    b.setParent(nullptr);
    attach(*outputPanel, *outputButton);
    // Runs once both panels are complete, so every predelay control exists and is bound by then.
    updatePredelay();
}
