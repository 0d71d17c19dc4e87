#pragma once

#include "platform/vstgui/VstGuiTypes.h"

#include <chrono>

/** A repeating timer of the interface thread: while started, its object hears notify(timer, kMsgTimer) at the
    first idle of that thread's frames at or after each due time (several intervals passed give one call, as
    a window timer does). The object must outlive the timer's run; the timer is stopped by its destructor. */
class CVSTGUITimer : public CBaseObject {
public:
    static constexpr const char* kMsgTimer = "timer fired";

    /** fireTime: the interval in milliseconds (at least 1). */
    CVSTGUITimer(CBaseObject* timerObject, int fireTime = 100);
    ~CVSTGUITimer() override;

    /** Due one interval from now; false when already running. */
    bool start();
    bool stop();
    bool isRunning() const { return running; }
    bool setFireTime(int newFireTime);
    int getFireTime() const { return fireTime; }

    /** Fires every running timer of the calling thread that is due at now; CFrame::idle calls it. Answers how
        many fired. */
    static int fireDue(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    CBaseObject* timerObject;
    int fireTime;
    bool running = false;
    std::chrono::steady_clock::time_point due;
};
