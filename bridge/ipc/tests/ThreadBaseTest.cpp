#include "bridge/ipc/ThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class FlagThread : public bridge::ThreadBase {
public:
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};

protected:
    void run() override {
        ++runs;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
};

} // namespace

TEST(ThreadBase, startsOnlyWhileNoThreadIsHeld) {
    FlagThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    thread.stop = true;
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
    EXPECT_TRUE(thread.start()) << "a joined thread can start again";
    thread.stop = true;
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
    EXPECT_EQ(thread.runs, 2);
}

TEST(ThreadBase, startRefusesAFinishedButUnjoinedThread) {
    FlagThread thread;
    thread.stop = true;
    ASSERT_TRUE(thread.start());
    while (thread.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(thread.join(std::chrono::seconds{5}));
}

TEST(ThreadBase, reportsAJoinThatTimesOutAndLeavesTheThreadAlive) {
    static FlagThread thread;   // outlives the test: the abandoned thread still reads it
    ASSERT_TRUE(thread.start());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(thread.join(std::chrono::milliseconds{20}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nJoin failed");
    EXPECT_EQ(thread.runs, 1);
    thread.stop = true;   // it ends cooperatively, never killed
}
