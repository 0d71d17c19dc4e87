/*
 * Gives controls their shared behaviour: geometry, redraw requests, highlight, listeners, resource
 * loading and stored form. A control works mostly through its form, and without one most
 * operations do nothing or report failure. Changes gather in invalidBits until takeInvalidBits
 * fetches them, and drawRegion then paints through the virtual draw. Events come in through
 * handleEvent, and notices go out to listeners through notifyListeners. Interactions are counted,
 * so nested begin and end calls produce a single pair of notices.
 */
#include "kv70/toolkit/Controls/Control.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Rwo::Picture;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

constexpr const char* kControlUnit = "src\\Controls\\Control_Vesk";
constexpr int kControlVersionLine = 597;

// One switch for all controls in the process; drawRegion reads it on each pass.
bool overlayOn = false;

// A result of 0 means no overlay, which is what state 0 and unlisted states get.
std::uint32_t overlayColour(std::int32_t state) {
    switch (state) {
    case 1:
    case 3:
        return 0x99FF0000;
    case 2:
        return 0x9900FF00;
    case 4:
        return 0x99FFFF00;
    case 5:
        return 0x990000FF;
    default:
        return 0;
    }
}

} // namespace

// The event id decides what payload points to, so each case casts it to its own type. True means
// handled; the mouse case returns false even after moving the highlight, so a caller can go on
// with the click.
bool Control::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        const auto& mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        if (mouse.button == Zh::Rwo::kLeftButton && mouse.action != 2 && form != nullptr)
            form->setHighlight(this, highlightable);
        return false;
    }
    case kKeyboardInputEndedEvent:
        endEditing();
        return true;
    case kHintQueryEvent: {
        // An empty hint leaves the query unanswered, so something else may still answer it.
        if (hint.empty()) return false;
        auto& query = *static_cast<HintQuery*>(payload);
        query.answer = hint;
        query.answered = true;
        return true;
    }
    case kHighlightMovedEvent: {
        if (highlightable) {
            const bool isThis = static_cast<const HighlightMoved*>(payload)->highlighted == this;
            // setHighlighted redraws and notifies even when the value stays the same, so the
            // comparison here keeps repeated events quiet.
            if (isThis != highlighted) setHighlighted(isThis);
        }
        return true;
    }
    default:
        return false;
    }
}

// A value outside 0 to kTopLayer becomes kClampedLayer before the comparison, so a control already
// on that layer is not reported to the form again.
void Control::setLayer(std::int32_t value) {
    if (value < 0 || value > kTopLayer) value = kClampedLayer;
    if (value == layer) return;
    layer = value;
    if (form != nullptr) form->onControlLayerChanged(this);
}

void Control::bringToFront() {
    if (form != nullptr) form->bringControlToFront(this);
}

// Splits the redraw in two. The area the control leaves is the form's to repaint, and the new area
// is the control's own, through invalidate. Moving from left 0, right 10 to left 4, right 14
// uncovers just the strip from 0 to 4.
void Control::setRect(const Rect& value) {
    if (value == rect) return;
    if (form != nullptr) {
        const Region before(rect);
        const Region after(value);
        Region uncovered;
        Region::subtractRegions(uncovered, before, after);
        rect = value;
        if (!uncovered.isEmpty()) form->invalidateRegion(uncovered);
        form->markLayersDirty();
    } else {
        rect = value;
    }
    invalidate(0);
}

// Claims the whole rect as painted, so a control whose draw leaves gaps in it has to be
// transparent. On false the region is left untouched.
bool Control::getOpaqueRegion(Region& region) const {
    if (isTransparent()) return false;
    region.setRect(rect);
    return true;
}

void Control::setEnabled(bool value) {
    if (value == enabled) return;
    enabled = value;
    if (form != nullptr) form->onControlEnabledChanged(this);
}

void Control::setVisible(bool value) {
    if (value == visible) return;
    visible = value;
    if (form == nullptr) return;
    form->onControlVisibilityChanged(this);
    // A shown control can paint itself, but a hidden one cannot, so the form has to repaint what
    // lay beneath it.
    if (visible)
        invalidate(0);
    else
        form->invalidateRect(rect);
}

