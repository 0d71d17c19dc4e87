/*
 * Keeps a window's components, listeners and timers, and carries posted work to the thread that
 * drains the queues. A caller pushes a message, or stores a deferred call and pushes a reserved
 * entry as its notice; processQueue pops the entries and hands them to the listeners or to the
 * calls' targets. A handler may tear the window down, so the queue is shared and its attached flag
 * can be read after this object is gone. Tool tips and long presses use timers made on first need,
 * and applyTimer picks between a system timer and the held list.
 */
#include "dravenlit/gui/UserInterface.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace gui {

namespace {

// The code takes the low 32 bits and the argument the high 32. The cast to unsigned keeps a
// negative code from spreading its sign over the argument: code 3 with argument -1 gives
// 0xFFFFFFFF00000003, which lowHalf and highHalf turn back into 3 and -1.
std::uint64_t packValue(int code, int argument) {
    return static_cast<std::uint32_t>(code) | (std::uint64_t{static_cast<std::uint32_t>(argument)} << 32);
}

int lowHalf(std::uint64_t value) {
    return static_cast<int>(static_cast<std::uint32_t>(value & 0xffffffffu));
}

int highHalf(std::uint64_t value) {
    return static_cast<int>(static_cast<std::uint32_t>(value >> 32));
}

/** Holds the window's lock when there is one; before the root exists and after it died there is no other
    thread that could touch the window. */
class WindowLockGuard {
public:
    explicit WindowLockGuard(CriticalSection* section) : lock(section) {
        if (lock != nullptr) lock->enter();
    }
    ~WindowLockGuard() {
        if (lock != nullptr) lock->leave();
    }
    WindowLockGuard(const WindowLockGuard&) = delete;
    WindowLockGuard& operator=(const WindowLockGuard&) = delete;

private:
    // Remembered from the constructor, so that the section entered is the one left, whatever root
    // has become since.
    CriticalSection* lock;
};

} // namespace

