// The scrollable form: a form's controls in a viewport with the pane's bars around it.
#include "kv70/toolkit/Forms/ScrollableForm.h"

#include <algorithm>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

// The pane base is given outerRect, the area the form occupies with its bars; the size of the form
// inside is kept separately by Form.
ScrollableForm::ScrollableForm() : ScrollablePane(outerRect) {
    setItemLook(kHorizontalTrack, DETAIL::PanelItem::kColour, kBarColour);
    setItemLook(kVerticalTrack, DETAIL::PanelItem::kColour, kBarColour);
    setItemLook(kCorner, DETAIL::PanelItem::kColour, kBarColour);
    setArrowStyle(1);
    setBarMargins(0, 0, 0, 0);
    setArrowSpacing(0);
}

// Sets the visible area, and lets a resizable form grow to fill it but not shrink below its
// default size. With a default of 400 by 300 and a request for 500 by 250, the form becomes 500 by
// 300 and scrolls vertically. outerRect and the form's size are both set before layout runs.
void ScrollableForm::resize(Point value) {
    outerRect = {0, 0, value.x, value.y};
    if (isResizable()) {
        Point own = Form::getDefaultSize();
        Point formSize = own;
        const Point minimum = getMinimumSize();
        if (formSize.x < value.x) formSize.x = std::max(value.x, minimum.x);
        if (formSize.y < value.y) formSize.y = std::max(value.y, minimum.y);
        Form::setSize(formSize);
    }
    layout();
    barsDirty = true;
    invalidateAll();
}

// Changes the size of the content and leaves outerRect alone, so the bars have to be laid out
// again for the new proportion.
void ScrollableForm::setSize(Point value) {
    Form::setSize(value);
    layout();
    barsDirty = true;
    invalidateAll();
}

void ScrollableForm::setDefaultSize(Point value) {
    Form::setDefaultSize(value);
    layout();
    barsDirty = true;
    invalidateAll();
}

void ScrollableForm::invalidate() {
    barsDirty = true;
    invalidateAll();
}

void ScrollableForm::loadResources() {
    // The form goes first because loading its background can change its size. Unloading runs in
    // the opposite order.
    Form::loadResources();
    ScrollablePane::loadResources(getResourceManager());
}

void ScrollableForm::unloadResources() {
    ScrollablePane::unloadResources(getResourceManager());
    Form::unloadResources();
}

// ---- Capture ----

void ScrollableForm::captureMouse() {
    // A control's capture is ended before the pane takes the mouse. The call names Form because
    // this class's own releaseMouse deals with the pane's capture alone.
    Form::releaseMouse();
    paneCapture = true;
    if (getContainer() != nullptr) getContainer()->captureMouse(this);
}

void ScrollableForm::releaseMouse() {
    if (!paneCapture) return;
    // The flag drops before the container is called, so a nested call returns at once.
    paneCapture = false;
    if (getContainer() != nullptr) getContainer()->releaseMouse();
}

// ---- Events ----

bool ScrollableForm::sendInContent(std::int32_t eventId, void* payload) {
    // Form works in content coordinates, so the scroll offset is taken off the point for the call.
    // With an offset of (0, -100), a point at (10, 20) reaches the controls as (10, 120). The
    // caller's payload gets its own point back, even when a handler throws.
    const Point saved = payloadPoint(payload);
    const Point scrolled = getOffset();
    setPayloadPoint(payload, {saved.x - scrolled.x, saved.y - scrolled.y});
    bool handled = false;
    try {
        handled = Form::handleEvent(eventId, payload);
    } catch (...) {
        setPayloadPoint(payload, saved);
        throw;
    }
    setPayloadPoint(payload, saved);
    return handled;
}