std::int32_t Control::getBindingIdAt(std::int32_t, std::int32_t) const {
    return getBindingId(0);
}

void Control::setBindingId(std::int32_t value) {
    bindingId = value;
    // An id of -1 also resets the state, so that the overlay colour of the old binding does not
    // stay on screen.
    if (value == -1 && bindingState != 0) {
        bindingState = 0;
        invalidate(0);
    }
}

// There is one state for the whole control: the first argument is ignored here and in
// getBindingState.
void Control::setBindingState(std::int32_t, std::int32_t state) {
    if (state == bindingState) return;
    bindingState = state;
    invalidate(0);
}

std::int32_t Control::getBindingState(std::int32_t) const {
    return bindingState;
}

// Zero stands for everything. Bits add up until takeInvalidBits fetches them, but the result is
// just what this call asked for, not the sum.
std::uint32_t Control::invalidate(std::uint32_t bits) {
    if (bits == 0) bits = kAllInvalid;
    invalidBits |= bits;
    return bits;
}

// The bits matter only as zero or not zero: whatever part is invalid, the whole rect is reported.
bool Control::getRegion(Region& region, std::uint32_t bits) const {
    if (bits == 0) return false;
    region.setRect(rect);
    return true;
}

void Control::draw(Picture&) {}

// Calls draw once for each rectangle of the region, so a region of three rectangles draws three
// times in one pass. An override of draw should therefore not advance any state.
void Control::drawRegion(Picture& picture, const Region& region) {
    for (const Rect& part : region) {
        // The saver puts origin and clip back also when draw throws.
        const Zh::Rwo::PictureStateSaver saver(picture, part);
        draw(picture);
    }
    // The overlay comes after the loop so that it lies on top of the finished control.
    if (overlayOn && hasBinding()) drawOverlay(picture, region);
}

void Control::drawOverlay(Picture& picture, const Region& region) {
    for (const Rect& part : region) {
        const Zh::Rwo::PictureStateSaver saver(picture, part);
        paintOverlay(picture);
    }
}

void Control::paintOverlay(Picture& picture) const {
    const std::uint32_t colour = overlayColour(bindingState);
    if (colour != 0) picture.fillRect(rect.left, rect.top, rect.width(), rect.height(), colour);
}

// Removes one entry at most; a listener that is not on the list is ignored.
void Control::removeListener(ControlListener* listener) {
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end()) listeners.erase(found);
}

// Reads the formats of all versions up to kNewestVersion. The fields have no tags, so even values
// no longer kept must be read in order to reach the next one. Version 0 has nothing after its
// number.
bool Control::read(Zh::Zbl::Stream& stream) {
    // As an unsigned number a negative version is huge, -1 being 4294967295, and so fails the same
    // test as one that is too new.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kControlUnit, kControlVersionLine, "Invalid Control resource version!");
    // The old layouts differ by version: 3 has a short string, a number, the transparency and
    // another number, while 4 drops that last number and 5 puts the anchoring in its place.
    if (version >= 1 && version <= 5) stream.readShortString();
    if (version >= 2 && version <= 5) stream.readInt32();
    if (version >= 3 && version <= 5) transparent = stream.readInt32() != 0;
    if (version >= 1 && version <= 3) stream.readInt32();
    if (version == 5) anchoring = stream.readInt32();
    if (version >= 6) {
        Rect read;
        read.left = stream.readInt32();
        read.top = stream.readInt32();
        read.right = stream.readInt32();
        read.bottom = stream.readInt32();
        // Checked before setRect, so that a stream that ends early does not move the control to a
        // half-read rectangle.
        if (!stream.isGood()) return false;
        setRect(read);
        transparent = stream.readInt8() != 0;
        anchoring = stream.readInt32();
        layer = stream.readInt32(); // as read: the clamp is setLayer's
    }
    if (version == 7) {
        const std::string text = stream.readString();
        if (!stream.isGood()) return false;
        hint = String::fromUtf8(text);
    }
    return stream.isGood();
}

