/*
 * Drives a selector bound to a host parameter, along with a variant whose range is divided at a
 * split point with separate steps on each side. Values travel both ways: tick() polls the
 * parameter and moves the selector, while controlEvent() writes committed selector values back.
 * Pointer and wheel handling in handleEvent() puts beginEdit() and endEdit() around a gesture,
 * with dragEditOpen and wheelGesture recording which one is open. A linked label shows the value,
 * and the tick timer counts down until it returns to its idle text. The timer starts in
 * loadResources(), so polling, the end of wheel gestures and the label's timeout depend on that
 * call.
 */
#include "kv70/framework/gui/SelectorControlQaln.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/gui/FormManager.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Application.h"
#include "kv70/window/Cursors.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

// Values of MouseEvent::action, as tested by isQalnPress() and handleEvent().
constexpr std::int32_t kQalnPress = 1;
constexpr std::int32_t kQalnRelease = 2;
constexpr std::int32_t kQalnDoubleClick = 3;
/** A parameter that differs from the selector by no more than this is not taken again. */
constexpr float kQalnFollowTolerance = 1e-20f;
/** The selector's own tolerance for a normalised change. */
constexpr float kQalnValueTolerance = 0.0001f;
// Without steps, a horizontal selector has a step size of 1, so one wheel notch moves it by a
// tenth of its range.
constexpr float kQalnUnsteppedWheelFactor = 0.1f;
/** Host visible and refreshed, and not an information value: such a parameter redraws its selector. */
constexpr std::uint32_t kQalnRedrawnFlags = 0x100 | COMP::ParameterBase::kHostVisible;
// This bit vetoes the redraw even when both bits of kQalnRedrawnFlags are set.
constexpr std::uint32_t kQalnNotRedrawnFlag = COMP::ParameterBase::kInformationFlag;
// Passed to steppedDrag() where only the ends 0 and 1 limit the drag. The value may then overshoot
// an end, which is how steppedDrag() recognises that it has to keep its anchor.
constexpr float kQalnNoBound = std::numeric_limits<float>::infinity();

// The second click of a double click arrives with its own action code, so it has to count as a
// press to open an edit too.
bool isQalnPress(const Zh::Rwo::MouseEvent& mouse) {
    return mouse.action == kQalnPress || mouse.action == kQalnDoubleClick;
}

} // namespace

// ---- SelectorControlQaln ----

SelectorControlQaln::SelectorControlQaln()
    : wheelCountdownReload(ticksOf(kWheelGestureMs)), displayTimeout(ticksOf(kDisplayTimeoutMs)) {}

SelectorControlQaln::~SelectorControlQaln() {
    detach();
}

// Integer division drops the remainder: 100 ms at a tick of 16 ms gives 6 ticks. A time shorter
// than one tick gives 0, and a countdown loaded with 0 ends on the next tick. The constant
// kTickLength stands in when there is no application or its tick length is not positive, which
// also avoids dividing by zero.
std::int32_t SelectorControlQaln::ticksOf(std::int32_t milliseconds) {
    const Zh::Rwo::Application* application = Zh::Rwo::getApplication();
    const std::int32_t tick = application != nullptr && application->getTickLength() > 0
                                  ? application->getTickLength()
                                  : Zh::Rwo::Application::kTickLength;
    return milliseconds / tick;
}

// Takes x and y in the same coordinates as getRect(), whereas hitRect is relative to the control's
// corner. For a control whose left edge is at 40, x = 52 is tested as 12.
bool SelectorControlQaln::hits(std::int32_t x, std::int32_t y) const {
    const Rect& r = getRect();
    return hitRect.contains(Point{x - r.left, y - r.top});
}

