/*
 * These tests start detached programs, identify processes by pid and start time, end them, and
 * find them by the file name of their program. They run real programs, either common system tools
 * or a probe that writes what it sees to a report file for the test to read. A detached program is
 * not a child of the test process, so its end is seen by asking isAlive repeatedly, not through
 * waitpid. Some tests require that no child is left at all, so a test that forks by itself must
 * also reap its child.
 */
#include "platform/system/Process.h"

#include "platform/system/tests/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

using test::contentOf;
using test::eventually;
using test::TemporaryFolder;

/** Ends a started process when the test leaves, whatever happened in between. */
class StartedProcess {
public:
    // Accepts a failed start as well, so a test can wrap the result first and check it afterwards.
    explicit StartedProcess(std::optional<ProcessId> started) : process(started) {}
    ~StartedProcess() {
        // The id includes the start time, so a process that has already ended, or another one that
        // reuses its pid, is left alone.
        if (process) killProcess(*process);
    }
    // A copy would end the process as soon as the first of the two objects goes.
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    explicit operator bool() const { return process.has_value(); }
    // May be called only when a process was started, which the tests assert first.
    const ProcessId& id() const { return *process; }

private:
    std::optional<ProcessId> process;
};

bool hasEnded(const ProcessId& process) {
    return eventually([&] { return !isAlive(process); });
}

/** Runs the probe to its end and answers what it reported. */
std::string runProbe(const TemporaryFolder& folder, const std::string& mode,
                     const std::vector<std::string>& extra = {}) {
    // The probe receives its mode, then the path of the report, then the extra arguments.
    const std::string report = folder / (mode + ".report");
    std::vector<std::string> arguments{mode, report};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Starts at a value other than 0, so the check below shows that a successful start sets it to
    // 0 itself.
    int error = -1;
    const std::optional<ProcessId> probe = spawnDetached(SPAWN_PROBE_PATH, arguments, error);
    EXPECT_TRUE(probe) << std::strerror(error);
    // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded above and
    // the function leaves here.
    if (!probe) return {};
    EXPECT_EQ(error, 0);
    // The report is read only after the probe has ended, so it cannot be half written.
    EXPECT_TRUE(hasEnded(*probe));
    EXPECT_TRUE(std::filesystem::exists(report)) << "the probe did not finish its report";
    return contentOf(report);
}

int parentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The program name stands in parentheses and may itself contain spaces and parentheses, so the
    // fields are read from after the last one. For "12 (a) b) S 1" that leaves " S 1", which gives
    // state S and parent 1.
    const std::size_t afterName = text.rfind(')');
    if (afterName == std::string::npos) return -1;
    char state = 0;
    int parent = -1;
    std::sscanf(text.c_str() + afterName + 1, " %c %d", &state, &parent);
    return parent;
}

