/*
 * Starts the library in a child process for each case, because a failed start ends the process
 * that tried it. The child prints one line per event, and the tests judge it by exit code and
 * output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

using platform::testing::ChildRun;

ChildRun runChild(const std::vector<std::string>& arguments) {
    return platform::testing::runChild(INIT_CHILD_PATH, arguments, 20s);
}

struct StartFailure {
    std::vector<std::string> arguments;
    std::string box;
    const char* catches;
};

TEST(Init_MELO, endsTheProcessWithStatusOneAndItsReportOnEveryStartFailure) {
    // The caller word holds the major in its high half, so 0x80001 is major 8 with low half 1. The
    // first case has valid words and fails only on its second start.
    const StartFailure cases[] = {
        {{"0x104000", "0x70001", "second"}, "box Quorvane|Error src\\Init_MELO:54\n", "a second start"},
        {{"0x104001", "0x70001"}, "box Quorvane|Error src\\Init_MELO:108\n", "another library version word"},
        {{"0x104000", "0x70002"}, "box Quorvane|Error src\\Init_MELO:111\n", "a caller low half other than 1"},
        {{"0x104000", "0x80001"}, "box Quorvane|Error src\\Init_MELO:114\n", "a caller major above 7"},
        {{"0x104000", "0x60001"}, "box Quorvane|Error src\\Init_MELO:114\n", "a caller major below 7"},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.catches);
        const ChildRun run = runChild(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(c.box), std::string::npos) << run.output;
        // Both searches agree only when the text occurs once; the check above already rules out
        // none.
        EXPECT_EQ(run.output.find("box "), run.output.rfind("box ")) << "one report";
    }
}

TEST(Init_MELO, recordsTheAuthoringApplicationAndInstallsTheFactory) {
    const ChildRun run = runChild({"0x104000", "0x70001", "exit"});
    EXPECT_EQ(run.exitCode, 0);
    // Exit clears the application but leaves the factory installed, and a later start succeeds.
    EXPECT_EQ(run.output, "started 1 app 25 1.0.0.0 1 factory 1\n"
                          "after exit app 0 0.0.0.0 factory 1\n"
                          "again 1\n");
}

} // namespace
