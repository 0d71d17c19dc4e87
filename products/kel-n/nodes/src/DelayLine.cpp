#include "products/kel-n/nodes/DelayLine.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kMsToSeconds = 0.001f;
// The smoother counts as settled within this many samples of its integer target.
constexpr double kSettled = 0.001;
// The smoother's corner: 2^2.321928 = 5 Hz.
constexpr double kSmootherCornerLog2 = 2.321928;
constexpr float kSmootherMaximumK = 0.95f;

} // namespace

DelayLine::DelayLine(wave::Environment& env, float maximumTimeMs)
    : DelayLineBase(env, maximumTimeMs, false), delay(env, 0.0f) {
    reset();
}

std::int32_t DelayLine::integerDelay(float value, DelayInterpretation kind, float sampleRate) {
    if (!std::isfinite(value)) return 0;
    float samples = value;
    if (kind == DelayInterpretation::Samples)
        samples = value >= 0.0f ? value + 0.5f : value - 0.5f;
    else
        samples = value * sampleRate * kMsToSeconds;
    samples = std::clamp(samples, -2.0e9f, 2.0e9f);
    return static_cast<std::int32_t>(samples);
}

float DelayLine::hoppingWeight(std::int32_t position, std::int32_t length) {
    const double l = 1.0 - static_cast<double>(position) / static_cast<double>(length);
    if (l > kHoppingLinearBelow) return static_cast<float>(std::exp((l - 1.0) * kHoppingFadeDecibels * kNepersPerDecibel));
    return static_cast<float>(l * kHoppingLinearSlope);
}

void DelayLine::reset() {
    DelayLineBase::reset();
    const float rate = environment.sampleRate();
    const float top = interpretation.get() == DelayInterpretation::Samples
                          ? static_cast<float>(delayLine().maximumDelay())
                          : maximumTime();
    delay.parameter().setRange(0.0f, top);

    active = -1;
    heads[0] = heads[1] = 0;
    counter = 0;
    delayLine().clearHistory();

    hopLength = std::max(static_cast<std::int32_t>(rate * kHoppingFadeSeconds), 1);
    // Resized only when the rate changes; a reset at the same rate allocates nothing.
    weights.resize(hopLength);
    for (std::int32_t i = 0; i < hopLength; ++i)
        weights[i] = hoppingWeight(i, hopLength);

    const double f = std::exp2(kSmootherCornerLog2 - std::log2(static_cast<double>(rate)));
    k = std::min(static_cast<float>(2.0 * std::sin(std::numbers::pi * std::min(f, 1.0))), kSmootherMaximumK);
    q = 2.0f;
    isSmootherRestarting = true;
}

void DelayLine::propertyChanged(AbstractProperty& property) {
    if (&property == &interpretation) reset();
}

void DelayLine::process(float* out, std::int32_t count) {
    wave::Producer& delaySource = delay.producer();
    const ReadType type = readType.get();
    // The interpolated read makes the smoothed delay's values in its own loop: its block is not rendered.
    FloatParameterSource::Ramp ramp;
    const bool isTaken = type == ReadType::Interpolated && &delaySource == &delay.embeddedSource() &&
                         delay.embeddedSource().takeRamp(count, ramp);
    const float* v = isTaken ? nullptr : delaySource.pull(count).data();
    const float firstValue = isTaken ? (ramp.length > 0 ? static_cast<float>(ramp.start) : ramp.target) : v[0];
    const bool isInputConstant = isTaken ? ramp.length == 0 : delaySource.isConstant();
    const DelayInterpretation kind = interpretation.get();
    const float rate = environment.sampleRate();
    const std::int32_t e = std::clamp(integerDelay(firstValue, kind, rate), 0, delayLine().maximumDelay());

    if (isSmootherRestarting) {
        low = e;
        band = 0.0;
        isSmootherRestarting = false;
    }
    if (type == ReadType::Crossfaded) {
        readCrossfaded(e, out, count);
        return;
    }
    const bool isSmoothing = smoothing.get();
    if (isInputConstant && (!isSmoothing || std::fabs(low - e) < kSettled)) {
        delayLine().setDelay(e);
        delayLine().read(out, count);
        return;
    }

    const double scale = kind == DelayInterpretation::Samples ? 1.0 : static_cast<double>(rate * kMsToSeconds);
    if (type == ReadType::Hopping) {
        float* s = scratch.data();
        if (isSmoothing)
            smoothedDelays(v, scale, s, count);
        else
            scaledDelays(v, scale, s, count);
        readHopping(s, out, count);
        return;
    }
    active = -1;
    // Offset by one ring so that the position stays positive at the largest delay.
    const std::int32_t first = chunkPosition(count) + delayLine().ringSize();
    // The interpolated read makes each sample's delay as it reads: one pass, no delay block.
    if (!isTaken) {
        const auto block = [v](std::int32_t i) { return v[i]; };
        if (isSmoothing)
            readInterpolated<true>(block, scale, first, out, 0, count);
        else
            readInterpolated<false>(block, scale, first, out, 0, count);
        return;
    }
    // The ramp's run, then the target held for the rest of the chunk.
    double along = ramp.start;
    const double step = ramp.step;
    const auto onRamp = [&along, step](std::int32_t) {
        const auto x = static_cast<float>(along);
        along += step;
        return x;
    };
    const float held = ramp.target;
    const auto rest = [held](std::int32_t) { return held; };
    if (isSmoothing) {
        readInterpolated<true>(onRamp, scale, first, out, 0, ramp.length);
        readInterpolated<true>(rest, scale, first, out, ramp.length, count);
    } else {
        readInterpolated<false>(onRamp, scale, first, out, 0, ramp.length);
        readInterpolated<false>(rest, scale, first, out, ramp.length, count);
    }
}

