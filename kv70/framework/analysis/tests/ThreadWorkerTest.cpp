/*
 * Checks the worker's contract through a subclass that counts its steps: one step for each wake, a
 * thread that ends when a step answers false, and a start that works again after stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AnalysisTesting.h"
#include "kv70/framework/analysis/ThreadWorker.h"

namespace {

using kv70::analysis::testing::eventually;

class CountingWorker : public Qaln::COMP::ThreadWorker {
public:
    // Stops the thread while the counters and the override still exist.
    ~CountingWorker() override { stop(); }
    std::atomic<int> steps{0};
    std::atomic<int> endAfter{-1};

protected:
    // Counts first, then compares: with endAfter at 1 the first step answers false, while -1 is
    // not reached by a count going up from 0.
    bool workStep() override { return ++steps != endAfter.load(); }
};

TEST(ThreadWorker, stepsOnceAWakeAndStartsAgainAfterStop) {
    CountingWorker worker;
    worker.start("TestWorker");
    for (int wake = 1; wake <= 3; ++wake) {
        worker.wake();
        // Waiting for the step before the next wake keeps two wakes from falling together.
        ASSERT_TRUE(eventually([&] { return worker.steps.load() == wake; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(worker.steps.load(), 3) << "a step that keeps the thread must not be run again unwoken";
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    worker.start("TestWorker");
    worker.wake();
    // The count carries on from 3, as stop does not reset it.
    ASSERT_TRUE(eventually([&] { return worker.steps.load() == 4; }));
}

TEST(ThreadWorker, aStepAnsweringFalseEndsTheThread) {
    CountingWorker worker;
    worker.endAfter = 1;
    worker.start("TestWorker");
    worker.wake();
    ASSERT_TRUE(eventually([&] { return worker.steps.load() == 1; }));
    worker.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(worker.steps.load(), 1);
    worker.stop(); // joins the ended thread
}

} // namespace
