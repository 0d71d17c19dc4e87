#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

/** A program that a test starts as its own child, with its standard output captured, so that the test
    can wait for its exit code with a bound and read what it printed. Never through a shell. */
class ChildProcess {
public:
    /** Where the child's standard error goes: the test's own (inherited) or a pipe the test reads. */
    enum class ErrorOutput { inherited, captured };

    /** environment entries are added to (or replace those of) the test's own environment. */
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {},
                 ErrorOutput errors = ErrorOutput::inherited);
    ~ChildProcess();   // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    int processId() const { return pid; }
    /** The exit code (128 + signal for a killed child); nullopt when it is still running at the time-out. */
    std::optional<int> wait(std::chrono::milliseconds timeout);
    /** Everything the child wrote to its standard output so far (drains the pipe; call after wait()). */
    std::string output();
    /** Reads one line of the child's output, waiting up to timeout. */
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    /** Everything the child wrote to its standard error so far (drains the pipe); empty when standard
        error was not captured. */
    std::string errorOutput();
    void kill();

private:
    int pid = -1;
    int outputFd = -1;
    int errorFd = -1;
    std::string buffered;
    std::string bufferedErrors;
    std::optional<int> exitCode;
};

/** A child's whole run: its exit code (nullopt when it outlived the time-out) and what it printed. */
struct ChildRun {
    std::optional<int> exitCode;
    std::string output;
};

/** Runs program to its end, waiting up to timeout. */
ChildRun runChild(const std::string& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout);

} // namespace platform::testing
