#include "platform/system/Priority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr int kStrongestNice = -20;
constexpr int kWeakestNice = 19;
/** RLIMIT_NICE counts 1 for nice 19 up to 40 for nice -20. */
constexpr int kNiceLimitBase = 20;

bool setNice(int threadId, int nice) {
    // On Linux a nice value belongs to one thread: PRIO_PROCESS with a thread id sets that thread alone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0;
}

/** The strongest nice value RLIMIT_NICE lets an unprivileged thread take. */
int permittedNice() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return kWeakestNice;
    if (limit.rlim_cur == RLIM_INFINITY) return kStrongestNice;
    const long permitted = kNiceLimitBase - static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 40));
    return static_cast<int>(std::clamp<long>(permitted, kStrongestNice, kWeakestNice));
}

/** The wanted nice value, or, when the system refuses a raise that far, the strongest it permits; false when
    the thread keeps its value. */
bool takeNice(int threadId, int wanted) {
    if (setNice(threadId, wanted)) return true;
    if (errno != EPERM && errno != EACCES) return false;
    const int permitted = std::max(permittedNice(), wanted);
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (errno != 0 || permitted >= current) return false;
    return setNice(threadId, permitted);
}

bool setNormalPolicy(int threadId) {
    if (::sched_getscheduler(threadId) == SCHED_OTHER) return true;
    const sched_param normal{};
    return ::sched_setscheduler(threadId, SCHED_OTHER, &normal) == 0;
}

/** The FIFO policy at the highest priority RLIMIT_RTPRIO allows; false when it allows none. */
bool setRealTimePolicy(int threadId) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
    const int highest = ::sched_get_priority_max(SCHED_FIFO);
    if (highest < 1) return false;
    sched_param realTime{};
    realTime.sched_priority = limit.rlim_cur == RLIM_INFINITY
                                  ? highest
                                  : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, highest));
    return ::sched_setscheduler(threadId, SCHED_FIFO, &realTime) == 0;
}

} // namespace

int currentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

int niceValueOf(PriorityClass priorityClass) {
    switch (priorityClass) {
    case PriorityClass::idle:
        return kWeakestNice;
    case PriorityClass::belowNormal:
        return 10;
    case PriorityClass::normal:
        return 0;
    case PriorityClass::aboveNormal:
        return -5;
    case PriorityClass::high:
        return -10;
    case PriorityClass::realTime:
        return kStrongestNice;
    }
    return 0;
}

bool setProcessPriority(PriorityClass priorityClass) {
    const int nice = niceValueOf(priorityClass);
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return setNice(::getpid(), nice);
    bool anyTook = false;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int threadId = std::atoi(entry->d_name);
        if (takeNice(threadId, nice)) anyTook = true;
    }
    ::closedir(tasks);
    return anyTook;
}

bool setThreadPriority(int threadId, ThreadPriority priority) {
    if (threadId <= 0) return false;
    switch (priority) {
    case ThreadPriority::timeCritical:
        if (setRealTimePolicy(threadId)) return true;
        return takeNice(threadId, kStrongestNice);
    case ThreadPriority::lowest:
        return setNormalPolicy(threadId) && setNice(threadId, kWeakestNice);
    case ThreadPriority::normal: {
        errno = 0;
        const int processNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        if (errno != 0) return false;
        return setNormalPolicy(threadId) && takeNice(threadId, processNice);
    }
    }
    return false;
}

} // namespace platform