bool ScrollableForm::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == kMouseCaptureLostEvent && paneCapture) ScrollablePane::handleEvent(eventId, payload);
    // A wheel turn goes to the control under the pointer first, so that a list or a knob in the form turns
    // with it; the pane scrolls the form only when none takes it.
    if (eventId == Zh::Rwo::kWheelEvent && !paneCapture &&
        (getViewport().contains(payloadPoint(payload)) || getCaptureControl() != nullptr) &&
        sendInContent(eventId, payload))
        return true;
    if (ScrollablePane::handleEvent(eventId, payload)) {
        // These events concern the form as well as the bars, so the pane handling them does not
        // stop them here.
        if (eventId == Zh::Rwo::kTimerEvent || eventId == kMouseCaptureLostEvent ||
            eventId == kKeyboardInputEndedEvent)
            return Form::handleEvent(eventId, payload);
        // The pane took the mouse, so the pointer is no longer over the content and the hovered
        // control has to be told.
        if (eventId == Zh::Rwo::kMouseButtonEvent || eventId == Zh::Rwo::kMouseMoveEvent)
            Form::handleEvent(Zh::Rwo::kMouseLeaveEvent, payload);
        return true;
    }
    if (Zh::Rwo::getEventClass(eventId) == Zh::Rwo::kMouseButtonEvent) {
        // Outside the viewport a mouse event reaches the content only while a control holds the
        // capture, so a drag begun in a control goes on past the edge.
        if (getViewport().contains(payloadPoint(payload)) || getCaptureControl() != nullptr)
            return sendInContent(eventId, payload);
        if (eventId == Zh::Rwo::kMouseButtonEvent || eventId == Zh::Rwo::kMouseMoveEvent)
            Form::handleEvent(Zh::Rwo::kMouseLeaveEvent, payload);
        // Reported as handled although no control saw it.
        return true;
    }
    switch (eventId) {
    case Zh::Rwo::kDragOverEvent: {
        auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
        if (!getViewport().contains(drag.position)) return false;
        // A drag carries its own payload type, so the point is shifted here in the same way
        // sendInContent does it.
        const Point saved = drag.position;
        drag.position = {saved.x - getOffset().x, saved.y - getOffset().y};
        const bool handled = Form::handleEvent(eventId, payload);
        drag.position = saved;
        return handled;
    }
    case kHintQueryEvent:
        return getViewport().contains(payloadPoint(payload)) && sendInContent(eventId, payload);
    case Zh::Rwo::kDropEvent:
        return false;
    default:
        return Form::handleEvent(eventId, payload);
    }
}

// ---- Regions and drawing ----

bool ScrollableForm::collectInvalidRegion(Region& region, std::int32_t unused) {
    Region content;
    const bool any = Form::collectInvalidRegion(content, unused);
    region.makeEmpty();
    if (any) {
        // The form reports in content coordinates. Moving by the offset brings the region into
        // view coordinates, and the clip drops parts scrolled out of sight.
        content.offset(getOffset().x, getOffset().y);
        const Region view(getViewport());
        Region::intersectRegions(region, content, view);
    }
    // Dirty bars replace the region with the whole outer rectangle, which also covers any content
    // collected above.
    if (barsDirty) region.setRect(outerRect);
    return !region.isEmpty();
}

void ScrollableForm::clearInvalidRegion() {
    Form::clearInvalidRegion();
    barsDirty = false;
}

bool ScrollableForm::getOpaqueRegion(Region& region) {
    if (!isTransparent()) {
        // Stops at the viewport's right and bottom edges, so bars beyond them are not claimed as
        // opaque.
        region.setRect({0, 0, getViewport().right, getViewport().bottom});
        return true;
    }
    // A transparent form still has whatever opaque parts Form reports, shifted by the offset and
    // cut to the viewport.
    Region own;
    if (!Form::getOpaqueRegion(own)) return false;
    own.offset(getOffset().x, getOffset().y);
    const Region view(getViewport());
    Region::intersectRegions(region, own, view);
    return true;
}

bool ScrollableForm::draw(Zh::Rwo::Picture& picture, const Region& region) {
    const Rect& view = getViewport();
    Region content;
    const Region clip(view);
    Region::intersectRegions(content, region, clip);
    bool drew = false;
    if (!content.isEmpty()) {
        const Zh::Rwo::PictureStateSaver saver(picture, view);
        const Point origin = picture.getOrigin();
        // The origin moves by the offset and the region moves the opposite way, so both name the
        // same pixels. With an offset of (0, -100), rows 0 to 200 of the view ask for rows 100 to
        // 300 of the content.
        picture.setOrigin({origin.x + getOffset().x, origin.y + getOffset().y});
        content.offset(-getOffset().x, -getOffset().y);
        drew = Form::draw(picture, content);
    }
    // The bars do not scroll, so they are drawn after the saver's scope has ended and the origin
    // is back.
    drawBars(picture, region);
    return drew || !region.isEmpty();
}

Control* ScrollableForm::findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) {
    // From view to content the offset is subtracted; the conversions below go the other way and
    // add it before asking the container.
    return Form::findControlAt(x - getOffset().x, y - getOffset().y, bindingId);
}

void ScrollableForm::pointToScreen(Point& point) {
    point = {point.x + getOffset().x, point.y + getOffset().y};
    Form::pointToScreen(point);
}

void ScrollableForm::pointToWindow(Point& point) {
    point = {point.x + getOffset().x, point.y + getOffset().y};
    Form::pointToWindow(point);
}

// Rectangles take the offset as points do.
void ScrollableForm::rectToScreen(Rect& rect) {
    // Moving by the top left corner keeps the width and height.
    rect.moveTo({rect.left + getOffset().x, rect.top + getOffset().y});
    Form::rectToScreen(rect);
}

void ScrollableForm::rectToWindow(Rect& rect) {
    rect.moveTo({rect.left + getOffset().x, rect.top + getOffset().y});
    Form::rectToWindow(rect);
}

} // namespace Vesk
