/*
 * Builds what the maker's plug-in windows share: animator and styles, the common controls, the
 * help hint, the MIDI learn overlay, the About box and the background. createAnimatorAndStyles has
 * to come first, because dialogs and the overlay take the styles it stores. buildCommonControls
 * then sets up the window and places the hint last, and deleteControls takes controls down again
 * and clears the pointers to them. A clicked About box hands itself to the window through
 * openDialog and a posted command.
 */
#include "dravenlit/interface/DravenlitPluginInterface.h"

#include "dravenlit/core/Resources.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageLabel.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kFollowAllEdges = 15;
constexpr std::array<const char*, 12> kMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};

void loadOrLeaveEmpty(gui::Bitmap& bitmap, const std::string& name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
        // A missing picture costs only the looks.
    }
}

// Compares first, so restyling a control that already has the value makes no set call.
template <class T> void setIfDifferent(Property<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
}

} // namespace

// The generic dialog.

GenericDialog::GenericDialog(DravenlitPluginInterface& owner, Style& dialogStyle)
    : gui::Dialog(owner.userInterface()), background(nullptr), window(owner), style(dialogStyle) {
    gui::RootControl* root = owner.userInterface().rootControl();
    parent.set(root);
    if (root != nullptr) frame.set(root->bounds());
    autoresize.set(kFollowAllEdges);
    background = new gui::Image(owner.userInterface(), nullptr);
    loadOrLeaveEmpty(background->picture(), style.backgroundImage.get());
    background->parent.set(this);
    background->autoresize.set(0);
    const gui::BasicRect<float> picture = background->picture().pointBounds();
    // Centres the picture: in a dialog 600 wide, a picture of 400 starts at x = 100.
    background->setFrame((bounds().width() - picture.width()) / 2.0f, (bounds().height() - picture.height()) / 2.0f,
                         picture.width(), picture.height());
}

GenericDialog::~GenericDialog() = default;

// Labels hang on the picture and are placed from the style's text origin: with origin (124, 29),
// an offset of (0, 16) lands at (124, 45).
gui::Label& GenericDialog::addLabel(float x, float y, const std::string& text) {
    auto* label = new gui::Label(window.userInterface());
    label->parent.set(background);
    const gui::BasicPoint<float> origin = style.textOrigin.get();
    label->line(0).text.set(text);
    label->setPosition({origin.x + x, origin.y + y});
    label->hitThreshold.set(255);
    return *label;
}

// The About box.

AboutInformation AboutInformation::ofThisBuild() {
    // The date is fixed when this source is compiled, so it moves on only when this source is
    // built again.
    AboutInformation info;
    // __DATE__ is "Mmm dd yyyy".
    const char* date = __DATE__;
    static constexpr const char* kShortMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Months count from 0: for a date starting with "Mar" the match is at offset 6, which gives 2.
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, kShortMonths + 3 * m, 3) == 0) info.month = m;
    int day = 1;
    int year = 2024;
    // %d skips the extra blank that pads a one-digit day. Unless both numbers are read, day and
    // year of info stay as constructed.
    if (std::sscanf(date + 3, "%d %d", &day, &year) == 2) {
        info.day = day;
        info.year = year;
    }
    return info;
}

// month counts from 0 and is clamped to the name table: (2, 5, 2024) gives "March 5, 2024", and a
// month of 12 still gives December.
std::string AboutDialog::dateText(int month, int day, int year) {
    const std::size_t m = month < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(month), 11);
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d", kMonthNames[m], day, year);
    return text;
}

// Taken from the pointer size of this build: 8 bytes give "(64-bit)".
std::string AboutDialog::wordSizeText() {
    return "(" + std::to_string(sizeof(void*) * 8) + "-bit)";
}

