/*
 * Keeps a form's controls in one list sorted by layer, resizes and moves them with the form, and
 * stores the form as an FRM record. The list owns its controls through raw pointers, so a control
 * leaves it either deleted or handed to the caller. Capture, hover and cursor pointers refer to
 * controls in that same list and have to be dropped when their control goes. A record is read with
 * the old controls gone, and pictures are loaded afterwards by loadResources. Highlight, keyboard
 * and coordinate requests go on to the container, which may be null.
 */
#include "kv70/toolkit/Forms/Form.h"

#include <algorithm>
#include <memory>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

constexpr const char* kFormUnit = "src\\Forms\\Form_Vesk";
constexpr int kFormVersionLine = 1955;
// Written at the head of a control entry; readControlEntry reads past it without checking the
// value.
constexpr std::int32_t kEntryVersion = 1;
/** The fewest bytes a control entry can take: entry version, id, two empty names and a record version. */
constexpr std::int64_t kSmallestEntry = 5 * 4;

struct FormClass {
    std::string name;
    FormFactory factory;
};

// The list is a function-local static, built on the first call, so a class can be registered
// during static initialization of another unit whatever order the units start in.
std::vector<FormClass>& formClasses() {
    static std::vector<FormClass> registry;
    return registry;
}

bool storageGood(const Zh::Zbl::Stream& stream) {
    return stream.isGood();
}

} // namespace

Form::Form() {
    background.setType(DETAIL::PanelItem::kColour);
}

// Resources go first, while the controls still exist, because releasing the keyboard and the
// highlights walks the list. Each control is then taken off the list before it is deleted, so the
// list never holds a pointer to a deleted control.
Form::~Form() {
    unloadResources();
    while (!controls.empty()) {
        Control* control = controls.front();
        controls.erase(controls.begin());
        control->unloadResources();
        delete control;
    }
    timers.clear();
}

// ---- Size and anchoring ----

void Form::setSize(Point requested) {
    if (requested == size) return;
    if (resizable) {
        requested.x = std::max(requested.x, minimumSize.x);
        requested.y = std::max(requested.y, minimumSize.y);
        // The clamp can lead back to the present size: with a width of 100 and a minimum of 100, a
        // request for 80 becomes 100 and nothing needs redrawing.
        if (requested == size) return;
        // Anchoring works from the difference between the sizes, so the old one is kept before
        // size is overwritten.
        const Point old = size;
        size = requested;
        applyAnchoring(old);
    } else {
        // A fixed form takes the size as given, with no minimum, and its controls stay where they
        // are.
        size = requested;
    }
    invalidateAll();
    markLayersDirty();
}

// Must run after size holds the new value. The low four bits of the anchoring steer the horizontal
// edges and the next four the vertical ones: 1 stretches the far edge, 2 moves both edges by the
// full change, 3 moves both by half, and other values leave the rectangle alone. For example 0x21
// stretches the control in width and moves it down with the bottom edge.
void Form::applyAnchoring(Point oldSize) {
    const std::int32_t dw = size.x - oldSize.x;
    const std::int32_t dh = size.y - oldSize.y;
    // Each size is halved on its own so that rounding does not add up over many small steps. Going
    // from 101 to 102 to 103 gives shifts of 1 and 0, the same total as one step from 101 to 103,
    // where halving each difference of 1 would give 0 both times.
    const std::int32_t centreX = size.x / 2 - oldSize.x / 2;
    const std::int32_t centreY = size.y / 2 - oldSize.y / 2;
    // A control's setRect may re-sort nothing, but walk a copy all the same.
    const std::vector<Control*> anchored = controls;
    for (Control* control : anchored) {
        const std::int32_t horizontal = control->getAnchoring() & 0xF;
        const std::int32_t vertical = control->getAnchoring() >> 4 & 0xF;
        Rect r = control->getRect();
        const Rect before = r;
        if (horizontal == 1) {
            r.right += dw;
        } else if (horizontal == 2) {
            r.left += dw;
            r.right += dw;
        } else if (horizontal == 3) {
            r.left += centreX;
            r.right += centreX;
        }
        if (vertical == 1) {
            r.bottom += dh;
        } else if (vertical == 2) {
            r.top += dh;
            r.bottom += dh;
        } else if (vertical == 3) {
            r.top += centreY;
            r.bottom += centreY;
        }
        if (r != before) control->setRect(r);
    }
}

