// The band value pop-up of the equaliser: its controls, the texts it adds to the curve editor's pop-up and
// the edits it makes on the selected bands.
#include "products/kel-m/interface/KelMParameterValueDisplay.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/InterfaceBuilder.h"
#include "products/kel-m/KelMPlugin.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace {
// Qualified names: the library compiles as unity sources beside its neighbours.
namespace bandpopup {

using Shape = AnalogFilterPrototype::Shape;

// Placement constants are in points of the pop-up. Names ending in FromRight give a control's left
// edge as a distance back from the right border, and those ending in Rise give its top edge as a
// distance up from the bottom.
constexpr float kEdge = 9.0f;
constexpr float kValueButtonWidth = 22.0f;
constexpr float kShapeButtonRise = 30.0f;
/** Between the enable switch and the shape selector below it when the lines alone would be shorter. */
constexpr float kLeftColumnGap = 2.0f;
constexpr gui::BasicRect<float> kShapeMenuMargin{0.0f, 0.0f, 8.0f, 8.0f};
constexpr int kShapeFrames = 9;
// With a left edge 108 from the right border and a width of 74, the drop-down ends 34 points
// before that border, which keeps it clear of the small buttons that start at 27.
constexpr float kSlopeButtonFromRight = 108.0f;
constexpr float kSlopeButtonWidth = 74.0f;
constexpr float kSlopeButtonHeight = 16.0f;
constexpr int kSlopeIconAlpha = 160;
constexpr float kSmallButtonFromRight = 27.0f;
constexpr float kDeleteButtonTop = 10.0f;
constexpr int kDeleteIconAlpha = 100;
constexpr float kBandMenuButtonRise = 28.0f;
constexpr int kBandMenuIconAlpha = 90;
constexpr gui::BasicPoint<float> kSoloButtonStart{33.0f, 10.0f};
constexpr gui::Color kTextColour{255, 255, 255, 160};
constexpr gui::Color kHintColour{255, 255, 255, 80};
/** At most this backing scale the lines sit closer to the edges and further apart. */
constexpr float kCompactScaleLimit = 1.4f;
constexpr float kCompactMargin = 1.0f;
constexpr float kCompactLineSpacing = 2.0f;
constexpr float kTextGap = 10.0f;
constexpr float kLeftMargin = 23.0f;
constexpr float kRightMargin = 47.0f;
/** The hint's own width overlaps the right margin by this much. */
constexpr float kHintOverlap = 2.0f;
// Slope codes count from 0 up to Brickwall, so the number of menu entries is the last code plus
// one.
constexpr int kSlopeMenuItems = EQFilter::Brickwall + 1;
// Both line counts already include the blank line that the slope drop-down covers, so
// showBandValues takes the last index as count minus one.
constexpr int kDropDownLinesWithNotes = 4;
constexpr int kDropDownLines = 3;

constexpr const char* kDeleteTip =
    "The delete button removes the selected EQ bands.\n\nTip: If you have accidentally deleted some bands, "
    "you "
    "can easily restore them using the Undo button at the top of the plug-in interface.";
constexpr const char* kBandMenuTip =
    "The drop-down button in the EQ parameter value display shows a menu with options to change various "
    "parameters for the selected EQ bands. It also lets you invert the gain, enable dynamics, delete or "
    "split "
    "the selected bands.";
constexpr const char* kSoloTip =
    "The Solo button lets you audition the part of the spectrum that will be affected by the EQ band. In "
    "case "
    "of Low Cut or High Cut filters, this lets you listen to the part of audio which is being cut "
    "off.\n\nTip: "
    "While holding the solo button, drag up and down to change the gain of the solo signal.";

/** The shape codes in the order of the shape menu. */
constexpr std::array<Shape, kShapeFrames> kShapeMenuOrder{
    AnalogFilterPrototype::Bell,     AnalogFilterPrototype::LowShelfCentred,
    AnalogFilterPrototype::HighPass, AnalogFilterPrototype::HighShelfCentred,
    AnalogFilterPrototype::LowPass,  AnalogFilterPrototype::Notch,
    AnalogFilterPrototype::BandPass, AnalogFilterPrototype::TiltShelf,
    AnalogFilterPrototype::FlatTilt};

/** The menu position of a shape code; -1 for a shape the menu does not offer. */
int menuPosition(Shape shape) {
    // The index found here doubles as the value of the shape selector, so the table order has to
    // match the order of the icon strips. Bell gives 0, HighPass gives 2 and FlatTilt gives 8,
    // while the plain LowShelf is absent from the table and gives -1.
    const auto* at = std::find(kShapeMenuOrder.begin(), kShapeMenuOrder.end(), shape);
    return at != kShapeMenuOrder.end() ? static_cast<int>(at - kShapeMenuOrder.begin()) : -1;
}

// Tells whether a gain applies to the shape. The uncentred shelves count too although the shape
// menu lacks them, because a band can report a shape that the menu does not offer.
bool hasGain(Shape shape) {
    switch (shape) {
    case AnalogFilterPrototype::LowShelf:
    case AnalogFilterPrototype::LowShelfCentred:
    case AnalogFilterPrototype::HighShelf:
    case AnalogFilterPrototype::HighShelfCentred:
    case AnalogFilterPrototype::TiltShelf:
    case AnalogFilterPrototype::Bell:
    case AnalogFilterPrototype::FlatTilt:
        return true;
    default:
        return false;
    }
}

/** The name when the module has that picture, else empty: a control whose artwork is still missing shows
    nothing there rather than failing the whole window. */
std::string available(const std::string& name) {
    return resourceExists(name) ? name : std::string{};
}

/** The picture, or while it is missing a stand-in that keeps the control recognisable. */
std::string availableOr(const std::string& name, const std::string& standIn) {
    return resourceExists(name) ? name : available(standIn);
}

// Hands back a bitmap object even when the picture is missing. It then simply stays unloaded, and
// callers can pass it on without a special case.
std::unique_ptr<gui::Bitmap> loadedBitmap(gui::UserInterface& ui, const std::string& name) {
    std::unique_ptr<gui::Bitmap> bitmap = ui.createBitmap();
    if (!available(name).empty()) bitmap->loadImage(name);
    return bitmap;
}

// Writes the property only when its value really changes, so setting an equal value again causes
// no work in whatever observes the property.
template <class T, class V> void setIfDifferent(T& property, const V& value) {
    if (!(property.get() == value)) property.set(value);
}

} // namespace bandpopup
} // namespace

