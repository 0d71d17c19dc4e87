// The stacked form: several forms in one place, one of them shown.
#include "kv70/toolkit/Forms/StackedForm.h"

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

// The forms are taken out here, while this class's own members still exist, because removeAllForms
// also resets them.
StackedForm::~StackedForm() {
    removeAllForms();
}

// ---- Switching ----

void StackedForm::showForm(std::int32_t id) {
    // Asking for the current form again must not touch previousFormId, or the form to fall back on
    // would be lost. An id that no entry has changes nothing either.
    if (currentForm != nullptr && currentForm->getResourceId() == id) return;
    for (std::int32_t i = 0; i < getFormCount(); ++i) {
        Form* form = getEntry(i).form;
        if (form->getResourceId() != id) continue;
        if (currentForm != nullptr) previousFormId = currentForm->getResourceId();
        makeCurrent(form);
        return;
    }
}

// While the stack is hidden only the pointer moves; setVisible shows that form once the stack
// itself is shown. While the stack is shown, setFormVisible hides the old form and sets the
// pointer.
void StackedForm::makeCurrent(Form* form) {
    if (isShown())
        setFormVisible(form, true);
    else
        currentForm = form;
}

// ---- The container's operations ----

void StackedForm::setParent(FormContainer* value) {
    // The stack is a container for its forms and a form for the container above, and keeps a link
    // upward in each base. Both are set together here and in setContainer, so they cannot point to
    // different containers.
    FormContainer::setParent(value);
    Form::setContainer(value);
}

void StackedForm::setContainer(FormContainer* value) {
    Form::setContainer(value);
    FormContainer::setParent(value);
}

std::int32_t StackedForm::appendForm(Form* form, bool visible) {
    // A full table takes nothing: the current form stays, shown.
    if (getFormCount() >= kMaxForms) return getFormCount();
    // Hidden through the base class, so currentForm still names the old form until the new one has
    // been added.
    if (visible && currentForm != nullptr) FormContainer::setFormVisible(currentForm, false);
    // A form that brings its own resource manager keeps it; otherwise it gets the frame's, if
    // there is a frame.
    if (form->getResourceManager() == nullptr) {
        if (Frame* owner = frame()) form->setResourceManager(owner->getResourceManager());
    }
    // Noted before the append, which changes the count.
    const bool first = getFormCount() == 0;
    // A resizable form adapts to the stack, while a fixed form gives the stack its size if it is
    // the first one.
    if (form->isResizable())
        form->resize(getSize());
    else if (first)
        setSize(form->getSize());
    const std::int32_t forms = FormContainer::appendForm(form, visible);
    if (visible) {
        currentForm = form;
        if (isShown() && first) invalidateAll();
    }
    return forms;
}

// A form that is not in the table is ignored. If the current form goes, a replacement is chosen
// while the table is still complete: first the previously shown form, then the first other entry,
// then none.
void StackedForm::removeForm(Form* form) {
    if (indexOf(form) < 0) return;
    if (form == currentForm) {
        // The ids must differ, because showForm returns at once for the id that is already
        // current.
        if (previousFormId != -1 && previousFormId != currentForm->getResourceId()) showForm(previousFormId);
        // A previous id that no form has any more leaves the removed form current: fall back as without one.
        if (currentForm == form) {
            Form* other = nullptr;
            for (std::int32_t i = 0; i < getFormCount() && other == nullptr; ++i)
                if (getEntry(i).form != form) other = getEntry(i).form;
            if (other == nullptr) {
                currentForm = nullptr;
                invalidateAll();
            } else {
                makeCurrent(other);
            }
        }
        // Switching through showForm has just recorded the id of the form being removed, so it is
        // wiped to keep a later removal from looking for it.
        previousFormId = -1;
    }
    // The form can still be visible here, for instance when it was the last one and nothing
    // replaced it.
    if (form->isShown()) FormContainer::setFormVisible(form, false);
    FormContainer::removeForm(form);
}

