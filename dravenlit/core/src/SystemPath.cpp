/*
 * Copies a path with each backslash turned into a forward slash.
 */
#include "dravenlit/core/src/SystemPath.h"

#include <algorithm>

std::string toSystemPath(const std::string& path) {
    std::string converted = path;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}
