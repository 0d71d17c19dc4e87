/*
 * Checks PosixSemaphore, a named semaphore with a maximum count of 1, through its handles and
 * through the file that the system keeps for it in /dev/shm. The tests follow a name through its
 * life: create makes it or opens a live one, open only joins it, and closing the creator unlinks
 * it while handles already open go on working. Others prepare a semaphore by hand, left by a crash
 * or with foreign rights, and check whether it is replaced or refused. Most waits use a zero
 * time-out, which reads the count without blocking but also takes it when it is 1.
 */
#include "platform/ipc/PosixSemaphore.h"

#include "platform/ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::elapsedSince;
using test::uniqueName;
using Wait = PosixSemaphore::WaitResult;

// On Linux the C library stores the semaphore "/name" as the file "sem.name" in /dev/shm. Looking
// there directly shows whether the name is still linked, without going through the class under
// test.
bool semaphoreFileExists(const std::string& name) {
    struct stat st {};
    return ::stat(("/dev/shm/sem." + name).c_str(), &st) == 0;
}

TEST(PosixSemaphore, refusesBadNamesAndCountsWithEinval) {
    struct Case {
        std::string name;
        unsigned count;
        const char* catches;
    };
    const Case cases[] = {
        {"", 0, "an empty name"},
        {"a/b", 0, "a '/' would reach into another folder"},
        {std::string(201, 'a'), 0, "a name longer than 200 characters"},
        {uniqueName(), 2, "a count above the maximum of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        int error = 0;
        EXPECT_FALSE(PosixSemaphore::create(c.name, c.count, error));
        EXPECT_EQ(error, EINVAL);
        // open takes no count, so the case with count 2 has nothing to refuse there: its name is
        // valid.
        if (c.count <= 1) {
            error = 0;
            EXPECT_FALSE(PosixSemaphore::open(c.name, error));
            EXPECT_EQ(error, EINVAL);
        }
    }
}

TEST(PosixSemaphore, acceptsANameOf200Characters) {
    const std::string base = uniqueName();
    // Fills the unique name up to the limit: a base of 60 characters gets 140 more. The base must
    // not be longer than 200, or the unsigned subtraction would wrap.
    const std::string name = base + std::string(200 - base.size(), 'x');
    int error = 0;
    auto semaphore = PosixSemaphore::create(name, 1, error);
    ASSERT_TRUE(semaphore) << error;
    EXPECT_EQ(semaphore->wait(0ms), Wait::signalled);
}

TEST(PosixSemaphore, pollsWithZeroTimeoutAndReleaseStopsAtOne) {
    int error = 0;
    auto semaphore = PosixSemaphore::create(uniqueName(), 0, error);
    ASSERT_TRUE(semaphore) << error;
    EXPECT_FALSE(semaphore->existed());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(semaphore->wait(0ms), Wait::timedOut);
    EXPECT_LT(elapsedSince(start), 100ms) << "a poll must not wait";

    EXPECT_TRUE(semaphore->release());
    // The refused release must leave the count at 1, which the two waits below confirm: the first
    // takes it and the second finds 0.
    EXPECT_FALSE(semaphore->release()) << "the maximum count is 1";
    EXPECT_EQ(semaphore->wait(0ms), Wait::signalled);
    EXPECT_EQ(semaphore->wait(0ms), Wait::timedOut) << "one release gives one wait, not two";
}

TEST(PosixSemaphore, startsWithTheInitialCount) {
    int error = 0;
    auto semaphore = PosixSemaphore::create(uniqueName(), 1, error);
    ASSERT_TRUE(semaphore) << error;
    // Already at the maximum, so this fails and adds nothing; only the initial count is there to
    // be taken.
    EXPECT_FALSE(semaphore->release());
    EXPECT_EQ(semaphore->wait(0ms), Wait::signalled);
    EXPECT_EQ(semaphore->wait(0ms), Wait::timedOut);
}

TEST(PosixSemaphore, timedWaitLastsTheTimeout) {
    int error = 0;
    auto semaphore = PosixSemaphore::create(uniqueName(), 0, error);
    ASSERT_TRUE(semaphore) << error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(semaphore->wait(200ms), Wait::timedOut);
    const auto elapsed = elapsedSince(start);
    EXPECT_GE(elapsed, 200ms);
    // A second of slack for a loaded machine; the lower bound is the exact one.
    EXPECT_LT(elapsed, 1200ms);
}

TEST(PosixSemaphore, createOnALiveNameOpensItAndBothHandlesWork) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = PosixSemaphore::create(name, 0, error);
    ASSERT_TRUE(creator) << error;
    // Asks for 1 where the live semaphore has 0, so that a reset of the count would show in the
    // creator's wait.
    auto second = PosixSemaphore::create(name, 1, error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->existed());
    EXPECT_EQ(creator->wait(0ms), Wait::timedOut) << "the second create's count must not reset the live one";

    // Each handle releases once and the other takes it, which proves that both reach the same
    // semaphore.
    EXPECT_TRUE(second->release());
    EXPECT_EQ(creator->wait(0ms), Wait::signalled);
    EXPECT_TRUE(creator->release());
    EXPECT_EQ(second->wait(0ms), Wait::signalled);

    // The second handle goes first: were the order reversed, the file would be gone before it
    // could show that this handle leaves it alone.
    second.reset();
    EXPECT_TRUE(semaphoreFileExists(name)) << "only the creator unlinks";
    creator.reset();
    EXPECT_FALSE(semaphoreFileExists(name));
}

