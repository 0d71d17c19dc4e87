#include "platform/system/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Everything from here to spawnDetached runs between fork and exec too: no allocation, no locks, no stdio.
// The children are made with _Fork: fork would run the atfork handlers of whatever the process has loaded (a
// DAW's, in the proxy), which may take locks that only the parent's other threads can release.

struct StatFields {
    char state = 0;
    std::uint64_t startTime = 0;
};

constexpr int kStateField = 3;
constexpr int kStartTimeField = 22;

bool parseStat(const char* text, std::size_t length, StatFields& fields) {
    // The command name (field 2) is in parentheses and may itself hold ')' and spaces: the fields that follow
    // start after the last ')'.
    std::size_t position = length;
    while (position > 0 && text[position - 1] != ')')
        --position;
    if (position == 0) return false;
    int field = 2;
    while (position < length) {
        if (text[position] != ' ') return false;
        ++position;
        ++field;
        const std::size_t start = position;
        if (field == kStartTimeField) {
            std::uint64_t value = 0;
            while (position < length && text[position] >= '0' && text[position] <= '9') {
                value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
                ++position;
            }
            if (position == start) return false;
            fields.startTime = value;
            return true;
        }
        while (position < length && text[position] != ' ' && text[position] != '\n')
            ++position;
        if (position == start) return false;
        if (field == kStateField) fields.state = text[start];
    }
    return false;
}

/** Writes "<pid>/stat" into path, which holds at least 32 characters. */
void statPath(int pid, char* path) {
    char digits[16];
    int count = 0;
    unsigned value = static_cast<unsigned>(pid);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t length = 0;
    while (count > 0)
        path[length++] = digits[--count];
    const char suffix[] = "/stat";
    for (const char c : suffix)
        path[length++] = c; // with its terminating zero
}

/** Reads until size bytes, the end of the file or an error; answers how many were read. */
std::size_t readUpTo(int fd, char* buffer, std::size_t size) {
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = ::read(fd, buffer + length, size - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    return length;
}

bool readStat(int pid, StatFields& fields) {
    if (pid <= 0) return false;
    char path[32];
    statPath(pid, path);
    // Opened relative to /proc: a user-mode emulator running this program answers "/proc/self/stat" and
    // "/proc/<own pid>/stat" with a record of its own making, whose start time is not the kernel's, so a
    // process would not know itself by the identity others read of it.
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return false;
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    ::close(procFd);
    if (fd < 0) return false;
    // Field 22 lies well within the first kilobyte; what follows it is not needed.
    char text[2048];
    const std::size_t length = readUpTo(fd, text, sizeof text);
    ::close(fd);
    return parseStat(text, length, fields);
}

bool isRunningState(char state) {
    // Z: zombie, X/x: dead. Either has ended for anyone who asks.
    return state != 0 && state != 'Z' && state != 'X' && state != 'x';
}

/** A record on the report pipe; small enough for one atomic write. */
struct StartReport {
    std::int32_t kind = 0;
    std::int32_t value = 0; // kStarted: the pid; otherwise an errno
    std::uint64_t startTime = 0;
};
constexpr std::int32_t kStarted = 1;
constexpr std::int32_t kStartFailed = 2;
constexpr std::int32_t kExecFailed = 3;

// A started program that has not reached exec by then is reported as started; exec failures arrive far
// sooner.
constexpr auto kExecReportTimeout = std::chrono::seconds{10};

void sendReport(int fd, std::int32_t kind, std::int32_t value, std::uint64_t startTime) {
    StartReport report;
    report.kind = kind;
    report.value = value;
    report.startTime = startTime;
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

void closeDescriptors(unsigned first, unsigned last, long limit) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    // Kernels before 5.9: close one by one up to the open-file limit.
    const unsigned end = std::min(last, static_cast<unsigned>(limit));
    for (unsigned fd = first; fd <= end && fd < static_cast<unsigned>(limit); ++fd)
        ::close(static_cast<int>(fd));
}

struct ExecPlan {
    std::vector<const char*> candidates; // files to try in order, as execvp would
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    long descriptorLimit = 0;
};

[[noreturn]] void runGrandchild(const ExecPlan& plan, int reportFd) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaultAction, nullptr);
    }

    const unsigned keep = static_cast<unsigned>(reportFd);
    if (keep > 3) closeDescriptors(3, keep - 1, plan.descriptorLimit);
    closeDescriptors(std::max(3u, keep + 1), ~0u, plan.descriptorLimit);

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int failure = ENOENT;
    bool wasDenied = false;
    for (const char* candidate : plan.candidates) {
        ::execve(candidate, plan.argv, plan.envp);
        const int error = errno;
        if (error == EACCES) {
            wasDenied = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
                   error != ETIMEDOUT) {
            failure = error;
            wasDenied = false;
            break;
        }
    }
    sendReport(reportFd, kExecFailed, wasDenied ? EACCES : failure, 0);
    ::_exit(127);
}

