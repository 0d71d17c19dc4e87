/*
 * Draws and runs a grid in which the user picks a speaker set and a stereo placement, with one row
 * for each candidate set that the current channel layout contains. A layout notice rebuilds the
 * rows and their buttons. Clicks on rows, speakers, the All button and the placement menu end in
 * setSpeakerSet and setPlacement, which change the two properties and tell the listener. Those
 * changes come back through propertyChanged, which relights the buttons and, for a new placement,
 * repaints the tinted speaker images. A begin notice and endEdit bracket each gesture, so that one
 * gesture stores at most one undo state.
 */
#include "products/kel-m/interface/SurroundSpeakerPanel.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"
#include "products/kel-m/KelMParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Indexed by speaker set number. The same numbers are written out in stylesOfSet, isRowSelected
// and select, so reordering this table means changing those too.
constexpr const char* kRowNames[chl::kSpeakerSetCount] = {
    "All", "All (-LFE)", "LFE", "Center", "L/R", "Lc/Rc", "Lss/Rss", "Ls/Rs", "Lsr/Rsr", "Cs", "Lts/Rts"};

// Indexed by the integer value of StereoPlacement, as are the items of the placement button's
// image strip, so both must keep the same order.
constexpr gui::Color kPlacementColours[5] = {
    {255, 255, 255, 255}, {255, 65, 65, 255}, {255, 186, 0, 255}, {125, 255, 125, 255}, {90, 211, 251, 255}};

// Degrees each speaker style turns its image; style 0 has none (labels and All).
constexpr float kStyleAngles[SurroundSpeakerPanel::kStyleCount] = {0,    -45, 45,  0, -90, 90,
                                                                   -135, 135, 180, 0, 0};
constexpr gui::Color kSpeakerGrey{160, 160, 160, 255};
constexpr int kIdleImageOpacity = 200;
constexpr int kTintMultiply = 2;
constexpr int kPlacementCount = 5;

constexpr const char* kPanelHelp =
    "Click a speaker row to select a speaker or speaker pair that will be affected by the selected EQ bands.";
constexpr const char* kSpeakerHelp =
    "The speaker buttons exclusively select one channel of the current layout, which will be affected by the "
    "selected EQ bands.";
constexpr const char* kPlacementHelp = "The Stereo Placement button selects which channels of the selected "
                                       "speaker set are affected by the selected "
                                       "EQ bands. By default, this is set to Stereo (affecting all channels "
                                       "of the selected speaker set). You can "
                                       "choose to adjust only the Left, Right, Mid or Side channels.\n\nSee "
                                       "'Stereo options' in the help file for "
                                       "more information.";
constexpr const char* kAllHelp = "The All button will select all available speakers of the current channel "
                                 "layout. Click it again to include "
                                 "or exclude the LFE channel (if available).";

int placementIndex(StereoPlacement p) {
    return static_cast<int>(p);
}

/** The styles of a pair row's left and right speaker, or of a single speaker (both the same). */
std::pair<int, int> stylesOfSet(chl::SpeakerSet set) {
    // The cases are indices into kRowNames and the results are indices into kStyleAngles. Set 8,
    // for example, gives styles 6 and 7, the speaker image turned by -135 and 135 degrees. Set 10
    // reaches the default, whose style 9 uses the top speaker image unturned for both sides.
    switch (set) {
    case 2:
        return {10, 10};
    case 3:
        return {3, 3};
    case 9:
        return {8, 8};
    case 4:
    case 5:
        return {1, 2};
    case 6:
    case 7:
        return {4, 5};
    case 8:
        return {6, 7};
    default:
        return {9, 9};
    }
}

} // namespace

/** Holds the panel weakly: the window's delegate list and the panel may die in either order. */
class SurroundSpeakerPanel::LayoutForwarder : public GenericPluginInterface::ChannelLayoutDelegate {
public:
    explicit LayoutForwarder(std::shared_ptr<Link> target) : link(std::move(target)) {}
    void channelLayoutChanged(std::int32_t layout) override {
        // The panel's destructor clears this pointer, so a late layout notice is dropped, while
        // the shared link keeps the pointer itself readable.
        if (link->panel != nullptr) link->panel->channelLayoutChanged(layout);
    }

private:
    std::shared_ptr<Link> link;
};

