/*
 * Moves a handle picture along a track, as a switch with few positions or as a fine slider,
 * depending on how the number of steps compares with kFineSteps. Bounds, insets and the handle's
 * size give handleTravel; that and the value give handleAt, which drawing and hit tests read.
 * Drags and the wheel become steps in dragTracker and go on as gestures, and the handle follows
 * once the value reports its change. Whatever alters the range or the geometry must therefore
 * renew the steps and the travel before the handle is placed.
 */
#include "dravenlit/gui/Switch.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/RectOperations.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace gui {

namespace {

constexpr int kFullOpacity = 255;

bool isEmptyPicture(const Bitmap& b) {
    return b.width() <= 0 || b.height() <= 0;
}

// For sums and differences taken in 64 bits, which could overflow an int when the values lie far
// apart.
int limitedToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

// The three bitmaps made here are dereferenced by the switch without a test and may be empty.
// trackHighlight is not made here and is checked for null before each use.
Switch::Style::Style(UserInterface& owningInterface)
    : Component(owningInterface), handleHighlight(owningInterface.createBitmap()),
      track(owningInterface.createBitmap()), handle(owningInterface.createBitmap()) {}

Switch::Style::~Style() = default;

Switch::Switch(UserInterface& owningInterface, Style& switchStyle)
    : RolloverValueControl(owningInterface), look(switchStyle), trackFade(*this),
      dragTracker(owningInterface) {
    dragTracker.acceleration.set(false);
    dragTracker.steps.set(rangeSteps());
    // A look whose track has no pixels takes its size from the highlighted track, if there is one.
    const Bitmap& sizing =
        isEmptyPicture(*look.track) && look.trackHighlight != nullptr ? *look.trackHighlight : *look.track;
    setSize(sizing.pointBounds().width(), sizing.pointBounds().height());
    // A size that did not change calls no resized: the handle is laid out here as well.
    orientation = bounds().width() > bounds().height() ? 0 : 1;
    updateTravel();
    updateHandlePosition();
    pointerFlags.set(1);
    // Comes after the layout, because a change of the range places the handle again and reads the
    // orientation and travel worked out above.
    maximum.set(1);
}

Switch::~Switch() = default;

// Reads the tracker's steps, not the range itself, so the steps have to be renewed before anything
// that asks this after a change of minimum or maximum.
bool Switch::isCoarse() const {
    return dragTracker.steps.get() < ValueDragTracker::kFineSteps;
}

float Switch::handleLength() const {
    const BasicRect<float>& h = look.handle->pointBounds();
    return isVertical() ? h.height() : h.width();
}

// Maps the value linearly onto the travel. With a range of 0 to 4, a travel of 80 and a start
// inset of 5, value 1 gives 20 + 5 = 25. A vertical fine slider mirrors this to 60 + 5 = 65, so
// that larger values lie higher.
float Switch::handleOffset() const {
    const double span = static_cast<double>(maximum.get()) - minimum.get();
    double x = (static_cast<double>(value.get()) - minimum.get()) * handleTravel / span;
    if (isVertical() && !isCoarse()) x = handleTravel - x;
    return static_cast<float>(x + startInset.get());
}

void Switch::updateHandlePosition() {
    const float offset = handleOffset();
    const BasicPoint<float> next =
        isVertical() ? BasicPoint<float>{0.0f, offset} : BasicPoint<float>{offset, 0.0f};
    if (std::fabs(next.x - handleAt.x) <= kGeometryTolerance &&
        std::fabs(next.y - handleAt.y) <= kGeometryTolerance)
        return;
    // Both places need repainting: the first call still uses the old handleAt, the second the new
    // one. Moves within the tolerance have returned above and cost no repaint.
    invalidateRect(handleRect());
    handleAt = next;
    invalidateRect(handleRect());
}

void Switch::updateTravel() {
    const BasicRect<float>& h = look.handle->pointBounds();
    const float room = isVertical() ? bounds().height() - h.height() : bounds().width() - h.width();
    // A width of 100 with a handle of 20 and insets of 2 at either end leaves 76. The result can
    // be zero or negative, which setFromHandle checks for.
    handleTravel = room - (startInset.get() + endInset.get());
    // A handle drag then follows the pointer; a handle that fills its track gives a distance of 0 or less,
    // over which the tracker moves nothing.
    dragTracker.dragDistance.set(handleTravel);
}

void Switch::resized() {
    RolloverValueControl::resized();
    orientation = bounds().width() > bounds().height() ? 0 : 1;
    updateTravel();
    updateHandlePosition();
}

void Switch::applyAutoSize() {
    if (!autoSize.get()) return;
    const float d = static_cast<float>(static_cast<double>(maximum.get()) - minimum.get());
    const BasicRect<float>& t = look.track->pointBounds();
    const float trackLength = isVertical() ? t.height() : t.width();
    const float h = std::trunc(handleLength());
    const BasicRect<float>& f = frame.get();
    const float start = isVertical() ? f.top : f.left;
    // The track picture stands for two handle places and the gap between them; the range adds a
    // gap and a place for each further value. With a track of 50, a handle of 20 and a range of 0
    // to 2, that is 2 gaps of 10 and 3 places of 20, so 80 plus the insets.
    const float end =
        d * std::trunc(trackLength - 2.0f * h) + (d + 1.0f) * h + start + startInset.get() + endInset.get();
    if (!std::isfinite(end)) return;
    if (isVertical()) {
        if (std::fabs(end - f.bottom) > kGeometryTolerance) frame.set({f.left, f.top, f.right, end});
    } else if (std::fabs(end - f.right) > kGeometryTolerance) {
        frame.set({f.left, f.top, end, f.bottom});
    }
}

BasicRect<float> Switch::handleRect() const {
    const BasicRect<float>& h = look.handle->pointBounds();
    return {handleAt.x, handleAt.y, handleAt.x + h.width(), handleAt.y + h.height()};
}

// Covers the full breadth of the switch, as draw stretches the handle that far; handleRect keeps
// to the picture's own size. The right and bottom edges lie outside.
bool Switch::isOverHandle(BasicPoint<float> point) const {
    const BasicRect<float>& h = look.handle->pointBounds();
    const float across = std::trunc(isVertical() ? bounds().width() : h.width());
    const float along = std::trunc(isVertical() ? h.height() : bounds().height());
    return point.x >= handleAt.x && point.x < handleAt.x + across && point.y >= handleAt.y &&
           point.y < handleAt.y + along;
}

void Switch::setFromHandle(float position) {
    // A handle that fills its track has no positions to pick from.
    if (!(handleTravel > 0.0f)) return;
    // An empty range makes this 0. The division below then gives infinity, and infinity times 0 is
    // not a number, which the finite test turns away.
    const double d = static_cast<double>(maximum.get()) - minimum.get();
    // Undoes handleOffset, adding half a step so that truncation picks the nearest value. With a
    // range of 0 to 4, a travel of 80 and no inset, half a step is 10: position 31 gives 41 * 4 /
    // 80 = 2.05 and so 2, position 29 gives 1.95 and so 1.
    double v = std::trunc((handleTravel / (2.0 * d) + (static_cast<double>(position) - startInset.get())) *
                              d / handleTravel +
                          minimum.get());
    if (isVertical() && !isCoarse()) v = static_cast<double>(maximum.get()) + minimum.get() - v;
    // No value that is not a number is ever converted to an integer.
    if (!std::isfinite(v)) return;
    // The gesture takes a difference, not a target. It is clamped while still a double, because
    // converting a number outside the int range is undefined.
    const double delta =
        std::clamp(v - dragValue(), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
    gesture(kGestureChange, static_cast<int>(delta));
}

void Switch::hoverMove(BasicPoint<float> point, int) {
    hovered = isOverHandle(point);
    rollover().setHighlighted(hovered || highlighted.get());
}

// After the base class has had the press, the left button leads to one of four outcomes: a reset
// by modifier on a fine slider, a jump armed for the release on a coarse switch, a drag of the
// handle, or an accelerated drag from beside it.
void Switch::mouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    forgetWheelGesture();
    snapArmed = false;
    RolloverValueControl::mouseDown(button, point, flags);
    if (alive.expired()) return;
    if (button != kLeftButton || ((flags & kMouseDoubleClick) != 0 && doubleClickEnabled.get())) return;
    setModifiers(flags);
    const bool coarse = isCoarse();
    if (!coarse && (modifierActions(flags) & kValueActionReset) != 0) {
        setValueAbsolutely(defaultValue.get());
        return;
    }
    const bool onHandle = isOverHandle(point);
    // Nothing moves yet: mouseUp makes the jump, and a release outside the bounds cancels it.
    if (!onHandle && coarse) {
        snapArmed = true;
        return;
    }
    // Kept for mouseUp, which puts the setting back after a drag that switched acceleration on.
    savedAcceleration = dragTracker.acceleration.get();
    // Handle drags follow the pointer one to one; a press beside the handle drags with acceleration.
    if (!onHandle) dragTracker.acceleration.set(true);
    handleDragging = true;
    dragTracker.pressed(point);
    lastPoint = point;
    accumulated = dragValue();
}

void Switch::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    RolloverValueControl::mouseMove(point, flags);
    if (alive.expired()) return;
    if (!handleDragging) {
        hoverMove(point, flags);
        return;
    }
    setModifiers(flags);
    float along = 0.0f;
    if (isVertical()) {
        // Fine sliders grow upwards, coarse switches count their positions downwards.
        along = point.y - lastPoint.y;
        if (!isCoarse()) along = -along;
    } else {
        along = point.x - lastPoint.x;
    }
    lastPoint = point;
    const int steps = dragTracker.dragSteps(*this, point, along, flags);
    // An accelerated drag has no fixed relation between pointer and handle, so its steps are
    // passed on as they come.
    if (dragTracker.acceleration.get()) {
        gesture(kGestureChange, steps);
        return;
    }
    // Counted apart from the value, so that the handle stays under the pointer after running into an end.
    accumulated = limitedToInt(static_cast<long long>(accumulated) + steps);
    // With maximum 10 and value 9, a move of 5 steps counts to 14 while the value stops at 10.
    // Moving 3 back counts to 11, which still asks for more than 10, so the handle waits for the
    // pointer to return.
    gesture(kGestureChange, limitedToInt(static_cast<long long>(accumulated) - dragValue()));
}

