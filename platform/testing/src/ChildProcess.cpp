/*
 * Starts a program with its standard output, and on request its standard error, on pipes, and
 * collects the text and the exit code. Reads come after a poll, so they do not block; what they
 * bring goes into one buffer per pipe, where text that one call read early waits for the next. A
 * stored exit code means that the child has been reaped: its pid may by then belong to another
 * process, so it is neither signalled nor waited for again.
 */
#include "platform/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace platform::testing {

namespace {

/** Appends what fd has to offer now, without waiting. */
void drainAvailable(int fd, std::string& into) {
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 only asks, so the read cannot block; a negative fd (errors not captured)
        // adds nothing.
        if (fd < 0 || poll(&p, 1, 0) <= 0) return;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        into.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, ErrorOutput errors) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Splits at the first '=', so "A=b=c" is the name A with the value "b=c". The map keeps
        // one entry per name, which lets the caller's entries replace the inherited ones.
        if (eq) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : environment) merged[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : merged) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into envText, which must be complete by now and outlive the spawn.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{program};
    argText.insert(argText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    int errorFds[2] = {-1, -1};
    if (errors == ErrorOutput::captured && pipe2(errorFds, O_CLOEXEC) != 0) {
        // outputFd is not set yet, so the destructor could not close these.
        close(fds[0]);
        close(fds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate lacks the close-on-exec flag and stays open in the child, while the pipe's own
    // descriptors close there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (errorFds[1] >= 0) posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid = child;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reading would never meet the end of the file.
    close(fds[1]);
    outputFd = fds[0];
    if (errorFds[1] >= 0) close(errorFds[1]);
    errorFd = errorFds[0];
}

ChildProcess::~ChildProcess() {
    if (pid > 0 && !exitCode) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (outputFd >= 0) close(outputFd);
    if (errorFd >= 0) close(errorFd);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (exitCode || pid <= 0) return exitCode;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9)
            // gives 137.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode;
        }
        // Tested after waitpid, so that a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Keep the pipes drained so that a chatty child never blocks on a full pipe.
        pollfd p[2] = {{outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}};
        if (poll(p, errorFd >= 0 ? 2 : 1, 5) > 0) {
            drainAvailable(outputFd, buffered);
            drainAvailable(errorFd, bufferedErrors);
        }
    }
}

std::string ChildProcess::output() {
    char chunk[4096];
    for (;;) {
        pollfd p{outputFd, POLLIN, 0};
        if (outputFd < 0 || poll(&p, 1, 0) <= 0) break;
        const ssize_t n = read(outputFd, chunk, sizeof chunk);
        if (n <= 0) break;
        buffered.append(chunk, static_cast<std::size_t>(n));
    }
    // The swap empties the buffer, so the next call returns just newer text.
    std::string all;
    all.swap(buffered);
    return all;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before any read: "a\nb" gives "a" now and leaves "b" for later.
        const auto newline = buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || outputFd < 0) return std::nullopt;
        pollfd p{outputFd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline above decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(outputFd, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::errorOutput() {
    drainAvailable(errorFd, bufferedErrors);
    std::string all;
    all.swap(bufferedErrors);
    return all;
}

void ChildProcess::kill() {
    if (pid > 0 && !exitCode) ::kill(pid, SIGKILL);
}

ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout) {
    ChildProcess child(program, arguments);
    ChildRun run;
    run.exitCode = child.wait(timeout);
    // Read after the wait, to include the child's last words. After a timeout the destructor kills
    // the child on return.
    run.output = child.output();
    return run;
}

} // namespace platform::testing
