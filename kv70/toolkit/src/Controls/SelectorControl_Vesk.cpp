// The selector control: the toolkit's knob and slider.
#include "kv70/toolkit/Controls/SelectorControl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv70/platform/Library.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Rwo::MouseEvent;
using Zh::Rwo::Picture;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

// Holds a position, normally 0 to 1, and shows it as a frame of a picture strip or as a handle
// sliding along a track. The outside value is derived from it through minimum, maximum and an
// optional step count, so input can move the position freely while readers see a snapped value.
// Drags, wheel turns, keys and resets change the position, report it to listeners and open an
// interaction around the change. In handle mode, repainting depends on the remembered handle
// place. Loading must resolve the picture before sizing, and reading accepts several older record
// layouts.
constexpr const char* kSelectorUnit = "src\\Controls\\SelectorControl_Vesk";
constexpr int kSelectorVersionLine = 555;
constexpr std::uint32_t kOldestSelectorVersion = 7;
/** How far a value must move to count as a change. */
constexpr float kSelectorValueTolerance = 0.0001f;
/** The knob's centre lies this far in from the offset corner, in pixels. */
constexpr float kSelectorAngleRadius = 16.0f;
constexpr float kSelectorWheelFineFactor = 0.1f;

constexpr std::int32_t kSelectorHomeKey = 10;
constexpr std::int32_t kSelectorEndKey = 11;
constexpr std::int32_t kSelectorPageUpKey = 12;
constexpr std::int32_t kSelectorPageDownKey = 13;
constexpr std::int32_t kSelectorUpKey = 14;
constexpr std::int32_t kSelectorDownKey = 15;
constexpr std::int32_t kSelectorKeypadFiveKey = 0x800035;
constexpr std::int32_t kSelectorPageSteps = 10;
constexpr std::uint32_t kSelectorModifierBits =
    Zh::Rwo::kShiftBit | Zh::Rwo::kCtrlBit | Zh::Rwo::kAltBit | Zh::Rwo::kWindowsBit;

constexpr std::int32_t kSelectorPress = 1;
constexpr std::int32_t kSelectorRelease = 2;
constexpr std::int32_t kSelectorDoubleClick = 3;

float clampToUnit(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

bool isFiniteValue(float v) {
    return std::isfinite(v);
}

} // namespace

// ---- Value ----

void SelectorControl::setValue(float x) {
    // An empty range maps no value to a position.
    if (maximum == minimum) return;
    // This also works when maximum lies below minimum: in a range from 10 down to 0, x = 2.5 gives
    // 0.75. There is no clamp here, so the caller has to keep x inside the range.
    const float v = (x - minimum) / (maximum - minimum);
    // The negated test also turns away a NaN, which compares false and would otherwise become the
    // position.
    if (!(std::fabs(v - value) > kSelectorValueTolerance)) return;
    value = v;
    refreshPosition();
}

float SelectorControl::getValue() const {
    // A range may run backwards, so its ends are sorted before the clamp. With 0 to 10 in 4 steps,
    // position 0.3 has index 1 and reads as 2.5.
    const float low = std::min(minimum, maximum);
    const float high = std::max(minimum, maximum);
    // Without steps the value stands unsnapped, so that snapping it changes nothing.
    const float mapped = stepCount == 0 ? minimum + value * (maximum - minimum)
                                        : minimum + static_cast<float>(getStepIndex()) *
                                                        ((maximum - minimum) / static_cast<float>(stepCount));
    return std::min(std::max(mapped, low), high);
}

std::int32_t SelectorControl::getStepIndex() const {
    // Adds a half and truncates to reach the nearest step: 0.3 with 4 steps is 1.2 + 0.5, so 1. A
    // count of 4 thus gives the five indexes 0 to 4, and a count of 0 gives index 0.
    return static_cast<std::int32_t>(value * static_cast<float>(stepCount) + 0.5f);
}

void SelectorControl::setStepIndex(std::int32_t index) {
    // No steps: no index names a value.
    if (stepCount == 0) return;
    // An index past an end lands on that end: 6 with 4 steps gives 1.5, clamped to 1.
    const float v = clampToUnit(static_cast<float>(index) / static_cast<float>(stepCount));
    if (!(std::fabs(v - value) > kSelectorValueTolerance)) return;
    value = v;
    refreshPosition();
}

