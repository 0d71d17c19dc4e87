#include "dravenlit/dsp/Capacitor.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

constexpr double kNoChange = 1.1920929e-7;
constexpr double kLn10 = 2.302585092994046;
constexpr double kExponentLimit = 88.37626;
constexpr double kRestTolerance = 1e-9;
// A rise above this counts as an attack (the float epsilon, exactly).
constexpr double kAttackStep = 1.1920928955078125e-7;
// Share of the step size that the blends turn into time: at blend 0 a step m takes 0.1 x m x the time.
constexpr double kBlendShare = 0.1;
// Steps beyond these take no curve; the table is read no further out than kCurveReach.
constexpr double kCurveSpan = 10.0;
constexpr double kCurveReach = -25.0;
constexpr std::int32_t kCurveRefresh = 16;
constexpr double kCurveMoveFactor = 1e-5;
constexpr double kCurveMoveFloor = 4e-5;
// The onset of a release spans |m| / 24 of its length.
constexpr double kOnsetDivisor = 24.0;

constexpr float kMaxTime = 10.0f;

/** A signal sample as the follower reads it: NaN as silence, infinity as the largest float. */
double readable(float x) {
    if (std::isnan(x)) return 0.0;
    return std::clamp(static_cast<double>(x), -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
}

bool isConstantAt(wave::Producer& producer, const float* values, float v) {
    return producer.isConstant() && values[0] == v;
}

} // namespace

