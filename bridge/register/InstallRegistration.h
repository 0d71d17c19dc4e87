#pragma once

#include <optional>
#include <string>
#include <vector>

// What registers an install of the bridge: the settings values that the bridging files, the proxies, the
// auxiliary hosts and the set-up tool read to find the install folder.
namespace bridge::install {

/** One value written. */
struct RegisteredValue {
    std::string key;   // "Software\\Corvala"
    std::string name;  // "Proxy64"
    std::string value; // "/opt/corvala/Melvane64.so"
};

/** Registers the install in folder (a path relative to the current folder is made absolute) in the settings
    store's machine hive: "Proxy64" and "Proxy32" of "Software\\Corvala" name the bridge libraries that the
   folder holds (Melvane64.so, Melvane32.so; a word size whose library is not there keeps its value), and
   "Corvala" of "Software\\Corvala\\InstallDir" names the folder (the 32-bit host's way to it). The values
   written are added to written. nullopt once registered; else the reason, for the user: a folder that is not
   there or holds no bridge library (nothing is written), or a store that cannot be written. */
std::optional<std::string> registerInstall(const std::string& folder, std::vector<RegisteredValue>& written);

} // namespace bridge::install
