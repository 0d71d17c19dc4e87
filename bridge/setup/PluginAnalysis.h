#pragma once

#include "bridge/ipc/AnalysisBlockLayout.h"
#include "bridge/setup/SetupOptions.h"

#include <chrono>
#include <functional>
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
/** Plug-ins that are bridged without analysis, matched exactly against the file name (".so" where the plug-ins
    of that list are named ".dll" elsewhere, with the same case). */
inline constexpr std::string_view kUnanalysedNames[] = {"jamstix2_demo.so",
                                                        "jamstix2.so",
                                                        "Vessant 3.so",
                                                        "Vessant 3 8out.so",
                                                        "Vessant 3 16out.so",
                                                        "Vessant 4.so",
                                                        "Vessant 4 8out.so",
                                                        "Vessant 4 16out.so",
                                                        "Vocal_WaveShell-VST 1.1.so",
                                                        "WaveShell-VST 5.0.so",
                                                        "WaveShell-VST 5.2.so",
                                                        "WaveShell-VST 5.5.so",
                                                        "WaveShell-VST 5.7.so",
                                                        "WaveShell-VST_5.9.5.so",
                                                        "WaveShell-VST 7.1.so",
                                                        "WaveShell-VST 8.so",
                                                        "BFD2.so",
                                                        "Altiverb 6.so",
                                                        "Phantom.so"};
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
    time, waiting for another's at most wait and a little more. While it waits it calls whileWaiting every
    few tens of milliseconds (the tool's windows stay drawn). A host program that cannot be started is
    reported once per results object. */
bool analysePlugin(const std::string& fullPath, const SetupOptions& options, AnalysisResults& results,
                   std::chrono::milliseconds wait = analysis::kToolWait,
                   const std::function<void()>& whileWaiting = {});

} // namespace bridge::setup
