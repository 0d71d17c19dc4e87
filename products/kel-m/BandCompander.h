#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <cstdint>

/** The dynamics node of a dynamic EQ band. Its input is the band's trigger (a non-negative level signal, the
    largest magnitude over the channels of the band-filtered audio); its output is, per sample, the change of
    the band's gain in dB, which the band adds to its static gain: a soft-knee gain computer with ratio and
    range, detection relative to the trigger's own recent peak ("Auto" threshold) or absolute, and a
    three-stage smoother whose times follow the trigger band's span. A negative range cuts, a positive one
    boosts by the same amount. Owned by its processor band; built off the audio thread; properties set and
    the node rendered on the audio thread only, where nothing here allocates, locks or throws. */
class BandCompander : public wave::Filter, public PropertyOwner {
public:
    /** An attack/release follower with 90 % times: per sample y += c (x - y), c = 1 - exp(-ln 10 / (t fs)),
        t the attack time while x rises above y, else the release time; t = 0 follows at once. The state is
        a double that carries over from block to block. */
    class Follower {
    public:
        /** Throws std::bad_alloc. */
        explicit Follower(wave::Environment& env);

        /** Steps count samples of in (any alignment) into out, which may be in or null (state only).
            rate in Hz. */
        void run(const float* in, float* out, std::int32_t count, float rate);

        double state = 0.0;
        FloatParameterSource attackTime;  // s, 0 .. 1
        FloatParameterSource releaseTime; // s, 0 .. 10

    private:
        struct Coefficient {
            float time = -1.0f;
            float rate = 0.0f;
            double value = 1.0;

            double at(float timeSeconds, float sampleRate);
        };

        Coefficient attack;
        Coefficient release;
    };

    /** Joins the environment's reset list. Throws std::bad_alloc. */
    explicit BandCompander(wave::Environment& env);

    /** Every follower state 0; the reacquisition stops. */
    void reset() override;
    /** attack, release and the band edges retune the followers. */
    void propertyChanged(AbstractProperty& property) override;

    /** After the trigger band moved: a second peak follower starts from 0 and, half a second later, hands
        its level to the peak reference, so that the old band's peak does not hold the detection down. */
    void restartReacquisition();
    bool isReacquiring() const { return reacquireCountdown > 0; }
    /** The trigger's recent peak (linear), the reference of relative detection. */
    double peakLevel() const { return peakEnvelope.state; }

    const Follower& peakFollower() const { return peakEnvelope; }
    const Follower& fastFollower() const { return fastSmoother; }
    const Follower& slowFollower() const { return slowEnvelope; }
    const Follower& outputFollower() const { return outputSmoother; }

    Property<float> attack{this, 25.0f};          // shapes the output attack
    LimitedProperty<float> upperFrequency;        // log2 Hz, log2 10 .. log2 30000
    FloatParameterBus knee;                       // dB, 0 .. 72
    LimitedProperty<float> lowerFrequency;        // log2 Hz, log2 10 .. log2 30000
    Property<bool> relativeDetection{this, true}; // level relative to the recent peak
    Property<float> range{this, -18.0f};          // dB: sign cut (-) or boost (+), size limit
    FloatParameterBus ratio;                      // 0 .. 100; 99.9999 and above infinite
    Property<float> release{this, 35.0f};         // percent; shapes the slow and output release
    FloatParameterBus threshold;                  // dB, -72 .. 0

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    void updateTimes();

    Follower peakEnvelope;
    Follower reacquireEnvelope;
    Follower fastSmoother;
    Follower slowEnvelope;
    Follower outputSmoother;
    wave::BasicBlock<float> scratch;
    std::int32_t reacquireCountdown = 0;
    std::int64_t lastEndTime = 0;
};
