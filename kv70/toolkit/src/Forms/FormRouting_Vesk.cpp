// The form's event routing, invalidation and drawing.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Rwo::Picture;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

namespace {

/** Mouse payloads (button, move, wheel) begin with the point. */
Point mousePoint(const void* payload) {
    std::int32_t xy[2];
    // The payload types differ, so the two leading integers are copied out instead of read through
    // a cast to one of them. The payload must hold at least those eight bytes.
    std::memcpy(xy, payload, sizeof xy);
    return {xy[0], xy[1]};
}

bool contains(const Control* control, Point point) {
    return control->getRect().contains(point);
}

// This is both the count above which merging may be given up and the largest number of strips that
// addStrips keeps.
constexpr std::int32_t kFewRects = 16;

std::int64_t areaOf(const Rect& rect) {
    // Widening one factor first keeps the product in 64 bits: 100000 by 100000 would overflow 32.
    return std::int64_t{rect.width()} * rect.height();
}

/** Many rectangles that cover at least half of their bounds are drawn as bounds (addStrips): the background
    and the controls between them are drawn again as they are, and each rectangle's own cost of merging,
    clipping, background and control tests goes. covered may count overlaps twice. */
bool drawsAsBounds(std::int32_t rects, std::int64_t covered, const Rect& bounds) {
    // Twenty rectangles covering 600 of a bounds area of 1000 pass, as 1200 is at least 1000.
    // Sixteen rectangles do not pass whatever they cover.
    return rects > kFewRects && 2 * covered >= areaOf(bounds);
}

/** Many rectangles drawn as bounds: the bounds of each run of them whose rows meet, top to bottom, so that
    an editor's rows of controls become one strip each and the gaps between the rows are not drawn; the one
    bounds where that leaves more than a few strips. The strips cover every rectangle and never each other. */
void addStrips(std::vector<Rect>& rects, const Rect& bounds, Region& out) {
    // Each rectangle is compared with the last strip alone, which works only when the tops come in
    // rising order.
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    std::vector<Rect> strips;
    for (const Rect& r : rects) {
        // Rows that merely touch stay apart. Rows 0 to 10, 5 to 15 and 15 to 25 give the strips 0
        // to 15 and 15 to 25.
        if (!strips.empty() && r.top < strips.back().bottom) {
            strips.back().unite(r);
            continue;
        }
        // Sixteen strips are kept; the need for a seventeenth gives up on strips and uses the
        // bounds.
        if (strips.size() == static_cast<std::size_t>(kFewRects)) {
            out.setRect(bounds);
            return;
        }
        strips.push_back(r);
    }
    out.makeEmpty();
    for (const Rect& strip : strips)
        out.addRect(strip);
}

/** The union of parts first to last, merged in pairs of halves: n parts cost n log n rectangles to merge,
    where adding them one by one to the growing union costs n squared. */
void unionOf(std::deque<Region>& parts, std::size_t first, std::size_t last, Region& out) {
    // One part ends the recursion, so the range must not be empty; collectInvalidRegion returns
    // before the call when there are no parts. Five parts split into two and three.
    if (last - first == 1) {
        parts[first].copyTo(out);
        return;
    }
    const std::size_t middle = first + (last - first) / 2;
    Region low;
    Region high;
    unionOf(parts, first, middle, low);
    unionOf(parts, middle, last, high);
    Region::unionRegions(out, low, high);
}

std::int32_t layerIndex(const Control* control) {
    // Layers outside the table count as its nearest end, so a negative layer becomes 0.
    return std::clamp(control->getLayer(), 0, Form::kLayerRegionCount - 1);
}

} // namespace

