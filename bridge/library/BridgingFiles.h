#pragma once

#include <string>
#include <string_view>

// What the bridge library, its bridging files and the set-up tool agree on: where the install's bridge
// library is registered and how a bridging file's name points to its plug-in.
namespace bridge {

/** The machine key and the value (of this word size) that hold the path of the install's bridge library. */
inline constexpr const char* kInstallRegistryKey = "Software\\Corvala";
constexpr const char* installRegistryValueName() { return sizeof(void*) == 8 ? "Proxy64" : "Proxy32"; }
constexpr const char* bridgeLibraryFileName() { return sizeof(void*) == 8 ? "Melvane64.so" : "Melvane32.so"; }

/** The real plug-in a bridging file or a renamed bridge library stands for: "Foo.64.so" gives "Foo.so"
    (the word-size digits and the ending are cut; a name without the dot still gives "Foo.so"). Empty for
    a name too short to hold them. */
inline std::string pluginPathFromLibraryPath(const std::string& libraryPath) {
    constexpr std::string_view kEnding = ".so";
    const std::size_t cut = 2 + kEnding.size();
    if (libraryPath.size() < cut) return {};
    std::string path = libraryPath.substr(0, libraryPath.size() - cut);
    path += (!path.empty() && path.back() == '.') ? std::string(kEnding.substr(1)) : std::string(kEnding);
    return path;
}

} // namespace bridge