void Form::setResizable(bool on, Point minimum) {
    resizable = on;
    // A fixed form's minimum is its current size; the argument counts only when resizing is turned
    // on.
    minimumSize = on ? minimum : size;
}

void Form::moveControls(Point offset) {
    if (offset.x == 0 && offset.y == 0) return;
    // The walk uses a copy because setRect calls into the control, and a change to the list
    // meanwhile would invalidate the iterators.
    const std::vector<Control*> moved = controls;
    for (Control* control : moved) {
        Rect r = control->getRect();
        r.left += offset.x;
        r.right += offset.x;
        r.top += offset.y;
        r.bottom += offset.y;
        control->setRect(r);
    }
    markLayersDirty();
}

// ---- Visibility, background and resources ----

void Form::setVisible(bool value) {
    shown = value;
    // Showing needs nothing further. Hiding gives up the keyboard, the mouse, the cursor and the
    // hover, since a hidden form must not go on holding them.
    if (value) return;
    if (container != nullptr && ownsKeyboardTarget()) container->releaseKeyboard();
    releaseMouse();
    resetCursor();
    // The hovered control is told that the mouse has left before the pointer to it is dropped;
    // afterwards the form could no longer reach it.
    if (hoverControl != nullptr) {
        Zh::Rwo::MouseMoveEvent zeros;
        hoverControl->sendEvent(Zh::Rwo::kMouseLeaveEvent, &zeros);
    }
    hoverControl = nullptr;
    hoverCandidate = nullptr;
}

// Compares addresses against the form's own list, so a keyboard target that belongs to another
// form in the container is not released by this one.
bool Form::ownsKeyboardTarget() const {
    if (container == nullptr) return false;
    const Zh::Rwo::EventTarget* target = container->keyboardTarget();
    return target != nullptr &&
           std::any_of(controls.begin(), controls.end(), [&](const Control* c) { return c == target; });
}

PictureManager* Form::getPictureManager() const {
    return resourceManager != nullptr ? resourceManager->getPictureManager() : nullptr;
}

FontManager* Form::getFontManager() const {
    return resourceManager != nullptr ? resourceManager->getFontManager() : nullptr;
}

void Form::setBackgroundType(std::int32_t type) {
    // No change of type means no reload. Otherwise loadResources has to run, because it works out
    // the transparency and the size from the background.
    if (!background.setType(type)) return;
    loadResources();
    invalidateAll();
}

void Form::setBackgroundPicture(std::int32_t pictureId) {
    if (background.picture.id == pictureId) return;
    background.picture.setId(pictureId, getPictureManager(), colourDepth);
    loadResources();
    invalidateAll();
}

void Form::setItemPictureRef(DETAIL::PanelItem& item, std::int32_t pictureId) {
    item.picture.setId(pictureId, getPictureManager(), colourDepth);
}

void Form::setLayerMode(std::int32_t mode) {
    const bool bothOcclude = layerMode == kLayerOcclusion && mode == kLayerOcclusion;
    layerMode = mode;
    if (bothOcclude) layersDirty = true;
}

void Form::markLayersDirty() {
    layersDirty = true;
    if (container != nullptr && isTransparent()) container->opaqueAreaChanged(this);
}

void Form::loadResources() {
    background.load(getPictureManager(), colourDepth);
    switch (background.getType()) {
    case DETAIL::PanelItem::kNone:
        backgroundTransparent = true;
        break;
    case DETAIL::PanelItem::kColour:
        // The top byte of the colour is its opacity: 0xFF there makes the form opaque, and 0x80
        // makes it transparent.
        backgroundTransparent = (background.getColour() >> 24) < 0xFF;
        break;
    case DETAIL::PanelItem::kPictureFrame:
    case DETAIL::PanelItem::kStretchedPicture:
        backgroundTransparent =
            background.picture.object != nullptr && background.picture.object->isTransparent();
        break;
    default:
        backgroundTransparent = false;
        break;
    }
    // The background is handed the present size and may replace it. The result is assigned
    // directly rather than through setSize, so controls are not anchored again and the minimum is
    // not applied.
    Rect sized{0, 0, size.x, size.y};
    background.getSize(sized);
    size = {sized.width(), sized.height()};
    if (!resizable) {
        minimumSize = size;
        defaultSize = size;
    }
    if (container != nullptr) container->updateFormSize(this);
    // The flag is raised before the controls load, so a control added during the loop is loaded by
    // addControl, as the copied list does not contain it. A later call, such as after a change of
    // background, leaves the controls alone.
    const bool wasLoaded = loaded;
    loaded = true;
    if (!wasLoaded)
        for (Control* control : std::vector<Control*>(controls))
            control->loadResources(this);
    markLayersDirty();
}