void SelectorControl::setStepCount(std::int32_t count) {
    if (count == stepCount) return;
    // The position is not moved onto the new grid; getValue and getStepIndex merely read it
    // differently from now on.
    stepCount = count;
    invalidate(0);
}

void SelectorControl::setDefaultValue(float x) {
    defaultValue = std::min(std::max(x, std::min(minimum, maximum)), std::max(minimum, maximum));
}

void SelectorControl::setPicture(std::int32_t pictureId) {
    // setId runs even for an unchanged id; only the resize and repaint depend on this test, so it
    // has to be made beforehand.
    const bool changed = pictureId != picture.id;
    Form* owner = getForm();
    if (owner != nullptr)
        picture.setId(pictureId, owner->getPictureManager(), owner->getColourDepth());
    else
        picture.setId(pictureId, nullptr, 0);
    if (!changed) return;
    sizeToPicture();
    invalidate(0);
}

// ---- Drags ----

float SelectorControl::dragValue(std::int32_t x, std::int32_t y, bool start, float scale) {
    const std::int32_t coordinate = vertical ? y : x;
    if (start) {
        // A press only records where the drag begins, so grabbing the control does not make it
        // jump.
        anchorValue = value;
        lastCoordinate = coordinate;
        return value;
    }
    const std::int32_t length = (vertical ? getRect().height() : getRect().width()) - 1;
    // A control one pixel long has no length to drag along.
    if (length <= 0) return value;
    const float moved = static_cast<float>(coordinate - lastCoordinate) * scale / static_cast<float>(length);
    // Screen y grows downwards, hence the minus for vertical controls. With a length of 100 and
    // scale 1, 25 pixels change the position by 0.25.
    const float v = vertical ? anchorValue - moved : anchorValue + moved;
    // Past an end the anchor stays at the last position in range, so that moving back acts at once.
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    // Moves in range carry the anchor along, so a scale changed in mid-drag affects only the
    // movement that follows. Past an end it stays put: with 0.9 anchored at 90, length 100 and
    // scale 1, coordinate 150 returns 1, and the result drops below 1 once the coordinate is under
    // 100.
    lastCoordinate = coordinate;
    anchorValue = v;
    return v;
}

float SelectorControl::absoluteValue(std::int32_t x, std::int32_t y) const {
    const Rect& r = getRect();
    const std::int32_t length = (vertical ? r.height() : r.width()) - 2 * margin - 1;
    // Margins that leave no track give no position.
    if (length <= 0) return value;
    // Vertical controls have 1 at the top. Horizontally, width 121 and margin 10 leave a length of
    // 100, so with dragAnchor 10 a pointer 60 pixels from the left edge gives 0.5.
    const float v = vertical ? 1.0f - static_cast<float>(y - dragAnchor - r.top) / static_cast<float>(length)
                             : static_cast<float>(x - dragAnchor - r.left) / static_cast<float>(length);
    return clampToUnit(v);
}

float SelectorControl::angleValue(std::int32_t x, std::int32_t y) const {
    const Rect& r = getRect();
    float px = static_cast<float>(x - r.left + angleOffset.x);
    float py = static_cast<float>(y - r.top + angleOffset.y);
    const bool mirroredX = px < 0.0f;
    const bool mirroredY = py < 0.0f;
    // A negative coordinate is reflected to the far side: at width 32, -5 becomes 37. The two
    // flags let the angle be turned back afterwards.
    if (mirroredX) px = static_cast<float>(r.width()) - px;
    if (mirroredY) py = static_cast<float>(r.height()) - py;
    const float dx = px / kSelectorAngleRadius - 1.0f;
    const float dy = 1.0f - py / kSelectorAngleRadius;
    const float distance = std::sqrt(dx * dx + dy * dy);
    float a = 0.0f;
    if (distance != 0.0f) {
        // Measures the turn from straight below the centre, 0 to 0.5 on either side; the clamp
        // keeps rounding errors inside the domain of acos. Going clockwise, the bottom is 0, the
        // left 0.25, the top 0.5 and, after the flip on the next line, the right 0.75.
        a = std::acos(std::clamp(-dy / distance, -1.0f, 1.0f)) / (2.0f * std::numbers::pi_v<float>);
        if (!mirroredX && px > kSelectorAngleRadius) a = 1.0f - a;
        if (mirroredY) {
            // Undoes the vertical reflection: an upper right pointer that came out as 0.9 becomes
            // -0.4 and then 0.6.
            a = 0.5f - a;
            if (a < 0.0f) a += 1.0f;
        }
        if (a >= 1.0f || a < 0.0f) a = 0.0f;
    }
    // Unless the knob is endless, a drag cannot slip across the seam at the bottom: at position
    // 0.1 an angle of 0.9 leaves 0.1 in place.
    if (!endless && ((a >= 0.75f && value <= 0.25f) || (a <= 0.25f && value >= 0.75f))) return value;
    return a;
}

