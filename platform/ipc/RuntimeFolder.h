#pragma once

#include <optional>
#include <string>

namespace platform {

/** The user-only folder for sockets, lock files and owner marks: $XDG_RUNTIME_DIR/winplatform when
    XDG_RUNTIME_DIR is set and usable (an absolute path to a directory of this user), else
    /tmp/winplatform-<uid>. Created 0700 when missing; refused (nullopt) when it is not a directory owned by
    this user or is open to group or others. Read anew on every call, so a changed environment counts. */
std::optional<std::string> runtimeFolder();

} // namespace platform