double Capacitor::CurveTable::lookup(double u) const {
    if (values == nullptr || size <= 0) return 0.0;
    double p = u * scale - offset;
    // A position that is no number or beyond the integers reads an entry that exists.
    p = std::isnan(p) ? 0.0 : std::clamp(p, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
    const double whole = std::floor(p);
    const std::int32_t mask = size - 1;
    const std::int32_t i = static_cast<std::int32_t>(whole) & mask;
    // The upper neighbour wraps too: the last entry never reads past the table.
    const double v0 = values[i];
    const double v1 = values[(i + 1) & mask];
    return v0 + (v1 - v0) * (p - whole);
}

double Capacitor::CachedCoefficient::at(double timeSamples) {
    if (timeSamples != samples) {
        samples = timeSamples;
        // Negative or vanishing times (a curve may subtract) follow at once rather than diverge.
        coefficient =
            timeSamples > kNoChange ? 1.0 - std::exp(std::max(-kLn10 / timeSamples, -kExponentLimit)) : 1.0;
    }
    return coefficient;
}

Capacitor::Capacitor(wave::Environment& env)
    : Filter(env), attackTime(env, 0.0005f), attackBlend(env, 1.0f), attackCurve(env, 0.0f),
      releaseOnset(env, 0.0f), releaseTime(env, 0.1f), releaseBlend(env, 1.0f), releaseCurve(env, 0.0f) {
    attackTime.parameter().setRange(0.0f, kMaxTime);
    attackBlend.parameter().setRange(0.0f, 1.0f);
    attackCurve.parameter().setRange(-1.0f, 1.0f);
    releaseOnset.parameter().setRange(0.0f, kMaxTime);
    releaseTime.parameter().setRange(0.0f, kMaxTime);
    releaseBlend.parameter().setRange(0.0f, 1.0f);
    releaseCurve.parameter().setRange(-1.0f, 1.0f);
    joinResetList();
}

void Capacitor::reset() {
    isResetPending = true;
}

void Capacitor::applyReset() {
    isResetPending = false;
    y = restValue();
    isReleasing = false;
    onsetRamp = 0.0;
    if (partner != nullptr && partner != this) {
        partner->isResetPending = false;
        partner->y = partner->restValue();
        partner->isReleasing = false;
        partner->onsetRamp = 0.0;
    }
}

void Capacitor::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                        std::int32_t) {
    if (isResetPending) applyReset();
    // The pair moves in the same tick; a partner that pulls back finds this one rendered already.
    if (partner != nullptr && partner != this) partner->pull(count);

    wave::Producer* const producers[] = {
        &attackTime.producer(),  &attackBlend.producer(),  &attackCurve.producer(), &releaseOnset.producer(),
        &releaseTime.producer(), &releaseBlend.producer(), &releaseCurve.producer()};
    const float* v[7];
    for (std::size_t k = 0; k < 7; ++k)
        v[k] = producers[k]->pull(count).data();
    const float* at = v[0];
    const float* ab = v[1];
    const float* ac = v[2];
    const float* ro = v[3];
    const float* rt = v[4];
    const float* rb = v[5];
    const float* rc = v[6];

    const float* x = in.data();
    const double restingAt = restValue();
    if (std::fabs(y - restingAt) <= kRestTolerance) {
        std::int32_t i = 0;
        while (i < count && std::fabs(static_cast<double>(x[i]) - restingAt) <= kRestTolerance)
            ++i;
        if (i == count) {
            complete(in);
            setConstant(input() == nullptr || input()->isConstant());
            return;
        }
    }

    // Every path runs the one step below; a shaping that is off is simply not computed, so the plain
    // follower gives exactly what the general path gives.
    const bool isAttackBlended = !isConstantAt(*producers[1], ab, 1.0f);
    const bool isReleaseBlended = !isConstantAt(*producers[5], rb, 1.0f);
    const bool hasAttackCurve = curve != nullptr && !isConstantAt(*producers[2], ac, 0.0f);
    const bool hasReleaseCurve = curve != nullptr && !isConstantAt(*producers[6], rc, 0.0f);
    const bool hasOnset = !isConstantAt(*producers[3], ro, 0.0f);
    const bool isAutoRelease = autoRelease.get();
    const double autoScale = autoReleaseScale.get();
    const double rate = environment.sampleRate();

    float* out0 = out.data();
    for (std::int32_t i = 0; i < count; ++i) {
        double m = readable(x[i]) - y;
        if (m > kAttackStep) {
            isReleasing = false;
            double n = at[i];
            if (isAttackBlended) {
                // (n - share) B + share, arranged so that B = 1 gives n to the bit.
                const double share = kBlendShare * n * m;
                n = n * ab[i] + share * (1.0 - ab[i]);
            }
            if (hasAttackCurve && m < kCurveSpan) n += curve->lookup(std::max(-m, kCurveReach)) * ac[i];
            m *= attack.at(n * rate);
        } else {
            if (!isReleasing) {
                isReleasing = true;
                onsetRamp = 0.0;
            }
            // A follower below 0 (a negative rest value) releases as from 0.
            double n = isAutoRelease ? autoScale / (std::sqrt(std::max(y, 0.0)) + 1.0) : rt[i];
            if (isReleaseBlended) {
                // (n + share) F - share, arranged so that F = 1 gives n to the bit.
                const double share = kBlendShare * n * m;
                n = n * rb[i] + share * (rb[i] - 1.0);
            }
            if (hasOnset) {
                const double length = std::max(std::fabs(m) / kOnsetDivisor * rate * ro[i], 1.0);
                if (length != onsetLength) {
                    onsetLength = length;
                    onsetReciprocal = 1.0 / length;
                }
                onsetRamp = std::min(onsetRamp + onsetReciprocal, 1.0);
                m *= onsetRamp * onsetRamp;
            }
            if (hasReleaseCurve && m > -kCurveSpan) {
                const double u = std::max(m, kCurveReach);
                const double m4 = m * m * m * m;
                if (++curveAge >= kCurveRefresh ||
                    std::fabs(u - curveInput) > m4 * kCurveMoveFactor + kCurveMoveFloor) {
                    curveAge = 0;
                    curveInput = u;
                    curveValue = curve->lookup(u);
                }
                n += curveValue * rc[i];
            }
            m *= release.at(n * rate);
        }
        y += m;
        out0[i] = static_cast<float>(y);
    }
    setConstant(false);
}
