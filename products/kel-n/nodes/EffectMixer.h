#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/Source.h"

#include <cstdint>

/** A two-input cross-fader: mix -1 gives the first input only, +1 the second only, under one of three
    panning laws. Each processing channel of the reverb mixes its dry input (first) with its processed signal
    (second) through one. Wired while not processing; rendered and set on the audio thread. */
class EffectMixer : public wave::Source {
public:
    enum class PanningLaw : std::int32_t { Balance = 0, Linear = 1, EqualPower = 2 };

    /** Throws std::bad_alloc. */
    explicit EffectMixer(wave::Environment& env);

    /** The first call sets the first input, every later one the second. */
    void connect(wave::Producer* producer);
    wave::Producer* firstInput() const { return first; }
    wave::Producer* secondInput() const { return second; }

    /** Gains of the first and second input at mix value m. */
    static void gains(PanningLaw law, float m, float& firstGain, float& secondGain);

    /** -1 to 1, 0 at first. */
    FloatParameterBus mix;
    Property<PanningLaw> panningLaw{nullptr, PanningLaw::Balance};

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    const wave::BasicBlock<float>& pullOrSilence(wave::Producer* producer, std::int32_t count);

    wave::Producer* first = nullptr;
    wave::Producer* second = nullptr;
    bool isFirstConnected = false;
};