// The order and widths must match what read expects from version 6 on: the transparency is one
// byte here, where the older layouts used a 32-bit number.
bool Control::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt32(rect.left);
    stream.writeInt32(rect.top);
    stream.writeInt32(rect.right);
    stream.writeInt32(rect.bottom);
    stream.writeInt8(transparent ? 1 : 0);
    stream.writeInt32(anchoring);
    stream.writeInt32(layer);
    stream.writeString(String::toUtf8(hint));
    return stream.isGood();
}

// Returns whether at least one listener handled the notice. With stopAtFirst the first to do so
// ends the round; otherwise the later ones are told as well.
bool Control::notifyListeners(std::int32_t eventId, void* payload, bool stopAtFirst) {
    // A listener may remove itself or others while it is told.
    const std::vector<ControlListener*> told = listeners;
    bool handled = false;
    for (ControlListener* listener : told) {
        if (!listener->controlEvent(id, eventId, payload)) continue;
        handled = true;
        if (stopAtFirst) break;
    }
    return handled;
}

bool Control::queryHint(std::int32_t a, std::int32_t b) {
    HintQueriedNotice notice{a, b, this};
    return notifyListeners(kHintQueriedNotice, &notice, false);
}

// ---- Operations through the form ----

void Control::setHighlighted(bool value) {
    // A control without a form, or one that cannot be highlighted, keeps its old state and sends
    // no notice.
    if (form == nullptr || !highlightable) return;
    highlighted = value;
    invalidate(0);
    HighlightChangedNotice notice;
    notice.highlighted = value ? 1 : 0;
    notifyListeners(kHighlightChangedNotice, &notice, false);
}

// Reading also clears the bits, so each request is handed out once.
std::uint32_t Control::takeInvalidBits() {
    const std::uint32_t bits = invalidBits;
    invalidBits = 0;
    return bits;
}

void Control::startTimer(std::int32_t timerId, std::int32_t interval) {
    if (form != nullptr) form->addTimer(this, timerId, interval);
}

void Control::stopTimer(std::int32_t timerId) {
    if (form != nullptr) form->removeTimer(this, timerId);
}

void Control::captureMouse() {
    if (form != nullptr) form->captureMouse(this);
}

void Control::releaseMouse() {
    // Lets go only of its own capture, never another control's. The test also proves that form is
    // not null.
    if (hasMouseCapture()) form->releaseMouse();
}

bool Control::hasMouseCapture() const {
    return form != nullptr && form->getCaptureControl() == this;
}

void Control::setCursor(Zh::Rwo::CursorHandle cursor) {
    if (form != nullptr) form->setCursor(this, cursor);
}

void Control::resetCursor() {
    if (form != nullptr) form->resetCursor();
}

void Control::localToScreen(Point& point) const {
    if (form != nullptr) form->pointToScreen(point);
}

void Control::localToWindow(Point& point) const {
    if (form != nullptr) form->pointToWindow(point);
}

void Control::rectToWindow(Rect& value) const {
    if (form != nullptr) form->rectToWindow(value);
}

// The offset of the form is what its mapping makes of a point at the origin. With an offset of 30,
// 20 the window point 35, 50 becomes 5, 30.
void Control::windowToLocal(Point& point) const {
    if (form == nullptr) return;
    Point offset;
    form->pointToWindow(offset);
    point.x -= offset.x;
    point.y -= offset.y;
}

// Moves the highlight here first, whatever highlightable says; the result tells only whether the
// form accepted the keyboard target.
bool Control::requestKeyboard() {
    if (form == nullptr) return false;
    form->setHighlight(this, true);
    return form->setKeyboardTarget(this, true);
}

void Control::endTextInput() {
    if (form != nullptr) form->setKeyboardTarget(this, false);
}

