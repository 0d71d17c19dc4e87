#pragma once

#include "dravenlit/wave/GranularTask.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** Spreads the work of its tasks over a period (samples as a rule) in proportion to the amount that passes,
    so that no audio block carries a whole transform: a cycle of one period runs every enabled task once, in
    order, each grain as soon as enough of the period has passed to pay for it. Built off the audio thread;
    restarted and run by its owner on one thread (the audio thread), where neither allocates. */
class GranularTaskList {
public:
    GranularTaskList() = default;
    GranularTaskList(const GranularTaskList&) = delete;
    GranularTaskList& operator=(const GranularTaskList&) = delete;
    GranularTaskList(GranularTaskList&&) noexcept = default;
    GranularTaskList& operator=(GranularTaskList&&) noexcept = default;

    /** Takes the task: atEnd appends it, otherwise it joins the end of the leading group. Nothing runs until
        the next restart. false, with nothing changed, for a null task. Throws std::bad_alloc. */
    bool addTask(std::unique_ptr<GranularTask> task, bool atEnd);
    /** Starts a cycle: prepares every enabled task, sums their work and points at the first of them. */
    void restart();
    /** Lets amount more of the period pass (a negative amount counts as 0) and runs the grains that are due.
        Answers true when the last task completed in this call. */
    bool run(std::int32_t amount);
    /** The amount of one cycle. false, with nothing changed, below 1. */
    bool setPeriod(std::int32_t amount);
    /** How much of the cycle has passed, taken into 0 to the period: a cycle at its end runs nothing more
        until the next restart once its due work is done. */
    void setElapsed(std::int32_t amount);

    std::int32_t period() const { return cycle; }
    std::int32_t elapsed() const { return passed; }
    std::int32_t totalWork() const { return total; }
    std::int32_t workDone() const { return done; }
    std::size_t taskCount() const { return tasks.size(); }
    std::size_t leadingCount() const { return leading; }
    /** Index of the task whose grains run next; taskCount() when none does. */
    std::size_t currentTask() const { return current; }
    std::int32_t grainPosition() const { return grainPos; }
    GranularTask& task(std::size_t index) { return *tasks[index]; }

private:
    std::size_t nextEnabled(std::size_t from) const;
    // Completes the current task and moves on; answers whether that was the last one.
    bool completeCurrent();

    std::size_t current = 0;
    std::int32_t passed = 0;
    std::int32_t grainPos = 0;
    std::int32_t done = 0;
    std::size_t leading = 0;
    std::int32_t cycle = 1;
    std::int32_t total = 0;
    std::vector<std::unique_ptr<GranularTask>> tasks;
};
