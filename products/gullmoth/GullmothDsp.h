#pragma once

// The echo's processing modules: records with free functions (an init, a set by parameter id, a process of one
// sample, and a free where the module owns memory). All arithmetic is 32-bit float. Each module reads the
// sample-rate context of the plug-in instance it belongs to; init and set run on the interface thread, process
// on the audio thread.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

/** Parameter ids of the set functions. */
inline constexpr int kSampleRateId = -100;
inline constexpr int kDelayMillisecondsId = 500;
inline constexpr int kCutoffId = 200;
inline constexpr int kDriveId = 630;
inline constexpr int kOutputGainId = 632;

/** One instance's sample rate and the values derived from it. */
struct SampleRateContext {
    float rate = 44100.0f;                   // Hz
    float reciprocal = 1.0f / 44100.0f;      // seconds per sample
    float samplesPerMillisecond = 44.1f;     // rate x 0.001
    float reciprocalMillis = 0.001f / 44100.0f;
};

/** id kSampleRateId sets the rate (a positive finite one) and everything derived; other ids are ignored. */
void setSampleRateContext(SampleRateContext& context, int id, float value);

/** Zero-filled heap memory; null when none is left. */
void* dspAlloc(std::size_t bytes);
void dspFree(void* pointer);

/** A ring of samples read at a distance that follows the requested delay smoothly (the echoes glide). */
struct EchoDelayLine {
    const SampleRateContext* context = nullptr;
    float delaySeconds = 0.0f;
    int targetSamples = 0;
    double targetReciprocal = 0.0; // 1 / targetSamples: the read speed needs no division per sample
    int capacity = 0;
    float* buffer = nullptr;
    // The positions are doubles: a float above 8192 drops the 1/D of a read step, and the distance would hang
    // a sample away from the one requested.
    double readPosition = 0.0;
    double writePosition = 0.0;
    float previousInput = 0.0f;
    float output = 0.0f;
};

/** False when the buffer could not be had (the line then stays empty and outputs silence). */
bool delayInit(EchoDelayLine& line, int capacity, const SampleRateContext& context);
void delayReset(EchoDelayLine& line);
void delayFree(EchoDelayLine& line);
/** id kDelayMillisecondsId: the delay in ms, taken with the context's rate of this moment. */
void delaySet(EchoDelayLine& line, int id, float value);

/** A bilinear second-order Butterworth section (low- or high-pass). */
struct ButterworthFilter {
    const SampleRateContext* context = nullptr;
    float cutoff = 0.0f; // Hz
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f, y = 0.0f;
};
struct ButterworthHighPass : ButterworthFilter {};
struct ButterworthLowPass : ButterworthFilter {};

void highPassInit(ButterworthHighPass& filter, const SampleRateContext& context);
void highPassSet(ButterworthHighPass& filter, int id, float value); // id kCutoffId: Hz
void lowPassInit(ButterworthLowPass& filter, const SampleRateContext& context);
void lowPassSet(ButterworthLowPass& filter, int id, float value); // id kCutoffId: Hz

/** The input stage: a driven lookup in the preamp's transfer curve. */
struct PreampShaper {
    float drive = 0.0f;
    float outputGain = 0.0f;
    float output = 0.0f;
};

void shaperInit(PreampShaper& shaper);
void shaperSet(PreampShaper& shaper, int id, float value); // kDriveId, kOutputGainId

inline constexpr int kPreampTableSize = 513;
/** The transfer curve (tools/make_preamp_table.py): rising over entries 0 to 511, entry 512 zero. */
extern const float kPreampTable[kPreampTableSize];

// ---- The process functions, one sample each: inline, so that the echo's loop keeps its state in registers ----

namespace gullmoth::detail {
inline constexpr float kDriveScale = 31.415926536f;
inline constexpr std::uint32_t kExponentBits = 0x7F800000u;

inline float filterStep(ButterworthFilter& f, float x) {
    float y = f.a0 * x + f.a1 * f.x1 + f.a2 * f.x2 - f.b1 * f.y1 - f.b2 * f.y2;
    if ((std::bit_cast<std::uint32_t>(y) & kExponentBits) == 0) y = 0.0f;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    f.y = y;
    return y;
}
} // namespace gullmoth::detail

/** The distance between the write and the read point the next process starts from, in samples. */
inline int delayDistance(const EchoDelayLine& line) {
    int o = static_cast<int>((line.writePosition + 1.0) - line.readPosition);
    if (o < 0) o += line.capacity;
    return o;
}

/** The delayed sample for input x. */
inline float delayProcess(EchoDelayLine& line, float x) {
    float* const buffer = line.buffer;
    if (buffer == nullptr) return 0.0f;
    const int n = line.capacity;
    const double size = n;
    const int o = delayDistance(line);
    double r = line.readPosition + static_cast<double>(o) * line.targetReciprocal;
    if (r >= size) r -= size;
    // A read point that a wild distance pushed beyond a whole ring is brought back inside it.
    if (!(r >= 0.0 && r < size)) r = 0.0;
    line.readPosition = r;
    const int i = static_cast<int>(r);
    const auto f = static_cast<float>(r - i);
    const int next = i + 1 == n ? 0 : i + 1;
    line.output = (1.0f - f) * buffer[i] + f * buffer[next];
    // The write point is a whole number inside the ring: it starts inside and wraps by whole rings.
    buffer[static_cast<int>(line.writePosition)] = (line.previousInput + x) * 0.5f;
    const double written = line.writePosition + 1.0;
    line.writePosition = written >= size ? written - size : written;
    line.previousInput = x;
    return line.output;
}

inline float highPassProcess(ButterworthHighPass& filter, float x) {
    return gullmoth::detail::filterStep(filter, x);
}

inline float lowPassProcess(ButterworthLowPass& filter, float x) {
    return gullmoth::detail::filterStep(filter, x);
}

inline float shaperProcess(PreampShaper& shaper, float x) {
    const float a = std::clamp(x * (1.0f + shaper.drive * gullmoth::detail::kDriveScale), -1.0f, 1.0f);
    const float p = a * 255.0f + 256.0f;
    // NaN input clamps to itself: it reads entry 256 (silence plus the stage's offset) instead of any other.
    const int i = std::isnan(p) ? 256 : std::clamp(static_cast<int>(p), 1, kPreampTableSize - 2);
    const float f = std::isnan(p) ? 0.0f : p - static_cast<float>(i);
    shaper.output = ((1.0f - f) * kPreampTable[i] + f * kPreampTable[i + 1]) * shaper.outputGain;
    return shaper.output;
}
