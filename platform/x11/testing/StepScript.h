#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/x11/Window.h"

namespace platform::x11::testing {

/** Runs a test's steps from its timer while a modal loop (a dialog's) turns; each step answers true when
    done, and the watchdog runs on its own timer, so that a stuck loop can be ended. */
class StepScript : public Window {
public:
    static constexpr int kStepTimer = 1;
    static constexpr int kWatchdogTimer = 2;
    using Window::Window;
    void onTimer(int timerId) override {
        if (timerId == kWatchdogTimer && watchdog) watchdog();
        if (timerId != kStepTimer || isRunning || next >= steps.size()) return;
        isRunning = true;
        if (steps[next]()) ++next;
        isRunning = false;
    }
    std::vector<std::function<bool()>> steps;
    std::function<void()> watchdog;
    std::size_t next = 0;
    bool isRunning = false;
};

} // namespace platform::x11::testing
