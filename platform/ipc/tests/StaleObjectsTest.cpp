/*
 * Checks removeStaleObjects(), which walks the owner marks in the runtime folder and removes the
 * objects whose owner is dead, together with their marks. Stale objects are made by a child
 * process that creates one and exits without closing it; live ones are held by the test itself.
 * Each test uses a private runtime folder, so the counts in the returned sweep cover its own marks
 * alone. Shared memory and semaphores still live in the machine-wide /dev/shm, hence the unique
 * names and the explicit cleanup where a sweep has to leave an object behind.
 */
#include "platform/ipc/StaleObjects.h"

#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/PosixSemaphore.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/src/OwnerMark.h"
#include "platform/ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {
namespace {

using test::uniqueName;
using Kind = NamedObjectKind;
namespace fs = std::filesystem;

constexpr std::size_t kMemorySize = 64;
constexpr uid_t kNobody = 65534;

/** Where each kind's object and owner mark live; the runtime folder is the test's own. */
struct Place {
    Kind kind;
    const char* what;
    std::string (*object)(const testing::PrivateRuntimeFolder& runtime, const std::string& name);
    std::string (*mark)(const testing::PrivateRuntimeFolder& runtime, const std::string& name);
};

// The live-owner test picks entries by position (0 shared memory, 1 semaphore, 2 local socket), so
// the order matters. The object paths of shared memory and semaphores ignore the runtime folder,
// but their marks lie inside it.
const Place kPlaces[] = {
    {Kind::sharedMemory, "shared memory", [](const auto&, const std::string& n) { return "/dev/shm/" + n; },
     [](const auto& r, const std::string& n) { return r.ownersFolder() + "/shm." + n; }},
    {Kind::semaphore, "a semaphore", [](const auto&, const std::string& n) { return "/dev/shm/sem." + n; },
     [](const auto& r, const std::string& n) { return r.ownersFolder() + "/sem." + n; }},
    {Kind::localSocket, "a local socket",
     [](const auto& r, const std::string& n) { return r.folder() + "/pipe." + n; },
     [](const auto& r, const std::string& n) { return r.ownersFolder() + "/pipe." + n; }},
};

// lstat looks at the entry itself, so a symbolic link counts as present even when its target is
// gone. The case with a mark that is a link depends on this.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/** Makes the object in a child that then dies without closing it, as a crash leaves it: the object and
    its owner mark stay, and nobody holds the mark. */
bool leaveStale(Kind kind, const std::string& name) {
    const pid_t child = test::runInChild([kind, &name] {
        int error = 0;
        // Held until the end: the child never closes them.
        std::optional<SharedMemory> memory;
        std::optional<PosixSemaphore> semaphore;
        std::optional<LocalSocketServer> server;
        // One of the three optionals gets filled. _exit then skips the destructors, which would
        // otherwise unlink the object and its mark, and its status tells the parent whether
        // creation worked.
        switch (kind) {
        case Kind::sharedMemory:
            memory = SharedMemory::create(name, kMemorySize, error);
            break;
        case Kind::semaphore:
            semaphore = PosixSemaphore::create(name, 0, error);
            break;
        case Kind::localSocket:
            server = LocalSocketServer::create(name, error);
            break;
        }
        ::_exit(memory || semaphore || server ? 0 : 1);
        return 1;
    });
    return test::exitStatusOf(child) == 0;
}

/** Unlinks the shared memory object of that name when the test ends, however it ends. */
class ObjectCleanup {
public:
    explicit ObjectCleanup(std::string objectName) : name(std::move(objectName)) {}
    // If the object has already gone, shm_unlink merely fails and the result is ignored.
    ~ObjectCleanup() { ::shm_unlink(("/" + name).c_str()); }
    // A copy would unlink the name when it dies, while the original still needs the object.
    ObjectCleanup(const ObjectCleanup&) = delete;
    ObjectCleanup& operator=(const ObjectCleanup&) = delete;

