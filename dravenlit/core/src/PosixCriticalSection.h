#pragma once

#include "dravenlit/core/CriticalSection.h"

#include <mutex>

/** The CriticalSection of this platform: a recursive mutex. */
class PosixCriticalSection final : public CriticalSection {
public:
    void enter() override { mutex.lock(); }
    void leave() override { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};
