// The interface library's start: once per process, its version checks ending a child with the source and
// line.
#include "kv70/framework/interface/Init_Trel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/MessageBox.h"

namespace {

/** Starts the library in a child whose boxes go to stderr; a start that returns ends the child with 0. */
void startInChild(std::uint32_t libraryVersion, std::uint32_t clientVersion, bool twice) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    Zh::Trel::Init_Trel(libraryVersion, clientVersion);
    if (twice) Zh::Trel::Init_Trel(libraryVersion, clientVersion);
    std::exit(0);
}

TEST(InitTrel, startsOnceAndStopsAgain) {
    ASSERT_TRUE(Zh::Trel::Init_Trel(0x3010000, 0x70001));
    EXPECT_TRUE(Zh::Trel::isInterfaceStarted());
    Zh::Trel::Exit_Trel();
    EXPECT_FALSE(Zh::Trel::isInterfaceStarted());
    EXPECT_TRUE(Zh::Trel::Init_Trel(0x3010000, 0x70001)) << "a start after an exit works";
    Zh::Trel::Exit_Trel();
}

TEST(InitTrel, aSecondStartAndEachVersionMismatchEndAChildWithTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::uint32_t library;
        std::uint32_t client;
        bool twice;
        const char* box;
    };
    const Case cases[] = {
        {0x3010000, 0x70001, true, "box Quorvane.Error Init_Trel:44"},
        {0x3010001, 0x70001, false, "box Quorvane.Error Init_Trel:81"},
        {0x3010000, 0x70002, false, "box Quorvane.Error Init_Trel:84"},
        {0x3010000, 0x80001, false, "box Quorvane.Error Init_Trel:87"},
        {0x3010000, 0x60001, false, "box Quorvane.Error Init_Trel:87"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(startInChild(c.library, c.client, c.twice), ::testing::ExitedWithCode(1), c.box)
            << std::hex << c.library << " " << c.client;
    EXPECT_EXIT(startInChild(0x3010000, 0x70001, false), ::testing::ExitedWithCode(0), "");
}

} // namespace
