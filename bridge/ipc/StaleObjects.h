#pragma once

#include "platform/ipc/StaleObjects.h"

#include <chrono>
#include <cstddef>
#include <string>

// What a crashed or killed DAW or auxiliary host leaves behind: named objects that outlive their creator.
// Only objects whose owner is gone are ever removed (platform::removeStaleObjects), so nothing a live
// process holds is touched, whatever its name.
namespace bridge {

/** The sweep at a start of the bridge (the first proxy in a DAW's process, the start of a host program):
    every object of this user whose owner is gone. Once per process; later calls return at once. Never
    throws. */
void sweepStaleObjectsOnce();

/** True for a name of one of an instance's objects: its block, its seventeen semaphores and the buffers
    named after it. */
bool isInstanceObject(platform::NamedObjectKind kind, const std::string& name, const std::string& blockName);

/** The auxiliary host's removal of an instance's objects once the instance's DAW is gone: those whose owner
    is gone with it (the block, its semaphores, the buffers the proxy made) and their owner marks. The ones
    the host itself still holds are left to it. Answers how many went. Never throws. */
std::size_t removeInstanceObjects(const std::string& blockName);

/** The proxy's removal of what its auxiliary host left of an instance once the host is gone, or once the
    instance closes: the instance's objects whose owner is gone (the audio buffers, chunk and arrangement
    buffers and editor handle the host made) and their owner marks, and a shared host's pipe, when one is
    named, if its owner is gone too. What a live host or the proxy itself still holds is left. A host just
    killed may still be letting go of its marks: while one of the instance's names is held, it looks again
    for up to grace. Answers how many went. Never throws. */
std::size_t removeHostLeftovers(const std::string& blockName, const std::string& sharedHostPipe,
                                std::chrono::milliseconds grace);

} // namespace bridge
