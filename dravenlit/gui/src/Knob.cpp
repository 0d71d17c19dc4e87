/*
 * Turns an integer value into the rotation of a pointer picture, and mouse or wheel movement back
 * into value changes. Rotations are held in turns from 0 up to 1, with 0 straight up and clockwise
 * positive, while the range and offset properties are in degrees. A property change goes through
 * applyRotationRange, which updates currentRotation and asks for a repaint; drawing then renders
 * the rotated pointer into scratch if the cached state differs. A press selects turning, vertical
 * dragging or, on a knob without a body picture, a click on the ring that takes effect on release.
 */
#include "dravenlit/gui/Knob.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace gui {

namespace {

/** Rotations closer than this (in turns, also across the wrap) draw the same pointer. */
constexpr double kRotationTolerance = 0.001;
/** The rotation cache starts here, out of reach of any rotation, so that the first drawing renders. */
constexpr float kNoRotation = -10.0f;
/** A picture's body radius is this much inside half its width. */
constexpr float kOuterRadiusMargin = 2.0f;
constexpr float kLongestRange = 360.0f;
// Keeping the range at 1 degree or more also keeps valueForRotation from dividing by zero.
constexpr float kShortestRange = 1.0f;
constexpr float kLargestOffset = 359.0f;
constexpr float kDefaultRange = 300.0f;
constexpr int kFullOpacity = 255;
/** Turning moves of more than this fraction of the range are taken as a jump across the gap. */
constexpr double kLargestTurn = 0.5;

/** x - floor(x): keeps a rotation in [0, 1). */
double frac(double x) {
    const double f = x - std::floor(x);
    // A tiny negative x gives 1.0 in floating point.
    return f >= 1.0 ? 0.0 : f;
}

// Optional pictures exist as bitmaps even when nothing was loaded, so their size tells whether
// they can be used.
bool isEmptyPicture(const Bitmap& b) {
    return b.width() <= 0 || b.height() <= 0;
}

/** Whole degrees in [lowest, highest]; fallback for a value that is not a number. */
float wholeDegrees(float degrees, float lowest, float highest, float fallback) {
    // Tested first because std::clamp would let a NaN through. Otherwise the fraction is dropped,
    // so 300.7 becomes 300.
    if (std::isnan(degrees)) return fallback;
    return std::clamp(std::trunc(degrees), lowest, highest);
}

int limitedToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

Knob::Style::Style(UserInterface& owningInterface)
    : Component(owningInterface), body(owningInterface.createBitmap()),
      bodyHighlight(owningInterface.createBitmap()), pointer(owningInterface.createBitmap()),
      pointerHover(owningInterface.createBitmap()), pointerHandle(owningInterface.createBitmap()),
      pointerDragging(owningInterface.createBitmap()) {}

Knob::Style::~Style() = default;

// An empty name leaves that picture as it is, except for the pointer, which is loaded in any case.
void Knob::Style::setImages(const std::string& bodyName, const std::string& pointerName,
                            const std::string& bodyHighlightName, const std::string& pointerHoverName,
                            const std::string& pointerHandleName, const std::string& pointerDraggingName) {
    if (!bodyName.empty()) body->loadImage(bodyName);
    pointer->loadImage(pointerName);
    if (!bodyHighlightName.empty()) bodyHighlight->loadImage(bodyHighlightName);
    if (!pointerHoverName.empty()) pointerHover->loadImage(pointerHoverName);
    if (!pointerHandleName.empty()) pointerHandle->loadImage(pointerHandleName);
    if (!pointerDraggingName.empty()) pointerDragging->loadImage(pointerDraggingName);
    // A radius that was already set is kept. Otherwise a body 100 wide gives 100 / 2 - 2 = 48.
    if (outerRadius.get() == 0.0f) outerRadius.set(body->pointBounds().width() / 2.0f - kOuterRadiusMargin);
}

Knob::Knob(UserInterface& owningInterface, Style& knobStyle)
    : RolloverValueControl(owningInterface), look(knobStyle), dragTracker(owningInterface),
      scratch(owningInterface.createBitmap()) {
    dragTracker.acceleration.set(acceleration.get());
    dragTracker.fineFactor.set(fineFactor.get());
    dragTracker.steps.set(rangeSteps());
    // The knob takes its size from the pointer picture, so the style needs its images before a
    // knob is built from it.
    const BasicRect<float>& pointerSize = look.pointer->pointBounds();
    setSize(pointerSize.width(), pointerSize.height());
    applyRotationRange();
    pointerFlags.set(1);
}

Knob::~Knob() = default;

bool Knob::hasBody() const {
    return !isEmptyPicture(*look.body);
}

float Knob::rotationForValue(float v) const {
    const double range = rotationRange.get();
    // Half the range lies on either side of the offset, and range / 720 is that half in turns.
    // With range 300 and offset 0 the minimum is at 0.583 (210 degrees), the middle value at 0 and
    // the maximum at 0.417 (150 degrees).
    const double start = frac(1.0 - range / 720.0 + rotationOffset.get() / 360.0);
    const double span = static_cast<double>(maximum.get()) - minimum.get();
    double e = (static_cast<double>(v) - minimum.get()) / span;
    // valueForRotation applies positionToFraction on the way back. The two functions have to undo
    // each other, or a turned pointer would not stay where the drag put it.
    if (transformBehavior.get() == TransformBehavior::rotation && fractionToPosition)
        e = fractionToPosition(static_cast<float>(e));
    return static_cast<float>(frac(start + e * range / 360.0));
}

// atan2 gives 0 to the right of the centre, and the added quarter turn moves 0 to straight up. As
// y grows downwards the angle runs clockwise: right is 0.25, down is 0.5. The centre itself has no
// direction and counts as 0.
float Knob::angleOfPoint(BasicPoint<float> point) const {
    const double dx = static_cast<double>(point.x) - bounds().width() / 2.0;
    const double dy = static_cast<double>(point.y) - bounds().height() / 2.0;
    if (dx == 0.0 && dy == 0.0) return 0.0f;
    return static_cast<float>(frac(std::atan2(dy, dx) / (2.0 * std::numbers::pi) + 0.25));
}

int Knob::valueForRotation(float t) const {
    const double range = rotationRange.get() / 360.0;
    // Measured from the point opposite the middle of the arc, so the gap is split between both
    // ends of 0 to 1 and the arc itself does not wrap.
    const double b = frac(static_cast<double>(t) - rotationOffset.get() / 360.0 - 0.5);
    // With range 300, offset 0 and t = 0.25, b is 0.75 and e is (0.75 - 0.083) / 0.833 = 0.8,
    // which is value 80 in a range of 0 to 100.
    double e = (b - (1.0 - range) / 2.0) / range;
    if (transformBehavior.get() == TransformBehavior::rotation && positionToFraction)
        e = positionToFraction(static_cast<float>(e));
    // Rounded to the nearest step, halves upwards, and kept in the range; written so that a rotation that is
    // not a number gives the minimum rather than an integer conversion of NaN.
    const long long lowest = minimum.get();
    const double span = static_cast<double>(maximum.get()) - minimum.get();
    // In the gap e falls below 0 or above 1, and the limits below turn that into the nearer end. A
    // span of 0 makes this NaN, which also ends at the minimum.
    const double r = std::trunc((0.5 / span + e) * span);
    if (!(r >= 0.0)) return minimum.get();
    return static_cast<int>(lowest + static_cast<long long>(std::min(r, span)));
}

// centre is in turns but halfWidth is in degrees, and both radii count as inside the ring.
bool Knob::inRing(BasicPoint<float> point, float centre, float halfWidth) const {
    const double a = angleOfPoint(point);
    const double reach = halfWidth / 360.0;
    // The shifted comparisons catch arcs across the wrap: a = 0.99 and centre = 0.01 are 0.98
    // apart directly, but 0.02 after taking a turn off.
    const bool withinArc = std::fabs(a - centre) <= reach || std::fabs(a + 1.0 - centre) <= reach ||
                           std::fabs(a - 1.0 - centre) <= reach;
    if (!withinArc) return false;
    const double dx = static_cast<double>(point.x) - bounds().width() / 2.0;
    const double dy = static_cast<double>(point.y) - bounds().height() / 2.0;
    const double distance = std::trunc(dx * dx + dy * dy);
    const double inner = look.innerRadius.get(), outer = look.outerRadius.get();
    return distance >= inner * inner && distance <= outer * outer;
}

void Knob::applyRotationRange() {
    const float range = wholeDegrees(rotationRange.get(), kShortestRange, kLongestRange, kDefaultRange);
    // Written only when it differs: the change comes back through valuePropertyChanged to this
    // method, and the nested call has to find nothing left to correct.
    if (range != rotationRange.get()) rotationRange.set(range);
    const float offset = wholeDegrees(rotationOffset.get(), -kLargestOffset, kLargestOffset, 0.0f);
    if (offset != rotationOffset.get()) rotationOffset.set(offset);
    // A disabled knob may point at its default; the value itself is not touched.
    const int shown = !enabled.get() && showDefaultWhenDisabled.get() ? defaultValue.get() : value.get();
    currentRotation = rotationForValue(static_cast<float>(shown));
    repaintIfChanged();
}

bool Knob::drawingDiffers() const {
    const double apart = std::fabs(static_cast<double>(currentRotation) - cachedRotation);
    // Rotations 0.9995 and 0.0003 are 0.9992 apart, but 0.0008 across the wrap, so they count as
    // the same.
    const bool sameRotation = std::min(apart, std::fabs(apart - 1.0)) <= kRotationTolerance;
    return !sameRotation || cachedDragging != (dragState != DragMode::none) || cachedHover != hoverState;
}

void Knob::repaintIfChanged() {
    if (drawingDiffers()) invalidateRect(bounds());
}

const Bitmap& Knob::shownPointer() const {
    const Bitmap* chosen = look.pointer.get();
    switch (hoverState) {
    case HoverMode::outside:
        break;
    case HoverMode::knob:
        chosen = look.pointerHover.get();
        break;
    case HoverMode::grabZone:
        // The dragging picture belongs to the grab zone; a vertical drag started elsewhere on the
        // knob keeps the hover picture.
        chosen = dragState != DragMode::none ? look.pointerDragging.get() : look.pointerHandle.get();
        break;
    }
    // A look without the picture of a state keeps showing its plain pointer.
    return isEmptyPicture(*chosen) ? *look.pointer : *chosen;
}

void Knob::renderPointer() {
    if (!drawingDiffers()) return;
    // These three fields record what scratch holds. Anything else that comes to affect the pointer
    // picture has to be compared in drawingDiffers too, or the old rendering stays.
    cachedRotation = currentRotation;
    cachedDragging = dragState != DragMode::none;
    cachedHover = hoverState;
    const Bitmap& picture = shownPointer();
    const BasicRect<float>& pictureSize = picture.pointBounds();
    scratch->setSize(pictureSize.width(), pictureSize.height());
    // Turns become radians here: 0.25 gives about 1.57.
    scratch->drawRotated(picture, static_cast<float>(currentRotation * 2.0 * std::numbers::pi));
}

void Knob::draw(Canvas& canvas) {
    renderPointer();
    int shownOpacity = kFullOpacity;
    const Bitmap& shownBody = rollover().blendImages(*look.body, *look.bodyHighlight, shownOpacity);
    const BasicRect<float>& bodySize = shownBody.pointBounds();
    canvas.drawBitmap(shownBody, {0.0f, 0.0f, bodySize.width(), bodySize.height()}, {0.0f, 0.0f},
                      shownOpacity);
    const BasicRect<float>& pointerSize = scratch->pointBounds();
    canvas.drawBitmap(*scratch, {0.0f, 0.0f, pointerSize.width(), pointerSize.height()}, {0.0f, 0.0f},
                      kFullOpacity);
}

void Knob::paint(Canvas& canvas, int paintState) {
    renderPointer();
    const Bitmap& shownBody = paintState == 2 ? *look.bodyHighlight : *look.body;
    const BasicRect<float>& bodySize = shownBody.pointBounds();
    canvas.drawBitmap(shownBody, {0.0f, 0.0f, bodySize.width(), bodySize.height()}, {0.0f, 0.0f},
                      kFullOpacity);
    const BasicRect<float>& pointerSize = scratch->pointBounds();
    canvas.drawBitmap(*scratch, {0.0f, 0.0f, pointerSize.width(), pointerSize.height()}, {0.0f, 0.0f},
                      kFullOpacity);
}

void Knob::backingScaleChanged() {
    RolloverValueControl::backingScaleChanged();
    // The rotation has not changed, so without this reset the pointer rendered for the old scale
    // would be used again.
    cachedRotation = kNoRotation;
    invalidateRect(bounds());
}

int Knob::alphaAt(BasicPoint<float> point) const {
    if (!hasBody()) {
        // The ring reaches past both ends of the arc by the handle margin: range 300 and margin 10
        // give 160 degrees to each side of the offset.
        const float widened = rotationRange.get() / 2.0f + look.handleMargin.get();
        return inRing(point, rotationOffset.get() / 360.0f, widened) ? kFullOpacity : 0;
    }
    return look.body->colorAt(point).alpha;
}

BasicRect<float> Knob::contentBounds() const {
    const float inset = look.contentInset.get();
    const BasicRect<float>& b = bounds();
    const BasicRect<float> inside{b.left + inset, b.top + inset, b.right - inset, b.bottom - inset};
    // An inset too large for the knob gives an empty rectangle rather than one with its edges
    // crossed.
    return inside.isEmpty() ? BasicRect<float>{} : inside;
}

void Knob::updateHover(BasicPoint<float> point, int flags) {
    const bool fine = (modifierActions(flags) & kValueActionFine) != 0;
    // With the fine action a knob with a body is dragged finely wherever it is grabbed.
    const bool grabbed = !(fine && hasBody()) && inRing(point, currentRotation, look.handleMargin.get());
    const HoverMode next = grabbed ? HoverMode::grabZone : HoverMode::knob;
    if (next == hoverState) return;
    hoverState = next;
    repaintIfChanged();
}

void Knob::mouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    forgetWheelGesture();
    ringClickArmed = false;
    RolloverValueControl::mouseDown(button, point, flags);
    if (alive.expired()) return;
    if (button != kLeftButton || ((flags & kMouseDoubleClick) != 0 && doubleClickEnabled.get())) return;
    setModifiers(flags);
    const int actions = modifierActions(flags);
    if ((actions & kValueActionReset) != 0) {
        setValueAbsolutely(defaultValue.get());
        return;
    }
    // The press point decides, not where the last move left the hover (a turn moves the pointer under it).
    updateHover(point, flags);
    if (hoverState == HoverMode::grabZone && ((actions & kValueActionFine) == 0 || !hasBody())) {
        dragState = DragMode::turning;
        startAngle = angleOfPoint(point);
        // Both starting angles are kept so that the pointer does not jump to the mouse. Grabbed at
        // 0.11 while standing at 0.10, it goes to 0.20 when the mouse reaches 0.21.
        startRotation = rotationForValue(static_cast<float>(value.get()));
        repaintIfChanged();
        return;
    }
    if (!hasBody()) {
        // Without a body there is no vertical drag; the press is only remembered, and mouseUp sets
        // the value.
        ringClickArmed = true;
        return;
    }
    dragState = DragMode::vertical;
    lastY = point.y;
    dragTracker.pressed(point);
    repaintIfChanged();
}

