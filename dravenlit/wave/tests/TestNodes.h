#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <array>
#include <cstdint>
#include <vector>

namespace testnodes {

/** A producer that writes firstValue + n (n counting every sample it has ever rendered) and counts its
   renders by flags and its resets; allocates nothing while it runs. */
class CountingProducer : public wave::Source {
public:
    explicit CountingProducer(wave::Environment& env, float firstValue = 0.0f)
        : Source(env, 0), next(firstValue) {}

    void reset() override { ++resets; }
    using Producer::joinResetList;

    int renders() const { return rendersByFlags[0] + rendersByFlags[1] + rendersByFlags[2]; }

    std::array<int, 3> rendersByFlags{};
    int resets = 0;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override {
        ++rendersByFlags[static_cast<std::size_t>(flags)];
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = next++;
    }

private:
    float next;
};

/** out = a + gain × b, pulling a first: the summing point of a feedback loop. */
class WeightedSum : public wave::Source {
public:
    WeightedSum(wave::Environment& env, float weight) : Source(env, 0), gain(weight) {}

    wave::Producer* a = nullptr;
    wave::Producer* b = nullptr;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        const wave::BasicBlock<float>& x = a->pull(count);
        const wave::BasicBlock<float>& y = b->pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = x[i] + gain * y[i];
    }

private:
    float gain;
};

/** The environment's process list, in its order. */
inline std::vector<wave::Producer*> listed(const wave::Environment& env) {
    return {env.processList().begin(), env.processList().end()};
}

} // namespace testnodes
