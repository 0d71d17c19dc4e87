/*
 * Checks how named data is found: first in a table of embedded files that can be changed at run
 * time, then among the resources registered in the module itself. The table is matched by the
 * exact name, the module's resources without their ending and in any case. Expected bytes are read
 * from the source files in RESOURCE_SOURCE_DIR, so the embedding is compared with its input. The
 * table outlives a single test, so the tests that fill it take their entries out again.
 */
#include "dravenlit/core/Resources.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/Folders.h"
#include "platform/system/Library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads in binary mode so that the bytes stay comparable. A file that cannot be opened fails the
// check but still gives an empty string, and that check is what tells it apart from the truly
// empty Blank.txt.
std::string sourceFile(const std::string& name) {
    std::ifstream in(std::string(RESOURCE_SOURCE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readAll(std::istream& stream) {
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Resources, findsAModuleResourceByItsNameWithoutEndingInAnyCase) {
    struct Case {
        const char* query;
        // A null file marks a query that must not be found.
        const char* file;
        const char* catches;
    };
    // One ending is dropped before the comparison: "knob_2x.bmp" becomes "knob_2x" and matches,
    // while "Knob_2x.png.png" becomes "Knob_2x.png" and does not.
    constexpr Case kCases[] = {
        {"Knob_2x.png", "Knob_2x.png", "the file's own name"},
        {"KNOB_2X", "Knob_2x.png", "the resource's upper-case name"},
        {"knob_2x.bmp", "Knob_2x.png", "the ending is not part of the name"},
        {"PresetMap_DK3p_1.dqpresetmap", "PresetMap_DK3p_1.dqpresetmap", "the preset map of version 1"},
        {"PRESETMAP_DK3P_1", "PresetMap_DK3p_1.dqpresetmap", "the preset map by its resource name"},
        {"Blank.txt", "Blank.txt", "an empty file is a resource all the same"},
        {"Knob", nullptr, "a part of a name"},
        {"Knob_2x.png.png", nullptr, "only the last ending goes"},
        {"WindowsSetupDocs", nullptr, "a file this module does not carry"},
        {"", nullptr, "the empty name"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        const auto found = findDataResource(c.query);
        EXPECT_EQ(resourceExists(c.query), c.file != nullptr);
        if (c.file == nullptr) {
            EXPECT_FALSE(found.has_value());
            // Caught by hand instead of with EXPECT_THROW because the message is checked too.
            try {
                loadResourceData(c.query);
                ADD_FAILURE() << "no EResource";
            } catch (const EResource& e) {
                EXPECT_STREQ(e.what(), "Resource not found");
            }
            continue;
        }
        const std::string expected = sourceFile(c.file);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(std::string(*found), expected) << "every byte as in the file";
        const auto stream = loadResourceData(c.query);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(readAll(*stream), expected);
    }
}

TEST(Resources, consultsTheTableFirstByTheWholeName) {
    // Taken from the source file, not through the lookup, so it stays the module's true content
    // while the table hides it.
    const std::string knob = sourceFile("Knob_2x.png");
    setEmbeddedFile("Knob_2x.png", "from the table");
    setEmbeddedFile("Manual.pdf", "manual");

    EXPECT_EQ(readAll(*loadResourceData("Knob_2x.png")), "from the table");
    EXPECT_EQ(readAll(*loadResourceData("knob_2x.png")), knob) << "the table knows only the name as written";
    // findDataResource passes the table by and sees the module's bytes even while loadResourceData
    // answers from the table.
    EXPECT_EQ(std::string(findDataResource("Knob_2x.png").value()), knob)
        << "the table holds no data resource";
    EXPECT_TRUE(resourceExists("Manual.pdf"));
    EXPECT_FALSE(resourceExists("Manual")) << "nor does the module have it by another ending";

    setEmbeddedFile("Manual.pdf", "second edition");
    EXPECT_EQ(readAll(*loadResourceData("Manual.pdf")), "second edition") << "a file replaces its namesake";

    EXPECT_TRUE(removeEmbeddedFile("Knob_2x.png"));
    // The second removal finds nothing left and says so, which shows that the first one really
    // took the entry out.
    EXPECT_FALSE(removeEmbeddedFile("Knob_2x.png"));
    EXPECT_EQ(readAll(*loadResourceData("Knob_2x.png")), knob) << "the module's resource shows again";
    EXPECT_TRUE(removeEmbeddedFile("Manual.pdf"));
    EXPECT_THROW(loadResourceData("Manual.pdf"), EResource);
}

TEST(Resources, aNameIsRegisteredOnceInAnyCase) {
    // Static, so the bytes stay valid after the test returns; nothing here takes the registration
    // back.
    static const unsigned char kFirst[] = {1, 2, 3};
    static const unsigned char kSecond[] = {9};
    EXPECT_TRUE(registerDataResource("Late_Arrival", kFirst, sizeof kFirst));
    EXPECT_FALSE(registerDataResource("late_arrival", kSecond, sizeof kSecond));
    EXPECT_FALSE(registerDataResource("KNOB_2X", kSecond, sizeof kSecond))
        << "an embedded file's name is taken";
    // Both refused calls must leave the earlier bytes in place: the first name still gives 1, 2, 3
    // and not the single 9.
    EXPECT_EQ(findDataResource("LATE_ARRIVAL.bin").value(), std::string_view("\1\2\3", 3));
    EXPECT_EQ(std::string(findDataResource("Knob_2x").value()), sourceFile("Knob_2x.png"));
    EXPECT_FALSE(registerDataResource("Nothing", nullptr, 4)) << "bytes that are not there";
}

TEST(Resources, eachModuleHasItsOwnResourcesAndFileName) {
    struct Fixture {
        const char* path;
        const char* own;
        const char* other;
    };
    constexpr Fixture kFixtures[] = {
        {RESOURCE_FIXTURE_A, "FixtureA.txt", "FixtureB.txt"},
        {RESOURCE_FIXTURE_B, "FixtureB.txt", "FixtureA.txt"},
    };
    std::string error;
    auto first = platform::Library::open(kFixtures[0].path, error);
    ASSERT_TRUE(first) << error;
    auto second = platform::Library::open(kFixtures[1].path, error);
    ASSERT_TRUE(second) << error;
    // Both libraries are open before either is asked, so resources leaking from one into the other
    // would show. The array only points into first and second, which own them.
    const platform::Library* libraries[] = {&*first, &*second};

    for (std::size_t i = 0; i < 2; ++i) {
        const Fixture& fixture = kFixtures[i];
        SCOPED_TRACE(fixture.path);
        // The casts have to match the extern "C" signatures in the fixture, as the compiler cannot
        // check them. The fixture answers -1 for an exception, so a 0 below means that the name
        // was looked up and not found.
        auto has = reinterpret_cast<int (*)(const char*)>(libraries[i]->symbol("fixtureHasResource"));
        auto fileName = reinterpret_cast<const char* (*)()>(libraries[i]->symbol("fixtureModuleFileName"));
        ASSERT_NE(has, nullptr);
        ASSERT_NE(fileName, nullptr);
        EXPECT_EQ(has(fixture.own), 1);
        EXPECT_EQ(has(fixture.other), 0) << "another library's resources stay its own";
        EXPECT_EQ(has("Knob_2x.png"), 0) << "the program's resources stay its own";
        EXPECT_FALSE(resourceExists(fixture.own)) << "nor does the program see the library's";
        // The expected path goes through frameworkPathOf because moduleFileName answers in that
        // form and not as the platform path.
        EXPECT_EQ(std::string(fileName()), frameworkPathOf(fixture.path)) << "the library, not the program";
    }
    EXPECT_EQ(moduleFileName(), frameworkPathOf(platform::executablePath()))
        << "outside a library, the program";
}

TEST(Resources, aResourceReaderReadsTheEmbeddedBytesOrRefusesAMissingName) {
    // Four bytes of tag, then 2 and 7 as 32-bit numbers with the low byte first. The length 12 is
    // given because the literal contains zero bytes.
    setEmbeddedFile("Record.bin", std::string("DQCM\x02\x00\x00\x00\x07\x00\x00\x00", 12));
    BinaryResourceReader reader("Record.bin");
    EXPECT_EQ(reader.readTag(), "DQCM");
    EXPECT_EQ(reader.version(), 2);
    EXPECT_EQ(reader.readInt32(), 7);
    EXPECT_TRUE(reader.good());
    // All 12 bytes are used up by now and good() was still true; only this read past the end turns
    // it false.
    reader.readInt32();
    EXPECT_FALSE(reader.good()) << "the copy ends where the embedded file ends";
    removeEmbeddedFile("Record.bin");

    EXPECT_THROW(BinaryResourceReader("NoSuchRecord.bin"), EResource);
}