template <class Accept>
bool Form::walkControls(std::int32_t eventId, void* payload, bool stopAtFirst, Accept accept) {
    bool handled = false;
    // The walk goes from the end of the list, which is drawn last and so lies on top, down to the
    // start.
    std::size_t index = controls.size();
    while (index > 0) {
        --index;
        Control* control = controls[index];
        if (!accept(control)) continue;
        // The flag is cleared before each handler runs, so afterwards it tells of a change made
        // during that call.
        listChanged = false;
        const bool answer = control->sendEvent(eventId, payload);
        // Without stopAtFirst the walk goes on after an answer, and one answer is enough for a
        // true result.
        handled = handled || answer;
        if (answer && stopAtFirst) return true;
        if (listChanged) {
            // The handler changed the list: go on below the control where it now stands, or end with it gone.
            const auto at = std::find(controls.begin(), controls.end(), control);
            // The pointer is only compared here and not followed, since the handler may have
            // removed the control. With its place gone there is no position to go on from.
            if (at == controls.end()) return handled;
            // The loop steps down before its next use. If a control at 3 has moved to 4, the walk
            // goes on at 3.
            index = static_cast<std::size_t>(at - controls.begin());
        }
    }
    return handled;
}

bool Form::handleEvent(std::int32_t eventId, void* payload) {
    // The class is looked at first, so timer, mouse and key events do not reach the switch on the
    // exact id below.
    switch (Zh::Rwo::getEventClass(eventId)) {
    case Zh::Rwo::kTimerEvent:
        tickTimers(payload);
        return true;
    case Zh::Rwo::kMouseButtonEvent:
        return routeMouseEvent(eventId, payload);
    case Zh::Rwo::kKeyDownEvent:
        return walkControls(eventId, payload, true,
                            [](const Control* c) { return c->isVisible() && c->isEnabled(); });
    default:
        break;
    }
    switch (eventId) {
    case Zh::Rwo::kDragOverEvent: {
        const Point point = static_cast<const Zh::Rwo::DragEvent*>(payload)->position;
        return walkControls(eventId, payload, true, [&](const Control* c) {
            return c->isVisible() && c->isEnabled() && contains(c, point);
        });
    }
    case kHintQueryEvent: {
        auto& query = *static_cast<HintQuery*>(payload);
        const Point point = query.point;
        // Disabled controls are asked as well, unlike for mouse and drag events, so a greyed
        // control can still explain itself.
        if (walkControls(eventId, payload, true,
                         [&](const Control* c) { return c->isVisible() && contains(c, point); }))
            return true;
        // The form's own name answers when no control does. Without a name the query stays open
        // for others.
        if (name.empty()) return false;
        query.answer = name;
        query.answered = true;
        return true;
    }
    case Zh::Rwo::kDropEvent:
    case Zh::Rwo::kDragLeaveEvent:
        return false;
    case kMouseCaptureLostEvent:
        if (captureControl != nullptr) {
            // The control hears of the loss while it still holds the capture. If its handler has
            // already released it, releaseMouse finds nothing to do.
            captureControl->sendEvent(kMouseCaptureLostEvent, payload);
            releaseMouse();
        }
        return true;
    case kKeyboardInputEndedEvent:
        // This is how a form that was the keyboard target answers releaseKeyboard. Passing false
        // leaves the highlight alone and gives up the window's focus.
        if (container != nullptr) container->setKeyboardTargetClearingHighlight(this, nullptr, false);
        return true;
    default:
        // Other events reach the visible controls, enabled or not, and an answer does not keep
        // them from the rest.
        return walkControls(eventId, payload, false, [](const Control* c) { return c->isVisible(); });
    }
}

