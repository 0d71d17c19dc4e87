#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameter.h"
#include "dravenlit/wave/Source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    /** restingValue for up to 32 sources at once, env read once for those on it: bit i of the answer is set,
        with values[i], when sources[i] is at rest (as restingValue answers true); a null source is skipped. */
    static std::uint32_t restingValues(const wave::Environment& env, FloatParameterSource* const* sources,
                                       std::int32_t n, std::int32_t count, float* values);

    /** For a consumer that found this source at rest (restingValue true) when its environment's
        parameterChanges() stood where it stands now, and since: counts the chunks up to until as rendered,
        as restingValue would have, without asking again; a later count already made stays. */
    void countRested(std::int64_t until) { value.renderedUntil = std::max(value.renderedUntil, until); }
    const wave::Environment& sourceEnvironment() const { return environment; }

    /** The values of one chunk as a line: sample i below length is start advanced by step i times, carried
        in double and converted to float, as a render makes them; the rest of the chunk holds target. */
    struct Ramp {
        double start = 0.0;
        double step = 0.0;
        std::int32_t length = 0;
        float target = 0.0f;
    };
    /** For a consumer that makes the values in its own loop instead of reading the block: true, with the ramp
        of the chunk of count samples (as pulled, 1 to maxBlockSize), which then counts as rendered and moves
        the ramp on as a pull does; the block is not filled. Another consumer of the same chunk may still take
        the ramp or pull, and gets the same values. false, with nothing changed, when the chunk has been
        rendered already: read the block then. */
    bool takeRamp(std::int32_t count, Ramp& out);

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    // The catch-up a pull or takeRamp does first; a chunk already taken is taken again from where it began.
    void catchUp();

    FloatParameter value;
    // The chunk last handed out by takeRamp: its tick, and the ramp position before and after it.
    std::int32_t takenTick = -1;
    std::int32_t takenFrom = 0;
    std::int32_t takenTo = 0;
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
    // Taken in this chunk: the ramp may have ended within it.
    if (takenTick == env.tick()) return false;
    if (value.rampPos < value.rampLen) return false;
    value.renderedUntil = env.sampleTime() + count;
    out = value.targetValue;
    return true;
}

inline void FloatParameterSource::catchUp() {
    const wave::Environment& env = environment;
    // A chunk taken already is taken again from where it began, unless setTarget has restarted the ramp
    // since (the position then no longer is where the take left it).
    if (takenTick == env.tick() && value.rampPos == takenTo) {
        value.rampPos = takenFrom;
        return;
    }
    // Samples that passed while nobody pulled the source; after a reset a running ramp completes at once.
    const std::int64_t skipped = value.renderedUntil > env.lastResetTime()
                                     ? env.sampleTime() - value.renderedUntil
                                     : std::int64_t{value.rampLen} - value.rampPos;
    if (skipped > 0 && value.rampPos < value.rampLen)
        value.rampPos =
            static_cast<std::int32_t>(std::min<std::int64_t>(value.rampPos + skipped, value.rampLen));
}

// Inline: a delay line asks this once per chunk instead of pulling a block it would read only once.
inline bool FloatParameterSource::takeRamp(std::int32_t count, Ramp& out) {
    const wave::Environment& env = environment;
    if (lastTick() == env.tick()) return false;
    catchUp();
    takenTick = env.tick();
    takenFrom = value.rampPos;
    value.renderedUntil = env.sampleTime() + count;
    out.target = value.targetValue;
    if (value.rampPos < value.rampLen) {
        out.length = std::min(value.rampLen - value.rampPos, count);
        // A ramp's first chunk starts at rampStart itself, as 0 x a finite increment adds only a zero (a zero
        // start keeps the sum, for the sign of the zero): the start then need not wait for the division that
        // made the increment.
        const bool isAtStart = value.rampPos == 0 && value.rampStart != 0.0f && std::isfinite(value.increment);
        out.start = static_cast<double>(isAtStart ? value.rampStart
                                                  : static_cast<float>(value.rampPos) * value.increment +
                                                        value.rampStart);
        out.step = static_cast<double>(value.increment);
        value.rampPos += out.length;
    } else {
        out.length = 0;
        out.start = static_cast<double>(value.targetValue);
        out.step = 0.0;
    }
    takenTo = value.rampPos;
    return true;
}

// Inline: a multi-channel mixer asks this for every channel in every chunk.
inline std::uint32_t FloatParameterSource::restingValues(const wave::Environment& env,
                                                         FloatParameterSource* const* sources, std::int32_t n,
                                                         std::int32_t count, float* values) {
    const std::int32_t tick = env.tick();
    const std::int64_t until = env.sampleTime() + count;
    std::uint32_t resting = 0;
    n = std::min(n, 32);
    for (std::int32_t i = 0; i < n; ++i) {
        FloatParameterSource* source = sources[i];
        if (source == nullptr) continue;
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (&source->environment != &env) {
            if (source->restingValue(count, values[i])) resting |= bit;
            continue;
        }
        // The same checks as restingValue, on the tick and time read once.
        if (source->lastTick() == tick) {
            if (!source->isConstant()) continue;
            values[i] = source->outputBlock()[0];
            resting |= bit;
            continue;
        }
        const FloatParameter& p = source->value;
        if (source->takenTick == tick || p.rampPos < p.rampLen) continue;
        source->value.renderedUntil = until;
        values[i] = p.targetValue;
        resting |= bit;
    }
    return resting;
}
