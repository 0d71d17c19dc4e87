#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace Zh::Rwo {

class WindowBase;

/** The window layer's one entry on the interface thread: delivers the posted events, then runs one timer pass
    when the 40 ms tick is due, the next tick counted from now (a stall gives one pass, not a burst). The
    plug-in calls it from its editor's idle call; the layer's own X pump calls it at every turn, modal loops
    included. Re-entrant: a handler may turn a modal loop that calls it again. */
void serviceInterfaceThread();

namespace DETAIL {

/** The interface clock: CLOCK_MONOTONIC, or a test's. Answers nanoseconds. */
using InterfaceClock = std::int64_t (*)();
/** null restores the monotonic clock; answers the previous one. */
InterfaceClock setInterfaceClock(InterfaceClock clock);
std::int64_t interfaceNow();

/** Queues command event 1200 with commandId to window: delivered by serviceInterfaceThread through its
    implementation's dispatch (falling back to the application), dropped when the window is gone by then. */
void postWindowCommand(WindowBase* window, std::int32_t commandId);
/** The window is going: its queued commands are dropped. */
void forgetWindowCommands(const WindowBase* window);
/** Delivers queued window commands; answers how many. */
int deliverWindowCommands();

/** The X state mask of the event being handled now on the interface thread; the X pump sets it around each
    event. */
class HandledEventState {
public:
    explicit HandledEventState(unsigned stateMask);
    ~HandledEventState();
    HandledEventState(const HandledEventState&) = delete;
    HandledEventState& operator=(const HandledEventState&) = delete;

private:
    std::optional<unsigned> previous;
};
/** The handled event's mask, else the server's mask now on the layer's connection, else nothing held. */
unsigned currentStateMask();

} // namespace DETAIL

} // namespace Zh::Rwo
