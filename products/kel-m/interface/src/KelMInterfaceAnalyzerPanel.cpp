/*
 * Builds the analyzer's pop-up panel once and handles two of its events. Construction runs from
 * the outside in: the panel picture becomes the builder's parent, the controls are placed in it,
 * and a second, smaller panel with the settings rows hangs on a button inside the first.
 * Parameters are found by name, and where several are consecutive only the first is looked up.
 * Pictures that fail to load are tolerated, so the controls exist with or without their art. When
 * the outer panel closes, a handler also closes the inner one, and a committed instance name is
 * copied into its label before the shared click dispatcher sees it.
 */
#include "products/kel-m/interface/KelMInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/ScrollArea.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "products/kel-m/KelMPlugin.h"

#include <array>
#include <stdexcept>
#include <string>

// Named inside: the library's files are compiled in groups.
namespace {
namespace ap {

// Positions are written in one shared layout frame, also for controls inside the panel: the first
// switch at 494 stands 17 to the right of the panel's left edge at 477.
constexpr float kPanelX = 477.0f;
// Just the starting height. With a bottom bar present, the end of buildAnalyzerPanel() moves the
// panel to stand on that bar.
constexpr float kPanelY = 305.0f;
/** The panel overlaps the bottom bar by this much, as the output panel does. */
constexpr float kBarOverlap = 4.0f;
constexpr int kHitThreshold = 128;
constexpr int kFollowLeftBottom = gui::kAnchorLeft | gui::kAnchorBottom;
// The extra top anchor makes the list stretch when the panel gets taller; the other controls keep
// their height and follow the bottom edge.
constexpr int kFollowLeftTopBottom = gui::kAnchorLeft | gui::kAnchorTop | gui::kAnchorBottom;

constexpr float kSwitchY = 328.0f;
constexpr float kFirstSwitchX = 494.0f;
// Step 54 less width 48 leaves a gap of 6. The switches start at 494 and 548, the second ends at
// 596, and the name label begins 6 further on at 602.
constexpr float kSwitchStep = 54.0f;
constexpr float kSwitchWidth = 48.0f;
constexpr float kNameX = 602.0f;
constexpr float kNameWidth = 121.0f;
constexpr float kNameHeight = 22.0f;
constexpr float kNameIdleAlpha = 128.0f;

constexpr float kListX = 486.0f;
constexpr float kListY = 355.0f;
constexpr int kScrollBarIdleOpacity = 128;
constexpr int kSideChainMeasurement = 2;
constexpr int kPostPlotter = 1;

constexpr float kBottomRowY = 470.0f;
// The bottom row keeps the same gap of 6: switches at 494, 534 and 574 end 34 later, the settings
// button runs from 614 to 642, and EQ Match starts at 648.
constexpr float kIconSwitchWidth = 34.0f;
constexpr float kIconContentOffset = 2.0f;
constexpr int kIconAlpha = 192;
constexpr float kSettingsX = 614.0f;
constexpr float kSettingsWidth = 28.0f;
constexpr float kMatchX = 648.0f;
constexpr float kMatchWidth = 76.0f;
constexpr float kMatchIconInset = 4.0f;
constexpr float kMatchContentOffset = 7.0f;

constexpr float kSettingsPanelX = 538.0f;
constexpr float kSettingsPanelY = 351.0f;
constexpr float kFirstRowY = 366.0f;
// The four rows land at 366, 389, 412 and 435.
constexpr float kRowStep = 23.0f;
constexpr float kRowLabelX = 550.0f;
constexpr float kRowButtonX = 620.0f;
constexpr float kRowButtonWidth = 80.0f;
constexpr float kRowLabelGap = 6.0f;
constexpr gui::Color kRowLabelColor{200, 200, 200, 160};
/** The placeholder row names the product's generation; a core made without version information is Kel-M 3. */
constexpr std::int32_t kFallbackMajorVersion = 3;

constexpr const char* kInstanceNameHelp =
    "The instance name label shows the name of this Kel-M instance. In most hosts, the name is automatically "
    "chosen according to the name of the track that Kel-M is inserted on. You can double-click the label to "
    "type "
    "a custom name for this instance.";
constexpr const char* kListHelp =
    "In the list of external spectrum, you can choose an external spectrum to visualize in addition to the "
    "pre "
    "and post spectrums. This can be the spectrum of the external side chain input or the output spectrum of "
    "any "
    "other Kel-M instances.\n\nThe items in the list each show a small version of the spectrum, including "
    "possible frequency collisions highlighted in red.\n\nClick an external spectrum to show it in the main "
    "EQ "
    "display, including the indication of possible frequency collisions (if enabled by the Show Collisions "
    "button at the bottom of the analyzer panel).";
constexpr const char* kEQMatchHelp =
    "Clicking the EQ Match button will invoke EQ Match mode. EQ Match is a two-step process that uses an "
    "external reference signal and post-EQ spectrum analysis and adds EQ bands to match the output of Kel-M "
    "to "
    "the reference spectrum.\n\nSee 'EQ Match' in the help file for more information.";

/** The three icon switches of the panel's bottom row. */
struct IconSwitch {
    // Looked up by name, so the order of the table sets no parameter index. A name that is not
    // found leaves its switch on screen but unbound.
    const char* parameter;
    float x;
    const char* onImage;
    const char* icon;
    // Goes straight into the button's holdMomentary property.
    bool turnsOnAtPress;
};
constexpr std::array<IconSwitch, 3> kIconSwitches{{
    {"Analyzer Freeze", 494.0f, "ButtonDarkBlue.png", "IconFreeze.png", true},
    {"Spectrum Grab", 534.0f, "ButtonDarkPurple.png", "IconSpectrumGrab.png", false},
    {"Analyzer Show Collisions", 574.0f, "ButtonDarkRed.png", "IconCollisions.png", false},
}};

// The order is binding: entry k labels the parameter k places after "Analyzer Range".
constexpr std::array<const char*, 4> kSettingsTexts{"Range:", "Resolution:", "Speed:", "Tilt:"};

// A picture that is not there yet leaves its image empty: the window still opens, only without that art.
void loadPicture(gui::Bitmap& bitmap, const std::string& name) {
    // Catches std::runtime_error and what derives from it; any other exception still leaves the
    // function and ends the build.
    try {
        bitmap.loadImage(name);
    } catch (const std::runtime_error&) {
    }
}
void setStateImage(gui::Button& button, int index, const std::string& name) {
    try {
        button.setStateImage(index, name);
    } catch (const std::runtime_error&) {
    }
}
void setIcon(gui::Button& button, const std::string& name) {
    try {
        button.setImageName(name);
    } catch (const std::runtime_error&) {
    }
}

// The control is created without a picture name and the bitmap is loaded afterwards, so a failed
// load still yields a valid image control to return and place others in.
gui::Image& addPicture(InterfaceBuilder& builder, float x, float y, const std::string& name) {
    gui::Image& image = builder.addImage(x, y, std::string{});
    loadPicture(image.picture(), name);
    return image;
}

} // namespace ap
} // namespace

