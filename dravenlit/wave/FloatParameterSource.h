#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameter.h"
#include "dravenlit/wave/Source.h"

/** A smoothed value as a producer of the graph: its output is the parameter's value block. A ramp goes on
    while nobody pulls the source, and a running ramp completes at once after a reset. Audio thread only. */
class FloatParameterSource : public wave::Source, public ValueAssignable<float> {
public:
    /** Throws std::bad_alloc. */
    FloatParameterSource(wave::Environment& env, float initial)
        : Source(env, kNoOwnBlock), value(env, initial) {}

    /** setTarget(value, automatic) on the parameter. */
    void setValue(const float& newValue, const void* sender) override;
    /** Does nothing: a reset of the environment is seen through its reset time. */
    void reset() override;

    FloatParameter& parameter() { return value; }
    const FloatParameter& parameter() const { return value; }

    /** For consumers that read a value at rest once per chunk instead of pulling its block: true, with the
        value, when the chunk of count samples (as pulled, 1 to maxBlockSize) holds the target throughout;
        the chunk then counts as rendered for later changes, as after a pull, but the block is not filled.
        false while a ramp runs: pull then. */
    bool restingValue(std::int32_t count, float& out);

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    FloatParameter value;
};

// Inline: a mixer asks this of every gain in every chunk.
inline bool FloatParameterSource::restingValue(std::int32_t count, float& out) {
    const wave::Environment& env = environment;
    // Rendered in this tick already: the block may hold the end of a ramp that finished within the chunk.
    if (lastTick() == env.tick()) {
        if (!isConstant()) return false;
        out = outputBlock()[0];
        return true;
    }
    if (value.rampPos < value.rampLen) return false;
    value.renderedUntil = env.sampleTime() + count;
    out = value.targetValue;
    return true;
}