float SelectorControl::dragModeValue(std::int32_t x, std::int32_t y, bool start, float scale) {
    switch (dragMode) {
    case kAbsoluteDrag:
        // absoluteValue subtracts this offset, so a press must set it before the call.
        if (start) dragAnchor = margin;
        return absoluteValue(x, y);
    case kAngleDrag:
        // Neither the angle nor the absolute mode uses the scale, so holding Shift slows relative
        // drags only.
        return angleValue(x, y);
    default:
        return dragValue(x, y, start, scale);
    }
}

// ---- Handle and drawing ----

std::int32_t SelectorControl::frameCount() const {
    const Picture* p = picture.object;
    // A resolved picture counts as having at least one frame; 0 means that there is no picture.
    return p == nullptr ? 0 : std::max(1, p->getFrameCount());
}

Rect SelectorControl::handleRect() const {
    const Picture* p = picture.object;
    const std::int32_t w = p != nullptr ? p->getFrameWidth() : 0;
    const std::int32_t h = p != nullptr ? p->getFrameHeight() : 0;
    const Rect& r = getRect();
    Point at{r.left, r.top};
    // With height 120 and a handle of 20, position 0 puts the handle 100 pixels down, flush with
    // the bottom, 0.5 puts it at 51 and 1 at 1. Horizontally the same sizes give offsets from 0 to
    // 99.
    if (vertical)
        at.y = r.top + (r.height() - h) -
               static_cast<std::int32_t>(std::floor(static_cast<float>(r.height() - h - 1) * value));
    else
        at.x = r.left + static_cast<std::int32_t>(std::floor(static_cast<float>(r.width() - w - 1) * value));
    return {at.x, at.y, at.x + w, at.y + h};
}

void SelectorControl::refreshPosition() {
    // A strip frame stands for the whole control, so there is no smaller area to repaint.
    if (stripMode) {
        invalidate(0);
        return;
    }
    const Rect now = handleRect();
    const Point at{now.left, now.top};
    if (at == lastHandle) return;
    // The band covers the old and new handle places over the full thickness of the control: a 20
    // pixel handle going from x = 10 to x = 30 repaints 10 to 50. If lastHandle were out of date,
    // the old handle could stay on screen.
    const Rect& r = getRect();
    const Rect band =
        vertical
            ? Rect{r.left, std::min(at.y, lastHandle.y), r.right, std::max(at.y, lastHandle.y) + now.height()}
            : Rect{std::min(at.x, lastHandle.x), r.top, std::max(at.x, lastHandle.x) + now.width(), r.bottom};
    lastHandle = at;
    lastRedraw = band;
    if (getForm() != nullptr) getForm()->invalidateRect(band);
}

void SelectorControl::draw(Picture& target) {
    const Rect& r = getRect();
    background.draw(target, r, 0, r);
    const Picture* p = picture.object;
    if (p == nullptr) return;
    const bool disabledLook = !isEnabled() && disabledFrame;
    if (stripMode) {
        const std::int32_t frames = frameCount();
        const std::int32_t last = frames - 1;
        // The disabled look takes the last frame, which enabled positions then leave out. With 12
        // frames and disabledFrame set, position 0.5 gives floor(10 * 0.5 + 0.5) = 5, position 1
        // gives 10 and the disabled look is 11.
        std::int32_t frame = last;
        if (!disabledLook)
            frame = static_cast<std::int32_t>(
                std::floor(static_cast<float>(last - (disabledFrame ? 1 : 0)) * value + 0.5f));
        // The clamp is needed for a one-frame picture with disabledFrame set, where the formula
        // above can reach -1.
        target.drawPicture(r.left, r.top, *p, std::clamp(frame, 0, last));
        return;
    }
    const Rect handle = handleRect();
    target.drawPicture(handle.left, handle.top, *p, disabledLook ? 1 : 0);
}

