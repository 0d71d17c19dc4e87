// The form container: its table of forms, their events with local points, capture and hover.
#include "kv70/toolkit/Forms/FormContainer.h"

#include <algorithm>
#include <cstring>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

// The payload must begin with x and y as two 32-bit integers. Copying the bytes avoids assuming
// the payload's type or alignment.
Point payloadPoint(const void* payload) {
    std::int32_t xy[2];
    std::memcpy(xy, payload, sizeof xy);
    return {xy[0], xy[1]};
}

void setPayloadPoint(void* payload, Point point) {
    const std::int32_t xy[2] = {point.x, point.y};
    std::memcpy(payload, xy, sizeof xy);
}

namespace {

/** Restores the payload's point however the handler leaves. */
class LocalPoint {
public:
    // The original point is saved before it is overwritten: 50, 40 with an offset of 30, 10 is
    // passed on as 20, 30.
    LocalPoint(void* payload, Point offset) : data(payload), saved(payloadPoint(payload)) {
        setPayloadPoint(data, {saved.x - offset.x, saved.y - offset.y});
    }
    ~LocalPoint() { setPayloadPoint(data, saved); }
    LocalPoint(const LocalPoint&) = delete;
    LocalPoint& operator=(const LocalPoint&) = delete;

private:
    void* data;
    Point saved;
};

} // namespace

// A form that has since been given to another container keeps that one; only forms still pointing
// here are detached.
FormContainer::~FormContainer() {
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].form->getContainer() == this) entries[i].form->setContainer(nullptr);
}

std::int32_t FormContainer::indexOf(const Form* form) const {
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].form == form) return i;
    return -1;
}

// The pointer leads into the table, where removeForm moves entries down, so it must not be kept
// across a removal.
FormContainer::Entry* FormContainer::entryOf(const Form* form) {
    const std::int32_t index = indexOf(form);
    return index < 0 ? nullptr : &entries[index];
}

// The first shown form in table order wins where forms overlap. Right and bottom are exclusive:
// with forms at 0 to 100 and 100 to 200, x 100 belongs to the second.
Form* FormContainer::formAt(Point point) const {
    for (std::int32_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (!entry.form->isShown()) continue;
        if (point.x >= entry.left && point.x < entry.right && point.y >= entry.top && point.y < entry.bottom)
            return entry.form;
    }
    return nullptr;
}

// Returns the number of forms, so a full table shows as an unchanged count. A resource manager is
// lent only to a form that has none. The entry is stored before updateFormSize, which looks it up
// and replaces the requested size with the one the form really took.
std::int32_t FormContainer::addForm(Form* form, std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, bool visible) {
    if (count >= kMaxForms) return count;
    if (form->getResourceManager() == nullptr) {
        if (Frame* owner = frame()) form->setResourceManager(owner->getResourceManager());
    }
    entries[count++] = {form, left, top, right, bottom};
    form->setContainer(this);
    form->resize({right - left, bottom - top});
    form->setVisible(visible);
    updateFormSize(form);
    formChanged(form);
    return count;
}

// The form goes to the left edge below the lowest shown form: with bottoms at 40 and 90 it starts
// at y 90. Hidden forms take up no room here.
std::int32_t FormContainer::appendForm(Form* form, bool visible) {
    std::int32_t y = 0;
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].form->isShown()) y = std::max(y, entries[i].bottom);
    const Point size = form->getSize();
    return addForm(form, 0, y, size.x, y + size.y, visible);
}

std::int32_t FormContainer::loadForm(Form* form, std::int32_t formId, std::int32_t left, std::int32_t top,
                                     std::int32_t right, std::int32_t bottom, bool visible) {
    // The resource manager is filled in ahead of load, and one the form already has is kept.
    if (form->getResourceManager() == nullptr) {
        if (Frame* owner = frame()) form->setResourceManager(owner->getResourceManager());
    }
    form->load(formId);
    return addForm(form, left, top, right, bottom, visible);
}

std::int32_t FormContainer::loadAndAppendForm(Form* form, std::int32_t formId, bool visible) {
    if (form->getResourceManager() == nullptr) {
        if (Frame* owner = frame()) form->setResourceManager(owner->getResourceManager());
    }
    // Loading comes first because appendForm places the form by its current size.
    form->load(formId);
    return appendForm(form, visible);
}

void FormContainer::removeForm(Form* form) {
    const std::int32_t index = indexOf(form);
    if (index < 0) return;
    // Hiding needs the form's entry, so it happens before the table is changed.
    if (form->isShown()) setFormVisible(form, false);
    // Event routing uses these pointers without checking the table, so none may go on naming a
    // removed form.
    if (hoverForm == form) hoverForm = nullptr;
    if (captureForm == form) captureForm = nullptr;
    if (cursorForm == form) cursorForm = nullptr;
    // Later entries move down one place, which keeps the order that formAt and event delivery
    // depend on.
    std::copy(entries + index + 1, entries + count, entries + index);
    entries[--count] = {};
    form->unloadResources();
    // A removed form outlives its place here: it must not call a container that may be gone.
    if (form->getContainer() == this) form->setContainer(nullptr);
}

