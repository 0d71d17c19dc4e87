/*
 * Maintains a tree of controls: layout, repainting, hit testing, focus and change notices.
 * Property changes arrive in propertyChanged, whose handlers compare the new values with applied
 * and attached, the frame and parent already acted on. Dirty areas collect in each control's own
 * coordinates and climb one parent per update(), while painting descends through paintTree. The
 * child list is in back-to-front order, which painting, childAt and the move functions all rely
 * on. Opaque areas also climb the tree, and let paintTree skip what children cover.
 */
#include "dravenlit/gui/Control.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/RectOperations.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

/** Size changes at or below this do not count as a resize (the frame still moves). */
constexpr float kResizeTolerance = 0.01f;

/** Restores a canvas's clip, opacity and origin when a child's painting ends, even by an exception. */
class CanvasStateGuard {
public:
    explicit CanvasStateGuard(Canvas& c)
        : canvas(c), clip(c.clip.get()), opacity(c.opacity.get()), origin(c.origin.get()) {}
    ~CanvasStateGuard() {
        canvas.clip.set(clip);
        canvas.opacity.set(opacity);
        canvas.origin.set(origin);
    }
    CanvasStateGuard(const CanvasStateGuard&) = delete;
    CanvasStateGuard& operator=(const CanvasStateGuard&) = delete;

private:
    Canvas& canvas;
    BasicRect<float> clip;
    int opacity;
    BasicPoint<float> origin;
};

} // namespace

Control::Control(UserInterface& owningInterface) : Component(owningInterface) {}

Control::~Control() {
    beingDestroyed = true;
    // Done here and not left to the base destructor, so partners drop this control before its
    // teardown goes on. With the listeners cleared too, the changes made below reach none of them.
    releaseBindings();
    listeners.clear();
    if (mouse != MouseState::free) releaseCapture();
    // While this is set, a child that leaves does not make this half-destroyed control repaint or
    // recompute its opaque region.
    deletingChildren = true;
    // Children are orphaned, not deleted: whoever made them still owns them.
    const std::vector<Control*> orphans = std::move(childList);
    childList.clear();
    for (Control* child : orphans)
        child->parent.set(nullptr);
    deletingChildren = false;
    // Runs parentChanged, which takes this control out of its parent's list.
    parent.set(nullptr);
}

// Reached through the binding made in addListener; without it notifyChange would call a destroyed
// listener.
void Control::componentDeleted(Component& dying) {
    std::erase(listeners, &dying);
}

void Control::setFrame(float x, float y, float width, float height) {
    frame.set({x, y, x + width, y + height});
}

// Takes the size from ownBounds, so only the position changes.
void Control::setPosition(BasicPoint<float> point) {
    frame.set({point.x, point.y, point.x + ownBounds.right, point.y + ownBounds.bottom});
}

void Control::setX(float x) {
    const BasicRect<float>& f = frame.get();
    frame.set({x, f.top, x + ownBounds.right, f.top + ownBounds.bottom});
}

void Control::setY(float y) {
    const BasicRect<float>& f = frame.get();
    frame.set({f.left, y, f.left + ownBounds.right, y + ownBounds.bottom});
}

void Control::setSize(float width, float height) {
    const BasicRect<float>& f = frame.get();
    frame.set({f.left, f.top, f.left + width, f.top + height});
}

void Control::propertyChanged(AbstractProperty& property) {
    if (&property == &frame) {
        frameChanged();
    } else if (&property == &opacity) {
        visibilityOrOpacityChanged(ControlChange::opacityChanged);
    } else if (&property == &visible) {
        visibilityOrOpacityChanged(ControlChange::visibilityChanged);
    } else if (&property == &parent) {
        parentChanged();
    } else if (&property == &opaque) {
        updateOpaqueRegion();
    } else if (&property == &size) {
        // Setting the size rewrites the frame, and frameChanged writes the size back. The round
        // trip ends there, because a frame of unchanged size does not set it again.
        const BasicRect<float>& f = frame.get();
        frame.set({f.left, f.top, f.left + size.get().x, f.top + size.get().y});
    }
}

