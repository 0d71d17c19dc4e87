// corvala-register: registers an install of the bridge, so that bridging files, the set-up tool and the
// auxiliary hosts find it. Installed beside the bridge's other files; run by hand once after the install.
#include "bridge/register/InstallRegistration.h"
#include "platform/system/Library.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: corvala-register [INSTALL_FOLDER]\n"
    "Registers the bridge installed in INSTALL_FOLDER (without it: the folder this program is in) in the\n"
    "settings store: Proxy64/Proxy32 of Software\\Corvala name its bridge libraries.\n";

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
            std::fputs(kUsage, argc > 2 ? stderr : stdout);
            return argc > 2 ? 2 : 0;
        }
        const std::string folder =
            argc == 2 ? argv[1] : std::filesystem::path(platform::executablePath()).parent_path().string();
        std::vector<bridge::install::RegisteredValue> written;
        if (const auto refusal = bridge::install::registerInstall(folder, written)) {
            std::fprintf(stderr, "corvala-register: %s; nothing was registered.\n", refusal->c_str());
            return 1;
        }
        for (const bridge::install::RegisteredValue& value : written)
            std::printf("%s  %s = %s\n", value.key.c_str(), value.name.c_str(), value.value.c_str());
        return 0;
    } catch (...) {
        std::fputs("corvala-register: the install could not be registered.\n", stderr);
        return 1;
    }
}
