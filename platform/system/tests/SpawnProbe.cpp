// Started by the process tests: reports what it received, into a file that appears complete or not at all.
//   SpawnProbe arguments <file> <argument>...   every argument, each followed by a zero byte
//   SpawnProbe descriptors <file>               the open descriptors above 2, one a line
//   SpawnProbe signals <file>                   the SigBlk and SigIgn lines of /proc/self/status
//   SpawnProbe identity <file>                  "<pid> <start time>" as it knows itself, then waits to be ended
#include "platform/system/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string openDescriptors() {
    std::ostringstream out;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return "cannot list\n";
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) out << fd << '\n';
    }
    ::closedir(folder);
    return out.str();
}

std::string signalLines() {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string out;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) out += line + "\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::string file = argv[2];
    std::string report;
    if (mode == "arguments") {
        for (int i = 3; i < argc; ++i)
            report.append(argv[i], std::strlen(argv[i]) + 1);
    } else if (mode == "descriptors") {
        report = openDescriptors();
    } else if (mode == "signals") {
        report = signalLines();
    } else if (mode == "identity") {
        const std::optional<platform::ProcessId> own = platform::identify(platform::currentProcessId());
        if (!own) return 1;
        report = std::to_string(own->pid) + " " + std::to_string(own->startTime);
    } else {
        return 2;
    }
    const std::string partial = file + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        out << report;
        if (!out) return 1;
    }
    if (std::rename(partial.c_str(), file.c_str()) != 0) return 1;
    if (mode == "identity") ::sleep(60);
    return 0;
}