void SelectorControlQaln::loadResources(Vesk::Form* owner) {
    HintSelector::loadResources(owner);
    // The control listens to itself, since controlEvent() accepts only notices with its own id.
    // The flag prevents a second registration when resources are loaded again.
    if (!isListening) {
        addListener(this);
        isListening = true;
    }
    startTimer(kTickTimer, 0);
    const Rect& r = getRect();
    if (isVertical()) {
        // The sign of the present step size is kept, so a vertical selector set up to run
        // backwards still does after loading. The magnitude is replaced in both branches: a step
        // size from an earlier setSteps() or setSplitSteps() does not survive this call.
        const float sign = getStepSize() < 0.0f ? -1.0f : 1.0f;
        setStepSize(sign * static_cast<float>(r.height()) / static_cast<float>(kVerticalDragPixels));
    } else {
        setStepSize(1.0f);
    }
    // Only the size is taken from the control; the offset of hitRect within it stays as set.
    hitRect.right = hitRect.left + r.width();
    hitRect.bottom = hitRect.top + r.height();
}

void SelectorControlQaln::unloadResources() {
    if (isListening) {
        removeListener(this);
        isListening = false;
    }
    stopTimer(kTickTimer);
    // The host's gestures end with the control: an editor closed meanwhile leaves no parameter held.
    restoreCursor();
    // Has to come before the two flags are cleared, because they tell whether an edit is still
    // open.
    if (dragEditOpen || wheelGesture) endEdit();
    dragEditOpen = false;
    wheelGesture = false;
    if (FormManager* manager = hintManager(); manager != nullptr) manager->clearHintOwner(this);
    HintSelector::unloadResources();
}

float SelectorControlQaln::defaultValue() const {
    COMP::ParameterBase* linked = parameter();
    return linked != nullptr ? linked->defaultAsFloat() : Vesk::SelectorControl::getDefaultValue();
}

// The range may run backwards, with the minimum above the maximum. std::clamp requires its bounds
// in order, so they are sorted first, as they are wherever a value is clamped to the range.
float SelectorControlQaln::getDefaultValue() const {
    const float low = std::min(getMinimum(), getMaximum());
    const float high = std::max(getMinimum(), getMaximum());
    return std::clamp(defaultValue(), low, high);
}

// Needs a bound parameter, since the pointer is dereferenced unchecked.
void SelectorControlQaln::onAttached() {
    COMP::ParameterBase& linked = *parameter();
    const float low = std::min(getMinimum(), getMaximum());
    const float high = std::max(getMinimum(), getMaximum());
    setValue(std::clamp(linked.asFloat(), low, high));
    setClampedValue(linked.defaultAsFloat());
    showValue(true);
}

// ---- Value display ----

Zh::Zbl::String SelectorControlQaln::valueText() {
    // Callers check isBound() first, because the parameter is dereferenced here. The display
    // routine receives the normalised value, while the fallback prints the plain value, 0.5 as
    // "0.50". snprintf cuts text that exceeds the buffer, as very large floats would.
    COMP::ParameterBase& linked = *parameter();
    if (linked.displayRoutine()) return linked.displayRoutine()(linked.normalizedValue());
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(linked.asFloat()));
    return Zh::Zbl::String::fromUtf8(text);
}

void SelectorControlQaln::linkValueDisplay(Vesk::LabelControl* label) {
    valueDisplay = label;
    // On a first link displayLinked is still false, so the hideValue() inside setIdleText() leaves
    // the label alone. The text the label has at this moment becomes its idle text.
    if (label != nullptr) setIdleText(label->getItem().getText());
    displayLinked = label != nullptr;
}

void SelectorControlQaln::setIdleText(const Zh::Zbl::String& text) {
    idleText = text;
    hideValue();
}

void SelectorControlQaln::setHideDisplayWhenIdle(bool on) {
    hidesDisplayWhenIdle = on;
    if (on) hideValue();
}

void SelectorControlQaln::setKeepDisplayText(bool on) {
    keepsDisplayText = on;
}

void SelectorControlQaln::showValue(bool withTimeout) {
    if (valueDisplay == nullptr || !isBound()) return;
    const Zh::Zbl::String text = valueText();
    if (displayLinked) {
        valueDisplay->setText(text);
        if (hidesDisplayWhenIdle) valueDisplay->setVisible(true);
    }
    // Without a timeout the value stays until a later showValue(true) starts the countdown or
    // hideValue() is called. Each call with a timeout starts the full time again.
    displayCountdown = withTimeout ? displayTimeout : 0;
    displayCountdownRunning = withTimeout;
}

