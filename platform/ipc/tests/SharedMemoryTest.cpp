/*
 * Exercises SharedMemory from creation to unlinking: a creator makes a zeroed object, openers map
 * the same bytes in this process or in a child, and closing the creator removes the name. Refusals
 * are checked by errno value: EINVAL for bad names and sizes, ENOENT for what does not exist or
 * has lost its owner, EEXIST for a live name, EACCES for an object of another user or one that
 * others may write. Several tests go past the class to /dev/shm and the owner marks in the runtime
 * folder, to see or prepare what the class itself would hide.
 */
#include "platform/ipc/SharedMemory.h"

#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

using test::uniqueName;

constexpr std::size_t kSize = 5000; // not a page multiple: the real size is exact

bool allZero(const SharedMemory& memory) {
    return std::all_of(memory.data(), memory.data() + memory.size(),
                       [](std::byte b) { return b == std::byte{0}; });
}

// Byte i holds (i * 7 + 3) mod 256: 3, 10, 17 and so on. Byte 0 is already non-zero and neighbours
// differ, so hasPattern() fails on a zeroed mapping as well as on one shifted by a byte.
void fillPattern(std::byte* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::byte>(i * 7 + 3);
}

bool hasPattern(const std::byte* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != static_cast<std::byte>(i * 7 + 3)) return false;
    return true;
}

TEST(SharedMemory, refusesBadNamesAndSizesWithEinval) {
    struct Case {
        std::string name;
        std::size_t size;
        const char* catches;
    };
    const Case cases[] = {
        {"", kSize, "an empty name"},
        {"a/b", kSize, "a '/' in the name"},
        {std::string(201, 'a'), kSize, "a name longer than 200 characters"},
        {uniqueName(), 0, "a mapping of nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        int error = 0;
        EXPECT_FALSE(SharedMemory::create(c.name, c.size, error));
        EXPECT_EQ(error, EINVAL);
        // Reset before the next call, or the EINVAL left by the previous one could pass for this
        // one's.
        error = 0;
        EXPECT_FALSE(SharedMemory::openOrCreate(c.name, c.size, error));
        EXPECT_EQ(error, EINVAL);
        error = 0;
        EXPECT_FALSE(SharedMemory::open(c.name, c.size, error));
        EXPECT_EQ(error, EINVAL);
    }
}

TEST(SharedMemory, createZeroFillsAndAnOpenerSharesTheBytes) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = SharedMemory::create(name, kSize, error);
    ASSERT_TRUE(creator) << error;
    EXPECT_TRUE(creator->isCreator());
    EXPECT_FALSE(creator->existed());
    ASSERT_EQ(creator->size(), kSize);
    EXPECT_TRUE(allZero(*creator));
    fillPattern(creator->data(), kSize);

    auto opener = SharedMemory::open(name, kSize, error);
    ASSERT_TRUE(opener) << error;
    EXPECT_FALSE(opener->isCreator());
    EXPECT_TRUE(hasPattern(opener->data(), kSize));
    // The last byte, at offset 4999, lies on the second page where pages have 4096 bytes, so
    // sharing is shown beyond the first page too.
    opener->data()[kSize - 1] = std::byte{0x5A};
    EXPECT_EQ(creator->data()[kSize - 1], std::byte{0x5A}) << "writes go both ways";
}

TEST(SharedMemory, sharesTheBytesWithAnotherProcess) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = SharedMemory::create(name, kSize, error);
    ASSERT_TRUE(creator) << error;
    fillPattern(creator->data(), kSize);
    // A gtest failure recorded in the child would not reach the parent, so the child reports
    // through its exit status: 1 if it cannot open the object or sees other bytes, 0 after writing
    // its own.
    const pid_t child = test::runInChild([&name] {
        int childError = 0;
        auto opener = SharedMemory::open(name, kSize, childError);
        if (!opener || !hasPattern(opener->data(), kSize)) return 1;
        opener->data()[0] = std::byte{0xEE};
        return 0;
    });
    ASSERT_EQ(test::exitStatusOf(child), 0);
    EXPECT_EQ(creator->data()[0], std::byte{0xEE});
}

