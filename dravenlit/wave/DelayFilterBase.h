#pragma once

#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/FilterBase.h"

#include <cstdint>

namespace wave {

/** A single-input node around a delay ring. In normal mode it writes its input, then reads. In feedback mode
    (the owner also gives it priority 0) it reads its delayed output when pulled, before its input exists,
    and writes the input in the environment's feedback pass at the end of the chunk: this is how loops in
    the graph close. A feedback delay must be at least the chunk length. Audio thread, like every node. */
class DelayFilterBase : public FilterBase {
public:
    static constexpr std::int32_t kNormal = 0;
    static constexpr std::int32_t kFeedback = 1;

    /** Throws std::bad_alloc. */
    DelayFilterBase(Environment& env, std::int32_t maximumDelay);

    /** kFeedback, or anything else for normal. */
    void setMode(std::int32_t newMode) { delayMode = newMode; }
    std::int32_t mode() const { return delayMode; }
    /** The owner sets the delay (and the maximum, off the audio thread) here. */
    Delay& delayLine() { return line; }
    const Delay& delayLine() const { return line; }

    /** Pulls the input and writes count samples of it into the ring. */
    void writeInput(std::int32_t count);

protected:
    void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    /** Fills count samples of the own block from the ring (tapBase is up to date). */
    virtual void process(float* out, std::int32_t count) = 0;

private:
    Delay line;
    std::int32_t delayMode = kNormal;
    std::int64_t nextTime = 0;
};

} // namespace wave
