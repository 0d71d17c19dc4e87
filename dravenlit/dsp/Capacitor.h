#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** An attack/release envelope follower with 90 % times (a time t covers 90 % of a step in t x rate samples)
    and optional program-dependent shaping: times proportional to the step size (the blends), a soft start of
    releases (the onset), a curve table added to the times, and a release time taken from the current value.
    The smoothing stage of a dynamics chain; owned by whoever builds it; rendered on the audio thread, where
    nothing here allocates. */
class Capacitor : public wave::Filter {
public:
    /** Where the follower rests: it starts there after a reset and passes its input on while both stay
        there. Not owned. */
    class RestValueSource {
    public:
        virtual double restValue() const = 0;
        virtual ~RestValueSource() = default;
    };

    /** value(u) interpolates values at p = u x scale - offset; size is a power of two and the index wraps
        within it. Not owned; lives as long as the follower. */
    struct CurveTable {
        double scale = 1.0;
        double offset = 0.0;
        std::int32_t size = 0;
        const double* values = nullptr;

        double lookup(double u) const;
    };

    /** Joins the environment's reset list. Throws std::bad_alloc. */
    explicit Capacitor(wave::Environment& env);

    /** Takes effect at the next block: value := rest value, releasing and onset cleared (the partner's too).
     */
    void reset() override;

    /** Null rests at 0. */
    void setRestValueSource(const RestValueSource* restSource) { rest = restSource; }
    /** A follower rendered in the same tick and reset together with this one. Null for none. */
    void setPartner(Capacitor* other) { partner = other; }
    /** Null: the curve weights have no effect. */
    void setCurveTable(const CurveTable* table) { curve = table; }

    double value() const { return y; }
    double restValue() const { return rest != nullptr ? rest->restValue() : 0.0; }

    FloatParameterBus attackTime;  // s, 0 .. 10: 90 % of a rising step
    FloatParameterBus attackBlend; // 0 .. 1: 1 a fixed time, 0 a time proportional to the step
    FloatParameterBus attackCurve; // -1 .. 1: weight of the curve table added to the attack time
    Property<bool> autoRelease{nullptr, false};
    Property<float> autoReleaseScale{nullptr, 1.0f};
    FloatParameterBus releaseOnset; // s, 0 .. 10: length of the soft start of a release
    FloatParameterBus releaseTime;  // s, 0 .. 10: 90 % of a falling step
    FloatParameterBus releaseBlend; // 0 .. 1, as attackBlend
    FloatParameterBus releaseCurve; // -1 .. 1, as attackCurve

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    struct CachedCoefficient {
        double samples = -1.0;
        double coefficient = 1.0;

        double at(double timeSamples);
    };

    void applyReset();

    double y = 0.0;
    CachedCoefficient attack;
    CachedCoefficient release;
    bool isReleasing = false;
    double onsetRamp = 0.0;
    double onsetLength = -1.0;
    double onsetReciprocal = 1.0;
    double curveInput = 0.0;
    double curveValue = 0.0;
    std::int32_t curveAge = 0;
    bool isResetPending = true;
    const RestValueSource* rest = nullptr;
    Capacitor* partner = nullptr;
    const CurveTable* curve = nullptr;
};
