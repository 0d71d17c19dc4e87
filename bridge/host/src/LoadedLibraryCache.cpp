/*
 * Keeps loaded plug-in libraries by path and counts the effects using each, so that code which may
 * still be called is not unloaded. A library is looked up with find, handed over with add, and
 * then counted by addUser and removeUser. When the cache is destroyed, unused entries marked
 * unloadAtEnd are freed with it, and the others move to a list that lives until the process exits.
 */
#include "bridge/host/LoadedLibraryCache.h"

#include "bridge/host/RkVSTLibrary.h"

#include <algorithm>

namespace bridge {

namespace {
std::unique_ptr<LoadedLibraryCache> processCache;
// Never freed: what it holds must outlive every static destructor.
std::vector<RkVSTLibrary*>* keptUntilExit = new std::vector<RkVSTLibrary*>;
} // namespace

LoadedLibraryCache::~LoadedLibraryCache() {
    for (Entry& entry : entries) {
        // A library whose effect is still alive must not go: its code may still be called.
        if (!entry.unloadAtEnd || entry.users > 0) keepUntilExit(std::move(entry.library));
    }
}

RkVSTLibrary* LoadedLibraryCache::find(const std::string& path) const {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.library->path() == path; });
    return found != entries.end() ? found->library.get() : nullptr;
}

// Takes ownership and starts with no users; the caller counts itself with addUser. The returned
// pointer stays valid when the vector grows, because the library itself does not move.
RkVSTLibrary* LoadedLibraryCache::add(std::unique_ptr<RkVSTLibrary> library, bool unloadAtEnd) {
    if (!library) return nullptr;
    entries.push_back(Entry{std::move(library), unloadAtEnd, 0});
    return entries.back().library.get();
}

void LoadedLibraryCache::addUser(const RkVSTLibrary* library) {
    for (Entry& entry : entries)
        if (entry.library.get() == library) ++entry.users;
}

void LoadedLibraryCache::removeUser(const RkVSTLibrary* library) {
    for (Entry& entry : entries)
        if (entry.library.get() == library && entry.users > 0) --entry.users;
}

LoadedLibraryCache& LoadedLibraryCache::process() {
    if (!processCache) processCache = std::make_unique<LoadedLibraryCache>();
    return *processCache;
}

// Unlike process, this never creates the cache: it gives null before first use and after
// endProcess.
LoadedLibraryCache* LoadedLibraryCache::existing() {
    return processCache.get();
}

void LoadedLibraryCache::endProcess() {
    processCache.reset();
}

void LoadedLibraryCache::keepUntilExit(std::unique_ptr<RkVSTLibrary> library) {
    if (library) keptUntilExit->push_back(library.release());
}

} // namespace bridge
