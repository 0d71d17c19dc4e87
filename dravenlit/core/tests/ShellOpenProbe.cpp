// Stands in for the desktop's opener in the shell tests: writes every argument it was given, each followed by
// a zero byte, into the file named by SHELL_OPEN_PROBE_FILE, which appears complete or not at all.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* target = std::getenv("SHELL_OPEN_PROBE_FILE");
    if (target == nullptr) return 2;
    const std::string partial = std::string(target) + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\0';
        if (!out) return 1;
    }
    return std::rename(partial.c_str(), target) == 0 ? 0 : 1;
}
