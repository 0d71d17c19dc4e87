/*
 * Estimates a gain that offsets the loudness change of the active bands: the reciprocal of a
 * weighted sum over a fixed frequency grid. estimateAutoGain multiplies the bands' stored
 * responses point by point and productSum weighs the result. The product buffer is a member that
 * each estimate overwrites, so two estimates on one processor must not overlap.
 */
#include "products/kel-m/KelMProcessor.h"

#include "dravenlit/dsp/LoudnessWeighting.h"
#include "dravenlit/dsp/SpeakerSets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

const std::array<float, KelMProcessor::kAutoGainPoints>& KelMProcessor::autoGainWeights() {
    return LoudnessWeighting::weights();
}

void KelMProcessor::firstInstanceInit(std::int32_t) {
    // Made here, before any audio thread reads them.
    LoudnessWeighting::weights();
}

// Radians per sample: a grid point of 1000 Hz at a rate of 48000 Hz gives 2π · 1000 / 48000 =
// 0.1309. The values go stale when the sample rate changes.
void KelMProcessor::updateAutoGainFrequencies() {
    const double rate = currentSampleRate();
    for (std::int32_t i = 0; i < kAutoGainPoints; ++i)
        autoGainOmega[static_cast<std::size_t>(i)] =
            static_cast<float>(2.0 * std::numbers::pi * LoudnessWeighting::gridHz(i) / rate);
}

// The product holds powers, so the root turns each point into a magnitude before it is weighted.
// The array must hold kAutoGainPoints values.
float KelMProcessor::productSum(const float* product) const {
    const std::array<float, kAutoGainPoints>& weights = LoudnessWeighting::weights();
    double sum = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i)
        sum += std::sqrt(static_cast<double>(product[i])) * static_cast<double>(weights[i]);
    return static_cast<float>(sum);
}

float KelMProcessor::estimateAutoGain() {
    if (!autoGain.entry()) return 1.0f;
    float* product = autoGainProduct.data();
    bool simple = channelCount() == 1;
    // One product can stand for all channels only if no active band is placed off plain stereo or
    // limited to certain speakers; otherwise the channels differ and are estimated one by one.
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
        // The floor keeps the division finite when the bands remove nearly everything.
        return 1.0f / std::max(productSum(product), kAutoGainSumFloor);
    }
    // The weighted geometric mean over the channels of both chains' factors.
    double factor = 1.0;
    for (std::int32_t chainIndex = 0; chainIndex < 2; ++chainIndex) {
        for (KelMChannel* c : kelmChannels) {
            // LFE channels have no say. With no channel weight at all the factor stays 1, which
            // also avoids dividing by zero below.
            if ((c->speakerCode & chl::kLfeBit) != 0 || channelWeightSum <= 0.0f) continue;
            std::fill(autoGainProduct.begin(), autoGainProduct.end(), 1.0f);
            for (std::int32_t b : c->chain(chainIndex).bands) {
                if (!c->isBandActive(b)) continue;
                const std::vector<float>& response = band(b).autoGainResponse;
                for (std::int32_t i = 0; i < kAutoGainPoints; ++i)
                    product[i] *= response[static_cast<std::size_t>(i)];
            }
            const double g = 1.0 / std::max(productSum(product), kAutoGainSumFloor);
            // The weight share is the exponent: two equal channels with g = 0.5 and g = 1 give
            // 0.5^0.5 · 1^0.5 = 0.707 for a chain. The two chains' results multiply.
            factor *= std::pow(g, static_cast<double>(c->speakerWeight / channelWeightSum));
        }
    }
    return static_cast<float>(factor);
}
