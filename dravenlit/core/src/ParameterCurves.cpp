#include "dravenlit/core/ParameterCurves.h"

#include <cmath>

namespace {

// Above the knee at u = 0.2 (-21.6 dB) the curve is linear in dB, 72 dB per unit of u = (x + 1) / 2.
constexpr float kKnee = 0.2f;
constexpr float kDbPerUnit = 72.0f;
constexpr float kKneeDb = -21.6f;
constexpr float kSpanDb = 36.0f; // from the knee at x = -0.6 to 0 dB at x = 0
// Below it the gain is quadratic in u, meeting the dB line at the knee.
constexpr float kQuadratic = 2.0794094f;
constexpr float kKneeGain = 0.08317638f;
constexpr float kInverseQuadratic = 12.022644f;
constexpr float kInverseScale = 0.4f;

constexpr std::array<CurvePoint, 9> kCentreDetailPoints{{{0.0f, 0.0f},
                                                          {0.2f, 0.3f},
                                                          {0.3f, 0.4f},
                                                          {0.4f, 0.46667f},
                                                          {0.5f, 0.5f},
                                                          {0.6f, 0.53333f},
                                                          {0.7f, 0.6f},
                                                          {0.8f, 0.7f},
                                                          {1.0f, 1.0f}}};

} // namespace

float centreDetailCurve(float x) {
    return piecewiseLinear(kCentreDetailPoints, x, false);
}

float centreDetailCurveInverse(float y) {
    return piecewiseLinear(kCentreDetailPoints, y, true);
}

float levelCurveGain(float position) {
    const float u = (position + 1.0f) * 0.5f;
    if (u >= kKnee) return std::pow(10.0f, (kDbPerUnit * (u - kKnee) + kKneeDb) / 20.0f);
    if (!(u > 0.0f)) return 0.0f;
    return kQuadratic * u * u;
}

float levelCurvePosition(float gain) {
    if (!(gain > 0.0f)) return -1.0f;
    if (gain < kKneeGain) return kInverseScale * std::sqrt(kInverseQuadratic * gain) - 1.0f;
    return (20.0f * std::log10(gain) - kKneeDb) / kSpanDb + 2.0f * kKnee - 1.0f;
}
