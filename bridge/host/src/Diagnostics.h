#pragma once

#include <cstdio>
#include <string>

namespace bridge {

/** A diagnostic line on the standard output, flushed at once so that whoever reads a pipe sees it now. */
inline void printDiagnostic(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace bridge