// The order has to match the image index constants. imageChanged also relies on it: everything up
// to the background goes to the button styles, everything after it to the placement button.
const char* const SurroundSpeakerPanel::kImageNames[kImageCount] = {"SurroundPanelSpeaker.png",
                                                                    "SurroundPanelSpeakerLFE.png",
                                                                    "SurroundPanelSpeakerTop.png",
                                                                    "SurroundPanelBackground.png",
                                                                    "StereoPlacementMenu.png",
                                                                    "StereoPlacementItems.png",
                                                                    "StereoPlacementItemsActive.png",
                                                                    "StereoPlacementAmbiguousItem.png",
                                                                    "StereoPlacementAmbiguousItemActive.png"};

SurroundSpeakerPanel::RowButton::RowButton(gui::UserInterface& ui, gui::Button::Style* look,
                                           SurroundSpeakerPanel& owner, int rowIndex)
    : gui::Button(ui, look), panel(owner), row(rowIndex) {
    // Unselected rows and speakers are drawn faintly but must still take their clicks.
    hitThreshold.set(0);
}

// The base class handles the press first, then the panel opens an edit, which buttonReleased
// closes again on mouse up.
void SurroundSpeakerPanel::RowButton::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    gui::Button::mouseDown(button, point, flags);
    panel.buttonPressed();
}

void SurroundSpeakerPanel::RowButton::mouseEntered() {
    gui::Button::mouseEntered();
    panel.buttonEntered(row);
}

void SurroundSpeakerPanel::RowButton::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    gui::Button::mouseUp(button, point, flags);
    panel.buttonReleased(*this, point);
}

// Side 0 is placed left of the column's centre, 1 right of it and 2 in the middle. The side
// property has no owner, so it reports to no control.
SurroundSpeakerPanel::SpeakerButton::SpeakerButton(gui::UserInterface& ui, gui::Button::Style* look,
                                                   SurroundSpeakerPanel& owner, int rowIndex, int speakerSide)
    : RowButton(ui, look, owner, rowIndex), side(nullptr, static_cast<StereoPlacement>(speakerSide)) {}

// Starts with set 1, everything but the LFE, in stereo. The order of the steps matters: bitmaps
// and styles come before the buttons that use them, and both the placement and All buttons must
// exist before the first layOut, which dereferences them.
SurroundSpeakerPanel::SurroundSpeakerPanel(gui::UserInterface& ui, Window& owningWindow)
    : gui::Control(ui), speakerSet(this, 1), placement(this, StereoPlacement::stereo), window(owningWindow),
      link(std::make_shared<Link>(Link{this})) {
    toolTip.set(kPanelHelp);
    for (std::unique_ptr<gui::Bitmap>& b : images)
        b = ui.createBitmap();
    for (int k = 0; k < kStyleCount; ++k) {
        // Components of the user interface: it deletes them.
        styles[static_cast<std::size_t>(k)] = new gui::Button::Style(ui);
        styles[static_cast<std::size_t>(k)]->textColor.set(gui::Color{255, 255, 255, 255});
    }
    placementButton = std::make_unique<gui::ImageSelectButton>(ui, nullptr);
    placementButton->minimum.set(0);
    placementButton->maximum.set(kPlacementCount - 1);
    placementButton->orientation.set(gui::Orientation::vertical);
    placementButton->animator.set(window.animator());
    placementButton->toolTip.set(kPlacementHelp);
    placementButton->parent.set(this);
    placementButton->changedEvent.setHandler(
        NotifyEvent::bind(*this, &SurroundSpeakerPanel::placementItemChosen));
    // Row -1 marks the All button: select gives it its own branch, and buttonEntered ignores it
    // for hovering.
    allButton = std::make_unique<RowButton>(ui, styles[0], *this, -1);
    allButton->label(0).text.set(kRowNames[0]);
    allButton->animator.set(window.animator());
    allButton->toolTip.set(kAllHelp);
    allButton->parent.set(this);
    window.addChannelLayoutDelegate(std::make_unique<LayoutForwarder>(link));
    // Both of these calls end in layOut, which needs the two buttons made above; the speaker and
    // row lists may still be empty.
    rebuildStyles();
    updatePlacementButton();
    // Builds the rows for the layout already in force, without waiting for a first notice.
    channelLayoutChanged(window.channelLayout());
}

