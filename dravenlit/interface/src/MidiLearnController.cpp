/*
 * An overlay on which the user picks a control and sees which MIDI controller drives it. A mouse
 * press finds a ghost or a target, and select turns it into an id that it stores in the window's
 * midiLearnTarget and names in the label. Painting goes through tagOf, which reads the controller
 * map afresh and works out the place of each number tag. Selection is an index plus a ghost flag,
 * since ghosts and targets are counted in separate lists; the clear button follows the tag of the
 * selected one.
 */
#include "dravenlit/interface/MidiLearnController.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/ImageLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include <stdexcept>

namespace {

constexpr gui::Color kSelectionOutline{255, 0, 0, 100};
constexpr float kSelectionGrowth = 2.0f;
constexpr float kTagEndWidth = 16.0f;
constexpr int kMirrorHorizontally = 1;
// The mirror values are separate bits, so a tag flipped both ways is copied with 1 | 2 = 3.
constexpr int kMirrorVertically = 2;
constexpr int kFollowLeftTopRight = 7;
constexpr int kFollowTopRight = 6;

/** The lowest controller holding the id; -1 when none does. */
std::int32_t controllerOf(std::int32_t id) {
    const ControllerMapping* map = GenericPlugin::controllerMap();
    if (map == nullptr || id < 0) return -1;
    for (int n = 0; n < ControllerMapping::kControllerCount; ++n)
        if (map->targetOf(n) == id) return n;
    return -1;
}

// The right and bottom edges lie outside, so a point on the border of two adjoining rectangles
// belongs to just one of them.
bool contains(const gui::BasicRect<float>& r, gui::BasicPoint<float> p) {
    return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom;
}

void loadOrLeaveEmpty(gui::Bitmap& bitmap, const std::string& name) {
    if (name.empty()) return;
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
        // The overlay still works without its pictures; only its looks suffer.
    }
}

} // namespace

// The child pointers start as null because resized and propertyChanged check them and can run
// before the children exist. The label is made before the close button, whose position depends on
// the label's width; stretchLabelPicture can already run in between, as placeCloseButton returns
// while the button is missing.
MidiLearnController::MidiLearnController(GenericPluginInterface& owner, gui::Button::Style* closeButtonStyle,
                                         gui::Button::Style* clearButtonStyle, const std::string& tagImageName,
                                         const std::string& labelImageName)
    : AbstractMidiLearnController(owner.userInterface()), window(owner), closeButton(nullptr), label(nullptr),
      clearButton(nullptr) {
    gui::UserInterface& made = owner.userInterface();
    animator.set(owner.animator.get());
    // Hit by alphaAt alone, also while it fades in: a click then already selects rather than editing below.
    hitThreshold.set(0);
    if (gui::RootControl* root = made.rootControl()) frame.set(root->bounds());
    InterfaceBuilder builder(owner, *this);

    label = new gui::ImageLabel(made);
    labelSource = made.createBitmap();
    loadOrLeaveEmpty(*labelSource, labelImageName);
    builder.placeControl(*label, 0.0f, 0.0f);
    label->margins.set({8.0f, 8.0f, 35.0f, 10.0f});
    // The cap is a quarter of the picture's width, so a picture 200 points wide gets a cap of 50.
    label->stretchCap.set(static_cast<int>(labelSource->pointBounds().width() / 4.0f));
    label->alignment.set(gui::Alignment::centre);
    label->autoresize.set(kFollowLeftTopRight);
    stretchLabelPicture();

    closeButton = new gui::Button(made, closeButtonStyle);
    builder.placeButton(*closeButton, 0.0f, 0.0f);
    closeButton->label(0).text.set("Close");
    closeButton->autoresize.set(kFollowTopRight);
    closeButton->clickedEvent.setHandler(NotifyEvent::bind(*this, &MidiLearnController::closeClicked));
    placeCloseButton();

    clearButton = new gui::Button(made, clearButtonStyle);
    builder.placeButton(*clearButton, 0.0f, 0.0f);
    clearButton->visible.set(false);
    clearButton->clickedEvent.setHandler(NotifyEvent::bind(*this, &MidiLearnController::clearClicked));
    // Puts the clear button's right edge on the tag's right edge: with a button 20 wide and a tag
    // ending at 100, it starts at 80.
    clearButtonOffset.set({-clearButton->bounds().width(), 0.0f});

    tagImage = made.createBitmap();
    loadOrLeaveEmpty(*tagImage, tagImageName);
    tagText = made.createText();

    const std::vector<GenericPluginInterface::LinkEntry>& bound = owner.linkEntries();
    // Goes through the links backwards and skips those without a control, so a target's index is
    // not its link's index. The resulting order matters to tagOf, which looks for an inner control
    // at the next index.
    for (auto p = static_cast<std::int32_t>(bound.size()) - 1; p >= 0; --p)
        if (gui::ValueControl* control = bound[static_cast<std::size_t>(p)].control) addLearnTarget(*control);
    // Comes last because propertyChanged hands a new instruction text on to the label.
    setCompactTexts(false);
}

