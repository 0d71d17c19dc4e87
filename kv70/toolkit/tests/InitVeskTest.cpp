// The toolkit's start: once per process, its version checks ending a child with the source and line, and the
// client version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv70/toolkit/Init_Vesk.h"
#include "platform/system/MessageBox.h"

namespace {

/** Starts the toolkit in a child whose boxes go to stderr; a start that returns ends the child with 0. */
void startInChild(std::uint32_t libraryVersion, std::uint32_t callerVersion, bool twice) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    Vesk::Init_Vesk(libraryVersion, callerVersion);
    if (twice) Vesk::Init_Vesk(libraryVersion, callerVersion);
    std::exit(0);
}

TEST(InitVesk, startsOnceAndStopsAgain) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    EXPECT_TRUE(Vesk::isToolkitStarted());
    EXPECT_EQ(Vesk::getClientVersion(), 0x7FFFF000u);
    Vesk::Exit_Vesk();
    EXPECT_FALSE(Vesk::isToolkitStarted());
    Vesk::Exit_Vesk(); // a second exit does nothing
    EXPECT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001)) << "a start after an exit works";
    Vesk::Exit_Vesk();
}

TEST(InitVesk, aSecondStartAndEachVersionMismatchEndAChildWithTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::uint32_t library;
        std::uint32_t caller;
        bool twice;
        const char* box;
    };
    const Case cases[] = {
        {0x4010000, 0x70001, true, "box Quorvane.Error src.Init_Vesk:71"},
        {0x4010000, 0x70002, false, "box Quorvane.Error src.Init_Vesk:153"},
        {0x4010001, 0x70001, false, "box Quorvane.Error src.Init_Vesk:150"},
        {0x4010000, 0x80001, false, "box Quorvane.Error src.Init_Vesk:156"},
        {0x4010000, 0x60001, false, "box Quorvane.Error src.Init_Vesk:156"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(startInChild(c.library, c.caller, c.twice), ::testing::ExitedWithCode(1), c.box)
            << std::hex << c.library << " " << c.caller;
    EXPECT_EXIT(startInChild(0x4010000, 0x70001, false), ::testing::ExitedWithCode(0), "");
}

} // namespace
