#pragma once

#include <string>

namespace platform::detail {

/** Removes the object of a name whose owner mark the caller has taken from an owner that is gone, one
    function per kind, each beside the class that names its object. 0 when the object is gone (or was never
    there), else an errno value: EACCES when the name holds an object of another user's, one that others may
    write, or one of another type, which is left in place. */
int removeAbandonedSharedMemory(const std::string& name);
int removeAbandonedSemaphore(const std::string& name);
int removeAbandonedSocket(const std::string& name);

} // namespace platform::detail
