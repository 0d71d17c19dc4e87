#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Component.h"

namespace gui {

/** A repeating timer of a window, made by the user interface's createTimer. Every change of its properties
    restarts it on the interface thread; a frame-synchronised timer runs from the render loop while one
    drives the window. The platform subclass runs the system timer and stops it in its own destructor.
    Properties are changed on the interface thread or under the window's lock. */
class Timer : public Component {
public:
    explicit Timer(UserInterface& owningInterface);
    ~Timer() override;

    void propertyChanged(AbstractProperty& property) override;
    /** Code 0 restarts the timer. */
    void handleDeferredCall(int code, int argument) override;

    /** Applies the properties now. Off the interface thread it only asks the interface thread to do it. */
    void restart();
    /** The tick: own handler, then added handlers from the last to the first. */
    void fire() { tick.fire(this); }
    bool isRunning() const { return enabled.get(); }
    void start() { enabled.set(true); }
    void stop() { enabled.set(false); }
    /** A number the user interface gives each of its timers; never 0. */
    int id() const { return timerId; }

    Property<bool> enabled{this, false};
    Property<int> interval{this, 1000};   // milliseconds; 0 or less keeps the timer stopped
    Property<bool> frameSynchronized{this, false};
    NotifyEvent tick;

protected:
    friend class UserInterface;
    virtual void stopSystemTimer() = 0;
    virtual void startSystemTimer(int intervalMs) = 0;

private:
    int timerId;
};

} // namespace gui
