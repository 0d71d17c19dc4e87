// A library that carries data resources of its own; the resource tests load two builds of it side by side.
#include "dravenlit/core/Resources.h"

#include <string>

extern "C" __attribute__((visibility("default"))) int fixtureHasResource(const char* name) {
    try {
        return resourceExists(name) ? 1 : 0;
    } catch (...) {
        return -1;
    }
}

extern "C" __attribute__((visibility("default"))) const char* fixtureModuleFileName() {
    static std::string name;
    try {
        name = moduleFileName();
    } catch (...) {
        name.clear();
    }
    return name.c_str();
}