// The link is cut first so that no layout notice reaches a half-destroyed panel. The row and
// speaker buttons hold a reference to the panel, so they go while it is still whole. The placement
// button borrows the panel's bitmaps and has to let go of them before it is destroyed.
SurroundSpeakerPanel::~SurroundSpeakerPanel() {
    link->panel = nullptr;
    speakerButtons.clear();
    rowButtons.clear();
    allButton.reset();
    if (placementButton) placementButton->releaseImages();
    placementButton.reset();
}

const char* SurroundSpeakerPanel::speakerSetName(chl::SpeakerSet set) {
    if (set < 0 || set >= chl::kSpeakerSetCount) return "";
    return kRowNames[set];
}

// A value outside the table gets the colour of unselected rows, so a bad cast cannot read past the
// array.
gui::Color SurroundSpeakerPanel::placementColour(StereoPlacement value) {
    const int i = placementIndex(value);
    if (i < 0 || i >= kPlacementCount) return kUnselectedColour;
    return kPlacementColours[i];
}

// Clamps instead of failing: a negative index gives the first style and one that is too large
// gives the last.
gui::Button::Style& SurroundSpeakerPanel::style(int index) {
    return *styles[static_cast<std::size_t>(std::clamp(index, 0, kStyleCount - 1))];
}

// Each image is announced as soon as it is loaded, so the rebuilds in between run while later
// images are still empty; rebuildStyles and updatePlacementButton both check for that.
void SurroundSpeakerPanel::loadImages() {
    for (int i = 0; i < kImageCount; ++i) {
        images[static_cast<std::size_t>(i)]->loadImage(kImageNames[i]);
        imageChanged(i);
    }
}

void SurroundSpeakerPanel::imageChanged(int index) {
    if (index < 0 || index >= kImageCount) return;
    if (index <= kBackgroundImage)
        rebuildStyles();
    else
        updatePlacementButton();
    // The background's width sets the panel's width, so a new one changes the size and then every
    // position derived from it.
    if (index == kBackgroundImage) {
        fitSize();
        layOut();
    }
}

// The height follows the row count. With the grid starting at y 40, five rows of 20 points and a
// bottom inset of 4, it is 40 + 1 + 100 + 4 = 145 points.
void SurroundSpeakerPanel::fitSize() {
    const gui::BasicPoint<float> origin = gridOrigin.get();
    setSize(image(kBackgroundImage).pointBounds().width(),
            origin.y + 1.0f + static_cast<float>(rowCount() * rowHeight.get()) + insets.get().bottom);
}

// Looks for the LFE bit in the speaker masks of the layout's channels. A layout number outside the
// tables counts as having none.
bool SurroundSpeakerPanel::hasLfe() const {
    const std::int32_t layout = window.channelLayout();
    if (layout < 0 || layout >= chl::kLayoutCount) return false;
    for (std::int32_t i = 0; i < chl::kLayoutChannelCounts[layout]; ++i)
        if ((chl::kLayoutSpeakers[layout][i] & chl::kLfeBit) != 0) return true;
    return false;
}

// Replaces all rows. A row's number is its position in rowSets, so numbers stay consecutive even
// when candidate sets are skipped. The selected speaker set is left as it is: if the new layout
// has no row for it, no row lights up.
void SurroundSpeakerPanel::channelLayoutChanged(std::int32_t channelLayout) {
    speakerButtons.clear();
    rowButtons.clear();
    rowSets.clear();
    // The old hover number would otherwise point at a different row, or at none, once the list is
    // rebuilt.
    setHoverRow(-1);
    gui::UserInterface& ui = userInterface();
    for (const chl::SpeakerSet set : kRowCandidates) {
        if (!chl::layoutHasSpeakerInSet(set, channelLayout)) continue;
        const int row = static_cast<int>(rowSets.size());
        rowSets.push_back(set);
        auto label = std::make_unique<RowButton>(ui, styles[0], *this, row);
        label->label(0).text.set(kRowNames[set]);
        label->animator.set(window.animator());
        label->parent.set(this);
        rowButtons.push_back(std::move(label));
        const auto [first, second] = stylesOfSet(set);
        const auto addSpeaker = [&](int styleIndex, int side) {
            auto speaker = std::make_unique<SpeakerButton>(ui, styles[static_cast<std::size_t>(styleIndex)],
                                                           *this, row, side);
            speaker->animator.set(window.animator());
            speaker->toolTip.set(kSpeakerHelp);
            speaker->parent.set(this);
            speakerButtons.push_back(std::move(speaker));
        };
        // A single speaker gets one button with side 2, in the middle of its row; a pair gets one
        // button for each side.
        if (isSingleSpeakerSet(set)) {
            addSpeaker(first, 2);
        } else {
            addSpeaker(first, 0);
            addSpeaker(second, 1);
        }
    }
    // fitSize needs the final row count and layOut needs the final width, so this order has to
    // stay.
    fitSize();
    layOut();
    updateButtons();
    invalidateRect(bounds());
}

