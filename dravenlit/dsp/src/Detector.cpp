#include "dravenlit/dsp/Detector.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double kNoChange = 1.1920929e-7;
constexpr double kFloorDecibels = -180.0;
constexpr double kMinimumLevel = 1e-10;
constexpr double kLn10Over20 = 0.11512925464970229;
constexpr double kDecibelsPerDecade = 20.0;

constexpr float kMaxKnee = 30.0f;
constexpr float kMaxHysteresis = 30.0f;
constexpr float kMaxRange = 180.0f;
constexpr float kMinThreshold = -180.0f;
constexpr float kMaxThreshold = 180.0f;

// Gain-Q interaction: the shape's height, steepness and the positions where it fades in and where it leaves
// its floor.
constexpr float kInteractionHeight = 0.317f;
constexpr float kInteractionSteepness = 9.1f;
constexpr float kInteractionBend = 0.47f;
constexpr float kInteractionFloor = 0.016f;
constexpr float kFadeStart = 0.34f;
constexpr float kFadeEnd = 0.486f;
constexpr float kFadeScale = 46.913116f; // 1 / (kFadeEnd - kFadeStart)^2

/** The controls of one sample, clamped into their ranges (a driving producer may give anything; NaN takes
    the bottom of the range), so that no curve sees a value it was not made for. */
struct Controls {
    double threshold;
    double knee;
    double ratio;
    double range;
    double rangeKnee;
    double hysteresis;
};

double clamped(float value, float lowest, float highest) {
    if (!(value >= lowest)) return lowest;
    return value > highest ? highest : value;
}

Controls controlsAt(const float* const* values, std::int32_t i) {
    return {clamped(values[0][i], kMinThreshold, kMaxThreshold),
            clamped(values[1][i], 0.0f, kMaxKnee),
            clamped(values[2][i], 1.0f, Detector::kInfiniteRatio),
            clamped(values[3][i], 0.0f, kMaxRange),
            clamped(values[4][i], 0.0f, kMaxKnee),
            clamped(values[5][i], 0.0f, kMaxHysteresis)};
}

/** The quadratic knee of width w centred on d = 0. */
double softKnee(double d, double w) {
    const double half = 0.5 * w;
    if (w > kNoChange && d >= -half && d <= half) {
        const double u = (half + d) / w;
        return u * u * half;
    }
    return d;
}

/** A signal sample as the curve reads it: NaN as silence, infinity as the largest float, so that every level
    and every gain change stays finite. */
double readable(float x, GainChangeDomain domain) {
    if (std::isnan(x)) return domain == GainChangeDomain::decibels ? kFloorDecibels : 0.0;
    return std::clamp(static_cast<double>(x), -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

double levelOf(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude <= kMinimumLevel) return kFloorDecibels;
    return std::max(kDecibelsPerDecade * std::log10(magnitude), kFloorDecibels);
}

struct Setting {
    GainChangeDomain domain;
    Detector::KneeStyle style;
    Detector::Purpose purpose;
};

/** The general formula: one sample's output from its input x and controls; gateOpen carries the expander's
    gate from sample to sample. Every path of the detector computes through it. */
double computeSample(double x, const Controls& c, const Setting& s, bool& gateOpen) {
    double change = 0.0;
    if (s.style == Detector::KneeStyle::proportional) {
        const double amplitude = s.domain == GainChangeDomain::decibels ? std::exp(x * kLn10Over20) : x;
        if (c.threshold < -kNoChange) {
            const double argument = 1.0 + std::fabs((std::exp(-c.threshold * kLn10Over20) - 1.0) * amplitude);
            change = argument <= kMinimumLevel
                         ? kFloorDecibels
                         : std::max(kDecibelsPerDecade * std::log10(argument), kFloorDecibels);
        }
    } else {
        const double e = s.domain == GainChangeDomain::decibels ? x : levelOf(x);
        if (s.purpose == Detector::Purpose::expand) {
            const double d = c.threshold - e; // above 0: below the threshold
            double ratioUsed = c.ratio;
            if (!gateOpen) {
                if (d < 0.0) {
                    gateOpen = true;
                    ratioUsed = 1.0;
                }
            } else if (d <= c.hysteresis) {
                ratioUsed = 1.0;
            } else {
                gateOpen = false;
            }
            // The knee lies wholly below the threshold.
            change = softKnee(d - 0.5 * c.knee, c.knee) * (ratioUsed - 1.0);
        } else {
            const double d = softKnee(e - c.threshold, c.knee);
            if (s.purpose == Detector::Purpose::upwardExpand)
                change = d * (c.ratio - 1.0);
            else
                change = c.ratio >= Detector::kInfiniteRatio ? d : d - d / c.ratio;
        }
    }

    if (c.rangeKnee > kNoChange) {
        const double r = c.range - change;
        const double half = 0.5 * c.rangeKnee;
        if (r >= -half && r <= half) {
            const double u = (half + r) / c.rangeKnee;
            change = c.range - u * u * half;
        }
    }
    change = std::max(std::min(change, c.range), 0.0);

    if (s.domain == GainChangeDomain::decibels) return change;
    if (s.style == Detector::KneeStyle::proportional || s.purpose == Detector::Purpose::compress)
        return 1.0 - std::exp(-change * kLn10Over20);
    if (s.purpose == Detector::Purpose::expand) return std::exp(-change * kLn10Over20);
    return std::exp(change * kLn10Over20);
}

} // namespace

