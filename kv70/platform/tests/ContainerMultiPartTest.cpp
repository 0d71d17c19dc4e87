/*
 * Checks that a storage made of several part files behaves as one run of bytes: reads, writes and
 * seeks use positions over the whole run, and the storage picks the part. The fixture puts 150
 * bytes on disk as parts of 100 and 50, so position 100 is the boundary to cross; the two tests at
 * the end start without files and let a write create the parts. Calls leave a state, good, end or
 * failed, which is compared along with the byte counts. Written files are compared after close().
 */
#include <gtest/gtest.h>

#include "ContainerFixture.h"

using namespace Zh::Zbl;
using namespace container_test;

namespace {

// Steps by 7, which shares no factor with 256, so any 256 neighbouring bytes are all different and
// a read or write that lands one byte off shows up. pattern(150, 1) begins 1, 8, 15.
std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return bytes;
}

/** Two parts of 100 and 50 bytes holding one run of 150 bytes. */
class MultiPartStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        whole = pattern(150, 1);
        files_test::writeFile(storage.partPath(0), whole.substr(0, 100));
        files_test::writeFile(storage.partPath(1), whole.substr(100));
    }
    std::string readBytes(std::uint32_t count) {
        // The buffer is cut to the count that read() returns, so a short read shows as a shorter
        // string.
        std::string out(count, '\0');
        out.resize(storage.read(out.data(), count));
        return out;
    }

    // Declared before the storage, whose initializer asks it for a path; it also outlives the
    // storage, as members are destroyed in reverse order.
    files_test::TempFolder folder;
    PartFilesStorage storage{folder.system("bank")};
    std::string whole;
};

} // namespace

TEST_F(MultiPartStorageTest, readsOnePositionRangeThroughBothParts) {
    ASSERT_TRUE(storage.open(2, IStorage::kRead));
    EXPECT_EQ(storage.totalSize(), 150);
    storage.seek64(0, IStorage::kFromStart);
    // A single call takes the 100 bytes of part 0 and 20 of part 1.
    EXPECT_EQ(readBytes(120), whole.substr(0, 120));
    EXPECT_EQ(storage.state(), IStorage::kGood);
    EXPECT_EQ(storage.tell64(), 120);
    EXPECT_EQ(readBytes(30), whole.substr(120));
    EXPECT_EQ(storage.state(), IStorage::kEnd) << "a read that uses up the last bytes reaches the end";
    EXPECT_EQ(readBytes(1), "");
    EXPECT_EQ(storage.state(), IStorage::kEnd);
}

TEST_F(MultiPartStorageTest, readsOnFromAPartBoundary) {
    ASSERT_TRUE(storage.open(2, IStorage::kRead));
    EXPECT_EQ(readBytes(100), whole.substr(0, 100));
    // The end of a part reads as kEnd too: 50 bytes still remain in part 1, so kEnd alone does not
    // tell a caller that the run is used up.
    EXPECT_EQ(storage.state(), IStorage::kEnd);
    EXPECT_EQ(readBytes(10), whole.substr(100, 10)) << "the next read continues in part 1";
    EXPECT_EQ(storage.tell64(), 110);

    storage.seek64(100, IStorage::kFromStart);
    EXPECT_EQ(storage.currentPartIndex(), 0) << "a position at a part's end stays in that part";
    EXPECT_EQ(readBytes(10), whole.substr(100, 10));
    storage.seek64(101, IStorage::kFromStart);
    EXPECT_EQ(storage.currentPartIndex(), 1);
    EXPECT_EQ(readBytes(1), whole.substr(101, 1));
}

