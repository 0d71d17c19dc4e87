#pragma once

#include <functional>
#include <string>

namespace vcl {

/** The shell's "open" verb: hands target to the desktop's opener (xdg-open) as its one argument, never
    through a shell; the opener is reaped when it ends. False when it could not be started. Any thread. */
bool shellOpen(const std::string& target);

/** For tests: the hook takes every target instead of the opener (an empty function restores the opener). */
void setShellOpenHookForTesting(std::function<bool(const std::string& target)> hook);

} // namespace vcl
