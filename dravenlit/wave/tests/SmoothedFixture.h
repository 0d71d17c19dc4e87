#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

/** A ramp time that asks setTarget for a ramp by the size of the jump. */
inline constexpr float kAutomatic = -1.0f;

/** A smoothed value pulled chunk by chunk as a processor pulls it. */
class SmoothedFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kChunk = 256;

    /** One chunk: next tick, pull (unless skipped), end of the chunk. Answers the samples pulled. */
    std::vector<float> chunk(FloatParameterSource& source, bool pulled = true, std::int32_t count = kChunk) {
        env.advanceTick();
        std::vector<float> samples;
        if (pulled) {
            const wave::BasicBlock<float>& block = source.pull(count);
            samples.assign(block.data(), block.data() + count);
        }
        env.advance(count, 0);
        return samples;
    }

    /** One chunk in which every one of sources is pulled. */
    void chunk(std::initializer_list<FloatParameterSource*> sources) {
        env.advanceTick();
        for (FloatParameterSource* source : sources)
            source->pull(kChunk);
        env.advance(kChunk, 0);
    }

    struct Ramp {
        float first;          // the first sample rendered
        std::int32_t samples; // samples rendered before the target first appears; -1 when it never does
    };

    /** Renders from now until the target appears, then checks that the next chunk is constant and holds
        the target exactly. */
    Ramp ramp(FloatParameterSource& source, std::int32_t maxChunks = 64) {
        const float target = source.parameter().target();
        Ramp result{0.0f, 0};
        for (std::int32_t c = 0; c < maxChunks; ++c) {
            const std::vector<float> samples = chunk(source);
            if (c == 0) result.first = samples[0];
            for (const float x : samples) {
                if (std::memcmp(&x, &target, sizeof x) == 0) {
                    expectSettled(source, target);
                    return result;
                }
                ++result.samples;
            }
        }
        result.samples = -1;
        return result;
    }

    void expectSettled(FloatParameterSource& source, float target) {
        const std::vector<float> after = chunk(source);
        EXPECT_TRUE(source.isConstant());
        for (const float x : after)
            ASSERT_EQ(x, target);
    }

    wave::Environment env;
};
