#include "products/kel-m/BandCompander.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/NumericFunctions.h"
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kLowestEdge = 3.321928f;   // log2 10 Hz
constexpr float kHighestEdge = 14.872675f; // log2 30000 Hz
constexpr float kLongestAttack = 1.0f;     // s
constexpr float kLongestRelease = 10.0f;   // s
constexpr float kPeakRelease = 10.0f;      // s, peak reference and its reacquisition
constexpr float kReacquireSeconds = 0.5f;
constexpr float kLowestThreshold = -72.0f; // dB
constexpr float kWidestKnee = 72.0f;       // dB
constexpr float kLargestRatio = 100.0f;
constexpr float kPeakFloor = 0.01f;                   // relative levels are taken against at least this peak
constexpr double kNinetyPercent = -2.302585092994046; // ln 0.1

// Time shaping of updateTimes: the band's lower edge from which short attacks set in, the centre frequency
// below which releases lengthen, and the width in octaves over which the output attack grows.
constexpr float kAttackBendEdge = 4.5f;
constexpr float kAttackBendSpan = 10.0f;
constexpr float kCentreFloorHz = 100.0f;
constexpr float kNarrowOctaves = 2.0f;
constexpr float kWideOctaves = 8.0f;
constexpr float kSlowAttack = 0.12f;

/** A driving producer may give any number: each control reads as its parameter would clamp it (NaN the
    bottom of its range), so that the curve never sees a value it was not made for. */
float readThreshold(float t) {
    return !(t >= kLowestThreshold) ? kLowestThreshold : std::min(t, 0.0f);
}
float readKnee(float k) {
    return !(k > 0.0f) ? 0.0f : std::min(k, kWidestKnee);
}
float readRatio(float r) {
    return !(r > 0.0f) ? 0.0f : std::min(r, kLargestRatio);
}

/** The trigger's magnitude with NaN and infinity read as silence: a single broken sample must not lift the
    slowly falling peak reference (and with it the relative detection) for minutes. */
constexpr double kDenormalFloor = 1e-30;

float readMagnitude(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return std::fabs(x);
}

/** Gain change in dB (0 .. limit) of a level. A ratio of 0 divides into an infinity or NaN: neither is above
    0 except +inf, which the limit catches. */
float gainChange(float level, float threshold, float knee, float ratio, float limit) {
    float over = level - threshold;
    const float half = 0.5f * knee;
    if (knee > wave::kNoChange && over >= -half && over <= half) {
        const float u = over + half;
        over = u * u / (2.0f * knee);
    }
    if (ratio < wave::kInfiniteRatio) over -= over / ratio;
    return over > 0.0f ? std::min(over, limit) : 0.0f;
}

bool isConstantBlock(const wave::Producer* producer, const float* values, std::int32_t count) {
    if (producer == nullptr || producer->isConstant()) return true;
    return std::isfinite(values[0]) && wave::findFirstDifferent(values, count, values[0]) >= count;
}

} // namespace

BandCompander::Follower::Follower(wave::Environment& env) : attackTime(env, 0.0f), releaseTime(env, 0.0f) {
    attackTime.parameter().setRange(0.0f, kLongestAttack);
    releaseTime.parameter().setRange(0.0f, kLongestRelease);
}

double BandCompander::Follower::Coefficient::at(float timeSeconds, float sampleRate) {
    if (timeSeconds == time && sampleRate == rate) return value;
    time = timeSeconds;
    rate = sampleRate;
    const double samples = static_cast<double>(timeSeconds) * sampleRate;
    if (!(samples > 0.0) || !std::isfinite(samples)) {
        value = 1.0;
    } else {
        // expm1 in double: a float 1 - exp loses most digits for long times at high rates, and the settling
        // would then depend on the rate.
        const double w = std::max(kNinetyPercent / samples, -static_cast<double>(wave::kExponentLimit));
        value = -std::expm1(w);
    }
    return value;
}