// Unlike removeForm, this neither hides the forms nor unloads their resources; it only detaches
// them and forgets them.
void FormContainer::removeAllForms() {
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].form->getContainer() == this) entries[i].form->setContainer(nullptr);
    std::fill(entries, entries + count, Entry{});
    count = 0;
    hoverForm = nullptr;
    captureForm = nullptr;
    cursorForm = nullptr;
}

void FormContainer::formChanged(Form* form) {
    invalidateForms(form);
}

void FormContainer::setFormVisible(Form* form, bool visible) {
    // This is a count and not a flag, so the end of a nested call does not lift an outer
    // suspension. It covers setVisible alone; the size update and formChanged follow once it is
    // lifted.
    ++redrawSuspended;
    form->setVisible(visible);
    --redrawSuspended;
    updateFormSize(form);
    formChanged(form);
}

// A form that is not in the table is left alone, so either argument may be a stranger. Both
// visibility changes are made before sizes are taken over, and the last formChanged covers the
// pair.
void FormContainer::swapForms(Form* hidden, Form* shown) {
    if (indexOf(hidden) >= 0) hidden->setVisible(false);
    if (indexOf(shown) >= 0) shown->setVisible(true);
    if (indexOf(hidden) >= 0) updateFormSize(hidden);
    if (indexOf(shown) >= 0) updateFormSize(shown);
    formChanged(nullptr);
}

// The top left corner stays where it is. The form may settle on a size other than the one asked
// for, and updateFormSize then corrects the entry.
void FormContainer::resizeForm(Form* form, std::int32_t width, std::int32_t height) {
    Entry* entry = entryOf(form);
    if (entry == nullptr) return;
    entry->right = entry->left + width;
    entry->bottom = entry->top + height;
    form->resize({width, height});
    updateFormSize(form);
    formChanged(form);
}

// False means the form already had the capture. Another holder is told of its loss before the new
// one is recorded.
bool FormContainer::captureMouse(Form* form) {
    if (captureForm == form) return false;
    if (captureForm != nullptr) releaseMouse();
    captureForm = form;
    return true;
}

bool FormContainer::releaseMouse() {
    Form* holder = captureForm;
    if (holder == nullptr) return false;
    // This is cleared before the holder is called, so a call back into releaseMouse finds no
    // capture and returns at once.
    captureForm = nullptr;
    holder->releaseMouse();
    return true;
}

// Only the form is remembered, not the cursor handle; routeMouseEvent uses it to reset the cursor
// when the hovered form is left.
void FormContainer::setCursor(Form* form, Zh::Rwo::CursorHandle) {
    cursorForm = form;
}

void FormContainer::resetCursor() {
    cursorForm = nullptr;
}

void FormContainer::releaseKeyboard() {
    if (parent != nullptr) parent->releaseKeyboard();
}

Zh::Rwo::EventTarget* FormContainer::keyboardTarget() const {
    return parent != nullptr ? parent->keyboardTarget() : nullptr;
}

void FormContainer::updateFormSize(Form* form) {
    Entry* entry = entryOf(form);
    if (entry == nullptr) return;
    const Point size = form->getSize();
    // An unchanged size ends here, which spares all the forms a repaint.
    if (size.x == entry->right - entry->left && size.y == entry->bottom - entry->top) return;
    entry->right = entry->left + size.x;
    entry->bottom = entry->top + size.y;
    formChanged(form);
}

// The form passed in is ignored: each form in the table is invalidated, hidden ones included.
void FormContainer::invalidateForms(Form*) {
    for (std::int32_t i = 0; i < count; ++i)
        entries[i].form->invalidateAll();
}

void FormContainer::tick(void* payload) {
    // A timer event that arrives while a form is still handling one is dropped, so handlers are
    // not entered twice.
    if (tickDepth > 0) return;
    ++tickDepth;
    for (std::int32_t i = 0; i < count; ++i)
        if (entries[i].form->isShown()) entries[i].form->sendEvent(Zh::Rwo::kTimerEvent, payload);
    --tickDepth;
}

// A form that is not in the table leaves the rectangle as it was; the two point conversions below
// do the same.
void FormContainer::rectToContainer(Form* form, Rect& rect) {
    if (const Entry* entry = entryOf(form)) {
        rect.left += entry->left;
        rect.right += entry->left;
        rect.top += entry->top;
        rect.bottom += entry->top;
    }
}

