/*
 * Checks the reading and writing of single programs as files: the header bytes, the choice of
 * layout, the file extension and the way through the disk. Test programs get a distinct value in
 * each float from fill, and record turns them into bytes, so a test can compare a program before
 * and after a load. The length of the data decides how it is taken: 3036 bytes load as they are,
 * 3032 go through an upgrade, and the other sizes tried leave the program untouched. Header
 * numbers are big-endian while the floats put into an older file are little-endian, hence a helper
 * for each order.
 */
#include "products/duskhall/ProgramFile.h"

#include "platform/testing/TemporaryFolder.h"
#include "products/duskhall/EffectVST.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace duskhall;
using namespace duskhall::layout;
namespace fxp = duskhall::programfile;
using platform::testing::TemporaryFolder;

std::uint32_t be32(const std::vector<unsigned char>& bytes, std::size_t at) {
    // Each byte is widened before its shift, so that one of 128 or more moved up by 24 does not
    // land in the sign bit of an int. The caller makes sure that four bytes follow at.
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

// Writes the lowest byte first: 0.75f is the word 3F400000 in hexadecimal and goes out as 00 00 40
// 3F.
void putLeFloat(std::vector<unsigned char>& bytes, std::size_t at, float value) {
    const auto word = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(word >> (8 * i));
}

/** A program with a value of its own in every float. */
void fill(Program& program, float base, const char* name) {
    // Steps of 1/4096 are exact in a float at these bases, so neighbouring fields differ and a
    // value stored in the wrong place shows up.
    for (int i = 0; i < kFloatCount; ++i)
        program.set(i, base + static_cast<float>(i) / 4096.0f);
    program.setName(name);
}

std::vector<unsigned char> record(const Program& program) {
    std::vector<unsigned char> bytes(kProgramSize);
    program.write(bytes.data());
    return bytes;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(ProgramFile, writesTheBigEndianHeaderThenTheProgramAsTheChunkHoldsIt) {
    Program program;
    fill(program, 0.25f, "Choirish");
    const std::vector<unsigned char> file = fxp::write(program, EffectVST::kUniqueId);
    // A header of 60 bytes and a program of 2976.
    ASSERT_EQ(file.size(), 3036u);
    EXPECT_EQ(std::memcmp(file.data(), "CcnK", 4), 0);
    // The size field leaves out itself and the four bytes before it: 3036 - 8 = 3028.
    EXPECT_EQ(be32(file, 4), 3028u);
    EXPECT_EQ(std::memcmp(file.data() + 8, "FPCh", 4), 0);
    EXPECT_EQ(be32(file, 12), 1u);
    EXPECT_EQ(std::memcmp(file.data() + 16, "QzVe", 4), 0);
    EXPECT_EQ(be32(file, 20), 1u);
    EXPECT_EQ(be32(file, 24), 1u);
    const std::vector<unsigned char> name(file.begin() + 28, file.begin() + 56);
    std::vector<unsigned char> expectedName(28, 0);
    std::memcpy(expectedName.data(), "Choirish", 8);
    EXPECT_EQ(name, expectedName) << "terminated and zero-padded";
    EXPECT_EQ(be32(file, 56), 2976u);
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 60, file.end()), record(program));
}

TEST(ProgramFile, loadsByTheFileSizeAloneAndIgnoresEveryOtherSize) {
    Program saved;
    fill(saved, 0.5f, "Saved");
    const std::vector<unsigned char> file = fxp::write(saved, EffectVST::kUniqueId);
    struct SizeCase {
        std::size_t size;
        fxp::LoadResult expected;
        const char* catches;
    };
    constexpr SizeCase kSizes[] = {
        {3036, fxp::LoadResult::loaded, "the current layout"},
        {3032, fxp::LoadResult::upgraded, "the older layout goes through the upgrade"},
        {3035, fxp::LoadResult::ignored, "one byte short is not a program"},
        {3037, fxp::LoadResult::ignored, "one byte long is not a program"},
        {2976, fxp::LoadResult::ignored, "a bare chunk without the header"},
        {60, fxp::LoadResult::ignored, "a header alone"},
        {0, fxp::LoadResult::ignored, "an empty file"},
    };
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.catches);
        // All cases are cut from, or padded with zeros to, the same valid file, so the length is
        // the one thing that can change the result.
        std::vector<unsigned char> bytes = file;
        bytes.resize(c.size, 0);
        Program current;
        fill(current, 0.125f, "Current");
        const std::vector<unsigned char> before = record(current);
        EXPECT_EQ(fxp::read(bytes, current), c.expected);
        if (c.expected == fxp::LoadResult::ignored) {
            // An ignored file must not leave a half-read program behind.
            EXPECT_EQ(record(current), before);
        }
        if (c.expected == fxp::LoadResult::loaded) {
            EXPECT_EQ(record(current), record(saved));
        }
    }
}

