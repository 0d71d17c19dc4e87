/*
 * Runs the pop-up that shows one band's values, with buttons to switch the band, choose its shape
 * and slope, and delete it. The constructor builds the child controls; setBand then ties them to
 * the parameters of the band shown, and showBandValues picks the number of lines and shows or
 * hides the slope selector by the band's shape. Resizing and showBandValues both end in
 * layoutControls, which works out positions from the current height. A band with a slope parameter
 * counts as a post band, one without as a decay band, and this decides the icons and the border.
 * The destructor releases the window's bindings.
 */
#include "products/kel-n/interface/KelNParameterValueDisplay.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/GenericPluginInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr const char* kEnabledOn = "IconEnabledOn.png";
constexpr const char* kEnabledOnBlue = "IconEnabledOnBlue.png";
constexpr const char* kEnabledOff = "IconEnabled.png";
constexpr gui::Color kValueColour{255, 255, 255, 160};
constexpr float kSlopeX = 28.0f;
constexpr float kButtonX = 6.0f;
constexpr float kButtonTop = 6.0f;
constexpr float kDropDownInset = 4.0f;
constexpr int kNeverHit = 255; // no alpha exceeds it

float wide(const gui::Control& c) {
    return c.bounds().width();
}

float tall(const gui::Control& c) {
    return c.bounds().height();
}

// True for the shape numbers whose band has a gain to show. Other numbers, such as 0 or 3, get a
// third line in showBandValues only if the slope selector needs it.
bool hasGain(int shape) {
    return shape == 1 || shape == 2 || shape == 4 || shape == 5 || shape == 6 || shape == 7 || shape == 11;
}

bool isCut(int shape) {
    return shape == AnalogFilterPrototype::LowPass || shape == AnalogFilterPrototype::HighPass;
}

/** A picture of the interface's image list; a missing or broken one leaves the picture empty. */
void loadInto(gui::Bitmap& bitmap, const char* name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
        // The zero width is what the constructor tests before it uses the background picture.
        bitmap.setSize(0.0f, 0.0f);
    }
}

void setStateImage(gui::Button& button, int state, const std::string& name) {
    try {
        button.setStateImage(state, name);
    } catch (const std::exception&) {
        // Without its picture the button keeps its style's look.
    }
}

} // namespace

