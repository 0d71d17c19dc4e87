/*
 * Checks how named shared memory is created, opened and closed, and which failures show a message
 * box. Most cases let one object create a block and another open it by name, then compare bytes or
 * results through both mappings. Boxes are collected by a CapturedMessages object that is set up
 * before the calls it watches. One case lowers the process's address-space limit for a moment to
 * make a mapping fail.
 */
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/tests/TestNames.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

using bridge::RkSharedMemory;
using bridge::test::uniqueName;

namespace {
constexpr const char* kMemoryPrefix = "rks";

/** The process's address space in bytes, as the kernel counts it against RLIMIT_AS. */
rlim_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads word by word, so the number is simply the word after its key: a line "VmSize: 2048 kB"
    // gives 2048 * 1024 = 2097152 bytes.
    while (status >> key) {
        if (key == "VmSize:") {
            rlim_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    // Reached when the status has no such key or cannot be opened.
    return 0;
}

/** While it lives, the process may grow its address space by little more than headroom. */
class TightAddressSpace {
public:
    // Lowers only the soft limit and leaves the hard one alone, because a process may raise its
    // soft limit again up to the hard one without privileges.
    explicit TightAddressSpace(rlim_t headroom) {
        ::getrlimit(RLIMIT_AS, &saved);
        rlimit tight = saved;
        // The limit counts the whole address space, not just new mappings, so the headroom is
        // added to what is already in use.
        tight.rlim_cur = addressSpaceInUse() + headroom;
        // When the wanted limit does not lie below the hard one, or the call fails, nothing has
        // changed; isSet stays false and the destructor then has nothing to restore.
        isSet = tight.rlim_cur < saved.rlim_max && ::setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~TightAddressSpace() {
        if (isSet) ::setrlimit(RLIMIT_AS, &saved);
    }
    // A copy would restore the limit a second time, at a moment the first object knows nothing
    // about.
    TightAddressSpace(const TightAddressSpace&) = delete;
    TightAddressSpace& operator=(const TightAddressSpace&) = delete;
    bool isTight() const { return isSet; }

private:
    rlimit saved{};
    bool isSet = false;
};
} // namespace

TEST(RkSharedMemory, createsZeroFilledAndTheOpenerSeesTheCreatorsBytes) {
    RkSharedMemory creator, opener;
    ASSERT_TRUE(creator.create(uniqueName(kMemoryPrefix, "a"), 4096));
    EXPECT_TRUE(
        std::all_of(creator.data(), creator.data() + 4096, [](std::byte b) { return b == std::byte{0}; }));
    // The last byte of the 4096 is used, so the opener's mapping has to reach to the very end of
    // the block.
    creator.data()[4095] = std::byte{7};
    ASSERT_TRUE(opener.open(uniqueName(kMemoryPrefix, "a"), 4096));
    EXPECT_EQ(opener.data()[4095], std::byte{7});
}

TEST(RkSharedMemory, refusesToCreateALiveNameWithItsBox) {
    platform::CapturedMessages boxes;
    RkSharedMemory first, second;
    ASSERT_TRUE(first.create(uniqueName(kMemoryPrefix, "b"), 64));
    EXPECT_FALSE(second.create(uniqueName(kMemoryPrefix, "b"), 64));
    EXPECT_EQ(second.data(), nullptr);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "RkSharedMemory");
    EXPECT_EQ(boxes.messages()[0].text,
              "This buffer already exists (" + uniqueName(kMemoryPrefix, "b") + ") - please report this");
}

TEST(RkSharedMemory, failsSilentlyToOpenAMissingOrSmallerMapping) {
    platform::CapturedMessages boxes;
    RkSharedMemory small, opener;
    EXPECT_FALSE(opener.open(uniqueName(kMemoryPrefix, "missing"), 64));
    ASSERT_TRUE(small.create(uniqueName(kMemoryPrefix, "c"), 64));
    // The object exists but holds 64 bytes, far fewer than the 19368 asked for, so the open is
    // refused because of the size and not the name.
    EXPECT_FALSE(opener.open(uniqueName(kMemoryPrefix, "c"), 19368))
        << "a mapping is never read past its real size";
    EXPECT_TRUE(boxes.messages().empty());
}

TEST(RkSharedMemory, removesTheNameWhenTheCreatorCloses) {
    RkSharedMemory creator, opener, later;
    ASSERT_TRUE(creator.create(uniqueName(kMemoryPrefix, "d"), 64));
    ASSERT_TRUE(opener.open(uniqueName(kMemoryPrefix, "d"), 64));
    creator.data()[1] = std::byte{9};
    // Closing the creator takes away the name but not the memory: a mapping that is already open
    // keeps its bytes, while a later open by name finds nothing.
    creator.close();
    EXPECT_EQ(opener.data()[1], std::byte{9}) << "an opener keeps its mapping";
    EXPECT_FALSE(later.open(uniqueName(kMemoryPrefix, "d"), 64));
}

TEST(RkSharedMemory, reportsTheStepOfACreationThatFailedWithItsBox) {
    struct Case {
        std::string name;
        std::uint32_t size;
        bool isAddressSpaceTight;
        std::string text;
        const char* catches;
    };
    // A 32-bit program cannot map nearly 4 GiB in one piece, whatever runs it (a user-mode emulator keeps its
    // guest's mappings inside a reservation that the address-space limit does not see). A 64-bit one needs
    // the limit.
    constexpr bool isWide = sizeof(void*) == 8;
    // The first name fails at the creation step because of the slash inside it. The second creates
    // its object and fails only at mapping: on a 64-bit build 64u << 20 is 64 MiB against 16 MiB
    // of headroom, on a 32-bit build 0xFFF00000 is 1 MiB short of 4 GiB.
    const Case cases[] = {
        {"rks/" + uniqueName(kMemoryPrefix, "e"), 64u << 20, false,
         "CreateFileMapping(..) - error " + std::to_string(EINVAL), "a name no object can have"},
        {uniqueName(kMemoryPrefix, "f"), isWide ? 64u << 20 : 0xFFF00000u, isWide,
         "MapViewOfFile(..) - error " + std::to_string(ENOMEM),
         "an object that is made but cannot be mapped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        platform::CapturedMessages boxes;
        RkSharedMemory memory;
        bool isMade = false;
        {
            // The optional ends with this inner block, so the limit is lifted again before the
            // checks below, which need memory of their own. emplace builds the guard in place,
            // since it cannot be copied.
            std::optional<TightAddressSpace> tight;
            if (c.isAddressSpaceTight) {
                ASSERT_TRUE(tight.emplace(16u << 20).isTight());
            }
            isMade = memory.create(c.name, c.size);
        }
        EXPECT_FALSE(isMade);
        EXPECT_EQ(memory.data(), nullptr);
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].text, c.text);
        EXPECT_EQ(boxes.messages()[0].caption, "Corvala");
    }
    // Creation refuses a name that still exists, so success here, under the same name and without
    // the limit, shows that the failed attempt removed its object.
    RkSharedMemory later;
    EXPECT_TRUE(later.create(uniqueName(kMemoryPrefix, "f"), 64u << 20))
        << "the failed creation left its object behind";
}

TEST(RkSharedMemory, reportsANameItCouldNotRemoveWhenItCloses) {
    platform::CapturedMessages boxes;
    RkSharedMemory creator, opener;
    ASSERT_TRUE(creator.create(uniqueName(kMemoryPrefix, "g"), 64));
    ASSERT_TRUE(opener.open(uniqueName(kMemoryPrefix, "g"), 64));
    // Taken away behind the creator's back (POSIX shared memory lives in /dev/shm).
    ASSERT_TRUE(std::filesystem::remove("/dev/shm/" + uniqueName(kMemoryPrefix, "g")));
    // The opener closes first, while the name is already gone: had it tried to remove the name, a
    // box would show at this point.
    opener.close();
    EXPECT_TRUE(boxes.messages().empty()) << "an opener removes nothing";
    creator.close();
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, "shm CloseHandle - error " + std::to_string(ENOENT));
    EXPECT_EQ(boxes.messages()[0].caption, "warning");
    creator.close();
    EXPECT_EQ(boxes.messages().size(), 1u) << "a closed mapping is closed once";
}