bool Form::routeMouseEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent:
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kWheelEvent:
        break;
    case Zh::Rwo::kMouseLeaveEvent:
        if (hoverControl != nullptr) hoverControl->sendEvent(Zh::Rwo::kMouseLeaveEvent, payload);
        // Both hover fields are cleared so that the next move counts as a fresh entry.
        hoverControl = nullptr;
        hoverCandidate = nullptr;
        resetCursor();
        return false;
    default:
        return false;
    }
    // While a control holds the capture it gets the mouse events wherever the point is, and the
    // hover state stays as it was.
    if (captureControl != nullptr) return captureControl->sendEvent(eventId, payload);
    // The candidate is a member and not a local, so dropControlRoles can clear it if a handler
    // hides or disables the control during the walk.
    hoverCandidate = nullptr;
    const Point point = mousePoint(payload);
    // Enabling decides, not visibility: a hidden control that is still enabled is hit.
    const bool handled = walkControls(eventId, payload, true, [&](Control* c) {
        if (!c->isEnabled() || c->getRect().isEmpty() || !contains(c, point)) return false;
        // The first hit is the topmost control under the pointer. It gets the hover even if it
        // refuses the event and a lower control takes it.
        if (hoverCandidate == nullptr) hoverCandidate = c;
        return true;
    });
    // The change of hover comes after the event itself, and the old control is left before the new
    // one is entered.
    if (hoverControl != hoverCandidate) {
        if (hoverControl != nullptr) {
            hoverControl->sendEvent(Zh::Rwo::kMouseLeaveEvent, payload);
            if (cursorControl != nullptr) resetCursor();
        }
        if (hoverCandidate != nullptr) hoverCandidate->sendEvent(Zh::Rwo::kMouseEnterEvent, payload);
        // The candidate is read again here. If the enter handler disabled the control,
        // dropControlRoles has made it null and no hover remains.
        hoverControl = hoverCandidate;
    }
    return handled;
}

// ---- Capture, cursor, roles ----

void Form::captureMouse(Control* control) {
    if (captureControl == control) return;
    // The container lets go of the old capture before it takes the new one. The control that loses
    // it is not told.
    if (captureControl != nullptr && container != nullptr) container->releaseMouse();
    captureControl = control;
    if (container != nullptr) container->captureMouse(this);
}

void Form::releaseMouse() {
    if (captureControl == nullptr) return;
    // The field is cleared first, so a release that comes back to this form ends at the test
    // above.
    captureControl = nullptr;
    if (container != nullptr) container->releaseMouse();
}

void Form::setCursor(Control* control, Zh::Rwo::CursorHandle cursor) {
    cursorControl = control;
    if (container != nullptr) container->setCursor(this, cursor);
}

void Form::resetCursor() {
    // A form whose controls set no cursor leaves the container's cursor alone.
    if (cursorControl == nullptr) return;
    cursorControl = nullptr;
    if (container != nullptr) container->resetCursor();
}

void Form::dropControlRoles(Control* control) {
    // The call may come after any change of state: a control that is still visible and enabled
    // keeps its roles.
    if (control->isVisible() && control->isEnabled()) return;
    if (captureControl == control) releaseMouse();
    if (hoverControl == control) hoverControl = nullptr;
    if (hoverCandidate == control) hoverCandidate = nullptr;
    if (cursorControl == control) resetCursor();
}

// ---- Control timers ----

void Form::addTimer(Control* control, std::int32_t timerId, std::int32_t interval) {
    // The last value is the countdown, which starts at the full interval.
    timers.push_back({control, timerId, interval, interval});
}

void Form::removeTimer(Control* control, std::int32_t timerId) {
    const auto found = std::find_if(timers.begin(), timers.end(), [&](const ControlTimer& t) {
        return t.control == control && t.id == timerId;
    });
    // One entry goes per call, so a timer added twice under the same id has to be removed twice.
    if (found != timers.end()) timers.erase(found);
}

void Form::removeTimersOf(const Control* control) {
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const ControlTimer& t) { return t.control == control; }),
                 timers.end());
}

void Form::tickTimers(void* payload) {
    // A control may start or stop timers while it handles its tick: the list is indexed afresh each step.
    for (std::size_t i = 0; i < timers.size(); ++i) {
        ControlTimer& timer = timers[i];
        // The tick that finds the count at 0 fires. An interval of 2 counts down on two ticks and
        // fires on the third, and an interval of 0 fires on each tick.
        if (timer.remaining != 0) {
            --timer.remaining;
            continue;
        }
        // The countdown is reset before the event is sent, because the handler may change the list
        // and leave this reference dangling.
        timer.remaining = timer.interval;
        Control* control = timer.control;
        control->sendEvent(Zh::Rwo::kTimerEvent, payload);
    }
}

// ---- Invalidation ----