KelNParameterValueDisplay::KelNParameterValueDisplay(GenericPluginInterface& interfaceWindow,
                                                     ReverbDisplay& owner, const Looks& lent)
    : ReverbParameterValueDisplay(owner),
      enableButton(new gui::ToggleButton(owner.userInterface(), lent.darkButton)),
      shapeSelector(new gui::ImageSelectButton(owner.userInterface(), lent.darkButton)),
      slopeSelector(new gui::SelectButton(owner.userInterface(), nullptr)),
      deleteButton(new gui::Button(owner.userInterface(), lent.deleteButton)),
      decayBorder(new gui::Image(owner.userInterface(), nullptr)),
      postBorder(new gui::Image(owner.userInterface(), nullptr)), window(interfaceWindow), looks(lent) {
    setTextColor(kValueColour);
    auto picture = owner.userInterface().createBitmap();
    loadInto(*picture, "EQParameterDisplay.png");
    // A picture that failed to load has no width and is dropped here, so the background is then
    // left as the base class set it.
    if (picture->width() > 0) setBackgroundImage(std::move(picture));
    padding.set(kPadding);
    leftMargin.set(kButtonColumn);
    rightMargin.set(kRightInset);
    minimumWidth.set(kMinimumValueWidth);

    for (gui::Control* c : std::initializer_list<gui::Control*>{decayBorder, postBorder, enableButton,
                                                                shapeSelector, slopeSelector, deleteButton})
        c->parent.set(this);

    // The width is fixed, while the height stays as the style made it unless that is below
    // kButtonWidth. The zero y that follows is provisional, since layoutControls sets the real
    // one.
    enableButton->setSize(kButtonWidth, std::max(tall(*enableButton), kButtonWidth));
    enableButton->setPosition({kButtonX, 0.0f});
    setStateImage(*enableButton, 0, kEnabledOff);
    // Goes through setEnabledImage rather than setStateImage so that enabledImage holds the name
    // from the start and a later call with the same name does nothing.
    setEnabledImage(kEnabledOn);

    shapeSelector->setSize(kButtonWidth, std::max(tall(*shapeSelector), kButtonWidth));
    shapeSelector->setPosition({kButtonX, 0.0f});
    shapeSelector->menuMargin.set({0.0f, 0.0f, 7.0f, 7.0f});

    slopeSelector->setFrame(kSlopeX, 0.0f, kSlopeWidth, kSlopeHeight);
    slopeSelector->label(0).color.set(gui::Color{255, 255, 255, 255});
    // The slope's text from the selector's left end, clear of the drop-down mark at its right.
    slopeSelector->textAlignment.set(gui::Alignment::left);
    slopeSelector->textInset.set(0.0f);
    // Hidden until showBandValues meets a cut shape on a band that has a slope parameter.
    slopeSelector->visible.set(false);
    // The drop-down mark lies over the selector's right end; it never takes the selector's clicks.
    auto* mark = new gui::Image(owner.userInterface(), nullptr);
    loadInto(mark->picture(), "IconDropDown.png");
    const gui::BasicRect<float> markSize = mark->picture().pointBounds();
    mark->parent.set(slopeSelector);
    mark->setFrame(kSlopeWidth - markSize.width() - kDropDownInset,
                   std::round((kSlopeHeight - markSize.height()) * 0.5f), markSize.width(),
                   markSize.height());
    mark->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    mark->hitThreshold.set(kNeverHit);

    // A style that gives the button no size would leave nothing to click, so it then becomes a
    // square of kButtonWidth.
    if (wide(*deleteButton) <= 0.0f) deleteButton->setSize(kButtonWidth, kButtonWidth);
    deleteButton->setPosition({wide(*this) - wide(*deleteButton), 0.0f});
    deleteButton->autoresize.set(gui::kAnchorTop | gui::kAnchorRight);
    deleteButton->toolTip.set(kDeleteHint);
    deleteButton->clickedEvent.setHandler(NotifyEvent::bind(*this, &KelNParameterValueDisplay::deleteBands));

    loadInto(decayBorder->picture(), "EQParameterDisplayDecayBorder.png");
    decayBorder->stretchMode.set(gui::Image::StretchMode::stretch);
    // The width is at least 1 even without a picture. The height leaves one unit free at the top
    // and the bottom and stops at zero for a very low pop-up.
    decayBorder->setFrame(1.0f, 1.0f, std::max(decayBorder->picture().pointBounds().right, 1.0f),
                          std::max(tall(*this) - 2.0f, 0.0f));
    decayBorder->autoresize.set(gui::kAnchorLeft | gui::kAnchorTop | gui::kAnchorBottom);
    loadInto(postBorder->picture(), "EQParameterDisplayEQBorder.png");
    postBorder->stretchMode.set(gui::Image::StretchMode::stretch);
    postBorder->autoresize.set(gui::kAnchorTop | gui::kAnchorRight | gui::kAnchorBottom);
    postBorder->visible.set(false);

    // At first the shape selector stands for the first post band (the window's first Shape control).
    const auto& bands = owner.curves();
    // The post bands start at index kBandsPerEQ of the curve list. The size test keeps that index
    // in range when the owner has no post bands.
    if (bands.size() > static_cast<std::size_t>(ReverbDisplay::kBandsPerEQ)) {
        const EQController::Curve& firstPost = *bands[ReverbDisplay::kBandsPerEQ];
        if (AbstractPluginParameter* shape = firstPost.parameter(EQController::kShape))
            window.bindControl(shape->index(), shapeSelector);
        if (AbstractPluginParameter* slope = firstPost.parameter(EQController::kSlope)) {
            // One item for each whole step, both ends included: a range of 0 to 3 gives four items
            // in that order. The list is filled only here, from the first post band, and setBand
            // binds it to other bands unchanged.
            for (int i = static_cast<int>(slope->minimum()); i <= static_cast<int>(slope->maximum()); ++i)
                slopeSelector->addItem(slope->displayText(static_cast<float>(i)));
        }
    }
}

KelNParameterValueDisplay::~KelNParameterValueDisplay() {
    // The window forgets the controls before they go with this pop-up.
    for (gui::ValueControl* c :
         std::initializer_list<gui::ValueControl*>{enableButton, shapeSelector, slopeSelector})
        window.unbindControl(*c);
}

// The name is stored before the picture is loaded, so repeated calls cost nothing, and a picture
// that fails is not tried again until another name has come between.
void KelNParameterValueDisplay::setEnabledImage(const std::string& name) {
    if (name == enabledImage) return;
    enabledImage = name;
    setStateImage(*enableButton, 1, name);
}