TEST(PosixSemaphore, creatorUnlinksOnCloseWhileAnOpenerKeepsWorking) {
    const std::string name = uniqueName();
    int error = 0;
    auto creator = PosixSemaphore::create(name, 0, error);
    ASSERT_TRUE(creator) << error;
    auto opener = PosixSemaphore::open(name, error);
    ASSERT_TRUE(opener) << error;
    // existed() tells that a create found a live semaphore; a handle from open reports false
    // although the semaphore was there.
    EXPECT_FALSE(opener->existed());
    EXPECT_EQ(opener->name(), name);

    opener.reset();
    EXPECT_TRUE(PosixSemaphore::open(name, error)) << "an opener does not unlink";
    // Opened again while the name still exists. Unlinking takes away only the name, so this handle
    // must still work after the creator has gone.
    opener = PosixSemaphore::open(name, error);
    creator.reset();

    EXPECT_FALSE(semaphoreFileExists(name));
    EXPECT_FALSE(PosixSemaphore::open(name, error));
    EXPECT_EQ(error, ENOENT);
    ASSERT_TRUE(opener);
    EXPECT_TRUE(opener->release());
    EXPECT_EQ(opener->wait(0ms), Wait::signalled);
}

TEST(PosixSemaphore, openOfANameNobodyCreatedFailsWithEnoent) {
    int error = 0;
    EXPECT_FALSE(PosixSemaphore::open(uniqueName(), error));
    EXPECT_EQ(error, ENOENT);
}

// A crash leaves the semaphore behind, with or without its owner mark.
TEST(PosixSemaphore, replacesAStaleSemaphoreWithTheRequestedCount) {
    // Out of sight of the sweeps of other processes, which would take the stale one away first.
    const testing::PrivateRuntimeFolder runtime;
    struct Case {
        const char* leftBy;
        bool (*leave)(const std::string&);
    };
    const Case cases[] = {
        {"a creator that died without closing",
         [](const std::string& name) {
             // The _exit has to be inside the body: on a normal return the semaphore's destructor
             // would run first and unlink the name.
             const pid_t child = test::runInChild([&name] {
                 int childError = 0;
                 auto semaphore = PosixSemaphore::create(name, 0, childError);
                 ::_exit(semaphore ? 0 : 1); // a crash: neither closed nor unlinked
                 // Never reached; it gives the lambda the int result that runInChild expects.
                 return 1;
             });
             return test::exitStatusOf(child) == 0;
         }},
        {"a process that made it without an owner mark",
         [](const std::string& name) {
             // O_EXCL makes this fail if the name is already taken, so the semaphore is surely
             // new, with count 0. Closing it does not unlink it, which leaves the stale file.
             sem_t* raw = ::sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0600, 0);
             if (raw == SEM_FAILED) return false;
             ::sem_close(raw);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftBy);
        // Each case gets its own name by its index, so a leftover of the first cannot pass for
        // that of the second.
        const std::string name = uniqueName(std::to_string(&c - cases));
        ASSERT_TRUE(c.leave(name));
        ASSERT_TRUE(semaphoreFileExists(name));

        int error = 0;
        EXPECT_FALSE(PosixSemaphore::open(name, error)) << "an ownerless semaphore is gone, as on Windows";
        EXPECT_EQ(error, ENOENT);

        // The stale count is 0 and the requested one 1, so a zero-time wait tells the two apart:
        // it succeeds only on a new semaphore.
        auto semaphore = PosixSemaphore::create(name, 1, error);
        ASSERT_TRUE(semaphore) << error;
        EXPECT_FALSE(semaphore->existed());
        EXPECT_EQ(semaphore->wait(0ms), Wait::signalled) << "the stale count 0 must not survive";
        semaphore.reset();
        EXPECT_FALSE(semaphoreFileExists(name)) << "the replacement is owned and unlinked";
    }
}

