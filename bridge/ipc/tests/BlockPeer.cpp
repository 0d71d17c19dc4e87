// The other word size's side of the block test: "write <name>" creates the block, fills it, signals
// "<name>R" and holds it until "<name>D"; "check <name>" opens a block that the test made and checks it.
#include "BlockPattern.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    const std::string name = argv[2];
    bridge::RkSharedMemory memory;
    if (mode == "write") {
        bridge::NamedSemaphore ready, done;
        if (!ready.open(name + "R") || !done.open(name + "D")) return 3;
        if (!memory.create(name, bridge::block::kSize)) return 4;
        bridge::SharedPluginBlock block(memory.data());
        bridge::test::writePattern(block);
        ready.release();
        return done.wait(10000) == bridge::NamedSemaphore::kTaken ? 0 : 5;
    }
    if (mode == "check") {
        if (!memory.open(name, bridge::block::kSize)) return 6;
        const std::string difference = bridge::test::checkPattern(bridge::SharedPluginBlock(memory.data()));
        if (!difference.empty()) std::printf("differs: %s\n", difference.c_str());
        std::printf("word size %d\n", static_cast<int>(sizeof(void*) * 8));
        return difference.empty() ? 0 : 1;
    }
    return 2;
}
