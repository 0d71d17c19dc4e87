/*
 * Joins a control tree to its window: it gathers dirty areas and paints them, sends mouse and
 * scroll input to the current target, and counts how deeply the window's lock is held. The target
 * is the captured control, or the root itself when nothing is captured. Handlers may destroy the
 * window or change the capture, so the input paths test liveness tokens and read the target again
 * before they go on.
 */
#include "dravenlit/gui/RootControl.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace gui {

namespace {

constexpr float kDeltaEpsilon = 1.1920929e-7f;
constexpr int kModifierMask = kMouseShift | kMouseAlt | kMouseCtrl | kMouseEmulatedRight | kMouseWindowsKey;
constexpr Color kBackgroundGrey = Color::grey(192);

} // namespace

/** What a Lock shares with its root. depth is changed only by the thread that holds the section. alive and
    generation are atomic: a Lock that releaseLock left open reads them in its destructor, unlocked. */
struct RootControl::LockState {
    // The section is only referred to, not owned, so it must not be entered or left once alive is
    // false.
    explicit LockState(CriticalSection& windowLock) : section(windowLock) {}
    CriticalSection& section;
    int depth = 0;
    std::atomic<bool> alive{true};
    /** Raised by releaseLock: the Locks taken before it no longer hold anything. */
    std::atomic<unsigned> generation{0};
};

RootControl::Lock::Lock(RootControl& root) : state(root.lockState) {
    // The section comes first, because depth and the remembered generation are only steady while
    // it is held.
    state->section.enter();
    ++state->depth;
    generation = state->generation.load(std::memory_order_relaxed);
}

// A Lock that was released takes all its levels back before it gives up its own, so enters and
// leaves stay paired. With a saved depth of 3, the depth goes from 0 to 3 and then to 2.
RootControl::Lock::~Lock() {
    if (!holds()) return;
    reacquire();
    --state->depth;
    state->section.leave();
}

bool RootControl::Lock::holds() const {
    return state->alive.load(std::memory_order_acquire) &&
           state->generation.load(std::memory_order_acquire) == generation;
}

// Gives up every level the thread holds, not just this Lock's, so that other threads can enter.
// The count is saved for reacquire; a second call finds it set and does nothing.
void RootControl::Lock::release() {
    if (!holds() || savedDepth != 0 || state->depth == 0) return;
    savedDepth = state->depth;
    // Cleared before the last leave, since another thread may own depth from then on.
    state->depth = 0;
    for (int i = 0; i < savedDepth; ++i)
        state->section.leave();
}

void RootControl::Lock::reacquire() {
    if (!holds() || savedDepth == 0) return;
    for (int i = 0; i < savedDepth; ++i)
        state->section.enter();
    // Restored only after the section is entered again, when depth belongs to this thread once
    // more.
    state->depth = savedDepth;
    savedDepth = 0;
}

RootControl::RootControl(UserInterface& owningInterface)
    : Control(owningInterface), target(this), lockState(std::make_shared<LockState>(criticalSection())) {
    owningInterface.root = this;
}

int RootControl::lockDepth() const {
    return lockState->depth;
}

// Drops the lock for good, unlike Lock::release. With two Locks open, depth 2 becomes 0 and the
// generation goes from 0 to 1; both destructors then see a generation other than their own and
// leave the section alone. The caller must be the thread that holds the section.
void RootControl::releaseLock() {
    const int held = lockState->depth;
    if (held == 0) return;
    lockState->depth = 0;
    lockState->generation.fetch_add(1, std::memory_order_release);
    for (int i = 0; i < held; ++i)
        lockState->section.leave();
}

RootControl::~RootControl() {
    // The lock dies with the root: it must not die held, and the Locks still open must leave it alone.
    releaseLock();
    lockState->alive.store(false, std::memory_order_release);
    // A token that was never set counts as expired, so a root that never scrolled skips the
    // delete.
    if (!scrollTimerAlive.expired()) delete scrollTimer;
    scrollTimer = nullptr;
    if (userInterface().root == this) userInterface().root = nullptr;
}

void RootControl::propertyChanged(AbstractProperty& property) {
    // A change of fullScreen is dealt with entirely here and does not reach the base class.
    if (&property != &fullScreen) {
        Control::propertyChanged(property);
        return;
    }
    switching = true;
    if (fullScreen.get())
        enterFullScreen();
    else
        leaveFullScreen();
    switching = false;
}

