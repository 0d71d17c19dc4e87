/*
 * Builds a table of weights over a logarithmic frequency grid, scaled to sum to 1. The first
 * weights() call samples the curve at each grid frequency and divides by the total; later calls
 * return the same table.
 */
#include "dravenlit/dsp/LoudnessWeighting.h"

#include <cmath>
#include <iterator>

namespace {

// 20 Hz and 1000^(1 / 512), as log2.
constexpr double kFirstLog2Hz = 4.321928;
constexpr double kLog2Step = 0.019464422;

// Points must stay in strictly ascending hz, as weightAt divides by the gap between neighbours.
struct WeightPoint {
    double hz;
    double weight;
};
// Piecewise linear in Hz; 0 at or below the first point and above the last.
constexpr WeightPoint kWeighting[] = {{10.0, 0.0}, {20.0, 0.035}, {30.0, 0.2},    {60.0, 0.85},
                                      {90.0, 1.0}, {6250.0, 1.0}, {18000.0, 0.4}, {20000.0, 0.0}};

double weightAt(double hz) {
    for (std::size_t k = 1; k < std::size(kWeighting); ++k) {
        const WeightPoint& a = kWeighting[k - 1];
        const WeightPoint& b = kWeighting[k];
        // 45 Hz falls halfway from 30 to 60: 0.2 + 0.65 * 15 / 30 = 0.525.
        if (hz > a.hz && hz <= b.hz) return a.weight + (b.weight - a.weight) * (hz - a.hz) / (b.hz - a.hz);
    }
    return 0.0;
}

std::array<float, LoudnessWeighting::kGridPoints> normalisedWeights() {
    std::array<double, LoudnessWeighting::kGridPoints> raw{};
    double sum = 0.0;
    for (std::int32_t i = 0; i < LoudnessWeighting::kGridPoints; ++i) {
        raw[static_cast<std::size_t>(i)] = weightAt(LoudnessWeighting::gridHz(i));
        sum += raw[static_cast<std::size_t>(i)];
    }
    std::array<float, LoudnessWeighting::kGridPoints> weights{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        weights[i] = static_cast<float>(raw[i] / sum);
    return weights;
}

} // namespace

// Equal log2 steps give equal ratios: index 256 yields about 632 Hz.
double LoudnessWeighting::gridHz(std::int32_t i) {
    return std::exp2(kFirstLog2Hz + kLog2Step * static_cast<double>(i));
}

const std::array<float, LoudnessWeighting::kGridPoints>& LoudnessWeighting::weights() {
    // Initialised once even when threads race here, so callers can keep the reference.
    static const std::array<float, kGridPoints> made = normalisedWeights();
    return made;
}