void BandCompander::Follower::run(const float* in, float* out, std::int32_t count, float rate) {
    const float* attacks = attackTime.pull(count).data();
    const float* releases = releaseTime.pull(count).data();
    const bool isFixed = attackTime.isConstant() && releaseTime.isConstant();
    double y = state;
    const double fixedAttack = attack.at(attacks[0], rate);
    const double fixedRelease = release.at(releases[0], rate);
    for (std::int32_t i = 0; i < count; ++i) {
        const double delta = static_cast<double>(in[i]) - y;
        double c;
        if (isFixed)
            c = delta > 0.0 ? fixedAttack : fixedRelease;
        else
            c = delta > 0.0 ? attack.at(attacks[i], rate) : release.at(releases[i], rate);
        y += c * delta;
        if (out != nullptr) out[i] = static_cast<float>(y);
    }
    // A state that decays towards silence would sink into denormals and stay there, slow on every sample.
    if (std::fabs(y) < kDenormalFloor) y = 0.0;
    state = y;
}

BandCompander::BandCompander(wave::Environment& env)
    : Filter(env), upperFrequency(this, kLowestEdge, kHighestEdge, kHighestEdge), knee(env, 0.0f),
      lowerFrequency(this, kLowestEdge, kHighestEdge, kLowestEdge), ratio(env, kLargestRatio),
      threshold(env, 0.0f), peakEnvelope(env), reacquireEnvelope(env), fastSmoother(env), slowEnvelope(env),
      outputSmoother(env), scratch(&env) {
    knee.parameter().setRange(0.0f, kWidestKnee);
    ratio.parameter().setRange(0.0f, kLargestRatio);
    threshold.parameter().setRange(kLowestThreshold, 0.0f);
    peakEnvelope.releaseTime.assign(kPeakRelease);
    reacquireEnvelope.releaseTime.assign(kPeakRelease);
    updateTimes();
    joinResetList();
}

void BandCompander::reset() {
    for (Follower* f : {&peakEnvelope, &reacquireEnvelope, &fastSmoother, &slowEnvelope, &outputSmoother})
        f->state = 0.0;
    reacquireCountdown = 0;
}

void BandCompander::propertyChanged(AbstractProperty& property) {
    if (&property == &attack || &property == &upperFrequency || &property == &lowerFrequency ||
        &property == &release)
        updateTimes();
}

void BandCompander::restartReacquisition() {
    reacquireEnvelope.state = 0.0;
    reacquireCountdown =
        std::max(1, static_cast<std::int32_t>(std::lround(kReacquireSeconds * environment.sampleRate())));
}

void BandCompander::updateTimes() {
    const float lo = lowerFrequency.get();
    const float hi = upperFrequency.get();
    const float a = attack.get();
    const float o = wave::displayCurve(release.get() * 0.01f);
    const float x = std::clamp(lo - kAttackBendEdge, 0.0f, kAttackBendSpan) / kAttackBendSpan;
    const float g = (1.0f - x) * (1.0f - x);
    const float k = ((3.6e-5f * g + 6e-5f) * g * a + (6e-5f * g + 1e-4f) * a) * a;
    const float h = 0.59975004f * k * k + 0.00025f;
    const float m = kCentreFloorHz / std::max(wave::exp2((hi + lo) * 0.5f), kCentreFloorHz);
    const float r = (std::clamp(hi - lo, kNarrowOctaves, kWideOctaves) - kNarrowOctaves) /
                    (kWideOctaves - kNarrowOctaves);

    fastSmoother.releaseTime.assign(std::min(r + m, 1.0f) * 0.02f + 0.015f);
    slowEnvelope.attackTime.assign(kSlowAttack);
    slowEnvelope.releaseTime.assign(0.62375f * o + 0.50125f);
    outputSmoother.attackTime.assign(0.01f * r + h);
    outputSmoother.releaseTime.assign(0.62375f * o * m + 0.00125f * m + 1.1227499f * o + 0.00225f);
}