void StackedForm::removeAllForms() {
    // The pointer is cleared first, so events arriving during the removal find no current form.
    currentForm = nullptr;
    previousFormId = -1;
    FormContainer::removeAllForms();
}

// The old form is hidden before the new one appears, which keeps two forms from being shown
// together. Hiding the current form leaves it current, so showing the stack again brings it back.
void StackedForm::setFormVisible(Form* form, bool visible) {
    if (indexOf(form) < 0) return;
    if (visible && currentForm != nullptr && currentForm != form)
        FormContainer::setFormVisible(currentForm, false);
    FormContainer::setFormVisible(form, visible);
    if (visible) currentForm = form;
}

void StackedForm::controlDisabled(Form*, Control* control) {
    // The container above knows the stack and not the forms inside it, so the stack passes itself
    // as the form. The other forwarding methods do the same, and without a parent nothing happens.
    if (FormContainer* above = getParent()) above->controlDisabled(this, control);
}

void StackedForm::controlHidden(Form*, Control* control) {
    if (FormContainer* above = getParent()) above->controlHidden(this, control);
}

void StackedForm::setHighlight(Form*, Control* control, bool on) {
    if (FormContainer* above = getParent()) above->setHighlight(this, control, on);
}

bool StackedForm::setKeyboardTarget(Form*, Zh::Rwo::EventTarget* target, bool on) {
    FormContainer* above = getParent();
    // With no container above, the request fails.
    return above != nullptr && above->setKeyboardTarget(this, target, on);
}

bool StackedForm::setKeyboardTargetClearingHighlight(Form*, Zh::Rwo::EventTarget* target, bool on) {
    FormContainer* above = getParent();
    return above != nullptr && above->setKeyboardTargetClearingHighlight(this, target, on);
}

void StackedForm::setCursor(Form* form, Zh::Rwo::CursorHandle cursor) {
    FormContainer::setCursor(form, cursor);
    if (FormContainer* above = getParent()) above->setCursor(this, cursor);
}

bool StackedForm::captureMouse(Form* form) {
    // The base call deals with the inner form first; only if it succeeds is the capture asked for
    // the stack as a whole, and then the answer from above is the result.
    const bool took = FormContainer::captureMouse(form);
    FormContainer* above = getParent();
    if (took && above != nullptr) return above->captureMouse(this);
    return took;
}

bool StackedForm::releaseMouse() {
    const bool held = FormContainer::releaseMouse();
    FormContainer* above = getParent();
    // The capture above is released only if one was held here, so a stray call does not end a
    // capture that belongs to another form.
    if (held && above != nullptr) return above->releaseMouse();
    return held;
}

void StackedForm::updateFormSize(Form* form) {
    FormContainer::updateFormSize(form);
    // The stack's own size may matter to the container above, so the news is passed on for the
    // stack too.
    if (FormContainer* above = getParent()) above->updateFormSize(this);
}

void StackedForm::pointToScreen(Form*, Point& point) {
    // No offset is added, because the inner forms share the stack's origin. Without a parent the
    // point stays as it is, and the other conversions work alike.
    if (FormContainer* above = getParent()) above->pointToScreen(this, point);
}

void StackedForm::pointToWindow(Form*, Point& point) {
    if (FormContainer* above = getParent()) above->pointToWindow(this, point);
}

void StackedForm::rectToScreen(Form*, Rect& rect) {
    if (FormContainer* above = getParent()) above->rectToScreen(this, rect);
}

void StackedForm::rectToWindow(Form*, Rect& rect) {
    if (FormContainer* above = getParent()) above->rectToWindow(this, rect);
}

bool StackedForm::dispatchEvent(std::int32_t eventId, void* payload) {
    return handleEvent(eventId, payload);
}

// ---- The form's operations, through the current form ----

bool StackedForm::handleEvent(std::int32_t eventId, void* payload) {
    // Events reach the current form alone; with none the event counts as unhandled.
    return currentForm != nullptr && currentForm->sendEvent(eventId, payload);
}

