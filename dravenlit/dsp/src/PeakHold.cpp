#include "dravenlit/dsp/PeakHold.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

constexpr double kMsPerSecond = 1000.0;
// Indices are moved back by this much once the counter passes it, so that a deque that never empties (a
// steady tone at a high rate) never lets the counter overflow.
constexpr std::int32_t kRebaseAt = 1 << 30;

std::int32_t samplesOf(float ms, float rate) {
    // Divided, not multiplied by 0.001f: 10 ms at 44.1 kHz is exactly 441 samples, not 440.99998.
    const double samples = static_cast<double>(ms) * static_cast<double>(rate) / kMsPerSecond;
    if (!(samples > 0.0)) return 0;
    return static_cast<std::int32_t>(
        std::min(samples, static_cast<double>(wave::Delay::kLargestMaximumDelay)));
}

// Entries of the deque lie at least two samples apart within a window of longest + 1 samples.
std::size_t capacityFor(std::int32_t longest) {
    return std::bit_ceil(static_cast<std::size_t>(longest / 2 + 1));
}

/** A magnitude as the hold reads it: NaN as silence, infinity as the largest float. */
float magnitudeOf(float x) {
    return std::isnan(x) ? 0.0f : std::min(std::fabs(x), FLT_MAX);
}

} // namespace

PeakHold::PeakHold(wave::Environment& env)
    : Filter(env), holdTime(env, 0.0f), longestHold(samplesOf(kMaxHoldMs, env.sampleRate())),
      history(env, longestHold), magnitudes(&env), delayed(&env), entries(capacityFor(longestHold)) {
    holdTime.parameter().setRange(0.0f, kMaxHoldMs);
    joinResetList();
}

std::int32_t PeakHold::holdSamples(float holdMs) const {
    return std::min(samplesOf(holdMs, environment.sampleRate()), longestHold);
}

void PeakHold::reset() {
    const std::int32_t longest = samplesOf(kMaxHoldMs, environment.sampleRate());
    if (longest != longestHold) {
        // Only a change of the sample rate gets here. Without the memory the old sizes still serve, with the
        // hold limited to what they take.
        history.setMaximumDelay(longest);
        std::int32_t served = history.maximumDelay();
        if (capacityFor(served) != entries.size()) {
            try {
                entries.resize(capacityFor(served));
            } catch (const std::bad_alloc&) {
                served = std::min(served, static_cast<std::int32_t>(entries.size() - 1) * 2);
            }
        }
        longestHold = served;
    }
    history.clearHistory();
    head = size = 0;
    written = 0;
    previous = 0.0f;
    isFalling = false;
    counter = 0;
}

void PeakHold::insert(std::int32_t index, float value) {
    const auto mask = static_cast<std::int32_t>(entries.size()) - 1;
    while (size > 0 && entries[static_cast<std::size_t>((head + size - 1) & mask)].value <= value)
        --size;
    if (size > mask) { // never with the capacity above; the oldest peak gives way rather than overflow
        head = (head + 1) & mask;
        --size;
    }
    entries[static_cast<std::size_t>((head + size) & mask)] = {index, value};
    ++size;
}

void PeakHold::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                       std::int32_t) {
    wave::Producer& holdProducer = holdTime.producer();
    const float* hold = holdProducer.pull(count).data();
    const bool isHoldConstant = holdProducer.isConstant();

    const float* x = in.data();
    float* a = magnitudes.data();
    for (std::int32_t i = 0; i < count; ++i)
        a[i] = magnitudeOf(x[i]);

    if (size == 0) counter = 0;
    const auto mask = static_cast<std::int32_t>(entries.size()) - 1;
    if (counter > kRebaseAt) {
        for (std::int32_t k = 0; k < size; ++k)
            entries[static_cast<std::size_t>((head + k) & mask)].index -= kRebaseAt;
        counter -= kRebaseAt;
    }

    history.write(a, count);
    const std::int64_t firstWritten = written; // samples written before this block
    written += count;
    const float* ring = history.ringBlock().data();
    const std::int32_t ringMask = history.mask();
    const std::int32_t blockStart = history.writeIndex() - count;
    // |input| of l samples before sample i; 0 where nothing was written since the reset.
    const auto delayedAt = [&](std::int32_t i, std::int32_t l) {
        return firstWritten + i - l < 0 ? 0.0f : ring[(blockStart + i - l) & ringMask];
    };

    // One step of the deque: the falling-edge peak enters, peaks older than the window leave; answers the
    // oldest peak still held.
    const auto step = [&](float magnitude, std::int32_t l) {
        if (previous <= magnitude) {
            isFalling = false;
        } else if (!isFalling) {
            isFalling = true;
            if (l > 0) insert(counter - 1, previous);
        }
        while (size > 0 && entries[static_cast<std::size_t>(head)].index + l < counter) {
            head = (head + 1) & mask;
            --size;
        }
        const float held = size > 0 ? entries[static_cast<std::size_t>(head)].value : 0.0f;
        ++counter;
        previous = magnitude;
        return held;
    };

    float* y = out.data();
    if (!isHoldConstant) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t l = holdSamples(hold[i]);
            const float held = step(a[i], l);
            y[i] = std::max(std::max(held, a[i]), delayedAt(i, l));
        }
        setConstant(false);
        return;
    }

    const std::int32_t l = holdSamples(hold[0]);
    if (l == 0 && size == 0) {
        // Nothing is held: the output is |input|. The falling flag only remembers whether the last step fell.
        if (count > 0) {
            isFalling = (count > 1 ? a[count - 2] : previous) > a[count - 1];
            previous = a[count - 1];
            counter += count;
        }
        complete(magnitudes);
        setConstant(input() == nullptr || input()->isConstant());
        return;
    }
    float* d = delayed.data();
    history.setDelay(l);
    history.read(d, count);
    for (std::int32_t i = 0; i < count; ++i)
        y[i] = step(a[i], l);
    for (std::int32_t i = 0; i < count; ++i)
        y[i] = std::max(std::max(y[i], a[i]), d[i]);
    setConstant(false);
}