[[noreturn]] void runMiddleChild(const ExecPlan& plan, int reportFd) {
    const pid_t grandchild = ::_Fork();
    if (grandchild < 0) {
        sendReport(reportFd, kStartFailed, errno, 0);
        ::_exit(1);
    }
    if (grandchild == 0) runGrandchild(plan, reportFd);
    // Still our child here, so it cannot have been reaped yet: its start time is there to read.
    StatFields fields;
    if (!readStat(grandchild, fields)) {
        ::kill(grandchild, SIGKILL);
        sendReport(reportFd, kStartFailed, EIO, 0);
        ::_exit(1);
    }
    sendReport(reportFd, kStarted, grandchild, fields.startTime);
    ::_exit(0);
}

std::vector<std::string> executableCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* variable = std::getenv("PATH");
    const std::string searchPath = variable != nullptr ? variable : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::string folder = searchPath.substr(start, end - start);
        candidates.push_back((folder.empty() ? std::string{"."} : folder) + "/" + program);
        if (end == searchPath.size()) break;
        start = end + 1;
    }
    return candidates;
}

bool hasZero(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

} // namespace

int currentProcessId() {
    return static_cast<int>(::getpid());
}

std::optional<ProcessId> identify(int pid) {
    StatFields fields;
    if (!readStat(pid, fields) || !isRunningState(fields.state)) return std::nullopt;
    return ProcessId{pid, fields.startTime};
}

std::optional<ProcessId> spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                                       int& error) {
    error = 0;
    if (program.empty()) {
        error = ENOENT;
        return std::nullopt;
    }
    if (hasZero(program) || std::any_of(arguments.begin(), arguments.end(), hasZero)) {
        error = EINVAL;
        return std::nullopt;
    }

    // Everything the children use is built before forking.
    const std::vector<std::string> candidates = executableCandidates(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    ExecPlan plan;
    for (const std::string& candidate : candidates)
        plan.candidates.push_back(candidate.c_str());
    plan.argv = argv.data();
    plan.envp = envp.data();
    rlimit files{};
    plan.descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                               ? static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                               : 1 << 16;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return std::nullopt;
    }
    // No handler of this process may run in a child before the child has reset them all.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::_Fork();
    if (middle == 0) runMiddleChild(plan, pipeFds[1]);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pipeFds[1]);
    if (middle < 0) {
        ::close(pipeFds[0]);
        error = forkError;
        return std::nullopt;
    }
    // The pipe reaches end of file when the grandchild has executed (close-on-exec) or has given up, and the
    // middle child has ended.
    std::optional<ProcessId> started;
    int failure = 0;
    unsigned char buffer[sizeof(StartReport) * 4];
    std::size_t filled = 0;
    const auto deadline = std::chrono::steady_clock::now() + kExecReportTimeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = ::read(pipeFds[0], buffer + filled, sizeof buffer - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
        while (filled >= sizeof(StartReport)) {
            StartReport report;
            std::memcpy(&report, buffer, sizeof report);
            std::memmove(buffer, buffer + sizeof report, filled - sizeof report);
            filled -= sizeof report;
            if (report.kind == kStarted) {
                started = ProcessId{report.value, report.startTime};
            } else if (report.kind == kStartFailed || report.kind == kExecFailed) {
                failure = report.value;
            }
        }
    }
    ::close(pipeFds[0]);
    // The middle child ends right after its report; one that has not ended by now is stuck and is ended, so
    // that the wait for it is bounded.
    if (::waitpid(middle, nullptr, WNOHANG) == 0) {
        ::kill(middle, SIGKILL);
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (failure != 0 || !started) {
        error = failure != 0 ? failure : ECHILD;
        return std::nullopt;
    }
    return started;
}

