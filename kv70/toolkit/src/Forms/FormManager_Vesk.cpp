// The form manager: the window's forms, overlay, highlight, keyboard target, hints and redraw.
#include "kv70/toolkit/Forms/FormManager.h"

#include <algorithm>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

FormManager::FormManager() {
    // The overlay is a form kept outside entries, so loops over entries pass it by and each path
    // that needs it names it.
    overlay.setContainer(this);
    overlay.setVisible(false);
    // The forms show around what the overlay holds: a background of its own would wash over them.
    overlay.getBackground().setType(DETAIL::PanelItem::kNone);
}

FormManager::~FormManager() {
    // Hiding a shown overlay walks the entries and marks their forms for redraw, so those forms
    // must still be alive when the manager is destroyed.
    hideOverlay();
}

Form* FormManager::singleForm() const {
    // Null stands for no form as well as for two or more. A hidden form still counts.
    return count == 1 ? entries[0].form : nullptr;
}

Form* FormManager::singleResizableForm() const {
    Form* form = singleForm();
    return form != nullptr && form->isResizable() ? form : nullptr;
}

Point FormManager::getMaxFormSize() const {
    Point size;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!entries[i].form->isShown()) continue;
        // Entries hold container coordinates, so the largest right and bottom edges give the
        // extent from the origin. Forms of 300x100 and 200x50 stacked have bottoms 100 and 150,
        // which gives {300, 150}.
        size.x = std::max(size.x, entries[i].right);
        size.y = std::max(size.y, entries[i].bottom);
    }
    return size;
}

// ---- Events ----

bool FormManager::handleEvent(std::int32_t eventId, void* payload) {
    // A shown overlay is offered mouse and key events first; what it does not take goes on to
    // handleMain like any other event.
    if (overlay.isShown()) {
        const std::int32_t eventClass = Zh::Rwo::getEventClass(eventId);
        if (eventClass == Zh::Rwo::kMouseButtonEvent || eventClass == Zh::Rwo::kKeyDownEvent) {
            // The hint is updated before the overlay sees the move, because a move that the
            // overlay takes ends here and would not reach the update in handleMain.
            if (eventId == Zh::Rwo::kMouseMoveEvent && hintsEnabled) updateHint(payloadPoint(payload));
            if (overlay.sendEvent(eventId, payload)) return true;
        } else if (eventId == Zh::Rwo::kCaptureLostEvent) {
            // The answer is dropped on purpose of the flow: handleMain still runs, so a form below
            // that holds the capture hears of the loss too.
            overlay.sendEvent(kMouseCaptureLostEvent, payload);
        }
    }
    return handleMain(eventId, payload);
}

bool FormManager::handleWindowEvent(std::int32_t eventId, void* payload, bool& handled) {
    // The return value says whether the event ends here, and handled is then the answer for the
    // window. A false return sends the event along the ordinary route.
    handled = false;
    switch (eventId) {
    case Zh::Rwo::kResizedEvent:
        if (autoFit && owner != nullptr) {
            Point client = owner->getClientSize();
            // A client area of 0x0 is treated as 1x1, so a form is not resized to nothing.
            client = {std::max(client.x, 1), std::max(client.y, 1)};
            if (client != getMaxFormSize()) {
                // With autoFit off, a formChanged that comes out of this resize repaints the
                // window but does not set the client size, so form and window do not chase each
                // other.
                autoFit = false;
                fitSingleFormToWindow(client);
                autoFit = true;
            }
        }
        break;
    case Zh::Rwo::kCaptureLostEvent:
        handled = dispatchEvent(kMouseCaptureLostEvent, payload);
        return true;
    case Zh::Rwo::kFocusLostEvent:
        releaseKeyboard();
        handled = true;
        return true;
    case Zh::Rwo::kSizeLimitsEvent:
        if (Form* form = singleResizableForm()) {
            auto& limits = *static_cast<Zh::Rwo::SizeLimits*>(payload);
            // The flag is added to those already set. Without a single resizable form the limits
            // stay as they came in, yet the event still counts as handled.
            limits.flags |= Zh::Rwo::SizeLimits::kHasMinimum;
            limits.minWidth = form->getMinimumSize().x;
            limits.minHeight = form->getMinimumSize().y;
        }
        handled = true;
        return true;
    case Zh::Rwo::kPreferredSizeEvent:
        if (Form* form = singleResizableForm()) *static_cast<Point*>(payload) = form->getDefaultSize();
        handled = true;
        return true;
    default:
        // Ids from 1000000 to 1000999 go to the single form like a resize does. Its answer is not
        // used, so handled stays false for both.
        if (eventId < 1000000 || eventId > 1000999) return false;
        break;
    }
    if (Form* form = singleForm()) form->sendEvent(eventId, payload);
    return true;
}

