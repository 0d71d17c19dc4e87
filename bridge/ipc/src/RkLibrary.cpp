/*
 * Opens a library once, at construction; if that fails, symbol() answers null for each name and
 * error is left for the caller.
 */
#include "bridge/ipc/RkLibrary.h"

#include "platform/system/Library.h"

namespace bridge {

RkLibrary::RkLibrary(const std::string& path) : libraryPath(path) {
    if (auto opened = platform::Library::open(path, error))
        library = std::make_unique<platform::Library>(std::move(*opened));
}

RkLibrary::~RkLibrary() = default;

void* RkLibrary::symbol(const std::string& name) const {
    return library ? library->symbol(name) : nullptr;
}

} // namespace bridge
