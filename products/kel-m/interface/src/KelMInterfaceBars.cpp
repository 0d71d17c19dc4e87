/*
 * Builds three parts of the plug-in window: the bottom bar, the top bar and the output panel with
 * the display range button, peak label and surround panel around it. Each build method resets the
 * shared builder, creates controls through it and keeps the ones needed later in members. A
 * control is then tied to a parameter with bindControl, handed over by kind with
 * registerTopBarButton, or given a click handler. buildBottomBar has to run before
 * buildOutputPanel, which uses bottomBar and outputButton without a null check. Pictures that fail
 * to load leave the control in place without its image.
 */
#include "products/kel-m/interface/KelMInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/ParameterCurves.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/LevelButton.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "dravenlit/interface/LevelMeterLabel.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "dravenlit/plugin/SourceProxies.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/KelMEQMatchPanel.h"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// The bars' own names, apart from the names of the window's other source files, which a unity source may
// compile together with this one.
namespace {
namespace bars {

using Kind = GenericPluginInterface::TopBarKind;

// Autoresize sums of the edges a control follows.
constexpr int kFollowTopRight = 2 + 4;
// The bits are left 1, top 2, right 4 and bottom 8, so this sum is 7. Following both side edges is
// what lets a strip grow with the window's width.
constexpr int kFollowLeftTopRight = 1 + 2 + 4;
constexpr int kFollowLeftBottom = 1 + 8;
constexpr int kFollowRightBottom = 4 + 8;
constexpr int kFollowLeftRightBottom = 1 + 4 + 8;
constexpr int kFollowRight = 4;

constexpr float kBottomBarHeight = 26.0f;
/** The bottom bar's background starts a point above the bar. */
constexpr float kBottomBackgroundRise = 27.0f;
// Used both as the end piece's width and as its distance from the root's right edge, so the piece
// stays flush with that edge when the number changes.
constexpr float kBottomEndWidth = 62.0f;
/** Points of a popup button's top edge that do not take the pointer, so that it is not opened on the way to
    the display above it. */
constexpr int kPopupTopMargin = 8;
/** Points of the output button that stand for the gain scale button; the rest stands for the level knob. */
constexpr float kGainScaleItemWidth = 42.0f;
// Item numbers of the output button. Item 0 covers its first 42 points and item 1 the rest; at the
// button's width of 79 points that leaves 37 for the level.
constexpr int kGainScaleItem = 0;
constexpr int kLevelItem = 1;
// The channel count the two level knobs are tested against: one delegate asks for equal, the other
// for not equal.
constexpr int kStereoChannels = 2;
// About half of 255. It also serves as the output panel's hit threshold, so a change made for the
// looks of idle buttons changes where that panel takes the pointer too.
constexpr int kHalfOpacity = 128;
constexpr std::int64_t kNoBindArgument = -1;

const gui::Color kLabelColour{200, 200, 200, 160};
const gui::Color kDisplayRangeColour{255, 196, 53, 255};
const gui::Color kPeakNormalColour{122, 122, 122, 255};
const gui::Color kPeakClipColour{190, 81, 49, 255};
// Read with the same index as outputLights, so this array must have at least as many entries as
// there are lights.
const std::array<gui::Color, 3> kOutputLightColours{
    gui::Color{48, 157, 251, 255}, gui::Color{240, 189, 68, 255}, gui::Color{151, 145, 153, 255}};
/** The option words of the output panel's three toggles (invert phase, auto gain, output meter). */
const std::array<const char*, 3> kOutputOptionWords{"Phase", "AutoGain", "Metering"};

// The position in this list is the parameter value: the loop that fills the button asks the
// parameter for the display text of 3 to go with "Very High". The order has to follow the
// parameter's values.
constexpr std::array<const char*, 5> kResolutionLabels{"Low", "Medium", "High", "Very High", "Max"};
// The first entry is left out when the window cannot be resized freely, so it must stay first; the
// remaining five keep their order either way.
constexpr std::array<const char*, 6> kSizeMenuTexts{"Custom Size", "Mini",  "Small",
                                                    "Medium",      "Large", "Extra Large"};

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
constexpr const char* kAnalyzerTip =
    "Hovering above the Analyzer button opens the analyzer panel, via which you can enable pre, post and "
    "external signal spectrum visualization, adjust the analyzer settings, and enter EQ Match mode. "
    "Click the Analyzer button to make the panel 'sticky' so it doesn't disappear until you click the "
    "button again.\n\nSee 'Spectrum analyzer' in the help file for more information.";
constexpr const char* kOutputTip =
    "Hovering above the Output button opens the output options panel, offering output level/pan, gain "
    "scale, and various other output options. Click the button once to make the output options panel "
    "'sticky' so it doesn't disappear until you click the button again.\n\nYou can also double-click or "
    "drag the Output button directly to change the output level or gain scale. See 'Output options' in "
    "the help file for more information.";
constexpr const char* kSizeTip =
    "The Resize button selects between four different interface sizes: Small, Medium, Large and Extra "
    "Large. Once you've chosen a setting, new instances of the plug-in will always open with the "
    "selected size. If an option is greyed out, this means that the current display is too small to "
    "support this interface size.\n\nNote that the VST3 format supports custom resizing: you can simply "
    "drag the edges of the plug-in window to resize to any size if you host supports this.";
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
    "Click the Full Screen button to enter full-screen mode, so Kel-M will fill the entire screen. This "
    "allows you to make very precise changes.\n\nYou can leave full-screen mode by simply pressing the "
    "Escape key or clicking the Full Screen button again.";
constexpr const char* kMeterTip =
    "Using the Output Level Meter button, you can choose to show or hide the level meter at the right of "
    "the interface, which shows the current output level of the plug-in.\n\nNote that Kel-M features "
    "unlimited internal headroom and will never clip itself. The red clipping indicator merely warns "
    "against the possibility of clipping during further signal processing.";
constexpr const char* kDynamicsWarningTip =
    "You cannot combine Linear Phase processing at Very High or Maximum resolution with dynamic EQing. "
    "Dynamic EQing is disabled in this case.\n\nTo remove the warning icon, use High resolution instead "
    "to enable dynamic EQing. Alternatively, don't use dynamic EQing if you want to use the Very High or "
    "Maximum resolution settings.";
constexpr const char* kHelpTip =
    "The Help button opens the help menu, from which you can open the help file, visit the Dravenlit web "
    "site, and show the About dialog with the version of Kel-M.";

// A picture that is not there yet costs only the looks: the control keeps an empty one.
void loadOrLeaveEmpty(gui::Bitmap& bitmap, const std::string& name) {
    // Only exceptions derived from std::exception stop here; anything else still reaches the build
    // method. The bitmap is changed through the reference, so a caller that needs to react to the
    // new picture has to do so itself afterwards.
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
    }
}

// Index 0 is the picture for off and index 1 the one for on. Each call catches its own failure, so
// a missing off picture does not keep the on picture from being set.
void setStateImageOrNone(gui::Button& button, int index, const std::string& name) {
    try {
        button.setStateImage(index, name);
    } catch (const std::exception&) {
    }
}

void setIconOrNone(gui::Button& button, const std::string& name) {
    try {
        button.setImageName(name);
    } catch (const std::exception&) {
    }
}

/** A button's own off image; it has no on image of its own. */
void setOffImage(gui::Button& button, const std::string& name) {
    // Two separate calls, so that the on image is dealt with even when the off image cannot be
    // loaded.
    setStateImageOrNone(button, 0, name);
    setStateImageOrNone(button, 1, "");
}

/** The name when the picture exists, else empty (which leaves that image empty). */
std::string presentImage(const std::string& name) {
    // Asks beforehand instead of catching, because the pan mode style takes five names in a single
    // call: a missing picture is replaced in the argument list and the other four still go in.
    return resourceExists(name) ? name : std::string{};
}

void setText(gui::MultiLabel& label, const std::string& text, gui::Color colour) {
    label.line(0).text.set(text);
    label.setTextColor(colour);
}

/** A flexible gap of the builder's bar that takes the next control placed. */
void addSlot(InterfaceBuilder& builder, float width, float minimum, float maximum, float weight) {
    // The gap stays pending until the next control is placed, so the call has to come directly
    // before the placing of the control it is meant for. Another control placed in between would
    // take the slot.
    builder.pending = &builder.addFlexibleControl(width, minimum, maximum, weight);
}

} // namespace bars
} // namespace