void BandCompander::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                            std::int32_t count, std::int32_t) {
    if (count <= 0) return;
    const std::int64_t now = environment.sampleTime();
    // A jump of the transport or a reset of the graph leaves the followers' history meaningless.
    if (lastEndTime == environment.lastResetTime() || lastEndTime != now) reset();
    lastEndTime = now + count;

    wave::Producer& thresholdSource = threshold.producer();
    wave::Producer& ratioSource = ratio.producer();
    wave::Producer& kneeSource = knee.producer();
    const float* thresholds = thresholdSource.pull(count).data();
    const float* ratios = ratioSource.pull(count).data();
    const float* knees = kneeSource.pull(count).data();
    const bool areControlsConstant =
        thresholdSource.isConstant() && ratioSource.isConstant() && kneeSource.isConstant();

    const float rate = environment.sampleRate();
    const float* x = in.data();
    float* y = out.data();
    float* s = scratch.data();
    const bool isInputConstant = isConstantBlock(input(), x, count);
    const bool isRelative = relativeDetection.get();
    const bool isSettled =
        isInputConstant && readMagnitude(x[0]) <= kPeakFloor && peakEnvelope.state <= kPeakFloor;

    // Level in dB: one value for the block where it cannot vary, else per sample.
    alignas(16) float level[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const bool isLevelConstant = isInputConstant && (!isRelative || isSettled);
    if (isLevelConstant) {
        // The same division as below: a settled block gives exactly what the per-sample path would.
        level[0] = isRelative ? readMagnitude(x[0]) / kPeakFloor : x[0];
        wave::levelToDecibels(level, level, 1);
    } else if (isRelative) {
        for (std::int32_t i = 0; i < count; ++i)
            y[i] = readMagnitude(x[i]);
        if (reacquireCountdown > 0) reacquireEnvelope.run(y, nullptr, count, rate);
        peakEnvelope.run(y, s, count, rate);
        for (std::int32_t i = 0; i < count; ++i)
            y[i] /= std::max(s[i], kPeakFloor);
        wave::levelToDecibels(y, y, count);
    } else {
        wave::levelToDecibels(x, y, count);
    }

    // A range that is not a finite number changes nothing.
    const float rangeValue = range.get();
    const float limit = std::isfinite(rangeValue) ? std::fabs(rangeValue) : 0.0f;
    const bool isGainConstant = isLevelConstant && areControlsConstant;
    if (isGainConstant) {
        const float g = gainChange(level[0], readThreshold(thresholds[0]), readKnee(knees[0]),
                                   readRatio(ratios[0]), limit);
        std::fill(y, y + count, g);
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t c = areControlsConstant ? 0 : i;
            const float l = isLevelConstant ? level[0] : y[i];
            y[i] =
                gainChange(l, readThreshold(thresholds[c]), readKnee(knees[c]), readRatio(ratios[c]), limit);
        }
    }

    // A follower already resting on a constant gain would return it unchanged: skip it, and the stages
    // after it while the gain stays constant.
    bool isSame = isGainConstant;
    const auto rests = [&](const Follower& f) {
        return isSame &&
               std::fabs(f.state - static_cast<double>(y[0])) <= static_cast<double>(wave::kNoChange);
    };
    if (!rests(fastSmoother)) {
        fastSmoother.run(y, y, count, rate);
        isSame = false;
    }
    if (!rests(slowEnvelope)) {
        slowEnvelope.run(y, s, count, rate);
        for (std::int32_t i = 0; i < count; ++i)
            y[i] = std::max(y[i], s[i]);
        isSame = false;
    }
    if (!rests(outputSmoother)) {
        outputSmoother.run(y, y, count, rate);
        isSame = false;
    }

    if (rangeValue < 0.0f)
        for (std::int32_t i = 0; i < count; ++i)
            y[i] = -y[i];
    setConstant(isSame);

    if (reacquireCountdown > 0) {
        reacquireCountdown -= count;
        if (reacquireCountdown <= 0) {
            reacquireCountdown = 0;
            peakEnvelope.state = static_cast<double>(static_cast<float>(reacquireEnvelope.state));
        }
    }
}
