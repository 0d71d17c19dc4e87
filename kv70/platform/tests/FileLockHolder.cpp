// Holds a whole-file lock from a second process: opens the file given as a system path for reading with the
// lock that fails at once, says "locked", keeps it for the given milliseconds (or until killed) and closes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kv70/platform/FileStorage.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Zh::Zbl::FileStorage storage;
    if (!storage.open(Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(argv[1])), Zh::Zbl::IStorage::kRead,
                      Zh::Zbl::FileStorage::kLockOrFail)) {
        std::puts("refused");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(argv[2])));
    storage.close();
    return 0;
}