void Form::unloadResources() {
    // The controls must still be listed here, since ownsKeyboardTarget looks for the target among
    // them.
    if (container != nullptr && ownsKeyboardTarget()) container->releaseKeyboard();
    forgetRoles();
    if (container != nullptr)
        for (Control* control : std::vector<Control*>(controls))
            if (control->isHighlighted()) container->setHighlight(this, control, false);
    background.unload(getPictureManager());
    // With the flag down, addControl leaves loading to the next loadResources, which then goes
    // through the whole list.
    loaded = false;
}

// Clears the pointers directly; unlike hiding the form, this sends no leave event to the hovered
// control.
void Form::forgetRoles() {
    captureControl = nullptr;
    hoverControl = nullptr;
    hoverCandidate = nullptr;
    cursorControl = nullptr;
}

void Form::setContainer(FormContainer* value) {
    container = value;
    // A sub-form control that loaded before the form joined its container keeps no stale parent, nor one
    // that the form has left.
    notifyLayoutChanged();
}

void Form::notifyLayoutChanged() {
    for (Control* control : std::vector<Control*>(controls))
        control->layoutChanged();
}

// ---- The control list ----

Control* Form::findControl(std::int32_t controlId) const {
    // If two controls share an id, the first in list order wins, which is the one on the lower
    // layer or the one placed earlier in the same layer.
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [&](const Control* c) { return c->getId() == controlId; });
    return found == controls.end() ? nullptr : *found;
}

// Keeps the list in ascending layer order, with a new control behind the others of its own layer.
// With layers 0, 1, 1, 3, a control of layer 1 goes just before the 3. The control itself must not
// be in the list yet, or it would be listed twice.
void Form::insertByLayer(Control* control) {
    const std::int32_t layer = control->getLayer();
    if (!controls.empty() && layer < controls.back()->getLayer()) {
        const auto above = std::find_if(controls.begin(), controls.end(),
                                        [&](const Control* c) { return c->getLayer() > layer; });
        controls.insert(above, control);
    } else {
        controls.push_back(control);
    }
    listChanged = true;
}

// Takes ownership, so the control must not be in a list already: the destructor deletes once per
// entry. It is enabled and made visible whatever state it came with. On a form not yet loaded its
// resources wait for loadResources.
void Form::addControl(Control* control) {
    if (control == nullptr) return;
    control->setEnabled(true);
    control->setVisible(true);
    insertByLayer(control);
    if (loaded) control->loadResources(this);
    control->invalidate(0);
    layersDirty = true;
}

void Form::bringControlToFront(Control* control) {
    const auto at = std::find(controls.begin(), controls.end(), control);
    if (at == controls.end()) return;
    // Finds the end of the run of controls with the same layer, which is as far forward as this
    // control may go without breaking the layer order.
    auto last = at;
    while (last + 1 != controls.end() && (*(last + 1))->getLayer() == control->getLayer())
        ++last;
    if (last == at) return;
    // Shifts the rest of the run one place down and puts the control at its end: B, C, D on one
    // layer become C, D, B.
    std::rotate(at, at + 1, last + 1);
    listChanged = true;
    control->invalidate(0);
}

