#pragma once

#include "dravenlit/core/Property.h"

#include <cstdint>

/** A piece of heavy work (an FFT, a kernel update) cut into grains of equal cost, so that a GranularTaskList
    can spread it over many audio blocks. Owned by its list; run on the thread that runs the list. */
class GranularTask {
public:
    virtual ~GranularTask() = default;

    /** The last grain ran. Does nothing by default. */
    virtual void complete();
    /** Before the first grain. Does nothing by default. */
    virtual void begin();
    /** Runs count grains (at least 1) from grain first on. */
    virtual void runGrains(std::int32_t first, std::int32_t count) = 0;
    /** Called by the list's restart; may set grainCount. Does nothing by default. */
    virtual void prepare();

    /** A disabled task is passed over by restart and by the list's move to the next task. */
    Property<bool> enabled{nullptr, true};
    /** Grains of the work; 0 or less is work that is done at once. */
    std::int32_t grainCount = 0;
    /** Work units of one grain, the same units as the list's period; below 1 counts as 1. */
    std::int32_t grainCost = 1;
};
