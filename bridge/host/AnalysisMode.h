#pragma once

#include "platform/vst2/AEffect.h"

#include <memory>
#include <string>

namespace bridge {

class RkVSTLibrary;

/** A plug-in loaded for analysis: its library (not cached) and its effect, opened; no effect when the
    plug-in is not one to bridge. */
struct AnalysedPlugin {
    std::unique_ptr<RkVSTLibrary> library;
    AEffect* effect = nullptr;
};

/** Loads the plug-in at path with the analysis callback. No effect for a library without an entry, a
    bridging loader ("CorvalaBootstrap", whose entry is never called), a record that is not an effect, a
    unique ID of 0 or a shell (category 10); otherwise effOpen has been sent. The current folder becomes the
    plug-in's folder. */
AnalysedPlugin loadForAnalysis(const std::string& path);

/** The analysis run ("ANALYZE"): opens this user's analysis block of this host's word size, loads the
    plug-in named there, writes the answer and releases this user's answer semaphore. Ends itself after
    60 s whatever it is doing. Always exit code 0; a missing block ends it silently. */
int runAnalysis();

} // namespace bridge
