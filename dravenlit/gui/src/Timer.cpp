#include "dravenlit/gui/Timer.h"

#include "dravenlit/gui/UserInterface.h"

namespace gui {

Timer::Timer(UserInterface& owningInterface)
    : Component(owningInterface), timerId(owningInterface.registerTimer(*this)) {}

Timer::~Timer() {
    userInterface().unregisterTimer(*this);
}

void Timer::propertyChanged(AbstractProperty&) {
    restart();
}

void Timer::handleDeferredCall(int code, int) {
    if (code == 0) restart();
}

void Timer::restart() {
    UserInterface& ui = userInterface();
    if (!ui.isInterfaceThread()) {
        // Such a thread holds the window's lock: it posts the restart, which the interface thread runs. A
        // timer that dies first takes its posted call with it.
        ui.post(*this, 0, 0, UserInterface::QueueKind::timer);
        return;
    }
    ui.applyTimer(*this);
}

} // namespace gui