void Form::invalidateRegion(const Region& region) {
    Region united;
    // The union is built in a region of its own and then moved over, so the result is not written
    // into one of its inputs.
    Region::unionRegions(united, invalidRegion, region);
    invalidRegion.takeFrom(united);
}

void Form::invalidateRect(const Rect& rect) {
    invalidRegion.addRect(rect);
}

bool Form::collectInvalidRegion(Region& region, std::int32_t) {
    if (invalidAll) {
        invalidAll = false;
        invalidRegion.makeEmpty();
        // The whole form is about to be redrawn, so single marks of the controls would only cause
        // a second draw.
        for (Control* control : controls)
            control->validate();
        const Point whole = getSize();
        if (whole.x < 1 || whole.y < 1)
            region.makeEmpty();
        else
            region.setRect({0, 0, whole.x, whole.y});
        // True is returned even for a form without area, where the region is empty.
        return true;
    }
    // The form's own region is copied and stays until clearInvalidRegion, while the controls'
    // marks are taken below.
    invalidRegion.copyTo(region);
    std::deque<Region> parts;
    // A region that is not empty counts as at least one rectangle, even when nodeCount gives 0.
    std::int32_t rects = region.isEmpty() ? 0 : std::max(region.nodeCount(), 1);
    std::int64_t covered = 0;
    Rect bounds = region.getBounds();
    for (const Rect& part : region)
        covered += areaOf(part);
    for (Control* control : controls) {
        // Hidden controls are passed over before their bits are taken, so they keep them.
        if (!control->isVisible()) continue;
        const std::uint32_t bits = control->takeInvalidBits();
        Region& part = parts.emplace_back();
        if (!control->getRegion(part, bits) || part.isEmpty()) {
            // A control that adds nothing leaves no empty part behind, so the parts counted and
            // merged below are real ones.
            parts.pop_back();
            continue;
        }
        rects += std::max(part.nodeCount(), 1);
        for (const Rect& piece : part)
            covered += areaOf(piece);
        bounds.unite(part.getBounds());
    }
    if (parts.empty()) return !region.isEmpty();
    if (drawsAsBounds(rects, covered, bounds)) {
        // The form's own rectangles are copied out first because addStrips writes its result into
        // the same region.
        std::vector<Rect> pieces(region.begin(), region.end());
        for (const Region& part : parts)
            pieces.insert(pieces.end(), part.begin(), part.end());
        addStrips(pieces, bounds, region);
        return true;
    }
    Region merged;
    unionOf(parts, 0, parts.size(), merged);
    Region united;
    Region::unionRegions(united, region, merged);
    region.takeFrom(united);
    return !region.isEmpty();
}

void Form::clearInvalidRegion() {
    invalidAll = false;
    invalidRegion.makeEmpty();
    for (Control* control : controls)
        control->validate();
}

// ---- Layers and drawing ----

void Form::updateLayerRegions() {
    Region collected;
    Region opaque;
    Region united;
    // Entry n ends up as the opaque area of the controls on layer n and above. With four entries
    // and controls on layers 3 and 1, entries 3 and 2 hold the first and entries 1 and 0 hold
    // both. This relies on the list being in layer order.
    std::int32_t current = kLayerRegionCount - 1;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        const Control* control = *it;
        // Controls from kTopLayer up are left out, so what lies under them is still drawn.
        if (control->getLayer() >= Control::kTopLayer) continue;
        const std::int32_t layer = layerIndex(control);
        for (; current > layer; --current)
            collected.copyTo(layerRegions[current]);
        if (!control->isVisible() || !control->getOpaqueRegion(opaque)) continue;
        Region::unionRegions(united, collected, opaque);
        collected.takeFrom(united);
    }
    for (; current >= 0; --current)
        collected.copyTo(layerRegions[current]);
    layersDirty = false;
}