// A full queue loses the entry: the caller gets false and the loss is counted. The counter orders
// no other data, so relaxed is enough.
bool UserInterface::EventQueue::push(QueueKind kind, int code, int argument) {
    LockFreeQueue& target = kind == QueueKind::frame ? frameQueue : timerQueue;
    if (target.push(packValue(code, argument))) return true;
    dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

UserInterface::UserInterface(IntervalTimer::TickSource tickSource)
    : queue(std::make_shared<EventQueue>()),
      stopwatch(IntervalTimer::create(tickSource)),
      clock(tickSource),
      interfaceThread(std::this_thread::get_id()) {
    deviceBacking.addListener(*this);
}

UserInterface::~UserInterface() {
    tearDown();
}

// Runs once, whether called directly or from the destructor. The flag is set before the first
// delete because unregisterComponent reads it to choose between nulling an entry and erasing it.
void UserInterface::tearDown() {
    if (destroying) return;
    destroying = true;
    deviceBacking.removeListener(*this);
    // By index: each dying component nulls its own entry, and a destructor may still make components.
    for (std::size_t i = 0; i < componentList.size(); ++i) {
        Component* component = componentList[i];
        if (component != nullptr) delete component;
    }
    componentList.clear();
    background.reset();
    // Through its own reference to the queue, processQueue reads this after each handler and
    // returns without touching the dead object.
    queue->attached.store(false, std::memory_order_release);
}

void UserInterface::registerComponent(Component& component) {
    componentList.push_back(&component);
}

// Drops the component's waiting calls from every list first, under the lock, so that processQueue
// cannot pick up a call whose target is gone.
void UserInterface::unregisterComponent(Component& component) {
    {
        WindowLockGuard guard(windowLock());
        for (auto& list : deferredCalls)
            std::erase_if(list, [&](const DeferredCall& call) { return call.target == &component; });
    }
    const auto found = std::find(componentList.begin(), componentList.end(), &component);
    if (found == componentList.end()) return;
    // Erasing during tearDown would shift the entries under its index: with entry 3 erased, the
    // old entry 4 moves to 3 and the loop, going on to 4, would pass it by.
    if (destroying)
        *found = nullptr;
    else
        componentList.erase(found);
}

CriticalSection* UserInterface::windowLock() const {
    return root != nullptr ? &root->criticalSection() : nullptr;
}

void UserInterface::backingScaleChanged() {
    if (root != nullptr) root->backingScaleChanged();
    backingScaleChangedEvent.fire(this);
    // Tested again, since a handler of the event may have deleted the root.
    if (root != nullptr) root->resized();
}

std::string UserInterface::getModifierKeyName(int modifier) const {
    switch (modifier) {
    case 1: return "Shift";
    case 2: return "Alt";
    case 4: return "Ctrl";
    default: return "";
    }
}

std::string UserInterface::modifierKeysText(int flags) const {
    std::string text;
    bool first = true;
    // Names appear in the order of this list, not of the bits in flags, with the separator before
    // each one but the first.
    for (const int modifier : {kMouseCtrl, kMouseShift, kMouseAlt, kMouseEmulatedRight}) {
        if ((flags & modifier) == 0) continue;
        if (!first) text += '+';
        text += getModifierKeyName(modifier);
        first = false;
    }
    return text;
}

// The call is stored before its notice is pushed, so whoever pops the notice finds it. One notice
// empties the whole list, and later notices may find nothing left. If the notice does not fit into
// the queue, the call stays listed and runs with the next one of that kind.
void UserInterface::post(Component& target, int code, int argument, QueueKind list) {
    WindowLockGuard guard(windowLock());
    deferredCalls[static_cast<int>(list)].push_back({&target, code, argument});
    queue->push(list, kReservedCode, 0);
}

// Takes no lock. The pair of kReservedCode and argument 0 means a notice from post() and does not
// reach the listeners; the same code with another argument does.
bool UserInterface::postMessage(QueueKind kind, int code, int argument) {
    return queue->push(kind, code, argument);
}

std::size_t UserInterface::pendingCalls(QueueKind list) const {
    WindowLockGuard guard(windowLock());
    return deferredCalls[static_cast<int>(list)].size();
}

// Drains one kind only: its queue, and the deferred calls of the same kind when a notice comes up.
void UserInterface::processQueue(QueueKind kind) {
    // The extra reference keeps the queue alive should a handler tear the window down; after each handler
    // nothing of this object is touched before the queue says the window still exists.
    const std::shared_ptr<EventQueue> keep = queue;
    LockFreeQueue& source = kind == QueueKind::frame ? keep->frameQueue : keep->timerQueue;
    // Held across pops and handlers; it outlives a root that a handler deletes, and then releases nothing.
    std::optional<RootControl::Lock> lock;
    if (root != nullptr) lock.emplace(*root);
    std::uint64_t value = 0;
    while (source.pop(value)) {
        if (!keep->isAttached()) return;
        const int code = lowHalf(value);
        const int argument = highHalf(value);
        if (code != kReservedCode || argument != 0) {
            // The listeners as they were when the entry came up (a handler may add or remove some); on the
            // stack for the usual few, since a burst of notices drains thousands of entries.
            constexpr std::size_t kUsualListeners = 8;
            std::array<Listener*, kUsualListeners> few{};
            std::vector<Listener*> many;
            const std::size_t count = listeners.size();
            Listener* const* told = few.data();
            if (count <= kUsualListeners) {
                std::copy(listeners.begin(), listeners.end(), few.begin());
            } else {
                many = listeners;
                told = many.data();
            }
            // Backwards, so the listener added last hears of the message first.
            for (std::size_t i = count; i-- > 0;) {
                // An earlier listener may have removed this one (and deleted it).
                if (!isListening(*told[i])) continue;
                told[i]->handleMessage(code, argument);
                if (!keep->isAttached()) return;
            }
            continue;
        }
        auto& list = deferredCalls[static_cast<int>(kind)];
        while (!list.empty()) {
            // Copied and removed before it runs: the handler may post or delete components, which
            // changes this list. Calls it posts to the same kind are run by this same loop.
            const DeferredCall call = list.front();
            list.pop_front();
            call.target->handleDeferredCall(call.code, call.argument);
            if (!keep->isAttached()) return;
        }
    }
}

void UserInterface::addListener(Listener& listener) {
    WindowLockGuard guard(windowLock());
    // A second registration is ignored, so one removal is enough.
    if (std::find(listeners.begin(), listeners.end(), &listener) == listeners.end()) listeners.push_back(&listener);
}

void UserInterface::removeListener(Listener& listener) {
    WindowLockGuard guard(windowLock());
    std::erase(listeners, &listener);
}

// The list is copied under the lock, but the listeners are called after this guard has let go.
// They hear in the order they were added, the reverse of processQueue.
void UserInterface::tellToolTipListeners(const std::string& text) {
    std::vector<Listener*> told;
    {
        WindowLockGuard guard(windowLock());
        told = listeners;
    }
    for (Listener* listener : told) {
        if (isListening(*listener)) listener->toolTipChanged(text);
    }
}

// Compares addresses only and reads nothing from the listener itself.
bool UserInterface::isListening(Listener& listener) const {
    WindowLockGuard guard(windowLock());
    return std::find(listeners.begin(), listeners.end(), &listener) != listeners.end();
}

// The first text waits for the delay, and a new text during the wait starts it again: "A" and then
// "B" within the delay announces only "B". Once a tip has been announced, the next text replaces
// it at once. An empty text cancels the wait and tells the listeners to clear.
void UserInterface::setToolTip(const std::string& text) {
    if (!toolTipsEnabled || destroying) return;
    if (toolTipTimerPtr == nullptr) {
        toolTipTimerPtr = createTimer();
        toolTipTimerPtr->interval.set(kToolTipDelayMs);
        toolTipTimerPtr->tick.setHandler(NotifyEvent::bind(*this, &UserInterface::toolTipTimerTick));
    }
    const bool hadText = !toolTip.empty();
    toolTip = text;
    if (text.empty()) {
        toolTipTimerPtr->stop();
        if (hadText) tellToolTipListeners("");
        return;
    }
    // Text present with the timer at rest means that the delay has run out and the tip was
    // announced.
    if (hadText && !toolTipTimerPtr->isRunning()) {
        tellToolTipListeners(toolTip);
        return;
    }
    toolTipTimerPtr->stop();
    toolTipTimerPtr->start();
}

void UserInterface::toolTipTimerTick() {
    // Makes the timer fire once per start; setToolTip also relies on it being at rest from here
    // on.
    toolTipTimerPtr->stop();
    tellToolTipListeners(toolTip);
}

void UserInterface::setLongPressTimer(bool run) {
    if (destroying) return;
    if (longPress == nullptr) {
        // Stopping before any press needs no timer, so none is made.
        if (!run) return;
        longPress = createTimer();
        longPress->interval.set(kLongPressMs);
        longPress->tick.setHandler(NotifyEvent::bind(*this, &UserInterface::longPressTimerTick));
    }
    if (run) {
        // A press starts the 800 ms afresh.
        longPress->stop();
        longPress->start();
    } else {
        longPress->stop();
    }
}

// A long press acts as a double click at the point where the press began, once per press.
void UserInterface::longPressTimerTick() {
    longPress->stop();
    if (root == nullptr) return;
    Control* target = root->mouseTarget();
    target->doubleClickAt(target->dragStart());
}

// Without a root the picture is kept at its own size; otherwise it is fitted to the root's bounds.
// For a picture 800 wide and a root 1000 wide, the picture fills 0 to 800 and its part from 600 to
// 800 is drawn again at 800 to 1000.
void UserInterface::setBackgroundImage(const Bitmap& image) {
    if (background == nullptr) background = createBitmap();
    background->copyFrom(image);
    if (root == nullptr) return;
    const BasicRect<float>& rootBounds = root->bounds();
    const BasicRect<float> picture = background->pointBounds();
    if (picture.right == rootBounds.right && picture.bottom == rootBounds.bottom) return;
    // The background is resized and cleared below, so its picture has to be drawn from a copy.
    const std::unique_ptr<Bitmap> copy = createBitmap();
    copy->copyFrom(*background);
    if (!background->setSize(rootBounds.right, rootBounds.bottom)) return;
    background->clear();
    Canvas& canvas = background->getCanvas();
    canvas.drawBitmap(*copy, picture, {}, 255);
    if (rootBounds.right > picture.right) {
        // The band of the picture that ends at its right edge, once more to its right, at the picture's height.
        const float band = rootBounds.right - picture.right;
        canvas.drawBitmap(*copy, {picture.right, 0.0f, rootBounds.right, rootBounds.bottom},
                          {picture.right - band, 0.0f}, 255);
    }
    root->invalidateRect(root->bounds());
}

int UserInterface::popupDismissState() {
    // State 2 runs out when it is asked for, with no timer involved; at exactly kPopupDismissMs it
    // still holds. Other states stay until they are set anew.
    if (popupState == 2 && stopwatch->elapsed() > static_cast<std::uint32_t>(kPopupDismissMs)) popupState = 0;
    return popupState;
}

void UserInterface::setPopupDismissState(int state) {
    popupState = state;
    if (state == 2) stopwatch->restart();
}

void UserInterface::fireHeldTimers() {
    // A tick may change the held list, for example by restarting its timer, so the walk uses a
    // copy.
    const std::vector<Timer*> firing = held;
    for (Timer* timer : firing) {
        // A tick may delete a later timer of the list.
        if (std::find(held.begin(), held.end(), timer) != held.end()) timer->fire();
    }
}

// Ids start at 1; the lock keeps two threads that create timers from being given the same one.
int UserInterface::registerTimer(Timer&) {
    WindowLockGuard guard(windowLock());
    ++lastTimerId;
    if (lastTimerId <= 0) lastTimerId = 1;
    return lastTimerId;
}

void UserInterface::unregisterTimer(Timer& timer) {
    // The render thread fires the held timers under the window's lock: a timer deleted elsewhere waits.
    WindowLockGuard guard(windowLock());
    std::erase(held, &timer);
    // With these cleared, the next tool tip or press makes a new timer instead of using a deleted
    // one.
    if (toolTipTimerPtr == &timer) toolTipTimerPtr = nullptr;
    if (longPress == &timer) longPress = nullptr;
}

// Both earlier states are undone first, so a timer is never held and running on the system at
// once, nor held twice. A disabled timer, or one with an interval of 0 or less, is left at rest.
void UserInterface::applyTimer(Timer& timer) {
    std::erase(held, &timer);
    timer.stopSystemTimer();
    if (!timer.enabled.get() || timer.interval.get() <= 0) return;
    // Decided by the state of the frame loop at this call; fireHeldTimers then fires the timer.
    if (timer.frameSynchronized.get() && frameLoopActive.get()) {
        held.push_back(&timer);
        return;
    }
    timer.startSystemTimer(timer.interval.get());
}

} // namespace gui