// Ends every role the control plays in the form and the container before it leaves the list, then
// returns it with ownership passing to the caller. An unknown id gives null and changes nothing.
Control* Form::detachControl(std::int32_t controlId) {
    Control* control = findControl(controlId);
    if (control == nullptr) return nullptr;
    if (hoverControl == control) hoverControl = nullptr;
    if (hoverCandidate == control) hoverCandidate = nullptr;
    if (captureControl == control) releaseMouse();
    if (cursorControl == control) resetCursor();
    if (container != nullptr && container->keyboardTarget() == control) container->releaseKeyboard();
    if (container != nullptr && control->isHighlighted()) container->setHighlight(this, control, false);
    // The rectangle is taken while the control is still in place and invalidated after it is gone,
    // so the area is redrawn without it.
    const Rect area = control->getRect();
    control->unloadResources();
    // The position is looked up afresh, because the calls above reach the container and the
    // control and could have changed the list.
    controls.erase(std::find(controls.begin(), controls.end(), control));
    // A control out of the list gets no more ticks: it may be deleted.
    removeTimersOf(control);
    listChanged = true;
    invalidateRect(area);
    layersDirty = true;
    return control;
}

Control* Form::removeControl(std::int32_t controlId) {
    // The caller owns the returned control and has to delete it or add it to a form again.
    return detachControl(controlId);
}

void Form::deleteControl(std::int32_t controlId) {
    // Deleting null does nothing, so an unknown id needs no check.
    delete detachControl(controlId);
}

void Form::removeAllControls() {
    invalidateAll();
    forgetRoles();
    while (!controls.empty()) {
        Control* control = controls.front();
        if (container != nullptr && control->isHighlighted()) container->setHighlight(this, control, false);
        control->unloadResources();
        controls.erase(controls.begin());
        // Timers are dropped before the deletion so that no tick reaches a deleted control.
        removeTimersOf(control);
        delete control;
    }
    listChanged = true;
    layersDirty = true;
}

void Form::onControlLayerChanged(Control* control) {
    const auto at = std::find(controls.begin(), controls.end(), control);
    if (at == controls.end()) return;
    // The control has to come out before insertByLayer searches, since its new layer may leave it
    // out of order where it stands. It lands at the end of its new layer.
    controls.erase(at);
    insertByLayer(control);
    layersDirty = true;
}

void Form::onControlEnabledChanged(Control* control) {
    dropControlRoles(control);
    // The container hears of a control being disabled but not of one being enabled.
    if (container != nullptr && !control->isEnabled()) container->controlDisabled(this, control);
}

void Form::onControlVisibilityChanged(Control* control) {
    dropControlRoles(control);
    markLayersDirty();
    if (container != nullptr && !control->isVisible()) container->controlHidden(this, control);
}

// ---- Through the container ----

void Form::setHighlight(Control* control, bool on) {
    if (container != nullptr) container->setHighlight(this, control, on);
}

bool Form::setKeyboardTarget(Zh::Rwo::EventTarget* target, bool on) {
    // False means either that there is no container or that the container refused.
    return container != nullptr && container->setKeyboardTarget(this, target, on);
}

bool Form::setKeyboardTargetClearingHighlight(Zh::Rwo::EventTarget* target, bool on) {
    return container != nullptr && container->setKeyboardTargetClearingHighlight(this, target, on);
}

void Form::pointToScreen(Point& point) {
    // Without a container the point stays unchanged, in the form's own coordinates; the three
    // conversions below behave alike.
    if (container != nullptr) container->pointToScreen(this, point);
}

void Form::pointToWindow(Point& point) {
    if (container != nullptr) container->pointToWindow(this, point);
}

void Form::rectToScreen(Rect& rect) {
    if (container != nullptr) container->rectToScreen(this, rect);
}

void Form::rectToWindow(Rect& rect) {
    if (container != nullptr) container->rectToWindow(this, rect);
}

// ---- The FRM record ----

bool Form::load(std::int32_t formId) {
    // Cleared first so that a record that cannot be opened leaves an empty form with id -1.
    resourceId = -1;
    removeAllControls();
    unloadResources();
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(resourceManager != nullptr
                                                        ? resourceManager->openResource(formId, "FRM")
                                                        : openModuleResource(formId, "FRM"));
    if (!stream) return false;
    // Must be set before the read, because readControlEntry maps control ids under this resource
    // id.
    resourceId = formId;
    const bool read = this->read(*stream);
    stream.reset();
    loadResources();
    // The read's own answer: a record that failed part way is not a loaded form.
    return read;
}