void Knob::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseMove(point, flags);
    if (alive.expired()) return;
    if (dragState == DragMode::none) {
        updateHover(point, flags);
        return;
    }
    setModifiers(flags);
    if (dragState == DragMode::vertical) {
        // Upwards increases.
        const int steps = dragTracker.dragSteps(*this, point, lastY - point.y, flags);
        // Moved on with each event, so that the next one counts just its own distance.
        lastY = point.y;
        gesture(kGestureChange, steps);
        return;
    }
    const int v = valueForRotation(angleOfPoint(point) + startRotation - startAngle);
    // In a range of 0 to 100, going from 95 to 3 is 0.92 of the span, so the move is dropped and
    // the value stays at 95.
    const double span = static_cast<double>(maximum.get()) - minimum.get();
    // Turning across the gap below the arc would jump from one end of the range to the other.
    if (noJump.get() && std::fabs(static_cast<double>(v) - value.get()) / span > kLargestTurn) return;
    // The gesture takes a change relative to dragValue(), not a new value, and the difference of
    // two ints may not fit an int.
    gesture(kGestureChange, limitedToInt(static_cast<long long>(v) - dragValue()));
}

void Knob::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    // Both conditions are read before the base class handles the release, and a ring click is used
    // up even if the release misses the ring.
    const bool afterDrag = dragState != DragMode::none && button == kLeftButton;
    const bool ringClick = ringClickArmed && button == kLeftButton;
    if (button == kLeftButton) ringClickArmed = false;
    RolloverValueControl::mouseUp(button, point, flags);
    if (alive.expired()) return;
    if (afterDrag) {
        setModifiers(0);
        dragState = DragMode::none;
        repaintIfChanged();
        return;
    }
    // The click on the ring sets its angle once the press's gesture has ended.
    if (ringClick && !hasBody() && alphaAt(point) > 0)
        setValueAbsolutely(valueForRotation(angleOfPoint(point)));
}

