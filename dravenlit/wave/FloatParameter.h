#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Component.h"

#include <cstdint>

class FloatParameterSource;

/** A smoothed value of the processing graph: it never jumps while audio runs but moves along a linear ramp
    whose length depends on how far it moves (fastRamp ms for a jump of 30 % of the range or more, up to
    slowRamp ms for the smallest), and is rendered into a per-sample block of the current chunk. After a
    reset of its environment the next change jumps. Owned by a node or the processor base; audio thread only,
    where nothing here allocates. */
class FloatParameter : public wave::Component, public ValueAssignable<float> {
public:
    /** The value block and how many of its leading samples already hold the target. */
    class ValueBlock : public wave::BasicBlock<float> {
    public:
        explicit ValueBlock(wave::Environment& env) : BasicBlock(&env) {}
        void maxBlockSizeChanged() override;

        std::int32_t filled = 0;
    };

    /** Throws std::bad_alloc. The range starts as [min(initial, 0), max(initial, 1)]. */
    FloatParameter(wave::Environment& env, float initial);
    /** A configured copy on source's environment: period, ramp times and range as source's, the value
        source's target with no ramp running, a value block of its own. Throws std::bad_alloc. */
    FloatParameter(const FloatParameter& source);
    FloatParameter& operator=(const FloatParameter&) = delete;

    /** value is clamped into the range (NaN gives the minimum). rampMs: the ramp time in ms; a negative or
        NaN one ramps automatically by the size of the jump, or jumps when the value has not been rendered up
        to this chunk since the last reset (a FloatParameterSource keeps that record; a bare parameter, which
        only renderBlock renders, ramps only with an explicit time). A change of at most 1.1920929e-7 does
        nothing. */
    void setTarget(float value, float rampMs);
    /** Renders count samples (1 to maxBlockSize) of the chunk into the value block; answers whether every one
        of them holds the target. */
    bool renderBlock(std::int32_t count);
    /** Stores the range and jumps to the target clamped into it when that changes it. false, with nothing
        changed, for a minimum above the maximum or a bound that is not a number. */
    bool setRange(float minimumValue, float maximumValue);
    /** setTarget(value, automatic). */
    void setValue(const float& value, const void* sender) override;

    const ValueBlock& block() const { return values; }
    float target() const { return targetValue; }
    float minimum() const { return lowest; }
    float maximum() const { return highest; }
    float range() const { return span; }
    /** True while a ramp has samples left to render. */
    bool isRamping() const { return rampPos < rampLen; }

    /** 0 for an ordinary value; above 0 the value is cyclic with this period and ramps take the shorter way.
     */
    Property<float> period{nullptr, 0.0f};
    /** Ramp time in ms for the smallest jumps. */
    Property<float> slowRamp{nullptr, kSlowRampMs};
    /** Ramp time in ms for jumps of 30 % of the range or more. */
    Property<float> fastRamp{nullptr, kFastRampMs};

private:
    friend class FloatParameterSource;

    static constexpr float kSlowRampMs = 150.0f;
    static constexpr float kFastRampMs = 20.0f;

    float clamp(float value) const;
    void jumpTo(float value);

    ValueBlock values;
    std::int32_t rampPos = 0;
    std::int32_t rampLen = 0;
    float rampStart;
    float increment = 0.0f;
    float highest;
    float lowest;
    float span;
    std::int64_t renderedUntil = 0;
    float targetValue;
};
