#pragma once

#include <unistd.h>

#include <string>

namespace bridge::test {

/** A name for one test's IPC object, unique to the process: the prefix of the test file's subject, the pid,
    then the test's own part. */
inline std::string uniqueName(const char* subject, const char* test) {
    return subject + std::to_string(getpid()) + test;
}

} // namespace bridge::test
