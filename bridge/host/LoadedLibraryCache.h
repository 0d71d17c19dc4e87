#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bridge {

class RkVSTLibrary;

/** The plug-in libraries a host process has loaded, one per path, so that several instances of one
    plug-in in a shared host load it once and call its entry once each. Created on first use, deleted when
    the application stops. Main thread only. */
class LoadedLibraryCache {
public:
    LoadedLibraryCache() = default;
    /** Unloads each library that is to be unloaded at the end and that no live instance still uses; the
        others stay loaded until the process ends. */
    ~LoadedLibraryCache();
    LoadedLibraryCache(const LoadedLibraryCache&) = delete;
    LoadedLibraryCache& operator=(const LoadedLibraryCache&) = delete;

    /** The library loaded from exactly this path (byte for byte), or null. */
    RkVSTLibrary* find(const std::string& path) const;
    /** Takes the library over; unloadAtEnd is clear for DIRTY_CLOSE. Answers the cached library. */
    RkVSTLibrary* add(std::unique_ptr<RkVSTLibrary> library, bool unloadAtEnd);
    /** An instance starts or stops using a cached library (unknown libraries are ignored). */
    void addUser(const RkVSTLibrary* library);
    void removeUser(const RkVSTLibrary* library);

    /** The process's cache, created when there is none. */
    static LoadedLibraryCache& process();
    /** The process's cache when one exists, else null. */
    static LoadedLibraryCache* existing();
    /** Deletes the process's cache (the application's stop). */
    static void endProcess();
    /** Keeps a library loaded, and its object alive, until the process ends. */
    static void keepUntilExit(std::unique_ptr<RkVSTLibrary> library);

private:
    struct Entry {
        std::unique_ptr<RkVSTLibrary> library;
        bool unloadAtEnd = true;
        int users = 0;
    };

    std::vector<Entry> entries;
};

} // namespace bridge
