// The sub-form control: a form inside a control.
#include "kv70/toolkit/Controls/SubFormControl.h"

#include "kv70/platform/Library.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

namespace {

constexpr const char* kSubFormUnit = "src\\Controls\\SubFormControl_Vesk";
constexpr int kSubFormVersionLine = 404;

/** Moves a payload's point by minus the corner for the call, and back however the call ends. */
class LocalPayload {
public:
    // The point is saved before it is moved. With the corner at (40, 10), a payload point of (50,
    // 30) reads (10, 20) while this object lives.
    LocalPayload(void* payload, Point at) : data(payload), saved(payloadPoint(payload)) {
        setPayloadPoint(data, {saved.x - at.x, saved.y - at.y});
    }
    // Puts back the saved point instead of adding the corner again, so the result is right even if
    // the handler changed the point or moved the control.
    ~LocalPayload() { setPayloadPoint(data, saved); }
    // A copy would write the saved point back a second time, perhaps after the payload is gone.
    LocalPayload(const LocalPayload&) = delete;
    LocalPayload& operator=(const LocalPayload&) = delete;

private:
    void* data;
    Point saved;
};

// Does for a drag event what LocalPayload does for other payloads. The position is a plain field
// of the event, so no accessor is needed.
class LocalDrag {
public:
    LocalDrag(Zh::Rwo::DragEvent& drag, Point at) : event(drag), saved(drag.position) {
        event.position = {saved.x - at.x, saved.y - at.y};
    }
    ~LocalDrag() { event.position = saved; }
    LocalDrag(const LocalDrag&) = delete;
    LocalDrag& operator=(const LocalDrag&) = delete;

private:
    Zh::Rwo::DragEvent& event;
    Point saved;
};

} // namespace

SubFormControl::SubFormControl() {
    setTransparent(false);
}

SubFormControl::~SubFormControl() {
    // The container lets go of the form before it is deleted, so no entry is left pointing at a
    // dead form. This control owns the form; deleting null does nothing if none was made.
    removeAllForms();
    delete innerForm;
}

// Gives null without a class name, the registered form if the name is known, and a plain Form if
// it is not. loadResources() turns the null into a plain Form as well, so a load does not fail for
// want of a class.
Form* SubFormControl::createForm() {
    if (formClassName.empty()) return nullptr;
    if (Form* made = createRegisteredForm(formClassName)) return made;
    return new Form;
}

// ---- Loading ----

void SubFormControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    setParent(owner->getContainer());
    // Without a resource manager nothing can be loaded: no inner form is made and the timer stays
    // off.
    if (owner->getResourceManager() == nullptr) return;
    // The form is made on the first load only. unloadResources() keeps it, so a later load just
    // loads its resources again.
    if (innerForm == nullptr) {
        innerForm = createForm();
        if (innerForm == nullptr) innerForm = new Form;
        innerForm->setResourceManager(owner->getResourceManager());
        // This must be tested after createForm(), because an override may change the id there: the
        // stacked control sets it to 0 and so takes the branch without a resource.
        if (formId != 0) {
            loadAndAppendForm(innerForm, formId, true);
            const Rect& at = getRect();
            // A resizable form takes the control's size; with any other form the control takes the
            // form's. A fixed form of 200 by 100 in a control at (10, 20) gives the rectangle (10,
            // 20, 210, 120).
            if (innerForm->isResizable()) {
                resizeForm(innerForm, at.width(), at.height());
            } else {
                const Point size = innerForm->getSize();
                // The base setRect() is called on purpose: the one of this class would try to
                // resize the form that has just set the size.
                Control::setRect({at.left, at.top, at.left + size.x, at.top + size.y});
            }
        } else {
            innerForm->setSize({getRect().width(), getRect().height()});
            appendForm(innerForm, true);
        }
    }
    innerForm->loadResources();
    // isTransparent() and getOpaqueRegion() answer differently once there is an inner form, so the
    // owner must work out its layers anew.
    owner->markLayersDirty();
    // setFormId() comes back here without an unload in between; the flag keeps the timer from
    // being started twice.
    if (!timerRunning) {
        startTimer(0, 0);
        timerRunning = true;
    }
}

void SubFormControl::unloadResources() {
    // The timer is stopped first, so it does not run on for a form whose resources are gone.
    if (timerRunning) {
        stopTimer(0);
        timerRunning = false;
    }
    if (innerForm != nullptr) innerForm->unloadResources();
    Control::unloadResources();
}

void SubFormControl::layoutChanged() {
    if (getForm() != nullptr) setParent(getForm()->getContainer());
}

void SubFormControl::setFormId(std::int32_t newId) {
    if (newId == formId) return;
    formId = newId;
    // Before the first load only the id is stored. The return also matters to a createForm() that
    // calls this from within loadResources(): innerForm is still null then, so the load is not
    // entered a second time.
    if (innerForm == nullptr) return;
    removeAllForms();
    Form* old = innerForm;
    // The member is cleared before the delete, so a call that comes back from the dying form finds
    // no form here.
    innerForm = nullptr;
    delete old;
    if (Form* owner = getForm()) {
        // The timer stays; only the form is made anew.
        loadResources(owner);
    }
}

