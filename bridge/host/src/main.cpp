#include "bridge/host/HostProgram.h"

#include <string>

// kestrun64 / kestrun: the auxiliary host program of the bridge.
int main(int argc, char** argv) {
    try {
        // The command line is the program's one argument; without one the program shows its version.
        const std::string commandLine = argc > 1 && argv[1] != nullptr ? argv[1] : "";
        return bridge::runKestrun(commandLine);
    } catch (...) {
        return -1;
    }
}