bool isAlive(const ProcessId& process) {
    const std::optional<ProcessId> now = identify(process.pid);
    return now && now->startTime == process.startTime;
}

bool isAlive(int pid) {
    return identify(pid).has_value();
}

bool killProcess(const ProcessId& process) {
    if (process.pid <= 0) return false;
#ifdef SYS_pidfd_open
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
    if (pidFd >= 0) {
        // The descriptor pins the pid to one process: when that one still matches, the signal reaches it and
        // never a process that has taken over the pid since.
        const bool isSent =
            isAlive(process) && ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
        ::close(pidFd);
        return isSent;
    }
    if (errno != ENOSYS) return false;
#endif
    return isAlive(process) && ::kill(process.pid, SIGKILL) == 0;
}

std::string executableOf(int pid) {
    if (pid <= 0) return {};
    const std::string folder = "/proc/" + std::to_string(pid);
    char target[4096];
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    std::string executable(target, static_cast<std::size_t>(length));
    // A program whose file was replaced while it runs is still that program.
    const std::string deleted = " (deleted)";
    if (executable.size() > deleted.size() &&
        executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0) {
        executable.resize(executable.size() - deleted.size());
    }
    // A program of another word size may run under a user-mode emulator (qemu-i386-static through binfmt_misc,
    // or started by hand): the kernel names the emulator, whose first argument is the program's file.
    if (executable.compare(executable.rfind('/') + 1, 5, "qemu-") != 0) return executable;
    const int fd = ::open((folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char arguments[8192];
    const std::size_t filled = readUpTo(fd, arguments, sizeof arguments);
    ::close(fd);
    const char* end = arguments + filled;
    const char* first = static_cast<const char*>(std::memchr(arguments, '\0', filled));
    if (first == nullptr || first + 1 >= end) return {};
    ++first;
    const char* firstEnd = static_cast<const char*>(std::memchr(first, '\0', static_cast<std::size_t>(end - first)));
    if (firstEnd == nullptr || firstEnd == first || *first == '-') return {}; // emulator options: unknown program
    return std::string(first, firstEnd);
}

std::vector<ProcessId> processesOfUserNamed(const std::string& executableFileName) {
    std::vector<ProcessId> found;
    if (executableFileName.empty() || executableFileName.find('/') != std::string::npos ||
        hasZero(executableFileName)) {
        return found;
    }
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return found;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(processes)) {
        const char* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        struct stat owner {};
        if (::stat((std::string{"/proc/"} + name).c_str(), &owner) != 0 || owner.st_uid != user) continue;
        const int pid = std::atoi(name);
        const std::string executable = executableOf(pid);
        if (executable.empty() || executable.substr(executable.rfind('/') + 1) != executableFileName) continue;
        if (const std::optional<ProcessId> process = identify(pid)) found.push_back(*process);
    }
    ::closedir(processes);
    std::sort(found.begin(), found.end(),
              [](const ProcessId& a, const ProcessId& b) { return a.pid < b.pid; });
    return found;
}

} // namespace platform
