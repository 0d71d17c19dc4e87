/*
 * Lists the local maxima of a curve, highest first. setData only stores the pointer and the
 * exclusive end index, so the values must stay alive until findPeaks has run. That walks the range
 * once, notes a peak where rising turns to falling, lowers its height by half a running mean, then
 * sorts and cuts the list.
 */
#include "dravenlit/wave/PeakFinder.h"

#include <algorithm>
#include <cmath>

void PeakFinder::setData(const float* values, std::int32_t endIndex) {
    data = values;
    end = endIndex;
}

void PeakFinder::findPeaks() {
    found.clear();
    if (data == nullptr) return;
    const bool isMagnitude = useMagnitude.get();
    const auto at = [&](std::int32_t i) { return isMagnitude ? std::fabs(data[i]) : data[i]; };
    const std::int32_t first = std::max(start.get(), 0);
    const std::int32_t distance = minDistance.get();
    const double weight = 1.0 / std::max(distance, 1);
    const float limit = threshold.get();

    double sum = 0.0;
    float previous = 0.0f;
    bool isRising = false;
    for (std::int32_t i = first; i < end; ++i) {
        const float v = at(i);
        // Equal values count as rising, so a plateau yields one peak at its last sample: 0, 3, 3,
        // 1 gives index 2 if the threshold is at most 1.
        if (v >= previous) {
            isRising = true;
        } else if (isRising) {
            // The height is measured at the first falling value, which also decides between close peaks.
            if (v >= limit) {
                const Peak candidate{i - 1, static_cast<float>(v - 0.5 * (weight * sum))};
                if (!found.empty() && candidate.index - found.back().index < distance) {
                    // Of two peaks closer than the distance one stays, and a tie goes to the
                    // later.
                    if (v >= at(found.back().index)) found.back() = candidate;
                } else {
                    found.push_back(candidate);
                }
            }
            isRising = false;
        }
        previous = v;
        if (distance > 1) {
            sum += v;
            const std::int32_t j = i - distance;
            if (j >= first) {
                sum -= at(j);
                // The window now holds just the values after the peak at j, so its height is
                // measured against them too and the lower one stays.
                if (!found.empty() && found.back().index == j)
                    found.back().height =
                        std::min(found.back().height, static_cast<float>(at(j) - 0.5 * (weight * sum)));
            }
        }
    }

    // A height that is not a number (from a curve holding one) sorts last, so that the order stays strict.
    const auto rank = [](const Peak& p) { return std::isnan(p.height) ? -HUGE_VALF : p.height; };
    std::sort(found.begin(), found.end(), [&](const Peak& a, const Peak& b) { return rank(a) > rank(b); });
    const std::int32_t keep = maxPeaks.get();
    if (keep > 0 && found.size() > static_cast<std::size_t>(keep))
        found.resize(static_cast<std::size_t>(keep));
}
