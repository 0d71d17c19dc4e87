/*
 * Checks the binary writer in memory and on disk, by exact bytes and by reading back what was
 * written. The file tests use a fixture that gives each test its own temporary folder. They cover
 * the two modes: replacing a whole file, which takes effect when close() succeeds, and updating
 * one in place. Writers sit in their own blocks, so that each is destroyed before the file is
 * looked at or opened again, except where the unfinished state is the point.
 */
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/BinaryDataReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

class BinaryFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process ID and test name together keep parallel runs and different tests out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("dvl-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Reads the raw bytes without the project's own reader, so an error shared by reader and
    // writer cannot hide. Binary mode prevents newline translation.
    std::string contents(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder;
};

} // namespace

TEST(BinaryDataWriter, writesWhatTheReaderReads) {
    BinaryMemoryWriter writer;
    writer.writeTag("DQ", 3);
    writer.writeInt32(-123456);
    writer.writeFloat(0.1f);
    // In UTF-8 these five letters take seven bytes, so a length counted in letters would cut the
    // text and misplace what follows.
    writer.writeString("Grüße");
    writer.writeString("");
    ASSERT_TRUE(writer.good());
    // Two letters, two NULs and four version bytes make 8. The length is given because the literal
    // contains NULs.
    EXPECT_EQ(writer.bytes().substr(0, 8), std::string("DQ\0\0\x03\0\0\0", 8)) << "NUL padded, little-endian";

    BinaryMemoryReader reader(writer.bytes());
    EXPECT_TRUE(reader.expectTag("DQ"));
    EXPECT_EQ(reader.version(), 3);
    EXPECT_EQ(reader.readInt32(), -123456);
    EXPECT_EQ(reader.readFloat(), 0.1f);
    EXPECT_EQ(reader.readString(), "Grüße");
    EXPECT_EQ(reader.readString(), "");
    EXPECT_TRUE(reader.good());
}

TEST(BinaryDataWriter, aTagLongerThanFourCharactersIsCut) {
    BinaryMemoryWriter writer;
    writer.writeTag("DQBSX", 1);
    // The fifth letter is dropped and the version follows directly, so the header stays 8 bytes
    // long.
    EXPECT_EQ(writer.bytes(), std::string("DQBS\x01\0\0\0", 8));
}

TEST_F(BinaryFileWriterTest, aWholeFileSaveLeavesNoStaleTail) {
    const std::string path = (folder / "preset.dqp").string();
    {
        BinaryFileWriter writer(path);
        writer.writeTag("DZNr", 1);
        writer.writeString("a long preset name");
        ASSERT_TRUE(writer.close());
    }
    {
        // The first save is 30 bytes long: an 8-byte header, a 4-byte count and 18 letters. This
        // one is 8, so bytes left over from the first would show up in the comparison.
        BinaryFileWriter writer(path);
        writer.writeTag("DZNr", 1);
        ASSERT_TRUE(writer.close());
    }
    EXPECT_EQ(contents("preset.dqp"), std::string("DZNr\x01\0\0\0", 8));
}

