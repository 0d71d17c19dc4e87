#pragma once

#include "platform/system/Process.h"

#include <cstdint>
#include <vector>

namespace bridge::setup {

/** The set-up tool's choices for one run, as the wizard's first two dialogs leave them (start values as
    the dialogs start). A plain value: the tool's main thread fills it and reads it. */
struct SetupOptions {
    int hostWordSize = 64;               // 32 or 64: the DAW's word size, which names the bridging files
    bool createFor32BitPlugins = true;   // "Create bridging files for 32 bit plugins"
    bool createFor64BitPlugins = true;   // "Create bridging files for 64 bit plugins"
    bool isAnalysisOn = true;            // "Thorough file analysis (...)"
    bool replicateSubFolders = true;     // "Replicate sub-directory structure in destination folder(...)"
    bool dontAddWordSizeToNames = false; // "Don't add .32./.64. in file names in destination folder"
};

/** Tool-wide state that the analysis leaves for the bridging files and the end of the run. */
struct AnalysisResults {
    std::int32_t uniqueId = -1;   // of the last analysed plug-in; -1 when no analysis gave one
    std::int32_t flags = -1;      // its effFlags bits; -1 when no analysis gave them
    /** The auxiliary hosts that this run started and that did not answer in time: they may still run. */
    std::vector<platform::ProcessId> unansweredHosts;
    /** A host program that could not be started has been reported: once per run is enough. */
    bool isStartFailureReported = false;

    bool hostMayStillRun() const { return !unansweredHosts.empty(); }
};

} // namespace bridge::setup