// Builds the controls once, for whichever band is shown later. They are configured from the
// parameters of the first band, but that band has no special role afterwards: showBandValues loads
// the state of the current band and forwardBandEdit finds that band's own parameters.
KelMInterface::KelMParameterValueDisplay::KelMParameterValueDisplay(KelMInterface& owner)
    : EQController::EQParameterValueDisplay(owner.editor()), window(owner) {
    namespace bpp = bandpopup;
    gui::UserInterface& ui = userInterface();
    const EQParameterSet& firstBand = *owner.product().bandSets.set(0);
    gui::Button::Style* dark = owner.buttonStyles[kDark];
    gui::Button::Style* plain = owner.buttonStyles[kPlain];
    InterfaceBuilder b(owner, *this);
    const float width = bounds().width();
    const float height = bounds().height();

    enableButton = &b.addToggleButton(bpp::kEdge, bpp::kEdge, bpp::kValueButtonWidth, dark);
    enableButton->setStateImage(0, bpp::available("IconEnabled.png"));
    enableButton->setStateImage(1, bpp::availableOr("IconEnabledOn.png", "IconEnabled.png"));
    enableButton->imageAlignment.set(gui::Alignment::centre);
    enableButton->toggles.set(true);
    owner.configureControl(*enableButton, firstBand.enabled.index());
    // Assigned after configureControl, so that this pop-up is the listener in the end and edits
    // pass through valueGesture. The shape and slope controls below keep the same order.
    enableButton->listener = this;

    shapeButton = &b.addImageSelectButton(bpp::kEdge, height - bpp::kShapeButtonRise, dark, firstBand.shape);
    shapeButton->setSize(bpp::kValueButtonWidth, shapeButton->bounds().height());
    shapeButton->autoresize.set(gui::kAnchorLeft | gui::kAnchorBottom);
    shapeButton->menuMargin.set(bpp::kShapeMenuMargin);
    // The button's previous background is deleted only if the button owned it. The new bitmap is
    // released from its unique_ptr, so the ownership flag has to be set to true afterwards or
    // nobody would be responsible for deleting it.
    if (shapeButton->ownsMenuBackground) delete shapeButton->menuBackground;
    shapeButton->menuBackground = bpp::loadedBitmap(ui, "ShapeMenu.png").release();
    shapeButton->ownsMenuBackground = true;
    // The strips are the window's, shared with nothing else that deletes them.
    shapeButton->setImages(&owner.sharedImage(kShapeEQIconsOff), &owner.sharedImage(kShapeEQIconsOn),
                           bpp::kShapeFrames, nullptr, nullptr);
    shapeButton->ownsImages = false;
    owner.configureControl(*shapeButton, firstBand.shape.index());
    shapeButton->listener = this;

    // The top position of 0 is provisional. The drop-down stays hidden until showBandValues meets
    // a shape that needs it and moves it onto the last text line.
    slopeButton =
        &b.addSelectButtonWithValues(width - bpp::kSlopeButtonFromRight, 0.0f, plain, firstBand.slope);
    slopeButton->setSize(bpp::kSlopeButtonWidth, bpp::kSlopeButtonHeight);
    slopeButton->autoresize.set(gui::kAnchorRight | gui::kAnchorTop);
    slopeButton->setStateImage(0, bpp::available("IconDropDown.png"));
    slopeButton->imageIdleOpacity.set(bpp::kSlopeIconAlpha);
    owner.configureControl(*slopeButton, firstBand.slope.index());
    slopeButton->listener = this;
    slopeButton->visible.set(false);

    gui::Button& deleteButton =
        b.addButton(width - bpp::kSmallButtonFromRight, bpp::kDeleteButtonTop, plain->width.get(), plain);
    deleteButton.autoresize.set(gui::kAnchorRight | gui::kAnchorTop);
    deleteButton.setImageName(bpp::available("IconDelete.png"));
    deleteButton.imageIdleOpacity.set(bpp::kDeleteIconAlpha);
    deleteButton.clickedEvent.setHandler(
        NotifyEvent::bind(*this, &KelMParameterValueDisplay::deleteButtonClicked));
    deleteButton.toolTip.set(bpp::kDeleteTip);

    gui::Button& menu = b.addButton(width - bpp::kSmallButtonFromRight, height - bpp::kBandMenuButtonRise,
                                    plain->width.get(), plain);
    menu.autoresize.set(gui::kAnchorRight | gui::kAnchorBottom);
    menu.setImageName(bpp::availableOr("IconCurveMenu.png", "IconMenu.png"));
    menu.imageIdleOpacity.set(bpp::kBandMenuIconAlpha);
    menu.clickedEvent.setHandler(NotifyEvent::bind(*this, &KelMParameterValueDisplay::bandMenuButtonClicked));
    menu.toolTip.set(bpp::kBandMenuTip);

    setTextColor(bpp::kTextColour);
    setBackgroundImage(bpp::loadedBitmap(ui, "EQParameterDisplay.png"));
    // On displays with a low backing scale the text gets tighter margins and line spacing. At a
    // scale of 1.0 the compact values apply, at 2.0 the inherited ones stay.
    if (ui.backing().scaleFactor <= bpp::kCompactScaleLimit) {
        bpp::setIfDifferent(topMargin, bpp::kCompactMargin);
        bpp::setIfDifferent(bottomMargin, bpp::kCompactMargin);
        bpp::setIfDifferent(lineSpacing, bpp::kCompactLineSpacing);
    }
    bpp::setIfDifferent(padding, bpp::kTextGap);
    bpp::setIfDifferent(alignment, gui::Alignment::right);
    bpp::setIfDifferent(leftMargin, bpp::kLeftMargin);
    bpp::setIfDifferent(rightMargin, bpp::kRightMargin);

    auto* solo = new SoloButton(*this, owner.buttonStyles[kSolo]);
    b.placeButton(*solo, bpp::kSoloButtonStart.x, bpp::kSoloButtonStart.y);
    solo->toolTip.set(bpp::kSoloTip);
    soloButtonMargin = kSoloButtonMargin;
    setSoloButton(solo);

    if (modifierHint != nullptr) modifierHint->setTextColor(bpp::kHintColour);
}