bool FormManager::handleMain(std::int32_t eventId, void* payload) {
    const std::int32_t eventClass = Zh::Rwo::getEventClass(eventId);
    // The keyboard target comes before everything else, but a key it refuses still travels on to
    // the window handling and the forms.
    if (keyTarget != nullptr && eventClass == Zh::Rwo::kKeyDownEvent &&
        keyTarget->sendEvent(eventId, payload))
        return true;
    bool windowHandled = false;
    if (handleWindowEvent(eventId, payload, windowHandled)) return windowHandled;
    if (eventId == Zh::Rwo::kMouseButtonEvent && hintsEnabled && kHintHideOnButton) {
        // This also stops the countdowns, so a hint that was waiting does not come up after the
        // click.
        resetHint();
    } else if (overlay.isShown()) {
        if (eventId == Zh::Rwo::kWheelEvent) {
            // The wheel goes to the overlay's control by its id, not by the pointer position,
            // before the forms get it.
            Control* control = overlay.findControl(overlayControlId);
            if (control != nullptr && control->sendEvent(eventId, payload)) return true;
        } else if (eventId == kHintQueryEvent && hintQueriesToOverlay &&
                   overlay.sendEvent(eventId, payload)) {
            return true;
        }
    }
    const bool handled = dispatchEvent(eventId, payload);
    // The target is read after the dispatch because a handler may have set or cleared it. While
    // there is one, an unhandled button event whose action is not 2 ends the keyboard input, and
    // an unhandled move leaves the hint as it was.
    if (keyTarget != nullptr) {
        if (handled) return true;
        if (eventId == Zh::Rwo::kMouseButtonEvent &&
            static_cast<const Zh::Rwo::MouseEvent*>(payload)->action != 2)
            releaseKeyboard();
        return false;
    }
    if (handled) return true;
    // The query that updateHint sends comes back through handleMain with another event id, so it
    // does not reach this line again.
    if (eventId == Zh::Rwo::kMouseMoveEvent && hintsEnabled) updateHint(payloadPoint(payload));
    return false;
}

void FormManager::tick(void* payload) {
    // A tick that arrives while tickDepth is raised is dropped whole, for the overlay, the forms
    // and the hint countdowns alike.
    if (tickDepth > 0) return;
    if (overlay.isShown()) overlay.sendEvent(Zh::Rwo::kTimerEvent, payload);
    FormContainer::tick(payload);
    if (hintsEnabled) tickHint();
}

// ---- Hints ----

bool FormManager::queryHint(String& text) {
    HintQuery query;
    // The query uses the point of the last updateHint, so a tick without a mouse event of its own
    // can ask about the same place.
    query.point = lastMousePoint;
    // A handler may take the query without filling it in, so the answered flag and the length are
    // tested too. On failure text stays untouched.
    if (!handleMain(kHintQueryEvent, &query) || !query.answered || query.answer.size() == 0) return false;
    text = query.translate ? prepareHintText(query.answer) : query.answer;
    return true;
}

void FormManager::resetHint() {
    hideHint();
    // The value -1 means stopped: tickHint does nothing while both countdowns are negative.
    showCountdown = -1;
    repeatCountdown = -1;
}

