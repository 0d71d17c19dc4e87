/*
 * Exercises four kinds of byte storage behind one interface: growing or borrowed memory, a window
 * over another storage, registered resources, and files with locks. The tests run opens, transfers
 * and seeks in sequence, checking count, position and state along the way, so many checks rest on
 * what the step before left behind. A short transfer leaves a memory or file storage failed until
 * a seek from the start or the end succeeds, whereas a window clips the request and stays good.
 * The file tests work in a temporary folder, and two of them start a helper program that holds a
 * lock from another process.
 */
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "FilesTestSupport.h"
#include "kv70/platform/FileStorage.h"
#include "kv70/platform/MemoryStorage.h"
#include "kv70/platform/RangeLimitingStorage.h"
#include "kv70/platform/ResourceStorage.h"
#include "platform/testing/ChildProcess.h"

using namespace Zh::Zbl;
using namespace std::chrono_literals;
using files_test::utf8;

// One byte more than the capacity costs one whole step: 0x40000 + 0x40000 = 0x80000. The position
// 0x40001 lies below that, so the state is good and not end.
TEST(MemoryStorage, growsByWholeStepsAndReportsItsPosition) {
    MemoryStorage storage;
    ASSERT_TRUE(storage.openGrowing(IStorage::kReadWrite, 0x40000, 0x40000));
    const std::vector<std::uint8_t> bytes(0x40001, 7);
    EXPECT_EQ(storage.write(bytes.data(), 0x40001), 0x40001u);
    EXPECT_EQ(storage.capacity(), 0x80000u);
    EXPECT_EQ(storage.tell(), 0x40001);
    EXPECT_EQ(storage.state(), IStorage::kGood);
    // Index 0x40000 is the last byte written and the first one inside the added step.
    EXPECT_EQ(storage.data()[0x40000], 7) << "the bytes before the position survive the growth";

    MemoryStorage fromStep;
    fromStep.openGrowing(IStorage::kReadWrite, 0, 100);
    EXPECT_EQ(fromStep.capacity(), 100u) << "an initial size of 0 starts with one step";
}