KelMInterface::KelMParameterValueDisplay::~KelMParameterValueDisplay() = default;

// Brings the controls in line with the given band after the base class has filled in the texts.
// The base call has to come first, because the line count and the blank last line set below would
// otherwise be overwritten by it. An index outside the curve list leaves the controls untouched.
void KelMInterface::KelMParameterValueDisplay::showBandValues(int band) {
    EQParameterValueDisplay::showBandValues(band);
    if (band < 0 || band >= static_cast<int>(editor.curves().size())) return;
    const EQController::Curve& c = *editor.curves()[static_cast<std::size_t>(band)];
    const AnalogFilterPrototype::Shape shape = c.shape();

    // Only an enable state of exactly 1 shows as on; every other state shows the switch as off.
    enableButton->value.set(c.enableState() == 1 ? 1 : 0);
    slopeButton->value.set(c.slope());
    // A shape outside the menu yields -1, which is no valid selector value, so the selector then
    // keeps the position it had.
    if (const int position = bandpopup::menuPosition(shape); position >= 0)
        bandpopup::setIfDifferent(shapeButton->value, position);

    const bool gain = bandpopup::hasGain(shape);
    // The slope drop-down appears only if the band exposes a slope parameter and the shape has no
    // gain. A Bell therefore never shows it, while a HighPass does when the parameter exists.
    const bool dropDown = c.parameter(EQController::kSlope) != nullptr && !gain;
    slopeButton->visible.set(dropDown);
    if (dropDown) {
        // Greys out the slopes that the current shape cannot use. The smaller of the two counts
        // bounds the loop, so a menu with fewer entries is not read past its end.
        gui::PopupMenu& slopes = slopeButton->menu();
        for (int j = 0; j < std::min(slopes.count(), bandpopup::kSlopeMenuItems); ++j)
            slopes.item(j)->enabled.set(EQFilter::isSlopeApplicable(shape, j));
    }
    if (gain) return;
    // The drop-down takes a line of its own below the values.
    lineCount.set(editor.showNoteNames ? bandpopup::kDropDownLinesWithNotes : bandpopup::kDropDownLines);
    // With note names there are four lines and the blank one has index 3, without them three lines
    // and index 2.
    const int last = lineCount.get() - 1;
    line(last).text.set(" ");
    // Read only after the line count and text are set, since both can shift the layout.
    const float top = linePosition(last).y;
    slopeButton->setY(top - (slopeButton->bounds().height() - line(last).height()) / 2.0f);
}