bool SelectorControl::isTransparent() const {
    if (!background.isTransparent()) return false;
    // A handle covers only part of the track, so a see-through background shows however solid the
    // picture is.
    if (!stripMode) return true;
    return picture.object == nullptr || picture.object->isTransparent();
}

bool SelectorControl::getOpaqueRegion(Zh::Zbl::Region& region) const {
    if (background.isTransparent()) {
        if (picture.object == nullptr || picture.object->isTransparent()) return false;
        // Under a see-through background only the handle's rectangle is covered, while an opaque
        // strip goes on to claim the full rectangle. When false is returned, region has not been
        // touched.
        if (!stripMode) {
            region.setRect(handleRect());
            return true;
        }
    }
    region.setRect(getRect());
    return true;
}

void SelectorControl::sizeToPicture() {
    const Picture* p = picture.object;
    if (p != nullptr) {
        Rect r = getRect();
        // A strip takes both measures from the picture; a slider takes only its thickness and
        // keeps its length.
        if (stripMode || vertical) r.right = r.left + p->getFrameWidth();
        if (stripMode || !vertical) r.bottom = r.top + p->getFrameHeight();
        setRect(r);
    }
    // A new size or picture can move the handle without refreshPosition, so its place is renewed
    // here for the next repaint band.
    const Rect handle = handleRect();
    lastHandle = {handle.left, handle.top};
}

// ---- Resources ----

void SelectorControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    // Has to come before sizeToPicture, which reads the frame size of the resolved picture.
    if (owner != nullptr) picture.resolve(owner->getPictureManager(), owner->getColourDepth());
    loadPanelItem(background);
    sizeToPicture();
}

void SelectorControl::unloadResources() {
    // A finished wheel gesture leaves the timer running, so it is stopped here along with the
    // countdown.
    if (wheelTimerRunning) stopTimer(kWheelTimer);
    wheelTimerRunning = false;
    wheelCountdown = -1;
    unloadPanelItem(background);
    if (getForm() != nullptr) picture.unresolve(getForm()->getPictureManager());
    Control::unloadResources();
}

// ---- Events ----

void SelectorControl::report(std::int32_t cause, void* event) {
    // Listeners get the snapped index and value, not the raw position. The notice lives on the
    // stack, so its address is good only during the call.
    SelectorReport notice{cause, event, getStepIndex(), getValue()};
    notifyListeners(kValueCommittedNotice, &notice, false);
}

void SelectorControl::setAsInteraction(float x, std::int32_t cause, void* event) {
    beginInteraction(cause, 0);
    setValue(x);
    // The report goes out even when setValue found no change worth storing.
    report(cause, event);
    endInteraction(cause, 0);
}

bool SelectorControl::resetByMouse(const MouseEvent& mouse) {
    const bool leftDoubleClick = mouse.button == static_cast<std::int32_t>(Zh::Rwo::kLeftButton) &&
                                 mouse.action == kSelectorDoubleClick;
    float target = defaultValue;
    switch (resetMode) {
    case kResetToZero:
        // Zero must lie strictly inside the range: 0 to 10 has no reset in this mode, -5 to 5 has
        // one.
        if (!leftDoubleClick || !(minimum < 0.0f && maximum > 0.0f)) return false;
        target = 0.0f;
        break;
    case kResetOnDoubleClick:
        if (!leftDoubleClick) return false;
        break;
    case kResetWithCtrl:
        if ((mouse.modifiers & Zh::Rwo::kCtrlBit) == 0) return false;
        break;
    case kResetOnRightButton:
        // The second of two quick presses arrives as a double click, so both actions count.
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kRightButton) ||
            (mouse.action != kSelectorPress && mouse.action != kSelectorDoubleClick))
            return false;
        break;
    default:
        return false;
    }
    setAsInteraction(target, kButtonCause, const_cast<MouseEvent*>(&mouse));
    return true;
}