MidiLearnController::~MidiLearnController() = default;

void MidiLearnController::setCompactTexts(bool compact) {
    instructionText.set(kInstructionText);
    targetPrefixText.set(compact ? kCompactTargetPrefixText : kTargetPrefixText);
}

// Both lists must grow together: mouseDown takes the index found by targetAt as an index into
// targets. Targets that are not learnable have to be added after these, since an index past the
// end of targets marks them.
void MidiLearnController::addLearnTarget(gui::ValueControl& control) {
    addTarget(control, TargetKind::rectangle);
    targets.push_back(&control);
}

void MidiLearnController::addGhostControl(std::unique_ptr<ParameterGhostControl> ghost) {
    if (ghost != nullptr) ghostControls.push_back(std::move(ghost));
    invalidateRect(bounds());
}

void MidiLearnController::componentDeleted(gui::Component& dying) {
    AbstractMidiLearnController::componentDeleted(dying);
    // Indices stay: a dead target keeps its slot, empty.
    for (gui::ValueControl*& t : targets)
        if (t == &dying) t = nullptr;
}

// Gives the id under which the controller map knows a target, or -1 for none. The control's own
// parameter comes first. Failing that, its place in the manager's entries counts, so entry 3
// becomes kEntryTargetBase + 3, the number applyControllerChange undoes. These entries have an id
// only while the band chooser, if there is one, stands at 0.
std::int32_t MidiLearnController::targetId(int index) const {
    if (index < 0 || index >= static_cast<int>(targets.size())) return -1;
    const gui::ValueControl* control = targets[static_cast<std::size_t>(index)];
    if (control == nullptr) return -1;
    if (const std::int32_t parameter = control->parameterIndex.get(); parameter != -1) return parameter;
    if (controlEntries == nullptr || (bandChooser != nullptr && bandChooser->value.get() != 0)) return -1;
    for (std::size_t k = 0; k < controlEntries->size(); ++k)
        if ((*controlEntries)[k].control == control)
            return MidiControlManager::kEntryTargetBase + static_cast<std::int32_t>(k);
    return -1;
}

std::int32_t MidiLearnController::idOf(int index, bool ghost) const {
    if (!ghost) return targetId(index);
    if (index < 0 || index >= static_cast<int>(ghostControls.size())) return -1;
    return ghostControls[static_cast<std::size_t>(index)]->parameterId;
}

// The id ranges are tested from the highest base down, so kAdditionalTargetBase must stay above
// kEntryTargetBase. An id past the end of its range's list gives an empty name.
std::string MidiLearnController::targetName(std::int32_t id) const {
    if (id < 0) return {};
    if (id >= kAdditionalTargetBase) {
        const std::vector<std::string> names = window.additionalMidiTargetNames();
        const auto k = static_cast<std::size_t>(id - kAdditionalTargetBase);
        return k < names.size() ? names[k] : std::string{};
    }
    if (id >= MidiControlManager::kEntryTargetBase) {
        const auto k = static_cast<std::size_t>(id - MidiControlManager::kEntryTargetBase);
        return controlEntries != nullptr && k < controlEntries->size() ? (*controlEntries)[k].name : std::string{};
    }
    const AbstractPluginParameter* parameter = window.pluginCore().parameter(id);
    return parameter != nullptr ? parameter->name() : std::string{};
}

