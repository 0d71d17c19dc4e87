#pragma once

#include "platform/system/Priority.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform { struct ProcessId; }

// Small stateless helpers of both bridge programs: starting programs, the system's answers the start-up
// depends on, a plug-in file's word size, messages, zeroed allocation and the tick count.
namespace bridge {

/** Starts file (quotes around it are dropped) with parameter as its one argument, never through a shell.
    started receives the new process when given. */
bool launchProgram(const std::string& file, const std::string& parameter, platform::ProcessId* started = nullptr);

/** Starts program with the arguments, hidden; "Error launching process" / "RkLP" on failure. */
bool launchHidden(const std::string& program, const std::vector<std::string>& arguments);

/** 1 (5.0), 2 (5.1), 3 (6.0), 4 (6.1), 5 (6.2), else 0. This system answers as a current one: 0. */
std::int32_t windowsVersion();
bool isUserAdministrator();

/** 32 or 64 for a plug-in file of that word size (PE machine 0x14C or 0x8664; ELF class 1 with machine 3
    or class 2 with machine 62), 0 for anything else: other machines, no signature, unreadable. */
std::int32_t pluginMachineBits(const std::string& path);

/** A box with OK over the active window (stands in: see platform::showMessage). */
void showMessage(const std::string& text, const std::string& caption);

/** Zeroed memory, or null after "Malloc failed (0) !" (and "Malloc: ENOMEM error"), caption "Warning!".
    Free with std::free. */
void* checkedMalloc(std::size_t size);

/** Milliseconds on the monotonic clock. */
double tickCount();

/** The auxiliary host's process class for the KESTRUN_PRIORITY setting: 1 idle, 2 and 3 below normal, 4
    normal, 5 above normal, 7 real-time, any other value (0 and 6 included) high. */
platform::PriorityClass kestrunPriorityClass(std::int32_t setting);

} // namespace bridge