void FormManager::updateHint(Point point) {
    lastMousePoint = point;
    String text;
    if (queryHint(text)) {
        hintPosition = {point.x + kHintOffset.x, point.y + kHintOffset.y};
        // Each move over something with a hint starts the delay again, so the pointer has to rest
        // first. The counts are in ticks: a delay of 5 shows the hint on the fifth tick.
        showCountdown = kHintShowDelay;
        repeatCountdown = kHintRepeatInterval;
    } else {
        resetHint();
    }
}

void FormManager::tickHint() {
    String text;
    if (showCountdown > 0) {
        if (--showCountdown > 0) return;
        // The text is asked for again at the moment of showing, since the answer may have changed
        // or gone during the delay.
        if (queryHint(text)) {
            showHint(hintPosition, text, true);
        } else {
            showCountdown = -1;
            repeatCountdown = -1;
        }
        return;
    }
    if (repeatCountdown < 0) return;
    // From here the hint is refreshed each time the interval runs out. An interval of 0 would pass
    // this test and refresh on each tick.
    if (repeatCountdown > 0 && --repeatCountdown > 0) return;
    if (queryHint(text)) {
        showHint(hintPosition, text, false);
        repeatCountdown = kHintRepeatInterval;
    } else {
        resetHint();
    }
}

void FormManager::setHintsEnabled(bool on) {
    hintsEnabled = on;
    // Switching hints on starts no countdown; the next mouse move does that.
    if (!on) resetHint();
}

// ---- Layout ----

void FormManager::removeAllForms() {
    // The overlay goes first, while the entries still hold the forms it has to mark for redraw.
    hideOverlay();
    FormContainer::removeAllForms();
}

void FormManager::formChanged(Form* form) {
    // Calls that come back while the layout runs, such as from setting the client size below,
    // return at once and leave the entries to this pass.
    if (busy) return;
    busy = true;
    // While this is raised invalidateForms returns early, so no redraw request goes out with the
    // entries half moved.
    ++redrawSuspended;
    std::int32_t y = 0;
    bool moving = form == nullptr;
    for (std::int32_t i = 0; i < count; ++i) {
        Entry& entry = entries[i];
        // This comes before the test for hidden forms, so hiding a form still moves those below
        // it. Null moves them all. With heights 100, 50 and 30, growing the second to 70 leaves
        // the first alone and puts the others at 100 to 170 and 170 to 200.
        if (entry.form == form) moving = true;
        if (!entry.form->isShown()) continue;
        const Point size = entry.form->getSize();
        if (moving) {
            entry = {entry.form, 0, y, size.x, y + size.y};
            entry.form->invalidateAll();
        }
        // Forms above the changed one add their height too, though their entries are not
        // rewritten, so the first moved form lands right under them.
        y += size.y;
    }
    --redrawSuspended;
    if (highlightForm != nullptr && !highlightForm->isShown()) endHighlight();
    const Point largest = getMaxFormSize();
    overlay.setSize(largest);
    if (owner != nullptr && !owner->isWindowMissing()) {
        if (!autoFit) {
            owner->repaint();
        } else if (owner->getClientSize() != largest) {
            // The resize event caused by setting the client size finds autoFit off and does not
            // fit the form back to the window.
            autoFit = false;
            owner->setClientSize(largest);
            autoFit = true;
        }
    }
    busy = false;
}

void FormManager::invalidateForms(Form*) {
    if (redrawSuspended > 0) return;
    FormContainer::invalidateForms(nullptr);
}

void FormManager::fitSingleFormToWindow(Point size) {
    Form* form = singleResizableForm();
    // An equal size stops here and costs no layout pass.
    if (form == nullptr || form->getSize() == size) return;
    resizeForm(form, size.x, size.y);
}

// ---- Highlight, keyboard, capture, cursor ----

void FormManager::endHighlight() {
    if (highlightControl == nullptr) return;
    Control* previous = highlightControl;
    // Both fields are cleared before anything is sent, so a handler that calls endHighlight again
    // returns at its first test. The local copy keeps the control for the last step.
    highlightControl = nullptr;
    highlightForm = nullptr;
    HighlightMoved moved;
    dispatchEvent(kHighlightMovedEvent, &moved);
    releaseKeyboard();
    previous->setHighlighted(false);
}