// Children are added from left to right and mostly at 0, 0, because the bar works out their
// positions itself. The order of the calls below is therefore the order on screen.
void KelMInterface::buildBottomBar() {
    InterfaceBuilder& b = builder();
    // The builder keeps its pending slot and parent between build methods. Both are cleared so
    // that the first control made here cannot land in a slot or bar left from earlier work.
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const float rootWidth = b.root.bounds().width();
    const float rootHeight = b.root.bounds().height();

    bottomBarBackground = &b.addImage(0.0f, rootHeight - bars::kBottomBackgroundRise, std::string{});
    bars::loadOrLeaveEmpty(bottomBarBackground->picture(), "BottomBar.png");
    bottomBarBackground->stretchMode.set(gui::Image::StretchMode::centreWithStrips);
    bottomBarBackground->stretchCap.set(50.0f);
    bottomBarBackground->offset.set({-105.0f, 0.0f});
    // The height comes from the picture itself, so the picture has to be loaded before this line.
    // The width is the root's, whatever the picture's own width is.
    bottomBarBackground->setSize(rootWidth, bottomBarBackground->picture().pointBounds().height());
    bottomBarBackground->autoresize.set(bars::kFollowLeftRightBottom);

    // Reuses the background's picture and top edge, so it must come after the background has been
    // loaded and placed.
    bottomBarEnd = &b.addImage(0.0f, bottomBarBackground->appliedFrame().top, bottomBarBackground->picture());
    bottomBarEnd->setSize(bars::kBottomEndWidth, bottomBarEnd->bounds().height());
    bottomBarEnd->sourceOffset = {60.0f, 0.0f};
    // sourceOffset is a plain member without a set call, so the assignment above tells nobody. The
    // opaque state and the redraw have to be asked for by hand.
    bottomBarEnd->updateOpaque();
    bottomBarEnd->invalidateRect(bottomBarEnd->bounds());
    // Sits in the right corner: with a root 1000 points wide it starts at 938 and ends at 1000.
    bottomBarEnd->setX(rootWidth - bars::kBottomEndWidth);
    bottomBarEnd->autoresize.set(bars::kFollowRightBottom);

    // Made at the top and at the reference width. It is moved down to the root's bottom edge at
    // the end of the method, when its children are in place.
    bottomBar = &b.addControlBar(0.0f, 0.0f, kReferenceWidth, bars::kBottomBarHeight);
    // Controls placed through the builder from here on become children of the bar instead of lying
    // beside it like the two background images.
    b.setParent(bottomBar);
    // The bar lays its children out once, when the hold ends.
    bottomBar->beginUpdate();

    gui::Button::Style* bar = &buttonStyle(kBar);
    gui::Button::Style* hover = &buttonStyle(kHover);

    // A fixed gap in points, unlike the flexible ones. A negative number makes neighbours overlap,
    // as in front of the output button.
    b.addContainer(5.0f);

    // Without a light style no light is made and midiLight keeps the value it had, so code that
    // uses it must allow for that.
    if (lightStyle != nullptr) {
        auto* light = new gui::Light(context, *lightStyle);
        b.placeControl(*light, 0.0f, 0.0f);
        midiLight = light;
    }

    gui::Button& learn = b.addButton(0.0f, 0.0f, 72.0f, bar);
    learn.label(0).text.set("MIDI Learn");
    // Makes the button hold its state after a click, as MIDI Learn is a mode that is entered and
    // left with the same button.
    learn.toggles.set(true);
    learn.overlayStyle.set(gui::Button::OverlayStyle::fitted);
    learn.toolTip.set(bars::kMidiLearnTip);
    registerTopBarButton(bars::Kind::midiLearn, learn);

    gui::Button& midiMenuButton = b.addButton(0.0f, 0.0f, 20.0f, bar);
    bars::setOffImage(midiMenuButton, "IconMenu.png");
    midiMenuButton.imageAlignment.set(gui::Alignment::centre);
    midiMenuButton.toolTip.set(bars::kMidiMenuTip);
    registerTopBarButton(bars::Kind::midi, midiMenuButton);

    // This gap and the two like it have equal weight and split the bar into four groups: MIDI,
    // processing, analyzer, and bypass with output and size.
    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);

    const std::int32_t mode = parameterIndex("Processing Mode");
    // The parameter fills the button with its values. If it is not found, a button without values
    // is made instead, so that processingModeButton is valid for the lines that follow.
    if (const AbstractPluginParameter* parameter = product().parameter(mode)) {
        processingModeButton = &b.addSelectButtonWithValues(0.0f, 0.0f, bar, *parameter);
    } else {
        processingModeButton = &b.addSelectButton(0.0f, 0.0f, bar);
    }
    // Changes the width only; the height is passed back as it was, as with the other buttons of
    // the bar.
    processingModeButton->setSize(100.0f, processingModeButton->bounds().height());
    bindControl(mode, processingModeButton);

    b.addContainer(2.0f);

    // The button comes first: its label is made in front of it and moves it behind itself in the bar.
    processingResolutionButton = &b.addSelectButton(0.0f, 0.0f, bar);
    processingResolutionButton->setSize(55.0f, processingResolutionButton->bounds().height());
    const std::int32_t resolution = parameterIndex("Processing Resolution");
    const AbstractPluginParameter* resolutionParameter = product().parameter(resolution);
    // Each item has a short fixed label and, as its second text, the parameter's own wording for
    // that value. Without the parameter the labels are still added, with no second text.
    for (std::size_t v = 0; v < bars::kResolutionLabels.size(); ++v)
        processingResolutionButton->addItem(
            bars::kResolutionLabels[v],
            resolutionParameter != nullptr ? resolutionParameter->displayText(static_cast<float>(v)) : "");
    processingResolutionButton->textAlignment.set(gui::Alignment::left);
    processingResolutionButton->textInset.set(2.0f);
    processingResolutionButton->textXOffset.set(8.0f);
    bindControl(resolution, processingResolutionButton);
    processingResolutionLabel = &b.addLabelFor(-5.0f, *processingResolutionButton);
    // A placeholder. The label is kept in a member so that its text can be replaced later, unlike
    // the analyzer's label, which is a local reference with a fixed text.
    bars::setText(*processingResolutionLabel, "-", bars::kLabelColour);

    dynamicsWarningIcon = &b.addImage(0.0f, 0.0f, std::string{});
    bars::loadOrLeaveEmpty(dynamicsWarningIcon->picture(), "IconWarning.png");
    dynamicsWarningIcon->toolTip.set(bars::kDynamicsWarningTip);
    // The icon stands for no parameter, so its click goes to controlClicked. The meter button uses
    // the same handler, which therefore has to tell its senders apart.
    dynamicsWarningIcon->clickedEvent.add(NotifyEvent::bind(*this, &KelMInterface::controlClicked));

    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);

    analyzerButton = &b.addPopupButton(0.0f, 0.0f, hover, 1);
    analyzerButton->setSize(86.0f, analyzerButton->bounds().height());
    analyzerButton->hitTopInset.set(bars::kPopupTopMargin);
    analyzerButton->popupBehavior.set(gui::PopupButton::PopupBehavior::hover);
    analyzerButton->toolTip.set(bars::kAnalyzerTip);
    gui::Label& analyzerLabel = b.addLabelFor(-48.0f, *analyzerButton);
    bars::setText(analyzerLabel, "Analyzer:", bars::kLabelColour);

    b.addFlexibleControl(0.0f, 0.0f, 0.0f, 1.0f);

    auto* bypass = new gui::ToggleButton(context, hover);
    b.placeButton(*bypass, 0.0f, 0.0f);
    bypass->setSize(27.0f, bypass->bounds().height());
    // The two state pictures and the icon are set separately, so one icon serves both states and
    // only the picture that goes with it changes when bypass is switched on.
    bars::setStateImageOrNone(*bypass, 0, "ButtonToggleOff.png");
    bars::setStateImageOrNone(*bypass, 1, "ButtonToggleRed.png");
    bars::setIconOrNone(*bypass, "IconBypass.png");
    bindControl(parameterIndex("Bypass"), bypass);

    // The output button overlaps the bypass button by a point.
    b.addContainer(-1.0f);

    outputButton = &b.addPopupButton(0.0f, 0.0f, hover, 2);
    // buildOutputPanel reads this width for the level item's area and for the gain scale button's
    // size, so changing it here changes both.
    outputButton->setSize(79.0f, outputButton->bounds().height());
    outputButton->hitTopInset.set(bars::kPopupTopMargin);
    outputButton->popupBehavior.set(gui::PopupButton::PopupBehavior::hover);
    outputButton->overlayStyle.set(gui::Button::OverlayStyle::fitted);
    outputButton->autoresize.set(bars::kFollowRight);
    outputButton->textInset.set(2.0f);
    // Lets the button be used like a value control. Which control receives the value is decided in
    // buildOutputPanel, where its two items are given their targets.
    attachValueControl(*outputButton);
    outputButton->toolTip.set(bars::kOutputTip);

    b.addContainer(4.0f);

    sizeButton = &b.addSelectButton(0.0f, 0.0f, bar);
    sizeButton->setSize(20.0f, sizeButton->bounds().height());
    bars::setOffImage(*sizeButton, "IconResize.png");
    sizeButton->autoresize.set(bars::kFollowRight);
    sizeButton->imageIdleOpacity.set(bars::kHalfOpacity);
    sizeButton->imageAlignment.set(gui::Alignment::centre);
    // The custom entry only where the window can take any size: the sizes' menu positions follow it.
    for (std::size_t i = pluginCore().isResizable() ? 0 : 1; i < bars::kSizeMenuTexts.size(); ++i)
        sizeButton->addItem("", bars::kSizeMenuTexts[i]);
    sizeButton->toolTip.set(bars::kSizeTip);
    registerTopBarButton(bars::Kind::interfaceSize, *sizeButton);

    // A thin bar along the analyser button's top that shows which spectra are on.
    analyzerIndicator = new gui::Shape(context, gui::Color{0, 0, 0, 0});
    // The parent is the button and not the bar, so the bar does not count the indicator as one
    // more control to lay out.
    analyzerIndicator->parent.set(analyzerButton);
    // Leaves 2 points free on either side: the button is 86 points wide, which gives a strip of
    // 82. The button must have its final width by now.
    analyzerIndicator->setFrame(2.0f, 1.0f, analyzerButton->bounds().width() - 4.0f, 2.0f);

    // The picture of the unlit lights is added before the coloured shapes, so that they come in
    // front of it.
    auto* lightsOff = new gui::Image(context, nullptr);
    bars::loadOrLeaveEmpty(lightsOff->picture(), "OutputLightsOff.png");
    lightsOff->parent.set(outputButton);
    lightsOff->setPosition({0.0f, 0.0f});
    for (std::size_t k = 0; k < outputLights.size(); ++k) {
        auto* light = new gui::Shape(context, bars::kOutputLightColours[k]);
        light->parent.set(outputButton);
        // The lights start at 1, 27 and 53 and are 25 points wide, which leaves one point between
        // them. The last ends at 78, within the button's 79.
        light->setFrame(1.0f + 26.0f * static_cast<float>(k), 1.0f, 25.0f, 2.0f);
        outputLights[k] = light;
    }

    // With a root 600 points high the 26-point bar starts at 574, one point below the top of its
    // background at 573.
    bottomBar->setY(rootHeight - bottomBar->bounds().height());
    bottomBar->autoresize.set(bars::kFollowLeftRightBottom);
    // Ends the hold begun above and triggers the layout. A return added in between would leave the
    // bar without one.
    bottomBar->endUpdate();
}