bool Form::read(Zh::Zbl::Stream& stream) {
    // Read as unsigned, so a negative version turns into a huge one and fails the newest-version
    // check.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kFormUnit, kFormVersionLine, "Invalid Form resource version!");
    if (version == 1) {
        const std::int32_t pictureId = stream.readInt32();
        background.setType(DETAIL::PanelItem::kPictureFrame);
        // No picture manager is passed, so only the id is noted here; loadResources supplies the
        // manager later.
        background.picture.setId(pictureId, nullptr, 0);
    }
    if (version >= 2 && !background.read(stream)) return false;
    if (version >= 3) {
        size.x = stream.readInt32();
        size.y = stream.readInt32();
    }
    if (version >= 5) {
        resizable = stream.readInt8() != 0;
        if (resizable) {
            minimumSize.x = stream.readInt32();
            minimumSize.y = stream.readInt32();
            // Only a resizable form needs this here; for a fixed one loadResources sets both
            // default and minimum from the size.
            defaultSize = size;
        }
    }
    if (version == 6) {
        const std::string text = stream.readString();
        if (!stream.isGood()) return false;
        name = String::fromUtf8(text);
    }
    removeAllControls();
    const auto count = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    // A count the bytes left cannot hold is refused before any control is made.
    const std::int64_t remaining = stream.getStorage()->bytesRemaining();
    // The product is taken in 64 bits so a large count cannot wrap. With 1999 bytes left, 100
    // entries are refused since they need at least 2000. A negative remaining count skips the
    // test.
    if (remaining >= 0 && std::int64_t{count} * kSmallestEntry > remaining) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!readControlEntry(stream, version)) return false;
    return storageGood(stream);
}

bool Form::readControlEntry(Zh::Zbl::Stream& stream, std::uint32_t version) {
    // A record of version 3 or lower is accepted only with no controls, since an entry in it fails
    // here.
    if (version <= 3) return false;
    stream.readInt32();
    const std::int32_t controlId = stream.readInt32();
    const std::string kindName = stream.readString();
    const std::string className = stream.readString();
    if (!stream.isGood()) return false;
    // The holder deletes the control on every early return, until addControl takes it over.
    std::unique_ptr<Control> control(createControlForEntry(kindName, className));
    if (!control || !control->read(stream)) return false;
    const std::int32_t mapped =
        resourceManager != nullptr ? resourceManager->mapControlId(resourceId, controlId) : controlId;
    // An id mapped to 0 drops the control, but its bytes have been read by then, so the stream
    // stands at the next entry.
    if (mapped != 0) {
        control->setId(mapped);
        addControl(control.release());
    }
    return storageGood(stream);
}

// The order of the fields must match what read expects for the newest version, as nothing in the
// record marks where a field begins.
bool Form::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    background.write(stream);
    stream.writeInt32(size.x);
    stream.writeInt32(size.y);
    stream.writeInt8(resizable ? 1 : 0);
    if (resizable) {
        stream.writeInt32(minimumSize.x);
        stream.writeInt32(minimumSize.y);
    }
    stream.writeString(String::toUtf8(name));
    // Controls with a negative id are not stored. The count uses the same test as the loop below;
    // if the two differed, read would look for too many or too few entries.
    const auto written =
        std::count_if(controls.begin(), controls.end(), [](const Control* c) { return c->getId() >= 0; });
    stream.writeInt32(static_cast<std::int32_t>(written));
    for (Control* control : controls) {
        if (control->getId() < 0) continue;
        stream.writeInt32(kEntryVersion);
        stream.writeInt32(control->getId());
        stream.writeString(control->getKindName());
        stream.writeString(control->getClassName());
        if (!control->write(stream)) return false;
    }
    return stream.isGood();
}

// ---- Form classes ----

void registerFormClass(const char* className, FormFactory factory) {
    // Duplicates are not refused; the search below takes the first match, so the earlier
    // registration wins.
    formClasses().push_back({className != nullptr ? className : "", factory});
}

Form* createRegisteredForm(const std::string& className) {
    // A matching entry with a null factory ends the search with null, even if a later entry has
    // the same name.
    for (const FormClass& entry : formClasses())
        if (entry.name == className) return entry.factory != nullptr ? entry.factory() : nullptr;
    return nullptr;
}

void clearFormClasses() {
    formClasses().clear();
}

} // namespace Vesk