void SelectorControlQaln::hideValue() {
    if (valueDisplay != nullptr && displayLinked) {
        if (!keepsDisplayText) valueDisplay->setText(idleText);
        if (hidesDisplayWhenIdle) valueDisplay->setVisible(false);
    }
    displayCountdownRunning = false;
}

// ---- Steps ----

void SelectorControlQaln::setSteps(std::int32_t positions, float fine, std::int32_t pixels) {
    // No positions or no fine factor gives no step to take: the selector stays as it is.
    if (positions <= 0 || !(fine > 0.0f)) return;
    stepped = true;
    pixelsPerStep = pixels;
    setStepScale(fine);
    // The step count includes the fine steps: 10 positions with a fine factor of 0.25 give a step
    // size of 0.1 and a count of 40.
    setStepCount(static_cast<std::int32_t>(static_cast<float>(positions) / fine));
    setStepSize(1.0f / static_cast<float>(positions));
}

// Moves from the anchor in whole steps and returns the normalised value. With 4 pixels per step, a
// step of 0.125 and an anchor value of 0.5, a horizontal drag of 10 pixels makes 10 / 4 = 2 steps
// and returns 0.75; the anchor then moves the full 10 pixels. Less than one step's distance
// returns the present value and leaves the anchor, so slow movement adds up. On a vertical
// selector dragging up gives a negative delta and raises the value.
float SelectorControlQaln::steppedDrag(std::int32_t position, std::int32_t pixels, float step, float floor,
                                       float ceiling) {
    const std::int32_t delta = position - anchor;
    if (pixels <= 0 || std::abs(delta) < pixels) return getNormalisedValue();
    const float steps = static_cast<float>(delta / pixels);
    float v = anchorValue + (isVertical() ? -steps : steps) * step;
    v = std::min(std::max(v, floor), ceiling);
    // Pinned at an end the anchor stays, so that reversing the drag responds at once.
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    anchorValue = v;
    anchor = position;
    return v;
}

// The start of a drag goes through the toolkit even when stepped, and its result becomes the
// anchor that later moves are measured from. In stepped mode scale is the normalised size of one
// step.
float SelectorControlQaln::dragValue(std::int32_t x, std::int32_t y, bool start, float scale) {
    if (!stepped || start) {
        const float v = Vesk::SelectorControl::dragValue(x, y, start, scale);
        if (start) {
            anchor = isVertical() ? y : x;
            anchorValue = v;
        }
        return v;
    }
    return steppedDrag(isVertical() ? y : x, pixelsPerStep, scale, -kQalnNoBound, kQalnNoBound);
}

void SelectorControlQaln::wheelTo(Zh::Rwo::WheelEvent& wheel, float v) {
    // The tick timer already brings the toolkit's countdown every form tick: a timer of its own would count
    // it down faster than the host's gesture.
    continueWheelGesture(false);
    v = std::clamp(v, 0.0f, 1.0f);
    // Converts back to the parameter's range: from 20 to 100, v = 0.25 gives 40. A change within
    // the tolerance sets nothing but is still reported.
    if (std::fabs(v - getNormalisedValue()) > kQalnValueTolerance)
        setValue(getMinimum() + v * (getMaximum() - getMinimum()));
    report(kWheelCause, &wheel);
    invalidate(0);
}

void SelectorControlQaln::handleWheel(Zh::Rwo::WheelEvent& wheel) {
    if (!turnsAt(wheel.x, wheel.y)) return;
    // Proportional to the turn: two notches move two steps, and a negative delta reverses the
    // direction.
    float step = getStepSize() * static_cast<float>(wheel.delta) / static_cast<float>(Zh::Rwo::kWheelNotch);
    if (!stepped) step *= kQalnUnsteppedWheelFactor;
    if ((wheel.modifiers & Zh::Rwo::kShiftBit) != 0) step *= getStepScale();
    wheelTo(wheel, getNormalisedValue() + step);
}

