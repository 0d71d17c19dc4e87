#pragma once

#include "dravenlit/core/Property.h"

#include <cstdint>
#include <vector>

/** Picks the highest local maxima of a curve (a spectrum, a difference of curves): at least minDistance
    points apart, not below the threshold, sorted highest first. Owned by the analysis that uses it; one
   thread at a time. */
class PeakFinder {
public:
    struct Peak {
        std::int32_t index;
        float height;
    };

    /** The curve to search: values[start] to values[end − 1] are read. Not owned; it outlives findPeaks. */
    void setData(const float* values, std::int32_t endIndex);
    /** Fills peaks(): a peak at i is found when values[i + 1] is the first falling value after a rise; its
        height is that falling value less half the mean of the last minDistance values, and it is kept only
        when the falling value reaches the threshold. A later peak closer than minDistance replaces the
        earlier one when its falling value is at least the earlier peak's value, else it is dropped. Throws
        std::bad_alloc. */
    void findPeaks();
    const std::vector<Peak>& peaks() const { return found; }

    /** 0 or less keeps every peak. */
    Property<std::int32_t> maxPeaks{nullptr, 0};
    /** In points; 1 or less keeps peaks side by side and takes no mean. */
    Property<std::int32_t> minDistance{nullptr, 1};
    /** First index read; below 0 reads from 0. */
    Property<std::int32_t> start{nullptr, 0};
    Property<float> threshold{nullptr, 0.0f};
    /** Compare absolute values. */
    Property<bool> useMagnitude{nullptr, false};

private:
    const float* data = nullptr;
    std::int32_t end = 0;
    std::vector<Peak> found;
};