void DelayLine::scaledDelays(const float* v, double scale, float* s, std::int32_t count) const {
    const auto top = static_cast<float>(delayLine().maximumDelay());
    for (std::int32_t i = 0; i < count; ++i)
        s[i] = std::clamp(static_cast<float>(static_cast<double>(v[i]) * scale), 0.0f, top);
}

void DelayLine::smoothedDelays(const float* v, double scale, float* s, std::int32_t count) {
    const auto kd = static_cast<double>(k);
    const auto qd = static_cast<double>(q);
    // A delay input from another node may leave the ring's range: reads stay inside it.
    const auto top = static_cast<float>(delayLine().maximumDelay());
    double l = low;
    double b = band;
    for (std::int32_t i = 0; i < count; ++i) {
        const double target = std::trunc(scale * static_cast<double>(v[i]));
        l += kd * b;
        s[i] = std::clamp(static_cast<float>(l), 0.0f, top);
        b += (target - qd * b - l) * kd;
    }
    low = l;
    band = b;
}

template <bool isSmoothing, class Values>
void DelayLine::readInterpolated(Values&& v, double scale, std::int32_t first, float* out, std::int32_t from,
                                 std::int32_t to) {
    if (from >= to) return;
    const wave::Delay& history = delayLine();
    const float* ring = history.ringBlock().data();
    const std::int32_t mask = history.mask();
    const std::int32_t filled = history.filled();
    const auto top = static_cast<float>(history.maximumDelay());
    const auto kd = static_cast<double>(k);
    const auto qd = static_cast<double>(q);
    double l = low;
    double b = band;
    for (std::int32_t i = from; i < to; ++i) {
        float s = 0.0f;
        const float x = v(i);
        if constexpr (isSmoothing) {
            const double target = std::trunc(scale * static_cast<double>(x));
            l += kd * b;
            s = static_cast<float>(l);
            b += (target - qd * b - l) * kd;
        } else {
            s = static_cast<float>(static_cast<double>(x) * scale);
        }
        // A delay input from another node may leave the ring's range: reads stay inside it.
        s = std::clamp(s, 0.0f, top);
        const double p = static_cast<double>(first + i) - static_cast<double>(s);
        const auto whole = static_cast<std::int32_t>(p);
        const auto f = static_cast<float>(p - static_cast<double>(whole));
        const std::int32_t i0 = whole & mask;
        const float a = ring[i0];
        out[i] = i0 < filled ? a + (ring[(i0 + 1) & mask] - a) * f : 0.0f;
    }
    if constexpr (isSmoothing) {
        low = l;
        band = b;
    }
}

void DelayLine::readHopping(const float* s, float* out, std::int32_t count) {
    const wave::Delay& history = delayLine();
    const float* ring = history.ringBlock().data();
    const std::int32_t mask = history.mask();
    const std::int32_t filled = history.filled();
    const std::int32_t first = chunkPosition(count) + history.ringSize();
    const float* w = weights.data();
    if (active < 0) {
        heads[0] = (first - static_cast<std::int32_t>(s[0])) & mask;
        active = 0;
        counter = 0;
    }
    std::int32_t i = 0;
    while (i < count) {
        if (counter == 0) heads[1 - active] = (first + i - static_cast<std::int32_t>(s[i])) & mask;
        // Within one fade both heads move in step: a run up to the fade's end needs no further checks.
        const std::int32_t run = std::min(count - i, hopLength - counter);
        std::int32_t a = heads[active];
        std::int32_t n = heads[1 - active];
        for (std::int32_t j = 0; j < run; ++j) {
            const float g = w[counter + j];
            out[i + j] = a < filled && n < filled ? (1.0f - g) * ring[n] + g * ring[a] : 0.0f;
            a = (a + 1) & mask;
            n = (n + 1) & mask;
        }
        heads[active] = a;
        heads[1 - active] = n;
        counter += run;
        i += run;
        if (counter == hopLength) {
            active = 1 - active;
            counter = 0;
        }
    }
}
