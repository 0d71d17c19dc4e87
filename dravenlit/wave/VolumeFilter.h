#pragma once

#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

/** A smoothed gain on one signal: a product's output level and gain stages. Silence and a constant unity gain
    pass without work. The owner may link a mute, which silences the node without rendering its input, and a
    modulation, a second gain signal multiplied in sample by sample (a limiter's gain, for example). Wired
    while the processor is not processing; rendered on the audio thread, where nothing here allocates. */
class VolumeFilter : public wave::Filter {
public:
    /** Tells whether the node is muted; asked once per chunk on the audio thread. */
    class Mute {
    public:
        virtual ~Mute() = default;
        virtual bool isMuted() const = 0;
    };

    /** Gain 1 in the range [0, 1], no modulation, no mute. Throws std::bad_alloc. */
    explicit VolumeFilter(wave::Environment& env);

    /** The gain: set it (smoothed), widen its range, or link a producer to it. */
    FloatParameterBus& gain() { return gainBus; }
    /** Null unlinks. The owner keeps the producer alive as long as the node. */
    void setModulation(wave::Producer* producer) { modulationProducer = producer; }
    wave::Producer* modulation() const { return modulationProducer; }
    /** Null unlinks. The owner keeps the mute alive as long as the node. */
    void setMute(const Mute* predicate) { mute = predicate; }

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    FloatParameterBus gainBus;
    wave::Producer* modulationProducer = nullptr;
    const Mute* mute = nullptr;
};