// Moves the controls from the band shown before to this one. For an index outside the list the
// base class is still told, but the bindings stay as they were.
void KelNParameterValueDisplay::setBand(int band) {
    ReverbParameterValueDisplay::setBand(band);
    const auto& bands = display.curves();
    if (band < 0 || band >= static_cast<int>(bands.size())) return;
    const EQController::Curve& c = *bands[static_cast<std::size_t>(band)];
    // Both are released before anything is bound, so a band that lacks one of the parameters
    // leaves that button unbound instead of tied to the previous band.
    window.unbindControl(*enableButton);
    window.unbindControl(*shapeSelector);
    AbstractPluginParameter* bandState = c.parameter(EQController::kEnabled);
    AbstractPluginParameter* bandShape = c.parameter(EQController::kShape);
    if (bandState != nullptr) window.bindControl(bandState->index(), enableButton);
    if (bandShape != nullptr) window.bindControl(bandShape->index(), shapeSelector);
    // The links are made only if the shown band is itself selected. An unselected band is edited
    // alone, even while others are selected.
    if (c.selected.get()) {
        // One click acts on every selected band alike; a shape only on bands of the same kind.
        for (const auto& other : bands) {
            if (other.get() == &c || !other->selected.get()) continue;
            AbstractPluginParameter* otherState = other->parameter(EQController::kEnabled);
            if (otherState != nullptr && bandState != nullptr)
                window.linkParameter(otherState->index(), *enableButton, 0);
            // An equal maximum serves as the test for the same kind. Bands whose shape ranges end
            // at different numbers are not linked, as one shape number need not suit both.
            AbstractPluginParameter* otherShape = other->parameter(EQController::kShape);
            if (otherShape != nullptr && bandShape != nullptr &&
                otherShape->maximum() == bandShape->maximum())
                window.linkParameter(otherShape->index(), *shapeSelector, 0);
        }
    }
    const bool post = c.parameter(EQController::kSlope) != nullptr;
    if (post) {
        // The slope is bound to the shown band alone; unlike the enabled state and the shape, it
        // is not linked to the other selected bands.
        window.bindControl(c.parameter(EQController::kSlope)->index(), slopeSelector);
        shapeSelector->setImages(looks.eqIconsOff, looks.eqIconsOn, kEqShapeFrames, nullptr, nullptr);
        setEnabledImage(kEnabledOn);
    } else {
        window.unbindControl(*slopeSelector);
        shapeSelector->setImages(looks.decayIconsOff, looks.decayIconsOn, kDecayShapeFrames, nullptr,
                                 nullptr);
        setEnabledImage(kEnabledOnBlue);
    }
    postBorder->visible.set(post);
    decayBorder->visible.set(!post);
}

// The base class fills the lines first; the line count and the third line's text are then adjusted
// on top of that, and the layout comes last because it reads the line count.
void KelNParameterValueDisplay::showBandValues(int band) {
    ReverbParameterValueDisplay::showBandValues(band);
    const auto& bands = display.curves();
    if (band < 0 || band >= static_cast<int>(bands.size())) return;
    const EQController::Curve& c = *bands[static_cast<std::size_t>(band)];
    const int shape = c.shape();
    const bool slopeShown = c.parameter(EQController::kSlope) != nullptr && isCut(shape);
    slopeSelector->visible.set(slopeShown);
    lineCount.set(hasGain(shape) || slopeShown ? 3 : 2);
    // The selector sits in the third line of a cut, which has no gain to show there.
    if (slopeShown && !hasGain(shape) && lineCapacity() > 2) line(2).text.set(" ");
    layoutControls();
}

void KelNParameterValueDisplay::resized() {
    ReverbParameterValueDisplay::resized();
    layoutControls();
}

void KelNParameterValueDisplay::layoutControls() {
    const float buttonHeight = tall(*enableButton);
    // The value lines centred against the two stacked buttons.
    const float inset =
        std::max(0.0f, (2.0f * buttonHeight + 3.0f - (textHeight() + 2.0f * kPadding)) * 0.5f);
    // With buttons 20 high and 33 for the text with its padding, the inset is (43 - 33) / 2 = 5
    // above and below. Text taller than the buttons gives 0. The margins are set before the line
    // position is read below.
    topMargin.set(inset);
    bottomMargin.set(inset);
    if (lineCount.get() > 2) {
        // Centres the selector on the third line, rounded to a whole position: a line at y 40 with
        // height 15 has its middle at 47.5, so a selector 16 high goes to 40.
        const float middle = linePosition(2).y + line(2).height() * 0.5f;
        slopeSelector->setY(std::round(middle - kSlopeHeight * 0.5f));
    }
    const float h = tall(*this);
    // With buttons 20 high, a height of 52 or more puts them at 6 and 26. At height 45 the first
    // goes to (45 - 40 + 1) / 2 = 3 and the second to 22, overlapping by one unit so that the pair
    // stays centred.
    const bool roomy = h >= 2.0f * buttonHeight + 12.0f;
    const float top = roomy ? kButtonTop : std::trunc((h - 2.0f * buttonHeight + 1.0f) * 0.5f);
    enableButton->setY(top);
    shapeSelector->setY(top + buttonHeight - (roomy ? 0.0f : 1.0f));
    deleteButton->setPosition({wide(*this) - wide(*deleteButton), 0.0f});
    decayBorder->setSize(wide(*decayBorder), std::max(h - 2.0f, 0.0f));
    const float postWidth = std::max(postBorder->picture().pointBounds().right, 1.0f);
    // The post border starts under the delete button, which shares the right edge, and ends one
    // unit short of the right and bottom edges.
    const float postTop = deleteButton->appliedFrame().bottom;
    postBorder->setFrame(wide(*this) - 1.0f - postWidth, postTop, postWidth,
                         std::max(h - 1.0f - postTop, 0.0f));
}

// If the focused band is not selected, it alone is deleted and the selection is left as it is; the
// undo state is then stored here. Otherwise, also when no valid band has the focus, the selected
// bands are removed.
void KelNParameterValueDisplay::deleteBands() {
    const int band = display.focusedBand;
    const auto& bands = display.curves();
    if (band >= 0 && band < static_cast<int>(bands.size()) &&
        !bands[static_cast<std::size_t>(band)]->selected.get()) {
        bands[static_cast<std::size_t>(band)]->setEnableState(2);
        window.storeUndoState(-1);
        return;
    }
    display.removeSelectedBands();
}
