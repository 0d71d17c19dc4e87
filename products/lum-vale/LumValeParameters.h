#pragma once

#include <array>
#include <cstdint>

namespace lumvale {

inline constexpr int kParameterCount = 10;

enum ParameterIndex : int {
    kSourceDistance = 0,
    kSourceAngle = 1,
    kSourceDivergenceAngle = 2,
    kMicPairSpacing = 3,
    kMicAngle = 4,
    kMicDirectivity = 5,
    kDampingRate = 6,
    kLeftInputGain = 7,
    kRightInputGain = 8,
    kLinkInputGains = 9,
};

/** One host parameter of the panner: its texts (UTF-8), the shown range in single precision and the
    editor's step. The normalised value v shows as minimum + (maximum - minimum) * v. */
struct ParameterInfo {
    const char* name;
    const char* shortLabel;
    const char* unit;
    float minimum;
    float maximum;
    float shownDefault;
    double step;
};

inline constexpr std::array<ParameterInfo, kParameterCount> kParameters{{
    {"Source Distance", "Dist.", "m", 0.1f, 20.0f, 0.1f, 0.01},
    {"Source Angle", "Main Pan", "\xc2\xb0", -90.0f, 90.0f, 0.0f, 1.0},
    {"Source Divergence Angle", "Div.", "\xc2\xb0", 0.0f, 180.0f, 0.0f, 1.0},
    {"Mic Pair Spacing", "Spac.", "m", 0.0f, 2.0f, 0.35f, 0.01},
    {"Mic Angle", "Angle", "\xc2\xb0", 0.0f, 180.0f, 0.0f, 1.0},
    {"Mic Directivity [0 , 2]", "Dir.", "", 0.0f, 2.0f, 0.0f, 0.1},
    {"Damping Rate Over Distance", "Damping", "%", 0.0f, 100.0f, 0.0f, 1.0},
    {"Left Input Gain", "Gain L", "dB", -6.0f, 6.0f, 0.0f, 0.01},
    {"Right Input Gain", "Gain R", "dB", -6.0f, 6.0f, 0.0f, 0.01},
    {"Link Input Gains", "Link", "", 0.0f, 1.0f, 0.0f, 1.0},
}};

constexpr float defaultNormalised(int index) {
    const ParameterInfo& p = kParameters[static_cast<std::size_t>(index)];
    return (p.shownDefault - p.minimum) / (p.maximum - p.minimum);
}

/** The shown value of a normalised one, rounded to single precision. */
constexpr float shownValue(int index, float normalised) {
    const ParameterInfo& p = kParameters[static_cast<std::size_t>(index)];
    return p.minimum + (p.maximum - p.minimum) * normalised;
}

} // namespace lumvale