Detector::Detector(wave::Environment& env)
    : Filter(env), hysteresis(env, 0.0f), kneeWidth(env, 0.0f), rangeKneeWidth(env, 0.0f),
      range(env, kMaxRange), ratio(env, 1.0f), threshold(env, 0.0f) {
    hysteresis.parameter().setRange(0.0f, kMaxHysteresis);
    kneeWidth.parameter().setRange(0.0f, kMaxKnee);
    rangeKneeWidth.parameter().setRange(0.0f, kMaxKnee);
    range.parameter().setRange(0.0f, kMaxRange);
    ratio.parameter().setRange(1.0f, kInfiniteRatio);
    threshold.parameter().setRange(kMinThreshold, kMaxThreshold);
    joinResetList();
}

void Detector::reset() {
    gateOpen = false;
}

void Detector::propertyChanged(AbstractProperty& property) {
    if (&property == &purpose || &property == &gainChangeDomain) reset();
}

void Detector::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                       std::int32_t) {
    FloatParameterBus* const buses[] = {&threshold, &kneeWidth, &ratio, &range, &rangeKneeWidth, &hysteresis};
    const float* values[6];
    bool isControlConstant = true;
    for (std::size_t b = 0; b < 6; ++b) {
        wave::Producer& producer = buses[b]->producer();
        values[b] = producer.pull(count).data();
        isControlConstant = isControlConstant && producer.isConstant();
    }
    const Setting setting{gainChangeDomain.get(), kneeStyle.get(), purpose.get()};

    // A ratio of 1 changes nothing: no gain change, or a gain factor of 1.
    if (setting.style == KneeStyle::quadratic && ratio.producer().isConstant() &&
        std::fabs(values[2][0] - 1.0f) <= static_cast<float>(kNoChange)) {
        if (setting.purpose == Purpose::compress || setting.domain == GainChangeDomain::decibels) {
            complete(environment.zeroBlock());
        } else {
            std::fill(out.data(), out.data() + count, 1.0f);
        }
        setConstant(true);
        return;
    }

    const bool isFullScale = fullScaleInput.get();
    const float* x = in.data();
    float* y = out.data();
    const auto inputAt = [&](std::int32_t i) { return isFullScale ? 1.0 : readable(x[i], setting.domain); };

    if (!isControlConstant) {
        for (std::int32_t i = 0; i < count; ++i)
            y[i] = static_cast<float>(computeSample(inputAt(i), controlsAt(values, i), setting, gateOpen));
        setConstant(false);
        return;
    }

    const Controls controls = controlsAt(values, 0);
    const bool isInputConstant = isFullScale || input() == nullptr || input()->isConstant();
    if (isInputConstant && count > 0) {
        // With input and controls fixed the gate settles on the first sample, so every sample equals it.
        const auto value = static_cast<float>(computeSample(inputAt(0), controls, setting, gateOpen));
        std::fill(y, y + count, value);
        setConstant(true);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i)
        y[i] = static_cast<float>(computeSample(inputAt(i), controls, setting, gateOpen));
    setConstant(false);
}

float gainQInteractionCurve(float p, float q) {
    const float s = kInteractionHeight -
                    kInteractionHeight /
                        std::exp(kInteractionSteepness * std::max(p - kInteractionBend, kInteractionFloor));
    if (p > kFadeEnd) return s * q;
    const float u = std::clamp(p, kFadeStart, kFadeEnd) - kFadeStart;
    return s * u * u * kFadeScale * q;
}