void Switch::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    if (button == kLeftButton) {
        if (handleDragging) {
            setModifiers(0);
            handleDragging = false;
            if (dragTracker.acceleration.get() != savedAcceleration)
                dragTracker.acceleration.set(savedAcceleration);
        } else if (snapArmed && isCoarse()) {
            const BasicRect<float>& b = bounds();
            const bool inside =
                point.x >= b.left && point.x < b.right && point.y >= b.top && point.y < b.bottom;
            // Half the handle's length is taken off so that its middle lands under the pointer: a
            // release at 50 with a handle of 20 gives position 40.
            if (inside) setFromHandle((isVertical() ? point.y : point.x) - std::trunc(handleLength() / 2.0f));
            if (alive.expired()) return;
        }
        snapArmed = false;
    }
    RolloverValueControl::mouseUp(button, point, flags);
}

void Switch::mouseEntered() {
    RolloverValueControl::mouseEntered();
    // The track lights up for the pointer anywhere on the switch, while the handle has its own
    // fade, which hoverMove ties to the handle's area.
    if (look.trackHighlight != nullptr) trackFade.setHighlighted(true);
}

void Switch::mouseExited() {
    RolloverValueControl::mouseExited();
    hovered = false;
    rollover().setHighlighted(highlighted.get());
    trackFade.setHighlighted(false);
}

