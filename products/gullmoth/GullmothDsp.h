#pragma once

// The echo's processing modules: records with free functions (an init, a set by parameter id, a process of one
// sample, and a free where the module owns memory). All arithmetic is 32-bit float. Each module reads the
// sample-rate context of the plug-in instance it belongs to; init and set run on the interface thread, process
// on the audio thread.
#include <cstddef>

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
float delayProcess(EchoDelayLine& line, float x);
/** The distance between the write and the read point the next process starts from, in samples. */
int delayDistance(const EchoDelayLine& line);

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
float highPassProcess(ButterworthHighPass& filter, float x);
void lowPassInit(ButterworthLowPass& filter, const SampleRateContext& context);
void lowPassSet(ButterworthLowPass& filter, int id, float value); // id kCutoffId: Hz
float lowPassProcess(ButterworthLowPass& filter, float x);

/** The input stage: a driven lookup in the preamp's transfer curve. */
struct PreampShaper {
    float drive = 0.0f;
    float outputGain = 0.0f;
    float output = 0.0f;
};

void shaperInit(PreampShaper& shaper);
void shaperSet(PreampShaper& shaper, int id, float value); // kDriveId, kOutputGainId
float shaperProcess(PreampShaper& shaper, float x);

inline constexpr int kPreampTableSize = 513;
/** The transfer curve (tools/make_preamp_table.py): rising over entries 0 to 511, entry 512 zero. */
extern const float kPreampTable[kPreampTableSize];
