#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/SpeakerSets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// The analysis frequencies: 20 Hz × 1000^(i / 512), as log2 Hz.
constexpr double kFirstLog2Hz = 4.321928;
constexpr double kLog2Step = 0.019464422;

struct WeightPoint {
    double hz;
    double weight;
};
// Piecewise linear in Hz; 0 at or below the first point and above the last.
constexpr WeightPoint kWeighting[] = {{10.0, 0.0}, {20.0, 0.035}, {30.0, 0.2},    {60.0, 0.85},
                                      {90.0, 1.0}, {6250.0, 1.0}, {18000.0, 0.4}, {20000.0, 0.0}};

std::array<float, KelMProcessor::kAutoGainPoints> weights{};

double analysisHz(std::int32_t i) {
    return std::exp2(kFirstLog2Hz + kLog2Step * static_cast<double>(i));
}

double weightAt(double hz) {
    for (std::size_t k = 1; k < std::size(kWeighting); ++k) {
        const WeightPoint& a = kWeighting[k - 1];
        const WeightPoint& b = kWeighting[k];
        if (hz > a.hz && hz <= b.hz) return a.weight + (b.weight - a.weight) * (hz - a.hz) / (b.hz - a.hz);
    }
    return 0.0;
}

} // namespace

const std::array<float, KelMProcessor::kAutoGainPoints>& KelMProcessor::autoGainWeights() {
    return weights;
}

void KelMProcessor::firstInstanceInit(std::int32_t) {
    double sum = 0.0;
    std::array<double, kAutoGainPoints> raw{};
    for (std::int32_t i = 0; i < kAutoGainPoints; ++i) {
        raw[static_cast<std::size_t>(i)] = weightAt(analysisHz(i));
        sum += raw[static_cast<std::size_t>(i)];
    }
    for (std::size_t i = 0; i < raw.size(); ++i)
        weights[i] = static_cast<float>(raw[i] / sum);
}

void KelMProcessor::updateAutoGainFrequencies() {
    const double rate = currentSampleRate();
    for (std::int32_t i = 0; i < kAutoGainPoints; ++i)
        autoGainOmega[static_cast<std::size_t>(i)] =
            static_cast<float>(2.0 * std::numbers::pi * analysisHz(i) / rate);
}

float KelMProcessor::productSum(const float* product) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        sum += std::sqrt(static_cast<double>(product[i])) * static_cast<double>(weights[i]);
    return static_cast<float>(sum);
}

float KelMProcessor::estimateAutoGain() {
    if (!autoGain.entry()) return 1.0f;
    float* product = autoGainProduct.data();
    bool simple = channelCount() == 1;
    if (!simple) {
        simple = true;
        for (std::int32_t b = 0; b < kBandCount; ++b) {
            const EQParameterSet& set = *bandSets.set(b);
            if (isBandActive(b) &&
                (set.stereoPlacement.entry() != StereoPlacement::stereo || set.speakers.entry() > 1))
                simple = false;
        }
    }
    if (simple) {
        std::fill(autoGainProduct.begin(), autoGainProduct.end(), 1.0f);
        for (std::int32_t b = 0; b < kBandCount; ++b) {
            if (!isBandActive(b)) continue;
            const std::vector<float>& response = band(b).autoGainResponse;
            for (std::int32_t i = 0; i < kAutoGainPoints; ++i)
                product[i] *= response[static_cast<std::size_t>(i)];
        }
        return 1.0f / std::max(productSum(product), kAutoGainSumFloor);
    }
    // The weighted geometric mean over the channels of both chains' factors.
    double factor = 1.0;
    for (std::int32_t chainIndex = 0; chainIndex < 2; ++chainIndex) {
        for (KelMChannel* c : kelmChannels) {
            if ((c->speakerCode & chl::kLfeBit) != 0 || channelWeightSum <= 0.0f) continue;
            std::fill(autoGainProduct.begin(), autoGainProduct.end(), 1.0f);
            for (std::int32_t b : c->chain(chainIndex).bands) {
                if (!c->isBandActive(b)) continue;
                const std::vector<float>& response = band(b).autoGainResponse;
                for (std::int32_t i = 0; i < kAutoGainPoints; ++i)
                    product[i] *= response[static_cast<std::size_t>(i)];
            }
            const double g = 1.0 / std::max(productSum(product), kAutoGainSumFloor);
            factor *= std::pow(g, static_cast<double>(c->speakerWeight / channelWeightSum));
        }
    }
    return static_cast<float>(factor);
}
