#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/MultiProducer.h"

#include <cstdint>

/** Turns a channel pair's smoothed output level, smoothed pan position and polarity switch into two
    per-sample gains, output 0 for the first side and output 1 for the second, by which the channel
    processing multiplies its signals. The pan law is linear and one-sided: panning right lowers only the
    first gain (to 0 at +1), panning left only the second. Owned by the equaliser's channel; wired while the
    processor is not processing, rendered on the audio thread, where nothing here allocates. */
class LevelPanConverter : public wave::MultiProducer {
public:
    static constexpr float kMaxLevel = 100000.0f;

    /** Two outputs, level 1 (linear, 0 .. kMaxLevel), pan 0 (-1 full left .. +1 full right), not inverted.
        Throws std::bad_alloc. */
    explicit LevelPanConverter(wave::Environment& env);

    FloatParameterBus& level() { return levelBus; }
    FloatParameterBus& pan() { return panBus; }

    /** Negates both gains. */
    Property<bool> invert{nullptr, false};

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    FloatParameterBus levelBus;
    FloatParameterBus panBus;
};