bool Switch::scrolled(ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float> speed,
                      BasicPoint<float> pixels) {
    // A press holds the gesture: the wheel neither opens a second one nor moves the value under the drag.
    if (handleDragging || (isDragging() && !isWheelGestureOpen())) return true;
    float along = isVertical() ? speed.y : speed.x;
    float distance = isVertical() ? pixels.y : pixels.x;
    // The signs run opposite to mouseMove: here a vertical fine slider takes the movement as it
    // comes, and a coarse one reverses it.
    if (!isCoarse()) {
        setModifiers(flags);
    } else if (isVertical()) {
        // Coarse positions count downwards.
        along = -along;
        distance = -distance;
    }
    const int steps = dragTracker.scrollSteps(phase, along, distance, flags);
    wheelGesture(phase, steps);
    return true;
}

void Switch::draw(Canvas& canvas) {
    int trackOpacity = kFullOpacity;
    const Bitmap* trackPicture = look.track.get();
    if (look.trackHighlight != nullptr)
        trackPicture = &trackFade.blendImages(*look.track, *look.trackHighlight, trackOpacity);
    if (!isEmptyPicture(*trackPicture))
        canvas.drawStretchedBitmap(*trackPicture, trackPicture->pointBounds(), bounds(), trackOpacity, 0.0f);
    // A look without a handle highlight keeps its handle when highlighted.
    const Bitmap& highlight = isEmptyPicture(*look.handleHighlight) ? *look.handle : *look.handleHighlight;
    int handleOpacity = kFullOpacity;
    const Bitmap& handlePicture = rollover().blendImages(*look.handle, highlight, handleOpacity);
    // The plain handle sets the size, so a highlight picture of other dimensions is stretched into
    // the same place and the handle does not jump when it lights up.
    const BasicRect<float>& h = look.handle->pointBounds();
    const BasicRect<float> into =
        isVertical()
            ? BasicRect<float>{handleAt.x, handleAt.y, handleAt.x + bounds().width(), handleAt.y + h.height()}
            : BasicRect<float>{handleAt.x, handleAt.y, handleAt.x + h.width(),
                               handleAt.y + bounds().height()};
    canvas.drawStretchedBitmap(handlePicture, handlePicture.pointBounds(), into, handleOpacity, 0.0f);
}

// Does not look at the pictures' pixels: unless handleOnlyHit is set, a transparent part of the
// track counts as fully opaque too.
int Switch::alphaAt(BasicPoint<float> point) const {
    if (look.handleOnlyHit.get()) return isOverHandle(point) ? kFullOpacity : 0;
    return kFullOpacity;
}

BasicRect<float> Switch::contentBounds() const {
    return look.handleOnlyHit.get() ? handleRect() : bounds();
}

void Switch::valuePropertyChanged(AbstractProperty& property) {
    RolloverValueControl::valuePropertyChanged(property);
    if (&property == &autoSize) {
        applyAutoSize();
    } else if (&property == &startInset || &property == &endInset) {
        // Resizing comes first, as it may change the bounds. The travel is then worked out in
        // either case, since the insets enter it even when the size stays the same.
        applyAutoSize();
        updateTravel();
        updateHandlePosition();
    } else if (&property == &maximum || &property == &minimum) {
        // Renewed first, because isCoarse reads the steps and decides whether a vertical handle is
        // mirrored.
        dragTracker.steps.set(rangeSteps());
        updateHandlePosition();
        applyAutoSize();
    } else if (&property == &value) {
        updateHandlePosition();
    }
}

} // namespace gui