bool SelectorControl::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        Control::handleEvent(eventId, payload);
        auto& mouse = *static_cast<MouseEvent*>(payload);
        // A reset uses up the event, so the same click does not also start a drag.
        if (resetByMouse(mouse)) return true;
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) return true;
        if (mouse.action == kSelectorPress || mouse.action == kSelectorDoubleClick) {
            beginInteraction(kButtonCause, 0);
            // Stored directly because dragModeValue answers with a position, whereas setValue
            // expects a value between minimum and maximum.
            value = dragModeValue(mouse.x, mouse.y, true, dragScale);
            refreshPosition();
            report(kButtonCause, &mouse);
            // Capture marks the drag as running; without it, moves and the release are not acted
            // on.
            captureMouse();
        } else if (mouse.action == kSelectorRelease && hasMouseCapture()) {
            // The position is unsnapped during the drag, and the release moves it onto the
            // reported step. With 0 to 10 in 4 steps, 0.3 reads as 2.5 and is stored as 0.25.
            setValue(getValue());
            report(kButtonCause, &mouse);
            releaseMouse();
            endInteraction(kButtonCause, 0);
        }
        return true;
    }
    case Zh::Rwo::kMouseMoveEvent: {
        if (!hasMouseCapture()) return false;
        auto& move = *static_cast<Zh::Rwo::MouseMoveEvent*>(payload);
        const float scale = dragScale * ((move.modifiers & Zh::Rwo::kShiftBit) != 0 ? fineFactor : 1.0f);
        const float v = dragModeValue(move.x, move.y, false, scale);
        if (v != value) {
            value = v;
            report(kMoveCause, &move);
            refreshPosition();
        }
        return true;
    }
    case Zh::Rwo::kWheelEvent:
        handleWheel(*static_cast<Zh::Rwo::WheelEvent*>(payload));
        return true;
    case Zh::Rwo::kTimerEvent:
        // Counts timer events since the last wheel turn; on reaching 0 the gesture is over and its
        // interaction is closed. The idle value -1 is not counted.
        if (wheelCountdown > 0 && --wheelCountdown == 0) {
            wheelCountdown = -1;
            cancelInteraction(kWheelCause, 0);
        }
        return true;
    case Zh::Rwo::kKeyDownEvent:
        return handleKey(*static_cast<Zh::Rwo::KeyEvent*>(payload));
    case kMouseCaptureLostEvent:
        releaseMouse();
        cancelInteraction(kButtonCause, 0);
        return true;
    default:
        return Control::handleEvent(eventId, payload);
    }
}

void SelectorControl::continueWheelGesture(bool ownTimer) {
    // An interaction that is already open is continued, so a run of wheel turns forms one gesture.
    if (getInteractionDepth() == 0) {
        if (ownTimer && !wheelTimerRunning) {
            startTimer(kWheelTimer, 1);
            // Without a form the timer is not marked as running, so a later gesture tries to start
            // it again.
            wheelTimerRunning = getForm() != nullptr;
        }
        beginInteraction(kWheelCause, 0);
    }
    // Each turn restarts the countdown, so the gesture ends only after a pause.
    wheelCountdown = kWheelEndEvents;
}

void SelectorControl::handleWheel(Zh::Rwo::WheelEvent& wheel) {
    continueWheelGesture(true);
    float step = dragScale * static_cast<float>(wheel.delta) / static_cast<float>(Zh::Rwo::kWheelNotch);
    // The factor applies while Shift is up: with dragScale 1, one notch moves the position by 0.1,
    // and with Shift held by the whole range.
    if ((wheel.modifiers & Zh::Rwo::kShiftBit) == 0) step *= kSelectorWheelFineFactor;
    const float v = clampToUnit(value + step);
    if (std::fabs(v - value) > kSelectorValueTolerance) {
        // Turns add up in the unsnapped position: with 4 steps, a first move of 0.1 from 0 still
        // has index 0, and a second one reaches index 1.
        value = v;
        refreshPosition();
    }
    report(kWheelCause, &wheel);
    invalidate(0);
}

