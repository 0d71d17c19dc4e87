#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace signalnodes {

/** Plays its samples in every chunk from the first on (repeating them when the chunk is longer) and reports
    the constant flag it is given; counts its renders. Allocates nothing while it runs. */
class SignalProducer : public wave::Source {
public:
    SignalProducer(wave::Environment& env, std::vector<float> values, bool isConstantSignal = false)
        : Source(env, 0), samples(std::move(values)), isSame(isConstantSignal) {}

    /** A constant signal of one value, flagged constant. */
    static SignalProducer constant(wave::Environment& env, float value) { return {env, {value}, true}; }

    void setSamples(std::vector<float> values, bool isConstantSignal) {
        samples = std::move(values);
        isSame = isConstantSignal;
    }

    int renders = 0;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        ++renders;
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = samples[static_cast<std::size_t>(i) % samples.size()];
        setConstant(isSame);
    }

private:
    std::vector<float> samples;
    bool isSame;
};

/** One chunk of count samples: next tick, pull, end of the chunk. Answers the pulled samples. */
inline std::vector<float> pullChunk(wave::Environment& env, wave::Producer& producer, std::int32_t count) {
    env.advanceTick();
    const wave::BasicBlock<float>& block = producer.pull(count);
    std::vector<float> out(block.data(), block.data() + count);
    env.advance(count, 0);
    return out;
}

} // namespace signalnodes
