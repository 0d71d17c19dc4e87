/*
 * Does one round of the interface thread's work: serviceInterfaceThread pumps X events, delivers
 * async events and posted window commands, and ticks the application's timers when they are due.
 * Commands wait in a queue under a lock, so another thread may post them. The handled event's
 * modifier state and the clock have no lock.
 */
#include "kv70/window/InterfaceThread.h"

#include <deque>
#include <mutex>
#include <time.h>

#include "kv70/window/Application.h"
#include "kv70/window/AsyncEventWindow.h"
#include "kv70/window/Window.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"

namespace Zh::Rwo {

namespace DETAIL {

namespace {

// In nanoseconds: 2 s and 5 ns give 2000000005.
std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

InterfaceClock activeClock = &monotonicNow;

struct WindowCommand {
    WindowBase* window;
    std::int32_t commandId;
};

std::mutex commandLock;
std::deque<WindowCommand> commands;

std::optional<unsigned> handledState;

} // namespace

InterfaceClock setInterfaceClock(InterfaceClock clock) {
    const InterfaceClock previous = activeClock;
    // Null brings the monotonic clock back.
    activeClock = clock != nullptr ? clock : &monotonicNow;
    return previous;
}

std::int64_t interfaceNow() {
    return activeClock();
}

void postWindowCommand(WindowBase* window, std::int32_t commandId) {
    std::lock_guard<std::mutex> guard(commandLock);
    commands.push_back({window, commandId});
}

// The queue holds bare pointers, so this must run before a window with waiting commands is
// deleted.
void forgetWindowCommands(const WindowBase* window) {
    std::lock_guard<std::mutex> guard(commandLock);
    std::erase_if(commands, [window](const WindowCommand& command) { return command.window == window; });
}

int deliverWindowCommands() {
    int delivered = 0;
    for (;;) {
        WindowCommand command{};
        {
            // The lock covers just the removal, so a handler may post or forget commands without a
            // deadlock. What it posts is delivered in this same call.
            std::lock_guard<std::mutex> guard(commandLock);
            if (commands.empty()) return delivered;
            command = commands.front();
            commands.pop_front();
        }
        ++delivered;
        std::int32_t commandId = command.commandId;
        if (WindowImpl* impl = command.window->getImpl(); impl != nullptr) {
            impl->dispatch(kCommandEvent, &commandId, true);
        } else if (!command.window->sendEvent(kCommandEvent, &commandId)) {
            // Reached when a window without a native part did not take the command.
            if (Application* application = getApplication(); application != nullptr)
                application->sendEvent(kCommandEvent, &commandId);
        }
    }
}

// Keeps the outer state, so that handlers can nest; the objects must end in reverse order.
HandledEventState::HandledEventState(unsigned stateMask) : previous(handledState) {
    handledState = stateMask;
}

HandledEventState::~HandledEventState() {
    handledState = previous;
}

unsigned currentStateMask() {
    // The state of the event in hand goes first, since the pointer's present state may already
    // differ.
    if (handledState) return *handledState;
    if (platform::x11::Connection* connection = openedLayerConnection(); connection != nullptr)
        return platform::x11::pointerState(*connection).value_or(0);
    return 0;
}

} // namespace DETAIL

void serviceInterfaceThread() {
    // The layer's windows hear their X events here; a handler that turns a modal loop pumps on its own.
    static thread_local bool isPumping = false;
    // A nested call from a handler skips the pump but still does the deliveries below.
    if (platform::x11::Connection* connection = DETAIL::openedLayerConnection();
        connection != nullptr && !isPumping && DETAIL::isLayerThread()) {
        isPumping = true;
        connection->pump();
        isPumping = false;
    }
    AsyncEventWindow::deliver();
    DETAIL::deliverWindowCommands();
    Application* application = getApplication();
    if (application == nullptr) return;
    DETAIL::ApplicationImpl& native = application->nativePart();
    if (native.timerId == 0) return;
    const std::int64_t now = DETAIL::interfaceNow();
    if (now < native.nextTick) return;
    // Counted from now: the passes missed by a stall are not caught up.
    native.nextTick = now + std::int64_t{application->getTickLength()} * 1'000'000;
    // nextTick has already moved on, so a nested round inside a timer does not tick again before
    // that time.
    application->tickTimers();
}

} // namespace Zh::Rwo