AboutDialog::AboutDialog(DravenlitPluginInterface& owner, Style& dialogStyle, const AboutInformation& information)
    : GenericDialog(owner, dialogStyle) {
    // Without version information the box still opens, with an empty name and no number after
    // "version".
    const VersionInfo* version = VersionInfo::shared();
    gui::Label& name = addLabel(0.0f, 0.0f, version != nullptr ? version->productName() + version->majorVersionSuffix()
                                                                : std::string{});
    name.line(0).bold.set(true);
    gui::Label& versionLabel =
        addLabel(0.0f, 16.0f, "version " + (version != nullptr ? version->versionText() : std::string{}));
    // Starts 6 to the right of the version label, so that label has to exist with its text before
    // this one is placed.
    gui::Label& wordSize = addLabel(versionLabel.bounds().width() + 6.0f, 16.0f, wordSizeText());
    wordSize.opacity.set(kWordSizeOpacity);
    addLabel(0.0f, 42.0f, information.emailAddress);
    addLabel(0.0f, 58.0f, information.webAddress);
    addLabel(0.0f, 84.0f, dateText(information.month, information.day, information.year));
    addLabel(0.0f, 142.0f, information.legalText);
    addLabel(0.0f, 168.0f, information.secondLegalText.empty() ? std::string{kDefaultSecondLegalText}
                                                               : information.secondLegalText);
    background->clickedEvent.setHandler(NotifyEvent::bind(*this, &AboutDialog::pictureClicked));
}

void AboutDialog::clicked() {
    // Deleted by the window after this click's dispatch has left the dialog.
    window.openDialog = this;
    window.postCommand(GenericPluginInterface::kDialogClosed, 0);
}

// The maker-level window.

DravenlitPluginInterface::~DravenlitPluginInterface() = default;

// Empties the root except for the value display, top-level children that hold a top bar button,
// and ownedElsewhere with its subtree. Works in two passes, first collecting each candidate with
// its liveness and then deleting, so that no child list is walked while deletions change it.
void DravenlitPluginInterface::deleteControls(const gui::Control* ownedElsewhere) {
    gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    // Climbs from each top bar button towards the root, so a container is spared whole even when
    // the button sits several levels inside it.
    const auto holdsTopBarButton = [this, root](const gui::Control& child) {
        for (std::size_t kind = 0; kind < kTopBarKinds; ++kind)
            for (const gui::Control* c = topBarButton(static_cast<TopBarKind>(kind)); c != nullptr && c != root;
                 c = c->parent.get())
                if (c == &child) return true;
        return false;
    };
    // Each subtree parent first: a control that owns some of its children deletes them itself, and what it
    // leaves behind goes after it. Liveness tells which are gone already.
    struct Doomed {
        gui::Control* control;
        std::weak_ptr<const void> alive;
    };
    std::vector<Doomed> doomed;
    const std::function<void(gui::Control&)> collect = [&](gui::Control& control) {
        if (&control == ownedElsewhere) return;
        doomed.push_back({&control, control.liveness()});
        for (gui::Control* child : control.children()) collect(*child);
    };
    const std::vector<gui::Control*> top = root->children();
    for (auto child = top.rbegin(); child != top.rend(); ++child)
        if (*child != &valueDisplay() && !holdsTopBarButton(**child)) collect(**child);
    // An expired liveness marks a control that its parent has already deleted; deleting it again
    // would be a double free.
    for (const Doomed& d : doomed)
        if (!d.alive.expired()) delete d.control;
    // These may have pointed at controls just deleted; positionHelpHint relies on the null to do
    // nothing.
    hintLabel = nullptr;
    midiLearnOverlay = nullptr;
}

std::string DravenlitPluginInterface::backgroundImageName() {
    return resourceExists("Background.png") ? std::string{"Background.png"} : std::string{};
}