void SubFormControl::setRect(const Rect& value) {
    Rect placed = value;
    // The form has the last word on the size. Asked for 300 by 200 at (10, 20), a form that stays
    // at 200 by 100 makes the control's rectangle (10, 20, 210, 120). With an unchanged rectangle
    // the form is left alone.
    if (innerForm != nullptr && !(value == getRect())) {
        // Done before the resize, while the form still has the old size.
        innerForm->invalidateAll();
        innerForm->resize({value.width(), value.height()});
        const Point size = innerForm->getSize();
        placed.right = placed.left + size.x;
        placed.bottom = placed.top + size.y;
        // The container's entry has a rectangle of its own, which must follow the form's new size.
        if (FormContainer::Entry* entry = entryOf(innerForm)) {
            entry->right = entry->left + size.x;
            entry->bottom = entry->top + size.y;
        }
        innerForm->markLayersDirty();
    }
    Control::setRect(placed);
}

// ---- Events ----

bool SubFormControl::handleEvent(std::int32_t eventId, void* payload) {
    if (innerForm == nullptr) return Control::handleEvent(eventId, payload);
    // Events in this range carry a point, which the inner form expects relative to its own corner.
    // Its answer is final: the base class is not asked.
    if (eventId >= 1000 && eventId <= 1099) {
        const LocalPayload local(payload, corner());
        return innerForm->sendEvent(eventId, payload);
    }
    switch (eventId) {
    case Zh::Rwo::kDragOverEvent: {
        // The position is back in the owner's coordinates as soon as sendEvent() has returned.
        const LocalDrag local(*static_cast<Zh::Rwo::DragEvent*>(payload), corner());
        return innerForm->sendEvent(eventId, payload);
    }
    case Zh::Rwo::kDropEvent:
    case Zh::Rwo::kDragLeaveEvent:
        return false;
    case kMouseCaptureLostEvent:
        innerForm->sendEvent(eventId, payload);
        // The qualified call gives back only the control's capture; releaseMouse() of this class
        // would run the container's part too.
        Control::releaseMouse();
        return true;
    case kHintQueryEvent: {
        bool answered = false;
        {
            // The inner block ends the shift before Control::handleEvent() gets the same payload,
            // which it must see in the owner's coordinates.
            const LocalPayload local(payload, corner());
            answered = innerForm->sendEvent(eventId, payload);
        }
        return answered || Control::handleEvent(eventId, payload);
    }
    case kHighlightMovedEvent:
        // The base class is told first, but the inner form's answer is the one returned.
        Control::handleEvent(eventId, payload);
        return innerForm->sendEvent(eventId, payload);
    default:
        return innerForm->sendEvent(eventId, payload);
    }
}

// ---- Regions and drawing ----

bool SubFormControl::isTransparent() const {
    // Without a form nothing covers the area, so what lies behind has to be drawn.
    return innerForm == nullptr || innerForm->isTransparent();
}

bool SubFormControl::getOpaqueRegion(Region& region) const {
    // An opaque form covers the whole rectangle. A transparent one may still have opaque parts;
    // these come in its own coordinates and are moved to the owner's.
    if (!isTransparent()) {
        region.setRect(getRect());
        return true;
    }
    if (innerForm == nullptr || !innerForm->getOpaqueRegion(region)) return false;
    region.offset(getRect().left, getRect().top);
    return true;
}

bool SubFormControl::getRegion(Region& region, std::uint32_t bits) const {
    // Joins the control's own invalid region with that of the inner form. The bits apply to the
    // control alone.
    const bool own = Control::getRegion(region, bits);
    if (innerForm == nullptr) return own;
    Region inner;
    if (!innerForm->collectInvalidRegion(inner, 0)) return own;
    inner.offset(getRect().left, getRect().top);
    // If the control had no region of its own, the inner one replaces what is in the caller's
    // region instead of being joined to it.
    if (!own) {
        region.takeFrom(inner);
        return !region.isEmpty();
    }
    Region::unionRegions(region, region, inner);
    return true;
}

void SubFormControl::validate() {
    Control::validate();
    // getRegion() reports both regions, so both must be cleared, or the inner one would be
    // reported again.
    if (innerForm != nullptr) innerForm->clearInvalidRegion();
}

