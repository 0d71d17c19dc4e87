#pragma once

#include "products/kel-n/nodes/DelayCrossfade.h"

#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/DelayFilterBase.h"

#include <cstdint>

/** A delay of the reverb whose ring is sized from a maximum time and whose integer delay changes without
    clicks through a 200 ms cross-fade between the old and the new read position. In feedback mode it reads
    before the chunk is written (the loops of the feedback delay network). Built by the engine off the audio
    thread; processed, reset and given its properties on the audio thread. */
class DelayLineBase : public wave::DelayFilterBase {
public:
    /** Throws std::bad_alloc. */
    DelayLineBase(wave::Environment& env, float maximumTimeMs, bool isFeedback);
    /** Same environment, maximum time and mode; an empty ring and no fade. */
    DelayLineBase(const DelayLineBase& other);
    DelayLineBase& operator=(const DelayLineBase&) = delete;

    /** Sizes the ring for the maximum time at the current rate (clearing it when the size changes); the next
        read starts without a fade. */
    void reset() override;
    /** ms above 0; anything else is refused and changes nothing. */
    virtual void setMaximumTime(float ms);
    /** count samples at an integer delay in samples, faded over 200 ms from the previous one. */
    void readCrossfaded(std::int32_t delay, float* out, std::int32_t count);

    float maximumTime() const { return timeLimitMs; }
    bool isFeedback() const { return feedback; }
    const DelayCrossfade& crossfade() const { return fade; }

    /** trunc(ms x 0.001 x rate) in double arithmetic, limited to what a ring can hold. */
    static std::int32_t samplesFor(float ms, float sampleRate);

protected:
    /** Ring position of the first sample of the chunk being processed (where its input is or will be). */
    std::int32_t chunkPosition(std::int32_t count) const {
        const wave::Delay& ring = delayLine();
        // In normal mode the chunk is in the ring already; a feedback read comes before its write.
        return (ring.writeIndex() + (ring.readOffset() - ring.ringSize()) - count) & ring.mask();
    }

    DelayCrossfade fade;
    wave::BasicBlock<float> scratch;

private:
    float timeLimitMs;
    bool feedback;
};