TEST_F(MultiPartStorageTest, seeksFromEachOrigin) {
    ASSERT_TRUE(storage.open(2, IStorage::kRead));
    storage.seek64(10, IStorage::kFromEnd);
    EXPECT_EQ(storage.tell64(), 140) << "whence 2 counts back from the end";
    storage.seek64(-50, IStorage::kFromCurrent);
    EXPECT_EQ(storage.tell64(), 90);
    // The relative seek went back over the boundary, 140 − 50 = 90, and the read crosses it
    // forward again with 10 bytes from each part.
    EXPECT_EQ(readBytes(20), whole.substr(90, 20));

    storage.seek64(-1, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    storage.seek64(151, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kFailed) << "a read-only storage has nothing past its last part";
    // 150 lies just behind the last byte and is allowed; this seek also ends the failed state left
    // by the one before.
    storage.seek64(150, IStorage::kFromStart);
    EXPECT_TRUE(storage.isGood());
    EXPECT_EQ(storage.tell64(), 150);
    EXPECT_FALSE(std::filesystem::exists(storage.partPath(2)));
}

TEST_F(MultiPartStorageTest, readsShortAndFailsPastTheLastPart) {
    ASSERT_TRUE(storage.open(2, IStorage::kReadWrite));
    storage.seek64(140, IStorage::kFromStart);
    // Ten bytes are left, so ten come back, and asking for more than that sets failed, whereas a
    // read of exactly the rest ends in kEnd.
    EXPECT_EQ(readBytes(20), whole.substr(140));
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    EXPECT_FALSE(std::filesystem::exists(storage.partPath(2)))
        << "a read never creates a part, even for writing";
}

TEST_F(MultiPartStorageTest, answersNoPositionBeforeAPartIsSelected) {
    PartFilesStorage closed(folder.system("other"));
    EXPECT_EQ(closed.tell64(), -1);
    EXPECT_EQ(closed.state(), IStorage::kFailed);
}

TEST_F(MultiPartStorageTest, refusesAnEmptyWrite) {
    ASSERT_TRUE(storage.open(2, IStorage::kReadWrite));
    // A count of 0 is answered as a failure, so a caller with nothing to write has to skip the
    // call to keep the state good.
    EXPECT_EQ(storage.write("x", 0), 0u);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
}

TEST_F(MultiPartStorageTest, writesAcrossAnExistingBoundaryWithoutGrowingTheEarlierPart) {
    ASSERT_TRUE(storage.open(2, IStorage::kReadWrite));
    storage.seek64(90, IStorage::kFromStart);
    const std::string bytes = pattern(20, 9);
    // Ten bytes overwrite positions 90 to 99 in part 0 and ten go to the front of part 1. Part 0
    // must stay 100 bytes long, or every position in part 1 would shift.
    EXPECT_EQ(storage.write(bytes.data(), 20), 20u);
    storage.close();
    std::string expected = whole;
    expected.replace(90, 20, bytes);
    EXPECT_EQ(files_test::readFile(storage.partPath(0)), expected.substr(0, 100));
    EXPECT_EQ(files_test::readFile(storage.partPath(1)), expected.substr(100));
}

TEST(MultiPartStorage, writesNewPartsOfTheFixedSize) {
    files_test::TempFolder folder;
    PartFilesStorage storage(folder.system("new"));
    // The third argument is the size at which a part is full: 2500 bytes become parts of 1000,
    // 1000 and 500.
    ASSERT_TRUE(storage.open(1, IStorage::kReadWrite, 1000));
    const std::string bytes = pattern(2500, 3);
    EXPECT_EQ(storage.write(bytes.data(), 2500), 2500u);
    EXPECT_EQ(storage.state(), IStorage::kGood);
    EXPECT_EQ(storage.tell64(), 2500);
    storage.close();
    EXPECT_EQ(files_test::readFile(storage.partPath(0)), bytes.substr(0, 1000));
    EXPECT_EQ(files_test::readFile(storage.partPath(1)), bytes.substr(1000, 1000));
    EXPECT_EQ(files_test::readFile(storage.partPath(2)), bytes.substr(2000));
}

TEST(MultiPartStorage, answersTheBytesWrittenWhenItCannotMoveOn) {
    files_test::TempFolder folder;
    PartFilesStorage storage(folder.system("full"));
    // Allows part 0 alone, so the write below has nowhere to go on after byte 1000.
    storage.maxParts = 1;
    ASSERT_TRUE(storage.open(1, IStorage::kReadWrite, 1000));
    const std::string bytes = pattern(1500, 4);
    EXPECT_EQ(storage.write(bytes.data(), 1500), 1000u) << "part 0 took 1000 bytes; they are not denied";
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    storage.seek64(1500, IStorage::kFromStart);
    EXPECT_EQ(storage.state(), IStorage::kFailed);
    EXPECT_EQ(storage.partCount(), 1)
        << "a seek that cannot have the next part leaves no slot that would count";
    storage.close();
    EXPECT_EQ(files_test::readFile(storage.partPath(0)), bytes.substr(0, 1000));
}
