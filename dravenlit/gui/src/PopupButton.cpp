/*
 * Shows and hides a popup control for a button, by hover delay, by click or above a modal
 * background, and passes drags and scrolls on the button to other controls. The hover timer,
 * changes of the on property and mouse presses all end in open() and close(), which share openFlag
 * so that a repeated request does nothing. A press moves through forwardState from armed to
 * forwarding once it is dragged far enough, with targetIndex and pressPoint fixing where it goes.
 * Handlers called on the way may delete the button, so methods hold a liveness token and test it
 * before touching members again.
 */
#include "dravenlit/gui/PopupButton.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/FloatValueButton.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Overlay.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <memory>

namespace gui {

namespace {

constexpr int kOpaque = 255;
constexpr int kNeverHit = -1;
/** forwardState values. */
constexpr int kNotForwarding = 0;
constexpr int kForwardArmed = 1;
constexpr int kForwarding = 2;
/** performAction codes beyond the button's press. */
constexpr int kActionSaveOn = 3;
constexpr int kActionRestoreOn = 4;
/** The popup-dismissal states of the user interface. */
constexpr int kMenuOpen = 1;
constexpr int kMenuJustDismissed = 2;

// Forwarded gestures act on the middle of the target, wherever on the button the pointer really
// is.
BasicPoint<float> centreOf(const Control& control) {
    const BasicRect<float>& b = control.bounds();
    return {(b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f};
}

// The right and bottom edges are outside, so two rectangles that share an edge do not both claim a
// point on it, and an empty one contains nothing.
bool rectContains(const BasicRect<float>& r, BasicPoint<float> p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// The modal background.

PopupButton::ModalBackground::ModalBackground(UserInterface& owningInterface, PopupButton& owner)
    : Control(owningInterface), button(&owner) {
    Component::bind(*this, owner);
}

PopupButton::ModalBackground::~ModalBackground() {
    releaseBindings();
}

// Any deferred call means deletion, whatever its code: dropBackground() posts one once the
// background has left the tree. Nothing may touch the object after this.
void PopupButton::ModalBackground::handleDeferredCall(int code, int argument) {
    Control::handleDeferredCall(code, argument);
    delete this;
}

void PopupButton::ModalBackground::componentDeleted(Component& dying) {
    Control::componentDeleted(dying);
    if (&dying == button) button = nullptr;
}

int PopupButton::ModalBackground::alphaAt(BasicPoint<float> point) const {
    if (button != nullptr && button->root() != nullptr) {
        // The shift takes button coordinates to background ones through the window: a button at
        // (40, 10) in the window under a background at (0, 0) gives (40, 10). The area it covers
        // is left out, so presses there reach the button, which closes the popup itself.
        const BasicPoint<float> shift = button->localToWindow({0.0f, 0.0f}) - localToWindow({0.0f, 0.0f});
        if (rectContains(button->bounds().offsetBy(shift), point)) return kNeverHit;
    }
    return kOpaque;
}

void PopupButton::ModalBackground::mouseDown(int pressed, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    // Converted before anything closes, because the background's place in the window is lost once
    // it leaves the tree.
    const BasicPoint<float> inWindow = localToWindow(point);
    if (button != nullptr) {
        PopupButton& owner = *button;
        // Turning on off normally runs close() through valuePropertyChanged(), which already
        // detaches this background. Its deletion is deferred, so the code below can go on, but
        // handlers may still delete either object, hence the checks after each call.
        owner.on.set(false);
        if (alive.expired()) return;
        // A popup opened without the button turned on closes here too, not only through on.
        if (button != nullptr) owner.close();
        if (alive.expired()) return;
        // The button kept its press while the modal popup was open. A release at (-1, -1), outside
        // the button, ends it without looking like a click.
        if (button != nullptr) owner.mouseUp(kLeftButton, {-1.0f, -1.0f}, 0);
        if (alive.expired()) return;
    }
    // Must come before the press is dispatched again, or the background would catch it a second
    // time.
    parent.set(nullptr);
    if (alive.expired()) return;
    // The click that closed the popup is also meant for what lies below it.
    if (RootControl* windowRoot = userInterface().rootControl())
        windowRoot->dispatchMouseDown(pressed, windowRoot->windowToLocal(inWindow), flags);
}

// The button.

PopupButton::PopupButton(UserInterface& owningInterface, Style* look, int forwardTargetCount)
    : Button(owningInterface, look),
      targets(static_cast<std::size_t>(forwardTargetCount > 0 ? forwardTargetCount : 0)),
      delayTimer(owningInterface.createTimer()) {
    // Matches behaviour none, where the base button flips on by itself; valuePropertyChanged()
    // turns this off for the other behaviours.
    toggles.set(true);
    delayTimer->interval.set(kTimerIntervalMs);
    delayTimer->tick.setHandler(NotifyEvent::bind(*this, &PopupButton::timerTick));
}

PopupButton::~PopupButton() {
    // While the whole interface is being destroyed, no events are sent to targets and no deletion
    // is posted.
    if (!userInterface().isDestroying()) {
        // A press forwarded to a target ends with the button, or the target's gesture would never end.
        if (forwardState == kForwarding) {
            if (Control* target = currentTarget()) {
                const std::weak_ptr<const void> targetAlive = target->liveness();
                target->mouseUp(kLeftButton, forwardedPoint(*target, pressPoint), 0);
                if (!targetAlive.expired()) target->mouseExited();
            }
        }
        // An open modal popup leaves the window with its button: nothing would close it any more.
        dropBackground();
    }
    releaseBindings();
    // The popup outlives the button: its events must not call into it any more.
    setPopup(nullptr);
    delete delayTimer;
    delayTimer = nullptr;
    targets.clear();
}

// The popup, the background and the targets are held as plain pointers, so this is what keeps them
// from dangling. One control may fill several target slots, so the loop does not stop at the first
// match.
void PopupButton::componentDeleted(Component& dying) {
    Button::componentDeleted(dying);
    if (&dying == popupControl) popupControl = nullptr;
    if (&dying == background) background = nullptr;
    for (ForwardTarget& t : targets)
        if (t.control == &dying) t.control = nullptr;
}

void PopupButton::setForwardTarget(int index, Control* control, BasicRect<float> rect) {
    // The button as its own target would forward each press and move to itself without end.
    if (index < 0 || index >= static_cast<int>(targets.size()) || control == this) return;
    // An empty rect makes the control a target for the whole button, see targetAt().
    targets[static_cast<std::size_t>(index)] = {control, rect};
    if (control != nullptr) Component::bind(*this, *control);
}

// Removal works with a freshly bound handler, so it goes by object and method. A new popup starts
// at opacity 0 for open() to reveal; null merely detaches the old one.
void PopupButton::setPopup(Control* control) {
    if (popupControl != nullptr) {
        popupControl->mouseEnteredEvent.remove(*NotifyEvent::bind(*this, &PopupButton::popupMouseEntered));
        popupControl->mouseExitedEvent.remove(*NotifyEvent::bind(*this, &PopupButton::popupMouseExited));
    }
    popupControl = control;
    if (control == nullptr) return;
    control->opacity.set(0);
    Component::bind(*this, *control);
    control->mouseEnteredEvent.add(NotifyEvent::bind(*this, &PopupButton::popupMouseEntered));
    control->mouseExitedEvent.add(NotifyEvent::bind(*this, &PopupButton::popupMouseExited));
}

void PopupButton::centerPopup() {
    if (popupControl == nullptr) return;
    const float buttonLeft = localToWindow({0.0f, 0.0f}).x;
    Control* popupParent = popupControl->parent.get();
    const float parentLeft = popupParent != nullptr ? popupParent->localToWindow({0.0f, 0.0f}).x : 0.0f;
    // Worked out in window coordinates, then taken back to the parent's. A button at 100 with
    // width 40, a popup of width 60 and a parent at 20 give 100 + 20 - 30 - 20 = 70, so both
    // centres lie at 120 in the window.
    popupControl->setX(buttonLeft + bounds().width() / 2.0f - popupControl->bounds().width() / 2.0f -
                       parentLeft);
}

// Holds nest, and the first one alone records the pin. While any is left, entering and leaving
// start no timer, so the popup stays as it is.
void PopupButton::acquireHold() {
    if (holds == 0) savedPinned = pinned;
    ++holds;
}

// Surplus releases are ignored. The last one, in hover behaviour, restores the state from before
// the first hold.
void PopupButton::releaseHold() {
    if (holds <= 0) return;
    --holds;
    if (holds != 0 || popupBehavior.get() != PopupBehavior::hover) return;
    const std::weak_ptr<const void> alive = liveness();
    // A pin that only the held client made (a double click while it was in use) goes with the hold.
    if (pinned && !savedPinned) {
        pinned = false;
        on.set(false);
        if (alive.expired()) return;
    }
    // A pointer that left during the hold started no close delay then, so it is started now.
    if (!overButtonOrPopup) popupExited();
}

// Covers the popup set at the time of the call, so setPopup() has to come first. Of its children,
// the direct ones of type MultiLabel are added.
void PopupButton::addOverlayTargets(Overlay& overlay) {
    overlay.addTarget(*this, Overlay::TargetKind::hitTest);
    if (popupControl == nullptr) return;
    overlay.addTarget(*popupControl, Overlay::TargetKind::blocking);
    for (Control* child : popupControl->children())
        if (dynamic_cast<MultiLabel*>(child) != nullptr)
            overlay.addTarget(*child, Overlay::TargetKind::blocking);
}

void PopupButton::performAction(int action) {
    if (action == kActionPress) {
        on.set(!on.get());
    } else if (action == kActionSaveOn) {
        // There is one slot: a second save before the restore overwrites the first.
        savedOn = on.get();
    } else if (action == kActionRestoreOn) {
        if (on.get() != savedOn) on.set(savedOn);
    }
}

int PopupButton::alphaAt(BasicPoint<float> point) const {
    // The strip above the inset counts as transparent: with an inset of 10, y = 9.5 gives 0 and y
    // = 10 asks the base button.
    if (point.y < static_cast<float>(hitTopInset.get())) return 0;
    return Button::alphaAt(point);
}

// Opening and closing.

void PopupButton::startTimer(TimerAction action) {
    // One action is pending at a time, and a new one replaces it: a pointer that only crosses the
    // button turns its open into a close, which then finds nothing open.
    timerAction = action;
    // Each start counts the delay from now.
    if (delayTimer->isRunning())
        delayTimer->restart();
    else
        delayTimer->start();
}

// While a menu is open, closeAfterMenu does nothing and waits for the next tick. Once the menu is
// gone it becomes close and is carried out in the same tick.
void PopupButton::timerTick() {
    if (timerAction == TimerAction::closeAfterMenu) {
        // Reading the state lets a dismissal that is old enough fall back to 0.
        if (userInterface().popupDismissState() != kMenuOpen) timerAction = TimerAction::close;
    }
    if (timerAction == TimerAction::open)
        open();
    else if (timerAction == TimerAction::close)
        close();
}

void PopupButton::open() {
    // Stopped before the flag is tested, so that opening an already open popup still cancels a
    // pending close.
    delayTimer->stop();
    if (openFlag) return;
    // Raised before any call that can run handlers, so that an open() reached from one of them
    // returns at once.
    openFlag = true;
    const std::weak_ptr<const void> alive = liveness();
    if (popupBehavior.get() == PopupBehavior::modal) {
        RootControl* windowRoot = userInterface().rootControl();
        if (windowRoot != nullptr && background == nullptr) {
            // The background fills the root control and the popup becomes its child, so presses
            // beside the popup land on the background. This popup appears at full opacity at once,
            // the others fade in.
            background = new ModalBackground(userInterface(), *this);
            const BasicRect<float>& r = windowRoot->bounds();
            background->setFrame(r.left, r.top, r.width(), r.height());
            background->parent.set(windowRoot);
        }
        if (popupControl != nullptr && background != nullptr) {
            popupControl->parent.set(background);
            popupControl->opacity.set(kOpaque);
        }
    } else if (popupControl != nullptr) {
        fadeTo(animator.get(), *popupControl, kOpaque, 0);
    }
    if (alive.expired()) return;
    if (popupBehavior.get() == PopupBehavior::hover) highlighted.set(true);
    if (alive.expired()) return;
    // Fired last because a handler may delete the button; nothing here touches it afterwards.
    opened.fire(this);
}

void PopupButton::dropBackground() {
    if (background == nullptr) return;
    ModalBackground* leaving = background;
    // Cleared before the tree changes, so that a nested call finds nothing left to drop. The popup
    // is then detached, as it must not stay attached to a control about to be deleted.
    background = nullptr;
    if (popupControl != nullptr && popupControl->parent.get() == leaving) popupControl->parent.set(nullptr);
    // Out of the tree at once, so that it catches no further click; it may be inside its own handler, so it
    // is deleted afterwards.
    leaving->parent.set(nullptr);
    // Arrives at the background's handleDeferredCall(), which deletes it.
    userInterface().post(*leaving, 0, 0, UserInterface::QueueKind::timer);
}

void PopupButton::close() {
    delayTimer->stop();
    if (!openFlag) return;
    const std::weak_ptr<const void> alive = liveness();
    // A popup opened in another behaviour than the one it closes in still goes the way it came.
    if (background != nullptr)
        dropBackground();
    else if (popupControl != nullptr)
        fadeTo(animator.get(), *popupControl, 0, 0);
    if (alive.expired()) return;
    highlighted.set(false);
    if (alive.expired()) return;
    // The flag stays up until here, so an open() reached from the steps above has no effect. A
    // handler of closed finds it down and may open the popup again.
    openFlag = false;
    closed.fire(this);
}

// Hover.

void PopupButton::popupEntered(bool fromPopup) {
    // Recorded even when the tests below return early, since releaseHold() relies on it.
    overButtonOrPopup = true;
    if (popupBehavior.get() != PopupBehavior::hover || on.get() || holds != 0) return;
    // Reaching the popup itself needs no delay: this cancels a pending close, or brings back a
    // popup that is still fading out.
    if (fromPopup) {
        open();
        return;
    }
    // Right after a popup menu was dismissed the pointer is only passing by.
    if (!delayTimer->isRunning() && userInterface().popupDismissState() == kMenuJustDismissed) return;
    // A delay that is already running skips the dismissal test, so that coming back from the popup
    // replaces the pending close.
    startTimer(TimerAction::open);
}

void PopupButton::popupExited() {
    overButtonOrPopup = false;
    if (popupBehavior.get() != PopupBehavior::hover || on.get() || holds != 0) return;
    // Going from the button to the popup also passes here; the close delay gives the pointer time
    // to arrive, and popupEntered() then cancels it.
    startTimer(userInterface().popupDismissState() == kMenuOpen ? TimerAction::closeAfterMenu
                                                                : TimerAction::close);
}

void PopupButton::popupMouseEntered() {
    popupEntered(true);
}

void PopupButton::popupMouseExited() {
    popupExited();
}

void PopupButton::mouseEntered() {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseEntered();
    if (!alive.expired()) popupEntered(false);
}

void PopupButton::mouseExited() {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseExited();
    if (!alive.expired()) popupExited();
}

// Forwarding.

int PopupButton::targetAt(BasicPoint<float> point) const {
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const ForwardTarget& t = targets[i];
        if (t.control == nullptr) continue;
        // The first match wins, so a target with an empty rect hides those after it and belongs
        // last.
        if (t.rect.isEmpty() || rectContains(t.rect, point)) return static_cast<int>(i);
    }
    return -1;
}

// Looked up anew for each event, because the target may have been deleted or replaced during the
// gesture; callers must expect null.
Control* PopupButton::currentTarget() const {
    if (targetIndex < 0 || targetIndex >= static_cast<int>(targets.size())) return nullptr;
    return targets[static_cast<std::size_t>(targetIndex)].control;
}

BasicPoint<float> PopupButton::forwardedPoint(Control& target, BasicPoint<float> point) const {
    // The target sees the distance moved since pressPoint, measured from its own centre. For a
    // horizontal slider, a move from (10, 10) to (10, 4) is (0, -6), turned into (6, 0).
    BasicPoint<float> d = point - pressPoint;
    // A horizontal slider follows a vertical drag: up moves it right.
    if (const auto* slider = dynamic_cast<const FloatValueButton*>(&target);
        slider != nullptr && slider->orientation.get() == Orientation::horizontal)
        d = {-d.y, d.x};
    return centreOf(target) + d;
}

// The target gets an enter before the press, as from a real pointer. The state changes even if the
// target is gone, and later moves are then dropped. Callers must check their own liveness
// afterwards.
void PopupButton::startForwardedDrag(int flags) {
    forwardState = kForwarding;
    Control* target = currentTarget();
    if (target == nullptr) return;
    const std::weak_ptr<const void> targetAlive = target->liveness();
    target->mouseEntered();
    if (targetAlive.expired()) return;
    target->mouseDown(kLeftButton, centreOf(*target), flags);
}

// Mouse.

void PopupButton::mouseDown(int pressed, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    Button::mouseDown(pressed, point, flags);
    if (alive.expired() || pressed != kLeftButton) return;
    pressPoint = point;
    // Chosen once at the press, so the gesture keeps its target even when the pointer moves over
    // another one's rect.
    targetIndex = targetAt(point);
    lastPressDouble = doubleClickEnabled.get() && (flags & kMouseDoubleClick) != 0;
    // A double click turns on on and arms no forwarding, so dragging after it moves no target.
    if (lastPressDouble) {
        on.set(true);
        return;
    }
    if (popupBehavior.get() == PopupBehavior::modal) {
        // A modal popup reacts to the press, not the release, so that one gesture can open it,
        // reach into it and let go there.
        on.set(!on.get());
        if (alive.expired()) return;
        if (!on.get()) {
            // This press closed the popup, so the button is released now instead of waiting for
            // the real release.
            Button::mouseUp(kLeftButton, point, flags);
            return;
        }
    }
    if (targetIndex < 0) return;
    forwardState = kForwardArmed;
    open();
    if (alive.expired()) return;
    // With modifiers that ask for a reset the target gets the press at once, without the drag
    // threshold.
    if (modifierActions(flags) == kValueActionReset) startForwardedDrag(flags);
}

void PopupButton::mouseMove(BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    if (forwardState != kForwarding) {
        // A pressed modal button is not told of moves, so that its pressed look does not change
        // when the pointer goes into the popup.
        if (popupBehavior.get() != PopupBehavior::modal || look() != Look::pressed)
            Button::mouseMove(point, flags);
        if (alive.expired()) return;
        if (forwardState == kForwardArmed && dragThresholdExceeded(point, pressPoint)) {
            startForwardedDrag(flags);
            if (alive.expired()) return;
            // Measured from here on, so the target does not jump by the threshold: pressed at y =
            // 50 and started at 46, a move to 45 counts as -1, not -5.
            pressPoint = point;
        }
        return;
    }
    if (Control* target = currentTarget()) target->mouseMove(forwardedPoint(*target, point), flags);
}

void PopupButton::mouseUp(int released, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    const bool modal = popupBehavior.get() == PopupBehavior::modal;
    if (released == kLeftButton) {
        // A plain release on the button or the popup leaves a modal popup open; a release
        // elsewhere, or the end of a forwarded drag, closes it.
        if (modal && on.get()) {
            bool closes = forwardState == kForwarding;
            if (!closes) {
                const bool onPopup = popupControl != nullptr &&
                                     popupControl->hitTest(popupControl->windowToLocal(localToWindow(point)));
                closes = !hitTest(point) && !onPopup;
            }
            // Press, drag into the popup and release there works like a menu.
            if (closes) on.set(false);
            if (alive.expired()) return;
        }
        if (forwardState == kForwarding) {
            // The press opened this popup without turning on on. If the pointer is still over the
            // button, closing is left to the later exit.
            if (!modal && !on.get() && !hitTest(point)) close();
            if (alive.expired()) return;
            if (Control* target = currentTarget()) {
                const std::weak_ptr<const void> targetAlive = target->liveness();
                target->mouseUp(kLeftButton, forwardedPoint(*target, point), flags);
                if (!targetAlive.expired()) target->mouseExited();
                if (alive.expired()) return;
            }
        } else if (popupBehavior.get() == PopupBehavior::hover) {
            // In hover behaviour a click pins the popup: with on set, popupExited() no longer
            // starts the close delay. The next click lets it go.
            pinned = !pinned;
            on.set(pinned);
            if (alive.expired()) return;
            if (lastPressDouble && holds > 0) {
                // Keeps the pin through the hold: releaseHold() finds both values equal and leaves
                // it alone. The toggle above may just have closed the popup, so open() brings it
                // back for the client that is using it.
                savedPinned = pinned;
                open();
                if (alive.expired()) return;
            }
        } else if (modal && on.get()) {
            // The button keeps its pressed look while its popup is open.
            forwardState = kNotForwarding;
            return;
        }
    }
    Button::mouseUp(released, point, flags);
    if (alive.expired()) return;
    forwardState = kNotForwarding;
}

bool PopupButton::scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                           BasicPoint<float> pixels) {
    // An armed or forwarded press owns targetIndex, which a scroll would otherwise change under
    // it.
    if (forwardState != kNotForwarding) return false;
    // The target found at the beginning serves the whole scroll, and gets its enter here and its
    // exit at the end.
    if (phase == ScrollPhase::begin) targetIndex = targetAt(point);
    Control* target = currentTarget();
    if (target == nullptr) return false;
    const std::weak_ptr<const void> targetAlive = target->liveness();
    if (phase == ScrollPhase::begin) {
        target->mouseEntered();
        if (targetAlive.expired()) return false;
    }
    const bool handled = target->scrolled(phase, centreOf(*target), flags, speed, pixels);
    if (phase == ScrollPhase::end && !targetAlive.expired()) target->mouseExited();
    return handled;
}

void PopupButton::valuePropertyChanged(AbstractProperty& property) {
    Button::valuePropertyChanged(property);
    if (&property == &popupBehavior) {
        // In the other behaviours the mouse handlers set on themselves; a toggling base button
        // would flip it a second time.
        toggles.set(popupBehavior.get() == PopupBehavior::none);
    } else if (&property == &enabled) {
        if (enabled.get()) return;
        const std::weak_ptr<const void> alive = liveness();
        // Called directly because on may already be off, in which case setting it would not close
        // a popup opened by hover.
        close();
        if (alive.expired()) return;
        on.set(false);
        pinned = false;
    } else if (&property == &on && popupControl != nullptr) {
        if (on.get()) {
            open();
            return;
        }
        const std::weak_ptr<const void> alive = liveness();
        close();
        if (alive.expired()) return;
        // Cleared however on was turned off, since mouseUp() flips this value: left set, the next
        // click would unpin instead of pin.
        pinned = false;
        if (popupBehavior.get() == PopupBehavior::modal && lastPressDouble && isPressed()) {
            // Reset first, so that this substitute release happens once.
            lastPressDouble = false;
            // The hover chain, not the look: a held press keeps the hover look after the mouse has left.
            const bool overButton = hoverChild() != nullptr;
            // The point merely tells the base button whether the pointer is over it: (0, 0) is
            // inside, (-1, -1) outside.
            Button::mouseUp(kLeftButton,
                            overButton ? BasicPoint<float>{0.0f, 0.0f} : BasicPoint<float>{-1.0f, -1.0f}, 0);
        }
    }
}

} // namespace gui