void SurroundSpeakerPanel::layOut() {
    const float w = bounds().width();
    const gui::BasicRect<float> in = insets.get();
    const gui::BasicPoint<float> origin = gridOrigin.get();
    const gui::BasicRect<float>& pb = placementButton->bounds();
    // Centres the placement button in the header area right of the grid origin. With a width of
    // 200, origin x 60, right inset 4 and a button 80 wide, dx is 56 and the button starts at 60 +
    // 28 = 88.
    const float dx = std::trunc(w - origin.x - in.right - pb.width());
    const float dy = std::trunc(origin.y - in.top - pb.height());
    placementButton->setPosition({dx / 2.0f + origin.x, dy / 2.0f + in.top});
    const float labelWidth = origin.x - in.left;
    allButton->setFrame(in.left, in.top, labelWidth, origin.y - in.top);
    const int h = rowHeight.get();
    for (const std::unique_ptr<RowButton>& label : rowButtons)
        label->setFrame(in.left, origin.y + static_cast<float>(label->row * h), labelWidth,
                        static_cast<float>(h));
    const int d = static_cast<int>(w - origin.x - in.right);
    for (const std::unique_ptr<SpeakerButton>& speaker : speakerButtons) {
        const int side = speaker->clickSide();
        // Pairs sit a quarter of the column's width either side of its middle. For d = 120 the
        // middle is 60 and the offsets are -30 and 30, so the speakers land at 30 and 90 from the
        // grid origin.
        const int offset = side == 0 ? -(d / 4) : side == 1 ? d / 4 : 0;
        const gui::BasicRect<float> content = speaker->contentBounds();
        const float cx = static_cast<float>(d / 2) + origin.x + static_cast<float>(offset);
        const float cy = static_cast<float>(h / 2) + origin.y + static_cast<float>(speaker->row * h);
        // Subtracting the middle of the content bounds puts the centre of the content, not the
        // button's corner, on the computed point.
        speaker->setPosition(
            {cx - (content.left + content.right) / 2.0f, cy - (content.top + content.bottom) / 2.0f});
    }
}

bool SurroundSpeakerPanel::isRowSelected(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    const chl::SpeakerSet rowSet = rowSets[static_cast<std::size_t>(row)];
    const chl::SpeakerSet set = speakerSet.get();
    // Set 0 covers every row and set 1 every row but the LFE's. In a placement other than stereo,
    // single speaker rows drop out as well, since they have no sides: set 1 with Left lights L/R
    // but not Center.
    const bool inSet = set == 0 || set == rowSet || (set == 1 && rowSet != 2);
    return inSet && (placement.get() == StereoPlacement::stereo || !isSingleSpeakerSet(rowSet));
}

void SurroundSpeakerPanel::updateButtons() {
    // Setting the value may fire the button's change event. The flag makes placementItemChosen
    // ignore it, so a refresh is not taken for a user's choice.
    updating = true;
    placementButton->value.set(placementIndex(placement.get()));
    updating = false;
    const gui::Color selectedColour = placementColour(placement.get());
    for (const std::unique_ptr<RowButton>& label : rowButtons) {
        const bool selected = isRowSelected(label->row);
        label->label(0).color.set(selected ? selectedColour : kUnselectedColour);
        label->opacity.set(selected ? kSelectedLabelOpacity : kUnselectedLabelOpacity);
    }
    const int p = placementIndex(placement.get());
    for (const std::unique_ptr<SpeakerButton>& speaker : speakerButtons) {
        // Placements from 2 upwards involve both speakers of a pair; 0 and 1 light only the
        // speaker on that side.
        const bool isOn = isRowSelected(speaker->row) && (p >= 2 || p == speaker->clickSide());
        speaker->on.set(isOn);
        speaker->opacity.set(isOn ? kSpeakerOnOpacity : kSpeakerOffOpacity);
    }
}

