#pragma once

#include <string>

namespace bridge {

/** The argument that selects the analysis run; compared whole, so "ANALYZE " is a block name. */
inline constexpr const char* kAnalyzeCommand = "ANALYZE";

/** "Corvala 1.74 (x64)" in kestrun64, "Corvala 1.74 (x86)" in kestrun. */
std::string hostVersionText();

/** The auxiliary host program. commandLine is its one argument: empty shows the version (exit code 0);
    "ANALYZE" runs the analysis; anything else is the name of the shared block of a bridged instance,
    served until the DAW's process is gone or no instance is left. A name that cannot be a block name, or
    a block that cannot be opened, ends the program with a non-zero code after "Failed to open data
    structures". Main thread; never throws. */
int runKestrun(const std::string& commandLine);

} // namespace bridge