// ---- Hint ----

bool SelectorControlQaln::isActive() {
    // hintText outlasts the capture, so the selector stays active after a drag for as long as that
    // text is not empty.
    return hasMouseCapture() || !hintText.empty();
}

bool SelectorControlQaln::getHintText(Zh::Zbl::String& text) {
    if (hasMouseCapture() && isBound()) {
        // Rebuilt on each request during a drag, so the hint follows the value; afterwards the
        // last text is returned.
        hintText = parameter()->name() + u": " + valueText();
        text = hintText;
        return true;
    }
    text = hintText;
    return isActive();
}

// ---- Events ----

void SelectorControlQaln::movePointer(const Point& screenPoint) {
    Zh::Rwo::setCursorPosition(screenPoint);
}

void SelectorControlQaln::restoreCursor() {
    if (!cursorHidden) return;
    // Cleared before the pointer is moved, so a nested call finds nothing left to restore.
    // Release, lost capture and unloading can all call this for the same drag.
    cursorHidden = false;
    movePointer(savedMouse);
    resetCursor();
}

void SelectorControlQaln::tick() {
    // The capture is tested first, so during a drag the parameter is not polled and cannot pull
    // the selector away from the pointer.
    if (!hasMouseCapture() && hasChanged()) {
        const float v = ParameterPoller::value();
        if (std::fabs(v - getValue()) > kQalnFollowTolerance) {
            const float low = std::min(getMinimum(), getMaximum());
            const float high = std::max(getMinimum(), getMaximum());
            setValue(std::clamp(v, low, high));
            showValue(true);
        }
        const std::uint32_t flags = parameter()->flags();
        if ((flags & kQalnRedrawnFlags) == kQalnRedrawnFlags && (flags & kQalnNotRedrawnFlag) == 0)
            invalidate(0);
    }
    // handleEvent() reloads the countdown at every turn, so the edit ends only after a full pause
    // in turning, and a run of notches forms one gesture.
    if (wheelGesture && --wheelCountdown <= 0) {
        wheelGesture = false;
        endEdit();
    }
    if (displayCountdownRunning && --displayCountdown <= 0) hideValue();
}

bool SelectorControlQaln::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kTimerEvent:
        tick();
        break;
    case Zh::Rwo::kMouseButtonEvent: {
        auto& mouse = *static_cast<Zh::Rwo::MouseEvent*>(payload);
        // A right press gives up the capture and is not passed on. The edit is not closed here but
        // by the left button's release or the lost capture.
        if (mouse.button == static_cast<std::int32_t>(Zh::Rwo::kRightButton) && isQalnPress(mouse)) {
            releaseMouse();
            return true;
        }
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) break;
        if (isQalnPress(mouse)) {
            if (!hits(mouse.x, mouse.y)) return false;
            // The flag keeps a repeated press from opening a second edit before the first is
            // closed.
            if (!dragEditOpen) beginEdit();
            dragEditOpen = true;
            if (hidesCursor && !cursorHidden) {
                setCursor(Zh::Rwo::systemCursor(Zh::Rwo::kNoCursor));
                // The position is stored in screen coordinates, because movePointer() needs them
                // when the cursor comes back.
                savedMouse = {mouse.x, mouse.y};
                localToScreen(savedMouse);
                cursorHidden = true;
            }
            // The reset returns before HintSelector sees the event. The edit opened above stays
            // open across it, until the release or the loss of the capture.
            if (mouse.action == kQalnDoubleClick && getResetMode() != kNoResetOnDoubleClick) {
                beginInteraction(kButtonCause, 0);
                setValue(getDefaultValue());
                report(kButtonCause, &mouse);
                endInteraction(kButtonCause, 0);
                return true;
            }
        } else if (mouse.action == kQalnRelease) {
            // When the button is released outside the hit area, the countdown starts here, so the
            // value does not stay on the label.
            if (!hits(mouse.x, mouse.y)) showValue(true);
            restoreCursor();
            if (dragEditOpen) endEdit();
            dragEditOpen = false;
        }
        break;
    }
    case Zh::Rwo::kWheelEvent: {
        const auto& turn = *static_cast<const Zh::Rwo::WheelEvent*>(payload);
        // A turn that the wheel step consumes without effect begins no gesture either.
        if (!turnsAt(turn.x, turn.y)) break;
        // This runs before the event is passed to HintSelector below, so the edit is open by then.
        // Later turns only renew the countdown.
        wheelCountdown = wheelCountdownReload;
        if (!wheelGesture) {
            beginEdit();
            wheelGesture = true;
        }
        break;
    }
    case Vesk::kMouseCaptureLostEvent:
        // A capture lost before the release still gives the pointer back where it was hidden.
        restoreCursor();
        if (dragEditOpen) endEdit();
        dragEditOpen = false;
        break;
    default:
        break;
    }
    const bool handled = HintSelector::handleEvent(eventId, payload);
    // Entering the hit area shows the value without a timeout, and leaving it or the control
    // starts the countdown. hovered limits this to the crossings, so moves within the area do not
    // renew the text.
    if (eventId == Zh::Rwo::kMouseMoveEvent) {
        const auto& move = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        if (hits(move.x, move.y)) {
            if (!hovered) showValue(false);
            hovered = true;
        } else if (hovered) {
            showValue(true);
            hovered = false;
        }
    } else if (eventId == Zh::Rwo::kMouseLeaveEvent && hovered) {
        showValue(true);
        hovered = false;
    }
    return handled;
}

