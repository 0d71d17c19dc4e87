#pragma once

#include <chrono>

#include "dravenlit/gui/Timer.h"

namespace gui {

class LinuxTimer;

/** What runs a window's timers: the window control. X11 has no system timer, so the host keeps each running
    timer's deadline on a monotonic clock in its own pump and calls the timer's fire when it has passed.
    Interface thread. */
class LinuxTimerHost {
public:
    virtual ~LinuxTimerHost() = default;
    /** Gives the timer an id from 2 upwards (setSystemTimerId) when it has none; the interval is the
        timer's systemInterval. A timer started again replaces its earlier deadline. */
    virtual void startTimer(LinuxTimer& timer) = 0;
    /** Removes every occurrence of the timer; a timer the host does not run is ignored. */
    virtual void stopTimer(LinuxTimer& timer) = 0;
};

/** A window's timer on Linux, made by the user interface's createTimer. gui::Timer decides when it runs;
    this class hands it to the window control, which keeps its deadline and fires its tick. Owned by the
    user interface's components; interface thread. */
class LinuxTimer : public Timer {
public:
    /** host: the window control, or null (the timer then never runs). */
    LinuxTimer(UserInterface& owningInterface, LinuxTimerHost* host);
    ~LinuxTimer() override;

    /** 0 until the host gives one, then kept for the timer's life. */
    int systemTimerId() const { return systemId; }
    /** For the host only; an id already given is kept. */
    void setSystemTimerId(int id);
    /** The interval of the running system timer, at least 1 ms. */
    std::chrono::milliseconds systemInterval() const { return runInterval; }
    /** A system timer is running for it. */
    bool isActive() const { return active; }
    LinuxTimerHost* host() const { return windowControl; }
    /** The host's destructor: the timer stops and never runs again. */
    void detachHost();

protected:
    void stopSystemTimer() override;
    void startSystemTimer(int intervalMs) override;

private:
    LinuxTimerHost* windowControl;
    int systemId = 0;
    std::chrono::milliseconds runInterval{1000};
    bool active = false;
};

} // namespace gui
