#pragma once

#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cstdint>
#include <vector>

/** The maximum of |input| over a sliding window of up to 50 ms: the hold stage of a dynamics chain. A
    monotonic deque of the window's falling-edge peaks keeps each sample at amortised constant cost. Owned by
    whoever builds the chain; rendered on the audio thread, where nothing here allocates. A reset re-sizes the
    history only when the sample rate changed since the last one. */
class PeakHold : public wave::Filter {
public:
    static constexpr float kMaxHoldMs = 50.0f;

    /** Joins the environment's reset list. Throws std::bad_alloc. */
    explicit PeakHold(wave::Environment& env);

    /** Sizes the history for 50 ms at the current rate and forgets every sample seen. */
    void reset() override;

    /** Held samples for a hold time in ms at the current rate: the output is the maximum of the last
        holdSamples + 1 magnitudes. */
    std::int32_t holdSamples(float holdMs) const;
    std::int32_t dequeCapacity() const { return static_cast<std::int32_t>(entries.size()); }
    std::int32_t dequeSize() const { return size; }

    FloatParameterBus holdTime; // ms, 0 .. 50

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;

private:
    struct Entry {
        std::int32_t index;
        float value;
    };

    void insert(std::int32_t index, float value);

    std::int32_t longestHold;
    wave::Delay history;
    wave::BasicBlock<float> magnitudes;
    wave::BasicBlock<float> delayed;
    std::vector<Entry> entries;
    std::int32_t head = 0;
    std::int32_t size = 0;
    std::int64_t written = 0;
    float previous = 0.0f;
    bool isFalling = false;
    std::int32_t counter = 0;
};