void DravenlitPluginInterface::createAnimatorAndStyles() {
    gui::UserInterface& context = userInterface();
    animator = std::make_unique<gui::Animator>(context);
    animator->tickEvent.add(NotifyEvent::bind(static_cast<GenericPluginInterface&>(*this),
                                              &GenericPluginInterface::animatorTick));
    animator->frameRate.set(kAnimatorFrameRate);
    animator->running.set(true);

    dialogButtonStyle = new gui::Button::Style(context);
    try {
        dialogButtonStyle->setImages("ButtonDialogNormal.png", "ButtonDialogActive.png", "ButtonDialogDown.png", "",
                                     "");
    } catch (const std::exception&) {
        // Without its pictures the style keeps empty images: the buttons still work, unadorned.
    }
    dialogButtonStyle->textColor.set(gui::Color{0, 0, 0, 255});

    removeButtonStyle = new gui::Button::Style(context);
    try {
        removeButtonStyle->setImages("", "", "", "IconRemove.png", "");
    } catch (const std::exception&) {
    }
    removeButtonStyle->width.set(12.0f);
    removeButtonStyle->height.set(12.0f);
    removeButtonStyle->imageIdleOpacity.set(128);

    // Both bitmaps go to the style even when a picture fails to load, since loadOrLeaveEmpty
    // swallows the exception.
    std::unique_ptr<gui::Bitmap> off = context.createBitmap();
    std::unique_ptr<gui::Bitmap> on = context.createBitmap();
    loadOrLeaveEmpty(*off, "LightOff.png");
    loadOrLeaveEmpty(*on, "LightOn.png");
    lightStyle = new gui::Light::Style(context, std::move(off), std::move(on));

    dialogStyle = new GenericDialog::Style(context);
    dialogStyle->backgroundImage.set("DialogGeneric.png");
    // Keeps the bare pointer, so dialogButtonStyle has to be created before this and stay alive
    // while the dialog style uses it.
    dialogStyle->buttonStyle = dialogButtonStyle;
    dialogStyle->textOrigin.set({124.0f, 29.0f});
    dialogStyle->textWidth.set(190);
}

// Can be called again on the same display: equal values are skipped, and the picture is loaded
// only while there is none, so a background set earlier is kept.
void DravenlitPluginInterface::styleValueDisplay(ParameterValueDisplay& display) {
    setIfDifferent(display.padding, 10.0f);
    setIfDifferent(display.contentInset, 7.0f);
    setIfDifferent(display.leftMargin, 3.0f);
    setIfDifferent(display.rightMargin, 3.0f);
    if (display.backgroundImage() == nullptr) {
        std::unique_ptr<gui::Bitmap> picture = userInterface().createBitmap();
        loadOrLeaveEmpty(*picture, "ParameterValueDisplayBackground.png");
        display.setBackgroundImage(std::move(picture));
    }
    display.setTextColor(gui::Color{0, 0, 0, 210});
    setIfDifferent(display.frameColor, gui::Color{0, 0, 0, 116});
    setIfDifferent(display.alignment, gui::Alignment::centre);
    setIfDifferent(display.minimumWidth, 48.0f);
    setIfDifferent(display.hitThreshold, 255);
    setIfDifferent(display.visible, false);
}

void DravenlitPluginInterface::buildCommonControls() {
    builder().baseOrigin = {0.0f, 0.0f};
    builder().setParent(nullptr);
    styleValueDisplay(valueDisplay());

    hintLabel = new gui::MultiLabel(userInterface(), 1);
    std::unique_ptr<gui::Bitmap> picture = userInterface().createBitmap();
    loadOrLeaveEmpty(*picture, "HelpHintBackground.png");
    hintLabel->setBackgroundImage(std::move(picture));
    builder().placeControl(*hintLabel, 0.0f, 3.0f);
    hintLabel->leftMargin.set(15.0f);
    hintLabel->topMargin.set(10.0f);
    hintLabel->rightMargin.set(35.0f);
    hintLabel->bottomMargin.set(15.0f);

    showBackground();
    // Index children().size() moves the value display after the controls its parent has so far,
    // making it the last in the list.
    if (gui::Control* popupParent = valueDisplay().parent.get())
        gui::Control::moveChild(*popupParent, valueDisplay(), static_cast<int>(popupParent->children().size()));

    buildHelpMenu();
    refreshAllControls();
    channelLayoutChanged();
    instanceNameChanged();
    layoutForWidth();
    layoutForHeight();
    stateRestored();
    // Tested again because deleteControls nulls the pointer, should one of the calls above reach
    // it. Hiding comes before the welcome hint, which would otherwise be hidden straight away.
    if (hintLabel != nullptr) {
        clearHelpHint();
        hintLabel->visible.set(false);
    }
    if (const GenericPlugin::SharedSettings* shared = GenericPlugin::sharedSettings();
        shared != nullptr && shared->showWelcomeHint.get())
        showWelcomeHint();
    // Comes last because the x position depends on the label's final width.
    positionHelpHint();
}

