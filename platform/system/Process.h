#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/** A process known by pid and by its start time (field 22 of /proc/<pid>/stat, in clock ticks since boot), so
    that a reused pid is never taken for it. */
struct ProcessId {
    int pid = 0;
    std::uint64_t startTime = 0;
};

int currentProcessId();

/** Identity of a running (non-zombie) process; nullopt when none. */
std::optional<ProcessId> identify(int pid);

/** Starts program with an argument vector (argv[0] = program), never through a shell. A program without '/'
   is looked up in $PATH. The process is detached: init reaps it, so it never lingers as our zombie. Returns
   once the program has been executed; on failure nullopt with error set to the errno of exec (or of the
   start), on success error is 0. The started program gets descriptors 0 to 2 only, no blocked and no ignored
   signals. */
std::optional<ProcessId> spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                                       int& error);

/** True while the process runs: it exists, is not a zombie and has the same start time. */
bool isAlive(const ProcessId& process);
/** True while some process of that pid runs (a zombie counts as ended). */
bool isAlive(int pid);

/** Sends SIGKILL, only when the process is still the one identified (start time matches); false otherwise or
    when the signal could not be sent. */
bool killProcess(const ProcessId& process);

/** The file of the program a process runs (/proc/<pid>/exe, without a " (deleted)" mark); for a program run
    by a user-mode emulator, the program's file rather than the emulator's. Empty when it cannot be read. */
std::string executableOf(int pid);

/** Running processes of this user whose program (as executableOf tells it) has the given file name (no
    folder), for ending a program by image name. A name with '/' finds nothing. */
std::vector<ProcessId> processesOfUserNamed(const std::string& executableFileName);

} // namespace platform
