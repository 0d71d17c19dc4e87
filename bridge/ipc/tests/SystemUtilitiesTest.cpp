/*
 * Checks the helper functions of SystemUtilities from outside, by their answers and side effects.
 * For the word-size tests, small PE and ELF images are built in memory, written to a temporary
 * folder and read back through pluginMachineBits. The launch tests look for a file the started
 * program makes, or for the message box of a failed start. Boxes are collected by a
 * platform::CapturedMessages object, which has to exist before the call whose boxes are counted.
 */
#include "bridge/ipc/SystemUtilities.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder's name depends only on the process id, so two objects alive at once in one process
// would share a folder, and the first destroyed would delete the other's files.
class TempFolder {
public:
    TempFolder() : path(fs::temp_directory_path() / ("bridge-su-" + std::to_string(getpid()))) { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto p = path / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is returned. A file of the same name is overwritten,
        // which the 2000 rounds on "fuzz.so" rely on.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    fs::path path;
};

// Builds a 512-byte file with just the fields that lead to the machine: "MZ", the PE header's
// offset at byte 60, and the signature and machine at that offset.
std::vector<std::uint8_t> peImage(std::uint16_t machine, std::uint32_t peOffset = 0x80) {
    std::vector<std::uint8_t> bytes(0x200, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset is stored lowest byte first: 0x80 becomes 80 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<std::uint8_t>(peOffset >> (8 * i));
    // As much of the PE header as fits in the file.
    const std::uint8_t header[6] = {'P', 'E', 0, 0, static_cast<std::uint8_t>(machine),
                                    static_cast<std::uint8_t>(machine >> 8)};
    // The sum is taken in 64 bits. In 32 bits, 0xFFFFFFFE + 2 would wrap to 0 and overwrite "MZ".
    // With offset 0x1FC only the four signature bytes fit, at 508 to 511, and the machine is left
    // out.
    for (std::uint64_t i = 0; i < 6 && std::uint64_t{peOffset} + i < bytes.size(); ++i)
        bytes[static_cast<std::size_t>(peOffset + i)] = header[i];
    return bytes;
}

std::vector<std::uint8_t> elfImage(std::uint8_t elfClass, std::uint16_t machine) {
    std::vector<std::uint8_t> bytes(64, 0);
    bytes[0] = 0x7F;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = elfClass;
    // Marks the file as little-endian, which matches the byte order of the machine written at 18
    // and 19.
    bytes[5] = 1;
    bytes[18] = static_cast<std::uint8_t>(machine);
    bytes[19] = static_cast<std::uint8_t>(machine >> 8);
    return bytes;
}

// Works on its own copy. Cutting an ELF image to 19 bytes keeps byte 18 but drops byte 19, so only
// half of the machine field remains.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

struct MachineCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t bits;
    // Shown through SCOPED_TRACE when the row fails, so it says what the row guards.
    const char* catches;
};

} // namespace

TEST(SystemUtilities, tellsAPluginFilesWordSize) {
    TempFolder folder;
    const MachineCase cases[] = {
        {"x86.dll", peImage(0x014C), 32, "the PE machine of a 32-bit image"},
        {"x64.dll", peImage(0x8664), 64, "the PE machine of a 64-bit image"},
        {"arm.dll", peImage(0xAA64), 0, "another machine is no plug-in of either size"},
        {"far.dll", peImage(0x8664, 0x7FFFFFF0), 0, "a PE offset outside the file"},
        {"wrap.dll", peImage(0x8664, 0xFFFFFFFE), 0, "a PE offset whose header would wrap around"},
        {"cut.dll", peImage(0x8664, 0x1FC), 0, "a PE header cut by the file's end"},
        {"i386.so", elfImage(1, 3), 32, "an ELF object of class 1 for i386"},
        {"amd64.so", elfImage(2, 62), 64, "an ELF object of class 2 for x86-64"},
        {"aarch64.so", elfImage(2, 183), 0, "an ELF object for another machine"},
        {"mixed.so", elfImage(1, 62), 0, "class and machine must agree"},
        {"short.so", cut(elfImage(2, 62), 19), 0, "an ELF header that ends before its machine"},
        {"text.txt", {'h', 'e', 'l', 'l', 'o'}, 0, "a text file"},
        {"empty.dll", {}, 0, "an empty file"},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(bridge::pluginMachineBits(folder.file(c.name, c.bytes)), c.bits);
    }
    EXPECT_EQ(bridge::pluginMachineBits((folder.path / "missing.dll").string()), 0);
}

