#pragma once

#include "dravenlit/wave/Consumer.h"
#include "dravenlit/wave/Producer.h"

namespace wave {

/** A producer with one input: the base of filters and delay filters. */
class FilterBase : public Producer, public Consumer {
public:
    FilterBase(Environment& env, std::int32_t flags) : Producer(env, flags) {}

protected:
    /** Pulls the input, or answers the environment's zero block when none is connected. Inline, as pull. */
    const BasicBlock<float>& pullInput(std::int32_t count) {
        Producer* in = input();
        return in != nullptr ? in->pull(count) : environment.zeroBlock();
    }
};

} // namespace wave
