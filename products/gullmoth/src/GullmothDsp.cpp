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
constexpr float kDriveScale = 31.415926536f;
constexpr std::uint32_t kExponentBits = 0x7F800000u;

/** The largest distance a line can settle at: the read point must stay behind the cell being written. */
int longestTarget(const EchoDelayLine& line) {
    return std::max(line.capacity - 2, 1);
}

void setTarget(EchoDelayLine& line) {
    const float rate = line.context != nullptr ? line.context->rate : 44100.0f;
    const auto samples = static_cast<long long>(line.delaySeconds * rate);
    // A delay longer than the line would never settle: it is held at the line's length.
    line.targetSamples = static_cast<int>(std::clamp<long long>(samples, 1, longestTarget(line)));
}

float filterStep(ButterworthFilter& f, float x) {
    float y = f.a0 * x + f.a1 * f.x1 + f.a2 * f.x2 - f.b1 * f.y1 - f.b2 * f.y2;
    if ((std::bit_cast<std::uint32_t>(y) & kExponentBits) == 0) y = 0.0f;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    f.y = y;
    return y;
}

float warped(const ButterworthFilter& f) {
    const float rate = f.context != nullptr ? f.context->rate : 44100.0f;
    return std::tan(kPi * f.cutoff / rate);
}

void designLowPass(ButterworthFilter& f) {
    const float c = 1.0f / warped(f);
    f.a0 = 1.0f / (1.0f + kSqrt2 * c + c * c);
    f.a1 = 2.0f * f.a0;
    f.a2 = f.a0;
    f.b1 = 2.0f * f.a0 * (1.0f - c * c);
    f.b2 = f.a0 * (1.0f - kSqrt2 * c + c * c);
}

void designHighPass(ButterworthFilter& f) {
    const float c = warped(f);
    f.a0 = 1.0f / (1.0f + kSqrt2 * c + c * c);
    f.a1 = -2.0f * f.a0;
    f.a2 = f.a0;
    f.b1 = 2.0f * f.a0 * (c * c - 1.0f);
    f.b2 = f.a0 * (1.0f - kSqrt2 * c + c * c);
}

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

void* dspAlloc(std::size_t bytes) {
    return std::calloc(1, bytes);
}

void dspFree(void* pointer) {
    std::free(pointer);
}

bool delayInit(EchoDelayLine& line, int capacity, const SampleRateContext& context) {
    line = EchoDelayLine{};
    line.context = &context;
    if (capacity > 2) line.buffer = static_cast<float*>(dspAlloc(static_cast<std::size_t>(capacity) * sizeof(float)));
    line.capacity = line.buffer != nullptr ? capacity : 0;
    line.delaySeconds = kInitialDelaySeconds;
    setTarget(line);
    line.writePosition = line.targetSamples - 1;
    return line.buffer != nullptr;
}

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

int delayDistance(const EchoDelayLine& line) {
    int o = static_cast<int>(line.writePosition - line.readPosition + 1.0);
    if (o < 0) o += line.capacity;
    return o;
}

float delayProcess(EchoDelayLine& line, float x) {
    const int n = line.capacity;
    if (line.buffer == nullptr) return 0.0f;
    const int o = delayDistance(line);
    const double t = o == 0 ? 0.0 : static_cast<double>(o) / line.targetSamples;
    line.readPosition += t;
    if (line.readPosition >= n) line.readPosition -= n;
    // A read point that a wild distance pushed beyond a whole ring is brought back inside it.
    if (line.readPosition >= n || line.readPosition < 0.0) line.readPosition = 0.0;
    const int i = std::min(static_cast<int>(line.readPosition), n - 1);
    const auto f = static_cast<float>(line.readPosition - i);
    const int next = i + 1 == n ? 0 : i + 1;
    line.output = (1.0f - f) * line.buffer[i] + f * line.buffer[next];
    line.buffer[static_cast<int>(line.writePosition) % n] = (line.previousInput + x) * 0.5f;
    line.writePosition += 1.0;
    if (line.writePosition >= n) line.writePosition -= n;
    line.previousInput = x;
    return line.output;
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

float highPassProcess(ButterworthHighPass& filter, float x) {
    return filterStep(filter, x);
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

float lowPassProcess(ButterworthLowPass& filter, float x) {
    return filterStep(filter, x);
}

void shaperInit(PreampShaper& shaper) {
    shaper = PreampShaper{};
}

void shaperSet(PreampShaper& shaper, int id, float value) {
    if (id == kDriveId) shaper.drive = value;
    if (id == kOutputGainId) shaper.outputGain = value;
}

float shaperProcess(PreampShaper& shaper, float x) {
    const float a = std::clamp(x * (1.0f + shaper.drive * kDriveScale), -1.0f, 1.0f);
    const float p = a * 255.0f + 256.0f;
    // NaN input clamps to itself: it reads entry 256 (silence plus the stage's offset) instead of any other.
    const int i = std::isnan(p) ? 256 : std::clamp(static_cast<int>(p), 1, kPreampTableSize - 2);
    const float f = std::isnan(p) ? 0.0f : p - static_cast<float>(i);
    shaper.output = ((1.0f - f) * kPreampTable[i] + f * kPreampTable[i + 1]) * shaper.outputGain;
    return shaper.output;
}