void FormManager::setHighlight(Form* form, Control* control, bool on) {
    if (!on) {
        // A null control means whichever is highlighted. A request to switch off some other
        // control changes nothing.
        if (control == nullptr || control == highlightControl) endHighlight();
        return;
    }
    if (control != highlightControl) {
        // The old control loses the highlight before the new one is stored, since endHighlight
        // clears both fields.
        endHighlight();
        if (owner != nullptr) owner->takeKeyboardFocus();
        highlightControl = control;
        highlightForm = form;
    }
    control->setHighlighted(true);
}

void FormManager::controlDisabled(Form*, Control* control) {
    if (control == highlightControl) endHighlight();
}

void FormManager::controlHidden(Form*, Control* control) {
    if (control == highlightControl) endHighlight();
}

bool FormManager::setKeyboardTarget(Form*, Zh::Rwo::EventTarget* target, bool on) {
    if (on) {
        keyTarget = target;
        if (owner != nullptr) owner->takeKeyboardFocus();
        return true;
    }
    // Whatever target is set is dropped, whoever asks, and it is not told; releaseKeyboard is the
    // path that sends it the ended event. Without an owner the result is false.
    keyTarget = nullptr;
    return owner != nullptr && owner->releaseKeyboardFocus();
}

bool FormManager::setKeyboardTargetClearingHighlight(Form* form, Zh::Rwo::EventTarget* target, bool on) {
    // Ending the highlight also releases the keyboard, so it has to come before the new target is
    // set, or it would clear that target again.
    if (on) endHighlight();
    return setKeyboardTarget(form, target, on);
}

void FormManager::releaseKeyboard() {
    FormContainer::releaseKeyboard();
    Zh::Rwo::EventTarget* target = keyTarget;
    // The target is cleared before it is told, because a form answers this event by calling back
    // into setKeyboardTarget.
    keyTarget = nullptr;
    if (target != nullptr) target->sendEvent(kKeyboardInputEndedEvent, nullptr);
}

bool FormManager::captureMouse(Form* form) {
    if (!FormContainer::captureMouse(form)) return false;
    if (owner != nullptr) owner->captureMouse();
    return true;
}

bool FormManager::releaseMouse() {
    const bool held = FormContainer::releaseMouse();
    // The window lets go only if the container held the capture, so a stray call does not release
    // it.
    if (held && owner != nullptr) owner->releaseMouse();
    return held;
}

void FormManager::setCursor(Form* form, Zh::Rwo::CursorHandle cursor) {
    FormContainer::setCursor(form, cursor);
    if (owner != nullptr) owner->setCursor(cursor);
}

void FormManager::resetCursor() {
    FormContainer::resetCursor();
    if (owner != nullptr) owner->resetCursor();
}

// ---- Coordinates ----

void FormManager::rectToContainer(Form* form, Rect& rect) {
    // The overlay has no entry and lies at the container's origin, so its coordinates are already
    // the container's.
    if (form != &overlay) FormContainer::rectToContainer(form, rect);
}

void FormManager::pointToContainer(Form* form, Point& point) {
    if (form != &overlay) FormContainer::pointToContainer(form, point);
}

void FormManager::pointToForm(Form* form, Point& point) {
    if (form != &overlay) FormContainer::pointToForm(form, point);
}

void FormManager::pointToWindow(Form* form, Point& point) {
    pointToContainer(form, point);
    if (owner != nullptr) owner->clientToWindow(point);
}

void FormManager::pointToScreen(Form* form, Point& point) {
    pointToContainer(form, point);
    if (owner != nullptr) owner->pointToScreen(point);
}