// An index without an id can still be selected. The selection is then remembered, but the window
// gets -1 as learn target and the label keeps the instruction. The index and flag must be stored
// before updateSelectedController, which reads them.
void MidiLearnController::select(int index, bool ghost) {
    const std::int32_t ghostFlag = ghost ? 1 : 0;
    if (index == selectedIndex && ghostFlag == selectedIsGhost) return;
    selectedIndex = index;
    selectedIsGhost = ghostFlag;
    const std::int32_t id = index >= 0 ? idOf(index, ghost) : -1;
    if (index >= 0 && id >= 0) {
        updateSelectedController();
        window.midiLearnTarget = id;
        label->text().text.set(targetPrefixText.get() + targetName(id));
    } else {
        updateSelectedController();
        window.midiLearnTarget = -1;
        label->text().text.set(instructionText.get());
    }
    invalidateRect(bounds());
}

// Returns true only when the number differs from the one remembered, which lets refresh avoid
// needless repaints.
bool MidiLearnController::updateSelectedController() {
    const std::int32_t number = selectedIndex >= 0 ? controllerOf(idOf(selectedIndex, selectedIsGhost != 0)) : -1;
    if (number == selectedController) return false;
    selectedController = number;
    return true;
}

void MidiLearnController::bindingsChanged() {
    if (selectedIndex >= 0) {
        const int index = selectedIndex;
        const bool ghost = selectedIsGhost != 0;
        const std::int32_t id = idOf(index, ghost);
        // The same index may now stand for another id. Without this reset, select would see an
        // unchanged index and return before updating the learn target and the label.
        selectedIndex = -1;
        if (id != -1) {
            select(index, ghost);
        } else {
            // The selected control no longer has an id, so the selection ends as if nothing had
            // been picked.
            selectedIsGhost = 0;
            selectedController = -1;
            window.midiLearnTarget = -1;
            label->text().text.set(instructionText.get());
        }
    }
    invalidateRect(bounds());
}

void MidiLearnController::controllerMapChanged() {
    updateSelectedController();
    invalidateRect(bounds());
}

void MidiLearnController::refresh() {
    // With ghosts present every call repaints; otherwise a repaint needs a changed controller
    // number.
    if (updateSelectedController() || !ghostControls.empty()) invalidateRect(bounds());
}

// The inset counts from the label's top right corner: a label 400 wide, a button 60 wide and an
// inset of 10 give x = 330.
void MidiLearnController::placeCloseButton() {
    if (closeButton == nullptr || label == nullptr) return;
    const gui::BasicPoint<float> inset = closeButtonInset.get();
    closeButton->setPosition(
        {label->bounds().width() - closeButton->bounds().width() - inset.x, inset.y});
}

void MidiLearnController::stretchLabelPicture() {
    if (label == nullptr || labelSource == nullptr) return;
    const gui::BasicRect<float> source = labelSource->pointBounds();
    const float width = bounds().width();
    // A picture that already has the overlay's width is left alone, so a change of height alone
    // does not draw it again. An empty source, as after a failed load, ends here too.
    if (source.isEmpty() || width <= 0.0f || label->backgroundImage().pointBounds().width() == width) return;
    gui::Bitmap& picture = label->backgroundImage();
    {
        // The hold covers the resizing and the drawing as one change and ends with the block,
        // before the label takes its new size.
        const UpdatedObject::Hold hold(picture);
        picture.setSize(width, source.height());
        picture.clear();
        picture.transparent.set(true);
        picture.getCanvas().drawStretchedBitmap(*labelSource, source, {0.0f, 0.0f, width, source.height()}, 255,
                                                static_cast<float>(label->stretchCap.get()));
    }
    label->setSize(width, label->bounds().height());
    placeCloseButton();
}

void MidiLearnController::resized() {
    AbstractMidiLearnController::resized();
    stretchLabelPicture();
}

void MidiLearnController::closeClicked() {
    if (window.midiLearnActive.get()) window.midiLearnActive.set(false);
}