// Expects the analyzer button, bottom bar, plotters and spectrum analyzer to be set up earlier.
// The button, the bar and the analyzer may be null, and then the wiring that needs them is left
// out.
void KelMInterface::buildAnalyzerPanel() {
    InterfaceBuilder& place = builder();
    place.pending = nullptr;
    // The builder is shared between build steps, so a parent left over from another step would
    // otherwise receive this panel.
    place.setParent(nullptr);
    gui::UserInterface& surface = userInterface();
    GenericPluginBase& core = product();
    // A negative index means the name is unknown and gives a null pointer, which callers have to
    // expect.
    const auto parameterNamed = [&](const char* name) -> AbstractPluginParameter* {
        const std::int32_t index = parameterIndex(name);
        return index >= 0 ? core.parameter(index) : nullptr;
    };
    const auto bind = [&](const char* name, gui::ValueControl& control) {
        const std::int32_t index = parameterIndex(name);
        if (index >= 0) bindControl(index, &control);
    };

    analyzerPanel = &ap::addPicture(place, ap::kPanelX, ap::kPanelY, "AnalyzerBackground.png");
    analyzerPanel->hitThreshold.set(ap::kHitThreshold);
    analyzerPanel->autoresize.set(ap::kFollowLeftBottom);
    // The panel changes its height with the rows of the spectrum list, so its picture has to
    // stretch along.
    analyzerPanel->stretchMode.set(gui::Image::StretchMode::stretch);
    if (analyzerButton != nullptr) analyzerButton->setPopup(analyzerPanel);
    place.setParent(analyzerPanel);

    // Pre and Post show measurements 0 and 1: their parameters are consecutive.
    const std::int32_t firstShown = parameterIndex("Analyzer Show Pre-Processing");
    constexpr std::array<const char*, 2> kShownTexts{"Pre", "Post"};
    // For k = 1 the switch stands at 494 + 54 = 548 and is bound to the parameter after the
    // pre-processing one.
    for (std::size_t k = 0; k < kShownTexts.size(); ++k) {
        gui::ToggleButton& shown =
            place.addToggleButton(ap::kFirstSwitchX + ap::kSwitchStep * static_cast<float>(k), ap::kSwitchY,
                                  ap::kSwitchWidth, &buttonStyle(kDarkYellow));
        shown.label(0).text.set(kShownTexts[k]);
        if (firstShown >= 0) bindControl(firstShown + static_cast<std::int32_t>(k), &shown);
    }

    instanceNameLabel = &place.addLabel(ap::kNameX, ap::kSwitchY, ap::kNameWidth, ap::kNameHeight);
    gui::Label& name = *instanceNameLabel;
    name.alignment.set(gui::Alignment::centre);
    name.verticalLayout.set(gui::Layout::centre);
    name.idleTextAlpha.set(ap::kNameIdleAlpha);
    name.line(0).lineStyle.set(gui::Text::LineStyle::EndEllipsis);
    name.setTextColor(gui::Color{255, 255, 255, 255});
    name.editable.set(true);
    name.toolTip.set(ap::kInstanceNameHelp);
    // Hold and release must stay a pair: a hold without its release would keep the panel open
    // after typing ends.
    if (analyzerButton != nullptr) {
        // Typing keeps the panel open even when the pointer leaves it.
        name.editingStarted.add(NotifyEvent::bind(*analyzerButton, &gui::PopupButton::acquireHold));
        name.editingEnded.add(NotifyEvent::bind(*analyzerButton, &gui::PopupButton::releaseHold));
    }
    name.textEdited.add(NotifyEvent::bind(*this, &KelMInterface::instanceNameCommitted));

    const VersionInfo* version = VersionInfo::shared();
    const std::int32_t major = version != nullptr ? version->version().major : ap::kFallbackMajorVersion;
    externalSpectrumList =
        new ExternalSpectrumList(surface, panelServices, spectrumPlotters[ap::kPostPlotter], major);
    ExternalSpectrumList& list = *externalSpectrumList;
    place.placeControl(list, ap::kListX, ap::kListY);
    list.animator.set(animator.get());
    list.setSize(ExternalSpectrumList::kWidth, ExternalSpectrumList::kHeight);
    list.autoresize.set(ap::kFollowLeftTopBottom);
    list.toolTip.set(ap::kListHelp);
    // The list's bar in the window's look; installing it deletes the one it had and lays the bars out again.
    auto* barStyle = new gui::Button::Style(surface);
    try {
        barStyle->setImages("ButtonScrollBar.png", "ButtonScrollBar.png", "ButtonScrollBar.png", "", "");
    } catch (const std::runtime_error&) {
    }
    auto* bar = new gui::ScrollArea::ScrollBar(surface, barStyle);
    bar->idleOpacity.set(ap::kScrollBarIdleOpacity);
    list.setVerticalBar(bar);
    // The list's frame grows upward with its rows: that is the panel, the button's pop-up.
    list.popup = analyzerPanel;
    // The cast gives null both when the parameter does not exist and when it is of another type,
    // so the list has to cope with having no parameter.
    list.parameter =
        dynamic_cast<IndexedPluginParameter<std::int32_t>*>(parameterNamed("Analyzer External Spectrum"));
    if (spectrumAnalyzer != nullptr)
        list.sideChainSource = &spectrumAnalyzer->measurement(ap::kSideChainMeasurement);

    for (const ap::IconSwitch& s : ap::kIconSwitches) {
        auto* button = new gui::ToggleButton(surface, &buttonStyle(kDark));
        place.placeButton(*button, s.x, ap::kBottomRowY);
        // Only the width is replaced. The height is read back from the bounds, which is why the
        // button is placed first.
        button->setSize(ap::kIconSwitchWidth, button->bounds().height());
        button->autoresize.set(ap::kFollowLeftBottom);
        ap::setStateImage(*button, 0, "ButtonDarkOff.png");
        ap::setStateImage(*button, 1, s.onImage);
        ap::setIcon(*button, s.icon);
        button->overlayStyle.set(gui::Button::OverlayStyle::fitted);
        button->textXOffset.set(ap::kIconContentOffset);
        button->labelIdleOpacity.set(ap::kIconAlpha);
        button->holdMomentary.set(s.turnsOnAtPress);
        bind(s.parameter, *button);
    }

    // Kept in a member because analyzerPanelClosed() needs it long after the build.
    analyzerSettingsButton = &place.addPopupButton(ap::kSettingsX, ap::kBottomRowY, &buttonStyle(kDark), 1);
    gui::PopupButton& settings = *analyzerSettingsButton;
    settings.setSize(ap::kSettingsWidth, settings.bounds().height());
    settings.autoresize.set(ap::kFollowLeftBottom);
    ap::setIcon(settings, "IconSettings.png");
    settings.popupBehavior.set(gui::PopupButton::PopupBehavior::hover);

    auto* match = new gui::Button(surface, &buttonStyle(kDark));
    eqMatchButton = match;
    place.placeButton(*match, ap::kMatchX, ap::kBottomRowY);
    match->setSize(ap::kMatchWidth, match->bounds().height());
    match->autoresize.set(ap::kFollowLeftBottom);
    ap::setStateImage(*match, 0, "IconEQMatch.png");
    ap::setStateImage(*match, 1, "");
    match->imageInset.set(ap::kMatchIconInset);
    match->textXOffset.set(ap::kMatchContentOffset);
    match->label(0).text.set("EQ Match");
    match->toolTip.set(ap::kEQMatchHelp);
    match->clickedEvent.setHandler(NotifyEvent::bind(*this, &KelMInterface::controlClicked));

    // Created while the analyzer panel is still the builder's parent. The parent changes only
    // afterwards, so that the rows below go into the settings panel.
    analyzerSettingsPanel =
        &ap::addPicture(place, ap::kSettingsPanelX, ap::kSettingsPanelY, "AnalyzerSettings.png");
    analyzerSettingsPanel->autoresize.set(ap::kFollowLeftBottom);
    settings.setPopup(analyzerSettingsPanel);
    place.setParent(analyzerSettingsPanel);

    // Range, resolution, speed and tilt: consecutive parameters, one row each.
    const std::int32_t firstSetting = parameterIndex("Analyzer Range");
    for (std::size_t k = 0; k < ap::kSettingsTexts.size(); ++k) {
        // The -1 is passed on on purpose: adding k to a failed lookup would give 0 for the second
        // row and bind it to an unrelated parameter.
        const std::int32_t index = firstSetting >= 0 ? firstSetting + static_cast<std::int32_t>(k) : -1;
        AbstractPluginParameter* parameter = index >= 0 ? core.parameter(index) : nullptr;
        // A skipped row leaves its gap, since y is computed from k and not from the rows built so
        // far.
        if (parameter == nullptr) continue;
        const float y = ap::kFirstRowY + ap::kRowStep * static_cast<float>(k);
        gui::SelectButton& button =
            place.addSelectButtonWithValues(ap::kRowButtonX, y, &buttonStyle(kBar), *parameter);
        button.setSize(ap::kRowButtonWidth, button.bounds().height());
        bindControl(index, &button);
        gui::Label& label = place.addLabelFor(ap::kRowLabelX, button);
        label.alignment.set(gui::Alignment::right);
        label.rightMargin.set(ap::kRowLabelGap);
        label.setTextColor(ap::kRowLabelColor);
        label.line(0).text.set(ap::kSettingsTexts[k]);
    }

    if (analyzerButton != nullptr)
        analyzerButton->closed.add(NotifyEvent::bind(*this, &KelMInterface::analyzerPanelClosed));

    // Later build steps use the same builder and should not place their controls in the settings
    // panel.
    place.setParent(nullptr);
    // Puts the panel's bottom edge 4 below the bar's top. With the bar's top at 500 and a panel
    // 200 high, y becomes 500 + 4 - 200 = 304 and the bottom lies at 504.
    if (bottomBar != nullptr)
        analyzerPanel->setY(bottomBar->frame.get().top + ap::kBarOverlap - analyzerPanel->bounds().height());
}

// Without this the settings panel, a pop-up of its own, could outlast the panel that holds its
// button. Both ways of being open are undone: the button's on state and a pop-up opened by
// hovering.
void KelMInterface::analyzerPanelClosed() {
    if (analyzerSettingsButton == nullptr) return;
    analyzerSettingsButton->on.set(false);
    // A pop-up opened by hovering is open without the button being on.
    analyzerSettingsButton->close();
}

// Accepts the event from the instance name label alone; any other sender is ignored.
void KelMInterface::instanceNameCommitted(void* sender) {
    if (instanceNameLabel == nullptr || sender != instanceNameLabel) return;
    // The label takes the typed text only after its commit event: the dispatcher reads the label's text.
    if (const gui::TextEditor* typing = instanceNameLabel->editor())
        instanceNameLabel->line(0).text.set(typing->text().text.get());
    // Runs also when there is no editor, and then the dispatcher works with the text the label
    // already has.
    controlClicked(instanceNameLabel);
}
