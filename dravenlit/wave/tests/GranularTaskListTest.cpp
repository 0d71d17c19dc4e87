/*
 * Checks a list that spreads the work of its tasks over a period, so that each call of run does a
 * share in step with the amount passed in. A cycle begins with restart, which prepares the enabled
 * tasks and adds up their work as grains times cost; run then begins, advances and completes them
 * in list order. RecordingTask writes each call into a log shared with the fixture, and the tests
 * compare that log with the work that was due.
 */
#include "dravenlit/wave/GranularTaskList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

/** Logs every call it gets as "name what" and checks that its grains come in order, without gaps. */
class RecordingTask : public GranularTask {
public:
    RecordingTask(std::string taskName, std::vector<std::string>& eventLog, std::int32_t grains,
                  std::int32_t cost = 1, bool isEnabled = true)
        : name(std::move(taskName)), log(eventLog) {
        grainCount = grains;
        grainCost = cost;
        enabled.set(isEnabled);
    }

    void complete() override { log.push_back(name + " complete"); }
    void begin() override { log.push_back(name + " begin"); }
    void runGrains(std::int32_t first, std::int32_t count) override {
        log.push_back(name + " " + std::to_string(first) + "+" + std::to_string(count));
        // A task must get its grains from 0 upwards, each batch starting where the last one ended,
        // and an empty batch is not allowed.
        EXPECT_EQ(first, nextGrain) << name;
        EXPECT_GE(count, 1) << name;
        nextGrain = first + count;
    }
    void prepare() override {
        log.push_back(name + " prepare");
        // The grain count may still change here, because the list adds up the work after
        // preparing.
        if (preparedCount >= 0) grainCount = preparedCount;
        nextGrain = 0;
    }

    std::int32_t grainsRun() const { return nextGrain; }

    // A negative number leaves the grain count from the constructor in place; 0 or more replaces
    // it at the next prepare.
    std::int32_t preparedCount = -1;

private:
    std::string name;
    std::vector<std::string>& log;
    std::int32_t nextGrain = 0;
};

class GranularTaskListTest : public ::testing::Test {
protected:
    RecordingTask& add(std::string name, std::int32_t grains, std::int32_t cost = 1, bool atEnd = true,
                       bool isEnabled = true) {
        auto task = std::make_unique<RecordingTask>(std::move(name), log, grains, cost, isEnabled);
        // The list takes ownership below, so the reference is taken from the pointer first. It
        // stays good as long as the list keeps the task.
        RecordingTask& added = *task;
        EXPECT_TRUE(list.addTask(std::move(task), atEnd));
        return added;
    }

    // Declared before the list, and so destroyed after the tasks that refer to it.
    std::vector<std::string> log;
    GranularTaskList list;
};

} // namespace

TEST_F(GranularTaskListTest, runsOneGrainPerEighthOfThePeriod) {
    ASSERT_TRUE(list.setPeriod(1024));
    add("a", 8);
    list.restart();
    EXPECT_EQ(list.totalWork(), 8);
    // Eight grains of cost 1 over 1024 units make 8 * 128 / 1024 = 1 grain due per call, and the
    // eighth call finishes the task and returns true.
    for (int call = 1; call <= 8; ++call)
        EXPECT_EQ(list.run(128), call == 8) << "call " << call;
    EXPECT_EQ(log, (std::vector<std::string>{"a prepare", "a begin", "a 0+1", "a 1+1", "a 2+1", "a 3+1",
                                             "a 4+1", "a 5+1", "a 6+1", "a 7+1", "a complete"}));
    log.clear();
    EXPECT_FALSE(list.run(128)) << "a cycle at its end runs nothing until the next restart";
    EXPECT_TRUE(log.empty());
}

TEST_F(GranularTaskListTest, nothingRunsUntilRestartAfterATaskIsAdded) {
    add("a", 4);
    EXPECT_FALSE(list.run(1000));
    EXPECT_TRUE(log.empty());

    list.restart();
    log.clear();
    add("b", 4);
    // A current task equal to the task count means that no cycle is under way, so run has nothing
    // to do until restart.
    EXPECT_EQ(list.currentTask(), list.taskCount());
    EXPECT_FALSE(list.run(1000));
    EXPECT_TRUE(log.empty()) << "adding a task stops the cycle under way";
}

// A task added with atEnd false goes behind the earlier ones of its kind but ahead of those added
// at the end, so a, b, c, d run as b, c, a, d. The period is still 1, hence run(1) makes the whole
// cycle due at once.
TEST_F(GranularTaskListTest, tasksNotAtTheEndJoinTheLeadingGroup) {
    add("a", 1);
    add("b", 1, 1, false);
    add("c", 1, 1, false);
    add("d", 1);
    EXPECT_EQ(list.leadingCount(), 2u);
    EXPECT_FALSE(list.addTask(nullptr, true));
    EXPECT_EQ(list.taskCount(), 4u);
    list.restart();
    log.clear();
    EXPECT_TRUE(list.run(1));
    EXPECT_EQ(log,
              (std::vector<std::string>{"b begin", "b 0+1", "b complete", "c begin", "c 0+1", "c complete",
                                        "a begin", "a 0+1", "a complete", "d begin", "d 0+1", "d complete"}));
}

