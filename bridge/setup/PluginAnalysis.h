#pragma once

#include "bridge/ipc/AnalysisBlockLayout.h"
#include "bridge/setup/SetupOptions.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::setup {

/** The machine value that the set-up tool, a 32-bit program, reads for the install's bridge library. */
inline constexpr const char* kToolInstallValueName = "Proxy32";
inline constexpr const char* kToolCaption = "Corvalar";
inline constexpr const char* kNoInstallText = "Unable to locate proxy DLL";
/** The most characters of the value that installFolder() and analysePlugin() accept. */
inline constexpr std::size_t kInstallValueLimit = 259;
inline constexpr std::size_t kAnalysisInstallValueLimit = 255;
/** Plug-ins that are bridged without analysis, matched exactly against the file name. */
inline constexpr std::string_view kUnanalysedNames[] = {"jamstix2_demo.dll",
                                                        "jamstix2.dll",
                                                        "Vessant 3.dll",
                                                        "Vessant 3 8out.dll",
                                                        "Vessant 3 16out.dll",
                                                        "Vessant 4.dll",
                                                        "Vessant 4 8out.dll",
                                                        "Vessant 4 16out.dll",
                                                        "Vocal_WaveShell-VST 1.1.dll",
                                                        "WaveShell-VST 5.0.dll",
                                                        "WaveShell-VST 5.2.dll",
                                                        "WaveShell-VST 5.5.dll",
                                                        "WaveShell-VST 5.7.dll",
                                                        "WaveShell-VST_5.9.5.dll",
                                                        "WaveShell-VST 7.1.dll",
                                                        "WaveShell-VST 8.dll",
                                                        "BFD2.dll",
                                                        "Altiverb 6.dll",
                                                        "Phantom.dll"};
/** A file name that begins with this, in upper case, is bridged without analysis. */
inline constexpr std::string_view kUnanalysedPrefix = "WAVESHELL-VST";

/** The install folder with its final '/', or nullopt when the value is missing, longer than limit or
    holds no folder. Shows no box. */
std::optional<std::string> findInstallFolder(std::size_t limit = kInstallValueLimit);

/** The bridge's install folder with its final '/', taken from the machine value "Proxy32" of
    "Software\Corvala" by cutting after its last '/'. Empty after the "Unable to locate proxy DLL" box
    (caption "Corvalar") when the value is missing. */
std::string installFolder();

/** True for a file bridged without analysis (the name list, or the "WAVESHELL-VST" prefix in upper case). */
bool isBridgedWithoutAnalysis(std::string_view fileName);

/** Has the plug-in at fullPath analysed by the auxiliary host of its word size ("kestrun" or "kestrun64"
    in the install folder, started with "ANALYZE") through the analysis block, waiting for its answer at most
    wait. True when the file is to be bridged. False for a word size that the options exclude or that is
    no x86 one, a missing install, a path longer than the block's field (refused before anything starts),
    a failure of the lock, the semaphore or the block (each with its box), a host that answers "not loaded",
    and a host that does not answer in time (it is added to results.unansweredHosts then). The results
    receive the answer's unique ID and flags; they stay as they were when no answer came. Main thread. The
    block's names are this user's, and a lock that dies with its holder keeps this user's analyses one at a
    time, waiting for another's at most wait and a little more. */
bool analysePlugin(const std::string& fullPath, const SetupOptions& options, AnalysisResults& results,
                   std::chrono::milliseconds wait = analysis::kToolWait);

} // namespace bridge::setup