TEST(SharedMemory, openChecksTheRealSize) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = SharedMemory::create(name, kSize, error);
    ASSERT_TRUE(creator) << error;

    // 5001 bytes still fit the pages that 5000 bytes occupy, so a check against a size rounded up
    // to pages (8192 with 4096-byte pages) would let this through. The comparison has to use the
    // exact size.
    EXPECT_FALSE(SharedMemory::open(name, kSize + 1, error)) << "mapping past the end would fault later";
    EXPECT_EQ(error, EINVAL);

    // A view may be smaller than the object: size() tells what was asked for, here 100, while
    // sizeOf() still reports the real 5000.
    auto smaller = SharedMemory::open(name, 100, error);
    ASSERT_TRUE(smaller) << error;
    EXPECT_EQ(smaller->size(), 100u);
    EXPECT_EQ(SharedMemory::sizeOf(name), kSize);
}

TEST(SharedMemory, aNameNobodyCreatedHasNoSizeAndCannotBeOpened) {
    const std::string name = uniqueName();
    int error = 0;
    EXPECT_FALSE(SharedMemory::open(name, kSize, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(SharedMemory::sizeOf(name));
}

TEST(SharedMemory, createOnALiveNameFailsWithEexistAndLeavesItIntact) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = SharedMemory::create(name, kSize, error);
    ASSERT_TRUE(creator) << error;
    fillPattern(creator->data(), kSize);

    EXPECT_FALSE(SharedMemory::create(name, kSize, error));
    EXPECT_EQ(error, EEXIST);
    // The failed create must neither clear nor resize nor unlink the object that the first creator
    // still holds.
    EXPECT_TRUE(hasPattern(creator->data(), kSize));
    EXPECT_EQ(SharedMemory::sizeOf(name), kSize);
}

TEST(SharedMemory, openOrCreateOpensALiveObjectElseCreates) {
    const std::string name = uniqueName();
    int error = 0;
    auto first = SharedMemory::openOrCreate(name, kSize, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(first->isCreator());
    EXPECT_FALSE(first->existed());
    EXPECT_TRUE(allZero(*first));
    fillPattern(first->data(), kSize);

    auto second = SharedMemory::openOrCreate(name, kSize, error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->existed());
    EXPECT_FALSE(second->isCreator());
    // The pattern written through the first mapping is still there, so opening an existing object
    // does not zero it again.
    EXPECT_TRUE(hasPattern(second->data(), kSize));

    // A live object is not grown to fit: asking for 5001 bytes of a 5000-byte object fails just as
    // open() does.
    EXPECT_FALSE(SharedMemory::openOrCreate(name, kSize + 1, error));
    EXPECT_EQ(error, EINVAL);
}

TEST(SharedMemory, creatorUnlinksOnCloseWhileAnOpenerKeepsItsMapping) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = SharedMemory::create(name, kSize, error);
    ASSERT_TRUE(creator) << error;
    fillPattern(creator->data(), kSize);
    auto opener = SharedMemory::open(name, kSize, error);
    ASSERT_TRUE(opener) << error;

    // The opener goes first while the creator lives, which shows that closing a plain opener
    // leaves the name in place.
    opener.reset();
    EXPECT_EQ(SharedMemory::sizeOf(name), kSize) << "an opener does not unlink";
    // Opened again so that a mapping exists when the creator goes. Unlinking removes the name, but
    // POSIX keeps the memory until the last mapping is gone, so the bytes are still readable at
    // the end of the test.
    opener = SharedMemory::open(name, kSize, error);
    creator.reset();

    struct stat st {};
    EXPECT_NE(::stat(("/dev/shm/" + name).c_str(), &st), 0) << "the creator unlinks the object";
    EXPECT_NE(::stat((runtimeFolder().value_or("") + "/owners/shm." + name).c_str(), &st), 0)
        << "and its owner mark";
    EXPECT_FALSE(SharedMemory::open(name, kSize, error));
    EXPECT_EQ(error, ENOENT);
    ASSERT_TRUE(opener);
    EXPECT_TRUE(hasPattern(opener->data(), kSize));
}

// A crash leaves the object behind, with or without its owner mark.
TEST(SharedMemory, replacesAStaleObject) {
    // Out of sight of the sweeps of other processes, which would take the stale one away first.
    const testing::PrivateRuntimeFolder runtime;
    // `leave` puts a stale object under the given name and returns whether that worked. The
    // lambdas capture nothing, so that they convert to a plain function pointer.
    struct Case {
        const char* leftBy;
        bool (*leave)(const std::string&);
    };
    const Case cases[] = {
        {"a creator that died without closing",
         [](const std::string& name) {
             const pid_t child = test::runInChild([&name] {
                 int childError = 0;
                 auto memory = SharedMemory::create(name, kSize, childError);
                 if (!memory) return 1;
                 fillPattern(memory->data(), kSize);
                 ::_exit(0); // a crash: neither unmapped nor unlinked
                 return 1;
             });
             return test::exitStatusOf(child) == 0;
         }},
        {"a process that made it without an owner mark",
         [](const std::string& name) {
             const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             if (fd < 0) return false;
             // ftruncate fills the object with zeros, so the five bytes of text are what would
             // make allZero() fail later if the old object were reused.
             const bool made = ::ftruncate(fd, kSize) == 0 && ::write(fd, "stale", 5) == 5;
             ::close(fd);
             return made;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftBy);
        // The index of the case goes into the name, so that nothing left by one case can affect
        // the next.
        const std::string name = uniqueName(std::to_string(&c - cases));
        ASSERT_TRUE(c.leave(name));
        struct stat st {};
        // Proves that the object is really there; otherwise the ENOENT below would show no more
        // than a missing name.
        ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0);

        int error = 0;
        EXPECT_FALSE(SharedMemory::open(name, kSize, error)) << "an ownerless object is gone, as on Windows";
        EXPECT_EQ(error, ENOENT);
        EXPECT_FALSE(SharedMemory::sizeOf(name));

        auto memory = SharedMemory::create(name, kSize, error);
        ASSERT_TRUE(memory) << error;
        EXPECT_TRUE(memory->isCreator());
        EXPECT_TRUE(allZero(*memory)) << "the stale bytes must not survive";
        memory.reset();
        EXPECT_FALSE(SharedMemory::sizeOf(name)) << "the replacement is owned and unlinked";
    }
}

// Fixed names ("543") are open to every user of the machine: what another user made there, or may write,
// is never taken for this user's own.
TEST(SharedMemory, refusesAnObjectOfAnotherUserOrThatOthersMayWrite) {
    struct Case {
        const char* what;
        mode_t mode;
        bool isForeignOwner;
    };
    // 0620 adds write permission for the group and 0606 adds read and write for others; the last
    // case keeps the good mode 0600, so that the owner alone is the reason for refusal.
    const Case cases[] = {
        {"group-writable", 0620, false},
        {"writable by anyone", 0606, false},
        {"owned by another user", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.isForeignOwner && ::geteuid() != 0) {
            std::puts("only root can hand an object to another user: case skipped");
            continue;
        }
        const std::string name = uniqueName(std::to_string(&c - cases));
        int error = 0;
        // The live owner mark is this process's: only the object itself is foreign.
        auto creator = SharedMemory::create(name, kSize, error);
        ASSERT_TRUE(creator) << error;
        // Opened past the class, because the mode and owner must change while the creator stays
        // alive. With its mark still held, the refusal cannot be put down to a stale object.
        const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        constexpr uid_t kNobody = 65534;
        const bool changed =
            ::fchmod(fd, c.mode) == 0 && (!c.isForeignOwner || ::fchown(fd, kNobody, kNobody) == 0);
        ::close(fd);
        ASSERT_TRUE(changed);

        // EACCES and not ENOENT: the object exists but is not accepted. openOrCreate() must fail
        // in the same way rather than replace it.
        EXPECT_FALSE(SharedMemory::open(name, kSize, error));
        EXPECT_EQ(error, EACCES);
        EXPECT_FALSE(SharedMemory::openOrCreate(name, kSize, error));
        EXPECT_EQ(error, EACCES);
        EXPECT_FALSE(SharedMemory::sizeOf(name));
    }
}

TEST(SharedMemory, isUserOnlyWhateverTheUmask) {
    const std::string name = uniqueName();
    // This umask strips the owner's write bit as well: 0600 & ~0277 = 0400. The 0600 expected
    // below therefore cannot come from the mode argument of shm_open alone.
    const mode_t saved = ::umask(0277);
    int error = 0;
    auto memory = SharedMemory::create(name, kSize, error);
    ::umask(saved);
    ASSERT_TRUE(memory) << error;
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace platform