bool hasNoChildren() {
    int status = 0;
    // With WNOHANG a running child gives 0 and an ended one its pid; only a failure with ECHILD
    // means that there are no children at all.
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

/** Where the fork handlers below report that they ran, in whichever process they run; -1 when no test
    listens (the handlers stay installed for the rest of the process). */
std::atomic<int> forkHandlerReportFd{-1};

void reportForkHandler() {
    const int fd = forkHandlerReportFd.load();
    // Fork handlers may run in the child of a process with many threads, where only
    // async-signal-safe calls such as write are permitted.
    if (fd >= 0) static_cast<void>(::write(fd, "h", 1));
}

TEST(ProcessSpawn, passesEveryArgumentLiterallyWithoutAShell) {
    TemporaryFolder folder;
    // A shell would split, expand, redirect or drop many of these; each must arrive unchanged,
    // including the empty one and the one with a line break.
    const std::vector<std::string> arguments{
        "two words",   "",          "$HOME", "`id`",     "$(id)",          "a;b",
        "a|b",         "a && b",    "*",     "'single'", "\"double\"",     "back\\slash",
        "line\nbreak", "tab\there", "~",     ">out",     "#not a comment", "Grüße"};
    const std::string report = runProbe(folder, "arguments", arguments);

    std::vector<std::string> received;
    std::size_t start = 0;
    // A NUL ends each argument, so empty ones are counted too: "a", NUL, NUL, "b", NUL gives a, an
    // empty string and b.
    for (std::size_t end = report.find('\0'); end != std::string::npos; end = report.find('\0', start)) {
        received.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(received, arguments);
    EXPECT_FALSE(std::filesystem::exists(folder / "out")) << "a shell interpreted a redirection";
}

TEST(ProcessSpawn, startsADetachedProcessThatRunsUntilItEnds) {
    int error = -1;
    // The 30 seconds only need to outlast the checks; the guard ends the program when the test
    // leaves.
    const StartedProcess sleeper(spawnDetached("/bin/sleep", {"30"}, error));
    ASSERT_TRUE(sleeper) << std::strerror(error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(isAlive(sleeper.id()));
    EXPECT_TRUE(isAlive(sleeper.id().pid));
    // A new parent shows that the program was handed over when the intermediate process ended, so
    // its exit will leave no zombie here.
    EXPECT_NE(parentOf(sleeper.id().pid), currentProcessId()) << "the program is still our child";
    EXPECT_TRUE(hasNoChildren()) << "the intermediate process was not reaped";
}

TEST(ProcessSpawn, aProgramThatExitsIsDeadAtOnceAndLeavesNoZombieOfOurs) {
    int error = -1;
    const std::optional<ProcessId> quick = spawnDetached("/bin/true", {"ignored argument"}, error);
    ASSERT_TRUE(quick) << std::strerror(error);
    EXPECT_TRUE(hasEnded(*quick));
    EXPECT_FALSE(isAlive(quick->pid));
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessSpawn, looksUpAProgramWithoutFolderInPath) {
    TemporaryFolder folder;
    // The first folder is empty and the second does not exist, so the search has to go on past
    // both to find the program.
    const test::ScopedVariable path("PATH", folder.path() + ":/nonexistent:/usr/bin:/bin");
    int error = -1;
    const std::optional<ProcessId> started = spawnDetached("true", {}, error);
    ASSERT_TRUE(started) << std::strerror(error);
    EXPECT_TRUE(hasEnded(*started));
}

TEST(ProcessSpawn, reportsWhyAProgramCouldNotBeStarted) {
    TemporaryFolder folder;
    const std::string notExecutable = folder / "not-executable";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    ::chmod(notExecutable.c_str(), 0644);

    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int expected;
        const char* catches;
    };
    // These errors arise at different points, from the argument check to the exec in the child,
    // yet all have to reach the caller as an errno value. An argument with a NUL inside is refused
    // because exec passes C strings, and the program would receive only "a".
    const Case cases[] = {
        {"/nonexistent-folder/program", {}, ENOENT, "a missing program is reported with exec's errno"},
        {"no-such-program-" + std::to_string(::getpid()), {}, ENOENT, "a failed search of PATH"},
        {notExecutable, {}, EACCES, "a file without execute permission"},
        {folder.path(), {}, EACCES, "a folder"},
        {"", {}, ENOENT, "an empty program name"},
        {"/bin/true", {std::string("a\0b", 3)}, EINVAL, "an argument that cannot be passed whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Reset for each case, so an error left over from the one before cannot make the check
        // pass.
        int error = 0;
        EXPECT_FALSE(spawnDetached(c.program, c.arguments, error));
        EXPECT_EQ(error, c.expected) << std::strerror(error);
    }
    EXPECT_TRUE(hasNoChildren());
}

TEST(ProcessSpawn, runsNoForkHandlerOfTheProcessInAnyOfItsSteps) {
    // A DAW's handlers may take locks that only its other threads release: a start runs none of them, neither
    // in the starting process nor in its children.
    int reportFds[2];
    // Non-blocking, so that reading the empty pipe fails at once instead of waiting for a byte
    // that should never come.
    ASSERT_EQ(::pipe2(reportFds, O_CLOEXEC | O_NONBLOCK), 0);
    forkHandlerReportFd = reportFds[1];
    // The same function serves before the fork, in the parent and in the child, so a handler run
    // in any of these phases leaves a byte in the pipe.
    ASSERT_EQ(::pthread_atfork(reportForkHandler, reportForkHandler, reportForkHandler), 0);

    int error = -1;
    const std::optional<ProcessId> quick = spawnDetached("/bin/true", {}, error);
    // Switched off before the first assertion can leave the test. The handlers cannot be removed,
    // and a later fork would otherwise write to a descriptor number that may belong to something
    // else by then.
    forkHandlerReportFd = -1;
    ASSERT_TRUE(quick) << std::strerror(error);
    char reports[16];
    // The write end must still be open here: with it closed, an empty pipe would read as end of
    // file, 0, instead of failing with EAGAIN.
    const ssize_t reported = ::read(reportFds[0], reports, sizeof reports);
    // Saved at once, because the calls that follow may change errno.
    const int readError = errno;
    EXPECT_LT(reported, 0) << "a fork handler ran";
    EXPECT_EQ(readError, EAGAIN);
    ::close(reportFds[0]);
    ::close(reportFds[1]);
}

TEST(ProcessSpawn, theProgramInheritsNoDescriptorAboveTwo) {
    TemporaryFolder folder;
    const int inheritable = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(inheritable, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);

    // The probe lists what it finds open, so an empty report means that neither the file nor the
    // two pipe ends reached it.
    EXPECT_EQ(runProbe(folder, "descriptors"), "");

    ::close(inheritable);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(ProcessSpawn, theProgramStartsWithNoBlockedOrIgnoredSignals) {
    TemporaryFolder folder;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    // Blocked and ignored signals survive both fork and exec, unlike handlers, so the start has to
    // reset them for the new program. One of each kind is set up here.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

    const std::string report = runProbe(folder, "signals");

    // Both settings are put back before the check, so they do not reach later tests even if it
    // fails.
    std::signal(SIGPIPE, previousPipe);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // Each signal is one bit of the mask, counted from signal 1. An inherited SIGPIPE, signal 13,
    // would show as 1000 at the end of SigIgn.
    EXPECT_EQ(report, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(ProcessIdentity, identifiesTheRunningProcessTheSameWayEachTime) {
    const std::optional<ProcessId> self = identify(currentProcessId());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    const std::optional<ProcessId> again = identify(currentProcessId());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startTime, self->startTime);
    EXPECT_TRUE(isAlive(*self));
    // The pid is in use, but the start time differs by one, as it would for a later process with
    // the same number.
    EXPECT_FALSE(isAlive(ProcessId{self->pid, self->startTime + 1}))
        << "a reused pid is taken for the process";
}

TEST(ProcessIdentity, findsNoProcessForAPidThatIsNotInUse) {
    int pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    // The kernel hands out only pids below pid_max, so pidMax itself belongs to no process. For
    // kill, 0 and -1 would mean whole groups of processes, so they must not pass as a single one.
    for (const int pid : {0, -1, pidMax}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(identify(pid));
        EXPECT_FALSE(isAlive(pid));
        EXPECT_FALSE(isAlive(ProcessId{pid, 0}));
    }
}

TEST(ProcessIdentity, aZombieCountsAsEnded) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends at once and stays a zombie until the waitpid at the end of the test.
    if (child == 0) ::_exit(0);
    EXPECT_TRUE(eventually([&] { return !isAlive(child); }));
    // The /proc entry of a zombie still exists, so its presence alone does not prove that a
    // process runs; the state has to be looked at.
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child) + "/stat")) << "already reaped";
    EXPECT_FALSE(identify(child));
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessKill, endsOnlyTheProcessItIdentified) {
    int error = -1;
    const StartedProcess sleeper(spawnDetached("/bin/sleep", {"30"}, error));
    ASSERT_TRUE(sleeper) << std::strerror(error);

    // The pid is right and the start time is not, so the call must refuse and leave the sleeper
    // running.
    EXPECT_FALSE(killProcess(ProcessId{sleeper.id().pid, sleeper.id().startTime + 1}));
    EXPECT_FALSE(killProcess(ProcessId{0, 0}));
    EXPECT_TRUE(isAlive(sleeper.id())) << "a process whose start time differs was ended";

    EXPECT_TRUE(killProcess(sleeper.id()));
    EXPECT_TRUE(hasEnded(sleeper.id()));
    EXPECT_FALSE(killProcess(sleeper.id())) << "an ended process was reported as ended again";
}

TEST(ProcessesOfUser, findsRunningProcessesByTheFileNameOfTheirProgram) {
    TemporaryFolder folder;
    // The test's own pid makes the name unique, so another sleep or a parallel run of this test is
    // not found in its place.
    const std::string name = "sleep-copy-" + std::to_string(::getpid());
    const std::string program = folder / name;
    std::filesystem::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);

    int error = -1;
    const StartedProcess sleeper(spawnDetached(program, {"30"}, error));
    ASSERT_TRUE(sleeper) << std::strerror(error);

    const std::vector<ProcessId> found = processesOfUserNamed(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, sleeper.id().pid);
    EXPECT_EQ(found[0].startTime, sleeper.id().startTime);
    // Only the bare file name counts as a match: neither the full path nor a name without its
    // first letter finds the process.
    EXPECT_TRUE(processesOfUserNamed(program).empty()) << "a name with a folder is not a file name";
    EXPECT_TRUE(processesOfUserNamed(name.substr(1)).empty()) << "the end of a name matched";
    EXPECT_TRUE(processesOfUserNamed("").empty());

    ASSERT_TRUE(killProcess(sleeper.id()));
    // A kill takes effect only after a moment, so the search is repeated once the process is
    // really gone.
    ASSERT_TRUE(hasEnded(sleeper.id()));
    EXPECT_TRUE(processesOfUserNamed(name).empty());
}