bool StackedForm::routeMouseEvent(std::int32_t eventId, void* payload) {
    // Skips any choice by position, since a single form takes the mouse.
    return handleEvent(eventId, payload);
}

bool StackedForm::load(std::int32_t) {
    // A stack has no record of its own, so loading, reading and writing all report failure and
    // leave the stream untouched.
    return false;
}

bool StackedForm::read(Zh::Zbl::Stream&) {
    return false;
}

bool StackedForm::write(Zh::Zbl::Stream&) {
    return false;
}

// Ignores the control, so ownership stays with the caller.
void StackedForm::addControl(Control*) {}

void StackedForm::setSize(Point value) {
    Form::setSize(value);
    // Read back after the base call, because Form may have raised the request to the minimum size.
    // Hidden forms are resized too, so they fit when their turn comes.
    const Point own = getSize();
    for (std::int32_t i = 0; i < getFormCount(); ++i) {
        Form* form = getEntry(i).form;
        form->resize(own);
        FormContainer::updateFormSize(form);
    }
}

void StackedForm::setVisible(bool value) {
    Form::setVisible(value);
    // The current form follows the stack; the others are left as they are.
    if (currentForm != nullptr) currentForm->setVisible(value);
}

bool StackedForm::isTransparent() const {
    // An empty stack counts as opaque.
    return currentForm != nullptr && currentForm->isTransparent();
}

void StackedForm::resetCursor() {
    // The cursor is reset in the form, in the container base and in the container above, matching
    // the two levels that setCursor reaches.
    Form::resetCursor();
    FormContainer::resetCursor();
    if (FormContainer* above = getParent()) above->resetCursor();
}

bool StackedForm::collectInvalidRegion(Region& region, std::int32_t bits) {
    if (isInvalidAll()) {
        Form::collectInvalidRegion(region, bits);
        if (currentForm != nullptr) {
            // The stack's own region is the answer here, so what the current form reports goes
            // into a region that is thrown away.
            Region dropped;
            currentForm->collectInvalidRegion(dropped, bits);
        }
        return !region.isEmpty();
    }
    const bool collected = currentForm != nullptr && currentForm->collectInvalidRegion(region, bits);
    if (collected || currentForm == nullptr) {
        Region own;
        Form::collectInvalidRegion(own, bits);
        Region united;
        Region::unionRegions(united, region, own);
        // The union is built in a separate region and then moved into the result, so region is not
        // written while it is still an input.
        region.takeFrom(united);
        Form::clearInvalidRegion();
    } else {
        // The current form had nothing to report, so the stack's own region is collected straight
        // into the result.
        Form::collectInvalidRegion(region, bits);
    }
    return !region.isEmpty();
}

void StackedForm::clearInvalidRegion() {
    // Both levels are cleared; clearing one alone would have the other's area reported and drawn
    // again.
    Form::clearInvalidRegion();
    if (currentForm != nullptr) currentForm->clearInvalidRegion();
}

bool StackedForm::draw(Zh::Rwo::Picture& picture, const Region& region) {
    // With no current form the stack draws itself as a plain form.
    if (currentForm == nullptr) return Form::draw(picture, region);
    const Point own = getSize();
    // The saver is given the stack's own bounds, not the inner form's, which may have another size
    // if it is fixed.
    const Zh::Rwo::PictureStateSaver saver(picture, Rect{0, 0, own.x, own.y});
    return currentForm->draw(picture, region);
}

Control* StackedForm::findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) {
    // The coordinates pass through unchanged, as the current form lies at the stack's origin.
    return currentForm != nullptr ? currentForm->findControlAt(x, y, bindingId) : nullptr;
}

Control* StackedForm::findControlByBinding(std::int32_t bindingId) {
    return currentForm != nullptr ? currentForm->findControlByBinding(bindingId) : nullptr;
}

} // namespace Vesk