// Each round adds the capacity times the factor, cut to a whole number, until the write fits: 100
// with 0.1 goes through 110, 121, 133 and 146 to 160 for 150 bytes. Where a round adds nothing or
// the product is out of range, the capacity becomes exactly what the write needs, so the loop
// cannot run forever.
TEST(MemoryStorage, growsByAFactorUntilTheWriteFits) {
    const struct {
        std::uint32_t initial;
        float factor;
        std::uint32_t count;
        // Smaller than count only in the rows with factor 0 and NaN: the capacity stays 10, so 10
        // of the 20 bytes go in and the storage fails.
        std::uint32_t written;
        std::uint32_t capacity;
        // The end state marks the rows where the bytes written fill the capacity exactly; 160 and
        // 20 leave room behind the position and stay good.
        std::int32_t state;
        const char* catches;
    } cases[] = {
        {100, 0.1f, 150, 150, 160, IStorage::kGood, "repeated rounds of the truncated product"},
        {10, 1.0f, 15, 15, 20, IStorage::kGood, "doubling"},
        {0, 0.1f, 10, 10, 10, IStorage::kEnd, "from capacity 0 the growth still ends"},
        {1, 0.1f, 5, 5, 5, IStorage::kEnd, "a factor too small to add a byte still ends"},
        {10, 0.0f, 20, 10, 10, IStorage::kFailed, "no step and no factor: what fits is written"},
        {10, 1e30f, 15, 15, 15, IStorage::kEnd, "a product beyond any capacity takes what is needed"},
        {10, std::numeric_limits<float>::infinity(), 15, 15, 15, IStorage::kEnd, "an infinite factor"},
        {0, std::numeric_limits<float>::infinity(), 15, 15, 15, IStorage::kEnd, "an infinite factor from 0"},
        {10, std::numeric_limits<float>::quiet_NaN(), 20, 10, 10, IStorage::kFailed,
         "a factor that is no number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        MemoryStorage storage;
        // Zero times infinity is not a number, yet that row has to grow, while a factor that is
        // itself not a number must not. The factor therefore decides whether growth is allowed,
        // not the product.
        storage.openGrowingByFactor(IStorage::kReadWrite, c.initial, c.factor);
        const std::vector<std::uint8_t> bytes(c.count, 1);
        EXPECT_EQ(storage.write(bytes.data(), c.count), c.written);
        EXPECT_EQ(storage.capacity(), c.capacity);
        EXPECT_EQ(storage.state(), c.state);
    }
}

// One storage over 10 bytes is carried through the whole test, so moving a step changes the
// position and state that later checks expect.
TEST(MemoryStorage, statesFollowTheEndAndFailures) {
    std::uint8_t memory[10] = {};
    MemoryStorage storage;
    EXPECT_EQ(storage.tell64(), -1) << "closed";
    storage.seek64(0, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kClosed) << "a seek does not open a closed storage";

    storage.openExternal(IStorage::kReadWrite, memory, sizeof memory);
    storage.seek64(8, IStorage::kFromStart);
    const char five[] = "abcde";
    // From position 8 only two of the five bytes fit: 'a' goes to index 8 and 'b' to index 9.
    EXPECT_EQ(storage.write(five, 5), 2u) << "a short write answers what was written";
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    EXPECT_EQ(memory[9], 'b');

    storage.seek64(0, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kGood) << "a good seek ends the failure";
    std::uint8_t into[10];
    // Taking exactly the 10 bytes that exist succeeds and stops at the end. Only the next request,
    // for a byte that is not there, turns the end into a failure.
    EXPECT_EQ(storage.read(into, 10), 10u);
    EXPECT_EQ(storage.state(), IStorage::kEnd) << "reading up to the capacity";
    EXPECT_EQ(storage.read(into, 1), 0u);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    // Offset 0 would keep the valid position 10, so nothing but the failed state can make this
    // seek ineffective.
    storage.seek64(0, IStorage::kFromCurrent);
    EXPECT_EQ(storage.state(), IStorage::kFailed) << "a relative seek of a failed storage does nothing";
    EXPECT_EQ(storage.read(into, 1), 0u) << "a failed storage refuses transfers";

    storage.seek64(10, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kEnd);
    // Moves away from the end first, so that the refused seek to 11 has a distinct position, 4, to
    // leave untouched.
    storage.seek64(4, IStorage::kFromStart);
    storage.seek64(11, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    EXPECT_EQ(storage.tell64(), 4) << "a seek outside leaves the position";
    // Offsets from the end are added to it: 10 - 3 = 7. Then 7 - 5 = 2, and 2 - 8 = -6 is refused,
    // so the position stays 2 and 8 bytes remain.
    storage.seek64(-3, IStorage::kFromEnd);
    EXPECT_EQ(storage.tell64(), 7);
    storage.seek64(-5, IStorage::kFromCurrent);
    EXPECT_EQ(storage.state(), IStorage::kGood);
    storage.seek64(-8, IStorage::kFromCurrent);
    EXPECT_EQ(storage.state(), IStorage::kFailed) << "below the start";
    EXPECT_EQ(storage.bytesRemaining(), 8);

    storage.close();
    EXPECT_EQ(storage.state(), IStorage::kClosed);
    EXPECT_EQ(storage.mode(), 0);
    // Only 4 of the array's 10 bytes are handed over. The size passed in is the limit, so asking
    // for 8 delivers 4 and fails.
    storage.openExternal(IStorage::kRead, memory, 4);
    std::uint8_t big[8];
    EXPECT_EQ(storage.read(big, 8), 4u) << "a read past the end delivers what exists";
    EXPECT_EQ(storage.state(), IStorage::kFailed);
}

// There is no close between the two opens, so the second one has to release the 64-byte buffer
// itself. The new capacity is the new initial size, not a growth of the old one.
TEST(MemoryStorage, reopeningReleasesAnOwnedBuffer) {
    MemoryStorage storage;
    storage.openGrowing(IStorage::kReadWrite, 64, 64);
    storage.openGrowingByFactor(IStorage::kReadWrite, 32, 0.5f); // leaks nothing (checked by the sanitizers)
    EXPECT_EQ(storage.capacity(), 32u);
}

// The window covers inner positions 100 to 150 and counts from its own start, so inner position
// 140 shows as 40 with 10 bytes left.
TEST(RangeLimitingStorage, clipsReadsToItsWindow) {
    std::vector<std::uint8_t> bytes(200);
    // Each byte holds its own index, so the first byte read tells which inner position it came
    // from.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    MemoryStorage inner;
    inner.openExternal(IStorage::kRead, bytes.data(), 200);
    inner.seek64(140, IStorage::kFromStart);

    RangeLimitingStorage window;
    ASSERT_TRUE(window.open(100, 50, &inner, false));
    EXPECT_EQ(window.mode(), IStorage::kRead);
    EXPECT_EQ(window.tell64(), 40);
    EXPECT_EQ(window.bytesRemaining(), 10);
    std::uint8_t into[20] = {};
    // The inner storage has 60 bytes left and could deliver all 20, so the cut to 10 is the
    // window's own doing.
    EXPECT_EQ(window.read(into, 20), 10u);
    EXPECT_EQ(into[0], 140);
    EXPECT_EQ(window.state(), IStorage::kGood) << "a clipped read keeps the window's state";
    EXPECT_EQ(window.read(into, 1), 0u) << "nothing past the window";

    // A positive offset from the end goes backwards here, the opposite sign to the memory storage:
    // 150 - 10 = 140. The later offset 60 would land on 90, before the window's start.
    window.seek64(10, IStorage::kFromEnd);
    EXPECT_EQ(inner.tell64(), 140) << "from the end counts back from the window's end";
    window.seek64(0, IStorage::kFromEnd);
    EXPECT_EQ(window.state(), IStorage::kEnd);
    window.seek64(5, IStorage::kFromStart);
    EXPECT_EQ(inner.tell64(), 105);
    EXPECT_EQ(window.state(), IStorage::kGood);
    // The inner position goes from 105 to 103, which is 3 in the window's own count.
    window.seek64(-2, IStorage::kFromCurrent);
    EXPECT_EQ(window.tell64(), 3) << "a negative offset is taken relative to the current position";
    window.seek64(-1, IStorage::kFromStart);
    EXPECT_EQ(window.state(), IStorage::kFailed);
    window.seek64(60, IStorage::kFromEnd);
    EXPECT_EQ(window.state(), IStorage::kFailed) << "beyond the window's length";
    // Ten back from 103 is 93, below the window's start at 100. Afterwards tell64 answers -1,
    // whereas a memory storage still answers its old position after a refused seek.
    window.seek64(-10, IStorage::kFromCurrent);
    EXPECT_EQ(window.state(), IStorage::kFailed) << "outside the window";
    EXPECT_EQ(window.tell64(), -1);
}

// Opening a window does not move the inner storage, which must already stand between the window's
// start and end. With 100 and a length of 50, position 99 and 151 are refused and 150 is accepted.
TEST(RangeLimitingStorage, opensOnlyAroundItsInnerPosition) {
    std::vector<std::uint8_t> bytes(200, 1);
    MemoryStorage inner;
    inner.openExternal(IStorage::kRead, bytes.data(), 200);
    inner.seek64(99, IStorage::kFromStart);
    RangeLimitingStorage window;
    EXPECT_FALSE(window.open(100, 50, &inner, false));
    EXPECT_EQ(window.state(), IStorage::kClosed);
    inner.seek64(151, IStorage::kFromStart);
    EXPECT_FALSE(window.open(100, 50, &inner, false));
    inner.seek64(150, IStorage::kFromStart);
    EXPECT_TRUE(window.open(100, 50, &inner, false)) << "the window's end is inside";

    // A new storage stands at 0, outside 10 to 15, so the open is refused. As the last argument
    // passes ownership even then, the pointer must not be used or deleted after the call.
    auto* owned = new MemoryStorage;
    owned->openExternal(IStorage::kRead, bytes.data(), 200);
    EXPECT_FALSE(window.open(10, 5, owned, true)) << "a refused window deletes what it was given to own";

    // The window owns this storage once opened, so the raw pointer is good for checks only while
    // the window lives. A length of 0 sets no end: 64 bytes asked from position 150 run into the
    // inner end at 200, which gives 50 and fails the inner storage.
    auto* passThrough = new MemoryStorage;
    passThrough->openExternal(IStorage::kRead, bytes.data(), 200);
    passThrough->seek64(150, IStorage::kFromStart);
    RangeLimitingStorage open;
    ASSERT_TRUE(open.open(100, 0, passThrough, true));
    std::uint8_t into[64];
    EXPECT_EQ(open.read(into, 64), 50u) << "without a length reads go to the inner storage unchanged";
    EXPECT_EQ(passThrough->state(), IStorage::kFailed);
}

// A resource is found by module, type and either a number or a name, and all of these have to
// match.
TEST(ResourceStorage, readsRegisteredModuleResources) {
    static const char kPicture[] = "picture bytes";
    static const char kFont[] = "font";
    const std::uintptr_t module = 0x5150;
    // Leaves out the literal's terminating zero, so the resource is 13 bytes long.
    ASSERT_TRUE(registerModuleResource(module, "PICTURE", 7, kPicture, sizeof kPicture - 1));
    ASSERT_TRUE(registerModuleResource(module, "FNT", "MAIN", kFont, 4));
    EXPECT_FALSE(registerModuleResource(module, "FNT", "MAIN", kFont, 4)) << "a name is taken once";

    ResourceStorage storage;
    // Opening takes the number or name before the type, while registering takes the type first.
    EXPECT_FALSE(storage.openById(module, 8, "PICTURE"));
    EXPECT_FALSE(storage.openById(module + 1, 7, "PICTURE")) << "another module's resources";
    EXPECT_FALSE(storage.openById(module, 7, "FNT"));
    EXPECT_FALSE(storage.openMemory(nullptr, 3));
    ASSERT_TRUE(storage.openById(module, 7, "PICTURE"));
    EXPECT_EQ(storage.mode(), IStorage::kRead);
    // Zeroed, so that the seven bytes read are followed by a terminator when a string is made from
    // them.
    char into[32] = {};
    EXPECT_EQ(storage.read(into, 7), 7u);
    EXPECT_EQ(std::string(into), "picture");
    EXPECT_EQ(storage.tell64(), 7);
    // The position is 7 of 13, so there would be room for the byte; the refusal comes from the
    // storage being read-only.
    EXPECT_EQ(storage.write("x", 1), 0u) << "resources are read-only";
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    EXPECT_EQ(std::string(kPicture), "picture bytes");
    storage.seek64(0, IStorage::kFromEnd);
    EXPECT_EQ(storage.state(), IStorage::kEnd);

    ResourceStream stream;
    ASSERT_TRUE(stream.open(module, 7, "PICTURE"));
    EXPECT_EQ(stream.readInt8(), 'p');
    ResourceStorage named;
    ASSERT_TRUE(named.openByName(module, "MAIN", "FNT"));
    EXPECT_EQ(named.read(into, 10), 4u);
    // Registrations outlive the storages that read them. Without this call a second run in the
    // same process would find the names taken and stop at the first assertion.
    unregisterModuleResources(module);
    EXPECT_FALSE(named.openByName(module, "MAIN", "FNT"));
}

// GoogleTest builds a new fixture for each test, so the tests do not see each other's files.
// path() makes the path a storage takes by appending the name directly to the folder's text, while
// folder.system() gives the form used for direct file system calls.
class FileStorageTest : public ::testing::Test {
protected:
    // The types have to be registered before an open, because creating a file or writing it whole
    // is refused for an unregistered extension.
    void SetUp() override { files_test::ensureStandardTypes(); }
    Path path(const char16_t* name) const { return Path(folder.text() + name); }

    files_test::TempFolder folder;
};

// A refusal caused by the mode, the extension or a missing file leaves the storage closed. An
// unmapped volume, like a lock held elsewhere, leaves it failed instead.
TEST_F(FileStorageTest, opensOnlyWhatItsModeAllows) {
    ASSERT_EQ(::mkdir(folder.system("sub").c_str(), 0777), 0);
    const struct {
        const char16_t* name;
        std::int32_t mode;
        bool expected;
        const char* created; // a file that exists afterwards, or null when none may
        const char* catches;
    } cases[] = {
        {u"sub\\", IStorage::kWrite, false, nullptr, "writing a folder path"},
        {u"sub\\", IStorage::kRead, false, nullptr, "reading a folder"},
        {u"new.wav", IStorage::kReadWrite, true, "new.wav",
         "a missing typed file is created for reading and writing"},
        {u"out.aif", IStorage::kWrite, true, "out.aif", "and for writing"},
        {u"new.qqq", IStorage::kWrite, false, nullptr, "an unregistered extension cannot be written whole"},
        {u"new.qqq", IStorage::kReadWrite, false, nullptr, "nor created"},
        {u"none.wav", IStorage::kRead, false, nullptr, "reading a missing file"},
        {u"none.wav", 0, false, nullptr, "mode 0"},
        {u"none.wav", 4, false, nullptr, "mode 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        FileStorage storage;
        EXPECT_EQ(storage.open(path(c.name), c.mode, FileStorage::kNoLock), c.expected);
        // A file just created is good and not at its end, although its position and size are both
        // 0.
        EXPECT_EQ(storage.state(), c.expected ? IStorage::kGood : IStorage::kClosed);
        if (c.created) {
            EXPECT_TRUE(std::filesystem::exists(folder.system(c.created)));
            EXPECT_EQ(storage.size(), 0);
        }
    }
    // A refused open must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.system("new.qqq")));
    EXPECT_FALSE(std::filesystem::exists(folder.system("none.wav")));

    FileStorage unmapped;
    EXPECT_FALSE(unmapped.open(Path(u"Q:\\x.wav"), IStorage::kRead, FileStorage::kNoLock));
    EXPECT_EQ(unmapped.state(), IStorage::kFailed) << "a volume that maps nowhere fails like a missing one";
    EXPECT_EQ(unmapped.tell64(), -1);
}

TEST_F(FileStorageTest, readsWritesAndSeeksWithItsStates) {
    FileStorage storage;
    ASSERT_TRUE(storage.open(path(u"data.wav"), IStorage::kWrite, FileStorage::kNoLock));
    EXPECT_EQ(storage.write("abcdef", 6), 6u);
    EXPECT_EQ(storage.tell64(), 6);
    EXPECT_EQ(storage.size(), 6) << "the size is read again while writing";
    EXPECT_EQ(utf8(storage.path().fullPath()), utf8(folder.text() + u"data.wav"));
    storage.close();
    EXPECT_EQ(storage.state(), IStorage::kClosed);
    EXPECT_TRUE(storage.path().isEmpty());

    ASSERT_TRUE(storage.open(path(u"data.wav"), IStorage::kReadWrite, FileStorage::kNoLock));
    EXPECT_EQ(storage.size(), 6);
    char into[8] = {};
    // Reads and writes share one position: "ab" is read from 0, "XY" replaces "cd" at 2, and "ef"
    // is read from 4. That leaves the position at 6, the file's size, so one more byte fails.
    EXPECT_EQ(storage.read(into, 2), 2u);
    EXPECT_EQ(storage.write("XY", 2), 2u) << "writing right after reading";
    EXPECT_EQ(storage.read(into, 2), 2u) << "and reading right after writing";
    EXPECT_EQ(std::string(into, 2), "ef");
    EXPECT_EQ(storage.read(into, 1), 0u);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    storage.seek64(0, IStorage::kFromCurrent);
    EXPECT_EQ(storage.state(), IStorage::kFailed) << "a relative seek of a failed storage does nothing";
    storage.seek64(-1, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    storage.seek64(0, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kGood);
    EXPECT_EQ(storage.bytesRemaining(), 6);
    EXPECT_EQ(storage.read(into, 6), 6u);
    EXPECT_EQ(std::string(into, 6), "abXYef");
    storage.seek64(-2, IStorage::kFromEnd);
    EXPECT_EQ(storage.tell(), 4);
    storage.close();

    // The file still holds six bytes here. Opening it with kReadWrite above kept them, while
    // kWrite alone empties it.
    ASSERT_TRUE(storage.open(path(u"data.wav"), IStorage::kWrite, FileStorage::kNoLock));
    EXPECT_EQ(storage.size(), 0) << "writing a whole file truncates it";
    storage.flush();
    EXPECT_EQ(storage.state(), IStorage::kGood);
    storage.close();
    // The storage was closed, so the flush changes its state from closed to failed.
    storage.flush();
    EXPECT_EQ(storage.state(), IStorage::kFailed) << "flushing without a file";
}

TEST_F(FileStorageTest, aShortWriteAnswersTheCountWritten) {
    // The file size limit makes the system refuse every byte past 1000.
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit come back as
    // an error that the storage can report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    FileStorage storage;
    std::uint32_t written = 0;
    // A plain if, because a failed ASSERT would return early and leave the limit and the signal
    // setting changed for later tests. The checks come after both are restored, since the limit
    // applies to every file the process writes.
    if (storage.open(path(u"big.wav"), IStorage::kWrite, FileStorage::kNoLock)) {
        const std::vector<char> bytes(100000, 'x');
        written = storage.write(bytes.data(), 100000);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(written, 1000u);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
}

// Holder and contenders live in one process, so the lock has to conflict between two separate
// opens and not just between processes.
TEST_F(FileStorageTest, aLockHeldElsewhereRefusesTheOpenAndKeepsTheFile) {
    files_test::writeFile(folder.system("locked.wav"), "keep me");
    FileStorage holder;
    ASSERT_TRUE(holder.open(path(u"locked.wav"), IStorage::kRead, FileStorage::kLockOrFail));
    EXPECT_TRUE(holder.isLocked());
    const struct {
        std::int32_t mode;
        std::int32_t lock;
        const char* catches;
    } cases[] = {
        {IStorage::kRead, FileStorage::kLockOrFail, "a second lock"},
        {IStorage::kWrite, FileStorage::kLockOrFail, "writing under a lock"},
        {IStorage::kWrite, FileStorage::kNoLock, "writing the whole file without a lock of its own"},
        {IStorage::kReadWrite, FileStorage::kLockOrFail, "reading and writing under a lock"},
    };
    // The content is read after each try, since an open that truncated first and tested the lock
    // second would also be refused, but with the file already emptied.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        FileStorage other;
        EXPECT_FALSE(other.open(path(u"locked.wav"), c.mode, c.lock));
        EXPECT_EQ(other.state(), IStorage::kFailed);
        EXPECT_EQ(files_test::readFile(folder.system("locked.wav")), "keep me");
    }
    // This reader stays open while the last storage takes its lock; holding none itself, it does
    // not stand in the way.
    FileStorage reader;
    EXPECT_TRUE(reader.open(path(u"locked.wav"), IStorage::kRead, FileStorage::kNoLock))
        << "readers need no lock";
    holder.close();
    FileStorage next;
    EXPECT_TRUE(next.open(path(u"locked.wav"), IStorage::kReadWrite, FileStorage::kLockOrFail));
}

TEST_F(FileStorageTest, anotherProcessHoldingTheLockKeepsTheFileWhole) {
    files_test::writeFile(folder.system("shared.wav"), "keep me");
    platform::testing::ChildProcess child(FILE_LOCK_HOLDER_PATH, {folder.system("shared.wav"), "60000"});
    ASSERT_TRUE(child.started());
    // The line tells that the child has the lock. Without waiting for it, the opens below could
    // come first and empty the file.
    const std::optional<std::string> line = child.readLine(10s);
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->substr(0, 6), "locked");

    // Writing the whole file heeds another process's lock even when it asks for none itself.
    for (const std::int32_t lock : {FileStorage::kNoLock, FileStorage::kLockOrFail}) {
        SCOPED_TRACE(lock);
        FileStorage writer;
        EXPECT_FALSE(writer.open(path(u"shared.wav"), IStorage::kWrite, lock));
        EXPECT_EQ(writer.state(), IStorage::kFailed);
        EXPECT_EQ(files_test::readFile(folder.system("shared.wav")), "keep me") << "never truncated";
    }
    // The child gets no chance to release the lock itself. The wait makes sure that the process
    // has ended before the next open tries for the lock.
    child.kill();
    child.wait(10s);
    FileStorage writer;
    EXPECT_TRUE(writer.open(path(u"shared.wav"), IStorage::kWrite, FileStorage::kLockOrFail))
        << "the lock ends with its process";
}

TEST_F(FileStorageTest, waitingForALockGetsItWhenTheOtherProcessLetsGo) {
    files_test::writeFile(folder.system("wait.wav"), "abc");
    platform::testing::ChildProcess child(FILE_LOCK_HOLDER_PATH, {folder.system("wait.wav"), "200"});
    ASSERT_TRUE(child.started());
    const std::optional<std::string> line = child.readLine(10s);
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->substr(0, 6), "locked");
    FileStorage storage;
    // Blocks while the child holds the lock, where kLockOrFail would be refused at once.
    EXPECT_TRUE(storage.open(path(u"wait.wav"), IStorage::kReadWrite, FileStorage::kLockAndWait));
    // Exit code 0 shows that the child finished by itself.
    EXPECT_EQ(child.wait(10s), std::optional<int>(0)) << "the holder had let go before the open returned";
}