void FormManager::rectToWindow(Form* form, Rect& rect) {
    // Both corners go through the point conversion, so rectangles and points agree and the
    // overlay's case is covered there.
    Point topLeft{rect.left, rect.top};
    Point bottomRight{rect.right, rect.bottom};
    pointToWindow(form, topLeft);
    pointToWindow(form, bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void FormManager::rectToScreen(Form* form, Rect& rect) {
    Point topLeft{rect.left, rect.top};
    Point bottomRight{rect.right, rect.bottom};
    pointToScreen(form, topLeft);
    pointToScreen(form, bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ---- Overlay ----

bool FormManager::showOverlay(Control* control) {
    // The overlay holds one control at a time, so the previous one is taken out and what it
    // covered is marked first.
    hideOverlay();
    if (owner != nullptr) overlay.setResourceManager(owner->getResourceManager());
    overlay.setSize(getMaxFormSize());
    overlay.setContainer(this);
    overlay.setVisible(true);
    overlay.addControl(control);
    // The id is kept instead of the pointer, so later calls look the control up and cope with its
    // absence.
    overlayControlId = control->getId();
    return true;
}

bool FormManager::hideOverlay() {
    if (!overlay.isShown()) return true;
    // The forms draw again what the overlay's control covered: a hidden overlay draws nothing there.
    if (const Control* shown = overlay.findControl(overlayControlId)) {
        // The rectangle has to be read before removeControl below.
        const Rect covered = shown->getRect();
        for (std::int32_t i = 0; i < count; ++i) {
            Form* form = entries[i].form;
            if (!form->isShown()) continue;
            // In the form's own coordinates, which a scrolled form offsets.
            Point origin;
            form->pointToWindow(origin);
            // The overlay's coordinates become the form's by subtracting where the form begins.
            // With an origin of {0, 100}, rows 120 to 160 become 20 to 60.
            form->invalidateRect({covered.left - origin.x, covered.top - origin.y, covered.right - origin.x,
                                  covered.bottom - origin.y});
        }
    }
    overlay.removeControl(overlayControlId);
    overlay.setVisible(false);
    overlay.invalidateAll();
    return true;
}

// ---- Redraw ----

void FormManager::collectInvalidRegion(Region& region) {
    // This leaves before asking any form, because asking takes the controls' invalid marks and
    // they would be lost.
    if (redrawSuspended > 0) return;
    if (overlay.isShown()) {
        Region part;
        if (overlay.collectInvalidRegion(part, 0)) Region::unionRegions(region, region, part);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (!entry.form->isShown()) continue;
        Region part;
        if (!entry.form->collectInvalidRegion(part, 0)) continue;
        const Point size = entry.form->getSize();
        // The clip is in form coordinates and keeps a form's region from spilling into its
        // neighbour. The offset follows: rows 10 to 20 of a form at top 100 become 110 to 120.
        Region clip(Rect{0, 0, size.x, size.y});
        Region clipped;
        Region::intersectRegions(clipped, part, clip);
        clipped.offset(entry.left, entry.top);
        Region::unionRegions(region, region, clipped);
    }
    // The first draw replaces the collected region with the whole area. The forms were asked all
    // the same, so their marks are used up.
    if (firstDraw) {
        firstDraw = false;
        const Point largest = getMaxFormSize();
        if (largest.x < 1 || largest.y < 1)
            region.makeEmpty();
        else
            region.setRect({0, 0, largest.x, largest.y});
    }
}

void FormManager::drawForms(Zh::Rwo::Picture& picture, const Region& region) {
    const Point origin = picture.getOrigin();
    const auto drawOne = [&](Form& form, const Rect& rect) {
        // A cheap test on the bounds spares the region algebra for forms far from the area.
        if (!region.getBounds().intersects(rect)) return;
        Region clip(rect);
        Region local;
        Region::intersectRegions(local, region, clip);
        if (local.isEmpty()) return;
        // The region and the picture's origin move together, so the form draws in its own
        // coordinates.
        local.offset(-rect.left, -rect.top);
        picture.setOrigin({origin.x + rect.left, origin.y + rect.top});
        form.draw(picture, local);
        // A form that was left out above keeps its marks for a later draw.
        form.clearInvalidRegion();
        picture.setOrigin(origin);
    };
    for (std::int32_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (entry.form->isShown()) drawOne(*entry.form, {entry.left, entry.top, entry.right, entry.bottom});
    }
    // The overlay is drawn after the forms so that it lies on top of them.
    if (overlay.isShown()) {
        const Point size = overlay.getSize();
        drawOne(overlay, {0, 0, size.x, size.y});
    }
}

} // namespace Vesk
