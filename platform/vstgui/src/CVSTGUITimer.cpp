#include "platform/vstgui/CVSTGUITimer.h"

#include <algorithm>
#include <vector>

namespace {

// The thread's running timers: an editor's timers fire on the thread that runs its frames' idle.
thread_local std::vector<CVSTGUITimer*> runningTimers;

} // namespace

CVSTGUITimer::CVSTGUITimer(CBaseObject* object, int interval)
    : timerObject(object), fireTime(std::max(interval, 1)) {}

CVSTGUITimer::~CVSTGUITimer() {
    stop();
}

bool CVSTGUITimer::start() {
    if (running) return false;
    running = true;
    due = std::chrono::steady_clock::now() + std::chrono::milliseconds{fireTime};
    runningTimers.push_back(this);
    return true;
}

bool CVSTGUITimer::stop() {
    if (!running) return false;
    running = false;
    std::erase(runningTimers, this);
    return true;
}

bool CVSTGUITimer::setFireTime(int newFireTime) {
    if (newFireTime < 1) return false;
    fireTime = newFireTime;
    if (running) due = std::chrono::steady_clock::now() + std::chrono::milliseconds{fireTime};
    return true;
}

int CVSTGUITimer::fireDue(std::chrono::steady_clock::time_point now) {
    // A notified object may stop or start timers, or delete them: the due ones are taken first and each is
    // checked to be still running before it fires.
    std::vector<CVSTGUITimer*> due;
    for (CVSTGUITimer* timer : runningTimers)
        if (timer->due <= now) due.push_back(timer);
    int fired = 0;
    for (CVSTGUITimer* timer : due) {
        if (std::find(runningTimers.begin(), runningTimers.end(), timer) == runningTimers.end()) continue;
        timer->due = now + std::chrono::milliseconds{timer->fireTime};
        ++fired;
        if (timer->timerObject != nullptr) timer->timerObject->notify(timer, kMsgTimer);
    }
    return fired;
}