void Control::frameChanged() {
    // Holds the update back until the end, so the old area, the new area and the layout go out
    // together.
    UpdatedObject::Hold hold(*this);
    // Must come before ownBounds changes, to mark the place being left. When a control 50 wide
    // moves from x 10 to 30, its dirty span 0..50 becomes -20..30, which is still 10..60 in the
    // parent.
    invalidateRect(ownBounds);
    const float oldWidth = ownBounds.right;
    const float oldHeight = ownBounds.bottom;
    const BasicRect<float>& f = frame.get();
    const bool moved = differsBeyondTolerance(applied.topLeft(), f.topLeft());
    ownBounds = {0.0f, 0.0f, f.right - f.left, f.bottom - f.top};
    // The pending dirty area keeps its place in the parent while the origin moves.
    dirty = dirty.offsetBy(applied.topLeft() - f.topLeft());
    applied = f;
    invalidateRect(ownBounds);
    const float dw = ownBounds.right - oldWidth;
    const float dh = ownBounds.bottom - oldHeight;
    if (std::fabs(dw) > kResizeTolerance || std::fabs(dh) > kResizeTolerance) {
        size.set({ownBounds.right, ownBounds.bottom});
        // Children are laid out before resized() so that its handlers see the finished layout.
        layoutChildren(dw, dh);
        resized();
        updateOpaqueRegion();
    }
    // The own opaque area does not change with a move, but the parent's region of opaque children does.
    if (moved && !opaqueArea.isEmpty() && attached != nullptr) attached->updateOpaqueRegion();
    notifyChange(ControlChange::frameChanged);
}

void Control::layoutChildren(float dw, float dh) {
    // Index walk: a child's resize handler may change the list.
    for (std::size_t i = 0; i < childList.size(); ++i) {
        Control& child = *childList[i];
        const int anchors = child.autoresize.get();
        if (anchors == (kAnchorLeft | kAnchorTop)) continue;
        BasicRect<float> r = child.frame.get();
        // For a child at 10..30 and a parent growing by 20: both sides anchored gives 10..50, only
        // the high side 30..50, neither 20..40, and only the low side leaves it alone.
        const auto spread = [](float& low, float& high, bool lowAnchored, bool highAnchored, float delta) {
            if (highAnchored && lowAnchored) {
                high += delta;
            } else if (highAnchored) {
                low += delta;
                high += delta;
            } else if (!lowAnchored) {
                low += delta / 2;
                high += delta / 2;
            }
        };
        spread(r.left, r.right, (anchors & kAnchorLeft) != 0, (anchors & kAnchorRight) != 0, dw);
        spread(r.top, r.bottom, (anchors & kAnchorTop) != 0, (anchors & kAnchorBottom) != 0, dh);
        child.frame.set(r);
    }
}

void Control::visibilityOrOpacityChanged(ControlChange code) {
    // Tests the property that did not change. The changed one may just have reached zero or
    // hidden, and the parent must still repaint the area; only if the other already kept the
    // control unseen is there nothing to redraw.
    const bool shown = code == ControlChange::opacityChanged ? visible.get() : opacity.get() > 0;
    if (shown) {
        // Replaced rather than invalidated: invalidateRect ignores a control that has just been hidden.
        dirty = ownBounds;
        requestUpdate();
        updateOpaqueRegion();
    }
    notifyChange(code);
}

