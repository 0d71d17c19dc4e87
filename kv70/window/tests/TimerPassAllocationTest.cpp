// A pass over the timer list allocates nothing: this program replaces the global allocator to count (the
// platform library's counter).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "LayerFixture.h"

using namespace Zh::Rwo;

namespace {

using TimerPass = window_test::ApplicationTest;

TEST_F(TimerPass, allocatesNothingOverFiftyTimers) {
    std::vector<std::unique_ptr<window_test::TimerTarget>> targets;
    for (int i = 0; i < 50; ++i) {
        targets.push_back(std::make_unique<window_test::TimerTarget>());
        targets.back()->startTimer(40 * (1 + i % 5), i % 3);
    }
    nextTick(); // the interface thread's queues are made on their first turn, once per process
    allocation_test::startCounting();
    for (int pass = 0; pass < 10; ++pass)
        nextTick();
    const allocation_test::Counted counted = allocation_test::stopCounting();
    EXPECT_EQ(counted.total, 0u);
    EXPECT_EQ(targets.front()->fired, 11) << "the passes ran";
}

} // namespace
