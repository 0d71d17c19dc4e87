#pragma once

namespace platform {

/** The priority classes of a process as Windows names them; each stands in as a nice value. */
enum class PriorityClass { idle, belowNormal, normal, aboveNormal, high, realTime };

/** The thread priorities the bridge asks for. */
enum class ThreadPriority { lowest, normal, timeCritical };

/** The calling thread's system id, for setThreadPriority() from another thread. */
int currentThreadId();

/** The nice value that stands in for a class: 19 idle, 10 below normal, 0 normal, -5 above normal, -10 high,
    -20 real-time (a whole process under a real-time policy would starve the machine when a plug-in spins). */
int niceValueOf(PriorityClass priorityClass);

/** Best effort: gives every thread of this process the class's nice value (threads started later inherit
    their starter's). A raise the system refuses (no CAP_SYS_NICE) goes as far as RLIMIT_NICE permits, or
    leaves the thread as it was, silently. False when no thread changed. Call it before giving single threads
    their own priority: it sets theirs too. Any thread. */
bool setProcessPriority(PriorityClass priorityClass);

/** Best effort for one thread of this process (threadId from currentThreadId()): time-critical takes the
    FIFO real-time policy when RLIMIT_RTPRIO allows one, else the strongest nice value the system permits;
    lowest takes nice 19; normal takes the process's own nice value (that of its main thread) and the normal
    policy. False when the system refused, and the thread is then left as it was. Any thread. */
bool setThreadPriority(int threadId, ThreadPriority priority);

} // namespace platform
