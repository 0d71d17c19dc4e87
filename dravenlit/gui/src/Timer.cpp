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
        // Another thread only pushes into the lock-free queue; the interface thread does the rest.
        ui.requestTimerRestart(*this);
        return;
    }
    ui.applyTimer(*this);
}

} // namespace gui
