#include "dravenlit/wave/FloatParameter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A change of at most this much counts as no change, here as everywhere in the framework.
constexpr float kNoChange = 1.1920929e-7f;
// A jump of this share of the range or more ramps over fastRamp.
constexpr float kFastJump = 0.3f;
// 1 / 0.09, as the float the ramp law uses: maps max(0.3 − jump, 0)² onto 0 to 1.
constexpr float kJumpScale = 11.11111068725586f;
constexpr float kSecondsPerMs = 0.001f;

// Truncated towards zero like a plain conversion, but a length beyond 32 bits (or not a number) stays
// defined.
std::int32_t samplesOf(float rampMs, float sampleRate) {
    const float samples = rampMs * sampleRate * kSecondsPerMs;
    if (!(samples > 0.0f)) return 0;
    if (samples >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(samples);
}

} // namespace

void FloatParameter::ValueBlock::maxBlockSizeChanged() {
    BasicBlock::maxBlockSizeChanged();
    filled = 0;
}

FloatParameter::FloatParameter(wave::Environment& env, float initial)
    : Component(env), values(env), rampStart(initial), highest(std::max(initial, 1.0f)),
      lowest(std::min(initial, 0.0f)), span(highest - lowest), targetValue(initial) {
    // A NaN initial value would poison every later comparison: it starts at 0 in [0, 1] instead.
    if (std::isnan(initial)) {
        lowest = rampStart = targetValue = 0.0f;
        highest = span = 1.0f;
    }
}

FloatParameter::FloatParameter(const FloatParameter& source)
    : Component(source.environment), ValueAssignable<float>(), values(source.environment),
      rampStart(source.targetValue), highest(source.highest), lowest(source.lowest), span(source.span),
      targetValue(source.targetValue) {
    // A clone set up mid-ramp starts where the source is heading, not where it is.
    period.set(source.period.get());
    slowRamp.set(source.slowRamp.get());
    fastRamp.set(source.fastRamp.get());
}

float FloatParameter::clamp(float value) const {
    if (!(value >= lowest)) return lowest;
    return value > highest ? highest : value;
}

void FloatParameter::jumpTo(float value) {
    environment.noteParameterChange();
    targetValue = rampStart = value;
    rampPos = rampLen = 0;
    increment = 0.0f;
    values.filled = 0;
}

void FloatParameter::setTarget(float value, float rampMs) {
    const float next = clamp(value);
    if (std::fabs(next - targetValue) <= kNoChange) return;
    environment.noteParameterChange();

    const bool rendered = renderedUntil > environment.lastResetTime();
    const std::int64_t elapsed = rendered ? environment.sampleTime() - renderedUntil : 1;
    const bool continuous = elapsed == 0;
    renderedUntil = environment.sampleTime();

    float start = targetValue;
    if (rampPos < rampLen && continuous) start = static_cast<float>(rampPos) * increment + rampStart;
    rampPos = 0;
    values.filled = 0;

    const float cycle = period.get();
    if (cycle > 0.0f) {
        float whole = 0.0f;
        const float fromPhase = std::modf(start / cycle, &whole);
        const float toPhase = std::modf(next / cycle, &whole);
        float d = std::modf(toPhase - fromPhase, &whole);
        if (d > 0.5f)
            d -= 1.0f;
        else if (!(d >= -0.5f))
            d += 1.0f;
        start = clamp(next - d * cycle);
    }
    rampStart = start;

    float timeMs = 0.0f;
    if (rampMs >= 0.0f) {
        timeMs = rampMs;
    } else if (continuous) {
        const float fast = fastRamp.get();
        const float jump = std::fabs(next - start) / span;
        const float shortfall = std::max(kFastJump - jump, 0.0f);
        timeMs = fast + (slowRamp.get() - fast) * (shortfall * shortfall) * kJumpScale;
    }
    rampLen = samplesOf(timeMs, environment.sampleRate());
    increment = rampLen >= 1 ? (next - start) / static_cast<float>(rampLen) : 0.0f;
    targetValue = next;
}

bool FloatParameter::renderBlock(std::int32_t count) {
    float* out = values.data();
    count = std::clamp(count, 0, values.count());
    if (rampPos < rampLen) {
        const std::int32_t n = std::min(rampLen - rampPos, count);
        // Carried in double so that a long ramp does not drift from its line.
        double v = static_cast<double>(static_cast<float>(rampPos) * increment + rampStart);
        const auto step = static_cast<double>(increment);
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(v);
            v += step;
        }
        rampPos += n;
        std::fill(out + n, out + count, targetValue);
        return false;
    }
    if (values.filled < count) {
        std::fill(out + values.filled, out + count, targetValue);
        values.filled = count;
    }
    return true;
}

bool FloatParameter::setRange(float minimumValue, float maximumValue) {
    if (!(minimumValue <= maximumValue)) return false;
    highest = maximumValue;
    lowest = minimumValue;
    span = highest - lowest;
    const float clamped = clamp(targetValue);
    if (clamped != targetValue) jumpTo(clamped);
    return true;
}

void FloatParameter::setValue(const float& value, const void*) {
    setTarget(value, -1.0f);
}

void FloatParameterSource::setValue(const float& newValue, const void*) {
    value.setTarget(newValue, -1.0f);
}

void FloatParameterSource::reset() {}

void FloatParameterSource::render(wave::BasicBlock<float>*, std::int32_t count, std::int32_t) {
    const wave::Environment& env = environment;
    catchUp();
    value.renderedUntil = env.sampleTime() + count;
    setConstant(value.renderBlock(count));
    complete(value.values);
}

void FloatParameterBus::setValue(const float& value, const void*) {
    source.parameter().setTarget(value, -1.0f);
}