bool SelectorControl::handleKey(Zh::Rwo::KeyEvent& key) {
    if (!keyboardEnabled || !isHighlighted()) return false;
    // Modifier bits are removed so that a key held with Shift or Ctrl matches the same case as the
    // plain key.
    const std::int32_t code =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(key.keyCode) & ~kSelectorModifierBits);
    // In a reversed range the step is negative, so the up key still heads for maximum. Without
    // steps it is 0, and the arrow and page keys are consumed with no change.
    const float step = stepCount != 0 ? (maximum - minimum) / static_cast<float>(stepCount) : 0.0f;
    const float current = getValue();
    float next = current;
    switch (code) {
    case kSelectorHomeKey:
        next = maximum;
        break;
    case kSelectorEndKey:
        next = minimum;
        break;
    case kSelectorPageUpKey:
        next = current + static_cast<float>(kSelectorPageSteps) * step;
        break;
    case kSelectorPageDownKey:
        next = current - static_cast<float>(kSelectorPageSteps) * step;
        break;
    case kSelectorUpKey:
        next = current + step;
        break;
    case kSelectorDownKey:
        next = current - step;
        break;
    case kSelectorKeypadFiveKey:
        // The key counts as handled even when the reset mode or the range allows no reset.
        if (resetMode == kNoReset) return true;
        if (resetMode == kResetToZero) {
            if (!(minimum < 0.0f && maximum > 0.0f)) return true;
            next = 0.0f;
        } else {
            next = defaultValue;
        }
        break;
    default:
        return false;
    }
    next = std::min(std::max(next, std::min(minimum, maximum)), std::max(minimum, maximum));
    // At an end of the range the clamped value equals the current one, and then no interaction is
    // opened and no report sent.
    if (next != current) setAsInteraction(next, kKeyCause, &key);
    return true;
}

// ---- Record ----