// The work due is total * elapsed / period, rounded down, and a grain runs as soon as its full
// cost is covered. Three grains of cost 40 over a period of 100 gain 12 per call of 10: the first
// runs at 40 units with 48 due, the second at 70 with 84, the third at 100 with 120.
TEST_F(GranularTaskListTest, paysEachGrainWhenEnoughOfThePeriodHasPassed) {
    struct Task {
        std::int32_t grains;
        std::int32_t cost;
        bool isEnabled;
    };
    struct Case {
        std::int32_t period;
        std::vector<Task> tasks;
        std::vector<std::int32_t> amounts;
        const char* catches;
    };
    const Case cases[] = {
        {1000,
         {{10, 1, true}, {5, 4, true}, {3, 7, false}, {1, 50, true}},
         {1, 99, 3, 500, 250, 147},
         "mixed costs"},
        {64, {{64, 1, true}}, std::vector<std::int32_t>(64, 1), "one grain per unit"},
        {100, {{3, 40, true}}, std::vector<std::int32_t>(10, 10), "grains dearer than one call's share"},
        {7, {{2, 3, true}, {0, 1, true}, {4, 1, true}}, {7}, "a whole cycle at once, an empty task inside"},
        {10, {{5, 2, false}, {6, 1, true}, {2, 2, false}}, {3, 3, 3, 1}, "disabled tasks first and last"},
        {50, {{4, 3, true}}, {20, 20, 20}, "amounts past the period"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        log.clear();
        // A fresh list drops the tasks, the period and the progress of the case before.
        list = GranularTaskList();
        ASSERT_TRUE(list.setPeriod(c.period));
        std::vector<RecordingTask*> tasks;
        std::int64_t total = 0;
        for (const Task& t : c.tasks) {
            tasks.push_back(&add("t" + std::to_string(tasks.size()), t.grains, t.cost, true, t.isEnabled));
            // Disabled tasks add nothing to the total: the first case has 10 + 20 + 50 = 80,
            // without the 21 of its third task.
            if (t.isEnabled) total += std::int64_t{t.grains} * t.cost;
        }
        list.restart();
        EXPECT_EQ(list.totalWork(), total);

        std::int64_t elapsed = 0;
        int completions = 0;
        for (const std::int32_t amount : c.amounts) {
            const bool isLast = list.run(amount);
            completions += isLast ? 1 : 0;
            // Mirrors the list, which stops the elapsed amount at the period: 20 + 20 + 20 counts
            // as 50.
            elapsed = std::min<std::int64_t>(elapsed + amount, c.period);
            const std::int64_t due = total * elapsed / c.period;
            std::int64_t spent = 0;
            for (std::size_t k = 0; k < tasks.size(); ++k)
                spent += std::int64_t{tasks[k]->grainsRun()} * c.tasks[k].cost;
            EXPECT_LE(spent, due) << "no grain runs before it is paid for";
            if (list.currentTask() < list.taskCount()) {
                // What is left over must be less than the next grain costs. In the first case 48
                // is due after 603 units and 30 is spent; the 18 left wait for the grain of 50.
                EXPECT_LT(due - spent, c.tasks[list.currentTask()].cost) << "a paid grain waits no longer";
            }
            EXPECT_EQ(list.workDone(), spent);
        }
        // Just one call may report the end of the cycle, even when further amounts follow.
        EXPECT_EQ(completions, 1);
        for (std::size_t k = 0; k < tasks.size(); ++k) {
            const int expected = c.tasks[k].isEnabled ? 1 : 0;
            const std::string name = "t" + std::to_string(k);
            EXPECT_EQ(tasks[k]->grainsRun(), expected * c.tasks[k].grains) << name;
            EXPECT_EQ(std::count(log.begin(), log.end(), name + " begin"), expected) << name;
            EXPECT_EQ(std::count(log.begin(), log.end(), name + " complete"), expected) << name;
        }
    }
}

TEST_F(GranularTaskListTest, restartPreparesOnlyEnabledTasksWhichMaySetTheirGrains) {
    RecordingTask& a = add("a", 1);
    a.preparedCount = 5;
    add("b", 3, 1, true, false);
    list.setPeriod(5);
    list.restart();
    EXPECT_EQ(log, (std::vector<std::string>{"a prepare"}));
    // Prepare raised the grains from 1 to 5 before the total was taken, and the disabled task's 3
    // stay out. With a period of 5, each unit pays for one grain.
    EXPECT_EQ(list.totalWork(), 5);
    EXPECT_FALSE(list.run(4));
    EXPECT_TRUE(list.run(1));
    EXPECT_EQ(a.grainsRun(), 5);
}

TEST_F(GranularTaskListTest, anEmptyTaskAtTheEndCompletesWithTheTaskBeforeIt) {
    add("a", 2);
    add("empty", 0);
    list.setPeriod(2);
    list.restart();
    EXPECT_FALSE(list.run(1));
    // The second unit pays for the last grain of the first task. The empty task costs nothing, so
    // it must begin and complete in this same call rather than wait for another.
    EXPECT_TRUE(list.run(1));
    EXPECT_EQ(log.back(), "empty complete");

    GranularTaskList idle;
    idle.addTask(std::make_unique<RecordingTask>("only", log, 0), true);
    idle.restart();
    EXPECT_TRUE(idle.run(0)) << "a cycle without work completes at once";
}

TEST_F(GranularTaskListTest, refusesAPeriodBelowOneAndKeepsTheElapsedAmountInsideIt) {
    EXPECT_FALSE(list.setPeriod(0));
    EXPECT_FALSE(list.setPeriod(-4));
    EXPECT_EQ(list.period(), 1);
    EXPECT_TRUE(list.setPeriod(100));
    list.setElapsed(250);
    EXPECT_EQ(list.elapsed(), 100);
    list.setElapsed(-3);
    EXPECT_EQ(list.elapsed(), 0);

    add("a", 10);
    list.restart();
    EXPECT_FALSE(list.run(-50));
    EXPECT_EQ(list.elapsed(), 0) << "a negative amount counts as nothing";
    list.setElapsed(100);
    // No time passes in this call; it just catches up with the elapsed amount, 10 * 100 / 100 = 10
    // grains.
    EXPECT_TRUE(list.run(0)) << "an elapsed amount set to the period makes all the work due";
}