// Asks the map to assign controller -1 to the selected id. Selection and learn target stay as they
// are, so the same control is ready for another controller. The remembered number is reset at
// once, and the repaint takes the tag's number from the map.
void MidiLearnController::clearClicked() {
    if (selectedIndex >= 0) {
        const std::int32_t id = idOf(selectedIndex, selectedIsGhost != 0);
        if (id != -1)
            if (ControllerMapping* map = GenericPlugin::controllerMap()) map->assign(-1, id);
    }
    selectedController = -1;
    invalidateRect(bounds());
}

void MidiLearnController::propertyChanged(AbstractProperty& property) {
    if (&property == &closeButtonInset) placeCloseButton();
    // While a target is selected the label shows its name, so a new instruction text waits until
    // the selection ends.
    if (&property == &instructionText && selectedIndex < 0 && label != nullptr)
        label->text().text.set(instructionText.get());
    AbstractMidiLearnController::propertyChanged(property);
}

// The label and the clear button are asked first, with the point moved into their own coordinates,
// and count as opaque wherever they are hit. The size is cast to int for the comparison because a
// negative index must count as smaller than it; compared unsigned, -1 would become a huge number
// and empty space would let the mouse through.
int MidiLearnController::alphaAt(gui::BasicPoint<float> point) const {
    for (const gui::Control* child : {static_cast<const gui::Control*>(label), static_cast<const gui::Control*>(clearButton)}) {
        const gui::BasicRect<float>& f = child->appliedFrame();
        if (contains(f, point) && child->hitTest({point.x - f.left, point.y - f.top})) return 255;
    }
    // Empty space is opaque; a target beyond the learnable ones lets the mouse through to it.
    return targetAt(point) < static_cast<int>(targets.size()) ? 255 : 0;
}

void MidiLearnController::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    AbstractMidiLearnController::mouseDown(button, point, flags);
    int index = -1;
    bool ghost = false;
    // Ghosts take precedence over targets below them, and the first one containing the point wins.
    for (std::size_t g = 0; g < ghostControls.size(); ++g)
        if (contains(ghostControls[g]->bounds(), point)) {
            index = static_cast<int>(g);
            ghost = true;
            break;
        }
    if (!ghost) {
        index = targetAt(point);
        if (index >= static_cast<int>(targets.size())) index = -1;
    }
    select(index, ghost);
    // A press that ends on nothing learnable returns the band chooser to 0, the setting in which
    // the manager's entries have ids. The value is set before the event fires, so its handlers
    // already read 0.
    if ((selectedIndex < 0 || idOf(selectedIndex, selectedIsGhost != 0) == -1) && bandChooser != nullptr &&
        bandChooser->value.get() != 0) {
        bandChooser->value.set(0);
        bandChoiceChanged.fire(this);
    }
}

// Goes through window coordinates because the control may sit under another parent. A point at
// (120, 80) in the window, with the overlay's origin at (20, 30), becomes (100, 50).
gui::BasicPoint<float> MidiLearnController::toOverlay(const gui::Control& control, gui::BasicPoint<float> point) const {
    const gui::BasicPoint<float> w = control.localToWindow(point);
    const gui::BasicPoint<float> own = localToWindow({0.0f, 0.0f});
    return {w.x - own.x, w.y - own.y};
}

// The result says whether the item is showing; rect is filled for a hidden one too. Ghost bounds
// are used unchanged, being in the overlay's coordinates already, while those of a control are
// converted.
bool MidiLearnController::targetRect(int index, bool ghost, gui::BasicRect<float>& rect) const {
    if (ghost) {
        if (index < 0 || index >= static_cast<int>(ghostControls.size())) return false;
        const ParameterGhostControl& g = *ghostControls[static_cast<std::size_t>(index)];
        rect = g.bounds();
        return g.isVisible();
    }
    if (index < 0 || index >= static_cast<int>(targets.size())) return false;
    const gui::ValueControl* control = targets[static_cast<std::size_t>(index)];
    if (control == nullptr) return false;
    const gui::BasicRect<float> content = control->contentBounds();
    const gui::BasicPoint<float> at = toOverlay(*control, {content.left, content.top});
    rect = {at.x, at.y, at.x + content.width(), at.y + content.height()};
    return control->isShowing();
}

