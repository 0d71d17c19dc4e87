#pragma once

#include "dravenlit/wave/Producer.h"

#include <cstdint>

namespace wave {

/** Copies one host channel into the graph, chunk by chunk. The processor base points it at the channel's
    samples for every host block; rendered on the audio thread. */
class Input : public Producer {
public:
    explicit Input(Environment& env) : Producer(env, 0) {}

    /** samples: the host block's channel, count samples long, valid until the block is processed. */
    void setSource(const float* samples, std::int32_t count);
    /** Host samples not yet taken into the graph. */
    std::int32_t remaining() const { return left; }

protected:
    /** Takes the next count samples; samples beyond what the host block holds read as 0. */
    void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    const float* source = nullptr;
    std::int32_t left = 0;
};

} // namespace wave