TEST(PosixSemaphore, isUserOnlyWhateverTheUmask) {
    const std::string name = uniqueName();
    // This mask would cut a requested 0600 down to 0400. It applies to the whole process, so it is
    // put back before any assertion can leave the test.
    const mode_t saved = ::umask(0277);
    int error = 0;
    auto semaphore = PosixSemaphore::create(name, 0, error);
    ::umask(saved);
    ASSERT_TRUE(semaphore) << error;
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/sem." + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Fixed names ("784567") are open to every user of the machine: what another user made there, or may
// write, is never taken for this user's own.
TEST(PosixSemaphore, refusesASemaphoreOfAnotherUserOrThatOthersMayWrite) {
    struct Case {
        const char* what;
        mode_t mode;
        bool isForeignOwner;
    };
    // The first two keep this user as owner and add write access for the group or for others; the
    // last keeps 0600 and changes only the owner, so each case tests one reason for refusal.
    const Case cases[] = {
        {"group-writable", 0620, false},
        {"writable by anyone", 0606, false},
        {"owned by another user", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.isForeignOwner && ::geteuid() != 0) {
            std::puts("only root can hand a semaphore to another user: case skipped");
            continue;
        }
        const std::string name = uniqueName(std::to_string(&c - cases));
        int error = 0;
        // The live owner mark is this process's: only the semaphore itself is foreign.
        auto creator = PosixSemaphore::create(name, 0, error);
        ASSERT_TRUE(creator) << error;
        // Opens the semaphore's file as shared memory, since a sem_t handle offers no descriptor
        // on which to change mode and owner.
        const int fd = ::shm_open(("/sem." + name).c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        constexpr uid_t kNobody = 65534;
        const bool changed =
            ::fchmod(fd, c.mode) == 0 && (!c.isForeignOwner || ::fchown(fd, kNobody, kNobody) == 0);
        ::close(fd);
        ASSERT_TRUE(changed);

        EXPECT_FALSE(PosixSemaphore::open(name, error));
        EXPECT_EQ(error, EACCES);
        // The creator is still alive, so without the check this create would open the semaphore,
        // as it does for any live name.
        EXPECT_FALSE(PosixSemaphore::create(name, 0, error)) << "nor is a live one of that name opened";
        EXPECT_EQ(error, EACCES);
    }
}

TEST(PosixSemaphore, releaseInAnotherProcessWakesAWait) {
    const std::string ping = uniqueName("ping");
    const std::string pong = uniqueName("pong");
    int error = 0;
    auto pingSemaphore = PosixSemaphore::create(ping, 0, error);
    auto pongSemaphore = PosixSemaphore::create(pong, 0, error);
    ASSERT_TRUE(pingSemaphore && pongSemaphore) << error;

    // The child exits with 1 when it cannot open a semaphore or its wait fails, and with 2 when
    // its release fails.
    const pid_t child = test::runInChild([&] {
        int childError = 0;
        auto in = PosixSemaphore::open(ping, childError);
        auto out = PosixSemaphore::open(pong, childError);
        if (!in || !out || in->wait(10s) != Wait::signalled) return 1;
        return out->release() ? 0 : 2;
    });
    // Lets the child block in its wait first, so that the release has to wake it rather than just
    // leave a count to be found.
    ASSERT_TRUE(test::waitUntilAsleep(child));
    EXPECT_TRUE(pingSemaphore->release());
    // pong is released only after the child's wait on ping has succeeded, so this answer proves
    // the wake-up across processes.
    EXPECT_EQ(pongSemaphore->wait(10s), Wait::signalled);
    EXPECT_EQ(test::exitStatusOf(child), 0);
}

TEST(PosixSemaphore, aMovedSemaphoreKeepsOwningTheName) {
    const std::string name = uniqueName();
    int error = 0;
    auto created = PosixSemaphore::create(name, 0, error);
    ASSERT_TRUE(created) << error;
    PosixSemaphore moved = std::move(*created);
    // Destroys the moved-from object while moved is still in use; the name must now belong to
    // moved alone.
    created.reset();
    EXPECT_TRUE(semaphoreFileExists(name)) << "the moved-from shell must not unlink";
    EXPECT_TRUE(moved.release());
    EXPECT_EQ(moved.wait(0ms), Wait::signalled);
}

} // namespace
} // namespace platform
