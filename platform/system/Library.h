#pragma once

#include <optional>
#include <string>

namespace platform {

/** A loaded shared library (stands in for LoadLibrary / GetProcAddress). Owns its handle and closes it when
    destroyed; movable, not copyable. Any thread. */
class Library {
public:
    /** Loads the library with every symbol bound now and none offered to later loads; nullopt with the
        loader's text in error. */
    static std::optional<Library> open(const std::string& path, std::string& error);

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    /** The entry of that name, only when it lies in this library itself (not in one it depends on); else
        nullptr. */
    void* symbol(const std::string& name) const;
    /** The path as given to open. */
    const std::string& path() const;

private:
    Library(void* handle, std::string path);
    void close() noexcept;

    void* handle = nullptr;
    std::string filePath;
};

/** The file of the library (or program) that holds this address; nullopt when no loaded file holds it. For a
    library this is the name it was loaded by; for the program, executablePath(). */
std::optional<std::string> modulePathOf(const void* address);

/** Keeps the loaded library that holds this address loaded until the process ends, whatever closes it
    later; false when no loaded library holds it. */
bool keepModuleLoaded(const void* address);

/** The running program's file (/proc/self/exe); empty when it cannot be read. */
std::string executablePath();

} // namespace platform