void SubFormControl::drawRegion(Zh::Rwo::Picture& picture, const Region& region) {
    if (innerForm != nullptr) {
        // The region moves by minus the corner and the origin by plus the corner. With the corner
        // at (40, 10) and the origin at (5, 5), a region point (50, 30) becomes (10, 20) and the
        // origin (45, 15), which meets the same pixel.
        const Point origin = picture.getOrigin();
        Region local;
        // The shift is made on a copy, since the caller's region is needed unshifted below.
        region.copyTo(local);
        local.offset(-getRect().left, -getRect().top);
        {
            // The block ends the saver before Control::drawRegion(), which draws over the form in
            // the owner's coordinates.
            const Zh::Rwo::PictureStateSaver saver(picture, getRect());
            picture.setOrigin({origin.x + getRect().left, origin.y + getRect().top});
            innerForm->draw(picture, local);
        }
    }
    Control::drawRegion(picture, region);
}

// ---- Record ----

bool SubFormControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // As unsigned, a negative version counts as too new.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kSubFormUnit, kSubFormVersionLine, "Invalid SubForm control resource version!");
    if (version == 0) return false;
    formClassName = stream.readString();
    formId = stream.readInt32();
    return stream.isGood();
}

bool SubFormControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // read() takes version, class name and id in this order.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeString(formClassName);
    stream.writeInt32(formId);
    return stream.isGood();
}

// ---- The container's operations ----

void SubFormControl::controlDisabled(Form*, Control* control) {
    // This control is the inner form's container, so what the form reports is passed up to the
    // form the control sits on. Without one the report is dropped.
    if (getForm() != nullptr) getForm()->onControlEnabledChanged(control);
}

void SubFormControl::controlHidden(Form*, Control* control) {
    if (getForm() != nullptr) getForm()->onControlVisibilityChanged(control);
}

void SubFormControl::setHighlight(Form*, Control* control, bool on) {
    if (getForm() != nullptr) getForm()->setHighlight(control, on);
}

bool SubFormControl::setKeyboardTarget(Form*, Zh::Rwo::EventTarget* target, bool on) {
    // False without an owner tells the inner form that it did not get the keyboard.
    return getForm() != nullptr && getForm()->setKeyboardTarget(target, on);
}

bool SubFormControl::setKeyboardTargetClearingHighlight(Form*, Zh::Rwo::EventTarget* target, bool on) {
    return getForm() != nullptr && getForm()->setKeyboardTargetClearingHighlight(target, on);
}

void SubFormControl::opaqueAreaChanged(Form*) {
    if (getForm() != nullptr) getForm()->markLayersDirty();
}

bool SubFormControl::captureMouse(Form* inner) {
    // Both captures are needed: the container's for the inner form, the control's so that the
    // owner sends the mouse here at all. The caller gets the container's answer.
    const bool answer = FormContainer::captureMouse(inner);
    Control::captureMouse();
    return answer;
}

bool SubFormControl::releaseMouse() {
    const bool answer = FormContainer::releaseMouse();
    Control::releaseMouse();
    return answer;
}

void SubFormControl::setCursor(Form* inner, Zh::Rwo::CursorHandle cursor) {
    FormContainer::setCursor(inner, cursor);
    forwardCursor(cursor);
}

void SubFormControl::resetCursor() {
    Control::resetCursor();
    FormContainer::resetCursor();
}

void SubFormControl::rectToContainer(Form*, Rect& area) {
    // Container coordinates are those of the owner form: with the corner at (40, 10), the form's
    // (10, 20) is the container's (50, 30).
    area = {area.left + getRect().left, area.top + getRect().top, area.right + getRect().left,
            area.bottom + getRect().top};
}

void SubFormControl::pointToContainer(Form*, Point& point) {
    point = {point.x + getRect().left, point.y + getRect().top};
}

void SubFormControl::pointToForm(Form*, Point& point) {
    // The inverse of pointToContainer(); the two must change together.
    point = {point.x - getRect().left, point.y - getRect().top};
}

void SubFormControl::pointToScreen(Form* inner, Point& point) {
    // Goes up in two steps, from the inner form to the owner and from there on by the owner's own
    // conversion. Without an owner the point stays as it came.
    if (getForm() == nullptr) return;
    pointToContainer(inner, point);
    getForm()->pointToScreen(point);
}

void SubFormControl::pointToWindow(Form* inner, Point& point) {
    if (getForm() == nullptr) return;
    pointToContainer(inner, point);
    getForm()->pointToWindow(point);
}

void SubFormControl::rectToScreen(Form* inner, Rect& area) {
    if (getForm() == nullptr) return;
    rectToContainer(inner, area);
    getForm()->rectToScreen(area);
}

void SubFormControl::rectToWindow(Form* inner, Rect& area) {
    if (getForm() == nullptr) return;
    rectToContainer(inner, area);
    getForm()->rectToWindow(area);
}

Control* SubFormControl::findControlAt(std::int32_t x, std::int32_t y, std::int32_t* binding) {
    // The coordinates are the owner's, and the control found is one inside the inner form. Without
    // a form the binding is not written.
    if (innerForm == nullptr) return nullptr;
    return innerForm->findControlAt(x - getRect().left, y - getRect().top, binding);
}

} // namespace Vesk
