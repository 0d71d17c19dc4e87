/*
 * Runs the timers of all event targets from one list owned by the application, and carries out the
 * quit command. A target's startTimer hands an entry to insertTimer, and each tickTimers pass
 * counts the entries down and sends the due ones to their targets. Handlers may stop timers or
 * destroy targets during a pass, so an entry that is ticking is only marked and freed afterwards.
 * Application events go from sendEvent through dispatchEvent to handleEvent.
 */
#include "kv70/window/Application.h"

#include <cstdio>
#include <exception>

#include "kv70/platform/Registry.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/Window.h"
#include "platform/x11/Pointer.h"

namespace Zh::Rwo {

namespace {

/** Interval rounding: a whole, positive number of ticks, the nearer one (half a tick rounds down). */
std::int32_t roundedInterval(std::int32_t interval, std::int32_t tick) {
    // Zero and negative intervals also become one tick. With a tick of 10, 25 gives 20 and 26
    // gives 30.
    if (interval <= tick) return tick;
    const std::int32_t down = tick * (interval / tick);
    return down + tick / 2 < interval ? down + tick : down;
}

// 0 stands for a stopped tick source in ApplicationImpl::timerId, so it is never handed out as an
// id.
std::uint32_t nextTimerId = 0;

/** Keeps an entry's busy count while it ticks, also when the handler throws. */
struct BusyScope {
    explicit BusyScope(TimerEntry& timer) : entry(timer) { ++entry.busy; }
    ~BusyScope() { --entry.busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    TimerEntry& entry;
};

} // namespace

// With interval 30 and ticks of 10, remaining goes 20, 10, 0 and the event leaves on the third
// tick.
void TimerEntry::tick(std::int32_t tickLength) {
    remaining -= tickLength;
    if (remaining > 0) return;
    // Busy only while the event is out: nothing else of the tick can reach a handler.
    BusyScope scope(*this);
    // Reset before the event goes out, so a handler that throws still leaves a full interval to
    // wait.
    remaining = interval;
    // A target destroyed while its entry ticks has left the entry removed and without target.
    if (removed || target == nullptr) return;
    TimerEvent event{this, interval};
    target->sendEvent(kTimerEvent, &event);
}

// The application is a target too, but its own timer list is already gone when this base
// destructor runs for it, hence the comparison with this.
EventTarget::~EventTarget() {
    if (Application* application = getApplication(); application != nullptr && application != this)
        application->removeTimersOf(this);
}

bool EventTarget::sendEvent(std::int32_t eventId, void* payload) {
    return handleEvent(eventId, payload);
}

bool EventTarget::handleEvent(std::int32_t, void*) {
    return false;
}

// The application owns the entry; the target keeps the pointer only to pass it to stopTimer. Null
// without an application.
TimerEntry* EventTarget::startTimer(std::int32_t interval, std::int32_t priority) {
    Application* application = getApplication();
    if (application == nullptr) return nullptr;
    auto* entry = new TimerEntry;
    entry->interval = roundedInterval(interval, application->getTickLength());
    entry->remaining = entry->interval;
    entry->priority = priority;
    entry->target = this;
    application->insertTimer(entry);
    return entry;
}

// Returns what the caller should keep: null once stopped, the unchanged entry when it belongs to
// another target or no application exists. The entry is read first, so a pointer already stopped
// must not be passed again.
TimerEntry* EventTarget::stopTimer(TimerEntry* entry) {
    if (entry == nullptr || entry->target != this) return entry;
    if (Application* application = getApplication(); application != nullptr) {
        application->removeTimer(entry);
        return nullptr;
    }
    return entry;
}

Application::Application() : impl(std::make_unique<DETAIL::ApplicationImpl>()) {
    impl->application = this;
}

// Frees the entries without looking at busy, so it must not run inside a tickTimers pass.
Application::~Application() {
    for (TimerEntry* entry = head; entry != nullptr;) {
        TimerEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    head = tail = nullptr;
    destroyMenu(menuBar.getHandle());
}

bool Application::sendEvent(std::int32_t eventId, void* payload) {
    // A copy, so writing through the pointer given to dispatchEvent leaves mainWindow as it is.
    WindowBase* window = mainWindow;
    return dispatchEvent(eventId, payload, &window);
}

bool Application::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == kCommandEvent && payload != nullptr &&
        *static_cast<std::int32_t*>(payload) == kQuitCommand) {
        bool isAllowed = true;
        // A derived application refuses through its own handler of the query, called directly.
        handleEvent(kQuitQueryEvent, &isAllowed);
        // A refused quit still counts as a handled command.
        if (!isAllowed) return true;
        if (mainWindow != nullptr) {
            mainWindow->destroyWindow();
            mainWindow = nullptr;
        }
        quitRequested = true;
        return true;
    }
    return EventTarget::handleEvent(eventId, payload);
}

bool Application::init() {
    return true;
}

void Application::terminate(std::int32_t) {
    shortcutMap.clear();
    // Stops only the ticking; the entries stay linked until the destructor or their targets free
    // them.
    if (head != nullptr) stopTickSource();
}

void Application::adjustURL(std::string&) {}

void Application::reservedHook() {}

bool Application::dispatchEvent(std::int32_t eventId, void* payload, WindowBase**) {
    return handleEvent(eventId, payload);
}

bool Application::quit() {
    // Without a main window nothing is posted, yet the answer is still true.
    if (mainWindow != nullptr) DETAIL::postWindowCommand(mainWindow, kQuitCommand);
    return true;
}

void Application::setName(const char16_t* text) {
    name = text == nullptr ? Zbl::String() : Zbl::String(text);
}

void Application::setKind(std::int32_t value) {
    kind = value;
    // The system counts as version 6 or later: these kinds always leave the machine scope read-only.
    if (value == 2 || value == 3 || value == 5 || value == 7 || value == 8)
        Zbl::Registry::setMachineReadOnly();
}

std::uint32_t Application::getModifierKeys() const {
    const unsigned state = DETAIL::currentStateMask();
    std::uint32_t keys = 0;
    if ((state & platform::x11::kShiftMask) != 0) keys |= kShiftBit;
    if ((state & platform::x11::kControlMask) != 0) keys |= kCtrlBit;
    if ((state & platform::x11::kMod1Mask) != 0) keys |= kAltBit;
    if (keys == 0) return 0;
    // Mod4 stands for either Windows key; it and the kind-8 Alt count only beside Shift, Ctrl or Alt.
    if ((state & platform::x11::kMod4Mask) != 0) keys |= kWindowsBit;
    if (kind == 8 && (state & platform::x11::kMod1Mask) != 0) keys |= kAltBit;
    return keys;
}

void Application::insertTimer(TimerEntry* entry) {
    const bool wasEmpty = head == nullptr;
    TimerEntry* before = head;
    // Keeps the list in falling priority, equals in order of arrival: a new 3 in 5, 3, 1 lands
    // between 3 and 1.
    while (before != nullptr && before->priority >= entry->priority)
        before = before->next;
    if (before == nullptr) {
        entry->prev = tail;
        entry->next = nullptr;
        if (tail != nullptr) tail->next = entry;
        tail = entry;
        if (head == nullptr) head = entry;
    } else {
        entry->next = before;
        entry->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = entry;
        else
            head = entry;
        before->prev = entry;
    }
    if (wasEmpty && impl->timerId == 0) startTickSource();
}

void Application::removeTimer(TimerEntry* entry) {
    if (entry->busy > 0) {
        // The running tick and pass still use the entry, so it stays linked; tickTimers calls
        // again once busy is back to 0.
        entry->removed = true;
    } else {
        if (entry->prev != nullptr)
            entry->prev->next = entry->next;
        else
            head = entry->next;
        if (entry->next != nullptr)
            entry->next->prev = entry->prev;
        else
            tail = entry->prev;
        delete entry;
    }
    if (head == nullptr) stopTickSource();
}

void Application::removeTimersOf(const EventTarget* target) {
    for (TimerEntry* entry = head; entry != nullptr;) {
        // Read first, because removeTimer may delete the entry.
        TimerEntry* next = entry->next;
        if (entry->target == target && !entry->removed) {
            // One inside a running pass stays linked until its tick is over, then the pass frees it.
            if (entry->busy > 0) entry->target = nullptr;
            removeTimer(entry);
        }
        entry = next;
    }
}

void Application::startTickSource() {
    if (++nextTimerId == 0) ++nextTimerId;
    impl->timerId = nextTimerId;
    // Widened before multiplying: a 32-bit product would overflow from a tick length of 2148 on.
    impl->nextTick = DETAIL::interfaceNow() + std::int64_t{tickLength} * 1'000'000;
}

void Application::stopTickSource() {
    impl->timerId = 0;
}

void Application::tickTimers() {
    for (TimerEntry* entry = head; entry != nullptr;) {
        // Caught per entry, so one failing handler does not keep the later timers from their tick.
        try {
            entry->tick(tickLength);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "KV 70 window layer: a timer handler threw: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "KV 70 window layer: a timer handler threw\n");
        }
        // Read only after the tick, since the handler may have removed the neighbour or added one.
        // An entry added behind this one is counted down in this same pass, one added ahead only
        // in the next.
        TimerEntry* next = entry->next;
        if (entry->removed && entry->busy == 0) removeTimer(entry);
        entry = next;
    }
}

std::uint32_t getMouseButtons() {
    const unsigned state = DETAIL::currentStateMask();
    std::uint32_t buttons = 0;
    if ((state & platform::x11::kButton1Mask) != 0) buttons |= kLeftButton;
    // X numbers the middle button 2 and the right one 3.
    if ((state & platform::x11::kButton3Mask) != 0) buttons |= kRightButton;
    if ((state & platform::x11::kButton2Mask) != 0) buttons |= kMiddleButton;
    return buttons;
}

} // namespace Zh::Rwo