void RootControl::draw(Canvas& canvas) {
    const Bitmap* background = userInterface().backgroundImage();
    if (background != nullptr && background->width() > 0 && background->height() > 0) {
        const BasicRect<float>& picture = background->pointBounds();
        canvas.drawBitmap(*background, {0.0f, 0.0f, picture.right, picture.bottom}, {0.0f, 0.0f}, 255);
        return;
    }
    canvas.fillRect(bounds(), kBackgroundGrey);
}

// The root ends the chain of parents, so the area is kept here, merged into one rectangle, until
// paintDirty uses it.
void RootControl::invalidateInParent(const BasicRect<float>& rect) {
    dirtyArea = unite(dirtyArea, rect);
}

void RootControl::paintDirty(Bitmap& bitmap) {
    if (dirtyArea.isEmpty()) return;
    Canvas& canvas = bitmap.getCanvas();
    // The dirty area is in root coordinates, so an origin left over from earlier drawing has to go
    // before the clip is set.
    if (canvas.origin.get() != BasicPoint<float>{}) canvas.origin.set({});
    canvas.clip.set(dirtyArea);
    // The canvas keeps its opacity between frames: a translucent root must not darken the next one.
    const int opacityBefore = canvas.opacity.get();
    paintTree(*this, canvas);
    canvas.opacity.set(opacityBefore);
    dirtyArea = {};
}

// Moves the capture to the given control, or back to the root for null, and returns the new
// target, or null when the root died on the way. A scroll gesture still open is ended first, while
// target still points at the control that received it.
Control* RootControl::setMouseCapture(Control* control) {
    if (control == capturedControl) return target;
    const std::weak_ptr<const void> rootAlive = liveness();
    const std::weak_ptr<const void> controlAlive =
        control != nullptr ? control->liveness() : std::weak_ptr<const void>{};
    if (Control* previous = capturedControl) {
        const std::weak_ptr<const void> previousAlive = previous->liveness();
        if (scrollTimer != nullptr && scrollTimer->isRunning()) {
            // A control releasing its capture from its destructor no longer hears the gesture's end.
            if (previous->isBeingDestroyed())
                scrollTimer->stop();
            else
                endScrollGesture();
        }
        // The end of the gesture may have deleted the window, the captured control or the new one.
        if (rootAlive.expired()) return nullptr;
        // Ending the gesture can lead back into this method, so the old control is freed only if
        // it still lives and still has the capture.
        if (!previousAlive.expired() && capturedControl == previous)
            previous->setMouseState(MouseState::free);
        // A new control that died meanwhile counts as null, which makes the root the target.
        if (control != nullptr && controlAlive.expired()) control = nullptr;
    }
    capturedControl = control;
    target = control != nullptr ? control : this;
    return target;
}

void RootControl::handleButtonDown(int button, BasicPoint<float> point, int flags) {
    userInterface().setPopupDismissState(0);
    if (button == kLeftButton) {
        // The comparison covers all modifiers, so the left press becomes a right one only when the
        // emulation flag is the sole modifier set.
        if ((flags & kModifierMask) == kMouseEmulatedRight) {
            button = kRightButton;
            flags &= ~kMouseEmulatedRight;
            // Remembered because the release must be turned into a right one too, even if its
            // flags no longer say so.
            emulatedRightButton = true;
        } else {
            leftButtonDown = true;
        }
    }
    // A handler may close the window: nothing of the root is touched after it died.
    const std::weak_ptr<const void> alive = liveness();
    Control* receiver = target;
    const BasicPoint<float> local = receiver->windowToLocal(point);
    // The move goes ahead of the press so that the controls know where the mouse is before a
    // button goes down there.
    receiver->dispatchMouseMove(local, flags);
    if (alive.expired()) return;
    // The move may have released a scroll capture: the press goes where the mouse target is now.
    receiver = target;
    receiver->dispatchMouseDown(button, receiver->windowToLocal(point), flags);
}

void RootControl::handleMouseMove(BasicPoint<float> point, int flags) {
    UserInterface& ui = userInterface();
    if (ui.popupDismissState() == 1) ui.setPopupDismissState(2);
    const std::weak_ptr<const void> alive = liveness();
    Control* receiver = target;
    receiver->dispatchMouseMove(receiver->windowToLocal(point), flags);
    if (alive.expired()) return;
    // The capture ended during the move: the tree under the mouse hears it too.
    if (receiver != this && target == this) dispatchMouseMove(point, flags);
}