// Sets the hint's right edge kHelpHintGap to the left of the help button's centre, or at the
// root's right edge when there is no such button.
void DravenlitPluginInterface::positionHelpHint() {
    if (hintLabel == nullptr) return;
    const gui::RootControl* root = userInterface().rootControl();
    float a = root != nullptr ? root->bounds().width() : 0.0f;
    if (const gui::Button* help = topBarButton(TopBarKind::help)) {
        // Becomes the centre in root coordinates as the loop adds each parent's offset: a button
        // at 10 and 20 wide, inside a bar at 500, gives 10 + 10 + 500 = 520.
        float x = help->appliedFrame().left + help->bounds().width() / 2.0f;
        for (const gui::Control* c = help->parent.get(); c != nullptr && c != root; c = c->parent.get())
            x += c->appliedFrame().left;
        a = x - kHelpHintGap;
    }
    hintLabel->setX(std::trunc(a) - hintLabel->bounds().width());
}

// The dialog attaches itself to the root in its constructor, so no pointer is kept here; its
// clicked method arranges the deletion. Before the styles exist nothing opens.
void DravenlitPluginInterface::createAboutDialog() {
    if (dialogStyle == nullptr) return;
    new AboutDialog(*this, *dialogStyle, aboutInformation());
}

// Only the build date and the web address are filled in; the other fields keep their defaults, and
// the dialog replaces an empty second legal text with its own.
AboutInformation DravenlitPluginInterface::aboutInformation() const {
    AboutInformation info = AboutInformation::ofThisBuild();
    info.webAddress = webAddress(0);
    return info;
}

// Answers a newly allocated overlay that is not stored here. Its two button styles come from
// createAnimatorAndStyles, which has to have run.
AbstractMidiLearnController* DravenlitPluginInterface::createMidiLearnController() {
    auto* overlay = new MidiLearnController(*this, dialogButtonStyle, removeButtonStyle, "MidiLearnLabel.png",
                                            "MidiLearnLabelBackground.png");
    overlay->instructionLabel().setPosition({0.0f, 0.0f});
    overlay->instructionLabel().margins.set({8.0f, 11.0f, 35.0f, 10.0f});
    const gui::RootControl* root = userInterface().rootControl();
    // Narrow windows get the compact texts; without a root to measure, the overlay keeps its
    // normal ones.
    if (root != nullptr && root->bounds().width() < static_cast<float>(MidiLearnController::kCompactWidth))
        overlay->setCompactTexts(true);
    setIfDifferent(overlay->closeButtonInset, gui::BasicPoint<float>{7.0f, 7.0f});
    setIfDifferent(overlay->clearButtonOffset, gui::BasicPoint<float>{-20.0f, 6.0f});
    setIfDifferent(overlay->dimColor, gui::Color{0, 0, 0, 80});
    return overlay;
}

// Paints the gradient at the root's current size, so a new size needs another call; with no
// gradient set, the base class takes over.
void DravenlitPluginInterface::showBackground() {
    if (backgroundGradient == nullptr) {
        GenericPluginInterface::showBackground();
        return;
    }
    const gui::RootControl* root = userInterface().rootControl();
    if (root == nullptr) return;
    const float width = std::trunc(root->bounds().width());
    const float height = std::trunc(root->bounds().height());
    std::unique_ptr<gui::Bitmap> picture = userInterface().createBitmap();
    picture->setSize(width, height);
    // New pixels are not set: whatever the gradient leaves uncovered must not show what the memory held.
    picture->clear();
    picture->fillGradient({0.0f, 0.0f, width, height}, *backgroundGradient, 3);
    userInterface().setBackgroundImage(*picture);
}