TEST(ProgramFile, upgradesAnOlderProgramIntoTheCurrentOneAndKeepsWhatTheOldLayoutDoesNotName) {
    // The header stays all zero here, as the reader goes by the size and not by the header's
    // content.
    std::vector<unsigned char> file(3032, 0);
    putLeFloat(file, 60 + 0, 30.0f); // a member count in the older layout
    putLeFloat(file, 60 + 4, 6.0f);
    putLeFloat(file, 60 + 8, 0.75f);
    // The offset counts floats from the start of the older program, four bytes each, to the pan of
    // the third member.
    putLeFloat(file, 60 + 4 * (kOldFirstMember + kMemberFields * 2 + kPan), 0.125f);
    std::memcpy(file.data() + 60 + kOldNameOffset, "Old one", 7);
    Program current;
    fill(current, 0.0f, "Current");
    // Taken before the load: the older layout has no such field, so the value must outlast the
    // upgrade rather than turn into a zero from the file.
    const float field9 = current.get(memberIndex(2, 9));
    EXPECT_EQ(fxp::read(file, current), fxp::LoadResult::upgraded);
    // The older layout holds plain counts where the current one holds fractions: 30 comes back as
    // 0.5 and 6 as 0.2, while the wet level passes unchanged.
    EXPECT_FLOAT_EQ(current.get(kPopulation), 0.5f);
    EXPECT_FLOAT_EQ(current.get(kPersonSelected), 0.2f);
    EXPECT_FLOAT_EQ(current.get(kGlobalWet), 0.75f);
    EXPECT_FLOAT_EQ(current.get(memberIndex(2, kPan)), 0.125f);
    EXPECT_FLOAT_EQ(current.get(memberIndex(2, 9)), field9);
    EXPECT_STREQ(current.name, "Old one");
}

TEST(ProgramFile, terminatesNamesReadFromAFileAtTheirLastByte) {
    for (const std::size_t size : {std::size_t{3036}, std::size_t{3032}}) {
        SCOPED_TRACE(size);
        // With an 'x' in every byte the name has no terminator of its own; strlen finds an end
        // because the reader sets one in the last place.
        std::vector<unsigned char> file(size, 'x');
        Program current;
        fxp::read(file, current);
        EXPECT_EQ(std::strlen(current.name), static_cast<std::size_t>(kNameSize - 1));
    }
}

TEST(ProgramFile, replacesAThreeCharacterExtensionOfTheChosenNameByFxp) {
    struct NameCase {
        const char* chosen;
        const char* saved;
    };
    // An extension counts when the dot stands fourth from the end. In "monks.fx" it stands third
    // from the end, so the ending is added; "abc" is too short to have one.
    constexpr NameCase kNames[] = {
        {"/home/a/monks", "/home/a/monks.fxp"},
        {"/home/a/monks.fxp", "/home/a/monks.fxp"},
        {"/home/a/monks.txt", "/home/a/monks.fxp"},
        {"/home/a/monks.fx", "/home/a/monks.fx.fxp"},
        {"/home/a.b/monks", "/home/a.b/monks.fxp"},
        {"abc", "abc.fxp"},
    };
    for (const NameCase& c : kNames)
        EXPECT_EQ(fxp::withExtension(c.chosen), c.saved) << c.chosen;
}

TEST(ProgramFile, savesAndLoadsThroughTheFileSystemAndLeavesTheProgramWhenAFileFails) {
    TemporaryFolder folder;
    Program saved;
    fill(saved, 0.5f, "1 Many Monks");
    ASSERT_TRUE(fxp::save(folder / "monks.fxp", saved, EffectVST::kUniqueId));
    std::ifstream in(folder / "monks.fxp", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, fxp::write(saved, EffectVST::kUniqueId));

    Program loaded;
    EXPECT_EQ(fxp::load(folder / "monks.fxp", loaded), fxp::LoadResult::loaded);
    EXPECT_EQ(record(loaded), record(saved));

    EXPECT_FALSE(fxp::save(folder / "missing/monks.fxp", saved, EffectVST::kUniqueId));
    std::vector<unsigned char> longer = bytes;
    // The file still begins with a whole valid program, so its length is the reason to refuse it.
    longer.resize(5000, 0);
    writeFile(folder / "longer.fxp", longer);
    Program current;
    fill(current, 0.25f, "Current");
    const std::vector<unsigned char> before = record(current);
    EXPECT_EQ(fxp::load(folder / "absent.fxp", current), fxp::LoadResult::ignored);
    EXPECT_EQ(fxp::load(folder / "longer.fxp", current), fxp::LoadResult::ignored);
    EXPECT_EQ(fxp::load(folder.path(), current), fxp::LoadResult::ignored) << "a folder";
    // One comparison covers the three failed loads above, since each was given the same program.
    EXPECT_EQ(record(current), before);
}

} // namespace
