/*
 * Turns normalised parameters into the gain and whole-sample delay of four sound paths, from two
 * sources to two microphones. geometryOf converts the parameters to metres and radians and finds
 * the path lengths; computePathSettings derives levels and delays from them, and pathDistances
 * returns the lengths alone. Path k is 2 * source + microphone, with the left microphone as 0.
 */
#include "products/lum-vale/PanningGeometry.h"

#include <algorithm>
#include <cmath>

namespace lumvale {
namespace {

struct Geometry {
    float d;      // source distance from the pair's midpoint, metres
    float a;      // half the spacing, metres
    float alpha[2]; // source directions, radians, positive to the right
    float r[4];   // path distances, path order
};

Geometry geometryOf(const std::array<float, kParameterCount>& u) {
    Geometry g{};
    // 0 to 1 becomes -90 to 90 degrees, with 0.5 straight ahead.
    const float theta = (180.0f * u[kSourceAngle] - 90.0f) * kRadiansPerDegree;
    const float delta = 180.0f * u[kSourceDivergenceAngle];
    const float h = delta / 2.0f * kRadiansPerDegree;
    g.alpha[0] = theta - h;
    g.alpha[1] = theta + h;
    g.d = u[kSourceDistance] * (20.0f - 0.1f) + 0.1f;
    const float s = 2.0f * u[kMicPairSpacing];
    g.a = s / 2.0f;
    for (int i = 0; i < 2; ++i) {
        // Law of cosines about the midpoint. With d = a = 1 and the source at 90 degrees, the left
        // path is sqrt(2 + 2) = 2 and the right one 0; rounding could push such a zero below it,
        // hence the max before the root.
        const double q = static_cast<double>(g.d) * g.d + static_cast<double>(g.a) * g.a;
        const double t = 2.0 * g.d * g.a;
        const double sine = std::sin(static_cast<double>(g.alpha[i]));
        g.r[2 * i] = static_cast<float>(std::sqrt(std::max(q + t * sine, 0.0)));
        g.r[2 * i + 1] = static_cast<float>(std::sqrt(std::max(q - t * sine, 0.0)));
    }
    return g;
}

float single(double value) { return static_cast<float>(value); }

} // namespace

std::array<float, 4> pathDistances(const std::array<float, kParameterCount>& u) {
    const Geometry g = geometryOf(u);
    return {g.r[0], g.r[1], g.r[2], g.r[3]};
}

PathSettings computePathSettings(const std::array<float, kParameterCount>& u, double sampleRate) {
    const Geometry g = geometryOf(u);
    const float p = 2.0f * u[kMicDirectivity];
    const float halfMicAngle = (180.0f * u[kMicAngle]) / 2.0f * kRadiansPerDegree;
    const float nearest = std::min(std::min(g.r[0], g.r[1]), std::min(g.r[2], g.r[3]));
    const float samplesPerMetre = static_cast<float>(sampleRate) * kSecondsPerMetre;

    PathSettings target;
    auto inputGain = [](float normalised) {
        const float db = 12.0f * normalised - 6.0f;
        return db <= -100.0f ? 0.0f : single(std::pow(10.0, static_cast<double>(db * 0.05f)));
    };
    target.inputGainLeft = inputGain(u[kLeftInputGain]);
    target.inputGainRight = inputGain(u[kRightInputGain]);

    float sums[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        const double sourceX = static_cast<double>(g.d) * std::sin(static_cast<double>(g.alpha[i]));
        for (int j = 0; j < 2; ++j) {
            const int k = 2 * i + j;
            const float r = g.r[k];
            // The nearest path is compared first so that a length of 0 gives gain 1 and not 0 / 0.
            float gain = r == nearest ? 1.0f : single(std::pow(static_cast<double>(nearest / r), 3.0));
            sums[j] += gain;
            if (r > 0.0f) {
                const float c = std::clamp(
                    single(static_cast<double>(g.d) * std::cos(static_cast<double>(g.alpha[i])) / r), -1.0f,
                    1.0f);
                // acos loses the side, so the angle is made negative where the source lies left of
                // the microphone.
                float phi = single(std::acos(static_cast<double>(c)));
                const float micX = j == 0 ? -g.a : g.a;
                if (micX > single(sourceX))
                    phi = -phi;
                const float e = j == 0 ? phi + halfMicAngle : phi - halfMicAngle;
                const float sine = single(std::sin(static_cast<double>(e / 2.0f)));
                // On axis the gain is kept; with p = 2 sound from directly behind gets -1, so a
                // path's gain can be negative.
                gain *= 1.0f - p * sine * sine;
            }
            target.gain[static_cast<std::size_t>(k)] = gain;
            target.delay[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(r * samplesPerMetre);
        }
    }
    // Damping 0 gives exponent 0 and no loss; at 1 the exponent is 3, so a nearest path of 2 m is
    // cut to 1/8. Inside 1 m nothing is added.
    const float exponent = single(3.0 * std::pow(static_cast<double>(u[kDampingRate]), 3.8));
    const float attenuation = single(std::pow(1.0 / static_cast<double>(std::max(nearest, 1.0f)),
                                              static_cast<double>(exponent)));
    // The sums were taken before the pattern was applied, and the nearest path adds 1 to one of
    // them, so the divisor is at least 1.
    const float scale = attenuation / std::max(sums[0], sums[1]);
    for (float& gain : target.gain)
        gain *= scale;
    return target;
}

} // namespace lumvale