void Knob::mouseEntered() {
    RolloverValueControl::mouseEntered();
    // Entering counts as being on the knob; the next move finds out whether the pointer is in the
    // grab zone.
    hoverState = HoverMode::knob;
    hovered = true;
    rollover().setHighlighted(true);
    repaintIfChanged();
}

void Knob::mouseExited() {
    RolloverValueControl::mouseExited();
    hoverState = HoverMode::outside;
    hovered = false;
    // Leaving goes back to the highlighted property, so a knob highlighted by its owner stays so.
    rollover().setHighlighted(highlighted.get());
    repaintIfChanged();
}

bool Knob::scrolled(ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float> speed,
                    BasicPoint<float> pixels) {
    // A press holds the gesture: the wheel neither opens a second one nor moves the value under the drag.
    if (dragState != DragMode::none || (isDragging() && !isWheelGestureOpen())) return true;
    // For example, range 300 with offset 160 starts at 160 - 150 = 10 degrees and reverses the
    // wheel, while offset 0 starts at -150 and does not.
    float along = speed.y, distance = pixels.y;
    if (dragTracker.steps.get() >= ValueDragTracker::kFineSteps) {
        setModifiers(flags);
    } else if (rotationOffset.get() - rotationRange.get() / 2.0f > 0.0f) {
        // The arc starts clockwise of straight up: the wheel turns the way the pointer moves.
        along = -along;
        distance = -distance;
    }
    const int steps = dragTracker.scrollSteps(phase, along, distance, flags);
    wheelGesture(phase, steps);
    return true;
}

void Knob::valuePropertyChanged(AbstractProperty& property) {
    RolloverValueControl::valuePropertyChanged(property);
    if (&property == &maximum || &property == &minimum || &property == &value ||
        &property == &rotationRange || &property == &rotationOffset || &property == &enabled ||
        &property == &showDefaultWhenDisabled) {
        // Each of these can move the pointer, and a minimum or maximum also changes the number of
        // steps the tracker works with.
        applyRotationRange();
        dragTracker.steps.set(rangeSteps());
    } else if (&property == &acceleration) {
        dragTracker.acceleration.set(acceleration.get());
    } else if (&property == &fineFactor) {
        dragTracker.fineFactor.set(fineFactor.get());
    }
}

} // namespace gui
