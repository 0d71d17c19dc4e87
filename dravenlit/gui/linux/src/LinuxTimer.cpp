/*
 * Runs a timer through its host: starting hands the timer to the host, stopping takes it back, and
 * after the host is detached both do nothing.
 */
#include "dravenlit/gui/linux/LinuxTimer.h"

#include <algorithm>

namespace gui {

LinuxTimer::LinuxTimer(UserInterface& owningInterface, LinuxTimerHost* host)
    : Timer(owningInterface), windowControl(host) {}

LinuxTimer::~LinuxTimer() {
    // The host must not keep a deadline for a timer that is gone.
    stopSystemTimer();
}

void LinuxTimer::setSystemTimerId(int id) {
    // The first positive id sticks: once 3 is set, a later 5 is ignored.
    if (systemId == 0 && id > 0) systemId = id;
}

void LinuxTimer::detachHost() {
    active = false;
    windowControl = nullptr;
}

void LinuxTimer::stopSystemTimer() {
    if (!active) return;
    active = false;
    if (windowControl != nullptr) windowControl->stopTimer(*this);
}

void LinuxTimer::startSystemTimer(int intervalMs) {
    if (windowControl == nullptr) return;
    // Zero or a negative interval runs as 1 ms.
    runInterval = std::chrono::milliseconds{std::max(intervalMs, 1)};
    windowControl->startTimer(*this);
    active = true;
}

} // namespace gui