// A picture acquired here is given back through releasePicture with the same id. Null also means
// that there is no form or no picture manager.
Picture* Control::getPicture(std::int32_t pictureId) {
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    return pictures != nullptr ? pictures->acquire(pictureId, form->getColourDepth()) : nullptr;
}

void Control::releasePicture(std::int32_t pictureId) {
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    if (pictures != nullptr) pictures->release(pictureId);
}

bool Control::loadPanelItem(DETAIL::PanelItem& item) {
    return form != nullptr && item.load(form->getPictureManager(), form->getColourDepth());
}

bool Control::loadTextItem(DETAIL::TextItem& item) {
    return form != nullptr && item.font.resolve(form->getFontManager(), form->getColourDepth());
}

bool Control::loadTextPanelItem(DETAIL::TextPanelItem& item) {
    if (form == nullptr) return false;
    const bool picture = item.load(form->getPictureManager(), form->getColourDepth());
    // The font is loaded before the picture's result is tested, so a missing picture does not
    // leave the text without its font.
    return item.loadFont(form->getFontManager(), form->getColourDepth()) && picture;
}

bool Control::loadSelectableTextPanelItem(DETAIL::SelectableTextPanelItem& item) {
    return form != nullptr &&
           item.loadResources(form->getPictureManager(), form->getFontManager(), form->getColourDepth());
}

// The managers are reached through the form, so unloading has to happen while the control still
// belongs to one; afterwards this does nothing.
void Control::unloadPanelItem(DETAIL::PanelItem& item) {
    if (form != nullptr) item.unload(form->getPictureManager());
}

void Control::unloadTextItem(DETAIL::TextItem& item) {
    if (form != nullptr) item.font.unresolve(form->getFontManager());
}

void Control::unloadTextPanelItem(DETAIL::TextPanelItem& item) {
    if (form == nullptr) return;
    item.unload(form->getPictureManager());
    item.releaseFont(form->getFontManager());
}

void Control::unloadSelectableTextPanelItem(DETAIL::SelectableTextPanelItem& item) {
    if (form != nullptr) item.unloadResources(form->getPictureManager(), form->getFontManager());
}

// Without a form there is no manager to resolve the picture, so the id is passed on alone.
void Control::setItemPictureRef(DETAIL::PanelItem& item, std::int32_t pictureId) {
    if (form != nullptr)
        item.picture.setId(pictureId, form->getPictureManager(), form->getColourDepth());
    else
        item.picture.setId(pictureId, nullptr, 0);
}

void Control::setItemFontRef(DETAIL::TextItem& item, std::int32_t fontId) {
    if (form != nullptr)
        item.setFontId(fontId, form->getFontManager(), form->getColourDepth());
    else
        item.setFontId(fontId, nullptr, 0);
}

// Only the outermost begin is told to listeners: begin, begin, end, end gives one began and one
// ended notice.
void Control::beginInteraction(std::int32_t a, std::int32_t b) {
    if (form == nullptr) return;
    if (++interactionDepth != 1) return;
    InteractionNotice notice{a, b};
    notifyListeners(kInteractionBeganNotice, &notice, false);
}

void Control::endInteraction(std::int32_t a, std::int32_t b) {
    // A surplus end is ignored, so the depth does not fall below zero.
    if (form == nullptr || interactionDepth == 0) return;
    if (--interactionDepth != 0) return;
    InteractionNotice notice{a, b};
    notifyListeners(kInteractionEndedNotice, &notice, false);
}

// Drops all open levels at once with a single ended notice. The end calls still due from those
// levels then find a depth of 0 and do nothing.
void Control::cancelInteraction(std::int32_t a, std::int32_t b) {
    if (form == nullptr || interactionDepth <= 0) return;
    interactionDepth = 0;
    InteractionNotice notice{a, b};
    notifyListeners(kInteractionEndedNotice, &notice, false);
}

// Requests no redraw itself; controls show the change the next time they are drawn.
void Control::setControlOverlayHook(bool on) {
    overlayOn = on;
}

bool Control::isControlOverlayOn() {
    return overlayOn;
}

} // namespace Vesk
