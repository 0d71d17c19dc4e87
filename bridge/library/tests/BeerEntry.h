#pragma once

#include "bridge/library/Exports.h"
#include "platform/system/Library.h"

#include <cstdio>
#include <optional>
#include <string>

namespace bridge::test {

/** The test programs' way into the bridge library, as a bridging loader takes it: the library at path and
    its beer entry. Holds the library as long as it lives. */
struct BeerEntry {
    std::optional<platform::Library> library;
    decltype(&beer) entry = nullptr;
    /** The program's exit code when the entry could not be had (3: no library, with a line saying why;
        4: no beer), else 0. */
    int failure = 0;

    explicit BeerEntry(const char* path) {
        std::string error;
        library = platform::Library::open(path, error);
        if (!library) {
            std::printf("cannot load %s\n", error.c_str());
            failure = 3;
            return;
        }
        entry = reinterpret_cast<decltype(&beer)>(library->symbol("beer"));
        if (entry == nullptr) failure = 4;
    }
};

} // namespace bridge::test
