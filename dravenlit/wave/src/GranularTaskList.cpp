/*
 * Spreads the grains of a list of tasks over a cycle, so that each run does work in proportion to
 * the amount passed. restart prepares the enabled tasks, totals their cost and rewinds; run then
 * turns progress into a budget and spends it on the tasks in order. current, grainPos and done
 * carry the position from one run to the next. Adding a task parks current at the end, so run does
 * no work until restart.
 */
#include "dravenlit/wave/GranularTaskList.h"

#include <algorithm>
#include <limits>

namespace {

std::int64_t costOf(const GranularTask& task) {
    // At least 1, since run divides by it.
    return std::max<std::int64_t>(task.grainCost, 1);
}

} // namespace

bool GranularTaskList::addTask(std::unique_ptr<GranularTask> task, bool atEnd) {
    if (task == nullptr) return false;
    if (atEnd) {
        tasks.push_back(std::move(task));
    } else {
        tasks.insert(tasks.begin() + static_cast<std::ptrdiff_t>(leading), std::move(task));
        ++leading;
    }
    current = tasks.size();
    return true;
}

std::size_t GranularTaskList::nextEnabled(std::size_t from) const {
    while (from < tasks.size() && !tasks[from]->enabled.get())
        ++from;
    return from;
}

void GranularTaskList::restart() {
    std::int64_t sum = 0;
    for (const std::unique_ptr<GranularTask>& task : tasks) {
        if (!task->enabled.get()) continue;
        // Comes before grainCount is read, so a task may set its count in prepare.
        task->prepare();
        sum += costOf(*task) * std::max(task->grainCount, 0);
    }
    total = static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    current = nextEnabled(0);
    passed = 0;
    grainPos = 0;
    done = 0;
}

bool GranularTaskList::completeCurrent() {
    tasks[current]->complete();
    current = nextEnabled(current + 1);
    grainPos = 0;
    return current == tasks.size();
}

bool GranularTaskList::run(std::int32_t amount) {
    passed =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{passed} + std::max(amount, 0), cycle));
    // With total 100, cycle 1000 and passed 250, target is 25. At a cost of 10 per grain two
    // grains run, and the unspent 5 lowers done to 20, so the next run gets them too.
    const std::int64_t target = std::int64_t{total} * passed / cycle;
    std::int64_t budget = target - done;
    done = static_cast<std::int32_t>(target);

    bool isFinished = false;
    while (current < tasks.size()) {
        GranularTask& task = *tasks[current];
        const std::int32_t remaining = task.grainCount - grainPos;
        // A task without grains costs nothing: it is passed at once, so that it never holds up the cycle.
        if (remaining <= 0) {
            if (grainPos == 0) task.begin();
            isFinished = completeCurrent();
            continue;
        }
        if (budget <= 0) break;
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(budget / costOf(task), remaining));
        if (n == 0) break;
        if (grainPos == 0) task.begin();
        task.runGrains(grainPos, n);
        grainPos += n;
        budget -= n * costOf(task);
        if (grainPos >= task.grainCount) isFinished = completeCurrent();
    }
    // What was due but not spent (less than a grain, or nothing left to run) is due again next time.
    if (budget > 0) done = static_cast<std::int32_t>(done - budget);
    // True just for the run that completes the last enabled task; later runs return false until a
    // restart.
    return isFinished;
}

bool GranularTaskList::setPeriod(std::int32_t amount) {
    if (amount < 1) return false;
    cycle = amount;
    passed = std::min(passed, cycle);
    return true;
}

void GranularTaskList::setElapsed(std::int32_t amount) {
    // Moves the clock alone; the work this makes due is left to the next run.
    passed = std::clamp(amount, 0, cycle);
}
