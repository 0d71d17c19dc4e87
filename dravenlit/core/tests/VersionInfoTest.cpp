/*
 * Checks the texts, numbers and folders that VersionInfo derives from a product name and version,
 * its one instance per process, and the start-up table of powers of two. Most checks build their
 * own VersionInfo; the shared instance is touched by a single test, because its first
 * initialisation cannot be replaced.
 */
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/core/StartupData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

struct VersionCase {
    ProductVersion version;
    const char* text;
    const char* suffix;
    std::int32_t vendor;
    const char* catches;
};

} // namespace

TEST(VersionInfo, writesItsVersionAndNamesFromTheNumbers) {
    // The version reads beta number (0 for none), major, minor, press preview flag, patch. The
    // vendor number is major * 1000 + minor * 100 + patch * 10, so 3, 2 and 5 give 3250; a beta
    // number leaves it unchanged.
    const VersionCase kCases[] = {
        {{0, 3, 1, false, 0}, "3.10", " 3", 3100, "minor and patch follow each other without separator"},
        {{2, 3, 1, false, 0}, "3.10 beta 2", " 3", 3100, "a beta number is named"},
        {{0, 3, 2, true, 5}, "3.25 (press preview)", " 3", 3250, "the press preview is named"},
        {{0, 1, 4, false, 1}, "1.41", "", 1410, "the first major carries no number"},
    };
    for (const VersionCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        const VersionInfo info("Kel-M", c.version);
        EXPECT_EQ(info.versionText(), c.text);
        EXPECT_EQ(info.majorVersionSuffix(), c.suffix);
        EXPECT_EQ(info.nameWithMajor(), std::string("Kel-M") + c.suffix);
        EXPECT_EQ(info.vendorVersion(), c.vendor);
    }
}

TEST(VersionInfo, derivesTheFullNameKeyAndFolders) {
    ::setenv("XDG_DATA_HOME", "/tmp/dravenlit-data", 1);
    ::setenv("XDG_DOCUMENTS_DIR", "/tmp/dravenlit-docs", 1);
    const VersionInfo info("Kel-M", {0, 3, 1, false, 0});
    EXPECT_EQ(info.fullName(), "Dravenlit Kel-M");
    // The key carries the major version followed by ".0", although the minor version here is 1.
    EXPECT_EQ(info.registryKey(), "Software\\Dravenlit\\Kel-M\\3.0");
    EXPECT_EQ(info.dataFolder(), "\\tmp\\dravenlit-data\\Dravenlit\\Kel-M 3\\");
    EXPECT_EQ(info.defaultPresetFolder(), "\\tmp\\dravenlit-docs\\Dravenlit\\Kel-M 3\\");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(VersionInfo, theFirstInitialisationOfTheProcessStays) {
    // The first call in the process fixes the name, so an earlier test that initialised another
    // product would break the last check.
    const VersionInfo& first = VersionInfo::initialize("Kel-M", {0, 3, 1, false, 0});
    const VersionInfo& second = VersionInfo::initialize("Other", {0, 9, 0, false, 0});
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(VersionInfo::shared(), &first);
    EXPECT_EQ(second.productName(), "Kel-M");
}

TEST(StartupData, exponentialTableHoldsTheFractionBitsOfPowersOfTwo) {
    const auto& table = exponentialTable();
    // 1023 is the exponent bias of a double, so these bits alone are 1.0. Joined with the fraction
    // bits of entry 1024 they give 2^0.5, about 1.41421.
    constexpr std::uint64_t kOne = std::uint64_t{1023} << 52;
    for (std::size_t j : {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{2047}}) {
        SCOPED_TRACE(j);
        const double value = std::bit_cast<double>(table[j] | kOne);
        EXPECT_NEAR(value, std::pow(2.0, static_cast<double>(j) / 2048.0), 1e-15);
    }
    EXPECT_EQ(table[0], 0u) << "2^0 is exactly one: no fraction bits";
}
