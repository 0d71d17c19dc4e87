#include "platform/system/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace platform {
namespace {

/** The loaded file (link map) that holds address; nullptr when none does. */
link_map* holderOf(const void* address) {
    Dl_info info{};
    link_map* holder = nullptr;
    if (address == nullptr ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return holder;
}

} // namespace

Library::Library(void* loaded, std::string path) : handle(loaded), filePath(std::move(path)) {}

Library::Library(Library&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), filePath(std::move(other.filePath)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, nullptr);
        filePath = std::move(other.filePath);
    }
    return *this;
}

Library::~Library() {
    close();
}

void Library::close() noexcept {
    if (handle != nullptr) ::dlclose(handle);
    handle = nullptr;
}

std::optional<Library> Library::open(const std::string& path, std::string& error) {
    // An empty name would hand back the program itself.
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = "invalid library path";
        return std::nullopt;
    }
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "cannot load " + path;
        return std::nullopt;
    }
    error.clear();
    return Library(handle, path);
}

void* Library::symbol(const std::string& name) const {
    if (handle == nullptr || name.empty() || name.find('\0') != std::string::npos) return nullptr;
    void* address = ::dlsym(handle, name.c_str());
    if (address == nullptr) return nullptr;
    // dlsym also searches the libraries this one depends on; only an entry of this library's own file counts.
    link_map* own = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
    return holderOf(address) == own ? address : nullptr;
}

const std::string& Library::path() const {
    return filePath;
}

std::optional<std::string> modulePathOf(const void* address) {
    const link_map* holder = holderOf(address);
    if (holder == nullptr) return std::nullopt;
    // The program's own map carries no name.
    if (holder->l_name == nullptr || holder->l_name[0] == '\0') {
        std::string program = executablePath();
        if (program.empty()) return std::nullopt;
        return program;
    }
    return std::string{holder->l_name};
}

bool keepModuleLoaded(const void* address) {
    const link_map* holder = holderOf(address);
    if (holder == nullptr) return false;
    // The program itself is never unloaded; its map carries no name.
    if (holder->l_name == nullptr || holder->l_name[0] == '\0') return true;
    // Opened again without loading, marked never to be unloaded; the extra reference is never closed.
    return ::dlopen(holder->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::string executablePath() {
    std::vector<char> buffer(256);
    while (buffer.size() <= 65536) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return {buffer.data(), static_cast<std::size_t>(length)};
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

} // namespace platform