TEST(SystemUtilities, aDamagedHeaderGivesNoWordSizeOrAnExactOne) {
    TempFolder folder;
    // The fixed seed gives the same files on every run, so the round number in a failure message
    // is enough to find the input again.
    std::mt19937 random(20261217);
    const std::vector<std::uint8_t> seeds[] = {peImage(0x8664), peImage(0x014C), elfImage(2, 62), elfImage(1, 3)};
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes = seeds[random() % std::size(seeds)];
        // Overwrites one to four times; the same position or the same value may come up, so fewer
        // bytes may really change.
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // The + 1 lets the full length survive as well as the empty file: a 64-byte image ends
        // with 0 to 64 bytes.
        bytes.resize(random() % (bytes.size() + 1));
        const std::int32_t bits = bridge::pluginMachineBits(folder.file("fuzz.so", bytes));
        ASSERT_TRUE(bits == 0 || bits == 32 || bits == 64) << "round " << round;
    }
}

TEST(SystemUtilities, tellsTheWordSizeOfThisVeryProgram) {
    // On Linux this path leads to the running executable, so a header made by a real linker is
    // read too; 8-byte pointers give 64.
    EXPECT_EQ(bridge::pluginMachineBits("/proc/self/exe"), static_cast<std::int32_t>(sizeof(void*) * 8));
}

TEST(SystemUtilities, startsAProgramWithItsParameterTakenLiterally) {
    TempFolder folder;
    // A shell would split this name at the spaces and the semicolon and expand $(true). The exact
    // name can only appear if the parameter arrives as one unchanged argument.
    const std::string target = (folder.path / "made; rm -rf x $(true)").string();
    ASSERT_TRUE(bridge::launchProgram("\"/usr/bin/touch\"", target));
    // The file may appear after launchProgram has returned, so it is polled for up to 500 x 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(target); ++i) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_TRUE(fs::exists(target));
}

TEST(SystemUtilities, reportsAProgramThatCannotStart) {
    EXPECT_FALSE(bridge::launchProgram("\"/nonexistent/kestrun64\"", "block"));
    // Created after the first launch, so the single box counted below belongs to launchHidden
    // alone.
    platform::CapturedMessages boxes;
    EXPECT_FALSE(bridge::launchHidden("/nonexistent/TASKKILL", {"/F"}));
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "RkLP");
    EXPECT_EQ(boxes.messages()[0].text, "Error launching process");
}

TEST(SystemUtilities, answersAsACurrentSystemSoNoLegacyWarningShows) {
    EXPECT_EQ(bridge::windowsVersion(), 0);
}

TEST(SystemUtilities, givesZeroedMemoryWithoutABox) {
    platform::CapturedMessages boxes;
    auto* memory = static_cast<unsigned char*>(bridge::checkedMalloc(4096));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory[0], 0);
    EXPECT_EQ(memory[4095], 0);
    // The caller owns the block and gives it back with std::free, so checkedMalloc has to take it
    // from the malloc family.
    std::free(memory);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST(SystemUtilities, reportsAFailedAllocation) {
#if defined(PROJECT_SANITIZER_ADDRESS) || defined(PROJECT_SANITIZER_THREAD)
    GTEST_SKIP() << "the sanitizer's allocator ends the program on a request of nearly 2^64 bytes instead of "
                    "answering null";
#endif
    platform::CapturedMessages boxes;
    // On a 64-bit build this asks for 2^64 - 4097 bytes, which no address space can hold, so the
    // failure does not depend on the machine's memory.
    EXPECT_EQ(bridge::checkedMalloc(static_cast<std::size_t>(-1) - 4096), nullptr);
    ASSERT_GE(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, "Malloc failed (0) !");
    EXPECT_EQ(boxes.messages()[0].caption, "Warning!");
}

TEST(SystemUtilities, mapsTheKestrunPrioritySettingToAProcessClass) {
    using platform::PriorityClass;
    struct Case {
        std::int32_t setting;
        PriorityClass expected;
        const char* catches;
    };
    // From 1 to 7 the class never falls as the setting rises; 0 and the tested values outside that
    // range give high.
    const Case cases[] = {
        {0, PriorityClass::high, "the default is high, not normal"},
        {1, PriorityClass::idle, "1 is the lowest"},
        {2, PriorityClass::belowNormal, "2 and 3 share a class"},
        {3, PriorityClass::belowNormal, "2 and 3 share a class"},
        {4, PriorityClass::normal, "4 is normal"},
        {5, PriorityClass::aboveNormal, "5 is above normal"},
        {6, PriorityClass::high, "6 is high, not between 5 and 7"},
        {7, PriorityClass::realTime, "7 is the highest"},
        {9, PriorityClass::high, "a digit beyond 7 is high"},
        {-1, PriorityClass::high, "a value no file gives is high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(bridge::kestrunPriorityClass(c.setting), c.expected);
    }
}