// On entry attached is still the old parent. It is dealt with completely before attached is
// switched, as the clean-up needs its list, hover and focus.
void Control::parentChanged() {
    // A child leaves its parent's list even while the parent deletes its children: a child deleted by a
    // sibling's destructor must not stay behind for the deleting loop.
    if (attached != nullptr && attached->deletingChildren) std::erase(attached->childList, this);
    if (attached != nullptr && !attached->deletingChildren) {
        Control& old = *attached;
        std::erase(old.childList, this);
        if (old.hover == this) {
            clearHover();
            old.hover = &old;
        }
        if (old.focused == this) old.focused = nullptr;
        // applied is the frame in the parent's coordinates, so this repaints the spot the child
        // leaves.
        old.invalidateRect(applied);
        old.controlChanged(this, ControlChange::childRemoved);
        old.updateOpaqueRegion();
    }
    attached = parent.get();
    if (attached != nullptr) {
        // Added at the end, which makes a new child the topmost one.
        attached->childList.push_back(this);
        attached->invalidateRect(applied);
        attached->controlChanged(this, ControlChange::childAdded);
        attached->updateOpaqueRegion();
    }
    notifyChange(ControlChange::parentChanged);
}

// The index counts positions before the move, and the child lands in front of whatever stood
// there. In A B C D, moving A to 3 gives B C A D, and moving D to 1 gives A D B C. The child's own
// index or the one after it changes nothing; the list's size moves it to the top.
void Control::moveChild(Control& parentControl, Control& child, int index) {
    auto& list = parentControl.childList;
    const auto found = std::find(list.begin(), list.end(), &child);
    if (found == list.end() || index < 0 || static_cast<std::size_t>(index) > list.size()) return;
    const auto from = found - list.begin();
    const auto to = static_cast<std::ptrdiff_t>(index);
    if (to < from)
        std::rotate(list.begin() + to, found, found + 1);
    else if (to > from + 1)
        std::rotate(found, found + 1, list.begin() + to);
}

void Control::moveAbove(Control& control, Control& sibling) {
    Control* common = control.attached;
    if (common == nullptr) return;
    const auto& list = common->childList;
    const auto found = std::find(list.begin(), list.end(), &sibling);
    if (found == list.end()) return;
    // One past the sibling, so the control is painted directly over it.
    moveChild(*common, control, static_cast<int>(found - list.begin()) + 1);
}

void Control::deleteChildren(Control& control) {
    control.deletingChildren = true;
    while (!control.childList.empty()) {
        Control* child = control.childList.back();
        // Grandchildren go first, because a control's destructor only orphans its children. The
        // back of the list is read anew each round, since a destructor may delete siblings as
        // well.
        deleteChildren(*child);
        // Out of the list before its destructor runs, whatever that destructor deletes besides.
        std::erase(control.childList, child);
        delete child;
    }
    // A deleted child must not stay behind as the hovered one, so the control itself takes its
    // place.
    if (control.hover != nullptr) control.hover = &control;
    control.focused = nullptr;
    control.deletingChildren = false;
    control.invalidateRect(control.ownBounds);
    // A null child stands for all of them: one notice and one repaint cover the whole deletion.
    control.controlChanged(nullptr, ControlChange::childRemoved);
    control.updateOpaqueRegion();
}

// Parents and their children may both be listed, in either order, since deleting a control
// detaches it from both sides. No control may appear twice.
void deleteControls(const std::vector<Control*>& controls) {
    for (Control* control : controls)
        delete control;
}

// A dialog owns its children, so they are deleted before the base destructor would orphan them.
Dialog::~Dialog() {
    deleteChildren(*this);
}

// Walks from the topmost child down, so the one painted last wins. The point is in this control's
// coordinates and is shifted into each child's.
Control* Control::childAt(BasicPoint<float> point) const {
    for (auto it = childList.rbegin(); it != childList.rend(); ++it) {
        Control* child = *it;
        if (child->hitTest(point - child->applied.topLeft())) return child;
    }
    return nullptr;
}