// Uses no control from the other two build methods. Most buttons sit in slots that may grow
// between a minimum and a maximum width.
void KelMInterface::buildTopBar() {
    InterfaceBuilder& b = builder();
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();

    logoStrip = &b.addImage(0.0f, 0.0f, std::string{});
    bars::loadOrLeaveEmpty(logoStrip->picture(), "LogoBar.png");
    logoStrip->autoresize.set(bars::kFollowLeftTopRight);
    logoStrip->setSize(b.root.bounds().width(), logoStrip->bounds().height());
    logoStrip->stretchMode.set(gui::Image::StretchMode::centreWithStrips);
    logoStrip->stretchCap.set(100.0f);
    logoStrip->offset.set({-175.0f, 0.0f});

    // Reaches from 300 to 846 points. The starting widths of the gaps, slots and fixed buttons
    // below add up to 442 of the 546 points, so 104 are left to share out by weight.
    topBar = &b.addControlBar(300.0f, 9.0f, 546.0f, 20.0f);
    b.setParent(topBar);
    topBar->beginUpdate();
    gui::Button::Style* bar = &buttonStyle(kBar);
    // A plain button of the bar style in the slot made just before it.
    const auto slotButton = [&](float width, float minimum, float maximum, float weight) -> gui::Button& {
        // The slot has to be made right before the button is placed, since the builder gives it to
        // the next control whatever that is.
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

    // The builder makes this button itself, so the slot is added by hand instead of through
    // slotButton.
    bars::addSlot(b, 24.0f, 24.0f, 28.0f, 1.0f);
    ABButton& compare = b.addABButton(bar);
    compare.textInset.set(0.0f);
    compare.label(0).text.set(ABButton::kText);
    compare.toolTip.set(bars::kCompareTip);
    registerTopBarButton(bars::Kind::compare, compare);

    // No slot is pending here, because the A/B button has taken it. This button therefore keeps
    // its fixed width of 34 points.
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

    // Weight 6 against 1 for the other slots gives the name the largest share of spare width, up
    // to 400 points. Its minimum of 0 makes it the button that gives way when space is short.
    gui::Button& presetName = slotButton(166.0f, 0.0f, 400.0f, 6.0f);
    presetName.toolTip.set(bars::kPresetNameTip);
    registerTopBarButton(bars::Kind::presetName, presetName);

    gui::Button& next = slotButton(20.0f, 20.0f, 28.0f, 1.0f);
    bars::setOffImage(next, "IconNext.png");
    next.toolTip.set(bars::kNextPresetTip);
    registerTopBarButton(bars::Kind::nextPreset, next);

    b.addFlexibleControl(20.0f, 0.0f, 0.0f, 1.0f);

    // Minimum and starting width are both 50, so this slot can grow to 80 points but not shrink.
    gui::Button& help = slotButton(50.0f, 50.0f, 80.0f, 1.0f);
    help.toolTip.set(bars::kHelpTip);
    registerTopBarButton(bars::Kind::help, help);

    b.addFlexibleControl(2.0f, 0.0f, 0.0f, 1.0f);

    gui::ToggleButton& fullScreen = b.addToggleButton(0.0f, 0.0f, 22.0f, bar);
    bars::setStateImageOrNone(fullScreen, 0, "");
    bars::setStateImageOrNone(fullScreen, 1, "ButtonBarFullScreen.png");
    bars::setIconOrNone(fullScreen, "IconFullScreen.png");
    fullScreen.overlayStyle.set(gui::Button::OverlayStyle::fitted);
    fullScreen.toolTip.set(bars::kFullScreenTip);
    registerTopBarButton(bars::Kind::fullScreen, fullScreen);

    // As in the bottom bar, this has to come after the last child so that a single layout covers
    // them all.
    topBar->endUpdate();
}

// The range button, the peak label and the surround panel go into the window first; the output
// panel becomes the parent only after them. eqController, outputMeter and surroundButton may be
// null, and each has a fallback or is skipped.
void KelMInterface::buildOutputPanel() {
    InterfaceBuilder& b = builder();
    b.pending = nullptr;
    b.setParent(nullptr);
    gui::UserInterface& context = userInterface();
    const float rootWidth = b.root.bounds().width();

    // The display's inset and top margin put the button just below the display's top edge.
    const float rangeTop =
        eqController != nullptr ? eqController->inset.get() + eqController->topMargin.get() - 11.0f : 43.0f;
    const std::int32_t range = parameterIndex("Display Range");
    // The cast drops the fraction so that the button starts on a whole point: a root width of
    // 1000.5 gives 908.5 and then 908.
    const float rangeLeft = static_cast<float>(static_cast<int>(rootWidth - 92.0f));
    const float rangeY = static_cast<float>(static_cast<int>(rangeTop));
    if (const AbstractPluginParameter* parameter = product().parameter(range)) {
        displayRangeButton = &b.addSelectButtonWithValues(rangeLeft, rangeY, &buttonStyle(kDark), *parameter);
    } else {
        displayRangeButton = &b.addSelectButton(rangeLeft, rangeY, &buttonStyle(kDark));
    }
    displayRangeButton->setSize(47.0f, displayRangeButton->bounds().height());
    displayRangeButton->autoresize.set(bars::kFollowTopRight);
    // Keeps the text at full opacity when idle, while the button around it is drawn at half.
    displayRangeButton->labelIdleOpacity.set(255);
    displayRangeButton->label(0).color.set(bars::kDisplayRangeColour);
    displayRangeButton->textAlignment.set(gui::Alignment::right);
    displayRangeButton->textInset.set(9.0f);
    displayRangeButton->idleOpacity.set(bars::kHalfOpacity);
    bindControl(range, displayRangeButton);

    outputPeakLabel = new LevelPeakLabel(context, animator.get());
    outputPeakLabel->info.set(2);
    // Without a meter an empty rectangle stands in for it, 28 points wide at the right edge with
    // its top at 38. The label then starts at 37 and is still 28 points wide.
    const gui::BasicRect<float> meter =
        outputMeter != nullptr ? outputMeter->appliedFrame()
                               : gui::BasicRect<float>{rootWidth - 28.0f, 38.0f, rootWidth, 38.0f};
    b.placeControl(*outputPeakLabel, meter.left, meter.top - 1.0f);
    outputPeakLabel->autoresize.set(bars::kFollowTopRight);
    // Switched off before the size is set, so that the label keeps the meter's width whatever text
    // it shows.
    outputPeakLabel->autoSize.set(false);
    outputPeakLabel->setSize(meter.width(), 18.0f);
    outputPeakLabel->line(0).size.set(7.0f);
    outputPeakLabel->alignment.set(gui::Alignment::centre);
    outputPeakLabel->verticalLayout.set(gui::Layout::centre);
    outputPeakLabel->normalColor.set(bars::kPeakNormalColour);
    outputPeakLabel->clipColor.set(bars::kPeakClipColour);

    // The core keeps the combined output level: a later window of the same instance finds it again.
    std::vector<std::unique_ptr<CombinedLevelSource>>& combined = product().combinedLevelSources;
    // The new element is a null pointer, so the next check covers both an empty list and a first
    // entry that was never filled.
    if (combined.empty()) combined.emplace_back();
    if (combined.front() == nullptr) {
        combined.front() = std::make_unique<CombinedLevelSource>(
            std::vector<LevelSource*>(static_cast<std::size_t>(GenericPlugin::kCombinedLevelSlots), nullptr));
        // The source is addressed by its position in the list, so it has to be stored there first.
        // An existing source is not filled again.
        product().fillCombinedLevelSource(0);
    }
    // The label gets a plain pointer and the product keeps ownership, so the list entry must not
    // be replaced while the label still uses it.
    outputPeakLabel->source = combined.front().get();
    outputPeakLabel->updateText();

    eqMatchPanel = new EQMatchPanel(*this);

    surroundPanel = new SurroundSpeakerPanel(context, panelServices);
    surroundPanel->listener = this;
    surroundPanel->parent.set(&b.root);
    // The panel is made even when there is no button to open it, so surroundPanel can be used
    // without that button.
    if (surroundButton != nullptr) surroundButton->setPopup(surroundPanel);
    for (int i = 0; i < SurroundSpeakerPanel::kImageCount; ++i) {
        bars::loadOrLeaveEmpty(surroundPanel->image(i), SurroundSpeakerPanel::kImageNames[i]);
        // The bitmap was loaded behind the panel's back through a reference, so the panel has to
        // be told. This happens after a failed load as well.
        surroundPanel->imageChanged(i);
    }

    // The controls below are given in the same numbers as this position: the pan knob at 749, 392
    // is 15 points right of the panel's corner and 20 below it. The panel is moved only after all
    // of them are placed.
    outputPanel = &b.addImage(734.0f, 372.0f, sharedImage(kBottomBackgroundLarge));
    b.setParent(outputPanel);

    gui::Knob& pan = b.addKnob(749.0f, 392.0f, knobStyle(kOuter));
    bindControl(parameterIndex("Output Pan"), &pan);
    // Registers the knob as one that applies to stereo only; the pan mode button gets the same
    // treatment.
    addStereoOnlyControl(pan);

    auto* panModeStyle = new gui::Button::Style(context);
    panModeStyle->setImages(
        bars::presentImage("ButtonPanModeNormal.png"), bars::presentImage("ButtonPanModeActive.png"),
        bars::presentImage("ButtonPanModeDown.png"), bars::presentImage("ButtonPanModeLR.png"),
        bars::presentImage("ButtonPanModeMS.png"));
    auto* panMode = new gui::ToggleButton(context, panModeStyle);
    b.placeButton(*panMode, 797.0f, 440.0f);
    panMode->hitWholeRect.set(false);
    panMode->imageIdleOpacity.set(bars::kHalfOpacity);
    bindControl(parameterIndex("Output Pan Mode"), panMode);
    addStereoOnlyControl(*panMode);

    // Both level knobs stand for the output button's level item; the channel count decides which one.
    const std::int32_t level = parameterIndex("Output Level");
    // Begins at 42, exactly where the gain scale item ends, so the two areas neither overlap nor
    // leave a gap.
    const gui::BasicRect<float> levelItem{bars::kGainScaleItemWidth, 0.0f, outputButton->bounds().width(),
                                          outputButton->bounds().height()};
    gui::Knob& stereoLevel = b.addKnob(759.0f, 402.0f, knobStyle(kInner));
    // The two functions must remain inverses of each other. If only one were changed, a position
    // turned into a value and back would put the knob somewhere else.
    stereoLevel.fractionToPosition = centreDetailCurve;
    stereoLevel.positionToFraction = centreDetailCurveInverse;
    // There is no bindControl call for the level knobs; the delegate receives the parameter index
    // along with the knob, the item and its area.
    addChannelLayoutDelegate(std::make_unique<NumChannelsPopupControlDelegate>(
        *this, bars::kStereoChannels, NumChannelsControlDelegate::equal, stereoLevel, level,
        bars::kNoBindArgument, bars::kLevelItem, levelItem, *outputButton));
    // Lies at the pan knob's position, while the stereo level knob sits 10 points further in. With
    // 2 channels the first delegate's test holds, with 1 or 6 this one's, so exactly one level
    // knob matches any count.
    gui::Knob& largeLevel = b.addKnob(749.0f, 392.0f, knobStyle(kLarge));
    largeLevel.fractionToPosition = centreDetailCurve;
    largeLevel.positionToFraction = centreDetailCurveInverse;
    addChannelLayoutDelegate(std::make_unique<NumChannelsPopupControlDelegate>(
        *this, bars::kStereoChannels, NumChannelsControlDelegate::notEqual, largeLevel, level,
        bars::kNoBindArgument, bars::kLevelItem, levelItem, *outputButton));

    auto* gainScale = new gui::LevelButton(context, &buttonStyle(kGainScale));
    b.placeButton(*gainScale, 748.0f, 458.0f);
    gainScale->buttonStyle.set(gui::Button::ButtonStyle::pressedOutside);
    gainScale->orientation.set(gui::Orientation::horizontal);
    attachValueControl(*gainScale);
    // Ten points narrower than the output button, which makes 69 at its present width.
    gainScale->setSize(outputButton->bounds().width() - 10.0f, gainScale->bounds().height());
    gainScale->barStart.set(14);
    bindControl(parameterIndex("Gain Scale"), gainScale);
    // The gain scale does not depend on the channel count, so its target is set once here instead
    // of through a delegate.
    outputButton->setForwardTarget(bars::kGainScaleItem, gainScale,
                                   {0.0f, 0.0f, bars::kGainScaleItemWidth, outputButton->bounds().height()});

    std::array<gui::ToggleButton*, 3> options{};
    for (std::size_t k = 0; k < options.size(); ++k) {
        auto* option = new gui::ToggleButton(context, &buttonStyle(kOutputOption));
        // The buttons start at 743, 769 and 795. At 27 points wide each, neighbours share one
        // point.
        b.placeButton(*option, 743.0f + 26.0f * static_cast<float>(k), 477.0f);
        option->setSize(27.0f, option->bounds().height());
        // The word completes both file names: "Phase" gives ButtonBarPhase.png for the on state
        // and IconPhase.png for the icon.
        const std::string word = bars::kOutputOptionWords[k];
        bars::setStateImageOrNone(*option, 0, "");
        bars::setStateImageOrNone(*option, 1, "ButtonBar" + word + ".png");
        bars::setIconOrNone(*option, "Icon" + word + ".png");
        option->overlayStyle.set(gui::Button::OverlayStyle::fitted);
        options[k] = option;
    }
    // The positions follow kOutputOptionWords. Reordering the words alone would change the
    // pictures but not which parameter each button is bound to.
    invertPhaseButton = options[0];
    autoGainButton = options[1];
    meterButton = options[2];
    bindControl(parameterIndex("Output Invert Phase"), invertPhaseButton);
    bindControl(parameterIndex("Auto Gain"), autoGainButton);
    const auto* settings = dynamic_cast<const KelMPlugin::KelMSettings*>(product().settings());
    // The meter's visibility is a setting, not a parameter, so the state is read here once. If
    // there are no settings, or they are of another type, the cast gives null and the button
    // starts switched on.
    meterButton->on.set(settings == nullptr || settings->showOutputLevelMeter.get());
    meterButton->toolTip.set(bars::kMeterTip);
    meterButton->clickedEvent.add(NotifyEvent::bind(*this, &KelMInterface::controlClicked));

    // Puts the panel's bottom edge 4 points below the bar's top: with the bar at 574 the panel
    // ends at 578. The bar must have been moved to its final place by then.
    outputPanel->setY(bottomBar->appliedFrame().top + 4.0f - outputPanel->bounds().height());
    outputPanel->autoresize.set(bars::kFollowLeftBottom);
    outputPanel->hitThreshold.set(bars::kHalfOpacity);
    // Connects the panel last, when its controls and position are complete.
    outputButton->setPopup(outputPanel);
}