bool SelectorControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // As an unsigned number, a negative version fails the check against the newest one instead of
    // passing as an old one.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kSelectorUnit, kSelectorVersionLine,
                            "Invalid Selector control resource version!");
    if (version < kOldestSelectorVersion) return false;

    // Older layouts lack some fields, which fall back to the fixed defaults here or to the
    // control's current settings. The fields of this class are assigned only after the checks
    // below have passed.
    std::int32_t readDragMode = kRelativeDrag;
    std::int32_t readResetMode = kResetToZero;
    bool readVertical = true;
    float readMinimum = minimum;
    float readMaximum = maximum;
    std::int32_t readCount = stepCount;
    std::int32_t pictureId = 0;
    bool readStrip = stripMode;
    bool readKeyboard = keyboardEnabled;
    bool readDisabled = disabledFrame;
    float readScale = dragScale;
    std::int32_t readMargin = margin;
    Point readOffset = angleOffset;
    bool readEndless = endless;
    float readFine = fineFactor;
    float readDefault = defaultValue;
    DETAIL::PanelItem readBackground;
    bool hasBackground = false;

    if (version == 7) {
        std::int32_t f[25];
        for (std::int32_t& word : f)
            word = stream.readInt32();
        // Strip and handle controls take their picture, step count and drag mode from different
        // words of the same 25. The range is not read in this version and keeps its current ends.
        readStrip = f[0] != 0;
        readOffset = {f[8], f[9]};
        readEndless = f[16] != 0;
        readDisabled = f[20] != 0;
        readMargin = f[22];
        if (readStrip) {
            pictureId = f[2];
            readCount = f[4];
            if (f[15] != 0) readDragMode = kAngleDrag;
        } else {
            pictureId = f[17];
            readCount = f[21];
            readVertical = f[19] != 0;
            if (f[24] == 0) readDragMode = kAbsoluteDrag;
        }
    } else if (version <= 9) {
        // Versions 8 and 9 share this layout up to the margin, except that the drag field is one
        // byte in 8 and four in 9. Values read and dropped keep the later fields aligned.
        readMinimum = stream.readFloat();
        readMaximum = stream.readFloat();
        readCount = stream.readInt32();
        pictureId = stream.readInt32();
        readStrip = stream.readInt8() != 0;
        stream.readInt32();
        readOffset.x = stream.readInt32();
        readOffset.y = stream.readInt32();
        bool angle = false;
        std::int32_t modeCode = 0;
        if (version == 8)
            angle = stream.readInt8() != 0;
        else
            modeCode = stream.readInt32();
        readEndless = stream.readInt8() != 0;
        const bool verticalFlag = stream.readInt8() != 0;
        readDisabled = stream.readInt8() != 0;
        stream.readInt32();
        readMargin = stream.readInt32();
        if (version == 8) {
            const bool relative = stream.readInt8() != 0;
            if (readStrip) {
                if (angle) readDragMode = kAngleDrag;
            } else {
                readVertical = verticalFlag;
                if (!relative) readDragMode = kAbsoluteDrag;
            }
        } else {
            readScale = stream.readFloat();
            readVertical = verticalFlag;
            // Codes 0 to 3 hold drag mode and direction together and override the stored flag: 2
            // is a vertical relative drag, 3 a horizontal one. Code 4 keeps the flag.
            switch (modeCode) {
            case 0:
            case 1:
                readDragMode = kAbsoluteDrag;
                readVertical = modeCode == 0;
                break;
            case 2:
            case 3:
                readDragMode = kRelativeDrag;
                readVertical = modeCode == 2;
                break;
            case 4:
                readDragMode = kAngleDrag;
                break;
            default:
                return false;
            }
        }
    } else {
        PictureRef readPicture;
        readPicture.read(stream);
        pictureId = readPicture.id;
        // Version 10 has no background, so the control's present one is left alone.
        if (version >= 11) {
            if (!readBackground.read(stream)) return false;
            hasBackground = true;
        }
        readMinimum = stream.readFloat();
        readMaximum = stream.readFloat();
        readCount = stream.readInt32();
        readStrip = stream.readInt8() != 0;
        readVertical = stream.readInt8() != 0;
        readKeyboard = stream.readInt8() != 0;
        readDisabled = stream.readInt8() != 0;
        readDragMode = stream.readInt32();
        readScale = stream.readFloat();
        readMargin = stream.readInt32();
        readOffset.x = stream.readInt32();
        readOffset.y = stream.readInt32();
        readEndless = stream.readInt8() != 0;
        if (version == 12) {
            readFine = stream.readFloat();
            readDefault = stream.readFloat();
            readResetMode = stream.readInt32();
        }
    }
    if (!stream.isGood()) return false;
    if (readDragMode < kRelativeDrag || readDragMode > kAngleDrag) return false;
    if (readResetMode < kResetToZero || readResetMode > kResetOnRightButton) return false;
    // A NaN or infinity would carry over into the positions and values computed from these fields.
    if (!isFiniteValue(readMinimum) || !isFiniteValue(readMaximum) || !isFiniteValue(readScale) ||
        !isFiniteValue(readFine) || !isFiniteValue(readDefault))
        return false;

    minimum = readMinimum;
    maximum = readMaximum;
    stepCount = readCount;
    stripMode = readStrip;
    vertical = readVertical;
    setKeyboardEnabled(readKeyboard);
    disabledFrame = readDisabled;
    dragMode = readDragMode;
    dragScale = readScale;
    margin = readMargin;
    angleOffset = readOffset;
    endless = readEndless;
    fineFactor = readFine;
    defaultValue = readDefault; // as stored, without the clamp of setDefaultValue
    resetMode = readResetMode;
    if (hasBackground) {
        background.setType(readBackground.getType());
        background.setColour(readBackground.getColour());
        setItemPictureRef(background, readBackground.picture.id);
    }
    // Strip mode and direction must be assigned by now, since sizing depends on them. setPicture
    // skips sizing for an unchanged id, so the next call does it in either case.
    setPicture(pictureId);
    sizeToPicture();
    return true;
}

bool SelectorControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // The fields follow in the order in which the last branch of read takes them, so both sides
    // must change together. The current position is not among them.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    picture.write(stream);
    background.write(stream);
    stream.writeFloat(minimum);
    stream.writeFloat(maximum);
    stream.writeInt32(stepCount);
    stream.writeInt8(stripMode ? 1 : 0);
    stream.writeInt8(vertical ? 1 : 0);
    stream.writeInt8(keyboardEnabled ? 1 : 0);
    stream.writeInt8(disabledFrame ? 1 : 0);
    stream.writeInt32(dragMode);
    stream.writeFloat(dragScale);
    stream.writeInt32(margin);
    stream.writeInt32(angleOffset.x);
    stream.writeInt32(angleOffset.y);
    stream.writeInt8(endless ? 1 : 0);
    stream.writeFloat(fineFactor);
    stream.writeFloat(defaultValue);
    stream.writeInt32(resetMode);
    return stream.isGood();
}

} // namespace Vesk
