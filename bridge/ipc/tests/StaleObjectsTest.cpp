#include "bridge/ipc/StaleObjects.h"

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "platform/testing/PrivateRuntimeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace bridge;
using Kind = platform::NamedObjectKind;

namespace {

// Blocks of this process: names no other test process uses.
const std::string kBlock = blockName(::getpid(), reinterpret_cast<const void*>(0xDEADBEE0));
const std::string kOtherBlock = blockName(::getpid(), reinterpret_cast<const void*>(0xDEADBEF0));

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/** The names a proxy makes for one block, with the audio buffers of the first two sizes. */
std::vector<std::string> sharedMemoryOf(const std::string& block) {
    return {block, "ABIF" + block + "0", "ABOF" + block + "1", "SCB" + block};
}

/** Makes an instance's objects in a child that is then killed, as a DAW dies: they stay with their owner
    marks, and nobody holds the marks. */
bool leaveInstanceOfDeadDaw(const std::string& block) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::unique_ptr<RkSharedMemory>> memories;
        std::vector<std::unique_ptr<NamedSemaphore>> semaphores;
        for (const std::string& name : sharedMemoryOf(block)) {
            memories.push_back(std::make_unique<RkSharedMemory>());
            if (!memories.back()->create(name, 64)) ::_exit(1);
        }
        for (int i = 0; i < kSemaphoreCount; ++i) {
            semaphores.push_back(std::make_unique<NamedSemaphore>());
            if (!semaphores.back()->create(semaphoreName(i, block), true)) ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

TEST(StaleObjects, tellsAnInstancesObjectsByTheirNames) {
    struct Case {
        Kind kind;
        std::string name;
        bool isInstances;
        const char* catches;
    };
    const Case cases[] = {
        {Kind::sharedMemory, kBlock, true, "the block"},
        {Kind::semaphore, "sem0" + kBlock, true, "the first semaphore"},
        {Kind::semaphore, "sem16" + kBlock, true, "the last semaphore"},
        {Kind::semaphore, "sem17" + kBlock, false, "a semaphore number the block has not"},
        {Kind::sharedMemory, "ABIF" + kBlock + "0", true, "an audio buffer"},
        {Kind::sharedMemory, "ABOD" + kBlock + "12", true, "an audio buffer with a counter of two digits"},
        {Kind::sharedMemory, "ABIF" + kBlock, false, "an audio buffer without its counter"},
        {Kind::sharedMemory, "ABIF" + kBlock + "1x", false, "a counter that is not a number"},
        {Kind::sharedMemory, "GCB" + kBlock, true, "the chunk answer"},
        {Kind::sharedMemory, "_effGSAOut" + kBlock, true, "a wide speaker arrangement"},
        {Kind::sharedMemory, "GUI_HANDLE" + kBlock, true, "the editor's handle"},
        {Kind::sharedMemory, "SCB" + kBlock + "1", false, "a chunk buffer has no counter"},
        {Kind::sharedMemory, "sem0" + kBlock, false, "a semaphore's name as shared memory"},
        {Kind::semaphore, kBlock, false, "the block's name as a semaphore"},
        {Kind::localSocket, kBlock, false, "a socket is no instance's"},
        {Kind::sharedMemory, kOtherBlock, false, "another instance's block"},
        {Kind::semaphore, "sem3" + kOtherBlock, false, "another instance's semaphore"},
        {Kind::sharedMemory, "ABIF" + kOtherBlock + "0", false, "another instance's audio buffer"},
        {Kind::sharedMemory, kBlock + "0", false, "a longer name that begins with the block's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(isInstanceObject(c.kind, c.name, kBlock), c.isInstances);
    }
    EXPECT_FALSE(isInstanceObject(Kind::sharedMemory, "", "")) << "no block name, no instance";
}

TEST(StaleObjects, removesTheObjectsTheInstancesDeadDawLeftAndNothingElse) {
    const platform::testing::PrivateRuntimeFolder runtime;
    ASSERT_TRUE(leaveInstanceOfDeadDaw(kBlock));
    ASSERT_TRUE(leaveInstanceOfDeadDaw(kOtherBlock));
    // What the auxiliary host made and still holds.
    const std::string hostBuffer = "ABOF" + kBlock + "2";
    std::vector<float> silence(16);
    const SharedDataBuffer held(hostBuffer, silence.data(), static_cast<std::uint32_t>(silence.size() * 4));
    ASSERT_NE(held.data(), nullptr);

    EXPECT_EQ(removeInstanceObjects(kBlock), sharedMemoryOf(kBlock).size() + kSemaphoreCount);
    for (const std::string& name : sharedMemoryOf(kBlock)) {
        EXPECT_FALSE(exists("/dev/shm/" + name)) << name;
        EXPECT_FALSE(exists(runtime.ownersFolder() + "/shm." + name)) << name;
    }
    for (int i = 0; i < kSemaphoreCount; ++i) {
        EXPECT_FALSE(exists("/dev/shm/sem." + semaphoreName(i, kBlock))) << i;
        EXPECT_FALSE(exists(runtime.ownersFolder() + "/sem." + semaphoreName(i, kBlock))) << i;
    }
    EXPECT_TRUE(exists("/dev/shm/" + hostBuffer)) << "what a live process holds is left to it";
    EXPECT_TRUE(exists("/dev/shm/" + kOtherBlock)) << "another instance's objects are not this one's";
    EXPECT_TRUE(exists("/dev/shm/sem.sem0" + kOtherBlock));
}
