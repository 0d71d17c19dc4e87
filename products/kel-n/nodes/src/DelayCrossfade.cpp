/*
 * Reads a delay ring at an integer delay; while a fade runs, reads it again at the previous delay
 * and mixes both linearly into out.
 */
#include "products/kel-n/nodes/DelayCrossfade.h"

#include "dravenlit/wave/Delay.h"

#include <algorithm>

void DelayCrossfade::startFade(std::int32_t target, float sampleRate) {
    // Saved before currentDelay is overwritten, since read() takes the outgoing side of the fade
    // from it.
    previousDelay = currentDelay;
    currentDelay = target;
    position = 0;
    length = static_cast<std::int32_t>(static_cast<double>(sampleRate) * kFadeSeconds);
}

void DelayCrossfade::read(wave::Delay& ring, std::int32_t target, float sampleRate, float* out, float* old,
                          std::int32_t count) {
    ring.setDelay(select(target, sampleRate));
    ring.read(out, count);
    if (!isFading()) return;
    // The ring stays on the old delay afterwards; the next read() sets it anew before reading.
    ring.setDelay(previousDelay);
    ring.read(old, count);
    blend(old, out, count);
}

void DelayCrossfade::blend(const float* old, float* out, std::int32_t count) {
    // Stops at the fade's end: at position 470 of length 480, a count of 64 mixes 10 samples, t
    // running from 470/480 to 479/480, and the other 54 keep the new delay's read.
    const std::int32_t m = std::min(count, length - position);
    const double scale = 1.0 / static_cast<double>(length);
    const double start = static_cast<double>(position) * scale;
    for (std::int32_t i = 0; i < m; ++i) {
        const double t = start + static_cast<double>(i) * scale;
        out[i] = static_cast<float>(static_cast<double>(old[i]) * (1.0 - t) + static_cast<double>(out[i]) * t);
    }
    position += m;
}

void DelayCrossfade::clear() {
    // Forgets both delays; -1 differs from every delay of 0 or more.
    previousDelay = currentDelay = -1;
    position = length = 0;
    isRestarting = true;
}