bool Form::getOpaqueRegion(Region& region) {
    // A form that is not transparent hides its whole area, so the controls need not be asked.
    if (!isTransparent()) {
        region.setRect({0, 0, size.x, size.y});
        return true;
    }
    if (layerMode != kLayerOcclusion) return false;
    // Entry 0 gathers what the controls hide together, which is all that a transparent form can
    // promise.
    if (layersDirty) updateLayerRegions();
    layerRegions[0].copyTo(region);
    return !region.isEmpty();
}

bool Form::draw(Picture& picture, const Region& region) {
    // The table is brought up to date before the background, which already reads entry 0.
    if (layerMode == kLayerOcclusion && layersDirty) updateLayerRegions();
    drawBackground(picture, region);
    const Region* limit = &region;
    Region controlRect;
    Region clip;
    Region visible;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        Control* control = controls[i];
        if (!control->isVisible()) continue;
        const Region::Classification where = region.classifyRect(control->getRect());
        if (where == Region::outside) continue;
        // A control wholly inside the area is clipped to itself: the usual case, spared the region algebra.
        if (where == Region::inside) {
            clip.setRect(control->getRect());
        } else {
            controlRect.setRect(control->getRect());
            Region::intersectRegions(clip, *limit, controlRect);
        }
        const std::int32_t layer = control->getLayer();
        // The layer above must have an entry, so the highest one is drawn without subtraction.
        // Controls on the same layer do not cut each other and rely on the drawing order.
        if (layerMode == kLayerOcclusion && layer >= 0 && layer < kLayerRegionCount - 1) {
            const Region& above = layerRegions[layer + 1];
            if (!above.isEmpty()) {
                Region::subtractRegions(visible, clip, above);
                clip.takeFrom(visible);
            }
        }
        // A control wholly hidden by higher layers is not called at all.
        if (clip.isEmpty()) continue;
        control->drawRegion(picture, clip);
    }
    return true;
}

void Form::drawBackground(Picture& picture, const Region& region) {
    const Point whole = getSize();
    // The background is laid out over the whole form, not over the part being drawn, so separate
    // parts fit together.
    const Rect all{0, 0, std::max(size.x, whole.x), std::max(size.y, whole.y)};
    const Region& occluded = layerRegions[0];
    const bool skipCovered = layerMode == kLayerOcclusion && !occluded.isEmpty();
    for (const Rect& part : region) {
        // A part is skipped only if it is covered completely; a partly covered one is drawn in
        // full and the controls go over it.
        if (skipCovered && occluded.classifyRect(part) == Region::inside) continue;
        drawBackgroundRect(picture, all, part);
    }
}

void Form::drawBackgroundRect(Picture& picture, const Rect& rect, const Rect& clip) {
    // The saver puts the picture's state back at the end of the scope, so this clip does not reach
    // the next part.
    const Zh::Rwo::PictureStateSaver saver(picture, clip);
    const Rect update = rect.intersected(clip);
    if (!update.isEmpty()) background.draw(picture, rect, 0, update);
}

// ---- Finding controls ----

Control* Form::findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) {
    const Point point{x, y};
    // The search runs from the top of the stack down, with the same tests for enabled and empty
    // controls as mouse routing.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        Control* control = *it;
        if (!control->isEnabled() || control->getRect().isEmpty() || !contains(control, point)) continue;
        if (control->hasBinding()) {
            const std::int32_t id = control->getBindingIdAt(x, y);
            // A bound control with no id at this point does not end the search; the controls below
            // it are tried next.
            if (id >= 0) {
                if (bindingId != nullptr) *bindingId = id;
                return control;
            }
        } else if (FormContainer* inner = control->innerContainer()) {
            return inner->findControlAt(x, y, bindingId);
        }
    }
    return nullptr;
}

Control* Form::findControlByBinding(std::int32_t bindingId) {
    // The value -1 stands for no binding, so it is turned away before it can match a control.
    if (bindingId == -1) return nullptr;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        Control* control = *it;
        if (control->hasBinding()) {
            if (control->isBoundTo(bindingId)) return control;
        } else if (FormContainer* inner = control->innerContainer()) {
            return inner->findControlByBinding(bindingId);
        }
    }
    return nullptr;
}

} // namespace Vesk