// A 32-bit program may run under a user-mode emulator: the kernel then names the emulator as the executable,
// and the emulator rewrites what the program reads of its own /proc entries.
TEST(ProcessesOfUser, knowAProgramRunByAUserModeEmulatorAsThatProgram) {
    const std::string emulator = "/usr/bin/qemu-i386-static";
    const std::string probe = I386_SPAWN_PROBE_PATH;
    if (::access(emulator.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << emulator << " (scripts/install-deps.sh installs it)";
    if (probe.empty() || ::access(probe.c_str(), X_OK) != 0) GTEST_SKIP() << "the 32-bit tree is not built";
    TemporaryFolder folder;
    const std::string report = folder / "identity.report";
    int error = -1;
    // The emulator is the program started here, and the probe is only its first argument.
    const StartedProcess emulated(spawnDetached(emulator, {probe, "identity", report}, error));
    ASSERT_TRUE(emulated) << std::strerror(error);
    // Once the report has content, the emulator has loaded the probe and the probe has run, so its
    // identity can now be looked up from outside.
    ASSERT_TRUE(eventually([&] { return !contentOf(report).empty(); }, std::chrono::seconds{30}));

    EXPECT_EQ(executableOf(emulated.id().pid), probe);
    const std::string probeName = probe.substr(probe.rfind('/') + 1);
    const std::vector<ProcessId> found = processesOfUserNamed(probeName);
    // Another instance of the probe may be running, so the list only has to contain this pid.
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const ProcessId& p) { return p.pid == emulated.id().pid; }));
    EXPECT_TRUE(processesOfUserNamed("qemu-i386-static").empty()) << "the emulator was taken for the program";
    // The probe writes its pid and start time as it sees them from inside the emulator; they must
    // equal what the start returned.
    EXPECT_EQ(contentOf(report),
              std::to_string(emulated.id().pid) + " " + std::to_string(emulated.id().startTime))
        << "the program knows itself by another identity than others know it by";
}

TEST(ProcessesOfUser, nameTheProgramFileOfAProcess) {
    // The link is resolved to a real path, which is the form executableOf answers.
    EXPECT_EQ(executableOf(currentProcessId()), std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(executableOf(0), "");
    EXPECT_EQ(executableOf(-1), "");
}

} // namespace
} // namespace platform
