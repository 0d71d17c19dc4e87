#include "bridge/ipc/StaleObjects.h"

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/ExistingHostRequest.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "platform/testing/PrivateRuntimeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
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

/** Runs made in a child that then dies as a killed host does, without removing anything; the child lingers
    for linger after made has returned, holding what it made. Answers the child's pid once made has run,
    -1 when made failed. */
template <typename Made>
pid_t leaveAsDeadHost(Made made, std::chrono::milliseconds linger = std::chrono::milliseconds{0}) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const char result = made() ? 'y' : 'n';
        if (::write(ready[1], &result, 1) != 1) ::_exit(1);
        std::this_thread::sleep_for(linger);
        ::_exit(0);
    }
    ::close(ready[1]);
    char result = 'n';
    const bool isMade = child > 0 && ::read(ready[0], &result, 1) == 1 && result == 'y';
    ::close(ready[0]);
    return isMade ? child : -1;
}

bool reaped(pid_t child) {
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

// What a killed host made for an instance and the shared host's pipe it served through go once the proxy
// finds the host gone; what a live process holds (a host serving on, the proxy itself), another instance's
// objects and another pipe stay.
TEST(StaleObjects, removesWhatAGoneHostLeftOfTheInstanceAndNothingLive) {
    const platform::testing::PrivateRuntimeFolder runtime;
    const std::string pipe = request::pipeName(64, 3, ::getpid());
    const std::string otherPipe = request::pipeName(64, 4, ::getpid());
    const std::vector<std::string> hostMade = {"ABIF" + kBlock + "0", "GUI_HANDLE" + kBlock};
    const std::string otherInstances = "ABIF" + kOtherBlock + "0";
    const pid_t host = leaveAsDeadHost([&] {
        // Kept by the child until it dies: they are left as a killed process leaves them.
        static std::vector<std::unique_ptr<RkSharedMemory>> memories;
        static RkPipe served, other;
        for (const std::string& name : {hostMade[0], hostMade[1], otherInstances}) {
            memories.push_back(std::make_unique<RkSharedMemory>());
            if (!memories.back()->create(name, 64)) return false;
        }
        return served.createPipeToReadFrom(pipe, "R") && other.createPipeToReadFrom(otherPipe, "R");
    });
    ASSERT_TRUE(reaped(host));
    const std::string proxysOwn = "ABOF" + kBlock + "1";
    const std::vector<float> silence(16);
    const SharedDataBuffer held(proxysOwn, silence.data(), static_cast<std::uint32_t>(silence.size() * 4));
    ASSERT_NE(held.data(), nullptr);

    EXPECT_EQ(removeHostLeftovers(kBlock, pipe, std::chrono::milliseconds{0}), hostMade.size() + 1);
    for (const std::string& name : hostMade) {
        EXPECT_FALSE(exists("/dev/shm/" + name)) << name;
        EXPECT_FALSE(exists(runtime.ownersFolder() + "/shm." + name)) << name;
    }
    EXPECT_FALSE(exists(runtime.folder() + "/pipe." + pipe));
    EXPECT_FALSE(exists(runtime.ownersFolder() + "/pipe." + pipe));
    EXPECT_TRUE(exists("/dev/shm/" + proxysOwn)) << "what a live process holds is left to it";
    EXPECT_TRUE(exists("/dev/shm/" + otherInstances)) << "another instance's objects are not this one's";
    EXPECT_TRUE(exists(runtime.folder() + "/pipe." + otherPipe)) << "a pipe not named is not this one's";

    // A pipe a live shared host serves stays, and is not waited for.
    RkPipe live;
    ASSERT_TRUE(live.createPipeToReadFrom(pipe, "R"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(removeHostLeftovers(kBlock, pipe, std::chrono::milliseconds{0}), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{1});
    EXPECT_TRUE(exists(runtime.folder() + "/pipe." + pipe));
}

// A host seen gone may still hold its marks for a moment (the last threads of a killed process): without a
// grace its objects stay, within one they go as soon as it lets go, long before the grace is over.
TEST(StaleObjects, waitsWithinItsGraceForAHostThatIsLettingGo) {
    const platform::testing::PrivateRuntimeFolder runtime;
    const std::string buffer = "ABOF" + kBlock + "3";
    const pid_t host = leaveAsDeadHost(
        [&] {
            static RkSharedMemory memory;
            return memory.create(buffer, 64);
        },
        std::chrono::milliseconds{300});
    ASSERT_GT(host, 0);
    EXPECT_EQ(removeHostLeftovers(kBlock, "", std::chrono::milliseconds{0}), 0u);
    EXPECT_TRUE(exists("/dev/shm/" + buffer)) << "its owner still holds it";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(removeHostLeftovers(kBlock, "", std::chrono::seconds{20}), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{10});
    EXPECT_FALSE(exists("/dev/shm/" + buffer));
    EXPECT_TRUE(reaped(host));
}