    const std::string name;
};

TEST(StaleObjects, removesWhatADeadOwnerLeftOfEachKindWithItsMark) {
    const testing::PrivateRuntimeFolder runtime;
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.what);
        // The position in the table makes the name differ from one kind to the next.
        const std::string name = uniqueName(std::to_string(&p - kPlaces));
        ASSERT_TRUE(leaveStale(p.kind, name));
        // Both must exist before the sweep, or their absence afterwards would prove nothing.
        ASSERT_TRUE(exists(p.object(runtime, name)));
        ASSERT_TRUE(exists(p.mark(runtime, name)));

        const StaleObjectSweep sweep = removeStaleObjects();
        EXPECT_EQ(sweep.removed, 1u);
        EXPECT_TRUE(sweep.isComplete);
        EXPECT_FALSE(exists(p.object(runtime, name)));
        EXPECT_FALSE(exists(p.mark(runtime, name)));
    }
}

TEST(StaleObjects, leavesWhatALiveOwnerHoldsOrIsAboutToCreate) {
    const testing::PrivateRuntimeFolder runtime;
    int error = 0;
    // All three stay open until the test ends, so their marks are held during the sweep.
    auto memory = SharedMemory::create(uniqueName("m"), kMemorySize, error);
    auto semaphore = PosixSemaphore::create(uniqueName("s"), 0, error);
    auto server = LocalSocketServer::create(uniqueName("p"), error);
    ASSERT_TRUE(memory && semaphore && server) << error;
    // A creator between taking its mark and making its object.
    const std::string starting = uniqueName("starting");
    // This mark has no object behind it. The sweep must go by whether the mark is held, not by
    // whether the object exists, or it would take the name from a creator that is just starting.
    detail::OwnerMark startingMark;
    ASSERT_EQ(detail::OwnerMark::claim("shm", starting, startingMark, error),
              detail::OwnerMark::Claim::owned);

    const StaleObjectSweep sweep = removeStaleObjects();
    EXPECT_EQ(sweep.removed, 0u);
    // Three objects plus the mark without an object make four live owners.
    EXPECT_EQ(sweep.live, 4u);
    EXPECT_TRUE(exists(kPlaces[0].object(runtime, memory->name())));
    EXPECT_TRUE(exists(kPlaces[1].object(runtime, semaphore->name())));
    // uniqueName() has to give the same name again for the same suffix, since the path is built
    // from a second call.
    EXPECT_TRUE(exists(kPlaces[2].object(runtime, uniqueName("p"))));
    EXPECT_TRUE(exists(kPlaces[0].mark(runtime, starting)));
    int openError = 0;
    EXPECT_TRUE(SharedMemory::open(memory->name(), kMemorySize, openError))
        << "the live object is still served";
}