void SurroundSpeakerPanel::updatePlacementButton() {
    const float inset = placementButtonInset.get();
    placementButton->releaseImages();
    placementButton->menuMargin.set({1.0f, 1.0f, inset + 1.0f, inset + 1.0f});
    gui::Bitmap& menu = image(kPlacementMenuImage);
    placementButton->menuBackground = menu.width() > 0 ? &menu : nullptr;
    placementButton->ownsMenuBackground = false;
    gui::Bitmap& items = image(kPlacementItemsImage);
    gui::Bitmap& itemsActive = image(kPlacementItemsActiveImage);
    gui::Bitmap& mixed = image(kAmbiguousItemImage);
    gui::Bitmap& mixedActive = image(kAmbiguousItemActiveImage);
    // The normal and active strips must agree in size, and so must the two ambiguous images.
    // Otherwise the button stays without images, as releaseImages left it.
    if (items.width() > 0 && items.bounds() == itemsActive.bounds() && mixed.bounds() == mixedActive.bounds())
        placementButton->setImages(&items, &itemsActive, kPlacementCount,
                                   mixed.width() > 0 ? &mixed : nullptr,
                                   mixedActive.width() > 0 ? &mixedActive : nullptr);
    placementButton->ownsImages = false;
    // The strip holds five items stacked vertically, so the button is one fifth of its height less
    // the inset: a strip of 105 points with inset 3 gives 18. The lower bound of zero covers
    // images that are not loaded yet.
    placementButton->setSize(std::max(menu.pointBounds().width() - inset, 0.0f),
                             std::max(items.pointBounds().height() / kPlacementCount - inset, 0.0f));
    updating = true;
    placementButton->value.set(placementIndex(placement.get()));
    updating = false;
    layOut();
}

// Paints four images into each style but 0: grey for off, the placement's colour for on, and two
// fainter grey ones for highlight and press. The tint is baked into the bitmaps, so this has to
// run again after a change of placement, speaker image or backing scale.
void SurroundSpeakerPanel::rebuildStyles() {
    gui::UserInterface& ui = userInterface();
    const gui::Color tint = placementColour(placement.get());
    // One device pixel in points, 0.5 at a backing scale of 2. The pressed image is shifted by it
    // right and down, so the speaker seems to give way.
    const float pixel = 1.0f / std::max(image(kSpeakerImage).backingScale(), 1.0f);
    for (int k = 1; k < kStyleCount; ++k) {
        const gui::Bitmap& source = image(k == 9    ? kSpeakerTopImage
                                          : k == 10 ? kSpeakerLfeImage
                                                    : kSpeakerImage);
        gui::Button::Style& look = *styles[static_cast<std::size_t>(k)];
        const gui::BasicRect<float> area = source.pointBounds();
        look.width.set(area.width());
        look.height.set(area.height());
        look.textColor.set(gui::Color{255, 255, 255, 255});
        look.imageAlignment.set(gui::Alignment::centre);
        gui::Bitmap& off = look.stateImage(0);
        gui::Bitmap& onImage = look.stateImage(1);
        gui::Bitmap& active = look.backgroundHighlight();
        gui::Bitmap& down = look.backgroundPressed();
        // Cleared before the check for an empty source, so that a style whose image is missing
        // shows nothing rather than its previous picture.
        for (gui::Bitmap* b : {&off, &onImage, &active, &down}) {
            b->setSize(area.width(), area.height());
            b->clear();
        }
        if (source.width() <= 0 || source.height() <= 0) continue;
        auto turned = ui.createBitmap();
        turned->setSize(area.width(), area.height());
        turned->clear();
        turned->drawRotated(source, kStyleAngles[k] * std::numbers::pi_v<float> / 180.0f);
        off.colorize(*turned, kSpeakerGrey, kTintMultiply);
        onImage.colorize(*turned, tint, kTintMultiply);
        active.getCanvas().drawBitmap(off, area, {0.0f, 0.0f}, kIdleImageOpacity);
        down.getCanvas().drawBitmap(off, {pixel, pixel, area.right + pixel, area.bottom + pixel},
                                    {0.0f, 0.0f}, kIdleImageOpacity);
    }
    // Buttons take their style's size only when they are made.
    for (const std::unique_ptr<SpeakerButton>& speaker : speakerButtons) {
        const gui::Button::Style& look = speaker->style();
        speaker->setSize(look.width.get(), look.height.get());
        speaker->invalidateRect(speaker->bounds());
    }
    layOut();
}

