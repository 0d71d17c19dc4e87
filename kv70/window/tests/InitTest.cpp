/*
 * Runs the window layer's start in a child process, because a version mismatch ends the whole
 * process, and judges it by exit status and exact output. Each test passes the version words as
 * text, with an optional mode for a second start. The child removes DISPLAY and prints a line for
 * each box and each answer, so these lines are the only view the tests have of its state.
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
    // The complete output: the process ends inside Init_Rwo, so no "started" line may follow the
    // box.
    std::string box;
    const char* catches;
};

TEST(Init_Rwo, endsTheProcessWithStatusOneAndItsReportOnEveryVersionMismatch) {
    const StartFailure cases[] = {
        {{"0x4010001", "0x70001"}, "box Quorvane|Error src\\Init_Rwo:154\n", "another library version word"},
        {{"0x4010000", "0x70002"},
         "box Quorvane|Error src\\Init_Rwo:157\n",
         "a caller low half other than 1"},
        {{"0x4010000", "0x80001"}, "box Quorvane|Error src\\Init_Rwo:160\n", "a caller major other than 7"},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.catches);
        const ChildRun run = runChild(c.arguments);
        // The child's main itself returns 0 or 2, so 1 shows that the start ended the process.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, c.box);
    }
}

TEST(Init_Rwo, startsWithoutADisplayAndAgainAfterAnExit) {
    const ChildRun run = runChild({"0x4010000", "0x70001", "again"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "started 1 async 1 cursors 1 classes 1 screen 0,0,1920,1080\n"
                          "exited 0 async 0 cursors 0 classes 0 screen 0,0,1920,1080\n"
                          "again 1 async 1 cursors 1 classes 1 screen 0,0,1920,1080\n");
}

TEST(Init_Rwo, refusesASecondStartAndKeepsTheFirstWorking) {
    // In this mode Init_Rwo runs twice with no Exit_Rwo between them.
    const ChildRun run = runChild({"0x4010000", "0x70001", "second"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "started 1 async 1 cursors 1 classes 1 screen 0,0,1920,1080\n"
                          "second 0 async 1 cursors 1 classes 1 screen 0,0,1920,1080\n");
}

} // namespace
