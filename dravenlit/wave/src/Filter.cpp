/*
 * Pulls the input even when there is no output block, and processes it when there is one.
 */
#include "dravenlit/wave/Filter.h"

#include "dravenlit/wave/Environment.h"

namespace wave {

void Filter::render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    const BasicBlock<float>& in = pullInput(count);
    if (block != nullptr) process(in, *block, count, flags);
}

} // namespace wave