// While the hint is visible the width must also hold the third line with the hint beside it. The
// right margin is subtracted there and added back in the sum, which lets the hint lie over that
// margin. With a line of 60, a hint of 50 and margins of 23 and 47, the row counts 60 + 50 - 47 -
// 2 = 61, and a padding of 10 on both sides makes 61 + 23 + 47 + 20 = 151.
float KelMInterface::KelMParameterValueDisplay::contentWidth() const {
    if (modifierHint == nullptr || !modifierHint->visible.get()) return gui::MultiLabel::contentWidth();
    const float first = std::max(minimumWidth.get(), line(0).measuredWidth());
    const float withHint = line(2).measuredWidth() + modifierHint->bounds().width() - rightMargin.get() -
                           bandpopup::kHintOverlap;
    return std::max(first, withHint) + leftMargin.get() + rightMargin.get() + 2.0f * padding.get();
}

// As long as either control is unset the height of the text alone counts. Later the result is at
// least the bottom of the switch plus 32: a switch ending at 31 asks for 31 + 2 + 30 = 63.
float KelMInterface::KelMParameterValueDisplay::contentHeight() const {
    const float text = EQParameterValueDisplay::contentHeight();
    if (enableButton == nullptr || shapeButton == nullptr) return text;
    // The enable switch stands above the shape selector at the left edge: a pop-up of few lines still holds
    // both.
    return std::max(text, enableButton->frame.get().bottom + bandpopup::kLeftColumnGap +
                              bandpopup::kShapeButtonRise);
}