bool SelectorControlQaln::controlEvent(std::int32_t controlId, std::int32_t eventId, void*) {
    if (eventId != Vesk::kValueCommittedNotice || controlId != getId() || !isBound()) return false;
    COMP::ParameterBase& linked = *parameter();
    // The parameter is read back after writing because it may not take the value as given. If it
    // ends where it was, the label is not refreshed.
    const float before = linked.asFloat();
    linked.setFloat(getValue());
    if (linked.asFloat() != before) showValue(false);
    return true;
}

// ---- SelectorControlQalnSplitRange ----

void SelectorControlQalnSplitRange::setSplitSteps(std::int32_t lowerPositions, std::int32_t upperPositions,
                                                  float lowerFine, float upperFine, std::int32_t lowerPixels,
                                                  std::int32_t upperPixels, float split) {
    // All arguments are checked before anything is stored, so a rejected call leaves the earlier
    // steps whole. The negated comparisons also reject NaN.
    if (lowerPositions <= 0 || upperPositions <= 0 || !(lowerFine > 0.0f) || !(upperFine > 0.0f) ||
        !(split >= 0.0f && split <= 1.0f))
        return;
    stepped = true;
    splitPoint = split;
    // The lower part uses the inherited step fields and the upper part its own. Both step sizes
    // are fractions of their part, not of the full range; dragValue() and handleWheel() scale them
    // by the part's width.
    setStepScale(lowerFine);
    setStepCount(static_cast<std::int32_t>(static_cast<float>(lowerPositions) / lowerFine));
    setStepSize(1.0f / static_cast<float>(lowerPositions));
    pixelsPerStep = lowerPixels;
    upperDragStep = 1.0f / static_cast<float>(upperPositions);
    upperStepCount = static_cast<std::int32_t>(static_cast<float>(upperPositions) / upperFine);
    upperFineFactor = upperFine;
    upperPixelsPerStep = upperPixels;
}

// Counting restarts at the split, so an index has meaning only together with its side. With a
// split of 0.25 and counts of 4 and 6, v = 0.125 gives 2 and v = 0.625 gives 3. A split of 0 would
// divide by zero below and gives index 0 instead; above the split, 1 - splitPoint is positive
// because v is at most 1.
std::int32_t SelectorControlQalnSplitRange::getStepIndex() const {
    const float v = getNormalisedValue();
    float index = 0.0f;
    if (v <= splitPoint) {
        if (splitPoint > 0.0f) index = v / splitPoint * static_cast<float>(getStepCount());
    } else {
        index = (v - splitPoint) / (1.0f - splitPoint) * static_cast<float>(upperStepCount);
    }
    return static_cast<std::int32_t>(index + 0.5f);
}