// The one path for user changes: it tells the listener and marks the gesture for undo. Setting the
// property directly still relights the buttons through propertyChanged but does neither. Choosing
// the current value again does nothing, so it leaves no undo state.
void SurroundSpeakerPanel::setSpeakerSet(chl::SpeakerSet set) {
    if (set == speakerSet.get()) return;
    speakerSet.set(set);
    if (listener != nullptr) listener->speakerPanelChanged(kValueChanged, speakerSet);
    changed = true;
}

void SurroundSpeakerPanel::setPlacement(StereoPlacement value) {
    if (value == placement.get()) return;
    placement.set(value);
    if (listener != nullptr) listener->speakerPanelChanged(kValueChanged, placement);
    changed = true;
}

void SurroundSpeakerPanel::select(int row, int side) {
    if (row == -1) {
        const chl::SpeakerSet set = speakerSet.get();
        // The All button alternates between sets 1 and 0. From L/R in stereo, a first click gives
        // 1, a second 0 and a third 1 again. From LFE alone it goes straight to 0. Without an LFE
        // channel, or from another placement than stereo, the result is 1.
        const bool withLfe = placement.get() == StereoPlacement::stereo && (set == 1 || set == 2) && hasLfe();
        setSpeakerSet(withLfe ? 0 : 1);
        setPlacement(StereoPlacement::stereo);
        return;
    }
    if (row < 0 || row >= rowCount()) return;
    const chl::SpeakerSet rowSet = rowSets[static_cast<std::size_t>(row)];
    setSpeakerSet(rowSet);
    if (isSingleSpeakerSet(rowSet)) {
        setPlacement(StereoPlacement::stereo);
        return;
    }
    const int p = placementIndex(placement.get());
    // Placements 0 to 2 follow the side that was clicked, while 3 and 4 survive a move to another
    // pair. With placement 0, a click on a right speaker gives 1; with placement 3 it stays 3.
    if (p <= 2 && side >= 0 && side <= 2) setPlacement(static_cast<StereoPlacement>(side));
}

void SurroundSpeakerPanel::choosePlacement(StereoPlacement value) {
    const int i = placementIndex(value);
    if (i < 0 || i >= kPlacementCount) return;
    // One speaker cannot be split into sides, so the selection widens to set 1 first. Choosing
    // Left while Center is selected ends with set 1 and Left.
    if (isSingleSpeakerSet(speakerSet.get()) && value != StereoPlacement::stereo) setSpeakerSet(1);
    setPlacement(value);
}

void SurroundSpeakerPanel::placementItemChosen() {
    if (updating) return;
    // If a press is already open, its own begin and end notices enclose this change; only a choice
    // made outside one sends its own pair.
    const bool open = !pressed;
    if (open && listener != nullptr) listener->speakerPanelChanged(kEditBegins, placement);
    choosePlacement(static_cast<StereoPlacement>(placementButton->value.get()));
    // The button's value may have been refused: it shows the panel's again.
    updateButtons();
    if (open) endEdit();
}

// A new speaker set only changes which buttons are lit; a new placement also changes the tint, so
// the style images are repainted.
void SurroundSpeakerPanel::propertyChanged(AbstractProperty& property) {
    gui::Control::propertyChanged(property);
    if (&property == &placementButtonInset) {
        updatePlacementButton();
    } else if (&property == &insets || &property == &gridOrigin) {
        layOut();
    } else if (&property == &speakerSet) {
        updateButtons();
    } else if (&property == &placement) {
        updateButtons();
        rebuildStyles();
    }
}

void SurroundSpeakerPanel::setHoverRow(int row) {
    if (row == hoverRow) return;
    hoverRow = row;
    invalidateRect(bounds());
}

void SurroundSpeakerPanel::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    gui::Control::mouseDown(button, point, flags);
    pressed = true;
    if (listener != nullptr) listener->speakerPanelChanged(kEditBegins, speakerSet);
}

