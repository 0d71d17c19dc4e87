#include "dravenlit/wave/DelayFilter.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>

namespace wave {

DelayFilterBase::DelayFilterBase(Environment& env, std::int32_t maximumDelay)
    : FilterBase(env, 0), line(env, maximumDelay) {}

void DelayFilterBase::writeInput(std::int32_t count) {
    if (input() == nullptr) return;
    line.write(pullInput(count).data(), count);
}

void DelayFilterBase::render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    if ((flags & Environment::kRenderFeedback) != 0) {
        if (delayMode == kFeedback) writeInput(count);
        return;
    }
    const std::int64_t previous = nextTime;
    nextTime = environment.sampleTime() + count;
    // A chunk skipped, or a full reset since the last one: the history no longer joins on.
    if (previous == environment.lastFullResetTime() || previous != environment.sampleTime())
        line.clearHistory();
    if (delayMode == kFeedback) {
        // The chunk's input is written only in the feedback pass: the read position must not pass it.
        line.setReadOffset(line.ringSize() + count);
    } else {
        // writeInput in place: a short chunk's write costs little more than a call.
        if (input() != nullptr) line.write(pullInput(count).data(), count);
        line.setReadOffset(line.ringSize());
    }
    if (block != nullptr) process(block->data(), std::min(count, block->count()));
}

void DelayFilter::process(float* out, std::int32_t count) {
    delayLine().read(out, count);
}

} // namespace wave