void FormContainer::pointToContainer(Form* form, Point& point) {
    if (const Entry* entry = entryOf(form)) {
        point.x += entry->left;
        point.y += entry->top;
    }
}

void FormContainer::pointToForm(Form* form, Point& point) {
    if (const Entry* entry = entryOf(form)) {
        point.x -= entry->left;
        point.y -= entry->top;
    }
}

Frame* FormContainer::frame() const {
    return parent != nullptr ? parent->frame() : nullptr;
}

// With no shown form at the point the result is null and bindingId is not written.
Control* FormContainer::findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) {
    Form* form = formAt({x, y});
    if (form == nullptr) return nullptr;
    Point local{x, y};
    pointToForm(form, local);
    return form->findControlAt(local.x, local.y, bindingId);
}

// Hidden forms are searched too, unlike in findControlAt, and the first match in table order is
// returned.
Control* FormContainer::findControlByBinding(std::int32_t bindingId) {
    for (std::int32_t i = 0; i < count; ++i)
        if (Control* found = entries[i].form->findControlByBinding(bindingId)) return found;
    return nullptr;
}

// The payload has to start with a point. The form's left and top are added to origin, which makes
// it the offset that LocalPoint takes off for the length of the call.
bool FormContainer::sendLocal(Form* form, std::int32_t eventId, void* payload) {
    Point origin;
    pointToContainer(form, origin);
    const LocalPoint local(payload, origin);
    return form->sendEvent(eventId, payload);
}

bool FormContainer::dispatchEvent(std::int32_t eventId, void* payload) {
    switch (Zh::Rwo::getEventClass(eventId)) {
    case Zh::Rwo::kTimerEvent:
        tick(payload);
        return true;
    case Zh::Rwo::kMouseButtonEvent:
        return routeMouseEvent(eventId, payload);
    case Zh::Rwo::kKeyDownEvent:
    case Zh::Rwo::kCommandEvent:
        // Keys and commands stop at the first shown form that handles them, so table order sets
        // who comes first.
        for (std::int32_t i = 0; i < count; ++i)
            if (entries[i].form->isShown() && entries[i].form->sendEvent(eventId, payload)) return true;
        return false;
    default:
        break;
    }
    switch (eventId) {
    case Zh::Rwo::kDragOverEvent:
    case Zh::Rwo::kDropEvent: {
        // The point is a member of the drag event, so it is converted by hand and put back both on
        // return and when the form throws.
        auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
        Form* form = formAt(drag.position);
        if (form == nullptr) return false;
        const Point saved = drag.position;
        pointToForm(form, drag.position);
        bool handled = false;
        try {
            handled = form->sendEvent(eventId, payload);
        } catch (...) {
            drag.position = saved;
            throw;
        }
        drag.position = saved;
        return handled;
    }
    case kMouseCaptureLostEvent:
        for (std::int32_t i = 0; i < count; ++i)
            if (entries[i].form->isShown()) entries[i].form->sendEvent(eventId, payload);
        // The shown forms hear of the loss first, and then the holder is released, even if it is
        // hidden.
        releaseMouse();
        return true;
    case kHintQueryEvent:
        // A hint query goes to the form that mouse moves last recorded as hovered, not to the one
        // under the payload's point.
        return hoverForm != nullptr && sendLocal(hoverForm, eventId, payload);
    default: {
        bool handled = false;
        // sendEvent stands first in the expression, so each shown form gets the event even after
        // another has handled it.
        for (std::int32_t i = 0; i < count; ++i)
            if (entries[i].form->isShown()) handled = entries[i].form->sendEvent(eventId, payload) || handled;
        return handled;
    }
    }
}

bool FormContainer::routeMouseEvent(std::int32_t eventId, void* payload) {
    // A capturing form receives the mouse wherever it is, and hovering stays frozen until the
    // capture ends.
    Form* target = captureForm != nullptr ? captureForm : formAt(payloadPoint(payload));
    // With forms at x 0 to 100 and 100 to 200, a move from 90 to 110 sends the first form a leave
    // at 110, then the second an enter at 10 and the move itself at 10. Moving onto no form clears
    // hoverForm, and the event counts as not handled.
    if (captureForm == nullptr && eventId == Zh::Rwo::kMouseMoveEvent && target != hoverForm) {
        if (hoverForm != nullptr) {
            sendLocal(hoverForm, Zh::Rwo::kMouseLeaveEvent, payload);
            if (cursorForm != nullptr) resetCursor();
        }
        hoverForm = target;
        if (target != nullptr) sendLocal(target, Zh::Rwo::kMouseEnterEvent, payload);
    }
    return target != nullptr && sendLocal(target, eventId, payload);
}

} // namespace Vesk
