#pragma once

#include "products/lum-vale/LumValeParameters.h"

#include <array>
#include <cstdint>

namespace lumvale {

/** The settings of the four paths from a source i to a microphone j (path k = 2i + j) and the two input
    gains: ten words, copied as a whole. */
struct PathSettings {
    std::array<float, 4> gain{};        // linear
    std::array<std::int32_t, 4> delay{}; // samples
    float inputGainLeft = 0.0f;          // linear
    float inputGainRight = 0.0f;         // linear
};

inline constexpr float kSecondsPerMetre = 1.0f / 343.2f;          // the speed of sound's reciprocal
inline constexpr float kRadiansPerDegree = 3.14159265358979323846f / 180.0f;
inline constexpr float kFadeSeconds = 0.1f;
inline constexpr float kRingHeadroomSeconds = 22.0f * kSecondsPerMetre; // 22 m of path

/** The target path settings for normalised parameters u at a sample rate in Hz: geometry by the law of
    cosines, inverse-cube gains relative to the nearest path, first-order directivity, damping over distance
    and normalisation by the louder output. Pure arithmetic: no allocation, safe on the audio thread. */
PathSettings computePathSettings(const std::array<float, kParameterCount>& u, double sampleRate);

/** The four source-to-microphone distances in metres, path order; the views and the settings share them. */
std::array<float, 4> pathDistances(const std::array<float, kParameterCount>& u);

} // namespace lumvale
