#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>

/** The form in which a dynamics node takes its level and gives its gain change. */
enum class GainChangeDomain : std::int32_t {
    linearGain = 0, // linear amplitude in; a reduction amount (0 .. 1) or a gain factor out
    decibels = 1,   // level in dB in; the amount of gain change in dB (0 .. range) out
};

/** The static curve of the dynamics family: turns a level, sample by sample, into an amount of gain change
    from threshold, ratio, knee, range and (for the gate of the expander) hysteresis. One stage of a chain: a
    level source feeds it, peak hold and envelope follower smooth what it gives. Owned by whoever builds the
    chain; properties change between blocks; rendered on the audio thread, where nothing here allocates. */
class Detector : public wave::Filter, public PropertyOwner {
public:
    enum class KneeStyle : std::int32_t {
        quadratic = 0,    // the curve of the purpose, with quadratic soft knees
        proportional = 1, // a gain change growing with the linear input amplitude, reaching -threshold at 1.0
    };
    enum class Purpose : std::int32_t {
        compress = 0,     // downward, above the threshold
        expand = 1,       // downward, below the threshold, with the gate's hysteresis
        upwardExpand = 2, // upward, above the threshold
    };

    /** A ratio from here on counts as infinite (a hard limit) for compress. */
    static constexpr float kInfiniteRatio = 100.0f;

    /** Joins the environment's reset list. Throws std::bad_alloc. */
    explicit Detector(wave::Environment& env);

    /** Closes the gate of the expander. */
    void reset() override;
    /** A change of purpose or domain resets. */
    void propertyChanged(AbstractProperty& property) override;

    bool isGateOpen() const { return gateOpen; }

    Property<GainChangeDomain> gainChangeDomain{this, GainChangeDomain::decibels};
    /** Every input sample counts as 1.0. */
    Property<bool> fullScaleInput{nullptr, false};
    FloatParameterBus hysteresis; // dB, 0 .. 30; expand only
    FloatParameterBus kneeWidth;  // dB, 0 .. 30, at the threshold
    Property<KneeStyle> kneeStyle{this, KneeStyle::quadratic};
    FloatParameterBus rangeKneeWidth; // dB, 0 .. 30, where the gain change meets the range
    FloatParameterBus range;          // dB, 0 .. 180: the largest gain change
    Property<Purpose> purpose{this, Purpose::compress};
    FloatParameterBus ratio;     // 1 .. 100; kInfiniteRatio and above is a hard limit for compress
    FloatParameterBus threshold; // dB, -180 .. 180

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    bool gateOpen = false;
};

/** The equaliser interface's gain-Q interaction: how much a band's Q (q) follows its gain knob at normalised
    position p (0 .. 1). Applied as a difference: new Q = f(p_new, q) - f(p_old, q) + q. Any thread. */
float gainQInteractionCurve(float p, float q);