float SelectorControlQalnSplitRange::getValue() const {
    const float v = getNormalisedValue();
    const float range = getMaximum() - getMinimum();
    const auto index = static_cast<float>(getStepIndex());
    float offset = v * range;
    if (v <= splitPoint) {
        if (getStepCount() > 0) offset = index * (range * splitPoint / static_cast<float>(getStepCount()));
    } else if (upperStepCount > 0) {
        offset =
            index * (range * (1.0f - splitPoint) / static_cast<float>(upperStepCount)) + range * splitPoint;
    }
    // The range's minimum is added, as the toolkit's selector adds it: a range not starting at 0 keeps its
    // offset.
    const float low = std::min(getMinimum(), getMaximum());
    const float high = std::max(getMinimum(), getMaximum());
    return std::clamp(getMinimum() + offset, low, high);
}

float SelectorControlQalnSplitRange::dragValue(std::int32_t x, std::int32_t y, bool start, float scale) {
    if (!stepped || start) return SelectorControlQaln::dragValue(x, y, start, scale);
    const std::int32_t position = isVertical() ? y : x;
    const std::int32_t delta = position - anchor;
    // A delta of 0 counts as towards smaller, which does no harm, since steppedDrag() then returns
    // the present value whichever side is chosen.
    const bool towardsLarger = isVertical() ? delta < 0 : delta > 0;
    // Any scale not exactly equal to the step size selects the fine step; its own amount is not
    // used.
    const bool fine = scale != getStepSize();
    if (isUpperSide(anchorValue, towardsLarger)) {
        // With a split of 0.25 and 6 upper positions, one step is 0.75 / 6 = 0.125. The split is
        // the floor here and the ceiling below, so no single move crosses it. Stopping there moves
        // the anchor, and the next move chooses its side afresh.
        const float step = (1.0f - splitPoint) * upperDragStep * (fine ? upperFineFactor : 1.0f);
        return steppedDrag(position, upperPixelsPerStep, step, splitPoint, kQalnNoBound);
    }
    const float step = getStepSize() * splitPoint * (fine ? getStepScale() : 1.0f);
    return steppedDrag(position, pixelsPerStep, step, -kQalnNoBound, splitPoint);
}

void SelectorControlQalnSplitRange::handleWheel(Zh::Rwo::WheelEvent& wheel) {
    const float v = getNormalisedValue();
    const bool upper = isUpperSide(v, wheel.delta >= 0);
    float step = static_cast<float>(wheel.delta) / static_cast<float>(Zh::Rwo::kWheelNotch) *
                 (upper ? (1.0f - splitPoint) * upperDragStep : getStepSize() * splitPoint);
    if (!stepped) step *= kQalnUnsteppedWheelFactor;
    if ((wheel.modifiers & Zh::Rwo::kShiftBit) != 0) step *= getStepScale();
    const float next = std::clamp(v + step, 0.0f, 1.0f);
    // Holds a turn on the side where it began: with a split of 0.25, a lower-side turn from 0.1875
    // by 0.125 stops at 0.25 instead of reaching 0.3125 with the wrong step size.
    wheelTo(wheel, upper ? std::max(next, splitPoint) : std::min(next, splitPoint));
}

// ---- Form pairing ----

void linkValueDisplay(Vesk::Form& form, std::int32_t displayId, std::int32_t selectorId) {
    // dynamic_cast turns both a null pointer and a control of another type into null, so an
    // unsuitable id leaves both controls unchanged.
    auto* display = dynamic_cast<Vesk::LabelControl*>(form.findControl(displayId));
    auto* selector = dynamic_cast<SelectorControlQaln*>(form.findControl(selectorId));
    if (display == nullptr || selector == nullptr) return;
    selector->setHintEnabled(false);
    selector->linkValueDisplay(display);
}

} // namespace Qaln::GUI
