#pragma once

#include "platform/testing/PrivateRuntimeFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace platform::test {

/** A name no other test or process uses: "t<pid>_<test name>", plus suffix. */
inline std::string uniqueName(const std::string& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "t" + std::to_string(::getpid()) + "_" + info->name() + suffix;
}

/** Runs body (returning an exit status) in a forked child that leaves with _exit, running no destructor
    of the parent's state. */
template <class Body> pid_t runInChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return pid;
}

/** The child's exit status; -1 when it died of a signal or did not end within limit (it is killed then). */
inline int exitStatusOf(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
}

/** One-byte signals from one process to another. */
class SignalPipe {
public:
    SignalPipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    ~SignalPipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    bool send() const {
        const char byte = 1;
        return ::write(fds[1], &byte, 1) == 1;
    }
    /** False when nothing came within the time-out (or the writers are gone). */
    bool receive(std::chrono::milliseconds timeout) const {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        char byte = 0;
        return ::read(fds[0], &byte, 1) == 1;
    }

private:
    int fds[2] = {-1, -1};
};

/** Waits, at most limit, until the thread (or process) id sleeps in the kernel: blocked in the wait under
    test rather than still on its way there. */
inline bool waitUntilAsleep(pid_t id, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const std::string path = "/proc/" + std::to_string(id) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file{path};
        std::string stat;
        std::getline(file, stat);
        const auto nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return false;
}

inline auto elapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

} // namespace platform::test