// Works out everything needed to paint one tag, without painting. There is no tag for an item that
// is hidden or has no id, nor for an unselected one without a controller.
std::optional<MidiLearnController::Tag> MidiLearnController::tagOf(int index, bool ghost) const {
    gui::BasicRect<float> area;
    if (!targetRect(index, ghost, area)) return std::nullopt;
    const std::int32_t id = idOf(index, ghost);
    if (id < 0) return std::nullopt;
    const bool selected = index == selectedIndex && (ghost ? 1 : 0) == selectedIsGhost;
    // While something is selected only its tag shows.
    if (selectedIndex >= 0 && !selected) return std::nullopt;
    const std::int32_t number = controllerOf(id);
    if (number < 0 && !selected) return std::nullopt;

    // The tag hangs from the middle of the control, with its top left corner there unless it has
    // to flip.
    gui::BasicPoint<float> anchor{(area.left + area.right) / 2.0f, (area.top + area.bottom) / 2.0f};
    if (!ghost && index + 1 < static_cast<int>(targets.size())) {
        // A control drawn inside another (a knob's centre button) keeps the outer tag clear of its own.
        const gui::ValueControl* outer = targets[static_cast<std::size_t>(index)];
        const gui::ValueControl* inner = targets[static_cast<std::size_t>(index + 1)];
        if (inner != nullptr && inner->visible.get() && inner->parent.get() == outer->parent.get()) {
            const gui::BasicRect<float>& o = outer->appliedFrame();
            const gui::BasicRect<float>& i = inner->appliedFrame();
            // Moves the tag to about the middle of the ring below the inner control. With an outer
            // height of 60 and an inner one of 20, it goes down by 80 / 4 - 1 = 19 points; for
            // centred controls the ring runs from 10 to 30.
            if (i.left >= o.left && i.right <= o.right && i.top >= o.top && i.bottom <= o.bottom)
                anchor.y += (outer->contentBounds().height() + inner->contentBounds().height()) / 4.0f - 1.0f;
        }
    }

    Tag tag;
    // Only a selected item gets this far without a controller, and it shows a dash.
    tag.text = number < 0 ? "-" : std::to_string(number);
    const gui::BasicRect<float> image = tagImage->pointBounds();
    const float imageWidth = image.width();
    const float imageHeight = image.height();
    // The tag makes room for the clear button only when there is a controller to clear. A picture
    // 30 wide and a button 20 wide give 30 + 20 + 2 = 52.
    tag.wide = selected && number >= 0;
    const float width = imageWidth + (tag.wide ? clearButton->bounds().width() + 2.0f : 0.0f);
    tag.rect = {anchor.x, anchor.y, anchor.x + width, anchor.y + imageHeight};
    gui::BasicPoint<float> textOffset = tagTextOffset.get();
    float shift = 0.0f;
    const gui::RootControl* root = window.userInterface().rootControl();
    const gui::BasicRect<float> rootBounds = root != nullptr ? root->bounds() : bounds();
    // A tag that would pass the right edge swings to the other side of its anchor. In a root 400
    // wide, an anchor at 390 with a width of 30 would end at 420, so the tag covers 360 to 390
    // instead. The text offset changes sign along with the mirrored picture.
    if (tag.rect.right > rootBounds.width()) {
        tag.mirroredHorizontally = true;
        tag.rect.left = anchor.x - width;
        tag.rect.right = anchor.x;
        textOffset.x = -textOffset.x;
    }
    if (tag.rect.bottom > rootBounds.height()) {
        tag.mirroredVertically = true;
        tag.rect.top = anchor.y - imageHeight;
        tag.rect.bottom = anchor.y;
        // Moves button and text to the matching place in the upside-down picture. With a height of
        // 40, an offset of 6 and a button 20 high, the shift is 40 - 12 - 20 + 1 = 9, so the
        // button's top lies 15 below the tag's top and its bottom 5 above the tag's bottom.
        shift = imageHeight - 2.0f * clearButtonOffset.get().y - clearButton->bounds().height() + 1.0f;
    }
    tag.clearButtonPosition = {tag.rect.right + clearButtonOffset.get().x +
                                   (tag.mirroredHorizontally ? textOffset.x : 0.0f),
                               tag.rect.top + clearButtonOffset.get().y + shift};
    // The shared text object has to hold this tag's text before it can be measured. The text is
    // centred on the picture's own width, not on the part added for the clear button.
    tagText->text.set(tag.text);
    tag.textPosition = {tag.rect.left + (imageWidth - tagText->measuredWidth()) / 2.0f + textOffset.x,
                        tag.rect.top + (imageHeight - tagText->height()) / 2.0f + textOffset.y + shift};
    return tag;
}

