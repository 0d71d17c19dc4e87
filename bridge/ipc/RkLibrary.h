#pragma once

#include <memory>
#include <string>

namespace platform {
class Library;
}

namespace bridge {

/** Owner of one loaded library: the auxiliary host loads the real plug-in through it. Construction loads
    the file; a path that cannot be loaded leaves the object without a library (isLoaded() false, every
    symbol null). Destruction unloads it. Used on the host's main thread. */
class RkLibrary {
public:
    explicit RkLibrary(const std::string& path);
    virtual ~RkLibrary();
    RkLibrary(const RkLibrary&) = delete;
    RkLibrary& operator=(const RkLibrary&) = delete;

    bool isLoaded() const { return library != nullptr; }
    /** The entry of that name when this library itself exports it (not one it depends on); else null. */
    void* symbol(const std::string& name) const;
    const std::string& path() const { return libraryPath; }
    /** The loader's reason when the library could not be loaded; empty otherwise. */
    const std::string& loadError() const { return error; }

private:
    std::string libraryPath;
    std::string error;
    std::unique_ptr<platform::Library> library;
};

} // namespace bridge
