/*
 * Returns the checked per-user folder, or nullopt with the errno reason dropped.
 */
#include "platform/ipc/RuntimeFolder.h"

#include "platform/ipc/src/OwnerMark.h"

namespace platform {

std::optional<std::string> runtimeFolder() {
    int error = 0;
    return detail::privateFolder(error);
}

} // namespace platform
