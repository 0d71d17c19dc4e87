/*
 * Sets up and retunes the building blocks of the echo: sample rate context, delay line, two
 * second-order Butterworth filters and preamp shaper. Lines and filters keep a pointer to their
 * context, which must outlive them. They read its rate only when a target or coefficients are
 * computed, so after a rate change each needs its setter called again. Setters of context, line
 * and filters ignore unknown ids and unusable values, leaving the former state in force.
 */
#include "products/gullmoth/GullmothDsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSqrt2 = 1.41421356237f;
constexpr float kInitialDelaySeconds = 0.5f;
constexpr float kInitialCutoffHz = 1000.0f;

/** The largest distance a line can settle at: the read point must stay behind the cell being written. */
int longestTarget(const EchoDelayLine& line) {
    // The floor of 1 keeps the clamp range in setTarget valid for a line without a buffer, whose
    // capacity is 0.
    return std::max(line.capacity - 2, 1);
}

void setTarget(EchoDelayLine& line) {
    const float rate = line.context != nullptr ? line.context->rate : 44100.0f;
    // At 44100 Hz, 0.5 s gives 22050 samples; a line of 1000 cells would hold that at 998, and a
    // zero delay becomes 1, so the reciprocal below stays finite.
    const auto samples = static_cast<long long>(line.delaySeconds * rate);
    // A delay longer than the line would never settle: it is held at the line's length.
    line.targetSamples = static_cast<int>(std::clamp<long long>(samples, 1, longestTarget(line)));
    line.targetReciprocal = 1.0 / line.targetSamples;
}


// The tangent makes up for the frequency warping of the bilinear transform, so the cutoff lands on
// the requested frequency.
float warped(const ButterworthFilter& f) {
    const float rate = f.context != nullptr ? f.context->rate : 44100.0f;
    return std::tan(kPi * f.cutoff / rate);
}

// For 1000 Hz at 44100 Hz, c is about 14.01, a0 0.0046, b1 -1.799 and b2 0.8175. 1 + b1 + b2
// equals 4 x a0, the sum of the a terms, which gives unity gain at zero frequency.
void designLowPass(ButterworthFilter& f) {
    const float c = 1.0f / warped(f);
    f.a0 = 1.0f / (1.0f + kSqrt2 * c + c * c);
    f.a1 = 2.0f * f.a0;
    f.a2 = f.a0;
    f.b1 = 2.0f * f.a0 * (1.0f - c * c);
    f.b2 = f.a0 * (1.0f - kSqrt2 * c + c * c);
}

// Here c is the tangent itself, not its inverse. The a terms sum to zero, which blocks a constant
// input.
void designHighPass(ButterworthFilter& f) {
    const float c = warped(f);
    f.a0 = 1.0f / (1.0f + kSqrt2 * c + c * c);
    f.a1 = -2.0f * f.a0;
    f.a2 = f.a0;
    f.b1 = 2.0f * f.a0 * (c * c - 1.0f);
    f.b2 = f.a0 * (1.0f - kSqrt2 * c + c * c);
}

// The bounds are exclusive: the tangent is 0 at 0 Hz and has its pole at half the rate.
bool isUsableCutoff(const ButterworthFilter& f, float hz) {
    const float rate = f.context != nullptr ? f.context->rate : 44100.0f;
    return std::isfinite(hz) && hz > 0.0f && hz < 0.5f * rate;
}

} // namespace

void setSampleRateContext(SampleRateContext& context, int id, float value) {
    if (id != kSampleRateId || !std::isfinite(value) || value <= 0.0f) return;
    context.rate = value;
    context.reciprocal = 1.0f / value;
    context.samplesPerMillisecond = value * 0.001f;
    context.reciprocalMillis = context.reciprocal * 0.001f;
}

// Zeroed memory, so a new delay line starts silent.
void* dspAlloc(std::size_t bytes) {
    return std::calloc(1, bytes);
}

void dspFree(void* pointer) {
    std::free(pointer);
}

// Overwrites the whole line, buffer pointer included, so a line already in use needs delayFree
// first. Returns false without a buffer, for a capacity of 2 or less or a failed allocation.
bool delayInit(EchoDelayLine& line, int capacity, const SampleRateContext& context) {
    line = EchoDelayLine{};
    line.context = &context;
    if (capacity > 2) line.buffer = static_cast<float*>(dspAlloc(static_cast<std::size_t>(capacity) * sizeof(float)));
    line.capacity = line.buffer != nullptr ? capacity : 0;
    line.delaySeconds = kInitialDelaySeconds;
    setTarget(line);
    // Reading starts at 0, so the write position begins target - 1 cells ahead, 22049 for a target
    // of 22050.
    line.writePosition = line.targetSamples - 1;
    return line.buffer != nullptr;
}

// Clears the sound but keeps the delay setting.
void delayReset(EchoDelayLine& line) {
    if (line.buffer != nullptr) std::memset(line.buffer, 0, static_cast<std::size_t>(line.capacity) * sizeof(float));
    line.readPosition = 0.0;
    line.writePosition = line.targetSamples - 1;
    line.previousInput = 0.0f;
    line.output = 0.0f;
}

void delayFree(EchoDelayLine& line) {
    dspFree(line.buffer);
    line.buffer = nullptr;
    line.capacity = 0;
}

void delaySet(EchoDelayLine& line, int id, float value) {
    if (id != kDelayMillisecondsId || !std::isfinite(value) || value < 0.0f) return;
    line.delaySeconds = value * 0.001f;
    setTarget(line);
}



void highPassInit(ButterworthHighPass& filter, const SampleRateContext& context) {
    filter = ButterworthHighPass{};
    filter.context = &context;
    filter.cutoff = kInitialCutoffHz;
    designHighPass(filter);
}

void highPassSet(ButterworthHighPass& filter, int id, float value) {
    if (id != kCutoffId || !isUsableCutoff(filter, value)) return;
    filter.cutoff = value;
    designHighPass(filter);
}


void lowPassInit(ButterworthLowPass& filter, const SampleRateContext& context) {
    filter = ButterworthLowPass{};
    filter.context = &context;
    filter.cutoff = kInitialCutoffHz;
    designLowPass(filter);
}

void lowPassSet(ButterworthLowPass& filter, int id, float value) {
    if (id != kCutoffId || !isUsableCutoff(filter, value)) return;
    filter.cutoff = value;
    designLowPass(filter);
}


void shaperInit(PreampShaper& shaper) {
    shaper = PreampShaper{};
}

void shaperSet(PreampShaper& shaper, int id, float value) {
    if (id == kDriveId) shaper.drive = value;
    if (id == kOutputGainId) shaper.outputGain = value;
}

