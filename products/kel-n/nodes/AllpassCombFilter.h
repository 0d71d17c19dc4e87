#pragma once

#include "products/kel-n/nodes/DelayCrossfade.h"

#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** A Schroeder all-pass comb, H(z) = (z^-D - g) / (1 - g z^-D), whose delay changes through a 200 ms
    cross-fade of the delayed read. The diffuser chains two. Built or copied off the audio thread; processed,
    reset and set on it, without allocating. Final: its render runs the chunk without the filter's virtual
    hop, since in a diffuser the fixed cost of a pull weighs as much as a short chunk's arithmetic. */
class AllpassCombFilter final : public wave::Filter {
public:
    static constexpr float kMaximumDelayMs = 40.0f;

    /** Throws std::bad_alloc. */
    explicit AllpassCombFilter(wave::Environment& env);
    /** Same input, the two parameters with their ranges, ramp times and targets; an empty ring, no fade. */
    AllpassCombFilter(const AllpassCombFilter& other);
    AllpassCombFilter& operator=(const AllpassCombFilter&) = delete;

    void reset() override;

    /** The longest piece a block of delay D is processed in: at most the shortest delay read, a multiple
        of four, and never below one sample. */
    std::int32_t pieceLength(std::int32_t delaySamples) const {
        std::int32_t m = fade.current() < 0 || delaySamples < fade.current() ? delaySamples : fade.current();
        if (fade.previous() >= 0 && fade.isFading() && fade.previous() < m) m = fade.previous();
        // A delay under four samples still moves on, one to three samples a piece.
        return m >= 4 ? (m & ~3) : (m > 1 ? m : 1);
    }
    const DelayCrossfade& crossfade() const { return fade; }
    const wave::Delay& ring() const { return line; }

    /** Delay in ms, 10 at first, 0 to 40; applied at once (no ramp). */
    FloatParameterBus delayTime;
    /** Feedback gain, 0.5 at first, -1 to 1; ramped. */
    FloatParameterBus gain;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    void setUpParameters();
    /** The chunk when nothing moves (both values at rest, no fade) and it fits one piece read and written
        without wrapping: true when done. */
    bool processResting(const float* in, float* out, std::int32_t count);
    /** Everything else: pieces, fades, ramping or driven values. */
    void processPieces(const float* in, float* out, std::int32_t count);
    /** The delay time of this chunk in ms (its first sample). */
    float currentDelayTime(std::int32_t count);

    wave::Delay line;
    DelayCrossfade fade;
    wave::BasicBlock<float> scratch;
    wave::BasicBlock<float> state;
    float lastTime = -1.0f;
    float lastRate = 0.0f;
    std::int32_t lastSamples = 1;
};
