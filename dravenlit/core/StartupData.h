#pragma once

#include "dravenlit/core/CriticalSection.h"

#include <array>
#include <cstdint>

// Objects the plug-in file builds when it is loaded, before any instance exists; they live until unload.

/** Entry j holds the 52 fraction bits of the double 2^(j/2048) (sign and exponent zero): the vector
    exponential's table. */
const std::array<std::uint64_t, 2048>& exponentialTable();
/** Guards the processor's initialisation. */
CriticalSection& processorLock();
/** The global lock of the plug-in core: the process-wide objects and the instance list. */
CriticalSection& pluginLock();
