#include "RealTimeProbe.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#if defined(PROJECT_SANITIZER_ADDRESS) || defined(PROJECT_SANITIZER_THREAD)
#define REALTIME_PROBE_UNDER_SANITIZER 1
#else
#define REALTIME_PROBE_UNDER_SANITIZER 0
#endif

#if REALTIME_PROBE_UNDER_SANITIZER
// The sanitizer owns malloc and free: allocations are counted through its hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#else
// glibc's own allocator entries under their internal names, so that the replacements below can count and
// then hand on.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* memory);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}
#endif

// Where the mutex replacements hand on. Under a sanitizer, a lock goes to its interception: the thread
// sanitizer must see every acquisition, and the address sanitizer's own __pthread_mutex_lock would take a
// call to glibc's internal name and pass it to nothing. Elsewhere glibc's entries under their internal names.
#if defined(__x86_64__)
#define REALTIME_PROBE_GLIBC_VERSION "GLIBC_2.2.5"
#else
#define REALTIME_PROBE_GLIBC_VERSION "GLIBC_2.0"
#endif
extern "C" {
#if REALTIME_PROBE_UNDER_SANITIZER
int realMutexLock(pthread_mutex_t* mutex) __asm__("__interceptor_pthread_mutex_lock");
#else
int realMutexLock(pthread_mutex_t* mutex) __asm__("__pthread_mutex_lock");
__asm__(".symver __pthread_mutex_lock,__pthread_mutex_lock@" REALTIME_PROBE_GLIBC_VERSION);
#endif
#if defined(PROJECT_SANITIZER_THREAD)
int realMutexTrylock(pthread_mutex_t* mutex) __asm__("__interceptor_pthread_mutex_trylock");
#else
int realMutexTrylock(pthread_mutex_t* mutex) __asm__("__pthread_mutex_trylock");
__asm__(".symver __pthread_mutex_trylock,__pthread_mutex_trylock@" REALTIME_PROBE_GLIBC_VERSION);
#endif
}

namespace {

// Per thread, so that only the audio thread's own doings count; read by the signal handler too, which
// touches nothing else.
thread_local bool watching = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t locks = 0;
thread_local std::size_t systemCalls = 0;
thread_local long firstSystemCall = -1;

void countAllocation() {
    if (watching) ++allocations;
}

void countLock() {
    if (watching) ++locks;
}

#if REALTIME_PROBE_UNDER_SANITIZER
void onSanitizerMalloc(const volatile void*, std::size_t) {
    countAllocation();
}
void onSanitizerFree(const volatile void*) {}
#endif

void onTrappedSystemCall(int, siginfo_t* info, void* context) {
    if (watching) {
        if (systemCalls++ == 0) firstSystemCall = info->si_syscall;
    }
    // The call did not run: it answers as a call the kernel does not know.
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    machine->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
#else
    machine->uc_mcontext.gregs[REG_EAX] = -ENOSYS;
#endif
}

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#else
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_I386;
#endif

/** Every system call of the calling thread but its end (and the return from the trap's handler) traps. */
bool trapSystemCalls() {
#if REALTIME_PROBE_UNDER_SANITIZER
    // The sanitizer's run-time makes system calls of its own on the audio thread (its allocator maps memory,
    // its signal handling masks signals): trapped, they would fail inside it.
    return false;
#else
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // Without the flag that spreads a filter to the other threads, it binds this thread alone.
    return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#endif
}

struct Run {
    void (*work)(void*);
    void* context;
    realtime::Report report;
};

void* audioThread(void* argument) {
    Run& run = *static_cast<Run*>(argument);
    run.report.systemCallsTrapped = trapSystemCalls();
    allocations = locks = systemCalls = 0;
    firstSystemCall = -1;
    watching = true;
    run.work(run.context);
    watching = false;
    run.report.allocations = allocations;
    run.report.locks = locks;
    run.report.systemCalls = systemCalls;
    run.report.firstSystemCall = firstSystemCall;
    return nullptr;
}

} // namespace

#define REALTIME_PROBE_EXPORT __attribute__((visibility("default")))

extern "C" {

#if !REALTIME_PROBE_UNDER_SANITIZER
REALTIME_PROBE_EXPORT void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
REALTIME_PROBE_EXPORT void free(void* memory) {
    __libc_free(memory);
}
REALTIME_PROBE_EXPORT void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
REALTIME_PROBE_EXPORT void* realloc(void* memory, std::size_t size) {
    countAllocation();
    return __libc_realloc(memory, size);
}
REALTIME_PROBE_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
REALTIME_PROBE_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
REALTIME_PROBE_EXPORT int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    countAllocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *memory = p;
    return 0;
}
REALTIME_PROBE_EXPORT void* valloc(std::size_t size) {
    countAllocation();
    return __libc_valloc(size);
}
REALTIME_PROBE_EXPORT void* pvalloc(std::size_t size) {
    countAllocation();
    return __libc_pvalloc(size);
}
#endif
REALTIME_PROBE_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    countLock();
    return realMutexLock(mutex);
}
REALTIME_PROBE_EXPORT int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    countLock();
    return realMutexTrylock(mutex);
}

} // extern "C"

namespace realtime {

Report runAsAudioThread(void (*work)(void*), void* context, std::chrono::milliseconds limit) {
#if REALTIME_PROBE_UNDER_SANITIZER
    // Once: the sanitizer keeps a handful of hooks and never removes one.
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(onSanitizerMalloc, onSanitizerFree) != 0;
    if (!hooked) {
        std::fputs("realtime: the sanitizer refused the allocation hook\n", stderr);
        std::abort();
    }
#endif
    struct sigaction trap {};
    trap.sa_sigaction = onTrappedSystemCall;
    trap.sa_flags = SA_SIGINFO;
    sigemptyset(&trap.sa_mask);
    struct sigaction previous {};
    sigaction(SIGSYS, &trap, &previous);

    Run run{work, context, {}};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, audioThread, &run) != 0) {
        std::fputs("realtime: no thread could be started\n", stderr);
        std::abort();
    }
#if defined(PROJECT_SANITIZER_THREAD)
    // The thread sanitizer knows the wall-clock join but not pthread_clockjoin_np: a join it does not see
    // makes the thread look leaked and every later use of the work's objects look like a race.
    constexpr clockid_t kClock = CLOCK_REALTIME;
#else
    constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
    timespec until{};
    clock_gettime(kClock, &until);
    const auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count() +
                       static_cast<long long>(until.tv_nsec);
    until.tv_sec += static_cast<time_t>(total / 1000000000LL);
    until.tv_nsec = static_cast<long>(total % 1000000000LL);
#if defined(PROJECT_SANITIZER_THREAD)
    const int joined = pthread_timedjoin_np(thread, nullptr, &until);
#else
    const int joined = pthread_clockjoin_np(thread, nullptr, kClock, &until);
#endif
    if (joined != 0) {
        // The thread still uses the caller's objects and cannot be stopped: nothing after this is sound.
        std::fputs("realtime: the audio thread did not return in time (a lock or a system call waits?)\n",
                   stderr);
        std::abort();
    }
    sigaction(SIGSYS, &previous, nullptr);
    return run.report;
}

} // namespace realtime
