#pragma once

#include "dravenlit/wave/BasicBlock.h"

#include <cstdint>

namespace wave {
class Delay;
}

/** The click-free change of an integer read delay: the old read position fades out linearly while the new
    one fades in, over 200 ms. A member of every reverb node that reads its ring at a changing delay; audio
    thread only, no allocation. */
class DelayCrossfade {
public:
    static constexpr double kFadeSeconds = 0.2;

    /** Steps 1 and 2 of the read: takes target up when no fade runs and answers the delay to read now.
        Inline: the comb asks it once per chunk, before every other step. */
    std::int32_t select(std::int32_t target, float sampleRate) {
        if (isRestarting) {
            isRestarting = false;
            currentDelay = target;
            position = length;
        }
        // A change that arrives while a fade runs waits for its end.
        if (!isFading() && target != currentDelay) startFade(target, sampleRate);
        return currentDelay;
    }
    /** Reads count samples at target (taken up as select does), fading from the previous delay while a fade
        runs; old receives the previous read. */
    void read(wave::Delay& ring, std::int32_t target, float sampleRate, float* out, float* old, std::int32_t count);
    /** Blends old into out over the next samples of a running fade and moves the fade on. */
    void blend(const float* old, float* out, std::int32_t count);
    /** The next read starts without a fade at its delay. */
    void restart() { isRestarting = true; }
    void clear();

    bool isFading() const { return position < length; }
    /** -1 while none is set. */
    std::int32_t current() const { return currentDelay; }
    std::int32_t previous() const { return previousDelay; }
    std::int32_t fadePosition() const { return position; }
    std::int32_t fadeLength() const { return length; }

private:
    void startFade(std::int32_t target, float sampleRate);

    std::int32_t previousDelay = -1;
    std::int32_t currentDelay = -1;
    std::int32_t position = 0;
    std::int32_t length = 0;
    bool isRestarting = true;
};
