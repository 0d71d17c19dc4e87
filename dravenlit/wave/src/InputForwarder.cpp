/*
 * Passes on the block and constant flag of whichever producer the place holds at the time of
 * rendering.
 */
#include "dravenlit/wave/InputForwarder.h"

#include "dravenlit/wave/Environment.h"

namespace wave {

void InputForwarder::render(BasicBlock<float>*, std::int32_t count, std::int32_t) {
    Producer* forwarded = place != nullptr ? *place : nullptr;
    // Pulling itself would recurse without end, so a forwarder pointed at itself gives silence, as
    // an empty place does.
    if (forwarded == nullptr || forwarded == this) {
        complete(environment.zeroBlock());
        setConstant(true);
        return;
    }
    complete(forwarded->pull(count));
    setConstant(forwarded->isConstant());
}

} // namespace wave
