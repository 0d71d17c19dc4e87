#include "dravenlit/gui/RootControl.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr float kDeltaEpsilon = 1.1920929e-7f;
constexpr int kModifierMask = kMouseShift | kMouseAlt | kMouseCtrl | kMouseEmulatedRight | kMouseWindowsKey;
constexpr Color kBackgroundGrey = Color::grey(192);

} // namespace

RootControl::RootControl(UserInterface& owningInterface) : Control(owningInterface), target(this) {
    owningInterface.root = this;
}

RootControl::~RootControl() {
    if (!scrollTimerAlive.expired()) delete scrollTimer;
    scrollTimer = nullptr;
    if (userInterface().root == this) userInterface().root = nullptr;
}

void RootControl::propertyChanged(AbstractProperty& property) {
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

void RootControl::invalidateInParent(const BasicRect<float>& rect) {
    dirtyArea = unite(dirtyArea, rect);
}

void RootControl::paintDirty(Bitmap& bitmap) {
    if (dirtyArea.isEmpty()) return;
    Canvas& canvas = bitmap.getCanvas();
    if (canvas.origin.get() != BasicPoint<float>{}) canvas.origin.set({});
    canvas.clip.set(dirtyArea);
    // The canvas keeps its opacity between frames: a translucent root must not darken the next one.
    const int opacityBefore = canvas.opacity.get();
    paintTree(*this, canvas);
    canvas.opacity.set(opacityBefore);
    dirtyArea = {};
}

Control* RootControl::setMouseCapture(Control* control) {
    if (control == capturedControl) return target;
    if (capturedControl != nullptr) {
        if (scrollTimer != nullptr && scrollTimer->isRunning()) endScrollGesture();
        capturedControl->setMouseState(MouseState::free);
    }
    capturedControl = control;
    target = control != nullptr ? control : this;
    return target;
}

void RootControl::handleButtonDown(int button, BasicPoint<float> point, int flags) {
    userInterface().setPopupDismissState(0);
    if (button == kLeftButton) {
        if ((flags & kModifierMask) == kMouseEmulatedRight) {
            button = kRightButton;
            flags &= ~kMouseEmulatedRight;
            emulatedRightButton = true;
        } else {
            leftButtonDown = true;
        }
    }
    Control* receiver = target;
    const BasicPoint<float> local = receiver->windowToLocal(point);
    receiver->dispatchMouseMove(local, flags);
    // The move may have released a scroll capture: the press goes where the mouse target is now.
    receiver = target;
    receiver->dispatchMouseDown(button, receiver->windowToLocal(point), flags);
}

void RootControl::handleMouseMove(BasicPoint<float> point, int flags) {
    UserInterface& ui = userInterface();
    if (ui.popupDismissState() == 1) ui.setPopupDismissState(2);
    Control* receiver = target;
    receiver->dispatchMouseMove(receiver->windowToLocal(point), flags);
    if (receiver != this && target == this) dispatchMouseMove(point, flags);
}

void RootControl::handleButtonUp(int button, BasicPoint<float> point, int flags) {
    if (emulatedRightButton) {
        button = kRightButton;
        flags &= ~kMouseEmulatedRight;
        emulatedRightButton = false;
    }
    leftButtonDown = false;
    Control* receiver = target;
    const BasicPoint<float> local = receiver->windowToLocal(point);
    receiver->dispatchMouseMove(local, flags);
    receiver = target;
    receiver->dispatchMouseUp(button, receiver->windowToLocal(point), flags);
}

void RootControl::handleScroll(BasicPoint<float> point, int flags, BasicPoint<float> speed,
                               BasicPoint<float> pixels) {
    if (std::fabs(pixels.x) <= kDeltaEpsilon && std::fabs(pixels.y) <= kDeltaEpsilon) return;
    if (scrollTimer == nullptr) {
        scrollTimer = userInterface().createTimer();
        scrollTimerAlive = scrollTimer->liveness();
        scrollTimer->tick.setHandler(NotifyEvent::bind(*this, &RootControl::scrollTimerTick));
    }
    Control* receiver = target;
    const BasicPoint<float> local = receiver->windowToLocal(point);
    if (scrollTimer->isRunning()) {
        scrollTimer->stop();
    } else {
        scrollTimer->interval.set(kScrollGestureEndMs);
        receiver->dispatchScroll(ScrollPhase::begin, local, flags, {}, {});
    }
    const BasicPoint<float> clamped{std::clamp(speed.x, -1.0f, 1.0f), std::clamp(speed.y, -1.0f, 1.0f)};
    const bool handled = receiver->dispatchScroll(ScrollPhase::step, local, flags, clamped, pixels);
    if (handled && !scrollTimer->isRunning()) scrollTimer->start();
}

void RootControl::scrollTimerTick() {
    endScrollGesture();
}

void RootControl::endScrollGesture() {
    if (scrollTimer != nullptr) scrollTimer->stop();
    Control* receiver = target;
    if (receiver->mouseState() == MouseState::free) {
        if (Control* child = receiver->childAt({})) {
            const BasicPoint<float> origin = child->appliedFrame().topLeft();
            if (child->dispatchScroll(ScrollPhase::end, BasicPoint<float>{} - origin, 0, {}, {})) return;
        }
    }
    receiver->scrolled(ScrollPhase::end, {}, 0, {}, {});
}

} // namespace gui