void MidiLearnController::drawTag(gui::Canvas& canvas, int index, bool ghost) {
    const std::optional<Tag> tag = tagOf(index, ghost);
    if (!tag) return;
    const gui::Bitmap* picture = tagImage.get();
    std::unique_ptr<gui::Bitmap> mirrored;
    if (tag->mirroredHorizontally || tag->mirroredVertically) {
        // The mirrored copy is made for this one drawing and must live until the picture is drawn
        // below, so its owner is declared outside the block.
        mirrored = userInterface().createBitmap();
        mirrored->copyMirrored(*tagImage, (tag->mirroredHorizontally ? kMirrorHorizontally : 0) |
                                              (tag->mirroredVertically ? kMirrorVertically : 0));
        picture = mirrored.get();
    }
    if (tag->wide) {
        // The button is touched only where something differs, so a repaint with nothing moved
        // leaves it alone.
        if (!clearButton->visible.get()) clearButton->visible.set(true);
        if (clearButton->appliedFrame().left != tag->clearButtonPosition.x ||
            clearButton->appliedFrame().top != tag->clearButtonPosition.y)
            clearButton->setPosition(tag->clearButtonPosition);
        // A wide tag is stretched with a cap of kTagEndWidth, while the narrow one below is drawn
        // at the picture's own width.
        canvas.drawStretchedBitmap(*picture, picture->pointBounds(), tag->rect, 255, kTagEndWidth);
    } else {
        canvas.drawBitmap(*picture, {tag->rect.left, tag->rect.top, tag->rect.left + picture->pointBounds().width(),
                                     tag->rect.bottom},
                          {0.0f, 0.0f}, 255);
    }
    tagText->text.set(tag->text);
    canvas.drawText(*tagText, tag->textPosition, 255);
}

void MidiLearnController::draw(gui::Canvas& canvas) {
    AbstractMidiLearnController::draw(canvas);
    // Ghosts are painted before the tags, so the numbers lie on top of them.
    for (const std::unique_ptr<ParameterGhostControl>& g : ghostControls)
        if (g->isVisible()) g->draw(canvas);
    bool clearShown = false;
    if (selectedIndex >= 0) {
        const bool ghost = selectedIsGhost != 0;
        gui::BasicRect<float> area;
        // A selected item that is hidden or whose control has died gets neither outline nor tag,
        // and the clear button goes away below.
        if (targetRect(selectedIndex, ghost, area)) {
            const gui::BasicRect<float> grown{area.left - kSelectionGrowth, area.top - kSelectionGrowth,
                                              area.right + kSelectionGrowth, area.bottom + kSelectionGrowth};
            // The outline fills the 2 points by which the rectangle grows.
            if (!grown.isEmpty()) canvas.frameRect(area, kSelectionOutline, kSelectionGrowth);
            const std::optional<Tag> tag = tagOf(selectedIndex, ghost);
            clearShown = tag && tag->wide;
            drawTag(canvas, selectedIndex, ghost);
        }
    } else {
        // With nothing selected no tag is wide, so these calls leave the clear button untouched
        // and it is hidden at the end.
        for (int i = 0; i < static_cast<int>(targets.size()); ++i) drawTag(canvas, i, false);
        for (int g = 0; g < static_cast<int>(ghostControls.size()); ++g) drawTag(canvas, g, true);
    }
    // drawTag can show the clear button but not hide it, so this is where it disappears after a
    // deselection or once the controller has been cleared.
    if (!clearShown && clearButton->visible.get()) clearButton->visible.set(false);
}
