#pragma once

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

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    FloatParameter value;
};