TEST(StaleObjects, touchesNothingWithoutAMarkOfOursNorAnyObjectOfAnotherUser) {
    const testing::PrivateRuntimeFolder runtime;
    const bool isRoot = ::geteuid() == 0;
    // `prepare` returns whether the setup worked. `isMarkLeft` tells the two outcomes apart: a
    // genuine stale mark of this user is removed even when its object is refused, whereas a mark
    // that is itself foreign or a link stays where it is.
    struct Case {
        const char* what;
        bool needsRoot;
        bool (*prepare)(const std::string& owners, const std::string& name);
        bool isMarkLeft;
    };
    const Case cases[] = {
        {"another user's object under a stale mark of ours", true,
         [](const std::string&, const std::string& name) {
             if (!leaveStale(Kind::sharedMemory, name)) return false;
             const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
             // Both conditions matter: chown is tried on a valid descriptor only, and the
             // descriptor is closed whether or not the handover worked.
             const bool handed = fd >= 0 && ::fchown(fd, kNobody, kNobody) == 0;
             if (fd >= 0) ::close(fd);
             return handed;
         },
         false},
        {"an object that others may write, under a stale mark of ours", false,
         [](const std::string&, const std::string& name) {
             if (!leaveStale(Kind::sharedMemory, name)) return false;
             // The owner stays the same and just the mode changes to 0666, so the write permission
             // for others is the sole reason to leave the object.
             return ::chmod(("/dev/shm/" + name).c_str(), 0666) == 0;
         },
         false},
        {"a mark that another user's file stands in for", true,
         [](const std::string& owners, const std::string& name) {
             if (!leaveStale(Kind::sharedMemory, name)) return false;
             return ::chown((owners + "/shm." + name).c_str(), kNobody, kNobody) == 0;
         },
         true},
        {"a mark that is a link to the object", false,
         [](const std::string& owners, const std::string& name) {
             if (!leaveStale(Kind::sharedMemory, name)) return false;
             const std::string mark = owners + "/shm." + name;
             // The link leads to a plain file of this user, so a sweep that followed it would see
             // nothing odd. Only a look at the entry itself reveals the link.
             return ::unlink(mark.c_str()) == 0 && ::symlink(("/dev/shm/" + name).c_str(), mark.c_str()) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !isRoot) {
            std::puts("only root can hand a file to another user: case skipped");
            continue;
        }
        // Declared before `prepare` runs, so that the object is unlinked even if the setup fails
        // halfway and the assertion leaves the test.
        const ObjectCleanup object(uniqueName(std::to_string(&c - cases)));
        ASSERT_TRUE(c.prepare(runtime.ownersFolder(), object.name));

        removeStaleObjects();
        EXPECT_TRUE(exists("/dev/shm/" + object.name)) << "the object is left";
        EXPECT_EQ(exists(runtime.folder() + "/owners/shm." + object.name), c.isMarkLeft);
    }

    // No mark is ever made for this object, so a sweep that starts from the marks has no way to
    // reach it.
    const ObjectCleanup unmarked(uniqueName("unmarked"));
    const int fd = ::shm_open(("/" + unmarked.name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    removeStaleObjects();
    EXPECT_TRUE(exists("/dev/shm/" + unmarked.name)) << "an object without a mark of ours is never touched";
}

TEST(StaleObjects, removesOnlyTheNamesSelectedAndStopsAtTheLimit) {
    const testing::PrivateRuntimeFolder runtime;
    std::vector<std::string> names;
    for (const char* suffix : {"a", "b", "c"}) {
        names.push_back(uniqueName(suffix));
        ASSERT_TRUE(leaveStale(Kind::sharedMemory, names.back()));
    }
    const auto isLeft = [&](const std::string& name) { return exists("/dev/shm/" + name); };

    // The selector sees kind and name. Three stale marks exist, but one matches, so one object
    // goes and two stay.
    StaleObjectSweep sweep = removeStaleObjects(
        [&](Kind kind, const std::string& name) { return kind == Kind::sharedMemory && name == names[0]; });
    EXPECT_EQ(sweep.removed, 1u);
    EXPECT_FALSE(isLeft(names[0]));
    EXPECT_TRUE(isLeft(names[1]) && isLeft(names[2])) << "names not selected stay";

    // An empty selector means no filter, and the limit of 1 ends the sweep after one of the two
    // remaining marks, which is why it reports itself incomplete.
    sweep = removeStaleObjects({}, 1);
    EXPECT_FALSE(sweep.isComplete);
    EXPECT_EQ(sweep.removed, 1u);
    // The order in which marks are found is not fixed, so the test asks that exactly one of the
    // two is left, not which one.
    EXPECT_NE(isLeft(names[1]), isLeft(names[2])) << "one mark looked at, one object removed";

    // A later sweep without a limit picks up what the limited one left over.
    sweep = removeStaleObjects();
    EXPECT_TRUE(sweep.isComplete);
    EXPECT_FALSE(isLeft(names[1]) || isLeft(names[2]));
}

} // namespace
} // namespace platform