bool Control::hitTest(BasicPoint<float> point) const {
    if (!visible.get() || !enabled.get()) return false;
    // Right and bottom edges are excluded, so a point on the border of two adjoining controls
    // belongs to just one.
    if (!(point.x >= ownBounds.left && point.y >= ownBounds.top && point.x < ownBounds.right &&
          point.y < ownBounds.bottom))
        return false;
    // Compares alpha x opacity / 255 with the threshold without dividing. Alpha 255 at opacity 128
    // passes a threshold of 100 (32640 > 25500), while alpha 100 does not (12800).
    return alphaAt(point) * opacity.get() > hitThreshold.get() * 255;
}

bool Control::isShowing() const {
    // The visible part, cut to each ancestor's bounds and moved into the next parent's coordinates
    // on the way up. Once it is empty, the control is clipped away entirely.
    BasicRect<float> area = ownBounds;
    for (const Control* c = this; c != nullptr; c = c->attached) {
        if (!c->visible.get() || c->opacity.get() <= 0) return false;
        if (c != this) area = intersect(area, c->ownBounds);
        if (area.isEmpty()) return false;
        if (c->attached == nullptr) break;
        area = area.offsetBy(c->applied.topLeft());
    }
    return true;
}

void Control::invalidateRect(const BasicRect<float>& rect) {
    if (!visible.get() || opacity.get() <= 0) return;
    dirty = unite(dirty, intersect(rect, ownBounds));
    requestUpdate();
}

void Control::requestUpdate() {
    // UpdatedObject marks the update pending under a hold and ignores it while one runs.
    changed();
}

void Control::update() {
    UpdatedObject::update();
    if (dirty.isEmpty()) return;
    // Copied and cleared first, so anything invalidated while this is passed on starts a new dirty
    // area.
    const BasicRect<float> r = dirty;
    dirty = {};
    invalidateInParent(r);
}

void Control::invalidateInParent(const BasicRect<float>& rect) {
    Control* p = attached;
    // Dropping the area is fine here: a parent that is shown again marks its whole bounds dirty.
    if (p == nullptr || !p->visible.get() || p->opacity.get() < 1) return;
    p->dirty = unite(p->dirty, intersect(rect.offsetBy(applied.topLeft()), p->ownBounds));
    p->requestUpdate();
}

// The parent hears first, then the listeners. A parent change goes only to listeners, as both
// parents are told by childRemoved and childAdded.
void Control::notifyChange(ControlChange code) {
    if (attached != nullptr && code != ControlChange::parentChanged) attached->controlChanged(this, code);
    // By index: a listener may add another.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->controlChanged(this, code);
}

void Control::addListener(Control& listener) {
    if (std::find(listeners.begin(), listeners.end(), &listener) != listeners.end()) return;
    listeners.push_back(&listener);
    // The binding works both ways, so whichever of the two dies first, the other forgets it.
    Component::bind(*this, listener);
}

// Finds one rectangle that opaque children surely cover. It may be smaller than the true cover,
// which costs paintTree some extra painting but never leaves a gap.
void Control::updateOpaqueRegion() {
    std::vector<BasicRect<float>> covered;
    for (const Control* child : childList) {
        if (!child->opaqueArea.isEmpty()) covered.push_back(child->opaqueArea.offsetBy(child->frame.get().topLeft()));
    }
    std::stable_sort(covered.begin(), covered.end(), [](const BasicRect<float>& a, const BasicRect<float>& b) {
        return a.top < b.top || (a.top == b.top && a.left < b.left);
    });
    BasicRect<float> acc;
    for (const BasicRect<float>& s : covered) {
        if (acc.isEmpty()) {
            acc = s;
        } else if (acc.right >= s.left && acc.left <= s.right && acc.bottom >= s.top && acc.top <= s.bottom) {
            // Of the two rectangles the union holds for sure, keep the larger.
            const BasicRect<float> h{std::min(acc.left, s.left), std::max(acc.top, s.top),
                                     std::max(acc.right, s.right), std::min(acc.bottom, s.bottom)};
            // Two 10 by 10 squares side by side give an h of 20 by 10 and a v without width, so h
            // is kept.
            const BasicRect<float> v{std::max(acc.left, s.left), std::min(acc.top, s.top),
                                     std::min(acc.right, s.right), std::max(acc.bottom, s.bottom)};
            acc = area(h) >= area(v) ? h : v;
        } else {
            acc = {};
        }
    }
    childrenOpaqueArea = intersect(acc, ownBounds);
    BasicRect<float> own;
    if (visible.get() && opacity.get() == 255) own = opaque.get() ? ownBounds : childrenOpaqueArea;
    // Reporting only real changes stops the climb: the notice makes the parent recompute its own
    // region, and so on upwards until one stays the same.
    if (differsBeyondTolerance(own, opaqueArea)) {
        opaqueArea = own;
        notifyChange(ControlChange::opaqueAreaChanged);
    }
}