// Reduces the phases to begin, change and end. Any other phase counts as an end, so a gesture
// finished in an unusual way still closes its edit and stores its undo state.
void KelMInterface::KelMParameterValueDisplay::valueGesture(gui::ValueControl& control, int phase, int) {
    valueControlGesture(
        control, phase == gui::kGestureBegin || phase == gui::kGestureChange ? phase : gui::kGestureEnd);
}

// Applies the edit to the shown band and, if that band is selected, to all other selected bands
// with the same value. With bands 2, 5 and 7 selected and 5 shown, the order is 5, 2, 7; if 5 is
// not selected, it alone changes. One undo state is stored at the end for the whole group.
void KelMInterface::KelMParameterValueDisplay::valueControlGesture(gui::ValueControl& control, int kind) {
    const int band = editor.valueDisplayBand;
    const auto& curves = editor.curves();
    if (band < 0 || band >= static_cast<int>(curves.size())) return;
    const float v = static_cast<float>(control.value.get());
    forwardBandEdit(band, control, kind, v);
    if (curves[static_cast<std::size_t>(band)]->selected.get()) {
        // The shown band is skipped because it has already received this edit above.
        for (const auto& other : curves)
            if (other->index != band && other->selected.get())
                forwardBandEdit(other->index, control, kind, v);
    }
    if (kind == gui::kGestureEnd) window.storeUndoState(-1);
}

void KelMInterface::KelMParameterValueDisplay::forwardBandEdit(int band, const gui::ValueControl& control,
                                                               int kind, float value) {
    const auto& curves = editor.curves();
    if (band < 0 || band >= static_cast<int>(curves.size())) return;
    // The control is recognised by its address, and anything other than the switch or the shape
    // selector is taken for the slope. A further control using this listener needs its own case
    // here, or its values would land in the slope.
    const int slot = &control == enableButton  ? EQController::kEnabled
                     : &control == shapeButton ? EQController::kShape
                                               : EQController::kSlope;
    const AbstractPluginParameter* parameter = curves[static_cast<std::size_t>(band)]->parameter(slot);
    // The index comes from the target band's own parameter. A band that does not expose this one
    // is passed over silently.
    if (parameter != nullptr) window.forwardParameterEdit(kind, parameter->index(), value);
}

// Without a valid shown band, or when the shown band is part of the selection, the whole selection
// is removed.
void KelMInterface::KelMParameterValueDisplay::deleteButtonClicked(void*) {
    const int band = editor.valueDisplayBand;
    const auto& curves = editor.curves();
    if (band < 0 || band >= static_cast<int>(curves.size()) ||
        curves[static_cast<std::size_t>(band)]->selected.get()) {
        editor.removeSelectedBands();
        return;
    }
    // An unselected band goes alone: the selection elsewhere stays as it is.
    EQController::Curve& c = *curves[static_cast<std::size_t>(band)];
    // The band is freed through its used parameter where it has one, and through its enable state
    // otherwise.
    if (c.isUsed()) {
        if (c.parameter(EQController::kUsed) != nullptr)
            c.setValue(EQController::kUsed, 0.0f, 2);
        else
            c.setEnableState(2);
    }
    window.storeUndoState(-1);
}

void KelMInterface::KelMParameterValueDisplay::bandMenuButtonClicked(void*) {
    // The menu opens below the button, which keeps its distance to the pop-up's bottom right corner.
    const gui::BasicRect<float>& b = bounds();
    // Uses the same offsets that placed the button in the constructor, so both must change
    // together. In a pop-up of 200 by 100 with a button 20 high, the menu opens at (173, 92)
    // before the conversion to window coordinates.
    editor.showBandMenu(localToWindow(
        {b.width() - bandpopup::kSmallButtonFromRight,
         b.height() - bandpopup::kBandMenuButtonRise + window.buttonStyles[kPlain]->height.get()}));
}