TEST_F(BinaryFileWriterTest, aWholeFileSaveReplacesTheFileOnlyWhenItIsClosedComplete) {
    const std::string path = (folder / "preset.dqp").string();
    {
        BinaryFileWriter writer(path);
        writer.writeTag("DZNr", 1);
        ASSERT_TRUE(writer.close());
    }
    {
        BinaryFileWriter writer(path);
        writer.writeTag("DZNr", 2);
        writer.writeString("half of a save");
        // The check runs while the second writer is open, when the old version 1 must still be in
        // place.
        EXPECT_EQ(contents("preset.dqp"), std::string("DZNr\x01\0\0\0", 8)) << "nothing moves while it is written";
    } // dropped without close(), as a save that gave up half-way
    EXPECT_EQ(contents("preset.dqp"), std::string("DZNr\x01\0\0\0", 8));
    std::size_t files = 0;
    // Listing the folder also catches a working file under another name that the abandoned save
    // did not clean up.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename(), "preset.dqp") << "no file of the save is left behind";
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(BinaryFileWriterTest, aWholeFileSaveKeepsTheFilesPermissionsAndSavesThroughALink) {
    namespace fs = std::filesystem;
    const fs::path real = folder / "real.dqp";
    const fs::path link = folder / "link.dqp";
    {
        BinaryFileWriter writer(real.string());
        writer.writeTag("DZNr", 1);
        ASSERT_TRUE(writer.close());
    }
    // The permissions are narrowed after the first save, so the second has to carry them over
    // rather than create the file with default ones.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The link holds just the file name, which is resolved against the link's own folder.
    fs::create_symlink(real.filename(), link);
    {
        BinaryFileWriter writer(link.string());
        writer.writeTag("DZNr", 2);
        ASSERT_TRUE(writer.close());
    }
    // is_symlink() looks at the link itself, so it would notice a save that put a regular file in
    // its place.
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(contents("real.dqp"), std::string("DZNr\x02\0\0\0", 8)) << "the file it names is replaced";
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BinaryFileWriterTest, aWholeFileSaveLeavesAReadOnlyFileAlone) {
    // The superuser may write any file, so only an ordinary user sees the refusal.
    if (::geteuid() == 0) GTEST_SKIP() << "run as the superuser, who may write a read-only file";
    const std::filesystem::path file = folder / "kept.dqp";
    {
        BinaryFileWriter writer(file.string());
        writer.writeTag("DZNr", 1);
        ASSERT_TRUE(writer.close());
    }
    // The file has to be written first and made read-only afterwards, so that there is content to
    // protect.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    BinaryFileWriter writer(file.string());
    writer.writeTag("DZNr", 2);
    // The refusal is checked at close(), which reports whether the save as a whole succeeded.
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(contents("kept.dqp"), std::string("DZNr\x01\0\0\0", 8));
}

TEST_F(BinaryFileWriterTest, anInPlaceUpdateKeepsTheBytesItDoesNotWrite) {
    const std::string path = (folder / "map.dqm").string();
    {
        BinaryFileWriter writer(path);
        writer.writeTag("DQCM", 1);
        writer.writeInt32(10);
        writer.writeInt32(20);
        ASSERT_TRUE(writer.close());
    }
    {
        BinaryFileWriter writer(path, BinaryFileWriter::Mode::update);
        // This reader works on the writer's own open file, so the header can be checked before
        // anything is changed.
        BinaryDataReader header(writer.file());
        ASSERT_TRUE(header.expectTag("DQCM"));
        // Tag and version take 8 bytes, so the write lands on the first integer and turns 10 into
        // 11. The 20 at offset 12 is not touched.
        ASSERT_TRUE(writer.seek(8));
        writer.writeInt32(11);
        ASSERT_TRUE(writer.close());
    }
    BinaryFileReader reader(path);
    EXPECT_TRUE(reader.expectTag("DQCM"));
    EXPECT_EQ(reader.readInt32(), 11);
    EXPECT_EQ(reader.readInt32(), 20);
    EXPECT_TRUE(reader.good());
}

TEST_F(BinaryFileWriterTest, refusesWhatItCannotOpen) {
    struct Case {
        std::string path;
        BinaryFileWriter::Mode mode;
        const char* catches;
    };
    // Update needs an existing regular file; replace may create one, but not in a folder that is
    // missing or over a folder.
    const Case cases[] = {
        {(folder / "missing.dqp").string(), BinaryFileWriter::Mode::update, "an update never creates a file"},
        {folder.string(), BinaryFileWriter::Mode::update, "a folder is not a file"},
        {folder.string(), BinaryFileWriter::Mode::replace, "nor can a folder be saved over"},
        {(folder / "no" / "such.dqp").string(), BinaryFileWriter::Mode::replace, "a missing folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        BinaryFileWriter writer(c.path, c.mode);
        // Writing to a writer that failed to open must do no harm; the failure stays visible in
        // good() and close().
        writer.writeInt32(1);
        EXPECT_FALSE(writer.good());
        EXPECT_FALSE(writer.close());
    }
    // Checked after the loop, to show that the refused update left no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.dqp"));
}

TEST_F(BinaryFileWriterTest, takesTheFrameworksBackslashPaths) {
    // The name is joined with a backslash, and the same path goes to writer and reader, so both
    // must resolve it to the same file.
    const std::string path = folder.string() + "\\spectrum.spectrum";
    {
        BinaryFileWriter writer(path);
        writer.writeTag("DQSP", 2);
        ASSERT_TRUE(writer.close());
    }
    BinaryFileReader reader(path);
    EXPECT_EQ(reader.readTag(), "DQSP");
    EXPECT_EQ(reader.version(), 2);
}