// Expects the clip in the control's own coordinates. It leaves the clip and opacity changed;
// children are covered by the guard, but the outermost caller must restore them itself.
void Control::paintTree(Control& control, Canvas& canvas) {
    const BasicRect<float> r = intersect(control.ownBounds, canvas.clip.get());
    if (r.isEmpty()) return;
    canvas.opacity.set(control.opacity.get() * canvas.opacity.get() / 255);
    BasicRect<float> drawArea = r;
    // Only at full opacity may the covered part be skipped; otherwise the control's own drawing
    // shows through its children.
    if (canvas.opacity.get() == 255) drawArea = subtract(drawArea, control.childrenOpaqueArea);
    if (!drawArea.isEmpty()) {
        canvas.clip.set(drawArea);
        control.paint(canvas);
    }
    // Children get the full clip again, including the part just left out.
    canvas.clip.set(r);
    // By index: painting must not change the tree, but a stale index is safer than a stale iterator.
    for (std::size_t i = 0; i < control.childList.size(); ++i) {
        Control& child = *control.childList[i];
        if (!child.visible.get() || child.opacity.get() <= 0) continue;
        CanvasStateGuard guard(canvas);
        const BasicPoint<float> origin = child.applied.topLeft();
        // The clip moves against the child's offset and the origin with it, so both describe the
        // same spot in the child's coordinates.
        canvas.clip.set(canvas.clip.get().offsetBy({-origin.x, -origin.y}));
        const BasicPoint<float> moved = canvas.origin.get() + origin;
        if (differsBeyondTolerance(moved, canvas.origin.get())) canvas.origin.set(moved);
        paintTree(child, canvas);
    }
}

// Each ancestor records the child on the way to the focus, so following focused downwards leads to
// it; null ends the path here.
void Control::requestFocus(Control* child) {
    focused = child;
    if (attached != nullptr) attached->requestFocus(this);
}

void Control::paint(Canvas& canvas) {
    draw(canvas);
}

void Control::draw(Canvas&) {}

void Control::clicked() {
    clickedEvent.fire(this);
}

void Control::performAction(int) {}

void Control::rightClicked() {
    rightClickedEvent.fire(this);
}

void Control::doubleClicked() {
    doubleClickedEvent.fire(this);
}

// Counts the whole rectangle as solid, so hitTest then depends on bounds and opacity alone.
int Control::alphaAt(BasicPoint<float>) const {
    return 255;
}

void Control::mouseEntered() {
    mouseEnteredEvent.fire(this);
}

void Control::mouseExited() {
    mouseExitedEvent.fire(this);
}

void Control::resized() {
    resizedEvent.fire(this);
}

void Control::backingScaleChanged() {
    for (std::size_t i = 0; i < childList.size(); ++i)
        childList[i]->backingScaleChanged();
}

void Control::controlChanged(Control*, ControlChange code) {
    // Carries a child's opaque change one level up; other codes need nothing here.
    if (code == ControlChange::opaqueAreaChanged) updateOpaqueRegion();
}

} // namespace gui