void SurroundSpeakerPanel::mouseEntered() {
    gui::Control::mouseEntered();
}

void SurroundSpeakerPanel::mouseExited() {
    gui::Control::mouseExited();
    setHoverRow(-1);
}

void SurroundSpeakerPanel::mouseMove(gui::BasicPoint<float> point, int flags) {
    gui::Control::mouseMove(point, flags);
    const gui::BasicRect<float> in = insets.get();
    const gui::BasicPoint<float> origin = gridOrigin.get();
    int row = -1;
    // With the grid at y 40 and rows of 20 points, y 85 gives 45 / 20 = 2.25 and so row 2. The
    // upper limit assigns the strip below the last row to that row.
    if (rowCount() > 0 && point.y >= origin.y && point.x > in.left && point.x < bounds().width() - in.right)
        row = std::min(static_cast<int>((point.y - origin.y) / static_cast<float>(rowHeight.get())),
                       rowCount() - 1);
    // Leaving the row during a press drops the hover, and it does not return until the release.
    // mouseUp then finds -1 and selects nothing, so dragging away cancels the click.
    if (row != hoverRow) setHoverRow(pressed ? -1 : row);
}

void SurroundSpeakerPanel::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    gui::Control::mouseUp(button, point, flags);
    // A click beside the speakers counts as side 2, which takes both speakers of a pair.
    if (hoverRow != -1) select(hoverRow, 2);
    endEdit();
}

void SurroundSpeakerPanel::buttonPressed() {
    pressed = true;
    if (listener != nullptr) listener->speakerPanelChanged(kEditBegins, speakerSet);
}

void SurroundSpeakerPanel::buttonEntered(int row) {
    if (row >= 0) setHoverRow(row);
}

void SurroundSpeakerPanel::buttonReleased(RowButton& button, gui::BasicPoint<float> point) {
    const gui::BasicRect<float>& b = button.bounds();
    // Releasing outside the button cancels the selection, but the edit opened by the press must
    // still be closed below.
    if (point.x >= b.left && point.x < b.right && point.y >= b.top && point.y < b.bottom)
        select(button.row, button.clickSide());
    endEdit();
}

// Closes the gesture. The undo state is stored after the end notice and only if a value changed,
// so a click on All that alters both set and placement makes a single undo step.
void SurroundSpeakerPanel::endEdit() {
    if (listener != nullptr) listener->speakerPanelChanged(kEditEnds, speakerSet);
    pressed = false;
    if (!changed) return;
    window.storeUndoState();
    changed = false;
}

void SurroundSpeakerPanel::draw(gui::Canvas& canvas) {
    const gui::BasicRect<float>& b = bounds();
    const gui::Bitmap& background = image(kBackgroundImage);
    if (background.width() > 0)
        canvas.drawStretchedBitmap(background, background.pointBounds(), b, 255, 0.0f);
    const gui::BasicRect<float> in = insets.get();
    const gui::BasicPoint<float> origin = gridOrigin.get();
    const gui::Color grid = gridColour.get();
    canvas.drawVerticalLine(origin.x, in.top, origin.y - 1.0f, grid, 1.0f, 0.0f);
    const float h = static_cast<float>(rowHeight.get());
    for (int row = 0; row < rowCount(); ++row)
        canvas.drawHorizontalLine(in.left, origin.y + static_cast<float>(row) * h, origin.x - 1.0f, grid,
                                  1.0f, 0.0f);
    if (hoverRow >= 0 && hoverRow < rowCount()) {
        // The band starts one point below its row's grid line and stops where the next one begins:
        // with the grid at 40 and rows of 20, row 2 is filled from 81 to 100.
        const float top = origin.y + static_cast<float>(hoverRow) * h + 1.0f;
        canvas.fillRect({in.left, top, b.width() - in.right, top + h - 1.0f}, hoverColour.get());
    }
    // The base class draws last, so that whatever it paints lies above the background, grid and
    // hover band.
    gui::Control::draw(canvas);
}

void SurroundSpeakerPanel::resized() {
    gui::Control::resized();
    layOut();
}

// The pressed image's shift is one device pixel, so the style images depend on the scale and are
// painted anew.
void SurroundSpeakerPanel::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    rebuildStyles();
}