void RootControl::handleButtonUp(int button, BasicPoint<float> point, int flags) {
    if (emulatedRightButton) {
        button = kRightButton;
        flags &= ~kMouseEmulatedRight;
        emulatedRightButton = false;
    }
    leftButtonDown = false;
    const std::weak_ptr<const void> alive = liveness();
    Control* receiver = target;
    const BasicPoint<float> local = receiver->windowToLocal(point);
    receiver->dispatchMouseMove(local, flags);
    if (alive.expired()) return;
    receiver = target;
    receiver->dispatchMouseUp(button, receiver->windowToLocal(point), flags);
}

// Ends a left press that will get no real release. The point (-1, -1) lies outside a control whose
// area starts at zero. A free target passes the release to a child found at that point; otherwise
// the capture is dropped and the target gets mouseUp directly.
void RootControl::cancelLeftPress() {
    if (!leftButtonDown) return;
    leftButtonDown = false;
    emulatedRightButton = false;
    const BasicPoint<float> point{-1.0f, -1.0f};
    Control* receiver = target;
    if (receiver->mouseState() == MouseState::free) {
        if (Control* child = receiver->childAt(point)) {
            child->dispatchMouseUp(kLeftButton, child->windowToLocal(receiver->localToWindow(point)), 0);
            return;
        }
    }
    const std::weak_ptr<const void> receiverAlive = receiver->liveness();
    if (receiver->mouseState() != MouseState::free && !userInterface().isDestroying())
        setMouseCapture(nullptr);
    if (receiverAlive.expired()) return;
    receiver->mouseUp(kLeftButton, point, 0);
}

// Builds a gesture out of single scroll events: a begin, one step per event, and an end once the
// timer runs out. A running timer means that a gesture is open.
void RootControl::handleScroll(BasicPoint<float> point, int flags, BasicPoint<float> speed,
                               BasicPoint<float> pixels) {
    if (std::fabs(pixels.x) <= kDeltaEpsilon && std::fabs(pixels.y) <= kDeltaEpsilon) return;
    if (scrollTimer == nullptr) {
        scrollTimer = userInterface().createTimer();
        scrollTimerAlive = scrollTimer->liveness();
        scrollTimer->tick.setHandler(NotifyEvent::bind(*this, &RootControl::scrollTimerTick));
    }
    const std::weak_ptr<const void> alive = liveness();
    if (scrollTimer->isRunning()) {
        // Stopping it here and starting it again below puts off the end of the gesture with each
        // handled step.
        scrollTimer->stop();
    } else {
        scrollTimer->interval.set(kScrollGestureEndMs);
        target->dispatchScroll(ScrollPhase::begin, target->windowToLocal(point), flags, {}, {});
        if (alive.expired()) return;
    }
    // Read again: the receiver of the beginning may have died, which ends its capture.
    Control* receiver = target;
    // Only the speed is limited, so 3.5 becomes 1; the pixel distances go through unchanged.
    const BasicPoint<float> clamped{std::clamp(speed.x, -1.0f, 1.0f), std::clamp(speed.y, -1.0f, 1.0f)};
    const bool handled =
        receiver->dispatchScroll(ScrollPhase::step, receiver->windowToLocal(point), flags, clamped, pixels);
    if (alive.expired()) return;
    // A step that nobody handled leaves the timer stopped, so the next event opens a new gesture.
    // The handler may also have ended the timer's life, hence the token.
    if (handled && !scrollTimerAlive.expired() && !scrollTimer->isRunning()) scrollTimer->start();
}

void RootControl::scrollTimerTick() {
    endScrollGesture();
}

void RootControl::endScrollGesture() {
    // Stopped before anything is sent, so that the handlers find no gesture open and the end is
    // not sent again by a later tick.
    if (scrollTimer != nullptr) scrollTimer->stop();
    Control* receiver = target;
    const std::weak_ptr<const void> receiverAlive = receiver->liveness();
    if (receiver->mouseState() == MouseState::free) {
        if (Control* child = receiver->childAt({})) {
            const BasicPoint<float> origin = child->appliedFrame().topLeft();
            // The root of the coordinates is expressed in the child's own: a child at (-10, -20)
            // gets (10, 20). If the child does not take the end, the receiver itself hears it
            // below.
            if (child->dispatchScroll(ScrollPhase::end, BasicPoint<float>{} - origin, 0, {}, {})) return;
        }
    }
    if (!receiverAlive.expired()) receiver->scrolled(ScrollPhase::end, {}, 0, {}, {});
}

} // namespace gui
